/*
 * Builds a three-page wizard that collects a device type with its port count, a list of MIB files
 * and a template name, plus a progress dialog that runs the generator on a worker thread.
 * TemplateWizard::Request gathers the pages' answers into a TemplateRequest.
 * GenerateTemplateFromMibs asks about a missing address, runs the wizard, adds the device's
 * address, community and SNMP version, and passes the request to GenerationDialog. Start launches
 * the worker, whose callbacks reach the widgets only through calls queued to the GUI thread and
 * guarded by a QPointer. The atomic m_cancel is the flag that Cancel and the destructor use to
 * stop the generator. Finished, queued by the worker after the generator returns, joins the thread
 * and closes the dialog.
 */
#include "editor/templates/ui/template_wizard.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "editor/templates/template_texts.h"

namespace orvalis::templates::ui {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Modal warning with the wizard's caption; it blocks until the user dismisses it.
void Warn(QWidget* parent, const std::string& text) {
    QMessageBox::warning(parent, QObject::tr("Generate Template Wizard"), Q(text));
}

}  // namespace

// ---- device type ----

DeviceTypePage::DeviceTypePage() {
    setObjectName(QStringLiteral("TGWizPageDevType"));
    setTitle(tr("Device type"));
    setSubTitle(tr("Choose the kind of device the template is for."));
    // The button ids are the device-type constants, so checkedId() is the device type with no
    // mapping.
    m_types = new QButtonGroup(this);
    auto* grid = new QGridLayout(this);
    const std::pair<int, QString> types[] = {{kUps1Phase, tr("UPS (1 phase)")},
                                             {kUps3Phase, tr("UPS (3 phase)")},
                                             {kSwitch, tr("Switch")},
                                             {kOther, tr("Other")}};
    // Both port boxes start at 1 and accept only kMinPorts..kMaxPorts.
    auto ports = [](const char* name) {
        auto* box = new QSpinBox;
        box->setObjectName(QLatin1String(name));
        box->setRange(kMinPorts, kMaxPorts);
        box->setValue(1);
        return box;
    };
    m_switchPorts = ports("IDC_SWITCH_PORTS");
    m_otherPorts = ports("IDC_OTHER_PORTS");
    int row = 0;
    for (const auto& [id, text] : types) {
        auto* radio = new QRadioButton(text);
        radio->setObjectName(QStringLiteral("IDC_TYPE_%1").arg(id));
        m_types->addButton(radio, id);
        grid->addWidget(radio, row, 0);
        // Only the Switch and Other rows get a port label and box, in columns 1 and 2; the UPS
        // rows hold the radio alone.
        if (id == kSwitch || id == kOther) {
            QSpinBox* box = id == kSwitch ? m_switchPorts : m_otherPorts;
            grid->addWidget(new QLabel(Q(id == kSwitch ? texts::kSwitchPorts : texts::kOtherPorts)), row, 1);
            grid->addWidget(box, row, 2);
        }
        ++row;
    }
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
    // This check happens before the idToggled connection exists, so UpdatePorts is called by hand
    // below. With UPS (1 phase) chosen, it leaves both boxes disabled.
    m_types->button(kUps1Phase)->setChecked(true);
    connect(m_types, &QButtonGroup::idToggled, this, [this] { UpdatePorts(); });
    UpdatePorts();
}

// The constructor checks one button, and the group is exclusive by default, so this is never the
// -1 that QButtonGroup returns when nothing is checked.
int DeviceTypePage::DeviceType() const {
    return m_types->checkedId();
}

// Only the chosen type's box counts. For example, Switch with its box at 24 gives 24 whatever the
// Other box holds; both UPS types give 1.
int DeviceTypePage::Ports() const {
    return DeviceType() == kSwitch  ? m_switchPorts->value()
           : DeviceType() == kOther ? m_otherPorts->value()
                                    : 1;
}

void DeviceTypePage::SetDeviceType(int type) {
    if (QAbstractButton* b = m_types->button(type))
        b->setChecked(true);
}

void DeviceTypePage::UpdatePorts() {
    m_switchPorts->setEnabled(DeviceType() == kSwitch);
    m_otherPorts->setEnabled(DeviceType() == kOther);
}

bool DeviceTypePage::validatePage() {
    // The boxes only take 1 to 99; a number typed beyond that is taken back to the range here.
    for (QSpinBox* box : {m_switchPorts, m_otherPorts})
        box->interpretText();
    // Ports() re-reads the box values after interpretText has committed any text still being
    // typed.
    return Ports() >= kMinPorts && Ports() <= kMaxPorts;
}

// ---- private MIB files ----

