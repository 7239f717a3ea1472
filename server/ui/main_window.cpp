#include "server/ui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "server/log_file.h"
#include "server/log_report.h"
#include "server/server_log.h"
#include "server/server_strings.h"

namespace orvalis::server::ui {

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

MainWindow::MainWindow(CLumabridgeApp& app, QWidget* parent) : QWidget(parent), m_app(app) {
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

    m_list = new QListView(this);
    m_list->setObjectName("LogList");
    m_list->setModel(&m_model);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto* buttons = new QHBoxLayout;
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
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(760, 420);

    connect(findChild<QPushButton*>("Clear"), &QPushButton::clicked, this, [this] {
        CServerLog::Instance().Clear();
        m_model.Refresh();
    });
    connect(findChild<QPushButton*>("Save"), &QPushButton::clicked, this, &MainWindow::OnSave);
    connect(findChild<QPushButton*>("Print"), &QPushButton::clicked, this, &MainWindow::OnPrint);
    connect(findChild<QPushButton*>("Hide"), &QPushButton::clicked, this, &MainWindow::HideToTray);
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(ServerIcon(), this);
        m_tray->setToolTip(QString::fromUtf8(LoadServerString(IDS_TRAY_TIP)));
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                ShowFromTray();
        });
        m_tray->show();
    }

    CServerLog::Instance().WindowCreated();
    m_model.Refresh();
    connect(&m_refresh, &QTimer::timeout, this, [this] {
        const bool atEnd = m_list->verticalScrollBar() == nullptr ||
                           m_list->verticalScrollBar()->value() == m_list->verticalScrollBar()->maximum();
        m_model.Refresh();
        if (atEnd)
            m_list->scrollToBottom();
    });
    m_refresh.start(250);
    connect(&m_ticks, &QTimer::timeout, this, &MainWindow::OnTick);
    m_ticks.start(1000);
}

QPushButton* MainWindow::Button(const char* text, int id) {
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    button->setObjectName(QString::fromLatin1(text));
    button->setProperty("controlId", id);
    return button;
}

void MainWindow::OnTick() {
    if (m_bFirstTick) {
        m_bFirstTick = false;
        HideToTray();
        m_ticks.start(10000);
    }
    if (m_app.Tick())
        close();
}

void MainWindow::HideToTray() {
    if (m_tray)
        hide();
    else
        showMinimized();
}

void MainWindow::ShowFromTray() {
    showNormal();
    raise();
    activateWindow();
}

bool MainWindow::SaveReport(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    std::vector<std::string> lines;
    for (const QString& line : m_model.Lines())
        lines.push_back(line.toStdString());
    const std::string text = LogReportText(lines, LogTimeText());
    return file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

void MainWindow::OnSave() {
    QFileDialog dialog(this, "Save");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("TXT");
    dialog.setNameFilters({"Error Files (*.txt)", "All Files (*.*)"});
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    if (!SaveReport(dialog.selectedFiles().front()))
        QMessageBox::warning(this, windowTitle(), "The report could not be written.");
}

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
    finishPage();
    painter.end();
    return layout.pages;
}

void MainWindow::OnPrint() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        PrintReport(printer);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_tray)
        m_tray->hide();
    event->accept();
    QApplication::quit();
}

}  // namespace orvalis::server::ui
