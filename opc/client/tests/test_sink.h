/*
 * Records OPC DA data-change callbacks for tests and wraps group, item, read, write, browse and
 * property calls so that each test frees what the server hands back. TestSink keeps, for each
 * client handle, the latest value, quality and time plus a quality history, and wakes waiters
 * through a condition variable. Tests block on WaitFor with a predicate over those maps. TestGroup
 * adds a group, queries its item, sync-IO and state interfaces, and advises a new TestSink on its
 * data-callback connection point. Add, ReadOne and Write turn the COM out-arrays into vectors and
 * free them with CoTaskMemFree and VariantClear.
 */
#pragma once
// A data callback that keeps the last value, quality and time of each client handle, and helpers
// that free what the interfaces hand out.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "opc/client/connection.h"
#include "platform/com/unknown_object.h"

namespace orvalis::opc::client::test {

// Last state reported for one client handle. count is how many callback entries named it, so a
// test can wait for a second update.
struct Seen {
    Variant value;
    WORD quality = 0;
    FILETIME time;
    int count = 0;
};

class TestSink final : public UnknownObject<Exposes<IOPCDataCallback, IID_IOPCDataCallback>> {
  public:
    // Each of the n entries is recorded under the lock, and operator[] creates a handle's entry on
    // first sight. calls counts invocations, not items: one callback carrying three items adds 1
    // to calls and 1 to each of three counts.
    HRESULT OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD n, OPCHANDLE* clients, VARIANT* values,
                         WORD* qualities, FILETIME* times, HRESULT*) override {
        std::lock_guard lock(mu_);
        ++calls;
        for (DWORD i = 0; i < n; ++i) {
            auto& s = seen[clients[i]];
            s.value = Variant(values[i]);
            s.quality = qualities[i];
            s.time = times[i];
            ++s.count;
            // history keeps every quality in arrival order, so a test can check a sequence of
            // qualities and not only the last one.
            history[clients[i]].push_back(qualities[i]);
        }
        // The notification comes after the whole batch, so a WaitFor predicate sees all n items of
        // one callback together.
        cv_.notify_all();
        return S_OK;
    }
    // Only data changes are needed here; the asynchronous completion callbacks answer E_NOTIMPL.
    HRESULT OnReadComplete(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*,
                           HRESULT*) override {
        return E_NOTIMPL;
    }
    HRESULT OnWriteComplete(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override {
        return E_NOTIMPL;
    }
    HRESULT OnCancelComplete(DWORD, OPCHANDLE) override { return E_NOTIMPL; }

    // Waits until pred holds (checked under the lock) or the time is up.
    bool WaitFor(std::function<bool(TestSink&)> pred,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mu_);
        // The predicate form rechecks pred after every wake-up and returns its last result, so
        // false means the limit passed with pred still false. pred must read the public maps
        // without calling Get or History, since mu_ is already held and std::mutex is not
        // recursive.
        return cv_.wait_for(lock, limit, [&] { return pred(*this); });
    }
    // Returns a copy taken under the lock. An unknown handle yields a default Seen with count 0
    // and also inserts that entry into seen.
    Seen Get(OPCHANDLE h) {
        std::lock_guard lock(mu_);
        return seen[h];
    }
    // As with Get, the result is a copy, and an unknown handle gets an empty history inserted.
    std::vector<WORD> History(OPCHANDLE h) {
        std::lock_guard lock(mu_);
        return history[h];
    }

    std::map<OPCHANDLE, Seen> seen;  // under the lock (WaitFor's predicate runs under it)
    std::map<OPCHANDLE, std::vector<WORD>> history;
    int calls = 0;

  private:
    // The private destructor keeps the sink from living on the stack or being deleted directly; it
    // is created with new and held by ComPtr, as TestGroup does.
    ~TestSink() override = default;
    std::mutex mu_;
    std::condition_variable cv_;
};

// Group interfaces of one AddGroup, with the sink advised.
struct TestGroup {
    // Server handle of the group and the update rate as revised by the server, both filled in by
    // AddGroup.
    OPCHANDLE hGroup = 0;
    DWORD revised = 0;
    ComPtr<IOPCItemMgt> items;
    ComPtr<IOPCSyncIO> io;
    ComPtr<IOPCGroupStateMgt> state;
    ComPtr<IConnectionPoint> point;
    ComPtr<TestSink> sink;
    DWORD cookie = 0;
    // Outcome of construction: the AddGroup failure, or otherwise the Advise result. Tests check
    // it before using the interfaces.
    HRESULT hr = E_FAIL;

    TestGroup(IOPCServer* server, DWORD rate, const char* name = "ClientGroup1") {
        ComPtr<IUnknown> unk;
        // The group is requested as IUnknown and the other interfaces are queried from it below.
        // If AddGroup fails, every pointer stays null and the destructor does nothing.
        hr = server->AddGroup(name, 1, rate, 7, nullptr, nullptr, 0, &hGroup, &revised, IID_IUnknown,
                              unk.ReleaseAndGetAddressOf());
        if (FAILED(hr))
            return;
        unk.As(IID_IOPCItemMgt, &items);
        unk.As(IID_IOPCSyncIO, &io);
        unk.As(IID_IOPCGroupStateMgt, &state);
        ComPtr<IConnectionPointContainer> cpc;
        unk.As(IID_IConnectionPointContainer, &cpc);
        cpc->FindConnectionPoint(IID_IOPCDataCallback, point.ReleaseAndGetAddressOf());
        // The sink is made only after the connection point is found, and the cookie from Advise is
        // kept for Unadvise.
        sink = ComPtr<TestSink>(new TestSink);
        hr = point->Advise(static_cast<IOPCDataCallback*>(sink.Get()), &cookie);
    }
    ~TestGroup() {
        // Unadvise runs only when Advise produced a cookie.
        if (point && cookie)
            point->Unadvise(cookie);
    }

