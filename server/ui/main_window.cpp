/*
 * Builds and runs the server window: a header with icon, title and endpoint, three count boxes, a
 * splitter with the device table and the log list, a row of buttons, and a tray icon when the
 * desktop has one. Three timers drive it: one polls the log model, one refreshes the device model
 * and counts, and one calls the app's Tick, which can close the window. Save and Print copy the
 * model's log lines and hand them to the report helpers. Every close, whether from the button, the
 * tray menu or a tick, passes through closeEvent, which may ask first and then quits the
 * application.
 */
#include "server/ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include "server/log_file.h"
#include "server/log_report.h"
#include "server/server_log.h"
#include "server/server_status.h"
#include "server/server_strings.h"

namespace orvalis::server::ui {

// Paints at 64 by 64 on a transparent pixmap: a rounded blue square, a yellow ring of radius 17
// drawn with a 6 pixel pen, and a filled yellow dot at the centre. The same icon serves the
// window, the header picture and the tray.
QIcon ServerIcon() {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x1f, 0x5f, 0x8b));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.setPen(QPen(QColor(0xf2, 0xb7, 0x05), 6));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(32, 32), 17, 17);
    p.setBrush(QColor(0xf2, 0xb7, 0x05));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(32, 32), 5, 5);
    return QIcon(pixmap);
}

