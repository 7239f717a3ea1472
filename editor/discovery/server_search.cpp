/*
 * Runs one network search through a COM server interface on a worker thread, while a second thread
 * polls the search's progress and forwards a stop request. SearchThroughServer calls SearchRange,
 * then InitIterator, then GetIteratorItem until it returns anything other than S_OK, turning each
 * BSTR into a std::string. CServerSearch::Start launches both threads. The search thread sets
 * m_finished under m_endMutex and notifies m_ended, which wakes the watcher, WaitFor and any
 * waiter. The watcher stores the latest progress texts under m_viewMutex; Wait joins the search
 * thread first, then the watcher.
 */
#include "editor/discovery/server_search.h"

#include "platform/com/activation.h"
#include "platform/com/bstr.h"

namespace orvalis::editor::discovery {

namespace {

// Copies the BSTR's full SysStringLen length, so embedded nulls are kept, then frees it and nulls
// the caller's pointer so it cannot be freed twice; a null BSTR gives an empty string.
std::string Take(BSTR& text) {
    std::string s = text ? std::string(text, SysStringLen(text)) : std::string{};
    SysFreeString(text);
    text = nullptr;
    return s;
}

}  // namespace

HRESULT SearchThroughServer(IServerInterface& server, const SearchRequest& request,
                            std::vector<FoundDevice>& found) {
    Bstr start(request.startIp);
    Bstr end(request.endIp);
    Bstr community(request.community);
    HRESULT hr = server.SearchRange(start, end, static_cast<LONG>(request.timeOutMs), community);
    if (FAILED(hr))
        return hr;
    hr = server.InitIterator();
    if (FAILED(hr))
        return hr;
    for (;;) {
        BSTR address = nullptr;
        BSTR device = nullptr;
        BSTR ifNumber = nullptr;
        BSTR description = nullptr;
        // Preset so that an item whose version the server leaves untouched reads -1.
        LONG version = -1;
        hr = server.GetIteratorItem(&address, &device, &ifNumber, &description, &version);
        // The strings are taken before hr is checked, so those returned with the end or failure
        // code are freed too.
        FoundDevice item{Take(address), Take(device), Take(ifNumber), Take(description), version};
        // S_FALSE or any other success code ends the walk with S_OK; the item read with it is
        // dropped, while the items already appended stay in `found`.
        if (hr != S_OK)
            return FAILED(hr) ? hr : S_OK;
        found.push_back(std::move(item));
    }
}

ComPtr<IServerSearchProgress> ConnectSearchProgress() {
    orvalis::server::SearchProgressDescription();
    ComPtr<IServerSearchProgress> progress;
    // A failure gives null, which WatchProgress treats as a search without texts or Stop.
    if (FAILED(CoCreateInstance(CLSID_KestrelServerInterface, CLSCTX_LOCAL_SERVER, IID_IServerSearchProgress,
                                &progress)))
        return nullptr;
    return progress;
}

CServerSearch::CServerSearch(ComPtr<IServerInterface> server, ProgressConnector connect)
    : m_server(std::move(server)), m_connect(std::move(connect)) {}

CServerSearch::~CServerSearch() {
    // Both threads must be joined before destruction, because destroying a joinable std::thread
    // calls std::terminate.
    if (m_thread.joinable() && !m_finished)
        RequestStop();
    Wait();
}

void CServerSearch::Start(const SearchRequest& request, std::function<void()> finished) {
    m_finished = false;
    m_found.clear();
    m_thread = std::thread([this, request, finished = std::move(finished)] {
        // A null server gives E_POINTER without any call. m_found and m_result are written only
        // here, so readers wait for the end first.
        m_result = m_server ? SearchThroughServer(*m_server.Get(), request, m_found) : E_POINTER;
        {
            // Setting the flag under the mutex keeps a waiter that is between its predicate check
            // and its wait from missing the notify.
            std::lock_guard lock(m_endMutex);
            m_finished = true;
        }
        m_ended.notify_all();
        if (finished)
            finished();
    });
    m_watcher = std::thread([this] {
        WatchProgress();
        m_watcherDone = true;
    });
}

void CServerSearch::WatchProgress() {
    constexpr auto kInterval = std::chrono::milliseconds(200);
    // The progress connection is made only for a search that is still running after a first
    // interval (or that is to be stopped): a call that fails at once (the server went away) must
    // not start a new server just to show progress.
    {
        std::unique_lock lock(m_endMutex);
        m_ended.wait_for(lock, kInterval, [&] { return m_finished.load() || m_stopRequested.load(); });
        if (m_finished)
            return;
    }
    ComPtr<IServerSearchProgress> progress = m_connect ? m_connect() : nullptr;
    bool stopSent = false;
    for (;;) {
        {
            std::unique_lock lock(m_endMutex);
            // While a Stop is requested but not yet sent, the predicate is true and the wait
            // returns at once; otherwise it sleeps the full 200 ms.
            m_ended.wait_for(lock, kInterval,
                             [&] { return m_finished.load() || (m_stopRequested && !stopSent); });
            if (m_finished)
                return;
        }
        if (!progress) {
            // Without this, the predicate would stay true and the loop would spin without waiting.
            stopSent = m_stopRequested;  // nothing to press it on
            continue;
        }
        if (m_stopRequested && !stopSent) {
            stopSent = true;
            // S_FALSE: the server's search had made its window but not yet shown it; Stop counts.
            if (SUCCEEDED(progress->StopSearch()))
                m_stopped = true;
        }
        BSTR status = nullptr;
        BSTR address = nullptr;
        LONG running = 0;
        // The strings are freed even on failure; a failed read keeps the previous view.
        const HRESULT hr = progress->GetSearchProgress(&status, &address, &running);
        SearchProgressView view{Take(status), Take(address), running != 0};
        if (SUCCEEDED(hr)) {
            std::lock_guard lock(m_viewMutex);
            m_view = std::move(view);
        }
    }
}

void CServerSearch::Wait() {
    WaitSearch();
    if (m_watcher.joinable())
        m_watcher.join();
}

void CServerSearch::WaitSearch() {
    if (m_thread.joinable())
        m_thread.join();
}

bool CServerSearch::WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_endMutex);
    // Returns the predicate's value, so true means the search ended within `limit`.
    return m_ended.wait_for(lock, limit, [this] { return m_finished.load(); });
}

std::optional<SearchProgressView> CServerSearch::Progress() const {
    std::lock_guard lock(m_viewMutex);
    return m_view;
}

void CServerSearch::RequestStop() {
    {
        std::lock_guard lock(m_endMutex);
        // Set under m_endMutex for the same reason as m_finished, so the watcher's wait cannot
        // miss it.
        m_stopRequested = true;
    }
    m_ended.notify_all();
}

}  // namespace orvalis::editor::discovery
