/*
 * Builds the editor's small dialogs. FilterDialog edits a TagFilter and hands back the new one
 * through Result once it has been accepted. FindDialog holds the search text and options, and it
 * destroys itself when closed. AskEventCount and AskDeviceType each run a modal dialog on the
 * stack and return std::nullopt when it is cancelled. Q turns UTF-8 text into a QString for the
 * labels.
 */
#include "editor/ui/small_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "editor/kiteform_resources.h"

namespace orvalis::editor::ui {

// The explicit size lets the view point into a longer buffer with no terminating null; an empty
// view gives an empty QString.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

FilterDialog::FilterDialog(const TagFilter& current, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Filter tags");
    setObjectName("FilterDialog");
    m_text = new QLineEdit(QString::fromStdString(current.Text()), this);
    m_text->setObjectName("filterText");
    m_mode = new QComboBox(this);
    m_mode->setObjectName("filterMode");
    // Items are added in mode order, from FILTER_CONTAINS through FILTER_EQUALS, so a combo index
    // equals its mode value. That is what lets setCurrentIndex take current.Mode() directly and
    // lets Result pass currentIndex() back as the mode.
    for (int mode = FILTER_CONTAINS; mode <= FILTER_EQUALS; ++mode)
        m_mode->addItem(Q(FilterModeWord(mode)));
    m_mode->setCurrentIndex(current.Mode());
    m_matchCase = new QCheckBox("Match &case", this);
    m_matchCase->setObjectName("filterMatchCase");
    m_matchCase->setChecked(current.MatchCase());

    auto* form = new QFormLayout;
    form->addRow("Show tags whose name", m_mode);
    form->addRow("&Text:", m_text);
    form->addRow("", m_matchCase);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* use = buttons->addButton("&Use Filter", QDialogButtonBox::AcceptRole);
    use->setObjectName("useFilter");
    use->setDefault(true);
    // Both buttons have the accept role, so either one closes the dialog as accepted. Only the
    // m_cancelFilter flag set by their clicked handlers tells Result which of the two was pressed.
    QPushButton* cancelFilter = buttons->addButton("Cancel &Filter", QDialogButtonBox::AcceptRole);
    cancelFilter->setObjectName("cancelFilter");
    // The standard Cancel button has the reject role, so it closes the dialog through reject with
    // no filter result.
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(use, &QPushButton::clicked, this, [this] { m_cancelFilter = false; });
    connect(cancelFilter, &QPushButton::clicked, this, [this] { m_cancelFilter = true; });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

// "Cancel Filter" yields a default-constructed TagFilter. Otherwise the filter is rebuilt from the
// fields: for example, text "pump" with the first combo entry gives mode FILTER_CONTAINS.
TagFilter FilterDialog::Result() const {
    if (m_cancelFilter)
        return {};
    return TagFilter(m_text->text().toStdString(), m_mode->currentIndex(), m_matchCase->isChecked());
}

FindDialog::FindDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Find");
    setObjectName("FindDialog");
    // Closing deletes the dialog, so the main window's QPointer to it becomes null. A later search
    // then needs a new dialog.
    setAttribute(Qt::WA_DeleteOnClose);
    m_text = new QLineEdit(this);
    m_text->setObjectName("findText");
    m_matchCase = new QCheckBox("Match &case", this);
    m_wholeWord = new QCheckBox("Match &whole word only", this);
    auto* direction = new QGroupBox("Direction", this);
    auto* up = new QRadioButton("&Up", direction);
    m_down = new QRadioButton("&Down", direction);
    // Searches go down unless "Up" is chosen. The two radio buttons share the group box as parent,
    // so checking one unchecks the other.
    m_down->setChecked(true);
    auto* dirLayout = new QHBoxLayout(direction);
    dirLayout->addWidget(up);
    dirLayout->addWidget(m_down);

    auto* next = new QPushButton("&Find Next", this);
    next->setObjectName("findNext");
    next->setDefault(true);
    auto* close = new QPushButton("Cancel", this);
    connect(next, &QPushButton::clicked, this, &FindDialog::FindNext);
    connect(close, &QPushButton::clicked, this, &QDialog::close);

    auto* left = new QVBoxLayout;
    auto* row = new QHBoxLayout;
    auto* label = new QLabel("Fi&nd what:", this);
    label->setBuddy(m_text);  // the "&" marks Alt+N, which puts the cursor in the field
    row->addWidget(label);
    row->addWidget(m_text);
    left->addLayout(row);
    auto* options = new QHBoxLayout;
    auto* checks = new QVBoxLayout;
    checks->addWidget(m_wholeWord);
    checks->addWidget(m_matchCase);
    options->addLayout(checks);
    options->addWidget(direction);
    left->addLayout(options);
    auto* right = new QVBoxLayout;
    right->addWidget(next);
    right->addWidget(close);
    right->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right);
}

// Selecting the whole text means that typing replaces the previous search rather than adding to
// it.
void FindDialog::FocusText() {
    m_text->setFocus(Qt::OtherFocusReason);
    m_text->selectAll();
}

void FindDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Typing goes to the search text as soon as the dialog appears.
    activateWindow();
    FocusText();
}

void FindDialog::reject() {
    // Escape closes the dialog for good, as the Cancel button does (it is deleted on close).
    close();
}

QString FindDialog::Text() const {
    return m_text->text();
}
bool FindDialog::MatchCase() const {
    return m_matchCase->isChecked();
}
bool FindDialog::WholeWord() const {
    return m_wholeWord->isChecked();
}
bool FindDialog::Down() const {
    return m_down->isChecked();
}
void FindDialog::SetText(const QString& text) {
    m_text->setText(text);
}

// The label keeps the current count, while the spin box starts from it but stays within 0 to 999.
// A current count of 1200 would therefore show 999 in the box, and OK would return 999. Cancelling
// returns std::nullopt.
std::optional<int> AskEventCount(QWidget* parent, int current) {
    QDialog dialog(parent);
    dialog.setWindowTitle("Notifications");
    dialog.setObjectName("NotificationsDialog");
    auto* now = new QLabel(QString::number(current), &dialog);
    auto* wanted = new QSpinBox(&dialog);
    wanted->setObjectName("eventCount");
    wanted->setRange(0, 999);
    wanted->setValue(current);
    auto* form = new QFormLayout;
    form->addRow("Current number of events:", now);
    form->addRow("New number of events:", wanted);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // The spin box is a child of the stack dialog, so its value has to be read here, before the
    // dialog and its children are destroyed on return.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return wanted->value();
}

std::optional<DeviceKind> AskDeviceType(QWidget* parent) {
    QDialog dialog(parent);
    dialog.setWindowTitle("Device Type");
    dialog.setObjectName("DeviceTypeDialog");
    auto* managed = new QRadioButton("Managed (SNMP)", &dialog);
    managed->setObjectName("managed");
    auto* unmanaged = new QRadioButton("Unmanaged", &dialog);
    unmanaged->setObjectName("unmanaged");
    // Managed is preselected, so pressing OK without choosing returns DeviceKind::Managed. The two
    // radio buttons exclude each other because they share the dialog as parent.
    managed->setChecked(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel("Which kind of device do you want to create?", &dialog));
    layout->addWidget(managed);
    layout->addWidget(unmanaged);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return managed->isChecked() ? DeviceKind::Managed : DeviceKind::Unmanaged;
}

}  // namespace orvalis::editor::ui
