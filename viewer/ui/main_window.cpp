/*
 * Runs the viewer's main window: a tag browser tree on the left, a view of the ScanListModel on
 * the right, plus menus, a toolbar and a status line. Every server call goes through Async, which
 * posts the work to m_worker against the shared OpcSession and queues the result back to this
 * thread. Reconnect bumps m_epoch and the scan list has a Generation counter; together they let
 * late results from an older connection or list be dropped. Moving a tag removes its tree item and
 * adds a Waiting row, which AttachRows then hands to the server. Removing rows returns their ids
 * to the browser. The document is the list of row ids, read and written as an .idv file, and its
 * modified flag guards New, Open, recent files, drops and close.
 */
#include "viewer/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

#include <cstdio>

#include "viewer/idv_file.h"
#include "viewer/ui/type_icons.h"
#include "viewer/viewer_strings.h"

namespace orvalis::viewer::ui {

namespace {
// Data roles of the browser tree items. kIdRole holds the browser id. kLeafRole holds the node's
// leafNumber: above 0 for a leaf, 0 for a branch, -1 for the root. kTipRole records that the tool
// tip has already been asked for.
constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kLeafRole = Qt::UserRole;
constexpr int kTipRole = Qt::UserRole + 2;
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
}  // namespace

MainWindow::MainWindow(WindowOptions options, QWidget* parent)
    : QMainWindow(parent), m_options(std::move(options)) {
    // The save prompt, the log output and the Save As chooser are held as function members, and
    // these are their default forms. The prompt offers Save, Discard and Cancel with Save as the
    // default, and log lines go to stderr with a prefix.
    m_askSave = [](QWidget* parent, const std::string& text) {
        return QMessageBox::question(parent, String(Ids::AppTitle), Q(text),
                                     QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                     QMessageBox::Save);
    };
    m_log = [](const std::string& line) { std::fprintf(stderr, "glasspane: %s\n", line.c_str()); };
    m_chooseSaveAs = [](QWidget* parent, const QString& current) {
        return QFileDialog::getSaveFileName(parent, "Save As", current, String(Ids::FileFilter));
    };
    // The read source and the server location come from the stored settings. registryFailed
    // records a failed read of the location, which is reported once the event loop runs.
    m_readSource = ViewerSettings::SyncReadSource();
    // The session is shared so that each queued job can hold its own reference to it.
    m_session = std::make_shared<OpcSession>(m_options.connector);
    m_worker = std::make_unique<SerialWorker>();
    bool registryFailed = false;
    m_location = ViewerSettings::ServerLocation(&registryFailed);

    setWindowIcon(AppIcon());
    setAcceptDrops(true);
    m_tree = new QTreeWidget;
    m_tree->setObjectName("TagBrowser");
    m_tree->setHeaderHidden(true);
    m_tree->setUniformRowHeights(true);
    // The browser sorts by name ascending. FillTree switches sorting off while it builds and
    // restores it afterwards.
    m_tree->setSortingEnabled(true);
    m_tree->sortByColumn(0, Qt::AscendingOrder);
    m_tree->setExpandsOnDoubleClick(true);
    m_view = new QTreeView;
    m_view->setObjectName("ScanList");
    m_view->setModel(&m_model);
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setAlternatingRowColors(true);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->header()->setSectionsClickable(true);
    m_view->header()->setSortIndicatorShown(true);
    m_view->header()->setSortIndicator(-1, Qt::AscendingOrder);  // unsorted until a header click
    m_view->header()->setStretchLastSection(true);
    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->addWidget(m_tree);
    m_splitter->addWidget(m_view);
    m_splitter->setStretchFactor(1, 1);
    // The browser starts at its stored width, or 250 pixels if none is stored. The 1030 given to
    // the list is a starting share that the splitter scales to the space it actually has.
    const int browserWidth = static_cast<int>(ViewerSettings::BrowserWidth().value_or(250));
    m_splitter->setSizes({browserWidth, 1030});
    setCentralWidget(m_splitter);
    m_status = new QLabel;
    statusBar()->addWidget(m_status, 1);

    BuildActions();
    // Double-clicking a leaf moves it to the scan list. A branch is left to the tree's own
    // expand-on-double-click.
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item->data(0, kLeafRole).toLongLong() > 0)
            MoveToScanList(item->data(0, kIdRole).toString().toStdString());
    });
    // A branch lists its children when it is first opened.
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        const std::string id = item->data(0, kIdRole).toString().toStdString();
        // Only branches (leaf role 0) that the browser has not listed yet are fetched when opened.
        // The root has role -1 and is never fetched here.
        if (item->data(0, kLeafRole).toLongLong() == 0 && !m_browser.Listed(id))
            ListBranch(id, false, {});
    });
    // Tool tips of leaves: the item's property 5002, read once per leaf off this thread.
    m_tree->setMouseTracking(true);
    connect(m_tree, &QTreeWidget::itemEntered, this, [this](QTreeWidgetItem* item) {
        // Each leaf asks only once. The tip flag is set before the request, so hovering again
        // while it is pending, or after an empty answer, sends nothing. Nothing is asked while
        // disconnected.
        if (item->data(0, kLeafRole).toLongLong() <= 0 || item->data(0, kTipRole).toBool() || !m_connected)
            return;
        item->setData(0, kTipRole, true);
        const std::string id = item->data(0, kIdRole).toString().toStdString();
        Async<std::string>([id](OpcSession& s) { return s.ToolTip(id); },
                           [this, id](std::string tip) {
                               // The leaf is looked up again by id because it may have moved to
                               // the scan list while the read ran, which deletes its item. The
                               // status bar echoes the tip for 5 seconds, and only if the mouse is
                               // still over the tree.
                               if (QTreeWidgetItem* leaf = m_treeItems.value(Q(id)); leaf && !tip.empty()) {
                                   leaf->setToolTip(0, Q(tip));
                                   if (m_tree->underMouse())
                                       statusBar()->showMessage(Q(tip), 5000);
                               }
                           });
    });
    connect(m_view, &QTreeView::doubleClicked, this,
            [this](const QModelIndex& index) { WriteRow(index.row()); });
    // Header clicks sort through the model rather than the view. The sort indicator then follows
    // the direction the list reports for its last sort.
    connect(m_view->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        m_model.SortColumn(column);
        m_view->header()->setSortIndicator(
            column, m_model.List().LastSortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    });
    // As a widget shortcut, Delete removes rows only while the scan list has focus, never while
    // the browser is in use.
    auto* del = new QShortcut(QKeySequence::Delete, m_view, nullptr, nullptr, Qt::WidgetShortcut);
    connect(del, &QShortcut::activated, this, [this] { RemoveRows(SelectedRows()); });
    // With manual tags, the scan list gets a right-click menu whose only entry opens Add Tag. The
    // click position is mapped from viewport to screen coordinates.
    if (m_options.manualTags) {
        m_popup = new QMenu(this);
        m_popup->setObjectName("IDM_SCAN_POPUP");
        auto* addTag = Action("Add Tag...", ID_ADD_TAG);
        connect(addTag, &QAction::triggered, this, &MainWindow::AddTag);
        m_popup->addAction(addTag);
        m_view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(m_view, &QWidget::customContextMenuRequested, this,
                [this](const QPoint& pos) { m_popup->popup(m_view->viewport()->mapToGlobal(pos)); });
    }

    // The stored geometry is saveGeometry output as base64 text, written by closeEvent. Without it
    // the window opens at 1280 by 800.
    if (auto geometry = ViewerSettings::WindowGeometry())
        restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*geometry)));
    else
        resize(1280, 800);
    // An empty path gives the untitled title before anything is loaded.
    SetDocumentPath({});
    // Every 2 seconds CheckServer asks whether the server is still running.
    m_statusTimer.setInterval(2000);
    connect(&m_statusTimer, &QTimer::timeout, this, &MainWindow::CheckServer);
    m_statusTimer.start();

    // The settings failure message waits for the event loop, so it appears once the window is up
    // rather than from inside the constructor.
    if (registryFailed)
        QTimer::singleShot(0, this, [this] { Show(String(Ids::RegistryFailed)); });
    // The first "new document" connects.
    NewDocument();
    // A file named in the options opens after the first NewDocument has started connecting. Its
    // rows stay Waiting until OnConnected attaches them.
    if (!m_options.file.empty())
        OpenDocument(Q(m_options.file));
    // Column widths are set in the next event-loop turn, once layout has given the viewport its
    // width. For a width of 1000 the first three columns get 330, 100 and 330 pixels.
    QTimer::singleShot(0, this, [this] {
        const int w = m_view->viewport()->width();
        m_view->setColumnWidth(0, w * 33 / 100);
        m_view->setColumnWidth(1, w * 10 / 100);
        m_view->setColumnWidth(2, w * 33 / 100);
    });
}

