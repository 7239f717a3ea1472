/*
 * Runs a worker thread that connects a viewer::OpcSession to m_location, builds the watched item
 * list with DashboardModel from the browse tree, adds those items, then reads them from the cache
 * every m_interval and passes the results to the callbacks. Start launches Run, Stop sets m_stop
 * under m_lock, wakes any Pause and joins, and the destructor calls Stop. Pause is where the loop
 * checks m_stop, and every callback runs on the worker thread. A failed connection is retried
 * after kRetry, and a lost server is disconnected and connected again.
 */
#include "launcher/dashboard/dashboard_feed.h"

namespace orvalis::dashboard {

namespace {

// How long a failed connection waits before the next attempt.
constexpr std::chrono::seconds kRetry{3};

// Joins the messages with single spaces, e.g. {"a", "b"} gives "a b"; an empty list gives an empty
// string.
std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += (text.empty() ? "" : " ") + line;
    return text;
}

}  // namespace

DashboardFeed::DashboardFeed(std::string location, std::chrono::milliseconds interval,
                             FeedCallbacks callbacks, viewer::Connector connector)
    : m_location(std::move(location)),
      m_interval(interval),
      m_callbacks(std::move(callbacks)),
      m_connector(std::move(connector)) {}

DashboardFeed::~DashboardFeed() {
    Stop();
}

void DashboardFeed::Start() {
    // While a thread is joinable this does nothing, so a second Start never starts a second loop.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
}

void DashboardFeed::Stop() {
    {
        // m_stop is written under m_lock so that the predicate in Pause, which reads it under the
        // same lock, cannot miss the change.
        std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool DashboardFeed::Pause(std::chrono::milliseconds time) {
    std::unique_lock lock(m_lock);
    // wait_for with a predicate returns the predicate's value, so this is true only while not
    // stopping; a zero time just checks m_stop.
    return !m_wake.wait_for(lock, time, [this] { return m_stop; });
}

void DashboardFeed::Run() {
    viewer::OpcSession session(m_connector);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> handles;  // server handle, client handle
    bool connected = false;
    // The update interval in milliseconds doubles as the rate passed to Connect, e.g. 2000 for the
    // default interval.
    const DWORD rate = static_cast<DWORD>(m_interval.count());
    while (Pause(std::chrono::milliseconds(0))) {
        if (!connected) {
            const viewer::ConnectResult result = session.Connect(m_location, false, rate);
            if (!result.connected) {
                m_callbacks.status(Join(result.messages), false);
                // Waits kRetry before trying again, or returns at once when Stop is called
                // meanwhile.
                if (!Pause(kRetry))
                    return;
                continue;
            }
            const std::vector<viewer::BrowseNode> tree = session.BrowseBranch("", true);
            DashboardModel model;
            model.SetTree(tree);
            // Client handle = index of the watched item + 1.
            const viewer::AddResult added = session.AddItems(model.ItemIds(), 1);
            // Server handles belong to the session just connected, so those from an earlier
            // connection are dropped.
            handles.clear();
            for (const viewer::ScanRow& row : added.rows)
                handles.emplace_back(row.serverHandle, row.clientHandle);
            // Reading::item is a position in the list SetTree makes from this tree, so a receiver
            // that calls SetTree with it gets matching indices.
            m_callbacks.layout(tree);
            m_callbacks.status("Connected to the OPC server at " + m_location, true);
            connected = true;
        }
        const std::vector<viewer::ItemUpdate> updates = session.Read(viewer::ReadSource::Cache, handles);
        // An empty read alone is not a loss; only when items were expected and the server reports
        // it is not running. The continue goes straight to Connect, whose failure path then waits
        // kRetry.
        if (updates.empty() && !handles.empty() && !session.ServerRunning()) {
            session.Disconnect();
            connected = false;
            m_callbacks.status("Connection to the OPC server at " + m_location + " lost; trying again.",
                               false);
            continue;
        }
        std::vector<Reading> readings;
        readings.reserve(updates.size());
        for (const viewer::ItemUpdate& u : updates)
            readings.push_back({u.clientHandle - 1, u.value, u.quality});
        m_callbacks.readings(readings);
        // Waits a whole interval between reads; Stop ends the loop here.
        if (!Pause(m_interval))
            return;
    }
}

}  // namespace orvalis::dashboard
