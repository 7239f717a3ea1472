/*
 * Serves the control class to other processes: each CKestrelServerInterface object passes reads,
 * writes, host lookups and search calls unchanged to one engine and one search object for the
 * whole process, which SetControlEngine publishes. Engine() and Search() wait on a condition
 * variable, for up to kEngineWait, until an engine is set or marked ended, and each call works on
 * its own reference. Each forwarding method returns E_FAIL when that reference is null. Connect
 * and Disconnect only change and log the application's client count. RegisterControlClass offers
 * g_factory, which builds objects through CreateServerInterface, and RevokeControlClass withdraws
 * it.
 */
#include "server/control_interface.h"

#include <atomic>
#include <chrono>
#include <condition_variable>

#include "platform/com/local_server.h"
#include "platform/com/unknown_object.h"
#include "server/lumabridge_app.h"
#include "server/search_progress_interface.h"
#include "server/server_log.h"

namespace orvalis::server {

namespace {

// Shared by SetControlEngine and every call. Its four members are read and written only under
// mutex, and ready is signalled after each change.
struct ControlEngine {
    std::mutex mutex;
    std::condition_variable ready;
    ComPtr<IUpdateItems> engine;
    ComPtr<IPingRage> search;
    bool ended = false;  // the engine is gone (or could not be made): calls fail at once
};

// A client may call while the server is still loading its configuration (the class is offered
// before the engine exists); such a call waits for the engine rather than failing.
constexpr auto kEngineWait = std::chrono::seconds(60);

// A function-local static is built on first use, and the language makes that thread-safe, so it
// does not matter whether a call or SetControlEngine reaches it first.
ControlEngine& Engines() {
    static ControlEngine engines;
    return engines;
}

// A reference of its own for the length of a call, so that the engine outlives every call.
ComPtr<IUpdateItems> Engine() {
    ControlEngine& e = Engines();
    std::unique_lock lock(e.mutex);
    // The wait ends as soon as an engine is set or ended is true. If kEngineWait passes with
    // neither, it falls through and returns the still-null engine, and the caller answers E_FAIL.
    // Example: a call made 10 s into loading sleeps until SetControlEngine notifies, then gets the
    // engine.
    e.ready.wait_for(lock, kEngineWait, [&] { return e.engine || e.ended; });
    return e.engine;
}

ComPtr<IPingRage> Search() {
    ControlEngine& e = Engines();
    std::unique_lock lock(e.mutex);
    // The wait is on the engine, not on search. Search may stay null while the engine is set, and
    // then the search calls fail at once instead of waiting out the full minute.
    e.ready.wait_for(lock, kEngineWait, [&] { return e.engine || e.ended; });
    return e.search;
}

// The server-lock count handed to g_factory; no other code in this file reads it.
std::atomic<long> g_moduleLocks{0};

// The running search's progress, when the engine offers it.
ComPtr<IPingRageProgress> SearchProgress() {
    // The progress interface is reached by querying the search object. When the search object is
    // null or does not expose it, progress stays empty, and both progress calls return E_FAIL.
    ComPtr<IPingRage> search = Search();
    ComPtr<IPingRageProgress> progress;
    if (search)
        search->QueryInterface(IID_IPingRageProgress, progress.OutVoid());
    return progress;
}

// One object exposes both the control interface and the search-progress interface. It holds no
// fields, so any number of objects share the one engine.
class CKestrelServerInterface final
    : public UnknownObject<Exposes<IServerInterface, IID_IServerInterface>,
                           Exposes<IServerSearchProgress, IID_IServerSearchProgress>> {
  public:
    HRESULT Connect(BSTR name) override {
        // The count belongs to the application and is shared by every object. The value logged is
        // the count after the increment; for example, a third client logs 3.
        const long count = ++CLumabridgeApp::ControlClients();
        ServerLog("KestrelServerInterface:  Client connected:  name=" + std::string(BstrView(name)));
        ServerLog("KestrelServerInterface:  Number of clients:  " + std::to_string(count));
        return S_OK;
    }
    HRESULT Disconnect(BSTR name) override {
        // Mirrors Connect: decrement first, then log the resulting count.
        const long count = --CLumabridgeApp::ControlClients();
        ServerLog("KestrelServerInterface:  Client disconnected:  name=" + std::string(BstrView(name)));
        ServerLog("KestrelServerInterface:  Number of clients:  " + std::to_string(count));
        return S_OK;
    }
    HRESULT ReadItem(LONG devType, BSTR address, BSTR community, BSTR objId, LONG index, VARIANT* value,
                     LONG* error, VARIANT_BOOL* changed, LONG version, BSTR device, BSTR tagId) override {
        // A null engine, from a timed-out wait or an ended engine, yields E_FAIL without touching
        // any out parameter; otherwise every argument passes through as it came.
        auto engine = Engine();
        return engine ? engine->ReadItem(devType, address, community, objId, index, value, error, changed,
                                         version, device, tagId)
                      : E_FAIL;
    }
    HRESULT ReadNextItem(LONG devType, BSTR address, BSTR community, BSTR base, BSTR* objId, LONG* dataType,
                         LONG index, VARIANT* value, LONG* error, VARIANT_BOOL* changed, LONG version,
                         BSTR device) override {
        auto engine = Engine();
        return engine ? engine->ReadNextItem(devType, address, community, base, objId, dataType, index, value,
                                             error, changed, version, device)
                      : E_FAIL;
    }
    HRESULT WriteItem(LONG devType, BSTR address, BSTR community, BSTR objId, LONG type, VARIANT value,
                      LONG* error, VARIANT_BOOL* changed, VARIANT_BOOL toDatabase, LONG version) override {
        auto engine = Engine();
        return engine ? engine->WriteItem(devType, address, community, objId, type, value, error, changed,
                                          toDatabase, version)
                      : E_FAIL;
    }
    HRESULT GetHostInfoByName(BSTR host, ULONG* address, LONG* error, BSTR* message) override {
        auto engine = Engine();
        return engine ? engine->GetHostInfoByName(host, address, error, message) : E_FAIL;
    }
    HRESULT SearchRange(BSTR start, BSTR end, LONG timeOut, BSTR community) override {
        // Search calls depend only on the search object, which SetControlEngine may leave null
        // even when an engine is present.
        auto search = Search();
        return search ? search->SearchRange(start, end, timeOut, community) : E_FAIL;
    }
    HRESULT InitIterator() override {
        auto search = Search();
        return search ? search->InitIterator() : E_FAIL;
    }
    HRESULT GetIteratorItem(BSTR* address, BSTR* device, BSTR* ifNumber, BSTR* description,
                            LONG* version) override {
        auto search = Search();
        return search ? search->GetIteratorItem(address, device, ifNumber, description, version) : E_FAIL;
    }

    HRESULT GetSearchProgress(BSTR* status, BSTR* address, LONG* running) override {
        auto progress = SearchProgress();
        return progress ? progress->GetProgress(status, address, running) : E_FAIL;
    }
    HRESULT StopSearch() override {
        auto progress = SearchProgress();
        return progress ? progress->StopSearch() : E_FAIL;
    }
};

// The factory sits at namespace scope: it makes objects through CreateServerInterface and counts
// server locks in g_moduleLocks.
StaticClassFactory g_factory(&CreateServerInterface, g_moduleLocks);

}  // namespace

HRESULT CreateServerInterface(REFIID riid, void** ppv) {
    auto* object = new CKestrelServerInterface;
    // The temporary reference keeps the object alive across QueryInterface. Afterwards, only the
    // reference from a successful query is left to hold it.
    object->AddRef();
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

void SetControlEngine(ComPtr<IUpdateItems> engine, ComPtr<IPingRage> search) {
    ControlEngine& e = Engines();
    {
        std::lock_guard lock(e.mutex);
        // A null engine marks the engine ended, so waiting calls wake and fail at once; a non-null
        // engine clears ended again. Both fields change under one lock, so a waiter never sees the
        // new engine paired with the old ended value.
        e.ended = !engine;
        e.engine = std::move(engine);
        e.search = std::move(search);
    }
    // Notified after the lock is dropped, so woken waiters do not block on the mutex; each waiter
    // rechecks its predicate before returning.
    e.ready.notify_all();
}

HRESULT RegisterControlClass(bool system, DWORD* cookie) {
    ServerInterfaceDescription();
    SearchProgressDescription();
    orvalis::com::LocalServerOptions options;
    options.scope = system ? orvalis::com::LocalServerScope::System : orvalis::com::LocalServerScope::User;
    return orvalis::com::RegisterLocalClassObject(CLSID_KestrelServerInterface, &g_factory, options, cookie);
}

void RevokeControlClass(DWORD cookie) {
    // A zero cookie is taken to mean nothing was registered, and it is not passed on.
    if (cookie != 0)
        CoRevokeClassObject(cookie);
}

}  // namespace orvalis::server
