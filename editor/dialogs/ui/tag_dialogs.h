#pragma once
// The "Tag" dialog and the "Derived Items" dialog over their models. OK reads the fields into
// the model and closes only when the model accepts them.

#include <QDialog>

#include "editor/dialogs/tag_dialog_model.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;

namespace orvalis::editor::dialogs {

// The "History" group of both dialogs.
class HistoryGroup {
  public:
    QGroupBox* Build(HistoryFields& fields, bool resetPoints);
    void Read(HistoryFields& fields) const;

  private:
    QCheckBox* m_previous = nullptr;
    QCheckBox* m_delta = nullptr;
    QCheckBox* m_average = nullptr;
    QLineEdit* m_points = nullptr;
    friend class TagDialog;
    friend class DerivedTagDialog;
};

class TagDialog : public QDialog {
    Q_OBJECT
  public:
    TagDialog(TagDialogModel& model, QWidget* parent = nullptr);
    void accept() override;
    void ReadFields();

  private:
    TagDialogModel& m_model;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_objectId = nullptr;
    QLineEdit* m_offset = nullptr;
    QComboBox* m_dataType = nullptr;
    QLineEdit* m_description = nullptr;
    QButtonGroup* m_access = nullptr;
    HistoryGroup m_history;
};

class DerivedTagDialog : public QDialog {
    Q_OBJECT
  public:
    DerivedTagDialog(DerivedTagDialogModel& model, QWidget* parent = nullptr);
    void accept() override;
    void ReadFields();

  private:
    DerivedTagDialogModel& m_model;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_description = nullptr;
    QComboBox* m_dataType = nullptr;
    QPlainTextEdit* m_equation = nullptr;
    HistoryGroup m_history;
};

}  // namespace orvalis::editor::dialogs
