#pragma once
// One network search through the OPC server's control interface, off the user-interface thread:
// SearchRange (which returns only when the server's search has ended), InitIterator, then
// GetIteratorItem until it reports the end. Meanwhile the search's progress is read, and its Stop
// pressed, through a second object of the server (IServerSearchProgress), so the editor stays
// responsive and the user can follow and stop a search that takes minutes.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "editor/discovery/discovery_list.h"
#include "editor/discovery/search_fields.h"
#include "platform/com/unknown.h"
#include "server/search_progress_interface.h"
#include "server/server_interface.h"

namespace orvalis::editor::discovery {

// The calls in their order, on the calling thread. Results are appended to `found` as they come,
// so that those read before a failure are kept. S_OK when the results ran out; otherwise the
// failure code of the call that failed.
HRESULT SearchThroughServer(IServerInterface& server, const SearchRequest& request,
                            std::vector<FoundDevice>& found);

// The second connection for a search's progress; null when the server does not offer it.
ComPtr<IServerSearchProgress> ConnectSearchProgress();

struct SearchProgressView {
    std::string status;
    std::string address;
    bool running = false;
};

// One search, with every call to the server off the user-interface thread: the search's calls on
// one thread, and on a second one the progress connection, its texts read every 200 ms and Stop
// pressed when asked for. The window only reads what these threads left.
class CServerSearch {
  public:
    // Makes the progress connection; may be empty or give null: the search then runs without
    // texts and cannot be stopped.
    using ProgressConnector = std::function<ComPtr<IServerSearchProgress>()>;

    CServerSearch(ComPtr<IServerInterface> server, ProgressConnector connect);
    // Asks for Stop when the search still runs, and waits for it.
    ~CServerSearch();
    CServerSearch(const CServerSearch&) = delete;
    CServerSearch& operator=(const CServerSearch&) = delete;

    // `finished`, when given, is called on the search's thread as it ends (after Finished turns true).
    void Start(const SearchRequest& request, std::function<void()> finished = {});
    bool Finished() const { return m_finished.load(); }
    // Waits for the end of the search (and of its progress thread).
    void Wait();
    // Waits for the search's own thread only: its results may be read then. The progress thread
    // may still be connecting (the server may be starting again), which can take seconds.
    void WaitSearch();
    bool ProgressThreadDone() const { return m_watcherDone.load(); }
    // Waits at most `limit`; true once the search has ended.
    bool WaitFor(std::chrono::milliseconds limit);

    // After Finished: the outcome and the results.
    HRESULT Result() const { return m_result; }
    const std::vector<FoundDevice>& Found() const { return m_found; }
    // Whether Stop reached the server's search.
    bool Stopped() const { return m_stopped.load(); }

    // The texts last read from the server; nullopt before the first.
    std::optional<SearchProgressView> Progress() const;
    // Stop is pressed on the progress thread at once.
    void RequestStop();

  private:
    void WatchProgress();

    ComPtr<IServerInterface> m_server;
    ProgressConnector m_connect;
    std::thread m_thread;
    std::thread m_watcher;
    std::mutex m_endMutex;
    std::condition_variable m_ended;  // the search ended, or Stop was asked for
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_watcherDone{false};
    HRESULT m_result = S_OK;
    std::vector<FoundDevice> m_found;
    mutable std::mutex m_viewMutex;
    std::optional<SearchProgressView> m_view;
};

}  // namespace orvalis::editor::discovery
