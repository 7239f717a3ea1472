/*
 * Builds a two-tab dialog over a DeviceWizardModel: the constructor creates the "Device" and
 * "Advanced" pages, copies the model into the widgets and hides the rows an unmanaged device
 * lacks. Widgets and model stay in step in both directions. FillFields writes model to widgets,
 * ReadFields writes widgets to model, and typing in the device field pushes that text into the
 * model at once. On OK the pages are read and validated. A missing template is settled through a
 * three-way question before validating again, and any other problem switches to its page, shows an
 * error and focuses its field. Test looks up the host through the server, and GenerateTemplate
 * adds a template made from MIBs to the device list.
 */
#include "editor/dialogs/ui/device_wizard.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "editor/dialogs/host_lookup.h"
#include "editor/dialogs/store_access.h"
#include "editor/dialogs/ui/message_box.h"
#include "editor/dialogs/ui/texts.h"
#include "editor/templates/ui/template_wizard.h"

namespace orvalis::editor::dialogs {

namespace {

// An editable combo whose typed text is never added to its list (NoInsert), so the entries stay
// exactly those given and typed text lives only as the current text.
QComboBox* EditableList(const std::vector<std::string>& entries, const char* objectName) {
    auto* box = new QComboBox;
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    for (const std::string& e : entries)
        box->addItem(Q(e));
    box->setObjectName(QString::fromLatin1(objectName));
    return box;
}

// A width of 0 leaves the edit free to stretch; the Advanced page passes 120 to keep its number
// fields narrow.
QLineEdit* Edit(const char* objectName, int width = 0) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(objectName));
    if (width > 0)
        edit->setMaximumWidth(width);
    return edit;
}

// The buddy makes the label's & mnemonic move focus to the field; an object name is given only to
// labels that are looked up later or shown and hidden.
QLabel* Label(const QString& text, QWidget* buddy, const char* objectName = nullptr) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    if (objectName)
        label->setObjectName(QString::fromLatin1(objectName));
    return label;
}

// An exact match selects that entry; otherwise the index becomes -1 and the text goes into the
// edit field. For example, with "public" in the list the entry "public" is selected, while "other"
// leaves no entry selected and shows "other". Empty text skips the search and clears the
// selection.
void SetEditText(QComboBox* box, const std::string& text) {
    const int index = text.empty() ? -1 : box->findText(Q(text), Qt::MatchExactly);
    box->setCurrentIndex(index);
    if (index < 0)
        box->setEditText(Q(text));
}

}  // namespace

// The pages must exist before FillFields writes into them. ShowKind must come after both builders,
// because each adds its SNMP-only widgets to m_managedOnly.
DeviceWizard::DeviceWizard(DeviceWizardModel& model, IServerInterface* server, QWidget* parent)
    : QDialog(parent), m_model(model), m_server(server) {
    setObjectName(QStringLiteral("IDD_DEVICE_WIZARD"));
    setWindowTitle(Text(IDS_DEVICE_WIZARD));
    m_pages = new QTabWidget;
    m_pages->addTab(BuildDevicePage(), Text(IDS_PAGE_DEVICE));
    m_pages->addTab(BuildAdvancedPage(), Text(IDS_PAGE_ADVANCED));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addWidget(buttons);
    FillFields();
    ShowKind();
    resize(500, 320);
}

void DeviceWizard::ShowKind() {
    // The rows of an SNMP device: the community, Vorerid Ididero and the template generator on the
    // "Device" page, the items per message and the SNMP version on the "Advanced" page.
    const bool managed = !m_model.IsUnmanaged();
    // Visibility follows only the model's IsUnmanaged, for widgets on both pages alike.
    for (QWidget* w : m_managedOnly)
        w->setVisible(managed);
}

void DeviceWizard::DeviceTextChanged() {
    // FillFields sets m_filling while it writes the device text, which emits editTextChanged;
    // without this return, the half-filled retries and skip count would be pushed into the model.
    if (m_filling)
        return;
    // A new kind may bring its own retries and skip count where the user left the defaults.
    m_model.retriesText = m_retries->text().toStdString();
    m_model.skipCountText = m_skipCount->text().toStdString();
    m_model.SetDeviceText(m_device->currentText().toStdString());
    // Written back because SetDeviceText may have replaced them; these setText calls do not
    // re-enter this slot, which is connected only to the device field.
    m_retries->setText(Q(m_model.retriesText));
    m_skipCount->setText(Q(m_model.skipCountText));
    ShowKind();
    UpdateNetworkAnalyst();
}

