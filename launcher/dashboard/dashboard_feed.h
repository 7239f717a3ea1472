#pragma once
// The dashboard's line to the OPC server: a thread of its own connects over OPC UA (through the
// viewer's OPC client layer), lists the server's item tree, adds the items the dashboard watches to
// one active group and reads them from the server's cache once per update interval. A server that
// cannot be reached, or that goes away, is told and tried again; the window never waits for it.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launcher/dashboard/dashboard_model.h"
#include "viewer/opc_session.h"

namespace orvalis::dashboard {

struct FeedCallbacks {
    // The item tree after each (re)connection; the watched items are DashboardModel's for it.
    std::function<void(const std::vector<viewer::BrowseNode>& tree)> layout;
    std::function<void(const std::vector<Reading>& readings)> readings;
    // The connection's state in words.
    std::function<void(const std::string& text, bool connected)> status;
};

class DashboardFeed {
  public:
    DashboardFeed(std::string location, std::chrono::milliseconds interval, FeedCallbacks callbacks,
                  viewer::Connector connector = viewer::DefaultConnector());
    ~DashboardFeed();
    DashboardFeed(const DashboardFeed&) = delete;
    DashboardFeed& operator=(const DashboardFeed&) = delete;

    void Start();
    void Stop();

  private:
    void Run();
    // Waits for the time or for Stop; false when stopping.
    bool Pause(std::chrono::milliseconds time);

    std::string m_location;
    std::chrono::milliseconds m_interval;
    FeedCallbacks m_callbacks;
    viewer::Connector m_connector;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace orvalis::dashboard
