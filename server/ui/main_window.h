#pragma once
// The server's window ("Orvalis - OPC Server"): the log list with Clear, Print, Save, Close and
// Hide, and the tray icon that brings it back. It shows for a second after start, then only the
// tray icon remains; where the desktop has no tray it is minimized instead, so the task bar
// still reaches it.

#include <QListView>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "server/lumabridge_app.h"
#include "server/ui/log_model.h"

class QPushButton;
class QPrinter;
class QCloseEvent;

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
    explicit MainWindow(CLumabridgeApp& app, QWidget* parent = nullptr);

    LogModel& Model() { return m_model; }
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
    QPushButton* Button(const char* text, int id);

    CLumabridgeApp& m_app;
    LogModel m_model;
    QListView* m_list = nullptr;
    QTimer m_refresh;
    QTimer m_ticks;
    bool m_bFirstTick = true;
    QSystemTrayIcon* m_tray = nullptr;
};

// The program's icon, drawn rather than shipped as an image file.
QIcon ServerIcon();

}  // namespace orvalis::server::ui
