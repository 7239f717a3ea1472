/*
 * Builds the server settings dialog from a ServerSettingsValues, checks its fields on OK and runs
 * the whole command. The constructor creates every control, gives it its resource-number name,
 * fills it from the values and wires the buttons. The run-mode radio buttons update
 * m_values.runMode at once through ModeChosen; every other field is read back only in accept().
 * accept() parses three number fields and runs CheckServerSettings, and it commits to m_values
 * only when all checks pass, so a failed check keeps the dialog open and the rest of m_values
 * unchanged. RunServerSettings reads the stored settings, shows the dialog and, on OK, applies the
 * values and shows each message the apply step returns.
 */
#include "editor/settings/ui/server_settings_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "editor/settings/settings_texts.h"

namespace orvalis::editor::settings::ui {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Sets the object name that tests use with findChild, and returns the widget so it can be used
// inline.
template <class W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

// Opens the Qt open-file dialog at the field's current text; a cancel returns an empty string.
QString DefaultBrowse(QWidget* parent, const QString& start) {
    return QFileDialog::getOpenFileName(parent, QString(), start);
}

}  // namespace

CSnmpDlg::CSnmpDlg(const ServerSettingsValues& values, Asker ask, QWidget* parent)
    : QDialog(parent), m_values(values), m_ask(std::move(ask)) {
    // Set before any Browse button can be clicked; tests replace it after construction.
    browse = DefaultBrowse;
    setObjectName("dialog139");
    setWindowTitle(texts::kDialogTitle);

    m_service = Named(new QRadioButton(texts::kRunAsService), "radio1183");
    m_application = Named(new QRadioButton(texts::kRunAsApplication), "radio1194");
    // The group is exclusive by default, so only one mode is checked at a time; it is owned by the
    // dialog.
    auto* modes = new QButtonGroup(this);
    modes->addButton(m_service);
    modes->addButton(m_application);

    m_threads = Named(new QLineEdit(QString::number(values.maxThreads)), "edit1014");
    m_traceLevel = Named(new QComboBox, "combo1188");
    for (const char* level : texts::kTraceLevels)
        m_traceLevel->addItem(level);
    // A stored level outside the list selects nothing and is written back unchanged.
    m_traceLevel->setCurrentIndex(values.traceLevel >= 0 && values.traceLevel < kTraceLevelCount
                                      ? static_cast<int>(values.traceLevel)
                                      : -1);
    m_comCalls = Named(new QCheckBox(texts::kComCallTracing), "check1118");
    m_comCalls->setChecked(values.traceComCalls);
    m_traceFile = Named(new QLineEdit(Q(values.traceFilePath)), "edit1016");
    m_snmpTraceFile = Named(new QLineEdit(Q(values.snmpTraceFilePath)), "edit1018");
    auto* browseTrace = Named(new QPushButton(texts::kBrowse), "button3");
    auto* browseSnmp = Named(new QPushButton(texts::kBrowse), "button5");
    m_initialPolling = Named(new QCheckBox(texts::kInitialPolling), "check4");
    m_initialPolling->setChecked(values.doInitialPolling);
    m_basePort = Named(new QLineEdit(QString::number(values.baseUdpPort)), "edit1017");
    m_scanRate = Named(new QLineEdit(QString::number(values.scanRate)), "edit1013");
    // No text on the checkbox itself; its label is the QLabel in column 0 of the grid.
    m_keepAlive = Named(new QCheckBox, "check1115");
    m_keepAlive->setChecked(values.keepAlive);

    auto* modeBox = new QGroupBox;
    auto* modeLayout = new QVBoxLayout(modeBox);
    modeLayout->addWidget(m_service);
    modeLayout->addWidget(m_application);

    auto* grid = new QGridLayout;
    int row = 0;
    grid->addWidget(new QLabel(texts::kMaxThreadsLabel), row, 0);
    grid->addWidget(m_threads, row++, 1);
    grid->addWidget(new QLabel(texts::kTraceLevelLabel), row, 0);
    grid->addWidget(m_traceLevel, row++, 1);
    grid->addWidget(m_comCalls, row++, 0, 1, 2);
    grid->addWidget(new QLabel(texts::kBaseUdpPortLabel), row, 0);
    grid->addWidget(m_basePort, row++, 1);
    grid->addWidget(new QLabel(texts::kScanRateLabel), row, 0);
    grid->addWidget(m_scanRate, row++, 1);
    grid->addWidget(new QLabel(texts::kKeepAliveLabel), row, 0);
    grid->addWidget(m_keepAlive, row++, 1);

    // The edit gets stretch 1, so it takes the row's spare width and the button keeps its natural
    // size.
    auto pathRow = [](QLineEdit* edit, QPushButton* button) {
        auto* line = new QHBoxLayout;
        line->addWidget(edit, 1);
        line->addWidget(button);
        return line;
    };

    // The initial-polling option is there but hidden, with its warning.
    auto* warning = new QLabel(QString("%1\n%2\n%3")
                                   .arg(texts::kInitialPollingWarning1, texts::kInitialPollingWarning2,
                                        texts::kInitialPollingWarning3));
    // The hidden checkbox is still read in accept, so a stored doInitialPolling is written back
    // unchanged.
    m_initialPolling->hide();
    warning->hide();

    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
    buttons->button(QDialogButtonBox::Help)->hide();  // topic ::/Editor.htm, no help behind it

    // The layout is set on the dialog, which makes the dialog the parent, and so the owner, of
    // every widget added to it.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(modeBox);
    layout->addLayout(grid);
    layout->addWidget(new QLabel(texts::kTraceFileLabel));
    layout->addLayout(pathRow(m_traceFile, browseTrace));
    layout->addWidget(new QLabel(texts::kSnmpTraceFileLabel));
    layout->addLayout(pathRow(m_snmpTraceFile, browseSnmp));
    layout->addWidget(m_initialPolling);
    layout->addWidget(warning);
    layout->addWidget(buttons);

    // accepted goes to the overridden accept, so OK always passes through the checks.
    connect(buttons, &QDialogButtonBox::accepted, this, &CSnmpDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CSnmpDlg::reject);
    // clicked comes from user clicks and click(), not from setChecked, so the checked state set at
    // the end of the constructor needs the direct ModeChosen call.
    connect(m_service, &QRadioButton::clicked, this, [this] { ModeChosen(true); });
    connect(m_application, &QRadioButton::clicked, this, [this] { ModeChosen(false); });
    for (auto [button, edit] :
         {std::pair{browseTrace, m_traceFile}, std::pair{browseSnmp, m_snmpTraceFile}}) {
        // Each button captures its own edit; an empty answer means cancelled and keeps the text.
        connect(button, &QPushButton::clicked, this, [this, edit = edit] {
            const QString chosen = browse(this, edit->text());
            if (!chosen.isEmpty())
                edit->setText(chosen);
        });
    }

    // Any stored run mode other than service is shown as application, and ModeChosen then stores
    // kRunModeApplication.
    const bool service = values.runMode == kRunModeService;
    (service ? m_service : m_application)->setChecked(true);
    ModeChosen(service);
}