// Column 0 holds labels, column 1 stretches, and column 2 (at least 90 pixels) holds the Test
// button and the community example; fields spanning columns 1–2 take both. Each line's last
// addWidget advances row.
QWidget* DeviceWizard::BuildDevicePage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("IDD_DEVICE_INFORMATION"));
    m_name = Edit("IDC_DEVICE_NAME");
    m_device = EditableList(m_model.DeviceTypeChoices(), "IDC_DEVICE_TYPE");
    auto* generate = new QPushButton(tr("Generate Device Template"));
    generate->setObjectName(QStringLiteral("IDC_GENERATE_TEMPLATE"));
    m_address = Edit("IDC_DEVICE_ADDRESS");
    auto* test = new QPushButton(tr("Test"));
    test->setObjectName(QStringLiteral("IDC_TEST_ADDRESS"));
    m_community = EditableList(DeviceWizardModel::CommunityChoices(), "IDC_COMMUNITY");
    auto* example = new QLabel(tr("(e.g. public)"));
    example->setObjectName(QStringLiteral("IDC_COMMUNITY_EXAMPLE"));
    example->setEnabled(false);
    m_description = Edit("IDC_DEVICE_DESCRIPTION");
    m_networkAnalyst = new QCheckBox(tr("Enable Vorerid Ididero (only for switches)"));
    m_networkAnalyst->setObjectName(QStringLiteral("IDC_ENABLE_NETWORK_ANALYST"));

    auto* grid = new QGridLayout(page);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(2, 90);
    int row = 0;
    grid->addWidget(Label(tr("&Name:"), m_name), row, 0);
    grid->addWidget(m_name, row++, 1, 1, 2);
    grid->addWidget(Label(tr("&Device:"), m_device), row, 0);
    grid->addWidget(m_device, row++, 1, 1, 2);
    grid->addWidget(generate, row++, 1, 1, 2, Qt::AlignRight);
    grid->addWidget(Label(tr("&Hostname or\nIP Address:"), m_address), row, 0);
    grid->addWidget(m_address, row, 1);
    grid->addWidget(test, row++, 2);
    grid->addWidget(Label(tr("&Community:"), m_community, "IDC_COMMUNITY_LABEL"), row, 0);
    grid->addWidget(m_community, row, 1);
    grid->addWidget(example, row++, 2);
    grid->addWidget(Label(tr("D&escription:"), m_description), row, 0);
    grid->addWidget(m_description, row++, 1, 1, 2);
    grid->addWidget(m_networkAnalyst, row++, 1, 1, 2);
    grid->setRowStretch(row, 1);

    // The community label is found by the object name given at its creation, because Label's
    // result was not kept; findChild finds it because adding it to the page's grid made the page
    // its parent. This assignment starts the list, which BuildAdvancedPage then extends.
    m_managedOnly = {m_community, example, m_networkAnalyst, generate,
                     page->findChild<QLabel*>("IDC_COMMUNITY_LABEL")};
    connect(test, &QPushButton::clicked, this, &DeviceWizard::Test);
    connect(generate, &QPushButton::clicked, this, &DeviceWizard::GenerateTemplate);
    // editTextChanged fires both for typing and for choosing an entry, since choosing one replaces
    // the edit text.
    connect(m_device, &QComboBox::editTextChanged, this, &DeviceWizard::DeviceTextChanged);
    return page;
}

