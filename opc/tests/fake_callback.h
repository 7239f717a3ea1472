/*
 * Stands in for the device side of the toolkit. FakeCallback answers the toolkit's item, read,
 * write, refresh, property and browse calls from an in-memory map of FakeItem objects and a map of
 * folders. It logs every create, release, write, activation and unknown-id request as a string
 * event that tests count afterwards. Refreshes and writes change items under the toolkit's
 * Lock/Unlock, while the event and trace logs use a mutex of their own, so tests can read them
 * while the server runs. FakeBrowser walks the same two maps by dotted ids, keeping a position and
 * a list of names that Reset rebuilds.
 */
#pragma once
// A small address space behind the toolkit's callback, recording what the toolkit asks of it:
//   Plant/                      folder
//   Plant.Line1/                folder
//     Temp      VT_R8  read/write   21.5
//     Name      VT_BSTR read        "Mixer"
//     Counter   VT_I4  read         counts refreshes
//     Setpoint  VT_I4  read/write   the device refuses negative values and does not answer
//                                   for values below -1000
//     Down      VT_I4  read         its device does not answer (quality 24)

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "opc/toolkit/tk_callback.h"

namespace orvalis::opc::test {

// id is the full dotted key in items_ and in event strings, name is its last segment, and
// description is what property reads return.
class FakeItem : public CTKItem {
  public:
    std::string id;
    std::string name;
    std::string description;
};

class FakeCallback : public CTKServerCallback {
  public:
    FakeCallback() {
        Add("Plant.Line1", "Temp", VT_R8, OPC_READABLE | OPC_WRITEABLE, Variant(21.5));
        Add("Plant.Line1", "Name", VT_BSTR, OPC_READABLE, Variant("Mixer"));
        Add("Plant.Line1", "Counter", VT_I4, OPC_READABLE, Variant(std::int32_t{0}));
        Add("Plant.Line1", "Setpoint", VT_I4, OPC_READABLE | OPC_WRITEABLE, Variant(std::int32_t{5}));
        Add("Plant.Line1", "Down", VT_I4, OPC_READABLE, Variant(std::int32_t{0}));
        // The root folder is keyed by the empty string. folders_ lists only child folders;
        // FakeBrowser finds items by id prefix.
        folders_[""] = {"Plant"};
        folders_["Plant"] = {"Line1"};
        folders_["Plant.Line1"] = {};
    }

    // Adds many plain items under "Bulk" (for load tests).
    void AddBulk(int n) {
        // Appending to the root's children makes Bulk visible when browsing from the top.
        folders_[""].push_back("Bulk");
        folders_["Bulk"] = {};
        for (int i = 0; i < n; ++i)
            Add("Bulk", "I" + std::to_string(i), VT_I4, OPC_READABLE, Variant(std::int32_t{i}));
    }
    // Changes the value of every k-th bulk item (under Lock, as a device would through refresh).
    void ChangeBulk(int k, std::int32_t delta) {
        // Only ids that begin with "Bulk.I" are touched, and the number after those six characters
        // picks the item. For example, with k = 3, I0, I3 and I6 change while I1 does not. k must
        // not be zero.
        Lock();
        for (auto& [id, item] : items_) {
            if (id.rfind("Bulk.I", 0) != 0)
                continue;
            int n = std::stoi(id.substr(6));
            if (n % k == 0) {
                Variant v(item.GetValue());
                v.lVal += delta;
                item.SetValue(v);
            }
        }
        Unlock();
    }

    // Returns a copy taken under mu_, so callers can scan it while toolkit threads keep recording.
    std::vector<std::string> Events() {
        std::lock_guard lock(mu_);
        return events_;
    }
    // Counts exact matches only, so "create:Plant" does not count "create:Plant.Line1.Temp".
    int Count(const std::string& event) {
        auto e = Events();
        return static_cast<int>(std::count(e.begin(), e.end(), event));
    }
    // Atomic because the toolkit's threads increment these while test threads read them.
    std::atomic<int> updates{0}, deviceReads{0}, connects{0}, disconnects{0};
    std::atomic<DWORD> lastRequestedRate{0};

