/*
 * Holds the device wizard's state without its widgets. DeviceWizardEnvironment::Read gathers the
 * registry OEM value and the template folder's file stems once. The model built from that
 * environment is filled by SetDefaults for a new device, or by LoadFrom for a duplicate or
 * existing one; ApplyPresets and the dialog then edit its public fields. SetDeviceText is the only
 * path that switches a device between managed and unmanaged, and only after SetDefaults has
 * allowed it. Validate returns the first problem, checking the advanced numbers before the
 * device-page checks; once it finds none, WriteTo, CreateDevice or ApplyDeviceProperties turn the
 * typed texts into stored numbers.
 */
#include "editor/dialogs/device_wizard_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "editor/dialogs/resources.h"
#include "editor/dialogs/store_access.h"
#include "platform/registry/registry.h"
#include "store/enums.h"

namespace orvalis::editor::dialogs {

namespace {

// Registry key under HKEY_LOCAL_MACHINE whose "OEM" value Read copies into the environment; a
// missing key or value leaves oem empty.
constexpr std::string_view kSuiteKey = "SOFTWARE\\Quillon\\Orvalis\\3.1";

// Returns the sorted stems of the regular files in folder whose lowercased extension equals
// extension, so extension must be passed in lower case with its dot. An empty or missing folder
// gives no stems.
std::vector<std::string> FileStems(const std::string& folder, std::string_view extension) {
    std::vector<std::string> stems;
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec))
        return stems;
    // Errors come back through ec rather than exceptions; the first one ends the loop, and the
    // stems found up to then are still returned.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& path = it->path();
        // Template folders copied from Windows may spell the extension in capitals.
        std::string ext = path.extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == extension && it->is_regular_file(ec))
            stems.push_back(path.stem().string());
    }
    // Directory order is unspecified; sorting gives the environment a fixed order.
    std::sort(stems.begin(), stems.end());
    return stems;
}

// Returns a view without leading and trailing ASCII white space; empty or all-blank text gives an
// empty view. The view points into text, so the source must outlive it.
std::string_view TrimView(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n\v\f");
    return text.substr(first, last - first + 1);
}

// Builds an Advanced-page problem that quotes both bounds, e.g. {1, 100} fills in "1" and "100".
// decimal picks the number wording used for the skip count instead of the whole-number wording.
WizardProblem RangeProblem(int control, NumberRange range, bool decimal) {
    WizardProblem p;
    p.page = WizardPage::Advanced;
    p.control = control;
    p.message = FormatText(decimal ? IDS_NUMBER_RANGE : IDS_INTEGER_RANGE,
                           {std::to_string(range.low), std::to_string(range.high)});
    return p;
}

// Empty, non-numeric and out-of-range text all give the same message. The bounds are inclusive:
// for {1, 100}, both 1 and 100 pass and 0 fails.
std::optional<WizardProblem> CheckInteger(const std::string& text, NumberRange range, int control) {
    const auto v = ParseInteger(text);
    if (!v || *v < range.low || *v > range.high)
        return RangeProblem(control, range, false);
    return std::nullopt;
}

}  // namespace

std::string Trimmed(std::string_view text) {
    return std::string(TrimView(text));
}

