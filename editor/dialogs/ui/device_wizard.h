#pragma once
// The "Device Wizard": two pages, "Device" and "Advanced", over a DeviceWizardModel. OK reads the
// pages into the model and closes only when the model finds nothing to complain about.

#include <QDialog>
#include <vector>

#include "editor/dialogs/device_wizard_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

struct IServerInterface;

namespace orvalis::editor::dialogs {

class DeviceWizard : public QDialog {
    Q_OBJECT
  public:
    DeviceWizard(DeviceWizardModel& model, IServerInterface* server, QWidget* parent = nullptr);

    void accept() override;
    // The pages' fields into the model (OK does this first).
    void ReadFields();
    void ShowPage(WizardPage page);

  private:
    QWidget* BuildDevicePage();
    QWidget* BuildAdvancedPage();
    void FillFields();
    void UpdateNetworkAnalyst();
    void DeviceTextChanged();
    // Shows or hides the rows that only an SNMP device has.
    void ShowKind();
    bool SettleMissingTemplate();
    void Test();
    void GenerateTemplate();
    QWidget* Control(int id) const;

    DeviceWizardModel& m_model;
    IServerInterface* m_server;
    QTabWidget* m_pages = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_device = nullptr;
    QLineEdit* m_address = nullptr;
    QComboBox* m_community = nullptr;
    QLineEdit* m_description = nullptr;
    QCheckBox* m_networkAnalyst = nullptr;
    QLineEdit* m_timeOut = nullptr;
    QLineEdit* m_retries = nullptr;
    QLineEdit* m_skipCount = nullptr;
    QLineEdit* m_maxPollItems = nullptr;
    QComboBox* m_snmpVersion = nullptr;
    QComboBox* m_imageFile = nullptr;
    std::vector<QWidget*> m_managedOnly;
    bool m_filling = false;
};

}  // namespace orvalis::editor::dialogs
