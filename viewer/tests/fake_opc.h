/*
 * Plays an OPC server in process for the viewer's tests: FakeServer holds a dictionary of FakeItem
 * by dotted id and answers browsing and property calls from it. Each AddGroup creates a FakeGroup,
 * which maps its own server handles to client handles and ids and answers add, remove, read and
 * write from the server's items. The group is also its own connection point. Tests drive it
 * through public knobs, such as ids to reject, forced write codes and a minimum rate, and read
 * counters and logs of the calls made. Push plays the network thread by calling the advised sink's
 * OnDataChange directly.
 */
#pragma once
// A small in-process OPC server behind the client interfaces, for the viewer's tests and
// benchmark: a fixed hierarchy of items with types, rights and values, one group per AddGroup,
// and a way to push data changes into the advised sink as the network thread would.

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "opc/client/opc_da.h"
#include "platform/com/unknown_object.h"

namespace orvalis::viewer::test {

// The type, rights and value that the property, add and read calls report for one id.
struct FakeItem {
    VARTYPE vt = VT_I4;
    DWORD rights = 3;
    Variant value;
    std::string image;  // property 5002
};

// Copies the text with its terminator into CoTaskMemAlloc memory, as COM callers expect to free
// with CoTaskMemFree.
inline LPWSTR Dup(const std::string& s) {
    auto* p = static_cast<char*>(CoTaskMemAlloc(s.size() + 1));
    std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

class FakeEnum final : public UnknownObject<Exposes<IEnumString, IID_IEnumString>> {
  public:
    explicit FakeEnum(std::vector<std::string> names) : m_names(std::move(names)) {}
    // Hands out names from where the last call stopped. It returns S_FALSE when fewer than `celt`
    // remain, and S_FALSE with `*fetched` at 0 once the list is used up.
    HRESULT Next(ULONG celt, LPOLESTR* out, ULONG* fetched) override {
        ULONG n = 0;
        while (n < celt && m_pos < m_names.size())
            out[n++] = Dup(m_names[m_pos++]);
        *fetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(IEnumString**) override { return E_NOTIMPL; }

  private:
    std::vector<std::string> m_names;
    std::size_t m_pos = 0;
};

class FakeServer;

// Counts its own references and answers QueryInterface by hand, because it implements five
// interfaces itself rather than through UnknownObject.
class FakeGroup : public IOPCItemMgt,
                  public IOPCSyncIO,
                  public IOPCGroupStateMgt,
                  public IConnectionPointContainer,
                  public IConnectionPoint {
  public:
    explicit FakeGroup(FakeServer& server, DWORD rate) : m_server(server), m_rate(rate) {}
    // IConnectionPoint is not offered here; a caller reaches it only through FindConnectionPoint.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return QueryInterfaceOf<Exposes<IOPCItemMgt, IID_IOPCItemMgt>, Exposes<IOPCSyncIO, IID_IOPCSyncIO>,
                                Exposes<IOPCGroupStateMgt, IID_IOPCGroupStateMgt>,
                                Exposes<IConnectionPointContainer, IID_IConnectionPointContainer>>(this, riid,
                                                                                                   ppv);
    }
    ULONG AddRef() override { return ++m_refs; }
    // The object deletes itself when its count drops to 0; the count starts at 0 before the first
    // AddRef.
    ULONG Release() override {
        ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }

    // IOPCItemMgt
    HRESULT AddItems(DWORD n, OPCITEMDEF* defs, OPCITEMRESULT** results, HRESULT** errors) override;
    HRESULT ValidateItems(DWORD, OPCITEMDEF*, BOOL, OPCITEMRESULT**, HRESULT**) override { return E_NOTIMPL; }
    HRESULT RemoveItems(DWORD n, OPCHANDLE* h, HRESULT** errors) override {
        std::lock_guard lock(m_lock);
        *errors = static_cast<HRESULT*>(CoTaskMemAlloc(sizeof(HRESULT) * n));
        for (DWORD i = 0; i < n; ++i) {
            // A handle in refuseRemove is still taken out of m_items, but its result is reported
            // as OPC_E_INVALIDHANDLE. The call itself returns S_OK whatever the results.
            const bool known = m_items.erase(h[i]) != 0 && !refuseRemove.count(h[i]);
            (*errors)[i] = known ? S_OK : OPC_E_INVALIDHANDLE;
        }
        ++removeCalls;
        return S_OK;
    }
    HRESULT SetActiveState(DWORD n, OPCHANDLE* h, BOOL active, HRESULT** errors) override {
        std::lock_guard lock(m_lock);
        *errors = static_cast<HRESULT*>(CoTaskMemAlloc(sizeof(HRESULT) * n));
        for (DWORD i = 0; i < n; ++i) {
            (*errors)[i] = S_OK;
            // Nothing changes on the items; each request is only logged, in order, for the tests
            // to check.
            activeCalls.emplace_back(h[i], active != 0);
        }
        return S_OK;
    }
    HRESULT SetClientHandles(DWORD, OPCHANDLE*, OPCHANDLE*, HRESULT**) override { return E_NOTIMPL; }
    HRESULT SetDatatypes(DWORD, OPCHANDLE*, VARTYPE*, HRESULT**) override { return E_NOTIMPL; }

    // IOPCSyncIO
    HRESULT Read(OPCDATASOURCE source, DWORD n, OPCHANDLE* h, OPCITEMSTATE** states,
                 HRESULT** errors) override;
    HRESULT Write(DWORD n, OPCHANDLE* h, VARIANT* values, HRESULT** errors) override;

    // IOPCGroupStateMgt
    HRESULT GetState(DWORD* rate, BOOL* active, LPWSTR* name, LONG*, FLOAT*, DWORD*, OPCHANDLE*,
                     OPCHANDLE*) override {
        *rate = m_rate;
        *active = 1;
        *name = Dup("ClientGroup1");
        return S_OK;
    }
    HRESULT SetState(DWORD* requested, DWORD* revised, BOOL*, LONG*, FLOAT*, DWORD*, OPCHANDLE*) override {
        if (requested)
            m_rate = *requested < minRate ? minRate : *requested;
        if (revised)
            *revised = m_rate;
        return S_OK;
    }
    HRESULT SetName(LPCWSTR) override { return E_NOTIMPL; }

    // Connection point
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** cp) override {
        // Only the data callback interface is offered, and the group hands out itself as the
        // connection point.
        if (riid != IID_IOPCDataCallback)
            return CONNECT_E_NOCONNECTION;
        *cp = this;
        AddRef();
        return S_OK;
    }
    HRESULT GetConnectionInterface(IID*) override { return E_NOTIMPL; }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
    HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
        std::lock_guard lock(m_lock);
        IOPCDataCallback* cb = nullptr;
        if (FAILED(sink->QueryInterface(IID_IOPCDataCallback, reinterpret_cast<void**>(&cb))))
            return CONNECT_E_CANNOTCONNECT;
        // Attach takes over the reference that QueryInterface returned, and a second Advise
        // replaces the earlier sink. Cookies count up from 1.
        m_sink = ComPtr<IOPCDataCallback>::Attach(cb);
        *cookie = ++m_cookie;
        ++adviseCalls;
        return S_OK;
    }
    HRESULT Unadvise(DWORD) override {
        std::lock_guard lock(m_lock);
        m_sink.Reset();
        return S_OK;
    }