// After trimming, one leading '+' is dropped, and from_chars must then consume every remaining
// character. So " 42 " gives 42, while "4x" and "" give nothing; a value beyond long long also
// gives nothing, because from_chars reports it as out of range.
std::optional<long long> ParseInteger(std::string_view text) {
    text = TrimView(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return v;
}

// Same shape as ParseInteger, but in fixed notation only, so "1e2" stops at 'e' and is refused;
// the isfinite check refuses any non-finite result.
std::optional<double> ParseDecimal(std::string_view text) {
    text = TrimView(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double v = 0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// A null store leaves both lists empty. Templates and images come from the same TemplatePath
// folder and differ only by extension.
DeviceWizardEnvironment DeviceWizardEnvironment::Read(IDeviceFiles* store) {
    DeviceWizardEnvironment env;
    if (auto key = orvalis::registry::Key::Open(HKEY_LOCAL_MACHINE, kSuiteKey)) {
        if (auto oem = key->GetString("OEM"))
            env.oem = *oem;
    }
    if (store) {
        const std::string folder = GetText(store, &IDeviceFiles::get_TemplatePath);
        env.templates = FileStems(folder, ".csv");
        env.images = FileStems(folder, ".ldt");
    }
    return env;
}

DeviceWizardModel::DeviceWizardModel(LONG devType, DeviceWizardEnvironment environment)
    : m_devType(devType), m_openedAs(devType), m_environment(std::move(environment)) {}

// The text is stored first, so an existing or duplicated device keeps what was typed; the kind
// changes only while SetDefaults has set m_kindFollowsDevice.
void DeviceWizardModel::SetDeviceText(std::string text) {
    device = std::move(text);
    if (!m_kindFollowsDevice)
        return;
    // The kind follows the list's own entries; any other text is the kind the wizard opened with.
    const auto& templates = m_environment.templates;
    // Taken before the kind changes, so the code below can tell whether the device crossed between
    // managed and unmanaged.
    const bool wasUnmanaged = IsUnmanaged();
    if (device == LoadText(IDS_UNMANAGED_DEVICE))
        m_devType = DEV_HEARTBEAT;
    else if (device == LoadText(IDS_GENERIC_DEVICE) ||
             std::find(templates.begin(), templates.end(), device) != templates.end())
        m_devType = DEV_STANDARD;
    else
        m_devType = m_openedAs;
    // Moving between two managed choices, e.g. from one template to another, leaves every number
    // alone.
    if (wasUnmanaged == IsUnmanaged())
        return;
    // Numbers still at the other kind's defaults take this kind's.
    const auto follow = [](std::string& text, const char* from, const char* to) {
        if (text == from)
            text = to;
    };
    // Going from managed to unmanaged turns retries "3" into "0" and skip count "30" into "0",
    // while a typed "5" stays; the reverse direction swaps them back.
    follow(retriesText, wasUnmanaged ? "0" : "3", wasUnmanaged ? "3" : "0");
    follow(skipCountText, wasUnmanaged ? "0" : "30", wasUnmanaged ? "30" : "0");
}

// Goes through SetDeviceText, so a new device that was unmanaged also picks up the managed retry
// and skip defaults.
void DeviceWizardModel::UseGenericDevice() {
    SetDeviceText(std::string(LoadText(IDS_GENERIC_DEVICE)));
}

// Must run before SetDeviceText for the kind to follow the "Device:" choice. The timeout default
// depends on the OEM value. An unmanaged device stores version 0 whatever is passed. A version
// outside 0..2 leaves the list index at -1, which ValidateAdvanced reports for a managed device.
void DeviceWizardModel::SetDefaults(LONG snmpVersion) {
    m_kindFollowsDevice = true;
    timeOutText = m_environment.oem == "Carrowen" ? "800" : "500";
    retriesText = IsUnmanaged() ? "0" : "3";
    skipCountText = IsUnmanaged() ? "0" : "30";
    maxPollItemsText = "25";
    community = "public";
    storedSnmpVersion = IsUnmanaged() ? 0 : snmpVersion;
    snmpVersionIndex =
        storedSnmpVersion >= 0 && storedSnmpVersion <= 2 ? static_cast<int>(storedSnmpVersion) : -1;
}

void DeviceWizardModel::LoadFrom(IDevice* source) {
    m_kindFollowsDevice = false;  // a duplicate keeps its source's kind, an existing device its own
    device = GetText(source, &IDevice::get_Device);
    description = GetText(source, &IDevice::get_Description);
    community = GetText(source, &IDevice::get_Community);
    retriesText = std::to_string(GetNumber(source, &IDevice::get_Retries));
    timeOutText = std::to_string(GetNumber(source, &IDevice::get_TimeOut));
    skipCountText = std::to_string(GetNumber(source, &IDevice::get_MaxWaitCount));
    maxPollItemsText = std::to_string(GetNumber(source, &IDevice::get_MaxPollItems));
    imageFile = GetText(source, &IDevice::get_ImageFile);
    // Kept apart from the list index, so WriteTo can write an unmatched version back unchanged and
    // the problem message can quote it.
    storedSnmpVersion = GetNumber(source, &IDevice::get_SNMPVersion);
    snmpVersionIndex =
        storedSnmpVersion >= 0 && storedSnmpVersion <= 2 ? static_cast<int>(storedSnmpVersion) : -1;
    address = GetText(source, &IDevice::get_IPAddress);
    name = GetText(source, &IDevice::get_Name);
    enableNetworkAnalyst = GetNumber(source, &IDevice::get_EnableNetworkAnalyst) != 0;
}

// Presets only replace and never clear: an empty preset keeps the loaded or default value.
void DeviceWizardModel::ApplyPresets(const DevicePresets& presets) {
    const auto apply = [](std::string& field, const std::string& preset) {
        if (!preset.empty())
            field = preset;
    };
    apply(name, presets.name);
    apply(address, presets.address);
    // Routed through SetDeviceText, so a discovered template can also set the kind of a new
    // device.
    if (!presets.device.empty())
        SetDeviceText(presets.device);
    apply(imageFile, presets.imageFile);
    apply(description, presets.description);
    apply(community, presets.community);
}

// The generic entry is always offered. The unmanaged entry is offered only while the kind follows
// the text or the wizard opened on an unmanaged device. Sorting the whole list places the fixed
// entries among the template names by their text.
std::vector<std::string> DeviceWizardModel::DeviceTypeChoices() const {
    std::vector<std::string> choices = m_environment.templates;
    choices.emplace_back(LoadText(IDS_GENERIC_DEVICE));
    if (m_kindFollowsDevice || m_openedAs == DEV_HEARTBEAT)
        choices.emplace_back(LoadText(IDS_UNMANAGED_DEVICE));
    std::sort(choices.begin(), choices.end());
    return choices;
}

// So "0" retries is valid only for the unmanaged kind; a managed device needs 1 to 100.
NumberRange DeviceWizardModel::RetriesRange() const {
    // A ping device starts with no retries; its range has to take its own default.
    return IsUnmanaged() ? NumberRange{0, 100} : NumberRange{1, 100};
}

// Returns only the first failing field, in the order timeout, retries, skip count, max poll items,
// SNMP version; each problem names its control on the Advanced page.
std::optional<WizardProblem> DeviceWizardModel::ValidateAdvanced() const {
    if (auto p = CheckInteger(timeOutText, TimeOutRange(), IDC_TIMEOUT))
        return p;
    if (auto p = CheckInteger(retriesText, RetriesRange(), IDC_RETRIES))
        return p;
    // The low bound is checked on the value and the high bound on its whole part. So "100.9"
    // passes (it is stored as 100) while "-0.5" fails.
    const auto skip = ParseDecimal(skipCountText);
    if (!skip || *skip < SkipCountRange().low || std::floor(*skip) > SkipCountRange().high)
        return RangeProblem(IDC_SKIP_COUNT, SkipCountRange(), true);
    // Hidden rows keep what the device had; the user could not correct them.
    if (ShowsMaxPollItems()) {
        if (auto p = CheckInteger(maxPollItemsText, MaxPollItemsRange(), IDC_MAX_POLL_ITEMS))
            return p;
    }
    // The message quotes storedSnmpVersion, the value that matched no list position, e.g. 5 read
    // from a device.
    if (ShowsSnmpVersion() && (snmpVersionIndex < 0 || snmpVersionIndex > 2)) {
        WizardProblem p;
        p.page = WizardPage::Advanced;
        p.control = IDC_SNMP_VERSION;
        p.message = FormatText(IDS_UNKNOWN_SNMP_VERSION, {std::to_string(storedSnmpVersion)});
        return p;
    }
    return std::nullopt;
}

// Problems that set no page fall on the Device page, the default of WizardProblem.
std::optional<WizardProblem> DeviceWizardModel::Validate() const {
    if (auto p = ValidateAdvanced())
        return p;
    if (!IsUnmanaged() && device == LoadText(IDS_UNMANAGED_DEVICE)) {
        // Created by an earlier editor, or typed: an SNMP device that says it is not one.
        WizardProblem p;
        p.control = IDC_DEVICE_TYPE;
        p.message = std::string(LoadText(IDS_MANAGED_NOT_UNMANAGED));
        return p;
    }
    // Asked only for a managed device whose "Device:" text is empty while an address (ignoring
    // blanks) is given.
    if (!IsUnmanaged() && device.empty() && !DeviceTypeChoices().empty() && !Trimmed(address).empty()) {
        WizardProblem p;
        p.kind = WizardProblem::Kind::TemplateNotFound;
        p.control = IDC_DEVICE_TYPE;
        p.message = std::string(LoadText(IDS_TEMPLATE_NOT_FOUND));
        return p;
    }
    // Checked last, so a blank name is reported only after the advanced numbers and the device
    // type pass.
    if (TrimmedName().empty()) {
        WizardProblem p;
        p.control = IDC_DEVICE_NAME;
        p.message = std::string(LoadText(IDS_ENTER_DEVICE_NAME));
        return p;
    }
    return std::nullopt;
}

std::string DeviceWizardModel::TrimmedName() const {
    return Trimmed(name);
}

// The fallbacks (0, or 25 for max poll items) matter only for text that Validate did not check,
// such as the hidden max poll items of an unmanaged device.
LONG DeviceWizardModel::TimeOut() const {
    return static_cast<LONG>(ParseInteger(timeOutText).value_or(0));
}
LONG DeviceWizardModel::Retries() const {
    return static_cast<LONG>(ParseInteger(retriesText).value_or(0));
}
LONG DeviceWizardModel::MaxWaitCount() const {
    // floor drops the fraction, matching the whole part ValidateAdvanced checked: "2.7" is written
    // as 2.
    return static_cast<LONG>(std::floor(ParseDecimal(skipCountText).value_or(0)));
}
LONG DeviceWizardModel::MaxPollItems() const {
    return static_cast<LONG>(ParseInteger(maxPollItemsText).value_or(25));
}

// Every property is attempted even after a failure; the first failing HRESULT is kept and later
// ones are dropped.
HRESULT DeviceWizardModel::WriteTo(IDevice* target) const {
    HRESULT hr = S_OK;
    const auto step = [&hr](HRESULT r) {
        if (FAILED(r) && SUCCEEDED(hr))
            hr = r;
    };
    step(target->put_Device(Bstr(device)));
    step(target->put_Description(Bstr(description)));
    step(target->put_Community(Bstr(community)));
    step(target->put_HardwareRev(Bstr("")));
    step(target->put_ImageFile(Bstr(imageFile)));
    step(target->put_IPAddress(Bstr(Trimmed(address))));
    step(target->put_Retries(Retries()));
    step(target->put_TimeOut(TimeOut()));
    step(target->put_MaxWaitCount(MaxWaitCount()));
    step(target->put_MaxPollItems(MaxPollItems()));
    step(target->put_EnableNetworkAnalyst(enableNetworkAnalyst ? 1 : 0));
    // A list position from 0 to 2 is written as the version itself. Otherwise the version read
    // from the device is written back unchanged.
    const LONG version =
        snmpVersionIndex >= 0 && snmpVersionIndex <= 2 ? snmpVersionIndex : storedSnmpVersion;
    step(target->put_SNMPVersion(version));
    return hr;
}

// Anything but S_OK counts as a refusal, including other success codes. The store receives the
// trimmed name.
DeviceCreation CreateDevice(IDeviceFiles* store, const DeviceWizardModel& model) {
    DeviceCreation result;
    const std::string name = model.TrimmedName();
    ComPtr<IDevice> created;
    const HRESULT hr = store->NewDevice(Bstr(name), model.DevType(), created.ReleaseAndGetAddressOf());
    if (hr != S_OK || !created) {
        result.error = FormatText(IDS_DEVICE_CANNOT_BE_CREATED, {name});
        return result;
    }
    model.WriteTo(created.Get());
    result.device = std::move(created);
    return result;
}

HRESULT ApplyDeviceProperties(IDeviceFiles* store, IDevice* target, const DeviceWizardModel& model,
                              DevicePropertiesOutcome* outcome, std::string* error,
                              const DeviceRenamer& rename) {
    // Properties are written before the rename, and only WriteTo's HRESULT is returned; a failed
    // rename shows in outcome and error instead.
    const HRESULT hr = model.WriteTo(target);
    const std::string oldName = GetText(target, &IDevice::get_Name);
    const std::string newName = model.TrimmedName();
    DevicePropertiesOutcome result;
    result.oldName = oldName;
    // Changes only on a successful rename, so the caller can always use newName as the node text.
    result.newName = oldName;
    result.enableNetworkAnalyst = model.enableNetworkAnalyst;
    // A blank or unchanged trimmed name skips the rename. The injected renamer is used when set;
    // otherwise only S_OK from the store counts as done.
    if (!newName.empty() && newName != oldName) {
        const bool renamed =
            rename ? rename(oldName, newName) : store->Rename(Bstr(oldName), Bstr(newName)) == S_OK;
        if (renamed) {
            result.renamed = true;
            result.newName = newName;
        } else if (error) {
            // The device keeps its old name; the user is told rather than left to find out.
            *error = FormatText(IDS_DEVICE_CANNOT_BE_RENAMED, {oldName, newName});
        }
    }
    // outcome and error are both optional; the rename happens even when outcome is null.
    if (outcome)
        *outcome = result;
    return hr;
}

}  // namespace orvalis::editor::dialogs
