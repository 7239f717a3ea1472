/*
 * Builds and drives the editor's main window, with a device tree on the left and a tag list on the
 * right, both over one document object. Tree selection sets the document's current container, and
 * Refill loads that container's tags through the list model and its item editor. Menus, the
 * toolbar, context menus and double clicks all go through Command, which picks the tree or list
 * handler by which pane last had focus and reports store exceptions in a message box.
 * UpdateCommands then re-enables the actions from the tree node, the selected rows and the list
 * layout. m_renaming is raised around every tree change the code makes itself, so only user label
 * edits count as renames; window size and tree width are read from and saved to per-user registry
 * values.
 */
#include "editor/ui/main_window.h"

#ifdef ORVALIS_EDITOR_HAS_DISCOVERY
#include "editor/discovery/current_devices.h"
#include "editor/discovery/ui/search_network_dialog.h"
#endif

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <set>

#include "editor/command_state.h"
#include "editor/kiteform_resources.h"
#include "editor/store_access.h"
#include "editor/ui/icons.h"
#include "editor/ui/small_dialogs.h"
#include "editor/ui/tag_list_model.h"
#include "platform/registry/registry.h"

#ifdef ORVALIS_EDITOR_HAS_DIALOGS
#include "editor/dialogs/dialogs.h"
#endif
#ifdef ORVALIS_EDITOR_HAS_EXPORT
#include "editor/export/ui/print_export_wizard.h"
#endif
#ifdef ORVALIS_EDITOR_HAS_POINTFILE
#include "editor/pointfile/ui/pointfile_commands.h"
#endif
#ifdef ORVALIS_EDITOR_HAS_SETTINGS
#include "editor/settings/ui/server_settings_dialog.h"
#endif
#ifdef ORVALIS_EDITOR_HAS_PASSWORD
#include "editor/password/password_texts.h"
#include "editor/password/ui/password_dialogs.h"
#endif
#ifdef ORVALIS_EDITOR_HAS_ANALYST
#include "editor/analyst/texts.h"
#include "editor/analyst/ui/analyst_dialogs.h"
#endif

namespace orvalis::editor::ui {

namespace {

// Item data role that holds each tree node's kind; NodeOf reads it back and it decides which
// properties, events and menu paths apply.
constexpr int kKindRole = Qt::UserRole + 1;
// A device node's name as the document knows it, to tell a rename from the label edit.
constexpr int kNameRole = Qt::UserRole + 2;
// Default width of the tree pane, used when no stored width is found and when the splitter reports
// no sizes.
constexpr int kTreeWidth = 175;
// Per-user window settings.
constexpr const char* kSettingsKey = "Software\\Quillon\\Kiteform\\Settings";

// Reads one stored DWORD and returns it only when it lies in [low, high]; a missing key, a missing
// value or an out-of-range value all give the fallback. Example: a stored WindowWidth of 300 with
// low 400 returns 1280.
int Setting(const char* name, int fallback, int low, int high) {
    if (auto key = orvalis::registry::Key::Open(HKEY_CURRENT_USER, kSettingsKey))
        if (auto value = key->GetDword(name);
            value && static_cast<int>(*value) >= low && static_cast<int>(*value) <= high)
            return static_cast<int>(*value);
    return fallback;
}

// Removes every '&' from a command text so the menu mnemonic marker does not show in messages and
// context menus, e.g. "&Properties" becomes "Properties".
QString WithoutMnemonic(std::string_view text) {
    QString s = Q(text);
    s.remove('&');
    return s;
}

// Looks up a string resource and replaces every "%s" in it with value.
QString Format(StringId id, const QString& value) {
    return Q(Text(id)).replace("%s", value);
}

#ifdef ORVALIS_EDITOR_HAS_DIALOGS
// Converts the editor's tag fields to the dialog's form. The dialog keeps a locked flag instead of
// an editable one, and uses a poll rate of -1 for polling off instead of a separate flag.
dialogs::TagFields ToDialog(const TagFields& f) {
    dialogs::TagFields d;
    d.name = f.name;
    d.objectId = f.objectId;
    d.description = f.description;
    d.dataType = f.dataType;
    d.offset = f.offset;
    d.access = f.accessType;
    d.historyFlags = f.historyFlags;
    d.movingAveragePoints = f.movingAveragePoints;
    d.offsetLocked = !f.offsetEditable;
    d.pollRate = f.pollRateOn ? f.pollRate : -1;
    return d;
}

// Reverses ToDialog. A poll rate of -1 turns polling off and stores a rate of 1, so a tag with
// polling off and rate 5 comes back as off with rate 1.
TagFields FromDialog(const dialogs::TagFields& d) {
    TagFields f;
    f.name = d.name;
    f.objectId = d.objectId;
    f.description = d.description;
    f.dataType = d.dataType;
    f.offset = d.offset;
    f.accessType = d.access;
    f.historyFlags = d.historyFlags;
    f.movingAveragePoints = d.movingAveragePoints;
    f.offsetEditable = !d.offsetLocked;
    f.pollRateOn = d.pollRate != -1;
    f.pollRate = d.pollRate == -1 ? 1 : d.pollRate;
    return f;
}

// The tag dialog over `fields`, for a tag of `container`; false when it is cancelled.
bool EditTagFields(QWidget* parent, CKiteformDoc& doc, const CDevicePtr& container, TagFields* fields) {
    // The dialog gets the container's parent device when it has one, so a tag in a sub-device is
    // edited against its top-level device; the flag says whether the container is user-defined.
    // fields is only overwritten when the dialog returns OK.
    ComPtr<IDevice> owner = container.ParentDevice();
    dialogs::TagDialogContext context{doc.Store(), owner ? owner.Get() : container.Device(),
                                      container.Type() == DEV_USERDEFINED};
    dialogs::TagFields d = ToDialog(*fields);
    if (dialogs::EditTag(parent, context, d) != dialogs::kTagDialogOk)
        return false;
    *fields = FromDialog(d);
    return true;
}
#endif

}  // namespace

// The title carries "[*]", where Qt shows the modified mark that UpdateCommands sets through
// setWindowModified.
CMainFrame::CMainFrame(CKiteformDoc& doc, QWidget* parent) : QMainWindow(parent), m_doc(doc) {
    setObjectName("KestrelEditor_WINDOW");
    setWindowTitle(Q(m_doc.Title()) + "- Kiteform[*]");
    setWindowIcon(TreeImage(IMAGE_DEVICE));

    m_tree = new QTreeWidget;
    m_tree->setObjectName("DeviceTree");
    m_tree->setHeaderHidden(true);
    m_tree->setIconSize(QSize(16, 16));
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    // Labels are edited only with the edit key or a click on an item that is already selected;
    // DeviceRenamed handles the result.
    m_tree->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    m_tree->setUniformRowHeights(true);

    // The model wraps m_editor, the item editor whose rows, columns and layout the rest of the
    // window reads; every list change goes through m_model->Reset so the view is told about it.
    m_model = new TagListModel(m_editor, this);
    m_list = new QTableView;
    m_list->setObjectName("TagList");
    m_list->setModel(m_model);
    m_list->setShowGrid(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The list is never edited in place; tag changes go through the tag dialogs.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setDefaultSectionSize(20);
    m_list->horizontalHeader()->setSectionsClickable(true);
    m_list->horizontalHeader()->setHighlightSections(false);
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setWordWrap(false);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setIconSize(QSize(16, 16));

    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->addWidget(m_tree);
    m_splitter->addWidget(m_list);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // The second size is only a share: the list takes the rest, and the stretch factors give it
    // all later growth, so the tree keeps its width when the window is resized.
    m_splitter->setSizes({kTreeWidth, 1000});
    m_splitter->setChildrenCollapsible(false);
    setCentralWidget(m_splitter);

    m_idle = new QLabel;
    m_idle->setObjectName("IdleText");
    statusBar()->addWidget(m_idle, 1);

    CreateActions();
    CreateMenus();

    // Any change of the current tree node makes a new current container and refills the list.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { SelectionChanged(); });
    // itemChanged also fires for changes the code makes itself, which is why DeviceRenamed checks
    // m_renaming first.
    connect(m_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { DeviceRenamed(item); });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item && item != m_root)
            Command(ID_PROPERTIES, false);
    });
    connect(m_tree, &QTreeWidget::customContextMenuRequested, this, &CMainFrame::TreeMenu);
    connect(m_list, &QTableView::doubleClicked, this, [this] { Command(ID_PROPERTIES, true); });
    connect(m_list, &QTableView::customContextMenuRequested, this, &CMainFrame::ListMenu);
    connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { m_model->SortByColumn(column); });
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateCommands(); });
    // Keeps m_listActive on the pane that last got focus, tree or list; Command uses it to decide
    // whether Delete, Properties and Duplicate act on a device or on tags. Focus moving to any
    // other widget leaves the flag as it was. The connection is kept so the destructor can cut it.
    m_focusConnection = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now == m_tree || (now && m_tree->isAncestorOf(now)))
            m_listActive = false;
        else if (now == m_list || (now && m_list->isAncestorOf(now)))
            m_listActive = true;
        UpdateCommands();
    });

    // Every message box in the window goes through m_ask, which is set before anything that can
    // ask a question runs.
    m_ask = [this](QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons) {
        QMessageBox box(icon, "Kiteform", text, buttons, this);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    };
    // Starts with an empty list until a tree is built and a node is selected.
    m_model->Reset([](CItemEditor& e) { e.Clear(); });
    ResizeColumns();
    UpdateIdle();
    UpdateCommands();
    // Stored window settings are applied last so that they override the defaults set above; the
    // tree width is limited to 60..2000 pixels.
    resize(Setting("WindowWidth", 1280, 400, 10000), Setting("WindowHeight", 800, 300, 10000));
    m_splitter->setSizes({Setting("TreeWidth", kTreeWidth, 60, 2000), 1000});
}