MainWindow::~MainWindow() {
    // The timer stops first so that no CheckServer call posts new work while the worker shuts
    // down.
    m_statusTimer.stop();
    // The worker finishes its running task and drops the rest; then the session lets the server
    // go and closes its sink before the model it feeds goes away.
    m_worker.reset();
    m_session.reset();
}

// Each action carries its command id as data and an object name of "ID_" followed by that number.
// It gets a shortcut only when a non-empty key is passed.
QAction* MainWindow::Action(const QString& text, int id, const QKeySequence& key) {
    auto* a = new QAction(text, this);
    a->setData(id);
    a->setObjectName(QString("ID_%1").arg(id));
    if (!key.isEmpty())
        a->setShortcut(key);
    return a;
}

// Builds the File, Scan, View and Help menus and the toolbar. New, Open, Save, Refresh and Help
// are single QActions shared by menu and toolbar, so one connection serves both.
void MainWindow::BuildActions() {
    auto* file = menuBar()->addMenu("&File");
    auto* newDoc = Action("&New", ID_FILE_NEW, QKeySequence::New);
    auto* open = Action("&Open...", ID_FILE_OPEN, QKeySequence::Open);
    auto* save = Action("&Save", ID_FILE_SAVE, QKeySequence::Save);
    auto* saveAs = Action("Save &As...", ID_FILE_SAVE_AS);
    auto* server = Action("OPC Server", ID_OPC_SERVER);
    auto* exit = Action("E&xit", ID_APP_EXIT);
    file->addActions({newDoc, open, save, saveAs});
    file->addSeparator();
    file->addAction(server);
    file->addSeparator();
    m_recentMenu = file->addMenu("Recent &Files");
    file->addSeparator();
    file->addAction(exit);
    connect(newDoc, &QAction::triggered, this, &MainWindow::NewDocument);
    // Open settles unsaved changes before showing the file dialog, and the dialog starts in the
    // current document's folder.
    connect(open, &QAction::triggered, this, [this] {
        if (!SaveModified())
            return;
        const QString path =
            QFileDialog::getOpenFileName(this, "Open", QFileInfo(m_path).path(), String(Ids::FileFilter));
        if (!path.isEmpty())
            OpenDocument(path);
    });
    connect(save, &QAction::triggered, this, &MainWindow::Save);
    connect(saveAs, &QAction::triggered, this, &MainWindow::SaveAs);
    connect(server, &QAction::triggered, this, &MainWindow::ServerLocation);
    connect(exit, &QAction::triggered, this, &QWidget::close);
    // The recent-files submenu must exist, as created above, before it is filled.
    BuildRecentMenu();

    auto* scan = menuBar()->addMenu("&Scan");
    auto* rate = Action("&Update Rate ", ID_UPDATE_RATE, QKeySequence("Ctrl+U"));
    auto* poll = Action("&Poll Options ", ID_POLL_OPTIONS, QKeySequence("Ctrl+P"));
    auto* refresh = Action("&Refresh", ID_REFRESH, QKeySequence("Ctrl+R"));
    auto* active = Action("Set Selected &Active", ID_SET_ACTIVE);
    auto* inactive = Action("Set Selected &Inactive", ID_SET_INACTIVE);
    auto* writeSel = Action("Write To Selected", ID_WRITE_TO_SELECTED);
    scan->addActions({rate, poll, refresh});
    scan->addSeparator();
    scan->addActions({active, inactive});
    scan->addSeparator();
    scan->addAction(writeSel);
    connect(rate, &QAction::triggered, this, &MainWindow::ChangeUpdateRate);
    connect(poll, &QAction::triggered, this, &MainWindow::PollOptions);
    connect(refresh, &QAction::triggered, this, &MainWindow::Refresh);
    connect(active, &QAction::triggered, this, [this] { SetSelectedActive(true); });
    connect(inactive, &QAction::triggered, this, [this] { SetSelectedActive(false); });
    connect(writeSel, &QAction::triggered, this, &MainWindow::WriteToSelected);

    // Move acts on the browser's current item. Remove acts on the scan list's selected rows, the
    // same as the Delete key.
    auto* move = Action("Move selected Item to Scan List", ID_MOVE_TO_SCAN_LIST);
    move->setIcon(style()->standardIcon(QStyle::SP_ArrowRight));
    auto* remove = Action("Remove selected Item from Scan List", ID_REMOVE_FROM_SCAN_LIST);
    remove->setIcon(style()->standardIcon(QStyle::SP_ArrowLeft));
    auto* removeAll = Action("Remove all from Scan List", ID_REMOVE_ALL);
    removeAll->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    auto* help = Action("Help", ID_HELP_TOPIC);
    help->setIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    newDoc->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    open->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    save->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    refresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    connect(move, &QAction::triggered, this, [this] {
        if (auto* item = m_tree->currentItem())
            MoveToScanList(item->data(0, kIdRole).toString().toStdString());
    });
    connect(remove, &QAction::triggered, this, [this] { RemoveRows(SelectedRows()); });
    connect(removeAll, &QAction::triggered, this, &MainWindow::RemoveAll);

    auto* view = menuBar()->addMenu("&View");
    auto* bar = addToolBar("Standard");
    bar->setObjectName("ToolBar");
    bar->setIconSize(QSize(18, 18));
    bar->addActions({newDoc, open, save});
    bar->addSeparator();
    bar->addActions({move, remove, removeAll});
    bar->addSeparator();
    bar->addAction(refresh);
    bar->addSeparator();
    bar->addAction(help);
    // The toolbar is toggled through its own toggle action. The status bar uses a checkable action
    // that starts checked, because the bar starts visible.
    view->addAction(bar->toggleViewAction());
    auto* statusToggle = view->addAction("&Status Bar");
    statusToggle->setCheckable(true);
    statusToggle->setChecked(true);
    connect(statusToggle, &QAction::toggled, statusBar(), &QWidget::setVisible);

    auto* helpMenu = menuBar()->addMenu("&Help");
    auto* about = Action("&About Glasspane...", ID_APP_ABOUT);
    helpMenu->addAction(help);
    helpMenu->addAction(about);
    connect(about, &QAction::triggered, this, [this] {
        QMessageBox::about(
            this, "About Glasspane",
            "Glasspane - Orvalis data viewer\nShows and writes live values of the OPC server's tags.");
    });
    connect(help, &QAction::triggered, this,
            [] { QDesktopServices::openUrl(QUrl::fromLocalFile("/usr/share/doc/orvalis/Glasspane.htm")); });
}

