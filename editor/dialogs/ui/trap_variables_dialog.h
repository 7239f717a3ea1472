#pragma once
// "Trap/Notification Information": the variables of one trap tag in a report-style list, with
// the tag list's commands (new, properties, duplicate, delete) on its context menu.

#include <QDialog>

#include "editor/dialogs/trap_variables_model.h"

class QTreeWidget;
class QPoint;

namespace orvalis::editor::dialogs {

class TrapVariablesDialog : public QDialog {
    Q_OBJECT
  public:
    TrapVariablesDialog(TrapVariablesModel& model, QWidget* parent = nullptr);

    void NewItem();
    void Properties();
    void Duplicate();
    void Delete();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Fill();
    std::vector<std::string> SelectedNames() const;
    void ContextMenu(const QPoint& at);

    TrapVariablesModel& m_model;
    QTreeWidget* m_list = nullptr;
};

}  // namespace orvalis::editor::dialogs