void CMainFrame::SaveWindowSettings() {
    // Create opens the key, making it first when it does not exist; if that fails, nothing is
    // saved.
    if (auto key = orvalis::registry::Key::Create(HKEY_CURRENT_USER, kSettingsKey)) {
        key->SetDword("WindowWidth", static_cast<DWORD>(width()));
        key->SetDword("WindowHeight", static_cast<DWORD>(height()));
        key->SetDword("TreeWidth", static_cast<DWORD>(m_splitter->sizes().value(0, kTreeWidth)));
    }
}

CMainFrame::~CMainFrame() {
    // The window's children go before the window itself is gone: the focus that leaves them must
    // not reach the commands' update, which reads the tree and the list.
    disconnect(m_focusConnection);
    delete m_find;
}

// ---- Commands, menus, toolbar --------------------------------------------------------------------

void CMainFrame::CreateActions() {
    // One action per known command: its id is kept in the action's data, and triggering it runs
    // Command for whichever pane is active at that moment.
    for (const CommandInfo& info : Commands()) {
        auto* action = new QAction(Q(info.text), this);
        action->setData(info.id);
        if (!info.shortcut.empty())
            action->setShortcut(QKeySequence(Q(info.shortcut)));
        action->setStatusTip(Q(info.prompt));
        action->setIcon(CommandImage(info.id));
        m_actions[info.id] = action;
        const int id = info.id;
        connect(action, &QAction::triggered, this, [this, id] { Command(id, m_listActive); });
    }
#ifdef ORVALIS_EDITOR_HAS_PASSWORD
    {
        using namespace password::texts;
        // The password command is not in the command table, so it is made here with its own texts
        // and no image or shortcut.
        auto* action = new QAction(kSetPasswordCommand, this);
        action->setData(ID_SET_PASSWORD);
        action->setStatusTip(kSetPasswordCommand);
        action->setToolTip(kSetPasswordTip);
        m_actions[ID_SET_PASSWORD] = action;
        connect(action, &QAction::triggered, this, [this] { Command(ID_SET_PASSWORD, m_listActive); });
    }
#endif
    // The four list styles work as a group that ViewStyle keeps to one check; details is the style
    // the list starts in.
    for (int id : {ID_VIEW_LARGEICON, ID_VIEW_SMALLICON, ID_VIEW_LIST, ID_VIEW_DETAILS})
        m_actions[id]->setCheckable(true);
    m_actions[ID_VIEW_DETAILS]->setChecked(true);
    // Both bars start visible, so their toggles start checked; CreateMenus connects the toggles to
    // the bars.
    for (int id : {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR}) {
        m_actions[id]->setCheckable(true);
        m_actions[id]->setChecked(true);
    }
}

// Returns nullptr for an id that has no action.
QAction* CMainFrame::Action(int id) const {
    auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

// Builds the menu bar and the toolbar from the actions made in CreateActions, so it must run after
// it.
void CMainFrame::CreateMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    file->addAction(Action(ID_FILE_SAVE));
    file->addSeparator();
    file->addAction(Action(ID_IMPORT_TEMPLATES));
    file->addAction(Action(ID_EXPORT_PRINT));
    file->addSeparator();
    file->addAction(Action(ID_APP_EXIT));

    QMenu* edit = menuBar()->addMenu("&Edit");
    QMenu* newDevice = edit->addMenu("New &Device");
    newDevice->addAction(Action(ID_NEW_MANAGED));
    newDevice->addAction(Action(ID_NEW_UNMANAGED));
    edit->addAction(Action(ID_CREATE_NEW_ITEM));
    edit->addSeparator();
    edit->addAction(Action(ID_DELETE_CTRL_D));
    edit->addAction(Action(ID_EDIT_PASTE_DUPLICATE));
    edit->addAction(Action(ID_PROPERTIES));
    edit->addSeparator();
    edit->addAction(Action(ID_FIND_TAG));
    edit->addAction(Action(ID_FILTER_TAGS));

    QMenu* view = menuBar()->addMenu("&View");
    view->addAction(Action(ID_VIEW_TOOLBAR));
    view->addAction(Action(ID_VIEW_STATUS_BAR));
    view->addSeparator();
    for (int id : {ID_VIEW_LARGEICON, ID_VIEW_SMALLICON, ID_VIEW_LIST, ID_VIEW_DETAILS, ID_VIEW_ARRANGE})
        view->addAction(Action(id));

    QMenu* tools = menuBar()->addMenu("&Tools");
    tools->addAction(Action(ID_AUTO_DISCOVERY));
    tools->addAction(Action(ID_BANDWIDTH_TAGS));
    tools->addSeparator();
    tools->addAction(Action(ID_OPC_SERVER_SETTINGS));
#ifdef ORVALIS_EDITOR_HAS_PASSWORD
    tools->addAction(Action(password::texts::ID_SET_PASSWORD));
#endif

    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction(Action(ID_HELP_FINDER));
    help->addSeparator();
    help->addAction(Action(ID_APP_ABOUT));

    QToolBar* bar = addToolBar("Standard");
    bar->setObjectName("Toolbar");
    bar->setMovable(false);
    bar->setIconSize(QSize(16, 16));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A 0 in this list stands for a separator.
    for (int id : std::initializer_list<int>{ID_FILE_SAVE, 0, ID_CREATE_NEW_ITEM, ID_DELETE_CTRL_D,
                                             ID_EDIT_PASTE_DUPLICATE, ID_PROPERTIES, 0, ID_FIND_TAG,
                                             ID_FILTER_TAGS, 0, ID_AUTO_DISCOVERY}) {
        if (id == 0) {
            bar->addSeparator();
            continue;
        }
        bar->addAction(Action(id));
    }
    // Toolbar buttons show short names; the menus keep the full texts.
    bar->widgetForAction(Action(ID_CREATE_NEW_ITEM))->setToolTip("Create New Item (Ctrl+N)");
    // The View toggles show and hide the bars directly; Command does nothing for these two ids.
    connect(Action(ID_VIEW_TOOLBAR), &QAction::toggled, bar, &QToolBar::setVisible);
    connect(Action(ID_VIEW_STATUS_BAR), &QAction::toggled, statusBar(), &QStatusBar::setVisible);
}