MainWindow::MainWindow(CLumabridgeApp& app, bool keepShown, QWidget* parent)
    : QWidget(parent), m_app(app), m_bKeepShown(keepShown) {
    setWindowTitle("Orvalis - OPC Server");
    setWindowIcon(ServerIcon());
    setObjectName("MainWindow");

    auto* picture = new QLabel(this);
    picture->setPixmap(ServerIcon().pixmap(48, 48));
    auto* title = new QLabel(QString::fromUtf8(LoadServerString(IDS_VERSION_TITLE)), this);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    title->setFont(bold);
    auto* endpoint = new QLabel(QString("OPC UA endpoint: opc.tcp://%1:%2")
                                    .arg(QString::fromStdString(app.Settings().opcUaAddress == "0.0.0.0"
                                                                    ? std::string("<this host>")
                                                                    : app.Settings().opcUaAddress))
                                    .arg(app.Port()),
                                this);
    auto* header = new QHBoxLayout;
    header->addWidget(picture);
    auto* titles = new QVBoxLayout;
    titles->addWidget(title);
    titles->addWidget(endpoint);
    header->addLayout(titles, 1);

    // The counts, each in a small box of its own above the lists.
    auto countBox = [this](const char* name, const char* caption, const char* tip) {
        // Each box is a styled frame with a smaller caption dimmed to alpha 170 of the normal text
        // colour and a bold, mouse-selectable value label. Frame and value label are returned as a
        // pair so the caller can place the frame and keep the label.
        auto* frame = new QFrame(this);
        frame->setFrameShape(QFrame::StyledPanel);
        auto* box = new QVBoxLayout(frame);
        box->setContentsMargins(8, 4, 8, 4);
        auto* title = new QLabel(QString::fromLatin1(caption), frame);
        QFont small = title->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        title->setFont(small);
        QPalette muted = title->palette();
        QColor text = muted.color(QPalette::WindowText);
        text.setAlpha(170);
        muted.setColor(QPalette::WindowText, text);
        title->setPalette(muted);
        auto* value = new QLabel(frame);
        value->setObjectName(QString::fromLatin1(name));
        QFont strong = value->font();
        strong.setBold(true);
        value->setFont(strong);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        box->addWidget(title);
        box->addWidget(value);
        frame->setToolTip(QString::fromLatin1(tip));
        return std::make_pair(frame, value);
    };
    auto [devicesBox, deviceCount] = countBox("DeviceCount", "Devices", "Configured devices by their state.");
    auto [itemsBox, itemCount] = countBox("ItemCount", "Items", "OPC items that clients can browse.");
    auto [clientsBox, clientCount] =
        countBox("ClientCount", "Connected",
                 "OPC clients connected now, and programs of the suite (editor, communicator) using "
                 "the server's engine.");
    // Only the value labels are kept; RefreshStatus rewrites their text every second.
    m_deviceCount = deviceCount;
    m_itemCount = itemCount;
    m_clientCount = clientCount;
    auto* counts = new QHBoxLayout;
    // Stretch factors 3, 1 and 2 give the device box half the row, items a sixth and connected
    // clients a third.
    counts->addWidget(devicesBox, 3);
    counts->addWidget(itemsBox, 1);
    counts->addWidget(clientsBox, 2);

    m_deviceList = new QTableView(this);
    m_deviceList->setObjectName("DeviceList");
    // The view shows the member model m_devices, so the model lives as long as the window. Rows
    // are selected whole and never edited.
    m_deviceList->setModel(&m_devices);
    m_deviceList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_deviceList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_deviceList->setShowGrid(false);
    m_deviceList->setAlternatingRowColors(true);
    m_deviceList->verticalHeader()->hide();
    m_deviceList->verticalHeader()->setDefaultSectionSize(m_deviceList->fontMetrics().height() + 6);
    // The name takes what room there is; the other columns are as wide as their longest text.
    QHeaderView* columns = m_deviceList->horizontalHeader();
    columns->setHighlightSections(false);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    // Only the name column stretches; the others stay user-resizable and start at widths measured
    // from the sample texts below.
    columns->setSectionResizeMode(DeviceModel::COL_DEVICE, QHeaderView::Stretch);
    const QFontMetrics metrics = m_deviceList->fontMetrics();
    // Padding is three average characters: with an 8 pixel average width, each column gets 24
    // pixels beyond its sample text.
    const int pad = metrics.averageCharWidth() * 3;
    columns->resizeSection(DeviceModel::COL_ADDRESS, metrics.horizontalAdvance("255.255.255.255") + pad);
    columns->resizeSection(DeviceModel::COL_STATE,
                           metrics.horizontalAdvance("never answered") + metrics.height() + pad);
    columns->resizeSection(DeviceModel::COL_SINCE, metrics.horizontalAdvance("00/00/00 00:00:00") + pad);
    columns->resizeSection(DeviceModel::COL_ITEMS, metrics.horizontalAdvance("Items") + pad);
    // No column can be dragged narrower than six average characters.
    columns->setMinimumSectionSize(metrics.averageCharWidth() * 6);

    m_list = new QListView(this);
    m_list->setObjectName("LogList");
    m_list->setModel(&m_model);
    // Uniform sizes let the view skip measuring each log line one by one as the log grows.
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto* lists = new QSplitter(Qt::Horizontal, this);
    lists->setObjectName("Lists");
    lists->addWidget(m_deviceList);
    lists->addWidget(m_list);
    // When resized, the table and the log share the width 2 to 3, and neither can collapse to
    // nothing. setSizes below sets the starting split at 540 and 560 pixels.
    lists->setStretchFactor(0, 2);
    lists->setStretchFactor(1, 3);
    lists->setChildrenCollapsible(false);

    auto* buttons = new QHBoxLayout;
    // Button names each button after its caption, which the connects below rely on to find it with
    // findChild.
    buttons->addWidget(Button("Clear", IDC_CLEAR));
    buttons->addWidget(Button("Print", IDC_PRINT));
    buttons->addWidget(Button("Save", IDC_SAVE));
    buttons->addStretch(1);
    buttons->addWidget(Button("Hide", IDC_HIDE));
    QPushButton* close = Button("Close", IDC_CLOSE);
    buttons->addWidget(close);
    // Without a store the server ends by itself when idle; it offers no Close of its own then.
    close->setVisible(app.StoreFlag());

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addLayout(counts);
    layout->addWidget(lists, 1);
    layout->addLayout(buttons);
    resize(1100, 540);
    lists->setSizes({540, 560});

    // Polling right after Clear removes the rows at once instead of at the next timer tick;
    // Refresh sees the log's first line move past every held row.
    connect(findChild<QPushButton*>("Clear"), &QPushButton::clicked, this, [this] {
        CServerLog::Instance().Clear();
        m_model.Refresh();
    });
    connect(findChild<QPushButton*>("Save"), &QPushButton::clicked, this, &MainWindow::OnSave);
    connect(findChild<QPushButton*>("Print"), &QPushButton::clicked, this, &MainWindow::OnPrint);
    connect(findChild<QPushButton*>("Hide"), &QPushButton::clicked, this, &MainWindow::HideToTray);
    // Close and the tray's Stop server both call QWidget::close, so both reach closeEvent and its
    // question.
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    QAction* show = m_trayMenu.addAction("Show");
    show->setObjectName("Show");
    connect(show, &QAction::triggered, this, &MainWindow::ShowFromTray);
    m_trayMenu.addSeparator();
    QAction* stop = m_trayMenu.addAction("Stop server");
    stop->setObjectName("StopServer");
    connect(stop, &QAction::triggered, this, &QWidget::close);
    // Without a system tray no icon is made and m_tray stays null; HideToTray, RefreshStatus and
    // closeEvent test it.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(ServerIcon(), this);
        m_tray->setToolTip(QString::fromUtf8(LoadServerString(IDS_TRAY_TIP)));
        m_tray->setContextMenu(&m_trayMenu);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // A single click or a double click on the icon brings the window back.
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                ShowFromTray();
        });
        m_tray->show();
    }

    CServerLog::Instance().WindowCreated();
    // The first poll runs before any timer starts, so the list is already filled when the window
    // first shows.
    m_model.Refresh();
    connect(&m_refresh, &QTimer::timeout, this, [this] {
        // Whether the view was at the bottom is read before the new rows arrive. Only then does
        // the list follow new lines, so reading older lines higher up is not disturbed. A missing
        // scroll bar counts as being at the end.
        const bool atEnd = m_list->verticalScrollBar() == nullptr ||
                           m_list->verticalScrollBar()->value() == m_list->verticalScrollBar()->maximum();
        m_model.Refresh();
        if (atEnd)
            m_list->scrollToBottom();
    });
    // The log is polled every 250 ms, device states and counts every second, and ticks come every
    // second until the first one.
    m_refresh.start(250);
    RefreshStatus();
    connect(&m_status, &QTimer::timeout, this, &MainWindow::RefreshStatus);
    m_status.start(1000);
    connect(&m_ticks, &QTimer::timeout, this, &MainWindow::OnTick);
    m_ticks.start(1000);
}

