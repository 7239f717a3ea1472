/*
 * Builds the viewer's modal dialogs. Each constructor lays out its widgets, fills them from the
 * value passed in, and adds OK and Cancel buttons wired to the dialog's accept and reject. The
 * caller runs the dialog and then reads the user's choice through an accessor such as Choice,
 * Rate, Source, Value, Lines or Name. Dialogs that take a MessageShow first run a check from the
 * logic library, in accept or, for the bulk list, in Apply. If the check fails, its message goes
 * out through that callback and the dialog stays open, so the user can correct the input.
 */
#include "viewer/ui/dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "viewer/viewer_strings.h"

namespace orvalis::viewer::ui {

namespace {
// fromStdString reads the bytes as UTF-8, so UTF-8 text from the logic library shows unchanged.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
// The box is parented to the dialog, so it is deleted with it. Its signals go through pointers to
// the virtual QDialog::accept and reject, so a subclass that overrides accept gets its check run
// when OK is pressed.
QDialogButtonBox* OkCancel(QDialog* d) {
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
    QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return box;
}
}  // namespace

// Default MessageShow: an information box with an OK button, titled with the application title.
// The title string goes through fromUtf8, while the message goes through Q.
void ShowMessageBox(QWidget* parent, const std::string& text) {
    QMessageBox::information(parent, QString::fromUtf8(String(Ids::AppTitle)), Q(text));
}

// ---------------------------------------------------------------------------------------------

ServerLocationDialog::ServerLocationDialog(const std::string& current, MessageShow show, QWidget* parent)
    : QDialog(parent), m_show(std::move(show)) {
    // The object names give each dialog a stable name that code can look it up by with findChild
    // or findChildren.
    setWindowTitle("OPC Server Location");
    setObjectName("IDD_SERVER_LOCATION");
    auto* group = new QGroupBox("Server", this);
    m_local = new QRadioButton("Local Server", group);
    m_remote = new QRadioButton("Remote Server:", group);
    m_name = new QLineEdit(group);
    m_name->setMinimumWidth(260);
    m_name->setPlaceholderText("host name or address");
    auto* grid = new QVBoxLayout(group);
    grid->addWidget(m_local);
    auto* row = new QHBoxLayout;
    row->addWidget(m_remote);
    // A stretch of 1 gives the name field all the spare width of the row beside the Remote button.
    row->addWidget(m_name, 1);
    grid->addLayout(row);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(OkCancel(this));

    // Only a remote starting choice seeds m_remoteText. A local start leaves the remembered remote
    // text empty until the user types one.
    const LocationChoice initial = InitialLocationChoice(current);
    m_remoteText = initial.remote ? Q(initial.name) : QString();
    (initial.remote ? m_remote : m_local)->setChecked(true);
    // Sync runs once before the toggled connection exists. This puts the field in the state of the
    // initial button: disabled and showing kLocalServer, or enabled and showing the remote name.
    Sync();
    // Only m_local is watched. The two buttons are auto-exclusive inside one group box, so every
    // switch between them toggles m_local exactly once.
    connect(m_local, &QRadioButton::toggled, this, [this] { Sync(); });
}

// Keeps the field and m_remoteText in step. Switching to Local saves the text only while the field
// is still enabled, meaning it held remote text, then shows kLocalServer and disables the field.
// Switching back re-enables the field, restores the saved text and focuses it. For example, typing
// "host1", clicking Local and then Remote brings "host1" back instead of the local name.
void ServerLocationDialog::Sync() {
    if (m_local->isChecked()) {
        if (m_name->isEnabled())
            m_remoteText = m_name->text();
        m_name->setText(kLocalServer);
        m_name->setEnabled(false);
    } else {
        m_name->setEnabled(true);
        m_name->setText(m_remoteText);
        m_name->setFocus();
    }
}

// Reports the field's text whatever it currently shows, so with Local checked the name is
// kLocalServer. The remote flag comes only from the Remote button.
LocationChoice ServerLocationDialog::Choice() const {
    return {m_remote->isChecked(), m_name->text().toStdString()};
}

// CheckLocationChoice returns a message when the choice is rejected. The message is shown and the
// method returns without closing, so the user can edit the name. Only an empty result lets
// QDialog::accept close the dialog as Accepted.
void ServerLocationDialog::accept() {
    if (auto message = CheckLocationChoice(Choice())) {
        m_show(this, *message);
        return;
    }
    QDialog::accept();
}

// ---------------------------------------------------------------------------------------------

UpdateRateDialog::UpdateRateDialog(std::uint32_t current, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Device Update Rate");
    setObjectName("IDD_DEVICE_UPDATE_RATE");
    // The field starts with the current rate in decimal. The validator, owned by the field, limits
    // typing to integers from 0 to kMaxUpdateRate. Text the validator only deems intermediate,
    // such as an empty field, can still be present when OK is pressed.
    m_rate = new QLineEdit(QString::number(current), this);
    m_rate->setValidator(new QIntValidator(0, static_cast<int>(kMaxUpdateRate), m_rate));
    auto* form = new QFormLayout;
    form->addRow("Device Update Rate (ms):", m_rate);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
}

// Parses the field with ParseUpdateRate. Any text it refuses yields 0, so an emptied field returns
// 0 rather than the rate the dialog started with.
std::uint32_t UpdateRateDialog::Rate() const {
    return ParseUpdateRate(m_rate->text().toStdString()).value_or(0);
}

// ---------------------------------------------------------------------------------------------

PollOptionsDialog::PollOptionsDialog(ReadSource current, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Sync Poll Options");
    setObjectName("IDD_SYNC_POLL_OPTIONS");
    auto* group = new QGroupBox("Poll Options", this);
    m_device = new QRadioButton("Device ", group);
    m_cache = new QRadioButton("Cache", group);
    auto* g = new QVBoxLayout(group);
    g->addWidget(m_device);
    g->addWidget(m_cache);
    (current == ReadSource::Device ? m_device : m_cache)->setChecked(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(OkCancel(this));
}

// Returns Device only when its button is checked, and Cache otherwise, mirroring the constructor's
// choice.
ReadSource PollOptionsDialog::Source() const {
    return m_device->isChecked() ? ReadSource::Device : ReadSource::Cache;
}

// ---------------------------------------------------------------------------------------------

WriteValueDialog::WriteValueDialog(const std::string& id, VARTYPE vt, const std::string& current,
                                   MessageShow show, QWidget* parent)
    : QDialog(parent), m_show(std::move(show)), m_vt(vt) {
    setWindowTitle("Write Value");
    setObjectName("IDD_WRITE_VALUE");
    auto* form = new QFormLayout;
    auto* idLabel = new QLabel(Q(id), this);
    // The id and current-value labels can be selected with the mouse, so their text can be copied
    // but not edited.
    idLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow("Item ID:", idLabel);
    form->addRow("Item Type:", new QLabel(Q(VarTypeName(vt)), this));
    auto* currentLabel = new QLabel(Q(current), this);
    currentLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow("Current Value:", currentLabel);
    // The edit starts with the current value fully selected, so typing replaces it. Pressing OK
    // without typing writes the same text back.
    m_value = new QLineEdit(Q(current), this);
    m_value->setMinimumWidth(320);
    m_value->selectAll();
    form->addRow("New Item Value:", m_value);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
}

// ConvertForWrite turns the text into a Variant of the item's type m_vt. On failure the
// invalid-value message is shown and the dialog stays open. On success the Variant is stored
// before closing, so Value only holds a result after an accepted run.
void WriteValueDialog::accept() {
    auto converted = ConvertForWrite(m_value->text().toStdString(), m_vt);
    if (!converted) {
        m_show(this, String(Ids::InvalidValue));
        return;
    }
    m_converted = std::move(*converted);
    QDialog::accept();
}

// ---------------------------------------------------------------------------------------------

WriteToSelectedDialog::WriteToSelectedDialog(std::vector<BulkWriteLine> lines, MessageShow show,
                                             QWidget* parent)
    : QDialog(parent), m_show(std::move(show)), m_lines(std::move(lines)) {
    setWindowTitle("Write To Selected");
    setObjectName("IDD_WRITE_TO_SELECTED");
    m_list = new QTreeWidget(this);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    // Extended selection lets several rows be selected, but Apply changes only the first selected
    // one.
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setHeaderLabels({String(Ids::BulkColumnItemId), String(Ids::BulkColumnType),
                             String(Ids::BulkColumnCurrent), String(Ids::BulkColumnNew)});
    m_list->setMinimumSize(640, 260);
    m_value = new QLineEdit(this);
    auto* apply = new QPushButton("Apply", this);
    // Apply is the default button and OK is not auto-default, so Enter in the value field applies
    // the text to the line instead of closing the dialog.
    apply->setDefault(true);
    apply->setAutoDefault(true);
    auto* edit = new QHBoxLayout;
    edit->addWidget(new QLabel("New Item Value:", this));
    edit->addWidget(m_value, 1);
    edit->addWidget(apply);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setAutoDefault(false);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, &WriteToSelectedDialog::Apply);
    // Clicking a row copies that line's pending new value into the edit. The item's top-level
    // index equals its line index because Fill adds one item per line in order and sorting is
    // never turned on.
    connect(m_list, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        const int i = m_list->indexOfTopLevelItem(item);
        if (i >= 0)
            m_value->setText(Q(m_lines[static_cast<std::size_t>(i)].newValue));
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(edit);
    layout->addWidget(box);
    // After Fill, the first row becomes current and its value is shown, so Apply has a line to
    // work on even before any click.
    Fill();
    if (m_list->topLevelItemCount() > 0) {
        m_list->setCurrentItem(m_list->topLevelItem(0));
        m_value->setText(Q(m_lines.front().newValue));
    }
    // Columns are sized after the resize, from the viewport width. When that width is 100 or less,
    // as it can be before the dialog is shown, 680 is used instead. For 680 the first three
    // columns get 272, 98 and 170 pixels. The fourth column is left to the header.
    resize(720, 380);
    const int w = m_list->viewport()->width() > 100 ? m_list->viewport()->width() : 680;
    m_list->setColumnWidth(0, w * 40 / 100);
    m_list->setColumnWidth(1, w * 10 / 100 + 30);
    m_list->setColumnWidth(2, w * 25 / 100);
}

// Rebuilds the list from m_lines, one item per line in order. The columns are id, type name,
// current value and new value, so list index i is line i.
void WriteToSelectedDialog::Fill() {
    m_list->clear();
    for (const BulkWriteLine& l : m_lines)
        m_list->addTopLevelItem(
            new QTreeWidgetItem(QStringList{Q(l.id), Q(VarTypeName(l.vt)), Q(l.current), Q(l.newValue)}));
}

// Works on the first selected item, or the current item when nothing is selected, and does nothing
// if neither exists. ApplyBulkValue checks the edit text against that line. On failure the
// invalid-value message is shown and the list row is not touched.
void WriteToSelectedDialog::Apply() {
    const auto selected = m_list->selectedItems();
    QTreeWidgetItem* item = selected.isEmpty() ? m_list->currentItem() : selected.front();
    if (!item)
        return;
    const int i = m_list->indexOfTopLevelItem(item);
    if (i < 0)
        return;
    BulkWriteLine& line = m_lines[static_cast<std::size_t>(i)];
    if (!ApplyBulkValue(line, m_value->text().toStdString())) {
        m_show(this, String(Ids::InvalidValue));
        return;
    }
    // Column 3 is the New column. Its text is read back from the line, so it shows the form
    // ApplyBulkValue stored rather than the raw edit text.
    item->setText(3, Q(line.newValue));
}

// ---------------------------------------------------------------------------------------------

AddTagDialog::AddTagDialog(QWidget* parent) : QDialog(parent) {
    // The dialog does no checking of its own. MainWindow::AddTag runs CheckAddTagName on the name
    // after OK.
    setWindowTitle("Add Tag");
    setObjectName("IDD_ADD_TAG");
    m_name = new QLineEdit(this);
    m_name->setMinimumWidth(320);
    auto* form = new QFormLayout;
    form->addRow("Full Tag Name:", m_name);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
}

// Returns the text exactly as typed, including any surrounding spaces.
std::string AddTagDialog::Name() const {
    return m_name->text().toStdString();
}

}  // namespace orvalis::viewer::ui