void CMainFrame::ShowStoreError(const std::exception& error) {
    Ask(QMessageBox::Critical, QString::fromUtf8(error.what()));
}

// Runs f and turns any std::exception into a critical message box, so a store failure stops only
// the current step. Other exception types are not caught.
template <class F>
void CMainFrame::Guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        ShowStoreError(e);
    }
}

// Single entry point for commands from menus, toolbar, context menus and double clicks; listPane
// chooses between the tag and the device handler for commands that exist in both panes.
void CMainFrame::Command(int id, bool listPane) {
#ifdef ORVALIS_EDITOR_HAS_PASSWORD
    // The password belongs to the program, not to the document: it needs no store.
    if (id == password::texts::ID_SET_PASSWORD) {
        password::ui::ChangePassword(this, password::ApplicationPassword(), m_ask);
        return;
    }
#endif
    // Without a store only exit, about and the two bar toggles run; everything else reports that
    // there is no store.
    if (!m_doc.Store() && id != ID_APP_EXIT && id != ID_APP_ABOUT && id != ID_VIEW_TOOLBAR &&
        id != ID_VIEW_STATUS_BAR) {
        Ask(QMessageBox::Critical, Q(Text(IDS_NO_STORE)));
        return;
    }
    // Exceptions from any handler are shown by Guarded, and the command states are refreshed
    // afterwards either way.
    Guarded([&] {
        switch (id) {
            case ID_FILE_SAVE:
                Save();
                break;
            case ID_APP_EXIT:
                close();
                break;
            case ID_APP_ABOUT:
                Ask(QMessageBox::Information,
                    "Kiteform\n" + Q(Text(IDS_PRODUCT_NAME)) + " configuration editor, version 3.1");
                break;
            case ID_HELP_FINDER:
                // The store names the help file; the desktop's opener shows it.
                if (m_doc.HelpFile().empty() ||
                    !QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(m_doc.HelpFile()))))
                    Ask(QMessageBox::Information, "No help file is configured (registry value HelpFile).");
                break;
            case ID_CREATE_NEW_ITEM:
                // In the list this makes a tag; in the tree it first asks which kind of device:
                // Managed gives a standard device, the other answer a heartbeat device, and
                // cancelling the question does nothing.
                if (listPane) {
                    NewTag();
                } else if (auto kind = AskDeviceType(this)) {
                    NewDevice(*kind == DeviceKind::Managed ? DEV_STANDARD : DEV_HEARTBEAT);
                }
                break;
            case ID_NEW_MANAGED:
                NewDevice(DEV_STANDARD);
                break;
            case ID_NEW_UNMANAGED:
                NewDevice(DEV_HEARTBEAT);
                break;
            case ID_NEW_ITEM:
                NewTag();
                break;
            case ID_DELETE_CTRL_D:
            case ID_DELETE:
                listPane ? DeleteTags() : DeleteDevice();
                break;
            case ID_PROPERTIES:
                listPane ? TagProperties() : DeviceProperties();
                break;
            case ID_EDIT_PASTE_DUPLICATE:
            case ID_DUPLICATE:
                listPane ? DuplicateTag() : DuplicateDevice();
                break;
            case ID_TRAP_DATA:
                TrapData();
                break;
            case ID_FILTER_TAGS:
                Filter();
                break;
            case ID_FIND_TAG:
                Find();
                break;
            case ID_VIEW_LARGEICON:
            case ID_VIEW_SMALLICON:
            case ID_VIEW_LIST:
            case ID_VIEW_DETAILS:
            case ID_VIEW_ARRANGE:
                ViewStyle(id);
                break;
            case ID_VIEW_TOOLBAR:
            case ID_VIEW_STATUS_BAR:
                break;  // the toggles act through their signals
            case ID_EXPORT_ITEMS:
            case ID_IMPORT_ITEM:
            case ID_IMPORT_TEMPLATES:
                PointFiles(id);
                break;
            case ID_EXPORT_PRINT:
                ExportPrint();
                break;
#ifdef ORVALIS_EDITOR_HAS_SETTINGS
            // Without the settings module this id falls through to default and is reported as not
            // available.
            case ID_OPC_SERVER_SETTINGS:
                settings::ui::RunServerSettings(this, m_doc.Store(), m_ask);
                break;
#endif
            case ID_AUTO_DETECT:
            case ID_AUTO_DISCOVERY:
                AutoDiscovery();
                break;
            default:
                // ExportItems, ImportItem, Import Templates,
                // bandwidth tags: filled by later work.
                NotAvailable(id);
                break;
        }
    });
    UpdateCommands();
}

// Import Templates needs no selected device; export and import of items need a top-level device
// node to be current, and otherwise do nothing.
void CMainFrame::PointFiles(int id) {
#ifdef ORVALIS_EDITOR_HAS_POINTFILE
    const pointfile::ui::Hooks hooks{m_ask, {}};
    if (id == ID_IMPORT_TEMPLATES) {
        pointfile::ui::ImportTemplates(this, m_doc.Store(), hooks);
        return;
    }
    // Export and import work on the top-level device of the selected tree node.
    const NodeRef node = NodeOf(m_tree->currentItem());
    if (node.IsRoot() || !node.parentIsRoot)
        return;
    ComPtr<IDevice> device = m_doc.DeviceByName(node.text);
    if (!device)
        return;
    if (id == ID_EXPORT_ITEMS) {
        pointfile::ui::ExportItems(this, m_doc.Store(), device.Get(), hooks);
    } else if (pointfile::ui::ImportItem(this, m_doc.Store(), device.Get(), hooks)) {
        m_doc.SetModified();
        RebuildDeviceNode(m_tree->currentItem(), device.Get());
        Refill();
    }
#else
    NotAvailable(id);
#endif
}

void CMainFrame::ExportPrint() {
#ifdef ORVALIS_EDITOR_HAS_EXPORT
    // The devices under the names the tree shows, so renames and deletes not yet saved count.
    auto devices = [this] {
        std::vector<exporting::ExportDevice> list;
        for (const TreeNode& node : m_doc.BuildTree())
            if (node.parent == 0)
                if (ComPtr<IDevice> device = m_doc.DeviceByName(node.text))
                    list.push_back({node.text, device});
        return list;
    };
    exporting::ui::WizardHooks hooks;
    hooks.ask = m_ask;
    exporting::ui::RunPrintExportWizard(this, devices, std::move(hooks));
#else
    NotAvailable(ID_EXPORT_PRINT);
#endif
}

void CMainFrame::AutoDiscovery() {
#if defined(ORVALIS_EDITOR_HAS_DISCOVERY) && defined(ORVALIS_EDITOR_HAS_DIALOGS)
    // The search dialog gets the server, the template folder, the devices that already exist and
    // two callbacks: one to warn the user and one to create a device from a search result.
    discovery::ui::SearchDialogContext context;
    context.server = m_doc.ServerInterface();
    context.templateFolder = GetText(m_doc.Store(), &IDeviceFiles::get_TemplatePath);
    discovery::FillCurrentDevices(*m_doc.Store(), context.list);
    context.tell = [this](const std::string& text) { Ask(QMessageBox::Warning, Q(text)); };
    // Runs the new-device wizard with the found values preset, parented to whichever modal widget
    // is active when it is called. Returns the new device's IP address and name, or nothing when
    // the wizard is cancelled; a created device goes through the same steps as one made from the
    // menu.
    context.createDevice = [this](const discovery::NewDeviceRequest& request)
        -> std::optional<std::pair<std::string, std::string>> {
        dialogs::DeviceDialogContext dialogContext{m_doc.Store(), m_doc.ServerInterface()};
        dialogs::DevicePresets presets{request.name,  request.ipAddress,   request.templateTitle,
                                       request.image, request.description, request.community};
        ComPtr<IDevice> device =
            dialogs::RunNewDeviceWizard(QApplication::activeModalWidget(), dialogContext, request.devType,
                                        nullptr, presets, request.snmpVersion);
        if (!device)
            return std::nullopt;
        AfterNewDevice(device.Get(), true);
        return std::pair{GetText(device.Get(), &IDevice::get_IPAddress),
                         GetText(device.Get(), &IDevice::get_Name)};
    };
    discovery::ui::RunSearchNetwork(this, std::move(context));
#else
    NotAvailable(ID_AUTO_DISCOVERY);
#endif
}