MibFilesPage::MibFilesPage() {
    setObjectName(QStringLiteral("TGWizPageMibs"));
    setTitle(tr("Private MIB files"));
    setSubTitle(tr("Add the device maker's MIB files (and the private modules they import)."));
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("IDC_MIB_LIST"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* add = new QPushButton(tr("Add..."));
    add->setObjectName(QStringLiteral("IDC_MIB_ADD"));
    auto* remove = new QPushButton(tr("Delete"));
    remove->setObjectName(QStringLiteral("IDC_MIB_DELETE"));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, &MibFilesPage::Add);
    connect(remove, &QPushButton::clicked, this, &MibFilesPage::Delete);
}

// Cancelling the file dialog returns an empty list, which adds nothing.
void MibFilesPage::Add() {
    const QStringList files = QFileDialog::getOpenFileNames(
        this, tr("Add MIB Files"), QString(), tr("MIB Files (*.mib *.my *.txt *.mi2);;All Files (*)"));
    AddFiles(files);
}

// Paths are not checked for duplicates; a file added twice appears twice in Files().
void MibFilesPage::AddFiles(const QStringList& files) {
    for (const QString& f : files)
        m_list->addItem(f);
}

// takeItem only detaches the item, so the delete frees it. Each row is looked up again from the
// item, because earlier removals shift the rows below them.
void MibFilesPage::Delete() {
    for (QListWidgetItem* item : m_list->selectedItems())
        delete m_list->takeItem(m_list->row(item));
}

std::vector<std::string> MibFilesPage::Files() const {
    std::vector<std::string> files;
    for (int i = 0; i < m_list->count(); ++i)
        files.push_back(m_list->item(i)->text().toStdString());
    return files;
}

// ---- output ----

OutputPage::OutputPage(const std::string& name) {
    setObjectName(QStringLiteral("TGWizPageOutput"));
    setTitle(tr("Template name"));
    setSubTitle(tr("The template is written to the template folder under this name, with \".csv\"."));
    m_name = new QLineEdit(Q(name));
    m_name->setObjectName(QStringLiteral("IDC_TEMPLATE_NAME"));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(tr("Template &name:")), 0, 0);
    layout->addWidget(m_name, 0, 1);
    layout->setRowStretch(1, 1);
}

// Trims blanks, so a name of only spaces reads as empty.
std::string OutputPage::Name() const {
    return m_name->text().trimmed().toStdString();
}

void OutputPage::SetName(const std::string& name) {
    m_name->setText(Q(name));
}

// For example, "  " trims to "" and is refused with the name prompt. "a/b", "." and ".." are
// refused with the second warning.
bool OutputPage::validatePage() {
    if (Name().empty()) {
        Warn(this, texts::kEnterName);
        return false;
    }
    // The name becomes a file name in the template folder; a "/" would put the file elsewhere.
    if (Name().find('/') != std::string::npos || Name() == "." || Name() == "..") {
        Warn(this, "A template name cannot contain \"/\".");
        return false;
    }
    return true;
}

// ---- wizard ----

TemplateWizard::TemplateWizard(QWidget* parent, const std::string& defaultName) : QWizard(parent) {
    setObjectName(QStringLiteral("IDD_TEMPLATE_WIZARD"));
    setWindowTitle(Q(texts::kWizardTitle));
    setWizardStyle(QWizard::ClassicStyle);
    m_type = new DeviceTypePage;
    m_files = new MibFilesPage;
    m_output = new OutputPage(defaultName);
    // Pages run in the order added: type, MIB files, name.
    addPage(m_type);
    addPage(m_files);
    addPage(m_output);
    resize(520, 360);
}

// Reads the widgets live, so it works before or after exec. address, community and snmpVersion
// keep TemplateRequest's defaults here.
TemplateRequest TemplateWizard::Request() const {
    TemplateRequest r;
    r.deviceType = m_type->DeviceType();
    r.ports = m_type->Ports();
    r.mibFiles = m_files->Files();
    r.name = m_output->Name();
    return r;
}

// ---- progress ----

GenerationDialog::GenerationDialog(QWidget* parent, TemplateRequest request, IServerInterface* server)
    : QDialog(parent), m_request(std::move(request)), m_server(server) {
    setObjectName(QStringLiteral("IDD_GENERATING_TEMPLATE"));
    setWindowTitle(Q(texts::kProgressTitle));
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("IDC_PROGRESS_LIST"));
    m_bar = new QProgressBar;
    m_bar->setObjectName(QStringLiteral("IDC_PROGRESS_BAR"));
    m_bar->setRange(0, 100);
    m_cancelButton = new QPushButton(tr("Cancel"));
    m_cancelButton->setObjectName(QStringLiteral("IDCANCEL"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_bar);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_cancelButton);
    layout->addLayout(row);
    // Cancel goes through the overridden reject, so while the generation runs it only asks it to
    // stop.
    connect(m_cancelButton, &QPushButton::clicked, this, &GenerationDialog::reject);
    resize(460, 300);
}

