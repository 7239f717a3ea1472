/*
 * The dialog shows one trap's variables from TrapVariablesModel in a QTreeWidget and edits them
 * through the tag dialog. Each command reads the selection by variable name, runs the tag dialog
 * or a yes/no question, hands the result to the model, shows any error text the model returns, and
 * then rebuilds the list from the model with Fill. Sorting also happens in the model, so the
 * widget keeps no order or data of its own beyond the current selection. The same commands are
 * reached by buttons, double-click, the Delete key and the context menu.
 */
#include "editor/dialogs/ui/trap_variables_dialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "editor/dialogs/tag_dialog_model.h"
#include "editor/dialogs/ui/message_box.h"
#include "editor/dialogs/ui/tag_dialogs.h"
#include "editor/dialogs/ui/texts.h"

namespace orvalis::editor::dialogs {

namespace {

// The tag dialog over a variable's fields; true on OK, with the fields updated.
bool RunTagDialog(QWidget* parent, TagFields& fields) {
    // The caller's fields are replaced by the model's result only on OK; Cancel returns false
    // before that assignment.
    TagDialogModel model(fields);
    TagDialog dialog(model, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    fields = model.Result();
    return true;
}

}  // namespace

TrapVariablesDialog::TrapVariablesDialog(TrapVariablesModel& model, QWidget* parent)
    : QDialog(parent), m_model(model) {
    setObjectName(QStringLiteral("IDD_TRAP_INFO"));
    setWindowTitle(Text(IDS_TRAP_INFO_DIALOG));
    m_list = new QTreeWidget;
    m_list->setObjectName(QStringLiteral("IDC_TRAP_LIST"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAlternatingRowColors(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    QStringList titles;
    for (const std::string& t : TrapVariablesModel::ColumnTitles())
        titles << Q(t);
    m_list->setHeaderLabels(titles);
    m_list->header()->setSectionsClickable(true);
    m_list->header()->setStretchLastSection(true);
    // The model sorts, and the list is then rebuilt so that its row order follows the model's rows
    // rather than a widget-side sort.
    connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        m_model.SortByColumn(column);
        Fill();
    });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { Properties(); });
    connect(m_list, &QWidget::customContextMenuRequested, this, &TrapVariablesDialog::ContextMenu);
    // The Delete key runs the same Delete command as the button and the menu, including its
    // confirmation.
    auto* del = new QShortcut(QKeySequence::Delete, m_list);
    connect(del, &QShortcut::activated, this, &TrapVariablesDialog::Delete);

    // The list's commands also as buttons, so they are found without the context menu.
    auto* commands = new QHBoxLayout;
    // Pairs of label and member-function slot, so that one loop creates and connects every button;
    // their order here is their order left to right.
    const std::pair<QString, void (TrapVariablesDialog::*)()> actions[] = {
        {tr("&New Item"), &TrapVariablesDialog::NewItem},
        {tr("&Properties"), &TrapVariablesDialog::Properties},
        {tr("D&uplicate"), &TrapVariablesDialog::Duplicate},
        {tr("&Delete"), &TrapVariablesDialog::Delete}};
    for (const auto& [text, slot] : actions) {
        auto* button = new QPushButton(text);
        // A QPushButton in a QDialog is auto-default otherwise, and Enter could then trigger a
        // list command instead of OK.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, slot);
        commands->addWidget(button);
    }
    commands->addStretch();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    commands->addWidget(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Variables of %1:").arg(Q(m_model.TrapName()))));
    layout->addWidget(m_list);
    layout->addLayout(commands);
    // The list is filled before the dialog is first shown, so the rows are there when it opens.
    Fill();
    resize(620, 360);
}

// Every column except the last gets its fraction of the viewport width; for example, a 600-pixel
// viewport and a fraction of 0.3 give 180 pixels. The last column is skipped because the header
// stretches it over the remaining width.
void TrapVariablesDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const auto fractions = TrapVariablesModel::ColumnFractions();
    const int width = m_list->viewport()->width();
    for (int i = 0; i + 1 < static_cast<int>(fractions.size()); ++i)
        m_list->setColumnWidth(i, static_cast<int>(width * fractions[i]));
}

// Clearing and rebuilding drops the current selection; only the first three columns of each row
// are written.
void TrapVariablesDialog::Fill() {
    m_list->clear();
    for (const TrapVariableRow& row : m_model.Rows()) {
        auto* item = new QTreeWidgetItem(m_list);
        for (int c = 0; c < 3; ++c)
            item->setText(c, Q(row.Column(c)));
    }
}

// Selected rows are collected in list order by their column-0 name, which is the key every command
// passes to the model.
std::vector<std::string> TrapVariablesDialog::SelectedNames() const {
    std::vector<std::string> names;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        if (item->isSelected())
            names.push_back(item->text(0).toStdString());
    }
    return names;
}

void TrapVariablesDialog::NewItem() {
    TagFields fields = m_model.NewFields();
    if (!RunTagDialog(this, fields))
        return;
    // The list is refilled whether creation succeeded or failed, so it always shows the model's
    // current rows.
    if (std::string error = m_model.Create(fields); !error.empty())
        ShowMessage(this, MessageIcon::Error, error);
    Fill();
}

void TrapVariablesDialog::Properties() {
    const auto names = SelectedNames();
    if (names.empty())
        return;
    // With several rows selected, only the first selected name is edited.
    TagFields fields = m_model.FieldsOf(names.front());
    if (!RunTagDialog(this, fields))
        return;
    if (std::string error = m_model.Update(names.front(), fields); !error.empty())
        ShowMessage(this, MessageIcon::Error, error);
    Fill();
}

void TrapVariablesDialog::Duplicate() {
    const auto names = SelectedNames();
    if (names.empty())
        return;
    TagFields fields = m_model.DuplicateFieldsOf(names.front());
    if (!RunTagDialog(this, fields))
        return;
    // The source variable's name goes with the new fields, so the model knows which variable was
    // duplicated.
    if (std::string error = m_model.Create(fields, names.front()); !error.empty())
        ShowMessage(this, MessageIcon::Error, error);
    Fill();
}

void TrapVariablesDialog::Delete() {
    const auto names = SelectedNames();
    if (names.empty())
        return;
    // As in the main tag list: nothing goes without the user saying which.
    std::string question = FormatText(
        IDS_DELETE_VARIABLES, {names.size() == 1 ? "the variable " + names.front()
                                                 : "these " + std::to_string(names.size()) + " variables"});
    if (names.size() > 1) {
        question += "\n";
        for (const std::string& name : names)
            question += "\n    " + name;
    }
    if (!AskYesNo(this, question))
        return;
    // A failed delete is reported as a warning, not an error, and the list is refilled either way.
    if (std::string error = m_model.Delete(names); !error.empty())
        ShowMessage(this, MessageIcon::Warning, error);
    Fill();
}

void TrapVariablesDialog::ContextMenu(const QPoint& at) {
    QTreeWidgetItem* item = m_list->itemAt(at);
    // Right-clicking an unselected row makes it the only selection, while right-clicking a
    // selected row keeps a multiple selection.
    if (item && !item->isSelected()) {
        m_list->clearSelection();
        item->setSelected(true);
    }
    // Over empty space the count is 0 even if rows are selected, so only New Item is enabled
    // there.
    const int selected = item ? static_cast<int>(SelectedNames().size()) : 0;
    QMenu menu(this);
    QAction* newItem = menu.addAction(tr("New Item"), this, &TrapVariablesDialog::NewItem);
    QAction* properties = menu.addAction(tr("Properties"), this, &TrapVariablesDialog::Properties);
    QAction* remove = menu.addAction(tr("Delete"), this, &TrapVariablesDialog::Delete);
    QAction* duplicate = menu.addAction(tr("Duplicate"), this, &TrapVariablesDialog::Duplicate);
    // New Item needs no row under the cursor, Properties and Duplicate need exactly one, and
    // Delete needs one or more.
    newItem->setEnabled(selected == 0);
    properties->setEnabled(selected == 1);
    remove->setEnabled(selected >= 1);
    duplicate->setEnabled(selected == 1);
    menu.exec(m_list->viewport()->mapToGlobal(at));
}

}  // namespace orvalis::editor::dialogs