void CMainFrame::OfferTemplate(IDevice* device, bool createdNew) {
#ifdef ORVALIS_EDITOR_HAS_POINTFILE
    // When the user imports a template, the document is marked changed and the list is refilled to
    // show the new tags.
    if (pointfile::ui::OfferTemplateImport(this, m_doc.Store(), device, createdNew, {m_ask, {}})) {
        m_doc.SetModified();
        Refill();
    }
#else
    (void)device;
    (void)createdNew;
#endif
}

// An import may have given the device tags in sub-devices it did not show before (Vorerid
// Ididero): its children are built again.
void CMainFrame::RebuildDeviceNode(QTreeWidgetItem* item, IDevice* device) {
    // Only top-level device items are rebuilt. The node list starts with a placeholder root at
    // index 0, AppendDeviceNodes puts the device itself at index 1, and only entries from index 2
    // on become children, so the device item keeps its name role and edit flag.
    if (!item || item->parent() != m_root)
        return;
    std::vector<TreeNode> nodes{TreeNode{}};
    m_doc.AppendDeviceNodes(nodes, device, item->text(0).toStdString());
    m_renaming = true;
    // Blocking the tree's signals and raising m_renaming stops the removal and re-adding of items
    // from reaching the selection and rename handlers.
    const QSignalBlocker quiet(m_tree);
    qDeleteAll(item->takeChildren());
    for (std::size_t i = 2; i < nodes.size(); ++i) {
        auto* child = new QTreeWidgetItem(QStringList(QString::fromStdString(nodes[i].text)));
        child->setIcon(0, TreeImage(nodes[i].image));
        child->setData(0, kKindRole, nodes[i].kind);
        item->addChild(child);
    }
    m_renaming = false;
}

// Names the command in quotes in the not-available message; an id with no command entry is shown
// as "This command".
void CMainFrame::NotAvailable(int id) {
    const CommandInfo* info = FindCommand(id);
    Ask(QMessageBox::Information,
        Format(IDS_NOT_AVAILABLE, "\"" + WithoutMnemonic(info ? info->text : "This command") + "\""));
}

// All questions and notices pass through m_ask, so they go through the one function set in the
// constructor.
QMessageBox::StandardButton CMainFrame::Ask(QMessageBox::Icon icon, const QString& text,
                                            QMessageBox::StandardButtons buttons) {
    return m_ask(icon, text, buttons);
}

// Sets every action's enabled state from the current tree node, the current container, the
// selected rows and the list layout. If a check throws, the flags computed so far keep their
// values and the rest stay false.
void CMainFrame::UpdateCommands() {
    QTreeWidgetItem* item = m_tree->currentItem();
    const NodeRef node = NodeOf(item);
    const CDevicePtr& container = m_doc.CurrentContainer();
    const auto rows = SelectedRows();
    bool edit = false, remove = false, duplicate = false, properties = false, newItem = false;
    try {
        newItem = ListEditEnabled(container);
        // New Item in the list context follows only whether the container's list can be edited,
        // whichever pane is active.
        if (m_listActive) {
            const bool allowed = ListEditEnabled(container);
            // Tags in the heartbeat and events layouts have no properties dialog.
            const bool props = container && !rows.empty() && m_editor.Layout() != LAYOUT_HEARTBEAT &&
                               m_editor.Layout() != LAYOUT_EVENTS;
            edit = allowed;
            remove = allowed && !rows.empty();
            // Duplicate works on exactly one tag.
            duplicate = allowed && rows.size() == 1;
            properties = props;
        } else {
            // In the tree Create New Item is always on, since it asks for a device kind rather
            // than using the selected node.
            edit = true;
            const bool allowed = item && !node.IsRoot() && TreeEditEnabled(m_doc, node);
            remove = duplicate = allowed;
            properties = item && !node.IsRoot();
        }
    } catch (const std::exception&) {
    }
    Action(ID_CREATE_NEW_ITEM)->setEnabled(edit);
    Action(ID_NEW_ITEM)->setEnabled(newItem);
    for (int id : {ID_DELETE_CTRL_D, ID_DELETE})
        Action(id)->setEnabled(remove);
    for (int id : {ID_EDIT_PASTE_DUPLICATE, ID_DUPLICATE})
        Action(id)->setEnabled(duplicate);
    Action(ID_PROPERTIES)->setEnabled(properties);
    const bool findFilter = FindFilterEnabled(container);
    Action(ID_FIND_TAG)->setEnabled(findFilter);
    Action(ID_FILTER_TAGS)->setEnabled(findFilter);
    bool trap = false;
    // Trap Data needs exactly one selected row whose data type is trap, and is off in the network
    // analyst layout.
    if (rows.size() == 1)
        trap = m_editor.Rows()[static_cast<std::size_t>(rows.front())].dataType == DT_TRAP;
    Action(ID_TRAP_DATA)->setEnabled(trap && m_editor.Layout() != LAYOUT_NETWORK_ANALYST);
    Action(ID_FILE_SAVE)->setEnabled(m_doc.Store() != nullptr);
    setWindowModified(m_doc.Modified());
}

QString CMainFrame::IdleText() const {
    return m_idle->text();
}

// Shows the document's idle text in the status bar; Filter calls it again after the filter
// changes.
void CMainFrame::UpdateIdle() {
    m_idle->setText(Q(m_doc.IdleText()));
}

// ---- Tree ----------------------------------------------------------------------------------------

void CMainFrame::BuildTree(const std::function<void(const std::string&)>& progress) {
    // The document returns a flat node list where each node names its parent by index: a negative
    // parent marks the root, 0 a top-level device, and any other value an earlier node. A parent
    // must come before its children, because its item is looked up by that index.
    const std::vector<TreeNode> nodes = m_doc.BuildTree(progress);
    m_renaming = true;
    m_tree->clear();
    std::vector<QTreeWidgetItem*> items(nodes.size(), nullptr);
    QList<QTreeWidgetItem*> top;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const TreeNode& n = nodes[i];
        auto* item = new QTreeWidgetItem(QStringList(QString::fromStdString(n.text)));
        item->setIcon(0, TreeImage(n.image));
        item->setData(0, kKindRole, n.kind);
        items[i] = item;
        if (n.parent < 0)
            continue;
        if (n.parent == 0) {
            top.append(item);
            // Only top-level devices keep their document name in kNameRole and can be renamed in
            // place, and only when the document says they are editable.
            item->setData(0, kNameRole, QString::fromStdString(n.text));
            if (m_doc.DeviceEditable(n.text))
                item->setFlags(item->flags() | Qt::ItemIsEditable);
        } else {
            items[static_cast<std::size_t>(n.parent)]->addChild(item);
        }
    }
    // The first node is the root. Top-level devices are added to it in one call once all their
    // subtrees are built.
    m_root = items.front();
    m_root->addChildren(top);
    m_tree->addTopLevelItem(m_root);
    m_root->setExpanded(true);
    // m_renaming is lowered before the root is made current, so the selection change fills the
    // list for the root.
    m_renaming = false;
    m_tree->setCurrentItem(m_root);
}