// Rebuilt from the stored list each time that list changes. Entries are numbered from 1 with an &
// accelerator. For example, the second file shows as "&2 area.idv", carries ID_FILE_MRU_FIRST + 1
// as data and has its full path as tool tip. With no recent files the submenu is disabled.
void MainWindow::BuildRecentMenu() {
    m_recentMenu->clear();
    int n = 0;
    for (const std::string& f : ViewerSettings::RecentFiles()) {
        const QString path = Q(f);
        auto* a = m_recentMenu->addAction(QString("&%1 %2").arg(++n).arg(QFileInfo(path).fileName()));
        a->setData(ID_FILE_MRU_FIRST + n - 1);
        a->setToolTip(path);
        connect(a, &QAction::triggered, this, [this, path] { OpenRecent(path); });
    }
    m_recentMenu->setEnabled(n > 0);
}

// Unsaved changes are settled first. A path that no longer exists is reported, removed from the
// stored list and the menu rebuilt, all without touching the current document.
void MainWindow::OpenRecent(const QString& path) {
    if (!SaveModified())
        return;
    if (!QFileInfo::exists(path)) {
        Show(Format(Ids::FileOpenFailed, path.toStdString()));
        ViewerSettings::RemoveRecentFile(path.toStdString());
        BuildRecentMenu();
        return;
    }
    OpenDocument(path);
}

// Each message goes through m_show separately and in order.
void MainWindow::Show(const std::vector<std::string>& messages) {
    for (const std::string& m : messages)
        m_show(this, m);
}

void MainWindow::Show(const std::string& message) {
    m_show(this, message);
}

QString MainWindow::StatusText() const {
    return m_status->text();
}

// Runs work on the worker with the session and hands its result to done on this thread. m_busy
// counts busy jobs, so overlapping jobs set the override cursor once and restore it once. With two
// jobs in flight m_busy is 2, and only the second completion restores the cursor. A result whose
// epoch no longer matches m_epoch skips done, but it still lowers the busy count.
template <class R>
void MainWindow::Async(std::function<R(OpcSession&)> work, std::function<void(R)> done, bool busy) {
    // The epoch at posting time travels with the job, and the session pointer is copied so that
    // the job holds its own reference.
    const unsigned epoch = m_epoch;
    auto session = m_session;
    // The busy cursor shows while the work runs, and goes whether or not its result still counts.
    if (busy && m_busy++ == 0)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    m_worker->Post([this, epoch, busy, session, work = std::move(work), done = std::move(done)]() mutable {
        // The result lives in a shared_ptr that the queued call copies. It is built once on the
        // worker and moved into done on this thread.
        auto result = std::make_shared<R>(work(*session));
        // Queued to this window's thread; dropped with the window if it is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, epoch, busy, result, done = std::move(done)] {
                if (busy && --m_busy == 0)
                    QApplication::restoreOverrideCursor();
                if (epoch == m_epoch && done)
                    done(std::move(*result));
            },
            Qt::QueuedConnection);
    });
}

