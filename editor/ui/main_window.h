#pragma once
// CMainFrame: the editor's main window. A splitter holds the device tree (CLeftView's part, on
// the left, 175 pixels) and the tag list (CKiteformView's part, a table over TagListModel);
// menus, toolbar and accelerators carry the commands by their resource numbers (QAction data),
// the status bar shows each command's prompt and, while idle, the filter. Commands shared by
// both panes go to the pane that had the focus last.

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <functional>
#include <map>

#include "editor/item_editor.h"
#include "editor/kiteform_doc.h"
#include "editor/tag_fields.h"

class QLabel;
class QSplitter;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvalis::editor::ui {

class FindDialog;
class TagListModel;

class CMainFrame : public QMainWindow {
    Q_OBJECT
  public:
    explicit CMainFrame(CKiteformDoc& doc, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // The tree's first update: every device of the document.
    void BuildTree(const std::function<void(const std::string&)>& progress = {});

    // Message boxes go through this, so that tests can answer them.
    using Asker = std::function<QMessageBox::StandardButton(QMessageBox::Icon, const QString& text,
                                                            QMessageBox::StandardButtons buttons)>;
    void SetAsker(Asker asker) { m_ask = std::move(asker); }

    QAction* Action(int id) const;
    // Runs a command as if chosen with the given pane focused.
    void Command(int id, bool listPane);
    QTreeWidget* Tree() const { return m_tree; }
    QTableView* List() const { return m_list; }
    TagListModel* Model() const { return m_model; }
    const CItemEditor& Editor() const { return m_editor; }
    QString IdleText() const;
    // Selects the tree node of a device (or of its sub-device `child`); false when there is none.
    bool SelectNode(const QString& device, const QString& child = {});

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void SaveWindowSettings();
    void CreateActions();
    void CreateMenus();
    void UpdateCommands();
    void UpdateIdle();
    NodeRef NodeOf(QTreeWidgetItem* item) const;
    QTreeWidgetItem* AddDeviceNode(IDevice* device, const std::string& name);
    void SelectionChanged();
    void Refill();
    std::vector<int> SelectedRows() const;
    QMessageBox::StandardButton Ask(QMessageBox::Icon icon, const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    void NotAvailable(int id);
    void ResizeColumns();

    bool Save();
    void NewDevice(LONG type);
    void DeleteDevice();
    void DeviceProperties();
    void DuplicateDevice();
    void EventsCount(IDevice* events);
    void DeviceRenamed(QTreeWidgetItem* item);
    void NewTag();
    void TagProperties();
    void DuplicateTag();
    void DeleteTags();
    void TrapData();
    void Filter();
    void Find();
    void FindNext();
    void ViewStyle(int id);
    void TreeMenu(const QPoint& at);
    void ListMenu(const QPoint& at);
    void AfterNewDevice(IDevice* device, bool createdNew);
    // Point files: export and import of a device's tags, "Import Templates", the template offer.
    void PointFiles(int id);
    // "&Export/Print": the print and export wizard over the devices the tree shows.
    void ExportPrint();
    // "&Auto Discovery" and "Auto Detect": the "Search Network" dialog.
    void AutoDiscovery();
    void OfferTemplate(IDevice* device, bool createdNew);
    void RebuildDeviceNode(QTreeWidgetItem* item, IDevice* device);
    // Bandwidth-utilisation tags of the device at `item` generated (on) or removed (off).
    void SetNetworkAnalyst(QTreeWidgetItem* item, IDevice* device, bool on);
    // The dialog of a bandwidth-utilisation tag (list row `row`).
    void NetworkAnalystTagProperties(int row);
    void ShowStoreError(const std::exception& error);
    template <class F>
    void Guarded(F&& f);

    CKiteformDoc& m_doc;
    CItemEditor m_editor;
    QSplitter* m_splitter = nullptr;
    QTreeWidget* m_tree = nullptr;
    QTreeWidgetItem* m_root = nullptr;
    QTableView* m_list = nullptr;
    TagListModel* m_model = nullptr;
    QLabel* m_idle = nullptr;
    QPointer<FindDialog> m_find;
    std::map<int, QAction*> m_actions;
    bool m_listActive = false;
    bool m_renaming = false;
    Asker m_ask;
    QMetaObject::Connection m_focusConnection;
};

}  // namespace orvalis::editor::ui