// Adds one device and its sub-nodes under the root. Index 0 of the list is the placeholder root
// and is skipped, index 1 is the device, and every later entry becomes a direct child of the
// device. Returns nullptr when the document added no nodes.
QTreeWidgetItem* CMainFrame::AddDeviceNode(IDevice* device, const std::string& name) {
    std::vector<TreeNode> nodes{TreeNode{}};
    m_doc.AppendDeviceNodes(nodes, device, name);
    m_renaming = true;
    QTreeWidgetItem* deviceItem = nullptr;
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        auto* item = new QTreeWidgetItem(QStringList(QString::fromStdString(nodes[i].text)));
        item->setIcon(0, TreeImage(nodes[i].image));
        item->setData(0, kKindRole, nodes[i].kind);
        if (i == 1) {
            deviceItem = item;
            item->setData(0, kNameRole, QString::fromStdString(name));
            if (m_doc.DeviceEditable(name))
                item->setFlags(item->flags() | Qt::ItemIsEditable);
            m_root->addChild(item);
        } else {
            deviceItem->addChild(item);
        }
    }
    m_renaming = false;
    return deviceItem;
}

// Describes a tree item for the document: kind, label, and the parent's label and whether the
// parent is the root. Null and the root give a default NodeRef.
NodeRef CMainFrame::NodeOf(QTreeWidgetItem* item) const {
    NodeRef node;
    if (!item || item == m_root)
        return node;
    node.kind = item->data(0, kKindRole).toInt();
    node.text = item->text(0).toStdString();
    QTreeWidgetItem* parent = item->parent();
    node.parentIsRoot = parent == m_root;
    node.parentText = parent ? parent->text(0).toStdString() : std::string();
    return node;
}

// Makes the top-level device labelled device current, or its child labelled child when child is
// not empty; labels must match exactly. Returns false when there is no tree or nothing matches.
bool CMainFrame::SelectNode(const QString& device, const QString& child) {
    if (!m_root)
        return false;
    for (int i = 0; i < m_root->childCount(); ++i) {
        QTreeWidgetItem* item = m_root->child(i);
        if (item->text(0) != device)
            continue;
        if (child.isEmpty()) {
            m_tree->setCurrentItem(item);
            return true;
        }
        for (int j = 0; j < item->childCount(); ++j)
            if (item->child(j)->text(0) == child) {
                m_tree->setCurrentItem(item->child(j));
                return true;
            }
    }
    return false;
}

void CMainFrame::SelectionChanged() {
    // The list is refilled even when the container could not be set, so it never keeps showing
    // another node's tags.
    Guarded([&] { m_doc.SetCurrentContainer(m_doc.ContainerFor(NodeOf(m_tree->currentItem()))); });
    Refill();
}

void CMainFrame::Refill() {
    Guarded([&] {
        // The container's tags are loaded through the document's current filter.
        m_model->Reset([&](CItemEditor& e) { e.SetContainer(m_doc.CurrentContainer(), m_doc.Filter()); });
    });
    ResizeColumns();
    UpdateCommands();
}

void CMainFrame::ResizeColumns() {
    // Each column works out its own width from the list viewport's width, counted as at least 200
    // pixels.
    const int width = std::max(200, m_list->viewport()->width());
    const auto& columns = m_editor.Columns();
    for (std::size_t i = 0; i < columns.size(); ++i)
        m_list->setColumnWidth(static_cast<int>(i), columns[i].Width(width));
}

// Selected row indices in ascending order, so front() is the topmost selected row.
std::vector<int> CMainFrame::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// ---- Save and close ------------------------------------------------------------------------------

bool CMainFrame::Save() {
    // The document returns one text per problem; an empty list means the save worked.
    const std::vector<std::string> problems = m_doc.Save();
    if (!problems.empty()) {
        QString text = Q(Text(IDS_SAVE_FAILED)) + "\n";
        for (const std::string& p : problems)
            text += "\n" + QString::fromStdString(p);
        Ask(QMessageBox::Warning, text);
        return false;
    }
    UpdateCommands();
    return true;
}

// On a modified document: Cancel keeps the window, Yes closes only if the save succeeds, No closes
// without saving. The find dialog is closed and window settings are saved only when the window
// really closes.
void CMainFrame::closeEvent(QCloseEvent* event) {
    if (m_doc.Modified()) {
        const auto answer = Ask(QMessageBox::Question, Q(Text(IDS_SAVE_CHANGES)),
                                QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Yes && !Save())) {
            event->ignore();
            return;
        }
    }
    if (m_find)
        m_find->close();
    SaveWindowSettings();
    event->accept();
}

// ---- Devices -------------------------------------------------------------------------------------

void CMainFrame::NewDevice(LONG type) {
#ifdef ORVALIS_EDITOR_HAS_DIALOGS
    // A null device means the wizard was cancelled.
    dialogs::DeviceDialogContext context{m_doc.Store(), m_doc.ServerInterface()};
    ComPtr<IDevice> device = dialogs::RunNewDeviceWizard(this, context, type);
    if (device)
        AfterNewDevice(device.Get(), true);
#else
    (void)type;
    NotAvailable(ID_NEW_MANAGED);
#endif
}

// Shared by new, duplicated and discovered devices. The order matters: event tags, the tree node,
// selection, the template offer, then the network analyst nodes.
void CMainFrame::AfterNewDevice(IDevice* device, bool createdNew) {
    // A new device starts with ten event tags.
    if (ComPtr<IDevice> events = SubDevice(device, &IDevice::get_Notification)) {
        const int current = m_doc.PrepareEvents(events.Get());
        m_doc.SetEventCount(events.Get(), current, 10);
    }
    // Selecting the new node makes it the current container and refills the list.
    const std::string name = GetText(device, &IDevice::get_Name);
    QTreeWidgetItem* item = AddDeviceNode(device, name);
    m_doc.SetModified();
    if (item)
        m_tree->setCurrentItem(item);
    OfferTemplate(device, createdNew);
    // After the template import, so that its counters are there to be counted.
    if (GetLong(device, &IDevice::get_EnableNetworkAnalyst) != 0)
        SetNetworkAnalyst(item, device, true);
}