// Only enables or disables keep-alive; its checked state is kept and is still written in accept.
void CSnmpDlg::ModeChosen(bool service) {
    m_values.runMode = service ? kRunModeService : kRunModeApplication;
    // A service runs whether or not clients are connected: auto shutdown does not apply.
    m_keepAlive->setEnabled(!service);
}

// The text is trimmed before parsing, so " 500 " reads as 500 and "port" fails. On failure the
// warning is shown, the field gets focus with its text selected, and *value is left untouched.
bool CSnmpDlg::ReadNumber(QLineEdit* edit, long* value) {
    bool ok = false;
    const long n = edit->text().trimmed().toLong(&ok);
    if (!ok) {
        m_ask(QMessageBox::Warning, texts::kInteger, QMessageBox::Ok);
        edit->setFocus();
        edit->selectAll();
        return false;
    }
    *value = n;
    return true;
}

void CSnmpDlg::accept() {
    ServerSettingsValues v = m_values;
    // The || stops at the first bad field (base port, then threads, then scan rate), so only one
    // message appears.
    if (!ReadNumber(m_basePort, &v.baseUdpPort) || !ReadNumber(m_threads, &v.maxThreads) ||
        !ReadNumber(m_scanRate, &v.scanRate))
        return;
    // Index -1 (a stored level outside the list, such as 9) keeps the stored level.
    if (m_traceLevel->currentIndex() >= 0)
        v.traceLevel = m_traceLevel->currentIndex();
    v.traceComCalls = m_comCalls->isChecked();
    v.traceFilePath = m_traceFile->text().toStdString();
    v.snmpTraceFilePath = m_snmpTraceFile->text().toStdString();
    v.doInitialPolling = m_initialPolling->isChecked();
    v.keepAlive = m_keepAlive->isChecked();
    // A problem text means that a check failed. An out-of-range base port, such as 28240, gets a
    // warning and the focus; any other failure, such as 0 threads, gets an information box and
    // focuses the threads field.
    if (auto problem = CheckServerSettings(v)) {
        m_ask(v.baseUdpPort < kMinBaseUdpPort || v.baseUdpPort > kMaxBaseUdpPort ? QMessageBox::Warning
                                                                                 : QMessageBox::Information,
              Q(*problem), QMessageBox::Ok);
        QLineEdit* field =
            v.baseUdpPort < kMinBaseUdpPort || v.baseUdpPort > kMaxBaseUdpPort ? m_basePort : m_threads;
        field->setFocus();
        field->selectAll();
        return;
    }
    // The values are committed only after every check has passed.
    m_values = v;
    QDialog::accept();
}

void RunServerSettings(QWidget* parent, IDeviceFiles* store, const Asker& ask,
                       const SwitchEnvironment& environment) {
    const ReadResult read = ReadServerSettings(store);
    // A registry failure is reported, but the dialog still opens with whatever was read.
    if (read.registryFailed)
        ask(QMessageBox::Warning, texts::kRegistryFailed, QMessageBox::Ok);
    CSnmpDlg dialog(read.values, ask, parent);
    // Cancel applies nothing.
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The switch waits for the server programs (ten seconds at most each).
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The apply step gets both the new values and the run mode that was stored before the dialog.
    const ApplyResult result = ApplyServerSettings(dialog.Values(), read.values.runMode, store, environment);
    // The cursor is restored before any message box is shown.
    QApplication::restoreOverrideCursor();
    // Error messages get the critical icon; every other kind gets the information icon.
    for (const auto& m : result.messages)
        ask(m.kind == SwitchMessage::Kind::Error ? QMessageBox::Critical : QMessageBox::Information,
            Q(m.text), QMessageBox::Ok);
}

}  // namespace orvalis::editor::settings::ui