// The window parents each button. Its object name is its caption, so findChild finds it, and the
// control id is kept as the controlId property.
QPushButton* MainWindow::Button(const char* text, int id) {
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    button->setObjectName(QString::fromLatin1(text));
    button->setProperty("controlId", id);
    return button;
}

void MainWindow::OnTick() {
    // The first tick, about one second after start, hides the window unless it should stay shown.
    // It then restarts the timer at 10 seconds, since start on a running QTimer restarts it with
    // the new interval.
    if (m_bFirstTick) {
        m_bFirstTick = false;
        if (!m_bKeepShown)
            HideToTray();
        m_ticks.start(10000);
    }
    // When Tick returns true the window closes through close(), so closeEvent and ConfirmStop
    // still apply.
    if (m_app.Tick())
        close();
}

void MainWindow::RefreshStatus() {
    // The states may be null: the device model then shows no devices, and the counts come from a
    // default DeviceCounts.
    const CDeviceStates* states = m_app.DeviceStates();
    m_devices.Refresh(states);
    const DeviceCounts counts = states ? states->Counts() : DeviceCounts{};
    m_deviceCount->setText(QString::fromStdString(DeviceCountText(counts)));
    m_itemCount->setText(QString::fromStdString(ItemCountText(counts.items)));
    const ClientCounts clients = m_app.Clients();
    m_clientCount->setText(QString::fromStdString(ClientCountText(clients)));
    // The tray tooltip repeats the device and client counts under its fixed text, one per line.
    if (m_tray) {
        m_tray->setToolTip(QString::fromUtf8(LoadServerString(IDS_TRAY_TIP)) + "\n" +
                           QString::fromStdString(DeviceCountText(counts) + "\n" + ClientCountText(clients)));
    }
}