// ---------------------------------------------------------------------------------------------
// Connection and browser

void MainWindow::NewDocument() {
    // A pending reconnect takes the place of a new document. Reconnect keeps the rows and connects
    // without asking about saving.
    if (m_reconnectPending) {
        Reconnect();
        return;
    }
    // Otherwise unsaved changes are settled first. The list is then emptied and the title returns
    // to untitled and unmodified.
    if (!SaveModified())
        return;
    ClearList();
    SetDocumentPath({});
    SetModified(false);
    ShowServerState();
}

// Only Live rows are held by the server, so only they get remove requests. Every id, Live or not,
// goes back to the browser.
void MainWindow::ClearList() {
    std::vector<RemoveRequest> requests;
    for (const ScanRow& row : m_model.List().Rows()) {
        if (row.state == RowState::Live)
            requests.push_back({0, row.clientHandle, row.serverHandle});
    }
    const std::vector<std::string> old = m_model.List().Ids();
    // Resetting the model moves the list to a new generation, which is what the following Advise
    // and any pending generation checks compare against.
    m_model.Reset();
    ReturnToBrowser(old);
    if (!m_connected)
        return;
    // Nothing goes to the server while disconnected. The model is still emptied and the ids still
    // return to the browser.
    if (!requests.empty())
        Async<RemoveResult>([requests](OpcSession& s) { return s.RemoveItems(requests); }, {});
    // The sink of the old list's generation drops what it gets; the new list gets its own.
    Advise();
}

// With no location known, the location dialog runs first.
void MainWindow::Reconnect() {
    if (m_location.empty())
        ServerLocation();
    // Bumping the epoch makes every result still queued for the old connection skip its done
    // callback. The browser, pending listings and tree are emptied because they described the old
    // server.
    ++m_epoch;
    m_reconnectPending = false;
    m_connected = false;
    // The rows stay: they are the document. They only lose their server until the new one
    // (or, after a failure, the next one) takes them.
    m_model.DetachAll();
    m_browser.Clear();
    m_listing.clear();
    m_tree->clear();
    m_treeItems.clear();
    m_status->setText(Q(Format(Ids::Connecting, m_location)));
    const std::string location = m_location;
    const bool manual = m_options.manualTags;
    const DWORD rate = ViewerSettings::ScanRate();
    // Connect gets a copy of the location, the manual-tags flag and the stored scan rate, so
    // nothing of this window is read on the worker.
    Async<ConnectResult>(
        [location, manual, rate](OpcSession& s) { return s.Connect(location, manual, rate); },
        [this](ConnectResult r) { OnConnected(std::move(r)); });
}

// On failure the log lines and messages are shown and the window stays disconnected, keeping its
// rows. On success the browser is built from the server's tree, with a test for ids the list
// already holds, and then the tree is filled and the sink advised.
void MainWindow::OnConnected(ConnectResult result) {
    Log(result.log);
    if (!result.connected) {
        m_connected = false;
        m_status->setText(String(Ids::NotConnected));
        Show(result.messages);
        return;
    }
    m_connected = true;
    const ScanList& list = m_model.List();
    m_browser.Build(result.tree, [&list](const std::string& id) { return list.ContainsId(id); });
    FillTree();
    Advise();
    ShowServerState();
    // The rows go to the server in the next turn of the event loop, so that the window shows its
    // tree before it gathers thousands of rows: no one turn keeps it busy long.
    QTimer::singleShot(0, this, [this, epoch = m_epoch] {
        // Skipped if another reconnect has started or the connection was lost in the meantime.
        if (epoch != m_epoch || !m_connected)
            return;
        std::vector<AddRequest> requests;
        // NotLive gives each row's id with its existing client handle, so the rows keep their
        // handles on the new server.
        for (auto& [id, handle] : m_model.List().NotLive())
            requests.push_back({std::move(id), handle});
        AttachRows(std::move(requests), false);
    });
}

// Does nothing while disconnected, so the Connecting or Not-connected text stays. With 3 Missing
// rows, the connected line is followed by "; " and the tags-not-on-server text for 3.
void MainWindow::ShowServerState() {
    if (!m_connected)
        return;
    std::string text = Format(Ids::Connected, m_location);
    if (const std::size_t missing = m_model.List().CountState(RowState::Missing))
        text += "; " + Format(Ids::TagsNotOnServer, static_cast<long>(missing));
    m_status->setText(Q(text));
}

// Builds the whole known tree from the root with an explicit stack, pushing each branch that has
// children. Sorting and repaints are off during the build and come back on at the end with a
// single ascending sort.
void MainWindow::FillTree() {
    m_tree->setUpdatesEnabled(false);
    m_tree->setSortingEnabled(false);
    m_tree->clear();
    m_treeItems.clear();
    auto* root = new QTreeWidgetItem(QStringList{String(Ids::BrowserRoot)});
    root->setData(0, kLeafRole, -1);
    root->setData(0, kIdRole, QString());
    root->setIcon(0, style()->standardIcon(QStyle::SP_ComputerIcon));
    m_tree->addTopLevelItem(root);
    // The root is filed under an empty key, and children of the root look that key up as their
    // parent.
    m_treeItems.insert(QString(), root);
    std::vector<std::string> pending{TagBrowser::kRootId};
    while (!pending.empty()) {
        const std::string id = std::move(pending.back());
        pending.pop_back();
        for (const std::string& child : m_browser.Children(id)) {
            AddTreeItem(id, child);
            if (!m_browser.IsLeaf(child))
                pending.push_back(child);
        }
    }
    m_tree->setSortingEnabled(true);
    m_tree->sortByColumn(0, Qt::AscendingOrder);
    root->setExpanded(true);
    m_tree->setUpdatesEnabled(true);
}