QWidget* DeviceWizard::BuildAdvancedPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("IDD_DEVICE_ADVANCED"));
    m_timeOut = Edit("IDC_TIMEOUT", 120);
    m_retries = Edit("IDC_RETRIES", 120);
    m_skipCount = Edit("IDC_SKIP_COUNT", 120);
    m_maxPollItems = Edit("IDC_MAX_POLL_ITEMS", 120);
    m_snmpVersion = new QComboBox;
    m_snmpVersion->setObjectName(QStringLiteral("IDC_SNMP_VERSION"));
    for (const std::string& v : DeviceWizardModel::SnmpVersionChoices())
        m_snmpVersion->addItem(Q(v));
    m_snmpVersion->setMaximumWidth(120);
    // The image file choices come from the model's environment images, read from the store.
    m_imageFile = EditableList(m_model.Environment().images, "IDC_IMAGE_FILE");

    auto* grid = new QGridLayout(page);
    grid->setColumnStretch(2, 1);
    int row = 0;
    grid->addWidget(Label(tr("Device &Time Out (ms):"), m_timeOut), row, 0);
    grid->addWidget(m_timeOut, row++, 1);
    grid->addWidget(Label(tr("Device &Retries:"), m_retries), row, 0);
    grid->addWidget(m_retries, row++, 1);
    grid->addWidget(Label(tr("&Skip Count:"), m_skipCount), row, 0);
    grid->addWidget(m_skipCount, row++, 1);
    auto* maxPollLabel = Label(tr("No of &Items / Message:"), m_maxPollItems, "IDC_MAX_POLL_ITEMS_LABEL");
    grid->addWidget(maxPollLabel, row, 0);
    grid->addWidget(m_maxPollItems, row++, 1);
    auto* versionLabel = Label(tr("SNMP &Version"), m_snmpVersion, "IDC_SNMP_VERSION_LABEL");
    grid->addWidget(versionLabel, row, 0);
    grid->addWidget(m_snmpVersion, row++, 1);
    auto* imageLabel = Label(tr("I&mage File:"), m_imageFile, "IDC_IMAGE_FILE_LABEL");
    grid->addWidget(imageLabel, row, 0);
    grid->addWidget(m_imageFile, row++, 1, 1, 2);
    grid->setRowStretch(row, 1);

    // Appends rather than assigns, so it relies on the constructor building the Device page first.
    m_managedOnly.insert(m_managedOnly.end(), {maxPollLabel, m_maxPollItems, versionLabel, m_snmpVersion});
    // Set once here from the model and not in ShowKind, so a change of device text never shows or
    // hides the image file row.
    imageLabel->setVisible(m_model.ShowsImageFile());
    m_imageFile->setVisible(m_model.ShowsImageFile());
    return page;
}

void DeviceWizard::FillFields() {
    // Guards DeviceTextChanged against the editTextChanged that SetEditText on the device field
    // emits below.
    m_filling = true;
    m_name->setText(Q(m_model.name));
    SetEditText(m_device, m_model.device);
    m_address->setText(Q(m_model.address));
    SetEditText(m_community, m_model.community);
    m_description->setText(Q(m_model.description));
    m_networkAnalyst->setChecked(m_model.enableNetworkAnalyst);
    m_timeOut->setText(Q(m_model.timeOutText));
    m_retries->setText(Q(m_model.retriesText));
    m_skipCount->setText(Q(m_model.skipCountText));
    m_maxPollItems->setText(Q(m_model.maxPollItemsText));
    m_snmpVersion->setCurrentIndex(m_model.snmpVersionIndex);
    SetEditText(m_imageFile, m_model.imageFile);
    m_filling = false;
    // Called after the guard is lifted, because during filling DeviceTextChanged returned before
    // it could update the checkbox.
    UpdateNetworkAnalyst();
}

void DeviceWizard::ReadFields() {
    m_model.name = m_name->text().toStdString();
    // The device text goes through SetDeviceText rather than a plain assignment, as in
    // DeviceTextChanged. The combos are read through currentText, so typed text absent from the
    // lists is kept.
    m_model.SetDeviceText(m_device->currentText().toStdString());
    m_model.address = m_address->text().toStdString();
    m_model.community = m_community->currentText().toStdString();
    m_model.description = m_description->text().toStdString();
    m_model.enableNetworkAnalyst = m_networkAnalyst->isChecked();
    m_model.timeOutText = m_timeOut->text().toStdString();
    m_model.retriesText = m_retries->text().toStdString();
    m_model.skipCountText = m_skipCount->text().toStdString();
    m_model.maxPollItemsText = m_maxPollItems->text().toStdString();
    m_model.snmpVersionIndex = m_snmpVersion->currentIndex();
    m_model.imageFile = m_imageFile->currentText().toStdString();
}

void DeviceWizard::UpdateNetworkAnalyst() {
    // Only enables or disables the checkbox; whether it is shown at all is ShowKind's business.
    m_networkAnalyst->setEnabled(!m_device->currentText().isEmpty());
}

void DeviceWizard::ShowPage(WizardPage page) {
    // Index 0 is the "Device" tab and 1 the "Advanced" tab, in the constructor's addTab order;
    // every page other than Device maps to 1.
    m_pages->setCurrentIndex(page == WizardPage::Device ? 0 : 1);
}

