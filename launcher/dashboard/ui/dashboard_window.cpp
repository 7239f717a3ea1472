/*
 * Builds the dashboard window: a status line on top, a scrollable grid of device tiles and a list
 * of recent events. A DashboardFeed runs with three callbacks, and each callback queues its data
 * onto the application's thread. There it updates the DashboardModel, and Render then throws away
 * every tile and event row and rebuilds them from the model. The widgets exist before the feed is
 * created and started in the constructor. The destructor stops the feed before the members are
 * destroyed.
 */
#include "launcher/dashboard/ui/dashboard_window.h"

#include <QApplication>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace orvalis::dashboard::ui {

namespace {

// Tiles per grid row: Render puts tile i at row i / kColumns and column i % kColumns, so the sixth
// tile (i = 5) lands at row 1, column 1.
constexpr int kColumns = 4;
// How many port lines a switch tile shows, as taken from Tile::Busiest.
constexpr std::size_t kBusiestPorts = 3;

// Time of day, to the second, passed to the model along with readings and with a lost server.
QString Now() {
    return QDateTime::currentDateTime().toString("HH:mm:ss");
}

// Tile background by health; every value other than Up and Down shares the last color.
const char* HealthColor(Health h) {
    switch (h) {
        case Health::Up:
            return "#1e8449";
        case Health::Down:
            return "#c0392b";
        default:
            return "#5d6d7e";
    }
}

// Color of the bandwidth dot: statuses 0, 1 and 2 each have their own color, and any other number
// gets the default one.
const char* BandwidthColor(int status) {
    switch (status) {
        case 0:
            return "#2ecc71";
        case 1:
            return "#f1c40f";
        case 2:
            return "#e74c3c";
        default:
            return "#aab7b8";
    }
}

// A negative value prints as a dash. Below 10 one decimal is kept, otherwise none, so 7.5 gives
// "7.5%" and 42.6 gives "43%".
QString Percent(double v) {
    return v < 0 ? QString("-") : QString::number(v, 'f', v < 10 ? 1 : 0) + "%";
}

// Builds one fixed-size tile owned by parent; the next Render deletes it.
QWidget* MakeTile(const Tile& tile, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName("tile");
    // The device and health are also kept as widget properties, next to the object names given to
    // the labels below.
    frame->setProperty("device", QString::fromStdString(tile.name));
    frame->setProperty("health", tile.health == Health::Up     ? "up"
                                 : tile.health == Health::Down ? "down"
                                                               : "unknown");
    frame->setStyleSheet(
        QString("QFrame#tile { background: %1; border-radius: 8px; } QLabel { color: white; }")
            .arg(HealthColor(tile.health)));
    frame->setFixedSize(240, 160);
    auto* layout = new QVBoxLayout(frame);
    auto* name = new QLabel(QString::fromStdString(tile.name), frame);
    QFont big = name->font();
    big.setPointSize(big.pointSize() + 5);
    big.setBold(true);
    name->setFont(big);
    layout->addWidget(name);
    // Kind and health make one line, such as "Switch  ·  Down" or "Unmanaged (ping)  ·  No data";
    // a Ping device is labelled unmanaged even if isSwitch is set.
    const QString state = tile.health == Health::Up ? "Up" : tile.health == Health::Down ? "Down" : "No data";
    const QString kind = tile.kind == DeviceKind::Ping ? "Unmanaged (ping)"
                         : tile.isSwitch               ? "Switch"
                                                       : "SNMP";
    auto* status = new QLabel(kind + "  ·  " + state, frame);
    status->setObjectName("state");
    layout->addWidget(status);
    // Bandwidth and port lines are added only for tiles with isSwitch set.
    if (tile.isSwitch) {
        auto* bandwidth = new QLabel(
            QString("Bandwidth: <span style='color:%1'>&#9679;</span> %2")
                .arg(BandwidthColor(tile.bandwidthStatus), BandwidthStatusName(tile.bandwidthStatus)),
            frame);
        bandwidth->setObjectName("bandwidth");
        layout->addWidget(bandwidth);
        QStringList lines;
        for (const PortLoad& p : tile.Busiest(kBusiestPorts))
            lines << QString("Port %1: in %2, out %3")
                         .arg(QString::fromStdString(p.port), Percent(p.in), Percent(p.out));
        // With no port readings the label says so instead of staying empty.
        auto* ports =
            new QLabel(lines.isEmpty() ? QString("Ports: no readings yet") : lines.join("\n"), frame);
        ports->setObjectName("ports");
        layout->addWidget(ports);
    }
    // The stretch keeps the labels at the top of the fixed-height tile.
    layout->addStretch();
    return frame;
}

}  // namespace