// Returns null and adds nothing when the parent has no item, the browser does not know the id, or
// the id already has an item. This keeps m_treeItems at one item per id.
QTreeWidgetItem* MainWindow::AddTreeItem(const std::string& parent, const std::string& id) {
    QTreeWidgetItem* parentItem = m_treeItems.value(Q(parent));
    const TagBrowser::Node* node = m_browser.Find(id);
    if (!parentItem || !node || m_treeItems.contains(Q(id)))
        return nullptr;
    auto* item = new QTreeWidgetItem(parentItem, QStringList{Q(node->text)});
    item->setData(0, kLeafRole, static_cast<qlonglong>(node->leafNumber));
    item->setData(0, kIdRole, Q(id));
    // The style looks icons up in the theme on every call: once per window is enough.
    if (m_leafIcon.isNull()) {
        m_leafIcon = style()->standardIcon(QStyle::SP_FileIcon);
        m_branchIcon = style()->standardIcon(QStyle::SP_DirIcon);
    }
    item->setIcon(0, node->leafNumber > 0 ? m_leafIcon : m_branchIcon);
    // A branch not listed yet shows its arrow; opening it lists its children.
    if (node->leafNumber == 0 && !node->listed)
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    m_treeItems.insert(Q(id), item);
    return item;
}

// Each id goes under the parent the browser records for it, in the given order. A child that comes
// before its own parent in the list finds no parent item and is left out.
void MainWindow::AddTreeItems(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
        if (const TagBrowser::Node* node = m_browser.Find(id))
            AddTreeItem(node->parent, id);
    }
}

// An id with an item is expanded, and itemExpanded then lists it if needed. An id without an item
// is listed directly.
void MainWindow::ExpandBranch(const std::string& id) {
    if (QTreeWidgetItem* item = m_treeItems.value(Q(id)))
        item->setExpanded(true);
    else
        ListBranch(id, false, {});
}

// Lists a branch's children (or its whole subtree) on the worker, then shows them and runs `then`.
void MainWindow::ListBranch(const std::string& id, bool deep, std::function<void()> then) {
    // The key separates shallow and deep listings of one id, such as "-Area1" and "+Area1", so a
    // running shallow listing does not block a deep one. A second request with the same key while
    // one runs returns at once, and its then never runs.
    const std::string key = (deep ? "+" : "-") + id;
    if (!m_connected || m_listing.count(key))
        return;
    m_listing.insert(key);
    m_status->setText(Q(Format(Ids::LoadingDevice, id)));
    Async<std::vector<BrowseNode>>(
        [id, deep](OpcSession& s) { return s.BrowseBranch(id, deep); },
        [this, id, key, then = std::move(then)](std::vector<BrowseNode> children) {
            // The key is released first so the same listing can be asked for again. Fill returns
            // only the ids new to the browser, and these get tree items. The branch then stops
            // forcing its arrow and shows one only if it has children.
            m_listing.erase(key);
            const ScanList& list = m_model.List();
            const std::vector<std::string> added = m_browser.Fill(
                id, children, [&list](const std::string& leaf) { return list.ContainsId(leaf); });
            m_tree->setUpdatesEnabled(false);
            AddTreeItems(added);
            if (QTreeWidgetItem* item = m_treeItems.value(Q(id)))
                item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
            m_tree->setUpdatesEnabled(true);
            ShowServerState();
            if (then)
                then();
        },
        true);
}

// Deleting a QTreeWidgetItem also detaches it from its parent. The browser then drops the leaves
// as well, so they are not offered while they are in the list.
void MainWindow::RemoveTreeItems(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
        if (QTreeWidgetItem* item = m_treeItems.take(Q(id)))
            delete item;
    }
    m_browser.RemoveLeaves(ids);
}

// ReturnTag gives back the parent for each id it takes back. Ids for which it returns nothing get
// no tree item.
void MainWindow::ReturnToBrowser(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) {
        if (auto parent = m_browser.ReturnTag(id))
            AddTreeItem(*parent, id);
    }
}

// Ties the session's sink to the current list generation. The callback only wakes the model, which
// is captured directly rather than through this window, and there is no result callback.
void MainWindow::Advise() {
    const std::uint32_t generation = m_model.List().Generation();
    ScanListModel* model = &m_model;
    Async<HRESULT>(
        [model, generation](OpcSession& s) {
            return s.Advise(model->List(), generation, [model] { model->Wake(); });
        },
        {});
}

// Skipped while a check is outstanding or the worker reports itself busy, so the 2-second timer
// never stacks checks behind long jobs.
void MainWindow::CheckServer() {
    if (!m_connected || m_checking || m_worker->Busy() > 0)
        return;
    m_checking = true;
    Async<bool>([](OpcSession& s) { return s.ServerRunning(); },
                [this](bool running) {
                    m_checking = false;
                    if (running)
                        ShowServerState();
                    else
                        m_status->setText(Q(Format(Ids::ConnectionLost, m_location)));
                });
    // A result dropped by a reconnection must not keep the check switched off.
    QTimer::singleShot(15000, this, [this] { m_checking = false; });
}

// ---------------------------------------------------------------------------------------------
// Scan list

