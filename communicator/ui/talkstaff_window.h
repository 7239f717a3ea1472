#pragma once
// The communicator's window: the tree of configured devices and tags on the left, the form on
// the right. It shows CTalkstaffForm's fields and forwards the buttons; every control carries its
// number as its object name.

#include <QMainWindow>
#include <memory>

#include "communicator/tag_tree.h"
#include "communicator/talkstaff_form.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvalis::communicator::ui {

class TalkstaffWindow : public QMainWindow {
    Q_OBJECT
  public:
    TalkstaffWindow(CTalkstaffDoc& doc, std::unique_ptr<CTalkstaffForm> form, QWidget* parent = nullptr);

    CTalkstaffForm& Form() { return *m_form; }
    QTreeWidget* Tree() const { return m_tree; }
    // Fills the tree from the document (root "Orvalis", devices, tags).
    void BuildTree();
    // Selects the tag node of that device and tag; false when there is none.
    bool SelectTag(const QString& device, const QString& tag);

  private:
    QWidget* BuildForm();
    // Form fields to widgets and back.
    void Show();
    void Read();
    void OnTreeSelection(QTreeWidgetItem* item);
    void Run(void (CTalkstaffForm::*request)());

    CTalkstaffDoc& m_doc;
    std::unique_ptr<CTalkstaffForm> m_form;
    bool m_showing = false;
    QTreeWidget* m_tree = nullptr;
    QLineEdit* m_host = nullptr;
    QComboBox* m_community = nullptr;
    QComboBox* m_dataType = nullptr;
    QComboBox* m_version = nullptr;
    QLineEdit* m_objectId = nullptr;
    QLineEdit* m_offset = nullptr;
    QLineEdit* m_name = nullptr;
    QButtonGroup* m_access = nullptr;
    QLineEdit* m_description = nullptr;
    QLineEdit* m_value = nullptr;
    QLabel* m_lastObjectId = nullptr;
    QLabel* m_returnedType = nullptr;
    QLabel* m_result = nullptr;
    QLabel* m_hint = nullptr;
    QPushButton* m_get = nullptr;
    QPushButton* m_getNext = nullptr;
    QPushButton* m_set = nullptr;
};

}  // namespace orvalis::communicator::ui