DashboardWindow::DashboardWindow(std::string location, std::chrono::milliseconds interval,
                                 viewer::Connector connector, QWidget* parent)
    : QMainWindow(parent) {
    setWindowTitle("Dazidurar - Orvalis network dashboard");
    auto* central = new QWidget(this);
    central->setObjectName("dashboard");
    central->setStyleSheet(
        "QWidget#dashboard { background: #17202a; } QLabel#status { color: #d5dbdb; }"
        "QListWidget { background: #1c2833; color: #eaecee; border: none; }");
    auto* outer = new QVBoxLayout(central);
    m_status =
        new QLabel("Connecting to the OPC server at " + QString::fromStdString(location) + " ...", central);
    m_status->setObjectName("status");
    outer->addWidget(m_status);
    auto* body = new QHBoxLayout;
    auto* scroll = new QScrollArea(central);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet("background: transparent;");
    m_tileArea = new QWidget;
    m_grid = new QGridLayout(m_tileArea);
    m_grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    scroll->setWidget(m_tileArea);
    body->addWidget(scroll, 3);
    auto* side = new QVBoxLayout;
    auto* title = new QLabel("Recent events", central);
    title->setStyleSheet("color: #d5dbdb; font-weight: bold;");
    side->addWidget(title);
    m_events = new QListWidget(central);
    m_events->setObjectName("events");
    side->addWidget(m_events);
    body->addLayout(side, 1);
    outer->addLayout(body, 1);
    setCentralWidget(central);
    resize(1200, 700);

    // The feed's thread hands everything to this window's thread; a window already gone gets nothing.
    QPointer<DashboardWindow> self(this);
    // Each lambda captures its vector or string by value, so the queued call keeps its own copy
    // after the feed's argument is gone. Using qApp as the context runs the call on the
    // application's thread.
    FeedCallbacks callbacks;
    callbacks.layout = [self](const std::vector<viewer::BrowseNode>& tree) {
        QMetaObject::invokeMethod(qApp, [self, tree] {
            if (self)
                self->OnLayout(tree);
        });
    };
    callbacks.readings = [self](const std::vector<Reading>& readings) {
        QMetaObject::invokeMethod(qApp, [self, readings] {
            if (self)
                self->OnReadings(readings);
        });
    };
    callbacks.status = [self](const std::string& text, bool connected) {
        QMetaObject::invokeMethod(qApp, [self, text, connected] {
            if (self)
                self->OnStatus(text, connected);
        });
    };
    // The feed is created only after m_grid, m_tileArea, m_events and m_status exist, because the
    // callbacks reach them through Render and OnStatus.
    m_feed = std::make_unique<DashboardFeed>(std::move(location), interval, std::move(callbacks),
                                             std::move(connector));
    m_feed->Start();
}

DashboardWindow::~DashboardWindow() {
    // Stop runs before the model and widgets are destroyed; calls still queued afterwards find the
    // QPointer null and do nothing.
    m_feed->Stop();
}

QString DashboardWindow::StatusText() const {
    return m_status->text();
}

// A new device tree replaces the model's layout, and the whole view is redrawn.
void DashboardWindow::OnLayout(const std::vector<viewer::BrowseNode>& tree) {
    m_model.SetTree(tree);
    Render();
}

void DashboardWindow::OnReadings(const std::vector<Reading>& readings) {
    // Readings are applied with the current time of day, then the whole view is rebuilt.
    m_model.Apply(readings, Now().toStdString());
    Render();
}

void DashboardWindow::OnStatus(const std::string& text, bool connected) {
    m_status->setText(QString::fromStdString(text));
    // A connected status only changes the text. A disconnect also tells the model the server was
    // lost, with the time, and redraws.
    if (!connected) {
        m_model.ServerLost(Now().toStdString());
        Render();
    }
}

void DashboardWindow::Render() {
    // Every grid item and its widget are deleted first, so the grid holds exactly the model's
    // tiles rather than patched old ones.
    while (QLayoutItem* item = m_grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    int i = 0;
    for (const Tile& tile : m_model.Tiles()) {
        m_grid->addWidget(MakeTile(tile, m_tileArea), i / kColumns, i % kColumns, Qt::AlignTop);
        ++i;
    }
    // With no tiles, a single label takes cell 0, 0; the next Render deletes it along with any
    // tiles.
    if (m_model.Tiles().empty()) {
        auto* none = new QLabel("No devices are configured on this server.", m_tileArea);
        none->setStyleSheet("color: #d5dbdb;");
        m_grid->addWidget(none, 0, 0);
    }
    // The event list is also refilled from the model in full, and alarm events get their own text
    // color.
    m_events->clear();
    for (const Event& e : m_model.Events()) {
        auto* row = new QListWidgetItem(QString::fromStdString(e.time + "  " + e.text), m_events);
        if (e.alarm)
            row->setForeground(QColor("#f1948a"));
    }
}

}  // namespace orvalis::dashboard::ui