#ifdef ORVALIS_EDITOR_HAS_ANALYST
namespace {
// Adapts the analyst module's prompts to the window's message boxes: errors become critical,
// warnings stay warnings, anything else is information, and the question returns true only for OK.
analyst::Prompts FramePrompts(const CMainFrame::Asker& ask) {
    return {[ask](analyst::Icon icon, const std::string& text) {
                ask(icon == analyst::Icon::Error     ? QMessageBox::Critical
                    : icon == analyst::Icon::Warning ? QMessageBox::Warning
                                                     : QMessageBox::Information,
                    QString::fromStdString(text), QMessageBox::Ok);
            },
            [ask](const std::string& text) {
                return ask(QMessageBox::Question, QString::fromStdString(text),
                           QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
            }};
}
}  // namespace
#endif

// Turns the network analyst of a device on or off, then applies the tree changes the switch
// reports: at most one child node added and one removed, both under m_renaming.
void CMainFrame::SetNetworkAnalyst(QTreeWidgetItem* item, IDevice* device, bool on) {
#ifdef ORVALIS_EDITOR_HAS_ANALYST
    const analyst::Prompts prompts = FramePrompts(m_ask);
    if (!item) {
        prompts.Show(analyst::Icon::Error, analyst::texts::kNoTreeControl);
        return;
    }
    auto childNamed = [item](const std::string& name) -> QTreeWidgetItem* {
        for (int i = 0; i < item->childCount(); ++i)
            if (item->child(i)->text(0).toStdString() == name)
                return item->child(i);
        return nullptr;
    };
    // Enabling is given a check of whether the device's tree item already has a child with a given
    // name.
    const analyst::SwitchResult result =
        on ? analyst::EnableNetworkAnalyst(
                 device, [&](const std::string& name) { return childNamed(name) != nullptr; }, prompts)
           : analyst::DisableNetworkAnalyst(device);
    m_renaming = true;
    if (!result.addNode.empty()) {
        auto* child = new QTreeWidgetItem(QStringList(QString::fromStdString(result.addNode)));
        child->setIcon(0, TreeImage(IMAGE_NETWORK_ANALYST));
        child->setData(0, kKindRole, NODE_NETWORK_ANALYST);
        item->addChild(child);
    }
    if (!result.removeNode.empty()) {
        if (QTreeWidgetItem* child = childNamed(result.removeNode)) {
            // The current node is moved to the device before a child that is about to be deleted,
            // so the tree never keeps a deleted item as current.
            if (m_tree->currentItem() == child)
                m_tree->setCurrentItem(item);
            delete child;
        }
    }
    m_renaming = false;
    if (result.changed)
        Refill();
#else
    (void)item;
    (void)device;
    // Without the analyst module only a request to turn it on is reported; turning it off is
    // ignored.
    if (on)
        NotAvailable(ID_BANDWIDTH_TAGS);
#endif
}

// Deletes the current tree device after two questions: whether to delete, and whether to check
// dependencies first.
void CMainFrame::DeleteDevice() {
    QTreeWidgetItem* item = m_tree->currentItem();
    const NodeRef node = NodeOf(item);
    if (!item || node.IsRoot() || !TreeEditEnabled(m_doc, node))
        return;
    if (Ask(QMessageBox::Question, Q(Text(IDS_DELETE_SELECTED)), QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
        return;
    const bool check = Ask(QMessageBox::Question, Q(Text(IDS_CHECK_DEPENDENCIES)),
                           QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    // The wait cursor is restored on both the normal path and the exception path; the exception is
    // passed on to the caller's Guarded.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    DeleteDeviceResult result = DeleteDeviceResult::NotFound;
    try {
        result = m_doc.DeleteDevice(node.text, check);
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    if (result == DeleteDeviceResult::UsedByDerived) {
        Ask(QMessageBox::Warning, Q(Text(IDS_DEVICE_USED_BY_DERIVED)));
        return;
    }
    // The root becomes current before the item is deleted, so the selection change never sees a
    // dangling item and the list shows the root. Any other result leaves the tree as it is.
    if (result == DeleteDeviceResult::Deleted) {
        m_tree->setCurrentItem(m_root);
        delete item;
    }
}

// Asks for a new count of event tags starting from the current one; cancelling changes nothing but
// the list is still refilled.
void CMainFrame::EventsCount(IDevice* events) {
    const int current = m_doc.PrepareEvents(events);
    if (auto wanted = AskEventCount(this, current)) {
        m_doc.SetEventCount(events, current, *wanted);
        // When the events device is not the current container it becomes current, under the id
        // "parent.name", or just its name when it has no parent, so the new event tags are shown.
        if (!(m_doc.CurrentContainer().Device() == events)) {
            // Show the events device's tags.
            const std::string name = GetText(events, &IDevice::get_Name);
            ComPtr<IDevice> parent = SubDevice(events, &IDevice::get_ParentDevice);
            const std::string id = parent ? GetText(parent.Get(), &IDevice::get_Name) + "." + name : name;
            m_doc.SetCurrentContainer(CDevicePtr(ComPtr<IDevice>(events), id));
        }
    }
    Refill();
}

void CMainFrame::DeviceProperties() {
    QTreeWidgetItem* item = m_tree->currentItem();
    const NodeRef node = NodeOf(item);
    if (!item || node.IsRoot())
        return;
    // An events node is either a top-level events device or the notification sub-device of the
    // device above it; in both cases it must be a notification device for the count dialog to
    // open.
    if (node.kind == NODE_EVENTS) {
        ComPtr<IDevice> events;
        if (node.parentIsRoot)
            events = m_doc.DeviceByName(node.text);
        else
            events = SubDevice(m_doc.DeviceByName(node.parentText).Get(), &IDevice::get_Notification);
        if (events && GetLong(events.Get(), &IDevice::get_Type) == DEV_NOTIFICATION)
            EventsCount(events.Get());
        return;
    }
    if (!node.parentIsRoot)
        return;  // the heartbeat and derived sub-devices have no properties of their own
    ComPtr<IDevice> device = m_doc.DeviceByName(node.text);
    // Derived devices have no properties dialog.
    if (!device || GetLong(device.Get(), &IDevice::get_IsDerived) != 0)
        return;
    if (GetLong(device.Get(), &IDevice::get_Type) == DEV_NOTIFICATION) {
        EventsCount(device.Get());
        return;
    }
#ifdef ORVALIS_EDITOR_HAS_DIALOGS
    // A rename is kept by the document until Save (the store would remove the old file at once).
    const std::string shown = node.text;
    dialogs::DeviceDialogContext context{m_doc.Store(), m_doc.ServerInterface(),
                                         [this, shown](const std::string&, const std::string& newName) {
                                             return m_doc.RenameDevice(shown, newName);
                                         }};
    dialogs::DevicePropertiesOutcome outcome;
    // A false return means the wizard was cancelled; otherwise the document is marked changed.
    if (!dialogs::RunDevicePropertiesWizard(this, context, device.Get(), &outcome))
        return;
    m_doc.SetModified();
    // The label and the stored name change together, under m_renaming, then the container is built
    // again under the new name.
    if (outcome.renamed && !outcome.newName.empty()) {
        m_renaming = true;
        item->setText(0, QString::fromStdString(outcome.newName));
        item->setData(0, kNameRole, QString::fromStdString(outcome.newName));
        m_renaming = false;
        SelectionChanged();
    }
    // Runs on every accepted wizard, so the analyst nodes follow the wizard's setting whether it
    // was turned on or off.
    SetNetworkAnalyst(item, device.Get(), outcome.enableNetworkAnalyst);
#else
    NotAvailable(ID_PROPERTIES);
#endif
}

// Duplicates run the new-device wizard seeded from the source device, then copy its tags into the
// copy; the copy goes through AfterNewDevice as not newly created.
void CMainFrame::DuplicateDevice() {
    const NodeRef node = NodeOf(m_tree->currentItem());
    if (node.IsRoot() || !TreeEditEnabled(m_doc, node))
        return;
    ComPtr<IDevice> source = m_doc.DeviceByName(node.text);
    if (!source)
        return;
#ifdef ORVALIS_EDITOR_HAS_DIALOGS
    dialogs::DeviceDialogContext context{m_doc.Store(), m_doc.ServerInterface()};
    ComPtr<IDevice> device =
        dialogs::RunNewDeviceWizard(this, context, GetLong(source.Get(), &IDevice::get_Type), source.Get());
    if (!device)
        return;
    m_doc.CopyDeviceTags(source.Get(), device.Get());
    AfterNewDevice(device.Get(), false);
#else
    NotAvailable(ID_DUPLICATE);
#endif
}

// Handles only label edits by the user on top-level devices. The edited text is trimmed and
// compared with the stored name: " Pump2 " over "Pump1" renames to "Pump2". An empty or unchanged
// text, or a failed rename, puts the old label back.
void CMainFrame::DeviceRenamed(QTreeWidgetItem* item) {
    if (m_renaming || !item || item->parent() != m_root)
        return;
    const QString old = item->data(0, kNameRole).toString();
    const QString edited = item->text(0).trimmed();
    bool renamed = false;
    if (!edited.isEmpty() && edited != old) {
        Guarded([&] { renamed = m_doc.RenameDevice(old.toStdString(), edited.toStdString()); });
        if (!renamed)
            Ask(QMessageBox::Warning, Format(IDS_DEVICE_NOT_RENAMED, old));
    }
    // Setting the text fires itemChanged again; m_renaming makes that call return at once.
    m_renaming = true;
    item->setText(0, renamed ? edited : old);
    if (renamed)
        item->setData(0, kNameRole, edited);
    m_renaming = false;
    if (renamed && m_tree->currentItem() == item)
        SelectionChanged();
    UpdateCommands();
}

// ---- Tags ----------------------------------------------------------------------------------------

void CMainFrame::NewTag() {
    // With no container the user is told to pick a device; a container whose list cannot be edited
    // is skipped without a message.
    const CDevicePtr container = m_doc.CurrentContainer();
    if (!container) {
        Ask(QMessageBox::Warning, Q(Text(IDS_SELECT_DEVICE)));
        return;
    }
    if (!ListEditEnabled(container))
        return;
#ifdef ORVALIS_EDITOR_HAS_DIALOGS
    TagFields fields = DefaultTagFields();
    // A tag under a trap tag takes the trap tag's offset and cannot change it.
    if (container.IsTrapTag()) {
        fields.offset = GetLong(container.TrapTag(), &IQueryItem::get_OffSetFromBase);
        fields.offsetEditable = false;
    }
    if (container.Type() == DEV_USERDEFINED)
        fields.dataType = DT_FLOAT;
    if (!EditTagFields(this, m_doc, container, &fields))
        return;
    const TagResult made = m_doc.NewTag(container, fields);
    if (!made.tag) {
        Ask(QMessageBox::Warning, QString::fromStdString(made.error));
        return;
    }
    // The new row is added at the end of the list and selected.
    m_model->Reset([&](CItemEditor& e) { e.AppendRow(made.tag.Get()); });
    ResizeColumns();
    m_list->selectRow(m_model->rowCount() - 1);
#else
    NotAvailable(ID_NEW_ITEM);
#endif
}

void CMainFrame::TagProperties() {
    const auto rows = SelectedRows();
    if (rows.empty())
        return;
    // Works on the first selected row only, and finds the tag by the name in its first column.
    const ListLayout layout = m_editor.Layout();
    if (layout == LAYOUT_HEARTBEAT || layout == LAYOUT_EVENTS)
        return;
    if (layout == LAYOUT_NETWORK_ANALYST) {
        NetworkAnalystTagProperties(rows.front());
        return;
    }
#ifdef ORVALIS_EDITOR_HAS_DIALOGS
    const CDevicePtr container = m_doc.CurrentContainer();
    const int row = rows.front();
    const std::string oldName = m_editor.Rows()[static_cast<std::size_t>(row)].texts[0];
    ComPtr<IQueryItem> tag = container.ItemByName(oldName);
    if (!tag)
        return;
    TagFields fields = ReadTag(tag.Get());
    fields.offsetEditable = !container.IsTrapTag();
    if (!EditTagFields(this, m_doc, container, &fields))
        return;
    // A rename onto a name that another tag has is refused with a warning, but the other changes
    // are still saved under the old name.
    if (fields.name != oldName && container.ItemByName(fields.name)) {
        Ask(QMessageBox::Warning,
            Q(Text(IDS_ITEM_NOT_CREATED)).replace("%s", QString::fromStdString(fields.name)));
        fields.name = oldName;
    }
    m_doc.UpdateTag(container, oldName, fields);
    ComPtr<IQueryItem> updated = container.ItemByName(fields.name);
    if (updated) {
        // Only the edited row is refreshed, and it stays selected.
        m_model->Reset([&](CItemEditor& e) { e.RefreshRow(static_cast<std::size_t>(row), updated.Get()); });
        m_list->selectRow(row);
    }
#else
    NotAvailable(ID_PROPERTIES);
#endif
}

void CMainFrame::NetworkAnalystTagProperties(int row) {
#ifdef ORVALIS_EDITOR_HAS_ANALYST
    const CDevicePtr container = m_doc.CurrentContainer();
    ComPtr<IQueryItem> tag = container.ItemByName(m_editor.Rows()[static_cast<std::size_t>(row)].texts[0]);
    if (!tag)
        return;
    // A result of 1 means the dialog changed the tag; the list is refilled and the same row
    // selected again.
    if (analyst::ui::RunTagProperties(this, container.Device(), tag.Get(), FramePrompts(m_ask)) == 1) {
        m_doc.SetModified();
        Refill();
        m_list->selectRow(row);
    }
#else
    (void)row;
    NotAvailable(ID_BANDWIDTH_TAGS);
#endif
}

void CMainFrame::DuplicateTag() {
    const auto rows = SelectedRows();
    const CDevicePtr container = m_doc.CurrentContainer();
    if (rows.empty() || !ListEditEnabled(container))
        return;
#ifdef ORVALIS_EDITOR_HAS_DIALOGS
    // The first selected tag is the model for the copy; its name is cleared so the dialog asks for
    // a new one.
    ComPtr<IQueryItem> model =
        container.ItemByName(m_editor.Rows()[static_cast<std::size_t>(rows.front())].texts[0]);
    if (!model)
        return;
    TagFields fields = ReadTag(model.Get());
    fields.name.clear();
    fields.offsetEditable = !container.IsTrapTag();
    if (!EditTagFields(this, m_doc, container, &fields))
        return;
    const TagResult made = m_doc.DuplicateTag(container, model.Get(), fields);
    if (!made.tag) {
        Ask(QMessageBox::Warning, QString::fromStdString(made.error));
        return;
    }
    // The copy is added at the end of the list and selected.
    m_model->Reset([&](CItemEditor& e) { e.AppendRow(made.tag.Get()); });
    m_list->selectRow(m_model->rowCount() - 1);
#else
    NotAvailable(ID_DUPLICATE);
#endif
}

namespace {

// The names of a question, one a line, cut after a screenful.
QString NameList(const std::vector<std::string>& names) {
    // At most 15 names are listed; the rest are counted. With 20 names, 15 lines are shown and
    // "%d" in the last line becomes 5.
    constexpr std::size_t kShown = 15;
    QString text;
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i)
        text += "\n    " + QString::fromStdString(names[i]);
    if (names.size() > kShown)
        text += "\n    " + Q(Text(IDS_AND_MORE)).replace("%d", QString::number(names.size() - kShown));
    return text;
}

}  // namespace

// Deletes the selected tags by name, in three steps: plan which can go, warn about those that are
// blocked, then ask and delete the rest.
void CMainFrame::DeleteTags() {
    const CDevicePtr container = m_doc.CurrentContainer();
    const auto rows = SelectedRows();
    if (rows.empty() || !ListEditEnabled(container))
        return;
    std::vector<std::string> names;
    for (int r : rows)
        names.push_back(m_editor.Rows()[static_cast<std::size_t>(r)].texts[0]);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TagDeletePlan plan;
    try {
        plan = m_doc.PlanTagDelete(container, names);
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    // Tags still used by derived devices are listed with their users; the other tags can still be
    // deleted.
    if (!plan.blocked.empty()) {
        QString text = Q(Text(IDS_ITEM_USED_BY_DERIVED)) + "\n";
        for (const BlockedTag& b : plan.blocked) {
            QString users;
            for (const std::string& u : b.usedBy)
                users += (users.isEmpty() ? "" : ", ") + QString::fromStdString(u);
            QString line = Q(Text(IDS_TAG_USED_BY));
            // The message has two "%s" places: the first takes the tag's name, the second the
            // users joined with ", ".
            line.replace(line.indexOf("%s"), 2, QString::fromStdString(b.name));
            line.replace(line.indexOf("%s"), 2, users);
            text += "\n" + line;
        }
        Ask(QMessageBox::Warning, text);
    }
    if (plan.deletable.empty())
        return;
    // One tag is named in the question; several are counted and listed by NameList.
    const QString question =
        plan.deletable.size() == 1
            ? Format(IDS_DELETE_TAG, QString::fromStdString(plan.deletable.front()))
            : Q(Text(IDS_DELETE_TAGS)).replace("%d", QString::number(plan.deletable.size())) + "\n" +
                  NameList(plan.deletable);
    if (Ask(QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    // result.removed holds indices into plan.deletable; they are turned back into names, and the
    // names into the rows that show them now.
    const DeleteTagsResult result = m_doc.DeleteTags(container, plan.deletable);
    std::set<std::string> gone;
    for (std::size_t i : result.removed)
        gone.insert(plan.deletable[i]);
    std::vector<std::size_t> removed;
    for (std::size_t r = 0; r < m_editor.Rows().size(); ++r)
        if (gone.count(m_editor.Rows()[r].texts[0]))
            removed.push_back(r);
    // The cursor stays where the first deleted row was, on the row that took its place; nothing
    // is selected, so a second Delete does not take a tag the user has not pointed at.
    const int first = removed.empty() ? -1 : static_cast<int>(removed.front());
    m_list->clearSelection();
    m_model->Reset([&](CItemEditor& e) { e.RemoveRows(removed); });
    // Example: rows 2, 3 and 5 of 7 deleted leaves 4 rows and the cursor on row 2; deleting rows 5
    // and 6 of 7 gives min(5, 4), so the cursor goes to the last row, 4.
    if (first >= 0 && m_model->rowCount() > 0)
        m_list->selectionModel()->setCurrentIndex(m_model->index(std::min(first, m_model->rowCount() - 1), 0),
                                                  QItemSelectionModel::NoUpdate);
    UpdateCommands();
}

// Opens the trap variables of the first selected tag, only when that tag's data type is trap.
void CMainFrame::TrapData() {
    const auto rows = SelectedRows();
    if (rows.empty())
        return;
    ComPtr<IQueryItem> tag =
        m_doc.CurrentContainer().ItemByName(m_editor.Rows()[static_cast<std::size_t>(rows.front())].texts[0]);
    if (!tag || GetLong(tag.Get(), &IQueryItem::get_DataType) != DT_TRAP)
        return;
#ifdef ORVALIS_EDITOR_HAS_DIALOGS
    const dialogs::TrapVariablesOutcome outcome =
        dialogs::RunTrapVariablesDialog(this, m_doc.Store(), tag.Get());
    if (outcome.accepted || outcome.changed)
        m_doc.SetModified();
#else
    NotAvailable(ID_TRAP_DATA);
#endif
}

// ---- Filter, find, view styles -------------------------------------------------------------------

void CMainFrame::Filter() {
    // The filter applies to a container's tags, so without one there is nothing to filter.
    if (!m_doc.CurrentContainer())
        return;
    FilterDialog dialog(m_doc.Filter(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The status text is updated along with the list after the filter changes.
    m_doc.SetFilter(dialog.Result());
    UpdateIdle();
    Refill();
}

// Only one find dialog exists; later requests bring it back to the front with the keyboard in its
// text.
void CMainFrame::Find() {
    if (m_find) {
        m_find->show();
        m_find->raise();
        m_find->activateWindow();
        m_find->FocusText();
        return;
    }
    m_find = new FindDialog(this);
    connect(m_find, &FindDialog::FindNext, this, &CMainFrame::FindNext);
    m_find->show();
}

void CMainFrame::FindNext() {
    if (!m_find)
        return;
    // The search starts from the current row, or from -1 when there is none; the item editor
    // chooses the row from there by direction, case and whole-word settings.
    const QModelIndex current = m_list->currentIndex();
    const int mark = current.isValid() ? current.row() : -1;
    const auto found = m_editor.Find(m_find->Text().toStdString(), m_find->MatchCase(), m_find->WholeWord(),
                                     m_find->Down(), mark);
    if (!found) {
        // Nothing changes in the list, and the user is told so.
        Ask(QMessageBox::Information,
            Format(m_find->Down() ? IDS_FIND_NOT_FOUND_DOWN : IDS_FIND_NOT_FOUND_UP, m_find->Text()));
        m_find->FocusText();
        return;
    }
    const int row = static_cast<int>(*found);
    m_list->clearSelection();
    m_list->setCurrentIndex(m_model->index(row, 0));
    m_list->selectRow(row);
    m_list->scrollTo(m_model->index(row, 0));
    // The keyboard stays in the find dialog, so Enter finds the next one.
    m_find->FocusText();
}

void CMainFrame::ViewStyle(int id) {
    // Arrange sorts by the first column in ascending order: the first sort may end descending, in
    // which case a second sort turns it around.
    if (id == ID_VIEW_ARRANGE) {
        // Arranging puts the rows in name order.
        m_model->Reset([](CItemEditor& e) {
            e.Sort(0);
            if (!e.LastSortAscending())
                e.Sort(0);
        });
        return;
    }
    // Only one style stays checked, like a radio group.
    for (int style : {ID_VIEW_LARGEICON, ID_VIEW_SMALLICON, ID_VIEW_LIST, ID_VIEW_DETAILS})
        Action(style)->setChecked(style == id);
    const bool details = id == ID_VIEW_DETAILS;
    // Large icons are 32 pixels, the others 16; rows are 4 pixels taller than the icon, 36 or 20.
    const int icon = id == ID_VIEW_LARGEICON ? 32 : 16;
    m_list->setIconSize(QSize(icon, icon));
    m_list->verticalHeader()->setDefaultSectionSize(icon + 4);
    // Only details shows the grid, the header and the columns after the first.
    m_list->setShowGrid(details);
    m_list->horizontalHeader()->setVisible(details);
    for (int c = 1; c < m_model->columnCount(); ++c)
        m_list->setColumnHidden(c, !details);
}

// ---- Context menus -------------------------------------------------------------------------------

void CMainFrame::TreeMenu(const QPoint& at) {
    // A right click makes the item current, which refills the list, and makes the tree the active
    // pane.
    QTreeWidgetItem* item = m_tree->itemAt(at);
    if (!item)
        return;
    m_tree->setCurrentItem(item);
    m_listActive = false;
    TreeMenuState state;
    // If the menu state cannot be read, the state keeps its default values.
    Guarded([&] { state = TreeContextMenu(m_doc, NodeOf(item)); });
    QMenu menu(this);
    auto add = [&](int id, bool enabled) {
        const CommandInfo* info = FindCommand(id);
        QAction* a = menu.addAction(CommandImage(id), WithoutMnemonic(info->text));
        a->setEnabled(enabled);
        a->setData(id);
    };
    // The new-device menu offers managed, unmanaged and auto detect; every other node gets the
    // device commands, each enabled as the state says.
    if (state.menu == TreeMenu::NewDevice) {
        add(ID_NEW_MANAGED, true);
        add(ID_NEW_UNMANAGED, true);
        menu.addSeparator();
        add(ID_AUTO_DETECT, true);
    } else {
        add(ID_PROPERTIES, state.properties);
        add(ID_DELETE, state.remove);
        add(ID_DUPLICATE, state.duplicate);
        menu.addSeparator();
        add(ID_EXPORT_ITEMS, state.exportItems);
        add(ID_IMPORT_ITEM, state.importItem);
    }
    // The chosen entry runs as a tree command; closing the menu with no choice does nothing.
    if (QAction* chosen = menu.exec(m_tree->viewport()->mapToGlobal(at)))
        Command(chosen->data().toInt(), false);
}

void CMainFrame::ListMenu(const QPoint& at) {
    const QModelIndex index = m_list->indexAt(at);
    const bool onRow = index.isValid();
    // A right click on a row that is not selected selects only that row; a click on a selected row
    // keeps a multiple selection.
    if (onRow && !m_list->selectionModel()->isRowSelected(index.row(), {})) {
        m_list->clearSelection();
        m_list->selectRow(index.row());
    }
    m_listActive = true;
    const auto rows = SelectedRows();
    // The data type of the first selected row, or 0 with no selection, decides whether Trap Data
    // is offered.
    const LONG type = rows.empty() ? 0 : m_editor.Rows()[static_cast<std::size_t>(rows.front())].dataType;
    ListMenuState state;
    Guarded([&] {
        state = ListContextMenu(m_doc.CurrentContainer(), m_editor.Layout(), rows.size(), onRow, type);
    });
    // No menu is shown when the state says so, for example where the layout allows no tag
    // commands.
    if (!state.show)
        return;
    QMenu menu(this);
    auto add = [&](int id, bool enabled) {
        const CommandInfo* info = FindCommand(id);
        QAction* a = menu.addAction(CommandImage(id), WithoutMnemonic(info->text));
        a->setEnabled(enabled);
        a->setData(id);
    };
    add(ID_NEW_ITEM, state.newItem);
    add(ID_PROPERTIES, state.properties);
    add(ID_DELETE, state.remove);
    add(ID_DUPLICATE, state.duplicate);
    menu.addSeparator();
    add(ID_TRAP_DATA, state.trapData);
    // The chosen entry runs as a list command.
    if (QAction* chosen = menu.exec(m_list->viewport()->mapToGlobal(at)))
        Command(chosen->data().toInt(), true);
}

}  // namespace orvalis::editor::ui
