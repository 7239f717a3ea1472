#pragma once
// The device wizard without its widgets: the two pages' fields as the user sees them (numbers as
// typed texts), the defaults of a new device, what is shown for which device type, the checks
// that keep the wizard open, and the reading and writing of a store device.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/dialogs/dialogs.h"
#include "store/stockroll.h"

namespace orvalis::editor::dialogs {

// What the wizard reads from its surroundings once, when it opens.
struct DeviceWizardEnvironment {
    std::string oem;                     // the suite's registry value "OEM"
    std::vector<std::string> templates;  // "*.csv" of the template folder, without extension, sorted
    std::vector<std::string> images;     // "*.ldt" of the template folder, without extension, sorted

    // The registry value and the template folder (the store's TemplatePath).
    static DeviceWizardEnvironment Read(IDeviceFiles* store);
};

enum class WizardPage { Device, Advanced };

// One reason to keep the wizard open.
struct WizardProblem {
    enum class Kind {
        Message,           // show the message, put the focus on the control
        TemplateNotFound,  // ask "Device Template Not Found"; the wizard stays open whatever the answer
    };
    Kind kind = Kind::Message;
    WizardPage page = WizardPage::Device;
    int control = 0;  // resource number of the control to focus
    std::string message;
};

// A whole number field of the advanced page.
struct NumberRange {
    LONG low;
    LONG high;
};

class DeviceWizardModel {
  public:
    DeviceWizardModel(LONG devType, DeviceWizardEnvironment environment);

    // A new device: the defaults for its type. Its kind then follows the "Device:" choice
    // (SetDeviceText): "(Unmanaged Device)" makes an unmanaged device, "(Generic SNMP Device)" or a
    // template a managed one.
    void SetDefaults(LONG snmpVersion);
    // Every field from a device (Duplicate, Properties).
    void LoadFrom(IDevice* device);
    // Each non-empty preset replaces its field.
    void ApplyPresets(const DevicePresets& presets);

    LONG DevType() const { return m_devType; }
    bool IsUnmanaged() const { return m_devType == 3; }
    // A device created by this wizard (not a duplicate, not an existing one) may change its kind.
    bool KindFollowsDeviceText() const { return m_kindFollowsDevice; }
    // The "Device:" text as the user chose or typed it; for a new device it also decides the kind.
    void SetDeviceText(std::string text);
    // "Use Generic Template": a managed device without a template.
    void UseGenericDevice();
    const DeviceWizardEnvironment& Environment() const { return m_environment; }
    // The "Device:" list, sorted: the templates, "(Generic SNMP Device)" and, unless the device is
    // an existing managed one (which cannot become unmanaged), "(Unmanaged Device)".
    std::vector<std::string> DeviceTypeChoices() const;
    static std::vector<std::string> CommunityChoices() { return {"private", "public"}; }
    static std::vector<std::string> SnmpVersionChoices() { return {"V1", "V2C", "V2"}; }

    // What is shown.
    bool ShowsCommunity() const { return !IsUnmanaged(); }
    bool ShowsNetworkAnalyst() const { return !IsUnmanaged(); }
    bool ShowsGenerateTemplate() const { return !IsUnmanaged(); }
    bool ShowsMaxPollItems() const { return !IsUnmanaged(); }
    bool ShowsSnmpVersion() const { return !IsUnmanaged(); }
    bool ShowsImageFile() const { return m_environment.oem == "Quillon"; }
    // "Enable Vorerid Ididero" can be changed only while a device type is given.
    bool NetworkAnalystEnabled() const { return !device.empty(); }

    NumberRange TimeOutRange() const { return {0, 100000}; }
    NumberRange RetriesRange() const;
    NumberRange SkipCountRange() const { return {0, 100}; }
    NumberRange MaxPollItemsRange() const { return {1, 1000}; }

    // The checks of OK, in the order the wizard makes them: the advanced page's numbers, then the
    // "Device" page's apply step (device type, name). None: the wizard may close.
    std::optional<WizardProblem> Validate() const;
    std::optional<WizardProblem> ValidateAdvanced() const;

    // The name as it is stored: white space removed at both ends.
    std::string TrimmedName() const;
    // The numbers as stored; only after Validate() found nothing.
    LONG TimeOut() const;
    LONG Retries() const;
    LONG MaxWaitCount() const;
    LONG MaxPollItems() const;

    // Writes Device, Description, Community, HardwareRev (empty), ImageFile, IPAddress, Retries,
    // TimeOut, MaxWaitCount, MaxPollItems, EnableNetworkAnalyst and SNMPVersion. Not the name.
    HRESULT WriteTo(IDevice* device) const;

    // "Device" page
    std::string name;
    std::string device;  // device type, i.e. template name
    std::string address;
    std::string community;
    std::string description;
    bool enableNetworkAnalyst = false;
    // "Advanced" page, as typed
    std::string timeOutText;
    std::string retriesText;
    std::string skipCountText;
    std::string maxPollItemsText;
    int snmpVersionIndex = 0;  // position in the list; -1 when the stored value matches no entry
    LONG storedSnmpVersion = 0;
    std::string imageFile;

  private:
    LONG m_devType;
    LONG m_openedAs;
    bool m_kindFollowsDevice = false;
    DeviceWizardEnvironment m_environment;
};

// The result of creating a device from an accepted wizard.
struct DeviceCreation {
    ComPtr<IDevice> device;  // null when the store refused the name
    std::string error;       // "Device %s Cannot be Created" then
};
DeviceCreation CreateDevice(IDeviceFiles* store, const DeviceWizardModel& model);

// Writes an accepted wizard into an existing device and renames it when the name changed.
// outcome->renamed is false when the store refused the new name; `error` then says so.
// rename: how the device is renamed (true when done); null for the store's Rename.
using DeviceRenamer = std::function<bool(const std::string& oldName, const std::string& newName)>;
HRESULT ApplyDeviceProperties(IDeviceFiles* store, IDevice* device, const DeviceWizardModel& model,
                              DevicePropertiesOutcome* outcome, std::string* error,
                              const DeviceRenamer& rename = nullptr);

// A whole number as the dialogs read it: optional blanks around an optional sign and digits.
std::optional<long long> ParseInteger(std::string_view text);
// A decimal number ("2.7"); its whole part is what the skip count keeps.
std::optional<double> ParseDecimal(std::string_view text);

}  // namespace orvalis::editor::dialogs