void MainWindow::MoveToScanList(const std::string& browserId) {
    // Root, unknown ids and the like return early. A leaf, or a branch whose subtree is fully
    // listed, moves at once together with every leaf the browser collects under it.
    const TagBrowser::Node* node = m_browser.Find(browserId);
    if (!node || node->leafNumber < 0)
        return;  // moving the root does nothing
    if (node->leafNumber > 0 || m_browser.SubtreeListed(browserId)) {
        MoveIdsToScanList(m_browser.CollectLeaves(browserId));
        return;
    }
    // A branch whose subtree is not listed yet: list it first, then move every leaf below it.
    ListBranch(browserId, true, [this, browserId] { MoveIdsToScanList(m_browser.CollectLeaves(browserId)); });
}

// Only ids the browser knows as leaves move. While disconnected nothing moves, so the tree keeps
// them. The tree items go first and the rows are then added as a user change.
void MainWindow::MoveIdsToScanList(const std::vector<std::string>& ids) {
    std::vector<std::string> batch;
    for (const std::string& id : ids) {
        if (m_browser.IsLeaf(id))
            batch.push_back(id);
    }
    if (batch.empty() || !m_connected)
        return;
    RemoveTreeItems(batch);
    AddRows(batch, true);
}

// Skips ids already in the list and duplicates within one call, so ids {A, B, A} with A already
// listed give one row, for B. Each new row reserves its own client handle and starts Waiting with
// quality 0 until the server answers.
void MainWindow::AddRows(const std::vector<std::string>& ids, bool fromUser) {
    ScanList& list = m_model.List();
    std::vector<ScanRow> rows;
    std::vector<AddRequest> requests;
    std::set<std::string> seen;
    for (const std::string& id : ids) {
        if (list.ContainsId(id) || !seen.insert(id).second)
            continue;
        ScanRow row;
        row.id = id;
        row.clientHandle = list.ReserveHandles(1);
        row.state = RowState::Waiting;
        row.quality = 0;
        requests.push_back({id, row.clientHandle});
        rows.push_back(std::move(row));
    }
    if (rows.empty())
        return;
    m_model.AppendRows(std::move(rows));
    // Only user additions mark the document modified and scroll the last row into view. Rows
    // loaded from a file do neither.
    if (fromUser) {
        SetModified(true);
        m_view->scrollTo(m_model.index(m_model.rowCount() - 1, 0));
    }
    // While disconnected the rows stay Waiting, and OnConnected attaches them later.
    if (m_connected)
        AttachRows(std::move(requests), fromUser);
}

void MainWindow::AttachRows(std::vector<AddRequest> requests, bool fromUser) {
    if (requests.empty() || !m_connected)
        return;
    // The generation seen now travels with the request, so the answer can tell whether the list
    // was rebuilt while it was out.
    const std::uint32_t generation = m_model.List().Generation();
    Async<AddResult>([requests = std::move(requests)](OpcSession& s) { return s.AddItems(requests); },
                     [this, generation, fromUser](AddResult r) {
                         if (generation != m_model.List().Generation()) {
                             // The list was rebuilt meanwhile: let the server drop these again.
                             std::vector<RemoveRequest> stale;
                             for (const ScanRow& row : r.rows)
                                 stale.push_back({0, row.clientHandle, row.serverHandle});
                             if (!stale.empty())
                                 Async<RemoveResult>([stale](OpcSession& s) { return s.RemoveItems(stale); },
                                                     {});
                             return;
                         }
                         // Rows made inactive while they had no server stay inactive on this one.
                         std::vector<std::uint32_t> inactive;
                         // Rows that left the list meanwhile are not found (index below 0) and are
                         // skipped.
                         for (const ScanRow& row : r.rows) {
                             const long i = m_model.List().Find(row.clientHandle);
                             if (i >= 0 && !m_model.List().Row(static_cast<std::size_t>(i)).active)
                                 inactive.push_back(row.serverHandle);
                         }
                         // Attach takes the added rows and the refused handles. The ids it returns
                         // go back to the browser. Server messages are shown only for user
                         // additions, not for rows loaded from a file or reattached after a
                         // connect.
                         ReturnToBrowser(m_model.Attach(r.rows, r.refusedHandles, !fromUser));
                         if (fromUser)
                             Show(r.messages);
                         if (!inactive.empty())
                             Async<bool>(
                                 [inactive](OpcSession& s) {
                                     s.SetActive(inactive, false);
                                     return true;
                                 },
                                 {});
                         ShowServerState();
                     },
                     true);
}

// Returns the row numbers of the selected rows in ascending order.
std::vector<int> MainWindow::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& i : m_view->selectionModel()->selectedRows())
        rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Out-of-range rows are skipped. Live rows go to the server only while connected. Every other row
// leaves the model at once by client handle, and its id returns to the browser.
void MainWindow::RemoveRows(const std::vector<int>& rows) {
    std::vector<RemoveRequest> requests;
    std::vector<std::uint32_t> offline;  // rows no server holds leave at once
    const ScanList& list = m_model.List();
    for (int r : rows) {
        if (r < 0 || r >= static_cast<int>(list.Size()))
            continue;
        const ScanRow& row = list.Row(static_cast<std::size_t>(r));
        if (row.state == RowState::Live && m_connected)
            requests.push_back({static_cast<std::size_t>(r), row.clientHandle, row.serverHandle});
        else
            offline.push_back(row.clientHandle);
    }
    if (!offline.empty()) {
        ReturnToBrowser(m_model.RemoveHandles(offline));
        SetModified(true);
    }
    if (requests.empty())
        return;
    // When the answer arrives for the same generation, only the handles the server reports as
    // removed leave the model. Any others stay, and their messages are shown.
    const std::uint32_t generation = list.Generation();
    Async<RemoveResult>([requests](OpcSession& s) { return s.RemoveItems(requests); },
                        [this, generation](RemoveResult r) {
                            if (generation != m_model.List().Generation())
                                return;
                            const std::vector<std::string> ids = m_model.RemoveHandles(r.removedHandles);
                            if (!ids.empty())
                                SetModified(true);
                            ReturnToBrowser(ids);
                            Show(r.messages);
                            ShowServerState();
                        },
                        true);
}