    // Adds ids with client handles 0, 1, ...; the server handles (0 for a rejected one) and errors.
    std::vector<HRESULT> Add(const std::vector<std::string>& ids, std::vector<OPCHANDLE>* handles,
                             VARTYPE requested = VT_EMPTY) {
        // defs point into the strings of ids, so ids must outlive AddItems. Item i gets client
        // handle i, which is also the key TestSink reports it under.
        std::vector<OPCITEMDEF> defs(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            defs[i].szItemID = const_cast<char*>(ids[i].c_str());
            defs[i].hClient = static_cast<OPCHANDLE>(i);
            defs[i].vtRequestedDataType = requested;
        }
        OPCITEMRESULT* results = nullptr;
        HRESULT* errors = nullptr;
        HRESULT r = items->AddItems(static_cast<DWORD>(ids.size()), defs.data(), &results, &errors);
        // Every slot starts as the call's own result, so a failed call still yields one entry per
        // id; handles are zeroed for the same reason.
        std::vector<HRESULT> out(ids.size(), r);
        handles->assign(ids.size(), 0);
        if (FAILED(r))
            return out;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            out[i] = errors[i];
            (*handles)[i] = results[i].hServer;
            // canonical and rights grow with every successful Add, in adding order across calls.
            // After adding 3 items and then 2, the second call's client handle 0 is found at index
            // 3.
            canonical.push_back(results[i].vtCanonicalDataType);
            rights.push_back(results[i].dwAccessRights);
        }
        CoTaskMemFree(results);
        CoTaskMemFree(errors);
        return out;
    }
    std::vector<VARTYPE> canonical;
    std::vector<DWORD> rights;

    // Sync read of one item: hr, value, quality.
    HRESULT ReadOne(OPCDATASOURCE source, OPCHANDLE h, Variant* value, WORD* quality) {
        OPCITEMSTATE* states = nullptr;
        HRESULT* errors = nullptr;
        // Only one handle is passed, so states and errors hold one entry each. When the call as a
        // whole succeeds, the item's own error becomes the return value.
        HRESULT r = io->Read(source, 1, &h, &states, &errors);
        if (FAILED(r))
            return r;
        r = errors[0];
        *value = Variant(states[0].vDataValue);
        *quality = states[0].wQuality;
        // Releases what the returned VARIANT holds before its array is freed.
        VariantClear(&states[0].vDataValue);
        CoTaskMemFree(states);
        CoTaskMemFree(errors);
        return r;
    }
    // Writes values; the per-item results.
    std::vector<HRESULT> Write(std::vector<OPCHANDLE> hs, std::vector<Variant> values,
                               HRESULT* call = nullptr) {
        // values[i] goes to hs[i]. When the call fails, every entry is the call's result and
        // errors is not read; call, when given, gets that result as well.
        HRESULT* errors = nullptr;
        HRESULT r = io->Write(static_cast<DWORD>(hs.size()), hs.data(), values.data(), &errors);
        if (call)
            *call = r;
        std::vector<HRESULT> out(hs.size(), r);
        if (FAILED(r))
            return out;
        out.assign(errors, errors + hs.size());
        CoTaskMemFree(errors);
        return out;
    }
};

// Every name of one browse call.
inline std::vector<std::string> Names(IOPCBrowseServerAddressSpace* browse, OPCBROWSETYPE type,
                                      const char* filter = "*") {
    ComPtr<IEnumString> e;
    std::vector<std::string> out;
    // A failed browse and a null enumerator both give an empty list.
    if (FAILED(browse->BrowseOPCItemIDs(type, filter, VT_EMPTY, 0, e.ReleaseAndGetAddressOf())) || !e)
        return out;
    // Names are fetched 16 at a time, and each returned string is freed right after it is
    // appended.
    LPOLESTR s[16];
    ULONG n = 0;
    while (SUCCEEDED(e->Next(16, s, &n)) && n > 0) {
        for (ULONG i = 0; i < n; ++i) {
            out.emplace_back(s[i]);
            CoTaskMemFree(s[i]);
        }
        // A short batch means the enumerator ran dry, and S_FALSE still counts as SUCCEEDED. With
        // 20 names the first batch holds 16, the second holds 4, and the loop stops without
        // calling Next again.
        if (n < 16)
            break;
    }
    return out;
}

// Property values by id (VT_EMPTY where the property failed); the call's result in *hr.
inline std::vector<Variant> Properties(IOPCItemProperties* props, const std::string& id,
                                       std::vector<DWORD> pids, HRESULT* hr,
                                       std::vector<HRESULT>* errs = nullptr) {
    // out holds one default Variant per id and stays that way when the call fails. errs is
    // appended to, not replaced.
    VARIANT* data = nullptr;
    HRESULT* errors = nullptr;
    *hr = props->GetItemProperties(const_cast<char*>(id.c_str()), static_cast<DWORD>(pids.size()),
                                   pids.data(), &data, &errors);
    std::vector<Variant> out(pids.size());
    if (FAILED(*hr))
        return out;
    for (std::size_t i = 0; i < pids.size(); ++i) {
        out[i] = Variant(data[i]);
        VariantClear(&data[i]);
        if (errs)
            errs->push_back(errors[i]);
    }
    CoTaskMemFree(data);
    CoTaskMemFree(errors);
    return out;
}

// Formats v with the invariant locale, so the text does not change with the machine's regional
// settings.
inline std::string Text(const VARIANT& v) {
    std::string s;
    VariantToText(v, &s, LOCALE_INVARIANT);
    return s;
}

}  // namespace orvalis::opc::client::test