    // Pushes one data change of these client handles into the advised sink (the caller's
    // thread plays the network thread).
    void Push(const std::vector<OPCHANDLE>& clients, const std::vector<Variant>& values,
              const std::vector<WORD>& qualities) {
        // The sink is copied under the lock and called after the lock is released, so a callback
        // can call back into the group (HasSink, ClientOf) without blocking on the non-recursive
        // mutex.
        ComPtr<IOPCDataCallback> sink;
        {
            std::lock_guard lock(m_lock);
            sink = m_sink;
        }
        if (!sink)
            return;
        // Every value gets the same current time and no per-item error. `values` and `qualities`
        // must have at least as many entries as `clients`.
        std::vector<FILETIME> times(clients.size(), TKNow());
        std::vector<HRESULT> errors(clients.size(), S_OK);
        std::vector<VARIANT> raw(values.begin(), values.end());
        // The transaction id is 0 and the group handle is 1, with good master quality and no
        // master error.
        sink->OnDataChange(0, 1, S_OK, S_OK, static_cast<DWORD>(clients.size()),
                           const_cast<OPCHANDLE*>(clients.data()), raw.data(),
                           const_cast<WORD*>(qualities.data()), times.data(), errors.data());
    }
    // Client handle of an item added under this id.
    OPCHANDLE ClientOf(const std::string& id) {
        std::lock_guard lock(m_lock);
        // Linear search that returns the client handle of the lowest server handle carrying this
        // id, or 0 when no item has it.
        for (auto& [server, item] : m_items)
            if (item.second == id)
                return item.first;
        return 0;
    }
    bool HasSink() {
        std::lock_guard lock(m_lock);
        return static_cast<bool>(m_sink);
    }
    std::size_t ItemCount() {
        std::lock_guard lock(m_lock);
        return m_items.size();
    }

