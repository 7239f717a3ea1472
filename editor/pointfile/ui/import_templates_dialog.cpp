/*
 * Implements the "Import Templates" dialog: a list of chosen template files beside Add, Delete and
 * Reset, an "If file exists" choice, and Import and Cancel. Each button handler changes the
 * TemplateImportList m_list and then calls Refresh, which rebuilds the list widget from m_list and
 * sets whether Import and Delete are enabled. Import passes the entries, the template folder and
 * the choice to ImportTemplates, whose overwrite question goes through Ask. When Hooks are set,
 * they replace the file dialog and every message box, so tests can drive the dialog offscreen.
 */
#include "editor/pointfile/ui/import_templates_dialog.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace orvalis::pointfile::ui {

// The child widgets are created without a parent. They become children of the dialog once the
// layouts holding them are installed on it by the QVBoxLayout built at the end.
CImportTemplates::CImportTemplates(const QString& templateFolder, const Hooks& hooks, QWidget* parent)
    : QDialog(parent), m_folder(templateFolder), m_hooks(hooks) {
    setWindowTitle("Import Templates");
    setObjectName("CImportTemplates");

    m_view = new QListWidget;
    // Single selection, since Delete removes only the current row.
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setMinimumSize(420, 180);
    m_add = new QPushButton("Add");
    m_delete = new QPushButton("Delete");
    m_reset = new QPushButton("Reset");
    auto* side = new QVBoxLayout;
    side->addWidget(m_add);
    side->addWidget(m_delete);
    side->addWidget(m_reset);
    side->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(m_view, 1);
    top->addLayout(side);

    auto* exists = new QGroupBox("If file exists:");
    m_prompt = new QRadioButton("Prompt");
    m_overwrite = new QRadioButton("Over Write");
    m_skip = new QRadioButton("Skip");
    // Prompt is checked at the start. The three buttons share the group box, so Qt keeps exactly
    // one of them checked.
    m_prompt->setChecked(true);
    auto* choices = new QHBoxLayout(exists);
    choices->addWidget(m_prompt);
    choices->addWidget(m_overwrite);
    choices->addWidget(m_skip);
    choices->addStretch();

    auto* folder = new QLabel("Template folder: " + m_folder);
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folder->setWordWrap(true);

    m_import = new QPushButton("Import");
    // Default button, so Enter runs Import.
    m_import->setDefault(true);
    auto* cancel = new QPushButton("Cancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_import);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(exists);
    layout->addWidget(folder);
    layout->addLayout(buttons);

    connect(m_add, &QPushButton::clicked, this, &CImportTemplates::Add);
    connect(m_delete, &QPushButton::clicked, this, &CImportTemplates::Delete);
    connect(m_reset, &QPushButton::clicked, this, &CImportTemplates::Reset);
    connect(m_import, &QPushButton::clicked, this, &CImportTemplates::Import);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Moving the selection re-evaluates whether Delete is enabled.
    connect(m_view, &QListWidget::currentRowChanged, this, [this] { Refresh(); });
    Refresh();
}

// Prompt is the fallback when neither of the other two is checked.
IfFileExists CImportTemplates::Choice() const {
    if (m_overwrite->isChecked())
        return IfFileExists::OverWrite;
    if (m_skip->isChecked())
        return IfFileExists::Skip;
    return IfFileExists::Prompt;
}

// Any value other than OverWrite or Skip returns the Prompt button.
QRadioButton* CImportTemplates::ChoiceButton(IfFileExists choice) const {
    switch (choice) {
        case IfFileExists::OverWrite:
            return m_overwrite;
        case IfFileExists::Skip:
            return m_skip;
        case IfFileExists::Prompt:
            break;
    }
    return m_prompt;
}

void CImportTemplates::Add() {
    FileDialogSpec spec;
    spec.filter = "Device Templates (*.csv)";
    spec.defaultSuffix = "csv";
    // Starts in the user's home folder. The hook gets save false and multiple true, matching the
    // real multi-file open dialog below; a cancelled dialog yields an empty list.
    spec.folder = QDir::homePath().toStdString();
    QStringList chosen;
    if (m_hooks.chooseFiles) {
        chosen = m_hooks.chooseFiles(spec, false, true);
    } else {
        chosen = QFileDialog::getOpenFileNames(this, "Add Templates", QString::fromStdString(spec.folder),
                                               QString::fromStdString(spec.filter));
    }
    std::vector<std::string> paths;
    for (const QString& path : chosen)
        paths.push_back(path.toStdString());
    // Duplicates are left to m_list.Add, which drops paths that are equal apart from case.
    m_list.Add(paths);
    Refresh();
}

void CImportTemplates::Delete() {
    // currentRow is -1 when nothing is selected; the list itself decides whether the row is valid.
    m_list.Delete(m_view->currentRow());
    Refresh();
}

void CImportTemplates::Reset() {
    m_list.Reset();
    Refresh();
}

void CImportTemplates::Import() {
    if (!m_list.CanImport())
        return;
    // The callback counts only Yes as consent, and any other button keeps the existing file.
    m_results = ImportTemplates(
        m_list.Entries(), m_folder.toStdString(), Choice(), [this](const std::string& target) {
            return Ask(QMessageBox::Question, QString::fromStdString(OverwriteQuestion(target)),
                       QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        });
    // All failures go into one warning rather than one box per file.
    std::string failed = FailureSummary(m_results);
    if (!failed.empty())
        Ask(QMessageBox::Warning, QString::fromStdString("These templates could not be copied:\n\n" + failed),
            QMessageBox::Ok);
    // Accepted even when entries failed or were declined; Results keeps what happened to each
    // entry.
    accept();
}

void CImportTemplates::Refresh() {
    // The current row survives the rebuild and is clamped to the last row after a delete. An empty
    // list gives -1, meaning no selection.
    int row = m_view->currentRow();
    m_view->clear();
    for (const std::string& entry : m_list.Entries())
        m_view->addItem(QString::fromStdString(entry));
    if (row >= m_view->count())
        row = m_view->count() - 1;
    {
        // Blocked so that setting the row emits no currentRowChanged and does not call Refresh
        // again.
        QSignalBlocker block(m_view);
        m_view->setCurrentRow(row);
    }
    m_import->setEnabled(m_list.CanImport());
    m_delete->setEnabled(m_list.CanDelete(m_view->currentRow()));
}

QMessageBox::StandardButton CImportTemplates::Ask(QMessageBox::Icon icon, const QString& text,
                                                  QMessageBox::StandardButtons buttons) {
    if (m_hooks.ask)
        return m_hooks.ask(icon, text, buttons);
    // Titled Kiteform with the dialog as parent; exec returns the clicked standard button.
    QMessageBox box(icon, "Kiteform", text, buttons, this);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace orvalis::pointfile::ui
