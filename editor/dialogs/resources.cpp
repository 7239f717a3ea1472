#include "editor/dialogs/resources.h"

#include <array>
#include <utility>

namespace orvalis::editor::dialogs {

namespace {

constexpr std::array<std::pair<int, std::string_view>, 28> kStrings{{
    {IDS_DEVICE_WIZARD, "Device Wizard"},
    {IDS_PAGE_DEVICE, "Device"},
    {IDS_PAGE_ADVANCED, "Advanced"},
    {IDS_UNMANAGED_DEVICE, "(Unmanaged Device)"},
    {IDS_DEVICE_CANNOT_BE_CREATED, "Device %s Cannot be Created"},
    {IDS_ENTER_DEVICE_NAME, "Enter a name for this device."},
    {IDS_TEMPLATE_NOT_FOUND, "Device Template Not Found"},
    {IDS_TEMPLATE_NOT_FOUND_TEXT,
     "No device type is chosen for this device. Choose its template in the \"Device:\" list, or generate "
     "one from the device's MIB documents."},
    {IDS_GENERATE_TEMPLATE_FROM_MIB, "Generate Template from MIB Documents"},
    {IDS_USE_GENERIC_TEMPLATE, "Use Generic Template"},
    {IDS_TEMPLATE_GENERATOR_NOT_AVAILABLE,
     "The template generator is not available yet in this version of the editor."},
    {IDS_HOST_LOOKUP_FAILED, "Error looking up IP Address for Hostname '%s':  %s"},
    {IDS_HOST_LOOKUP_RESULT, "IP Address for Hostname '%s' is '%s'"},
    {IDS_SERVER_NOT_REACHABLE,
     "The OPC server cannot be reached, so the host name cannot be looked up. Start the OPC server "
     "(lumabridge) and try again."},
    {IDS_INTEGER_RANGE, "Please enter an integer between %1 and %2."},
    {IDS_NUMBER_RANGE, "Please enter a number between %1 and %2."},
    {IDS_UNKNOWN_SNMP_VERSION, "DeviceAdvancePge::GetSNMPVersion:  unknown SNMP Version!  version=%d"},
    {IDS_DEVICE_CANNOT_BE_RENAMED, "Device %s cannot be renamed to %s; it keeps its name."},
    {IDS_ITEM_DIALOG, "Tag"},
    {IDS_DERIVED_ITEMS_DIALOG, "Derived Items"},
    {IDS_TRAP_INFO_DIALOG, "Trap/Notification Information"},
    {IDS_ENTER_ITEM_NAME, "Please enter the name of the item"},
    {IDS_SYNTAX_ERROR, "Syntax error in script."},
    {IDS_CANNOT_FIND_TAGS, "Cannot find tags:"},
    {IDS_EVALUATOR_NOT_AVAILABLE,
     "The equation could not be checked: the equation evaluator (Equatron.DerivedPoint) is not available."},
    {IDS_ITEM_CANNOT_BE_CREATED, "Device Item %s cannot be created."},
    {IDS_ITEM_USED_BY_DERIVED, "Cannot delete! Item used by a derived tag"},
    {IDS_ITEM_CANNOT_BE_RENAMED, "Device Item %s cannot be renamed to %s; it keeps its name."},
}};

}  // namespace

std::string_view LoadText(int id) {
    for (const auto& [number, text] : kStrings) {
        if (number == id)
            return text;
    }
    return {};
}

std::string FormatText(int id, std::initializer_list<std::string_view> arguments) {
    const std::string_view text = LoadText(id);
    std::string out;
    auto next = arguments.begin();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool placeholder =
            text[i] == '%' && i + 1 < text.size() &&
            (text[i + 1] == 's' || text[i + 1] == 'd' || text[i + 1] == '1' || text[i + 1] == '2');
        if (placeholder && next != arguments.end()) {
            out += *next++;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace orvalis::editor::dialogs
