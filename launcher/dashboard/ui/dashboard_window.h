#pragma once
// The dashboard's window, for a wall screen: one tile per device (green up, red down, grey
// unknown; ping-only devices marked as such; for switches the bandwidth status and the busiest
// ports), the most recent events beside them, and the server connection's state above.

#include <QMainWindow>
#include <chrono>
#include <memory>

#include "launcher/dashboard/dashboard_feed.h"
#include "launcher/dashboard/dashboard_model.h"

class QGridLayout;
class QLabel;
class QListWidget;

namespace orvalis::dashboard::ui {

class DashboardWindow : public QMainWindow {
    Q_OBJECT
  public:
    DashboardWindow(std::string location, std::chrono::milliseconds interval,
                    viewer::Connector connector = viewer::DefaultConnector(), QWidget* parent = nullptr);
    ~DashboardWindow() override;

    const DashboardModel& Model() const { return m_model; }
    QString StatusText() const;

  private:
    void OnLayout(const std::vector<viewer::BrowseNode>& tree);
    void OnReadings(const std::vector<Reading>& readings);
    void OnStatus(const std::string& text, bool connected);
    void Render();

    DashboardModel m_model;
    QLabel* m_status = nullptr;
    QWidget* m_tileArea = nullptr;
    QGridLayout* m_grid = nullptr;
    QListWidget* m_events = nullptr;
    std::unique_ptr<DashboardFeed> m_feed;
};

}  // namespace orvalis::dashboard::ui
