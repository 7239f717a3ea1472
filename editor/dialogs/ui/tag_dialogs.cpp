/*
 * Qt dialogs for a plain tag and a derived tag, each over its model and sharing a HistoryGroup of
 * history check boxes. Each constructor fills the widgets from the model, and OK reads them back
 * with ReadFields and calls the model's Validate. A problem shows an error, focuses the widget
 * whose "resourceId" property equals the problem's control id, and keeps the dialog open. Only
 * widgets marked with Tag can receive that focus.
 */
#include "editor/dialogs/ui/tag_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "editor/dialogs/ui/message_box.h"
#include "editor/dialogs/ui/texts.h"

namespace orvalis::editor::dialogs {

namespace {

QLineEdit* Edit(const char* objectName) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(objectName));
    return edit;
}

QLabel* Label(const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    return label;
}

// Connected to the virtual QDialog::accept, so OK runs each dialog's overriding accept and its
// validation.
QDialogButtonBox* OkCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

// The first descendant whose "resourceId" matches gets focus, with line edits fully selected; with
// no match the focus stays where it was, although the message has already been shown.
void Focus(QWidget* dialog, int control) {
    for (auto* child : dialog->findChildren<QWidget*>()) {
        if (child->property("resourceId").toInt() == control) {
            child->setFocus();
            if (auto* edit = qobject_cast<QLineEdit*>(child))
                edit->selectAll();
            return;
        }
    }
}

// Shows what is wrong with the fields and puts the focus on the one at fault; false when nothing is.
bool Refused(QDialog* dialog, const std::optional<FieldProblem>& problem) {
    if (!problem)
        return false;
    ShowMessage(dialog, MessageIcon::Error, problem->message);
    Focus(dialog, problem->control);
    return true;
}

// The id Focus searches for; widgets never tagged cannot receive focus from a problem.
void Tag(QWidget* widget, int id) {
    widget->setProperty("resourceId", id);
}

}  // namespace

// With resetPoints set, unchecking "Moving Average" puts "5" back into the points field; otherwise
// the typed value stays. The points field starts enabled as PointsEnabled says, and after that it
// follows the checkbox.
QGroupBox* HistoryGroup::Build(HistoryFields& fields, bool resetPoints) {
    auto* group = new QGroupBox(QObject::tr("History"));
    m_previous = new QCheckBox(QObject::tr("Previous Val."));
    m_previous->setObjectName(QStringLiteral("IDC_HISTORY_PREVIOUS"));
    m_delta = new QCheckBox(QObject::tr("Delta time"));
    m_delta->setObjectName(QStringLiteral("IDC_HISTORY_DELTA_TIME"));
    m_average = new QCheckBox(QObject::tr("Moving Average"));
    m_average->setObjectName(QStringLiteral("IDC_HISTORY_MOVING_AVERAGE"));
    m_points = Edit("IDC_HISTORY_POINTS");
    Tag(m_points, IDC_HISTORY_POINTS);
    m_points->setMaximumWidth(60);
    auto* pointsLabel = Label(QObject::tr("# Points"), m_points);

    m_previous->setChecked(fields.previousValue);
    m_delta->setChecked(fields.deltaTime);
    m_average->setChecked(fields.movingAverage);
    m_points->setText(Q(fields.pointsText));
    m_points->setEnabled(fields.PointsEnabled());
    pointsLabel->setEnabled(fields.PointsEnabled());

    auto* grid = new QGridLayout(group);
    grid->addWidget(m_previous, 0, 0, 1, 2);
    grid->addWidget(m_delta, 1, 0, 1, 2);
    grid->addWidget(m_average, 2, 0, 1, 2);
    auto* points = new QHBoxLayout;
    points->addSpacing(20);
    points->addWidget(pointsLabel);
    points->addWidget(m_points);
    points->addStretch();
    grid->addLayout(points, 3, 0, 1, 2);
    grid->setRowStretch(4, 1);

    // Copied to a local so the lambda does not capture this; the group is the connection's
    // context.
    QLineEdit* edit = m_points;
    QObject::connect(m_average, &QCheckBox::toggled, group, [edit, pointsLabel, resetPoints](bool on) {
        edit->setEnabled(on);
        pointsLabel->setEnabled(on);
        if (!on && resetPoints)
            edit->setText(QStringLiteral("5"));
    });
    return group;
}