// Passes every row index, so three rows give {0, 1, 2} and each follows the same Live or offline
// split as a selection would.
void MainWindow::RemoveAll() {
    std::vector<int> rows(m_model.List().Size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<int>(i);
    RemoveRows(rows);
}

// Rows already in the wanted state are left out, and if none remain nothing changes. The model
// flag changes for every chosen row, but only Live rows send their server handles.
void MainWindow::SetSelectedActive(bool active) {
    std::vector<int> rows;
    std::vector<std::uint32_t> handles;
    for (int r : SelectedRows()) {
        const ScanRow& row = m_model.List().Row(static_cast<std::size_t>(r));
        if (row.active == active)
            continue;
        rows.push_back(r);
        // A row without a server keeps the flag and takes it to the server that adds it.
        if (row.state == RowState::Live)
            handles.push_back(row.serverHandle);
    }
    if (rows.empty())
        return;
    m_model.SetActive(rows, active);
    if (handles.empty() || !m_connected)
        return;
    Async<bool>(
        [handles, active](OpcSession& s) {
            s.SetActive(handles, active);
            return true;
        },
        {});
}

// Reads every Live row, as server and client handle pairs, from the source chosen in Poll Options.
// The updates are applied only if the list generation is unchanged when they arrive.
void MainWindow::Refresh() {
    if (!m_connected)
        return;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> items;
    for (const ScanRow& row : m_model.List().Rows()) {
        if (row.state == RowState::Live)
            items.emplace_back(row.serverHandle, row.clientHandle);
    }
    if (items.empty())
        return;
    const std::uint32_t generation = m_model.List().Generation();
    const ReadSource source = m_readSource;
    Async<std::vector<ItemUpdate>>([items, source](OpcSession& s) { return s.Read(source, items); },
                                   [this, generation](std::vector<ItemUpdate> updates) {
                                       if (generation == m_model.List().Generation())
                                           m_model.ApplyUpdates(updates);
                                   },
                                   true);
}

// ---------------------------------------------------------------------------------------------
// Writes

void MainWindow::WriteRow(int r) {
    // The row is copied, so the values used after the dialog closes do not depend on the list
    // while it was open.
    if (r < 0 || r >= static_cast<int>(m_model.List().Size()) || !m_connected)
        return;
    const ScanRow row = m_model.List().Row(static_cast<std::size_t>(r));
    // Read-only rows and rows without a Live server item get no write dialog.
    if (IsReadOnly(row.access) || row.state != RowState::Live)
        return;
    WriteValueDialog dialog(row.id, row.vt, row.value, m_show, this);
    if (Run(dialog) != QDialog::Accepted)
        return;
    Variant value = dialog.Value();
    const std::uint32_t handle = row.serverHandle;
    const std::string id = row.id;
    // WriteOne gets the converted Variant and the id. A message comes back only when there is
    // something to report.
    Async<std::optional<std::string>>(
        [handle, value, id](OpcSession& s) { return s.WriteOne(handle, value, id); },
        [this](std::optional<std::string> message) {
            if (message)
                Show(*message);
        });
}

// Only Live rows go to PlanWriteToSelected, and its messages are shown before the dialog. The
// dialog opens only with at least one line and a connection.
void MainWindow::WriteToSelected() {
    std::vector<SelectedRow> selected;
    for (int r : SelectedRows()) {
        const ScanRow& row = m_model.List().Row(static_cast<std::size_t>(r));
        // Rows no server holds cannot be written.
        if (row.state == RowState::Live)
            selected.push_back({row.id, row.access, row.vt, row.value, row.serverHandle});
    }
    BulkWritePlan plan = PlanWriteToSelected(selected);
    Show(plan.messages);
    if (plan.lines.empty() || !m_connected)
        return;
    WriteToSelectedDialog dialog(std::move(plan.lines), m_show, this);
    if (Run(dialog) != QDialog::Accepted)
        return;
    // After OK, every line of the dialog is written in one WriteMany call, in line order, with its
    // newValue text whether or not Apply changed it.
    std::vector<std::uint32_t> handles;
    std::vector<std::string> texts;
    std::vector<std::string> ids;
    for (const BulkWriteLine& l : dialog.Lines()) {
        handles.push_back(l.serverHandle);
        texts.push_back(l.newValue);
        ids.push_back(l.id);
    }
    Async<std::optional<std::string>>(
        [handles, texts, ids](OpcSession& s) { return s.WriteMany(handles, texts, ids); },
        [this](std::optional<std::string> message) {
            if (message)
                Show(*message);
        });
}

// ---------------------------------------------------------------------------------------------
// Settings dialogs

void MainWindow::ChangeUpdateRate() {
    // The current rate is read from the server first, so the dialog opens from that result's
    // callback.
    if (!m_connected)
        return;
    Async<DWORD>([](OpcSession& s) { return s.UpdateRate(); },
                 [this](DWORD current) {
                     UpdateRateDialog dialog(current, this);
                     if (Run(dialog) != QDialog::Accepted)
                         return;
                     const DWORD requested = dialog.Rate();
                     Async<DWORD>([requested](OpcSession& s) { return s.SetUpdateRate(requested); },
                                  [this, requested](DWORD revised) {
                                      // A result of 0 for a nonzero request stops here: nothing is
                                      // shown or stored. Asking for 250 and getting 500 shows
                                      // whatever RateRevisedMessage returns and stores 500.
                                      if (revised == 0 && requested != 0)
                                          return;
                                      if (auto m = RateRevisedMessage(requested, revised))
                                          Show(*m);
                                      ViewerSettings::SetScanRate(revised);
                                  });
                 });
}

// The new source applies to later Refresh reads and is saved in the settings.
void MainWindow::PollOptions() {
    PollOptionsDialog dialog(m_readSource, this);
    if (Run(dialog) != QDialog::Accepted)
        return;
    m_readSource = dialog.Source();
    ViewerSettings::SetSyncReadSource(m_readSource);
}

// ApplyLocationChoice decides whether the location changed and whether to reconnect.
void MainWindow::ServerLocation() {
    ServerLocationDialog dialog(m_location, m_show, this);
    if (Run(dialog) != QDialog::Accepted)
        return;
    const LocationOutcome outcome = ApplyLocationChoice(m_location, dialog.Choice());
    if (!outcome.changed) {
        // The same server while there is no connection: try it again.
        if (!m_connected && !m_location.empty() && PendingWork() == 0) {
            m_reconnectPending = true;
            NewDocument();
        }
        return;
    }
    // A failure to store the location is reported, but the new location is still used for this
    // run.
    if (!ViewerSettings::SetServerLocation(outcome.location))
        Show(String(Ids::RegistryFailed));
    m_location = outcome.location;
    if (outcome.reconnect) {
        m_reconnectPending = true;
        NewDocument();
    }
}

void MainWindow::AddTag() {
    AddTagDialog dialog(this);
    if (Run(dialog) != QDialog::Accepted)
        return;
    // CheckAddTagName returns either a message or the checked name to use.
    const AddTagCheck check = CheckAddTagName(dialog.Name());
    if (check.message) {
        Show(*check.message);
        return;
    }
    // A name the browser knows as a leaf moves as a double-click would, which also removes its
    // tree item.
    if (m_browser.IsLeaf(check.name)) {
        MoveToScanList(check.name);
        return;
    }
    // Without browsing the browser knows no tag: the name goes to the server as typed, which
    // checks it ("Bad Point" when it names nothing).
    if (!m_connected || m_model.List().ContainsId(check.name))
        return;
    AddRows({check.name}, true);
}

// ---------------------------------------------------------------------------------------------
// Documents

void MainWindow::SetDocumentPath(const QString& path) {
    m_path = path;
    UpdateTitle();
}

// An unchanged flag returns early and skips the title update.
void MainWindow::SetModified(bool modified) {
    if (m_modified == modified)
        return;
    m_modified = modified;
    UpdateTitle();
}

void MainWindow::UpdateTitle() {
    // A modified document named area.idv shows "area.idv* - " followed by the application title.
    const QString name = m_path.isEmpty() ? QString(String(Ids::Untitled)) : QFileInfo(m_path).fileName();
    setWindowTitle(name + (m_modified ? "*" : "") + " - " + String(Ids::AppTitle));
}

// Returns true when it is fine to go on: nothing to save, saved, or discarded. Cancel or any other
// answer returns false. Save also returns false when writing fails or Save As is cancelled.
bool MainWindow::SaveModified() {
    if (!m_modified)
        return true;
    const QString name = m_path.isEmpty() ? QString(String(Ids::Untitled)) : QFileInfo(m_path).fileName();
    switch (m_askSave(this, Format(Ids::SaveChanges, name.toStdString()))) {
        case QMessageBox::Save:
            return Save();
        case QMessageBox::Discard:
            return true;
        default:
            return false;
    }
}

bool MainWindow::Save() {
    return m_path.isEmpty() ? SaveAs() : SaveDocument(m_path);
}

bool MainWindow::SaveAs() {
    QString path = m_chooseSaveAs(this, m_path);
    if (path.isEmpty())
        return false;
    // A name without a suffix gets ".idv", so "area" becomes "area.idv". A name with any suffix is
    // kept as chosen.
    if (QFileInfo(path).suffix().isEmpty())
        path += ".idv";
    return SaveDocument(path);
}

bool MainWindow::OpenDocument(const QString& path) {
    IdvContent content;
    std::string error;
    // A file that cannot be read leaves the current document untouched and is removed from the
    // recent files.
    if (!ReadIdvFile(path.toStdString(), &content, &error)) {
        Show(Format(Ids::FileOpenFailed, path.toStdString()) + "\n" + error);
        ViewerSettings::RemoveRecentFile(path.toStdString());
        BuildRecentMenu();
        return false;
    }
    // Every row leaves (the server lets its items go), then the document's names come in.
    ClearList();
    SetDocumentPath(path);
    ViewerSettings::AddRecentFile(QFileInfo(path).absoluteFilePath().toStdString());
    BuildRecentMenu();
    // Every name of the file is a row, whether or not this server (or any) knows it: what the
    // file holds, Save writes back.
    RemoveTreeItems(content.names);
    AddRows(content.names, false);
    // The new document starts unmodified, whatever the state of the one it replaced.
    SetModified(false);
    ShowServerState();
    return true;
}

// Writes the ids of every row in list order, Live or not. On failure the path and modified flag
// stay as they were.
bool MainWindow::SaveDocument(const QString& path) {
    std::string error;
    if (!WriteIdvFile(path.toStdString(), m_model.List().Ids(), &error)) {
        Show(Format(Ids::FileSaveFailed, path.toStdString()) + "\n" + error);
        return false;
    }
    SetDocumentPath(path);
    SetModified(false);
    ViewerSettings::AddRecentFile(QFileInfo(path).absoluteFilePath().toStdString());
    BuildRecentMenu();
    return true;
}

// Cancelling the save question keeps the window open. Otherwise the geometry and the browser width
// are stored for the next start.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (!SaveModified()) {
        event->ignore();
        return;
    }
    ViewerSettings::SetWindowGeometry(saveGeometry().toBase64().toStdString());
    if (!m_splitter->sizes().isEmpty())
        ViewerSettings::SetBrowserWidth(static_cast<std::uint32_t>(m_splitter->sizes().front()));
    event->accept();
}

void MainWindow::Log(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        m_log(line);
}

// Any drag carrying URLs is accepted. dropEvent then opens only the first URL, and only if it is a
// local file.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const auto urls = event->mimeData()->urls();
    if (!urls.isEmpty() && urls.front().isLocalFile() && SaveModified())
        OpenDocument(urls.front().toLocalFile());
}

}  // namespace orvalis::viewer::ui