    // Test settings and call logs, written and read by tests directly, outside m_lock.
    DWORD minRate = 100;
    std::set<std::string> reject;      // ids AddItems refuses
    std::set<OPCHANDLE> refuseRemove;  // server handles RemoveItems refuses
    std::vector<std::pair<OPCHANDLE, bool>> activeCalls;
    int removeCalls = 0;
    int adviseCalls = 0;
    HRESULT writeCall = S_OK;
    std::map<std::string, HRESULT> writeItem;  // per-item codes by id
    std::vector<std::pair<std::string, Variant>> writes;

  private:
    FakeServer& m_server;
    DWORD m_rate;
    std::mutex m_lock;
    std::map<OPCHANDLE, std::pair<OPCHANDLE, std::string>> m_items;  // server -> (client, id)
    // Server handles count up from 100 within each group and are never reused, even after
    // RemoveItems.
    OPCHANDLE m_next = 100;
    ComPtr<IOPCDataCallback> m_sink;
    DWORD m_cookie = 0;
    ULONG m_refs = 0;
};

class FakeServer final
    : public UnknownObject<Exposes<IOPCServer, IID_IOPCServer>,
                           Exposes<IOPCBrowseServerAddressSpace, IID_IOPCBrowseServerAddressSpace>,
                           Exposes<IOPCItemProperties, IID_IOPCItemProperties>> {
  public:
    HRESULT AddGroup(LPCWSTR, BOOL, DWORD rate, OPCHANDLE, LONG*, FLOAT*, DWORD, OPCHANDLE* hGroup,
                     DWORD* revised, REFIID riid, IUnknown** unk) override {
        // Each AddGroup replaces `group` with a new FakeGroup, so tests always see the latest one.
        // The handle is always 7, and the requested rate is returned unchanged.
        group = ComPtr<FakeGroup>(new FakeGroup(*this, rate));
        *hGroup = 7;
        *revised = rate;
        ++groupsAdded;
        return group->QueryInterface(riid, reinterpret_cast<void**>(unk));
    }
    HRESULT GetErrorString(HRESULT, LCID, LPWSTR*) override { return E_NOTIMPL; }
    HRESULT GetGroupByName(LPCWSTR, REFIID, IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetStatus(OPCSERVERSTATUS** status) override {
        *status = static_cast<OPCSERVERSTATUS*>(CoTaskMemAlloc(sizeof(OPCSERVERSTATUS)));
        // The status is value-initialized in the allocated memory, so every field but the state is
        // zero.
        new (*status) OPCSERVERSTATUS();
        (*status)->dwServerState = running ? 1 : OPC_STATUS_COMM_FAULT;
        return S_OK;
    }
    HRESULT RemoveGroup(OPCHANDLE, BOOL) override {
        ++groupsRemoved;
        return S_OK;
    }

    // Browsing: ids are "A.B.C"; a branch is any proper prefix of an item id.
    HRESULT QueryOrganization(OPCNAMESPACETYPE* t) override {
        *t = 1;
        return S_OK;
    }
    HRESULT ChangeBrowsePosition(OPCBROWSEDIRECTION dir, LPCWSTR name) override {
        if (dir == OPC_BROWSE_TO) {
            // A null name moves to the top level.
            m_position = name ? name : "";
            return S_OK;
        }
        if (dir == OPC_BROWSE_UP) {
            auto dot = m_position.rfind('.');
            // Going up from the top level stays at the top.
            m_position = dot == std::string::npos ? "" : m_position.substr(0, dot);
            return S_OK;
        }
        // Going down succeeds only when some item id starts with the new position and a dot. From
        // "A", the name "B" is accepted when "A.B.C" exists, but not when "A.B" is only a leaf.
        const std::string next = m_position.empty() ? name : m_position + "." + name;
        for (auto& [id, item] : items)
            if (id.rfind(next + ".", 0) == 0) {
                m_position = next;
                return S_OK;
            }
        return E_INVALIDARG;
    }
    HRESULT BrowseOPCItemIDs(OPCBROWSETYPE type, LPCWSTR, VARTYPE, DWORD, IEnumString** out) override {
        ++browseCalls;
        std::set<std::string> names;
        const std::string prefix = m_position.empty() ? "" : m_position + ".";
        // Only ids below the current position count. The filter and type arguments are ignored,
        // and browse types other than branch and leaf yield no names.
        for (auto& [id, item] : items) {
            if (id.rfind(prefix, 0) != 0)
                continue;
            std::string rest = id.substr(prefix.size());
            auto dot = rest.find('.');
            // Example: at position "A" with items "A.B.C" and "A.D", branches give {"B"} and
            // leaves give {"D"}. The set removes duplicates and sorts the names.
            if (type == OPC_BRANCH && dot != std::string::npos)
                names.insert(rest.substr(0, dot));
            if (type == OPC_LEAF && dot == std::string::npos)
                names.insert(rest);
        }
        *out = new FakeEnum({names.begin(), names.end()});
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT GetItemID(LPWSTR name, LPWSTR* id) override {
        *id = Dup(m_position.empty() ? std::string(name) : m_position + "." + name);
        return S_OK;
    }
    HRESULT BrowseAccessPaths(LPCWSTR, IEnumString**) override { return E_NOTIMPL; }

    HRESULT QueryAvailableProperties(LPWSTR, DWORD*, DWORD**, LPWSTR**, VARTYPE**) override {
        return E_NOTIMPL;
    }
    HRESULT GetItemProperties(LPWSTR id, DWORD n, DWORD* props, VARIANT** data, HRESULT** errors) override {
        auto it = items.find(id);
        // Unknown ids and ids in badProperties fail the whole call before any array is allocated.
        if (it == items.end() || badProperties.count(id))
            return OPC_E_UNKNOWNITEMID;
        *data = static_cast<VARIANT*>(CoTaskMemAlloc(sizeof(VARIANT) * n));
        *errors = static_cast<HRESULT*>(CoTaskMemAlloc(sizeof(HRESULT) * n));
        for (DWORD i = 0; i < n; ++i) {
            new (&(*data)[i]) VARIANT();
            (*errors)[i] = S_OK;
            Variant v;
            // Property ids not handled below keep an empty value, yet their result is still S_OK.
            switch (props[i]) {
                case OPC_PROP_CDT:
                    v.vt = VT_I2;
                    // The item's type is reported as a two-byte integer.
                    v.iVal = static_cast<std::int16_t>(it->second.vt);
                    break;
                case OPC_PROP_RIGHTS:
                    v = Variant(static_cast<std::int32_t>(it->second.rights));
                    break;
                case OPC_PROP_VALUE:
                    v = it->second.value;
                    break;
                case OPC_PROP_IMAGEFILE:
                    v = Variant(std::string_view(it->second.image));
                    break;
                default:
                    break;
            }
            // Detach moves the value into the caller's slot, so the local Variant holds nothing
            // when it goes out of scope.
            v.Detach(&(*data)[i]);
        }
        ++propertyCalls;
        return S_OK;
    }
    HRESULT LookupItemIDs(LPWSTR, DWORD, DWORD*, LPWSTR**, HRESULT**) override { return E_NOTIMPL; }

    std::map<std::string, FakeItem> items;
    std::set<std::string> badProperties;
    ComPtr<FakeGroup> group;
    int groupsAdded = 0;
    int groupsRemoved = 0;
    int propertyCalls = 0;
    // Atomic, so a test can read it while browsing runs on another thread.
    std::atomic<int> browseCalls{0};
    bool running = true;

  private:
    std::string m_position;
};

inline HRESULT FakeGroup::AddItems(DWORD n, OPCITEMDEF* defs, OPCITEMRESULT** results, HRESULT** errors) {
    std::lock_guard lock(m_lock);
    *results = static_cast<OPCITEMRESULT*>(CoTaskMemAlloc(sizeof(OPCITEMRESULT) * n));
    *errors = static_cast<HRESULT*>(CoTaskMemAlloc(sizeof(HRESULT) * n));
    bool any = false;
    for (DWORD i = 0; i < n; ++i) {
        // Every result is value-initialized, so a refused id has a server handle of 0.
        new (&(*results)[i]) OPCITEMRESULT();
        const std::string id = defs[i].szItemID;
        // An id is refused when it is in `reject` or not among the server's items. One refusal
        // turns the whole call's return into S_FALSE, while the others are still added.
        if (reject.count(id) || !m_server.items.count(id)) {
            (*errors)[i] = OPC_E_UNKNOWNITEMID;
            any = true;
            continue;
        }
        (*errors)[i] = S_OK;
        const OPCHANDLE h = m_next++;
        (*results)[i].hServer = h;
        m_items[h] = {defs[i].hClient, id};
    }
    return any ? S_FALSE : S_OK;
}

// The data source is ignored. Each known handle reads the server's current value with good quality
// and the time of the call.
inline HRESULT FakeGroup::Read(OPCDATASOURCE, DWORD n, OPCHANDLE* h, OPCITEMSTATE** states,
                               HRESULT** errors) {
    std::lock_guard lock(m_lock);
    *states = static_cast<OPCITEMSTATE*>(CoTaskMemAlloc(sizeof(OPCITEMSTATE) * n));
    *errors = static_cast<HRESULT*>(CoTaskMemAlloc(sizeof(HRESULT) * n));
    for (DWORD i = 0; i < n; ++i) {
        new (&(*states)[i]) OPCITEMSTATE();
        auto it = m_items.find(h[i]);
        // An unknown handle, one never added or already removed, gets OPC_E_INVALIDHANDLE and an
        // empty state.
        if (it == m_items.end()) {
            (*errors)[i] = OPC_E_INVALIDHANDLE;
            continue;
        }
        (*errors)[i] = S_OK;
        (*states)[i].hClient = it->second.first;
        (*states)[i].wQuality = OPC_QUALITY_GOOD;
        (*states)[i].ftTimeStamp = TKNow();
        VariantCopy(&(*states)[i].vDataValue, &m_server.items[it->second.second].value);
    }
    return S_OK;
}

inline HRESULT FakeGroup::Write(DWORD n, OPCHANDLE* h, VARIANT* values, HRESULT** errors) {
    std::lock_guard lock(m_lock);
    // A failing writeCall fails the whole call before the errors array is allocated, and nothing
    // is logged.
    if (FAILED(writeCall))
        return writeCall;
    *errors = static_cast<HRESULT*>(CoTaskMemAlloc(sizeof(HRESULT) * n));
    for (DWORD i = 0; i < n; ++i) {
        // An unknown handle is logged with an empty id. Every value is logged, including those
        // whose forced code is a failure.
        const std::string id = m_items.count(h[i]) ? m_items[h[i]].second : "";
        auto code = writeItem.find(id);
        (*errors)[i] = code == writeItem.end() ? S_OK : code->second;
        writes.emplace_back(id, Variant(values[i]));
    }
    return S_OK;
}

}  // namespace orvalis::viewer::test