bool MainWindow::ConfirmStop() {
    const std::string question = StopQuestion(m_app.Clients());
    // An empty question means there is nothing to confirm, so stopping goes ahead without a
    // dialog.
    if (question.empty())
        return true;
    QMessageBox box(QMessageBox::Question, windowTitle(), QString::fromStdString(question),
                    QMessageBox::NoButton, this);
    box.setObjectName("StopQuestion");
    QPushButton* stop = box.addButton("Stop server", QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    // Cancel is the default, so Enter keeps the server running. Any answer other than the Stop
    // server button returns false.
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == stop;
}

void MainWindow::HideToTray() {
    if (m_tray)
        hide();
    else
        showMinimized();
}

void MainWindow::ShowFromTray() {
    // showNormal undoes both a hide and a minimize; raise and activateWindow then bring the window
    // to the front with focus.
    showNormal();
    raise();
    activateWindow();
}

bool MainWindow::SaveReport(const QString& path) {
    QFile file(path);
    // Truncate replaces an existing file's contents. If the file cannot be opened, false is
    // returned before any text is built.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    std::vector<std::string> lines;
    for (const QString& line : m_model.Lines())
        lines.push_back(line.toStdString());
    // The report holds only the lines the model still has, which after drops or Clear can be fewer
    // than the log ever wrote.
    const std::string text = LogReportText(lines, LogTimeText());
    // A short write counts as failure; true only when every byte was written.
    return file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

void MainWindow::OnSave() {
    QFileDialog dialog(this, "Save");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets the TXT suffix, and overwriting an existing file is
    // still confirmed.
    dialog.setDefaultSuffix("TXT");
    dialog.setNameFilters({"Error Files (*.txt)", "All Files (*.*)"});
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // Only the first selected file is used.
    if (!SaveReport(dialog.selectedFiles().front()))
        QMessageBox::warning(this, windowTitle(), "The report could not be written.");
}

// LayOutReport places every line and footer with a page number and coordinates, computed from the
// line height and the viewport size; this method only draws them. Footers are drawn while they
// follow in page order, so the layout's footers must be sorted by page.
int MainWindow::PrintReport(QPrinter& printer) {
    printer.setDocName("CDC::StartDoc() Code Fragment");
    QPainter painter;
    if (!painter.begin(&printer))
        return 0;
    std::vector<std::string> lines;
    for (const QString& line : m_model.Lines())
        lines.push_back(line.toStdString());
    const QRect page = painter.viewport();
    const PrintLayout layout =
        LayOutReport(lines, LogTimeText(), painter.fontMetrics().height(), page.width(), page.height());
    // Example: lines on pages 1, 1, 2 and footers on pages 1 and 2 draw two lines, then footer 1,
    // newPage, the third line, and footer 2 in the final finishPage.
    int current = 1;
    std::size_t footer = 0;
    auto finishPage = [&] {
        for (; footer < layout.footers.size() && layout.footers[footer].page == current; ++footer) {
            const PrintedText& f = layout.footers[footer];
            painter.drawText(f.x, f.y, QString::fromStdString(f.text));
        }
    };
    for (const PrintedText& line : layout.lines) {
        if (line.page != current) {
            finishPage();
            printer.newPage();
            current = line.page;
        }
        painter.drawText(line.x, line.y, QString::fromStdString(line.text));
    }
    // The last page's footers are drawn after the loop; with no lines at all, only page 1 footers
    // are drawn.
    finishPage();
    painter.end();
    // The result is the layout's page count, not the number of newPage calls.
    return layout.pages;
}

void MainWindow::OnPrint() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    // Cancelling the dialog prints nothing.
    if (dialog.exec() == QDialog::Accepted)
        PrintReport(printer);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!ConfirmStop()) {
        // Ignoring the event keeps both the window and the server running when the stop is
        // declined.
        event->ignore();
        return;
    }
    // The tray icon is hidden first, then the event is accepted and the application told to quit,
    // so closing ends the program rather than only the window.
    if (m_tray)
        m_tray->hide();
    event->accept();
    QApplication::quit();
}

}  // namespace orvalis::server::ui