    // The quality an item's device gives from its next refresh on.
    void ForceQuality(const std::string& id, WORD quality) {
        Lock();
        forcedQuality_[id] = quality;
        Unlock();
    }
    std::vector<std::string> Traces() {
        std::lock_guard lock(mu_);
        return traces_;
    }

    // Every create of a known id hands out the same FakeItem, so clients share one item. Pointers
    // into the std::map stay valid when AddBulk inserts more.
    HRESULT CreateItem(const std::string& id, CTKItem** item) override {
        auto it = items_.find(id);
        if (it == items_.end()) {
            Record("unknown:" + id);  // where the server logs "Unknown Item Is"
            return OPC_E_UNKNOWNITEMID;
        }
        Record("create:" + id);
        *item = &it->second;
        return S_OK;
    }
    // Only records the release; items_ keeps owning the objects, so a released id can be created
    // again.
    void ReleaseItems(CTKItem** items, DWORD n) override {
        for (DWORD i = 0; i < n; ++i)
            Record("release:" + static_cast<FakeItem*>(items[i])->id);
    }
    HRESULT ReadItem(CTKItem* item) override {
        ++deviceReads;
        Lock();
        Refresh(*static_cast<FakeItem*>(item));
        Unlock();
        return S_OK;
    }
    // Each value goes through Accept. A refused or unanswered write yields S_FALSE for that entry,
    // and any such entry makes the whole call return S_FALSE.
    HRESULT Write(const VARIANT* values, CTKItem** items, DWORD n, HRESULT* errors) override {
        HRESULT hr = S_OK;
        for (DWORD i = 0; i < n; ++i) {
            errors[i] =
                Accept(*static_cast<FakeItem*>(items[i]), values[i]) == OPC_QUALITY_GOOD ? S_OK : S_FALSE;
            if (errors[i])
                hr = S_FALSE;
        }
        return hr;
    }
    // The device's answer becomes the item's quality with a new timestamp, and the call itself
    // returns S_OK. Accept takes Lock on its own, so it runs before this locked block rather than
    // inside it.
    HRESULT WriteItem(const VARIANT& value, CTKItem* item) override {
        auto& f = *static_cast<FakeItem*>(item);
        WORD outcome = Accept(f, value);
        Lock();
        f.SetQuality(outcome);
        f.SetTimestamp(TKNow());
        Unlock();
        return S_OK;
    }
    // Counts refresh rounds, not items; one call may refresh many items.
    HRESULT UpdateItems(CTKItem** items, DWORD n) override {
        ++updates;
        Lock();
        for (DWORD i = 0; i < n; ++i)
            Refresh(*static_cast<FakeItem*>(items[i]));
        Unlock();
        return S_OK;
    }
    std::unique_ptr<CTKBrowser> CreateBrowser() override;
    // Grants whatever rate is asked for and keeps the last request so tests can inspect it.
    HRESULT SetUpdateRate(DWORD requested, DWORD* granted) override {
        lastRequestedRate = requested;
        *granted = requested;
        return S_OK;
    }
    // Records each change as "active:<id>=1" or "=0", which is the form the tests count.
    void ActiveStateChanged(CTKItem** items, DWORD n) override {
        for (DWORD i = 0; i < n; ++i)
            Record("active:" + static_cast<FakeItem*>(items[i])->id + "=" +
                   std::to_string(items[i]->IsActive()));
    }
    // The !folder guards keep a folder id from dereferencing items_.end(). Property 5005 gives 4
    // for a folder and 3 for an item, and 6 gives 250.0 for both. A property this code does not
    // fill leaves its errors entry as the caller set it.
    HRESULT GetItemProperties(const std::string& id, DWORD n, const DWORD* pids, VARIANT* values,
                              HRESULT* errors) override {
        auto it = items_.find(id);
        bool folder = folders_.count(id) > 0;
        if (it == items_.end() && !folder)
            return OPC_E_UNKNOWNITEMID;
        for (DWORD i = 0; i < n; ++i) {
            Variant v;
            if (pids[i] == 5000 && !folder)
                v = Variant(it->second.description);
            if (pids[i] == 5003 && !folder)
                v = Variant(".1.3.6.1.2.1.1." + it->second.name);
            if (pids[i] == 5005)
                v = Variant(std::int32_t{folder ? 4 : 3});
            if (pids[i] == 6)
                v = Variant(250.0);
            if (v.vt == VT_EMPTY)
                continue;
            // Detach passes the variant into the caller's array, which then owns it.
            v.Detach(&values[i]);
            errors[i] = S_OK;
        }
        return S_OK;
    }
    HRESULT GetItemTypeAndAccess(const std::string& id, VARTYPE* vt, DWORD* rights) override {
        auto it = items_.find(id);
        if (it == items_.end())
            return OPC_E_UNKNOWNITEMID;
        *vt = it->second.GetCanonicalType();
        *rights = it->second.GetAccessRights();
        return S_OK;
    }
    // Keeps a copy of the text for Traces() before handing it to the base class.
    void OnTrace(DWORD level, const std::string& text) override {
        {
            std::lock_guard lock(mu_);
            traces_.push_back(text);
        }
        CTKServerCallback::OnTrace(level, text);
    }
    void OnClientConnect() override { ++connects; }
    void OnClientDisconnect() override { ++disconnects; }