// Sets the flag before joining, so destruction waits until the generator notices it and returns.
// The worker's queued Finished then finds its QPointer null and does nothing.
GenerationDialog::~GenerationDialog() {
    m_cancel = true;
    if (m_worker.joinable())
        m_worker.join();
}

void GenerationDialog::Start() {
    m_running = true;
    // Restored in Finished.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The QPointer turns null when the dialog is destroyed; each queued lambda checks it before
    // touching a widget.
    QPointer<GenerationDialog> self(this);
    GeneratorCallbacks callbacks;
    // The worker reaches the window only through queued calls; a message box waits for OK, as the
    // generation did in the original, so the user reads messages in their order.
    callbacks.progress = [self](const std::string& text) {
        // Called from the worker thread, invokeMethod queues the functor to run on the dialog's
        // thread.
        QMetaObject::invokeMethod(self, [self, text] {
            if (self) {
                self->m_list->addItem(Q(text));
                self->m_list->scrollToBottom();
            }
        });
    };
    callbacks.percent = [self](int value) {
        QMetaObject::invokeMethod(self, [self, value] {
            if (self)
                self->m_bar->setValue(value);
        });
    };
    callbacks.message = [self, this](const std::string& text) {
        // Generator error lines are trimmed and listed, never shown as boxes, and they are still
        // listed after Cancel.
        if (text.starts_with("MIB Generator Error")) {
            QMetaObject::invokeMethod(self, [self, text] {
                if (self)
                    self->m_list->addItem(Q(text).trimmed());
            });
            return;
        }
        // Once m_cancel is set, by Cancel or the destructor, the worker no longer stops to wait
        // for a box.
        if (m_cancel)
            return;
        // With BlockingQueuedConnection the worker thread waits here until the box has been
        // answered on the GUI thread.
        QMetaObject::invokeMethod(
            self, [self, text] { QMessageBox::information(self, Q(texts::kProgressTitle), Q(text)); },
            Qt::BlockingQueuedConnection);
    };
    // The generator reads the same atomic that reject and the destructor set.
    callbacks.cancel = &m_cancel;
    callbacks.server = m_server;
    // The callbacks are copied into the thread. Through this, the worker reads only m_request,
    // which lives until the destructor's join.
    m_worker = std::thread([this, self, callbacks] {
        TemplateResult result = GenerateDeviceTemplate(m_request, callbacks);
        // The result is copied into the queued lambda and is stored on the GUI thread before
        // Finished reads it.
        QMetaObject::invokeMethod(self, [self, result] {
            if (self) {
                self->m_result = result;
                self->Finished();
            }
        });
    });
}

// Runs on the GUI thread after the worker has posted its last call, so the join waits at most for
// the thread to return.
void GenerationDialog::Finished() {
    m_running = false;
    if (m_worker.joinable())
        m_worker.join();
    QApplication::restoreOverrideCursor();
    m_cancelButton->setEnabled(false);
    // After a failure or a Cancel the dialog closes at once with Rejected. It calls
    // QDialog::reject directly, although m_running is already false at this point.
    if (!m_result.written) {
        QDialog::reject();
        return;
    }
    // The end message stays in view for a second.
    QTimer::singleShot(1000, this, [this] { accept(); });
}

// Cancel, Escape and closing the window all come here. While the worker runs, the dialog stays
// open until Finished.
void GenerationDialog::reject() {
    if (m_running) {
        // Cancel: the worker stops at its next statement and Finished() closes the window.
        m_cancel = true;
        m_cancelButton->setEnabled(false);
        m_list->addItem(tr("Cancelling..."));
        return;
    }
    QDialog::reject();
}

std::optional<std::string> GenerateTemplateFromMibs(QWidget* parent, const DeviceTarget& target,
                                                    IServerInterface* server) {
    // With no address, the user must press OK to go on; Cancel or closing the question returns
    // nullopt.
    if (target.address.empty() &&
        QMessageBox::question(parent, Q(texts::kWizardTitle), Q(texts::kNoAddress),
                              QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return std::nullopt;
    TemplateWizard wizard(parent, target.deviceName);
    if (wizard.exec() != QDialog::Accepted)
        return std::nullopt;
    TemplateRequest request = wizard.Request();
    request.address = target.address;
    // An empty community falls back to "public".
    request.community = target.community.empty() ? "public" : target.community;
    request.snmpVersion = target.snmpVersion;
    GenerationDialog progress(parent, std::move(request), server);
    progress.Start();
    // exec's return value is not used; only Result().written decides the outcome.
    progress.exec();
    if (!progress.Result().written)
        return std::nullopt;
    // The wizard is still alive and unchanged, so this is the name the request was built with.
    return wizard.Request().name;
}

}  // namespace orvalis::templates::ui
