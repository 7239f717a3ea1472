#pragma once
// The server's window ("Orvalis - OPC Server"): the configured devices with their states and
// the counts of devices, items and connected clients beside the log list, with Clear, Print,
// Save, Close and Hide, and the tray icon (Show, Stop server) that brings it back. It shows for
// a second after start, then only the tray icon remains; where the desktop has no tray it is
// minimized instead, so the task bar still reaches it. Closing it stops the server, so while
// clients are connected it asks first.

#include <QListView>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "server/lumabridge_app.h"
#include "server/ui/device_model.h"
#include "server/ui/log_model.h"

class QAction;
class QCloseEvent;
class QLabel;
class QPrinter;
class QPushButton;
class QTableView;

namespace orvalis::server::ui {

// Control ids of the window, kept so that other code and the documentation can name them.
enum MainWindowControl : int {
    IDD_MAIN_WINDOW = 106,
    IDC_LOG_LIST = 1004,
    IDC_CLEAR = 1010,
    IDC_PRINT = 1011,
    IDC_SAVE = 1012,
    IDC_CLOSE = 1,
    IDC_HIDE = 1000,
    IDT_CLIENT_TIMER = 3003,
    IDI_TRAY = 3002,
};

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    // keepShown: the window stays open after start rather than going to the tray after a second.
    explicit MainWindow(CLumabridgeApp& app, bool keepShown = false, QWidget* parent = nullptr);

    LogModel& Model() { return m_model; }
    DeviceModel& Devices() { return m_devices; }
    // The tray icon's menu (Show, Stop server), kept also where the desktop has no tray.
    QMenu& TrayMenu() { return m_trayMenu; }
    // Takes the device states and the client counts again (the window does so every second).
    void RefreshStatus();
    // The report of "Save", written to a file; false when it cannot be written.
    bool SaveReport(const QString& path);
    // The report of "Print", drawn on a printer (or a PDF file); the number of pages.
    int PrintReport(QPrinter& printer);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void OnTick();
    void OnSave();
    void OnPrint();
    void HideToTray();
    void ShowFromTray();
    // Whether the server may stop: asks first while clients are connected.
    bool ConfirmStop();
    QPushButton* Button(const char* text, int id);

    CLumabridgeApp& m_app;
    LogModel m_model;
    QListView* m_list = nullptr;
    DeviceModel m_devices;
    QTableView* m_deviceList = nullptr;
    QLabel* m_deviceCount = nullptr;
    QLabel* m_itemCount = nullptr;
    QLabel* m_clientCount = nullptr;
    QMenu m_trayMenu;
    QTimer m_refresh;
    QTimer m_status;
    QTimer m_ticks;
    bool m_bFirstTick = true;
    bool m_bKeepShown = false;
    QSystemTrayIcon* m_tray = nullptr;
};

// The program's icon, drawn rather than shipped as an image file.
QIcon ServerIcon();

}  // namespace orvalis::server::ui
