#pragma once
// CSnmpDlg, "Kestrel OPC Server Settings": shows the server's settings and run mode; its OK
// checks the numbers (the dialog stays open on a failed check) and hands the values to the
// apply step. Controls carry their resource numbers as object names ("edit1014").

#include <QDialog>
#include <QMessageBox>
#include <functional>

#include "editor/settings/apply_settings.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace orvalis::editor::settings::ui {

// How messages are shown; tests answer them.
using Asker = std::function<QMessageBox::StandardButton(QMessageBox::Icon, const QString& text,
                                                        QMessageBox::StandardButtons buttons)>;

class CSnmpDlg : public QDialog {
    Q_OBJECT
  public:
    CSnmpDlg(const ServerSettingsValues& values, Asker ask, QWidget* parent = nullptr);

    // The values as the fields hold them (valid after a successful accept()).
    const ServerSettingsValues& Values() const { return m_values; }
    // The file dialog "Browse..." opens; tests put a stand-in here. Empty: cancelled.
    std::function<QString(QWidget* parent, const QString& start)> browse;

    void accept() override;

  private:
    void ModeChosen(bool service);
    bool ReadNumber(QLineEdit* edit, long* value);

    ServerSettingsValues m_values;
    Asker m_ask;
    QRadioButton* m_service = nullptr;
    QRadioButton* m_application = nullptr;
    QLineEdit* m_threads = nullptr;
    QComboBox* m_traceLevel = nullptr;
    QCheckBox* m_comCalls = nullptr;
    QLineEdit* m_traceFile = nullptr;
    QLineEdit* m_snmpTraceFile = nullptr;
    QCheckBox* m_initialPolling = nullptr;
    QLineEdit* m_basePort = nullptr;
    QLineEdit* m_scanRate = nullptr;
    QCheckBox* m_keepAlive = nullptr;
};

// The "OPC Server Settings" command: the dialog over the document's store, and on OK the apply
// step with its messages.
void RunServerSettings(QWidget* parent, IDeviceFiles* store, const Asker& ask,
                       const SwitchEnvironment& environment = DefaultSwitchEnvironment());

}  // namespace orvalis::editor::settings::ui
