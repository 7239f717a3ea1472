#pragma once
// The viewer's main window: tag browser (left), scan list (right), menus, tool bar and status
// bar. Every OPC call runs on the worker thread; its result comes back to this thread through
// a queued call, so the window stays responsive while a server is slow or absent. Results of a
// connection or scan list that has since been replaced are dropped (epoch and generation).
//
// The scan list is the document: its rows are what Save writes, whether or not a server holds
// them. A failed connection or a server that lacks a tag leaves the row in place (without a
// value); rows leave only when the user removes them, starts a new document or opens another,
// and the window asks before changes the user made are lost.

#include <QIcon>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "viewer/opc_session.h"
#include "viewer/tag_browser.h"
#include "viewer/ui/dialogs.h"
#include "viewer/ui/scan_list_model.h"
#include "viewer/viewer_logic.h"

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvalis::viewer::ui {

struct WindowOptions {
    bool manualTags = false;
    std::string file;  // opened once the first connection is made
    Connector connector = DefaultConnector();
};

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(WindowOptions options, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Where messages go (a message box unless a test replaces it).
    void SetMessageShow(MessageShow show) { m_show = std::move(show); }
    // Modal dialogs run through this hook, so tests can fill and accept them.
    using DialogRunner = std::function<int(QDialog&)>;
    void SetDialogRunner(DialogRunner run) { m_runDialog = std::move(run); }
    // "Save changes to ...?" before unsaved changes would be lost: Save, Discard or Cancel.
    using SaveQuestion = std::function<QMessageBox::StandardButton(QWidget*, const std::string& text)>;
    void SetSaveQuestion(SaveQuestion ask) { m_askSave = std::move(ask); }
    // Where the developer's texts go (standard error unless a test replaces it).
    using LogSink = std::function<void(const std::string&)>;
    void SetLogSink(LogSink log) { m_log = std::move(log); }
    // Where "Save As" asks for a file name (a file dialog unless a test replaces it).
    using FileChooser = std::function<QString(QWidget*, const QString& current)>;
    void SetSaveAsChooser(FileChooser choose) { m_chooseSaveAs = std::move(choose); }

    // --- commands (menus, tool bar and tests) ---
    void NewDocument();
    void Reconnect();
    bool OpenDocument(const QString& path);
    bool SaveDocument(const QString& path);
    // File > Save: the document's own file, or Save As when it has none. False when nothing was saved.
    bool Save();
    bool SaveAs();
    void MoveToScanList(const std::string& browserId);
    void MoveIdsToScanList(const std::vector<std::string>& ids);
    void RemoveRows(const std::vector<int>& rows);
    void RemoveAll();
    void SetSelectedActive(bool active);
    void Refresh();
    void WriteRow(int row);
    void WriteToSelected();
    void ChangeUpdateRate();
    void PollOptions();
    void ServerLocation();
    void AddTag();

    // --- state (tests) ---
    ScanListModel& Model() { return m_model; }
    const TagBrowser& Browser() const { return m_browser; }
    QTreeWidget* BrowserTree() const { return m_tree; }
    QTreeView* ScanView() const { return m_view; }
    bool IsConnected() const { return m_connected; }
    // Worker tasks still queued or running; the window's own results may still be in flight.
    std::size_t PendingWork() const { return m_worker ? m_worker->Busy() : 0; }
    QString DocumentPath() const { return m_path; }
    bool IsModified() const { return m_modified; }
    // Opens a branch of the browser as a click on its arrow does.
    void ExpandBranch(const std::string& id);
    QString StatusText() const;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void BuildActions();
    void BuildRecentMenu();
    QAction* Action(const QString& text, int id, const QKeySequence& key = {});
    void Show(const std::vector<std::string>& messages);
    void Show(const std::string& message);
    int Run(QDialog& d) { return m_runDialog(d); }
    // Runs `work` on the worker; `done` on this thread with its result, unless the window is
    // gone or the connection changed meanwhile.
    template <class R>
    void Async(std::function<R(OpcSession&)> work, std::function<void(R)> done, bool busy = false);
    void OnConnected(ConnectResult result);
    void FillTree();
    void ListBranch(const std::string& id, bool deep, std::function<void()> then);
    void AddTreeItems(const std::vector<std::string>& ids);
    // New rows for these ids (those not in the list yet), then added to the server. Rows the user
    // chose (fromUser) that the server refuses leave with its message; rows of a document stay.
    void AddRows(const std::vector<std::string>& ids, bool fromUser);
    void AttachRows(std::vector<AddRequest> requests, bool fromUser);
    // Every row leaves at once (the server lets the items go meanwhile); tags back to the browser.
    void ClearList();
    void ShowServerState();
    // Asks before unsaved changes are lost; false when the user cancels.
    bool SaveModified();
    void SetModified(bool modified);
    void Log(const std::vector<std::string>& lines);
    QTreeWidgetItem* AddTreeItem(const std::string& parent, const std::string& id);
    void RemoveTreeItems(const std::vector<std::string>& ids);
    void ReturnToBrowser(const std::vector<std::string>& ids);
    void Advise();
    std::vector<int> SelectedRows() const;
    void SetDocumentPath(const QString& path);
    void UpdateTitle();
    void CheckServer();
    void OpenRecent(const QString& path);

    WindowOptions m_options;
    MessageShow m_show = ShowMessageBox;
    DialogRunner m_runDialog = [](QDialog& d) { return d.exec(); };
    SaveQuestion m_askSave;
    LogSink m_log;
    FileChooser m_chooseSaveAs;

    ScanListModel m_model;
    TagBrowser m_browser;
    std::string m_location;
    bool m_reconnectPending = true;
    bool m_connected = false;
    bool m_modified = false;
    unsigned m_epoch = 0;
    std::set<std::string> m_listing;  // branches being listed
    QString m_path;
    QString m_pendingFile;
    ReadSource m_readSource;

    QSplitter* m_splitter = nullptr;
    QTreeWidget* m_tree = nullptr;
    QTreeView* m_view = nullptr;
    QLabel* m_status = nullptr;
    QMenu* m_recentMenu = nullptr;
    QMenu* m_popup = nullptr;
    QHash<QString, QTreeWidgetItem*> m_treeItems;
    QIcon m_leafIcon;
    QIcon m_branchIcon;
    QTimer m_statusTimer;
    bool m_checking = false;
    int m_busy = 0;

    // Declared last: destroyed first, so no task or callback outlives what it uses.
    std::shared_ptr<OpcSession> m_session;
    std::unique_ptr<SerialWorker> m_worker;
};

}  // namespace orvalis::viewer::ui