void HistoryGroup::Read(HistoryFields& fields) const {
    fields.previousValue = m_previous->isChecked();
    fields.deltaTime = m_delta->isChecked();
    fields.movingAverage = m_average->isChecked();
    // The points text is read even while the field is disabled.
    fields.pointsText = m_points->text().toStdString();
}

// ---- Tag ---------------------------------------------------------------------------------------

TagDialog::TagDialog(TagDialogModel& model, QWidget* parent) : QDialog(parent), m_model(model) {
    setObjectName(QStringLiteral("IDD_ITEM"));
    setWindowTitle(Text(IDS_ITEM_DIALOG));
    m_name = Edit("IDC_ITEM_NAME");
    Tag(m_name, IDC_ITEM_NAME);
    m_objectId = Edit("IDC_ITEM_OBJECT_ID");
    Tag(m_objectId, IDC_ITEM_OBJECT_ID);
    m_offset = Edit("IDC_ITEM_OFFSET");
    Tag(m_offset, IDC_ITEM_OFFSET);
    m_offset->setMaximumWidth(80);
    m_dataType = new QComboBox;
    m_dataType->setObjectName(QStringLiteral("IDC_ITEM_DATA_TYPE"));
    for (const std::string& name : m_model.DataTypeChoices())
        m_dataType->addItem(Q(name));
    m_description = Edit("IDC_ITEM_DESCRIPTION");

    auto* access = new QGroupBox(tr("Access"));
    auto* accessLayout = new QVBoxLayout(access);
    // Ids 0 to 3 follow the array's order, so access value n checks the nth button: 0 Read/Write,
    // 1 Read Only, 2 Write Only and 3 Notify Only.
    m_access = new QButtonGroup(this);
    const std::pair<const char*, QString> buttons[] = {{"IDC_ACCESS_READ_WRITE", tr("Read/Write")},
                                                       {"IDC_ACCESS_READ_ONLY", tr("Read Only")},
                                                       {"IDC_ACCESS_WRITE_ONLY", tr("Write Only")},
                                                       {"IDC_ACCESS_NOTIFY_ONLY", tr("Notify Only")}};
    int id = 0;
    for (const auto& [objectName, text] : buttons) {
        auto* radio = new QRadioButton(text);
        radio->setObjectName(QString::fromLatin1(objectName));
        m_access->addButton(radio, id++);
        accessLayout->addWidget(radio);
    }
    accessLayout->addStretch();

    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    grid->addWidget(Label(tr("&Name:"), m_name), 0, 0);
    grid->addWidget(m_name, 0, 1, 1, 3);
    grid->addWidget(Label(tr("&Object ID:"), m_objectId), 1, 0);
    grid->addWidget(m_objectId, 1, 1);
    grid->addWidget(Label(tr("O&ffSet:"), m_offset), 1, 2);
    grid->addWidget(m_offset, 1, 3);
    grid->addWidget(Label(tr("&DataType:"), m_dataType), 2, 0);
    grid->addWidget(m_dataType, 2, 1);
    grid->addWidget(Label(tr("D&escription:"), m_description), 3, 0);
    grid->addWidget(m_description, 3, 1, 1, 3);

    auto* groups = new QHBoxLayout;
    groups->addWidget(access, 1);
    groups->addWidget(m_history.Build(m_model.history, true), 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(groups);
    layout->addWidget(OkCancel(this));

    m_name->setText(Q(m_model.name));
    m_objectId->setText(Q(m_model.objectId));
    m_offset->setText(Q(m_model.offsetText));
    // Whether the offset may be edited is left to the model.
    m_offset->setReadOnly(m_model.OffsetReadOnly());
    // A data type name not in the list gives -1 from findText, and std::max turns that into the
    // first entry.
    m_dataType->setCurrentIndex(std::max(0, m_dataType->findText(Q(m_model.dataTypeName), Qt::MatchExactly)));
    m_description->setText(Q(m_model.description));
    m_access->button(static_cast<int>(m_model.access))->setChecked(true);
    resize(520, 310);
}

void TagDialog::ReadFields() {
    m_model.name = m_name->text().toStdString();
    m_model.objectId = m_objectId->text().toStdString();
    m_model.offsetText = m_offset->text().toStdString();
    m_model.dataTypeName = m_dataType->currentText().toStdString();
    m_model.description = m_description->text().toStdString();
    // With no button checked, checkedId is -1, which is stored as 0.
    m_model.access = m_access->checkedId() < 0 ? 0 : m_access->checkedId();
    m_history.Read(m_model.history);
}

void TagDialog::accept() {
    ReadFields();
    if (!Refused(this, m_model.Validate()))
        QDialog::accept();
}

// ---- Derived tag -------------------------------------------------------------------------------

DerivedTagDialog::DerivedTagDialog(DerivedTagDialogModel& model, QWidget* parent)
    : QDialog(parent), m_model(model) {
    setObjectName(QStringLiteral("IDD_DERIVED_ITEMS"));
    setWindowTitle(Text(IDS_DERIVED_ITEMS_DIALOG));
    m_name = Edit("IDC_ITEM_NAME");
    Tag(m_name, IDC_ITEM_NAME);
    m_description = Edit("IDC_ITEM_DESCRIPTION");
    m_dataType = new QComboBox;
    m_dataType->setObjectName(QStringLiteral("IDC_ITEM_DATA_TYPE"));
    // Editable, so a data type name typed outside the list is read back through currentText.
    m_dataType->setEditable(true);
    m_dataType->setInsertPolicy(QComboBox::NoInsert);
    m_dataType->setMinimumWidth(160);
    for (const std::string& name : DerivedTagDialogModel::DataTypeChoices())
        m_dataType->addItem(Q(name));
    m_equation = new QPlainTextEdit;
    m_equation->setObjectName(QStringLiteral("IDC_ITEM_EQUATION"));
    m_equation->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A fixed-width font for the equation; Tab moves focus instead of inserting a tab character.
    m_equation->setTabChangesFocus(true);

    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    grid->addWidget(Label(tr("&Name:"), m_name), 0, 0);
    grid->addWidget(m_name, 0, 1);
    grid->addWidget(Label(tr("D&escription:"), m_description), 1, 0);
    grid->addWidget(m_description, 1, 1);
    grid->addWidget(Label(tr("&DataType:"), m_dataType), 2, 0);
    grid->addWidget(m_dataType, 2, 1, Qt::AlignLeft);
    grid->addWidget(Label(tr("E&quation:"), m_equation), 3, 0, Qt::AlignTop);

    auto* lower = new QHBoxLayout;
    lower->addWidget(m_equation, 3);
    // false: unchecking "Moving Average" keeps the points text.
    lower->addWidget(m_history.Build(m_model.history, false), 1);
    grid->addLayout(lower, 3, 1);
    grid->setRowStretch(3, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(OkCancel(this));

    m_name->setText(Q(m_model.name));
    m_description->setText(Q(m_model.description));
    // Unlike the plain tag dialog, a name not in the list is left at index -1, with no entry
    // selected.
    m_dataType->setCurrentIndex(m_dataType->findText(Q(m_model.dataTypeName), Qt::MatchExactly));
    m_equation->setPlainText(Q(m_model.equation));
    resize(560, 340);
}

void DerivedTagDialog::ReadFields() {
    m_model.name = m_name->text().toStdString();
    m_model.description = m_description->text().toStdString();
    m_model.dataTypeName = m_dataType->currentText().toStdString();
    m_model.equation = m_equation->toPlainText().toStdString();
    m_history.Read(m_model.history);
}

void DerivedTagDialog::accept() {
    ReadFields();
    // As in TagDialog, the dialog closes only when Validate finds no problem.
    if (!Refused(this, m_model.Validate()))
        QDialog::accept();
}

}  // namespace orvalis::editor::dialogs