// Maps a problem's control id to its widget. Ids not listed here give null, and accept then moves
// no focus.
QWidget* DeviceWizard::Control(int id) const {
    switch (id) {
        case IDC_DEVICE_NAME:
            return m_name;
        case IDC_DEVICE_TYPE:
            return m_device;
        case IDC_TIMEOUT:
            return m_timeOut;
        case IDC_RETRIES:
            return m_retries;
        case IDC_SKIP_COUNT:
            return m_skipCount;
        case IDC_MAX_POLL_ITEMS:
            return m_maxPollItems;
        case IDC_SNMP_VERSION:
            return m_snmpVersion;
        default:
            return nullptr;
    }
}

void DeviceWizard::accept() {
    // Fields first, so Validate judges what is on screen.
    ReadFields();
    auto problem = m_model.Validate();
    // A missing template is handled before any other problem. If the question does not settle it,
    // focus goes to the device field and the wizard stays open.
    if (problem && problem->kind == WizardProblem::Kind::TemplateNotFound) {
        ShowPage(problem->page);
        if (!SettleMissingTemplate()) {
            m_device->setFocus();
            return;
        }
        // Validated again because UseGenericDevice changed the model. This second result takes the
        // usual path below, so even another TemplateNotFound is only shown as a message.
        problem = m_model.Validate();
    }
    if (!problem) {
        QDialog::accept();
        return;
    }
    ShowPage(problem->page);
    ShowMessage(this, MessageIcon::Error, problem->message);
    if (QWidget* control = Control(problem->control)) {
        control->setFocus();
        // The text is selected so the user can type over it; a combo only receives focus.
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->selectAll();
    }
}

// The one place that settles a managed device without a device type ("Device Template Not
// Found"): true when the wizard may go on with OK.
bool DeviceWizard::SettleMissingTemplate() {
    // GenerateTemplate and Cancel both return false; only UseGeneric lets OK go on.
    switch (AskTemplateNotFound(this)) {
        case TemplateAnswer::GenerateFromMib:
            // The generator puts the new template into the "Device:" list; the wizard stays open so
            // that the user sees it chosen and presses OK again.
            GenerateTemplate();
            return false;
        case TemplateAnswer::UseGeneric:
            // A managed device without a template: the user adds its tags.
            m_model.UseGenericDevice();
            // Shows the model's new device text. This also emits editTextChanged, so
            // DeviceTextChanged passes the same text back to the model and rereads retries and
            // skip count.
            SetEditText(m_device, m_model.device);
            return true;
        case TemplateAnswer::Cancel:
            break;
    }
    return false;
}

void DeviceWizard::Test() {
    // The wait cursor covers only the blocking lookup and is restored before the message box. The
    // address is trimmed; a found host gives an information box, otherwise an error.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const HostLookupAnswer answer = LookUpHost(m_server, Trimmed(m_address->text().toStdString()));
    QApplication::restoreOverrideCursor();
    ShowMessage(this, answer.found ? MessageIcon::Information : MessageIcon::Error, answer.message);
}

void DeviceWizard::GenerateTemplate() {
    // Read first, so the generator receives the address, community and name as typed.
    ReadFields();
    // With no SNMP version selected (index -1), the model's storedSnmpVersion is used; index 1
    // gives 1.
    const int version = m_model.snmpVersionIndex >= 0 ? m_model.snmpVersionIndex : m_model.storedSnmpVersion;
    const auto name = templates::ui::GenerateTemplateFromMibs(
        this, {Trimmed(m_model.address), Trimmed(m_model.community), version, m_model.TrimmedName()},
        m_server);
    // Without a name, the list and the current device stay as they were.
    if (!name)
        return;
    // The new template joins the "Device:" list (sorted) and becomes the device type.
    const QString text = QString::fromStdString(*name);
    // Inserted before the first entry that is not less than it, ignoring case: with "Alpha" and
    // "Gamma", "beta" lands at 1. The presence test is exact and case-sensitive, so an entry
    // differing only in case is still added.
    if (m_device->findText(text) < 0) {
        int at = 0;
        while (at < m_device->count() && m_device->itemText(at).compare(text, Qt::CaseInsensitive) < 0)
            ++at;
        m_device->insertItem(at, text);
    }
    // On an editable combo this sets the edit text, which runs DeviceTextChanged and so gives the
    // model the new device type.
    m_device->setCurrentText(text);
}

}  // namespace orvalis::editor::dialogs