    // Public so FakeBrowser and the tests can reach them. Tests change items_ only between Lock
    // and Unlock.
    std::map<std::string, std::vector<std::string>> folders_;  // folder id -> child folder names
    std::map<std::string, FakeItem> items_;

  private:
    // Builds the id as folder + "." + name, e.g. "Plant.Line1" and "Temp" give "Plant.Line1.Temp".
    // Every item starts with good quality and the current time.
    void Add(const std::string& folder, const std::string& name, VARTYPE vt, DWORD rights, const Variant& v) {
        auto& item = items_[folder + "." + name];
        item.id = folder + "." + name;
        item.name = name;
        item.description = "The " + name;
        item.SetCanonicalType(vt);
        item.SetAccessRights(rights);
        item.SetValue(v);
        item.SetQuality(OPC_QUALITY_GOOD);
        item.SetTimestamp(TKNow());
    }
    // Counter grows by one per refresh (0, 1, 2, …). A forced quality wins over everything;
    // otherwise Down reports communication failure and the rest report good. Temp and Bulk items
    // keep the timestamp of their creation or last write, so a refresh does not make them look
    // newer.
    void Refresh(FakeItem& f) {
        if (f.name == "Counter") {
            Variant v(f.GetValue());
            v.lVal += 1;
            f.SetValue(v);
        }
        auto forced = forcedQuality_.find(f.id);
        f.SetQuality(forced != forcedQuality_.end() ? forced->second
                     : f.name == "Down"             ? OPC_QUALITY_COMM_FAILURE
                                                    : OPC_QUALITY_GOOD);
        if (f.name != "Temp" && f.id.rfind("Bulk.", 0) != 0)
            f.SetTimestamp(TKNow());
    }
    // The device's answer to a write, as the item's quality: good, bad (refused) or
    // communication failure (no answer).
    WORD Accept(FakeItem& f, const VARIANT& value) {
        Record("write:" + f.id);
        // Only negative integers written to Setpoint are refused, and the value stays as it was.
        // -1 gives bad, -2000 gives communication failure, and -1000 is still just bad because the
        // test is strictly below -1000.
        if (f.name == "Setpoint" && value.vt == VT_I4 && value.lVal < 0)
            return value.lVal < -1000 ? OPC_QUALITY_COMM_FAILURE : OPC_QUALITY_BAD;
        Lock();
        f.SetValue(value);
        f.SetTimestamp(TKNow());
        Unlock();
        return OPC_QUALITY_GOOD;
    }
    void Record(const std::string& e) {
        std::lock_guard lock(mu_);
        events_.push_back(e);
    }
    std::mutex mu_;
    std::vector<std::string> events_;
    std::vector<std::string> traces_;
    // Keyed by full item id; an entry stays until it is overwritten.
    std::map<std::string, WORD> forcedQuality_;  // under Lock
};

// Browses the fake's hierarchy, where pos_ is a dotted folder id and "" is the root.
class FakeBrowser : public CTKBrowser {
  public:
    explicit FakeBrowser(FakeCallback& cb) : cb_(cb) {}
    DWORD QueryOrganization() override { return OPC_NS_HIERARCHIAL; }
    // Only the element type is kept; the name filter, type and rights arguments are ignored. Reset
    // makes the next Next use the new filter.
    HRESULT SetFilter(DWORD type, const std::string&, VARTYPE, DWORD) override {
        type_ = type;
        Reset();
        return S_OK;
    }
    HRESULT ChangeBrowsePosition(DWORD dir, const std::string& name) override {
        // Up drops the last segment, e.g. "Plant.Line1" becomes "Plant" and "Plant" becomes "". At
        // the root it fails.
        if (dir == OPC_BROWSE_UP) {
            if (pos_.empty())
                return E_FAIL;
            auto dot = pos_.rfind('.');
            pos_ = dot == std::string::npos ? "" : pos_.substr(0, dot);
        } else if (dir == OPC_BROWSE_DOWN) {
            // Down joins the name to the position and needs the result to be a folder; an item id
            // is refused.
            std::string id = pos_.empty() ? name : pos_ + "." + name;
            if (!cb_.folders_.count(id))
                return E_INVALIDARG;
            pos_ = id;
        } else {
            // Any other direction jumps straight to a full id. The empty root, a folder or an item
            // id are all accepted.
            if (!name.empty() && !cb_.folders_.count(name) && !cb_.items_.count(name))
                return E_INVALIDARG;
            pos_ = name;
        }
        Reset();
        return S_OK;
    }
    HRESULT GetItemID(const std::string& name, std::string* id) override {
        *id = name.empty() ? pos_ : (pos_.empty() ? name : pos_ + "." + name);
        return S_OK;
    }
    HRESULT Next(std::string* name) override {
        // S_FALSE marks the end of the list, as many times as it is called.
        if (next_ >= names_.size())
            return S_FALSE;
        *name = names_[next_++];
        return S_OK;
    }
    void Reset() override {
        names_.clear();
        next_ = 0;
        // Branches come straight from folders_. Leaves are items exactly one segment below pos_.
        // At "Plant.Line1", "Plant.Line1.Temp" passes the prefix, the dot at index 11 and the
        // no-further-dot checks, giving "Temp". At "Plant" the same id has another dot, so it is
        // skipped. At the root no id begins with '.', so no leaves appear.
        if (type_ == OPC_BRANCH) {
            auto it = cb_.folders_.find(pos_);
            if (it != cb_.folders_.end())
                names_ = it->second;
        } else if (type_ == OPC_LEAF) {
            for (auto& [id, item] : cb_.items_)
                if (id.size() > pos_.size() && id.compare(0, pos_.size(), pos_) == 0 &&
                    id[pos_.size()] == '.' && id.find('.', pos_.size() + 1) == std::string::npos)
                    names_.push_back(item.name);
        }
    }

  private:
    FakeCallback& cb_;
    std::string pos_;
    DWORD type_ = OPC_BRANCH;
    std::vector<std::string> names_;
    std::size_t next_ = 0;
};

// Each browser refers to the callback, which must outlive it.
inline std::unique_ptr<CTKBrowser> FakeCallback::CreateBrowser() {
    return std::make_unique<FakeBrowser>(*this);
}

}  // namespace orvalis::opc::test
