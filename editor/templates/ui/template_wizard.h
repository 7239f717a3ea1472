#pragma once
// The "Generate Template Wizard" (device type, private MIB files, template name) and the
// "Generating Template" progress window, over the UI-free generator. The generation runs on a
// worker thread, so the editor stays responsive and Cancel stops it between MIB statements.

#include <QDialog>
#include <QWizard>
#include <QWizardPage>
#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "editor/templates/generator.h"

class QButtonGroup;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;

namespace orvalis::templates::ui {

class DeviceTypePage : public QWizardPage {  // TGWizPageDevType
    Q_OBJECT
  public:
    DeviceTypePage();
    int DeviceType() const;
    int Ports() const;
    void SetDeviceType(int type);
    bool validatePage() override;

  private:
    void UpdatePorts();
    QButtonGroup* m_types;
    QSpinBox* m_switchPorts;
    QSpinBox* m_otherPorts;
};

class MibFilesPage : public QWizardPage {  // TGWizPageMibs
    Q_OBJECT
  public:
    MibFilesPage();
    std::vector<std::string> Files() const;
    void AddFiles(const QStringList& files);

  private:
    void Add();
    void Delete();
    QListWidget* m_list;
};

class OutputPage : public QWizardPage {  // TGWizPageOutput
    Q_OBJECT
  public:
    explicit OutputPage(const std::string& name);
    std::string Name() const;
    void SetName(const std::string& name);
    bool validatePage() override;

  private:
    QLineEdit* m_name;
};

class TemplateWizard : public QWizard {
    Q_OBJECT
  public:
    TemplateWizard(QWidget* parent, const std::string& defaultName);
    // The wizard's answers in a request (address, community and version come from the caller).
    TemplateRequest Request() const;
    DeviceTypePage* TypePage() const { return m_type; }
    MibFilesPage* FilesPage() const { return m_files; }
    OutputPage* NamePage() const { return m_output; }

  private:
    DeviceTypePage* m_type;
    MibFilesPage* m_files;
    OutputPage* m_output;
};

// "Generating Template": the generator's messages in a list, a progress bar and Cancel. Message
// boxes of the generator are shown on top (the generation waits for OK); "Parent ... not found"
// messages only go to the list, since a MIB file can hold hundreds of them.
class GenerationDialog : public QDialog {
    Q_OBJECT
  public:
    GenerationDialog(QWidget* parent, TemplateRequest request, IServerInterface* server);
    ~GenerationDialog() override;
    // Starts the generation; the dialog closes itself one second after the end message, at once
    // after a failure or Cancel.
    void Start();
    const TemplateResult& Result() const { return m_result; }
    QListWidget* Messages() const { return m_list; }
    QPushButton* CancelButton() const { return m_cancelButton; }

  protected:
    void reject() override;

  private:
    void Finished();
    TemplateRequest m_request;
    IServerInterface* m_server;
    QListWidget* m_list;
    QProgressBar* m_bar;
    QPushButton* m_cancelButton;
    std::atomic<bool> m_cancel{false};
    std::thread m_worker;
    TemplateResult m_result;
    bool m_running = false;
};

// What the device dialog knows of the device.
struct DeviceTarget {
    std::string address;
    std::string community;
    LONG snmpVersion = 1;
    std::string deviceName;
};

// Generate Device Template: the missing-address question, the wizard and the generation. The new
// template's name when one was written.
std::optional<std::string> GenerateTemplateFromMibs(QWidget* parent, const DeviceTarget& target,
                                                    IServerInterface* server);

}  // namespace orvalis::templates::ui
