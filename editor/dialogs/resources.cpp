/*
 * Maps each text resource number to its English text and fills in the placeholders. LoadText scans
 * the constant table for a number. FormatText takes that text and substitutes its arguments
 * strictly from left to right, copying the strings as they are. Texts keep printf-like markers,
 * but no printf runs over them. The caller therefore turns numbers into strings first, as the
 * range checks do with std::to_string.
 */
#include "editor/dialogs/resources.h"

#include <array>
#include <utility>

namespace orvalis::editor::dialogs {

namespace {

// Entries are found by number, not by position, so their order here need not follow the enum. A
// number with no entry makes LoadText return an empty view. The views point at string literals, so
// they stay valid for the whole program.
constexpr std::array<std::pair<int, std::string_view>, 40> kStrings{{
    {IDS_DEVICE_WIZARD, "Device Wizard"},
    {IDS_PAGE_DEVICE, "Device"},
    {IDS_PAGE_ADVANCED, "Advanced"},
    {IDS_UNMANAGED_DEVICE, "(Unmanaged Device)"},
    {IDS_DEVICE_CANNOT_BE_CREATED, "Device %s Cannot be Created"},
    {IDS_ENTER_DEVICE_NAME, "Enter a name for this device."},
    {IDS_TEMPLATE_NOT_FOUND, "Device Template Not Found"},
    {IDS_TEMPLATE_NOT_FOUND_TEXT,
     "No device type is chosen for this device. Choose its template in the \"Device:\" list, generate one "
     "from the device's MIB documents, or create the device without a template (generic) and add its tags "
     "yourself."},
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
    {IDS_OID_EMPTY, "Enter the tag's Object ID: numbers separated by dots, such as .1.3.6.1.2.1.1.3.0."},
    {IDS_OID_NOT_A_NUMBER,
     "The Object ID \"%s\" is not a dotted numeric OID: \"%s\" is not a number. Enter numbers separated "
     "by dots, such as .1.3.6.1.2.1.1.3.0 for sysUpTime.0; object names are not accepted here."},
    {IDS_OID_EMPTY_PART,
     "The Object ID \"%s\" is not a dotted numeric OID: it has an empty part (two dots together, or a "
     "dot at its end)."},
    {IDS_OID_TOO_LARGE,
     "The Object ID \"%s\" is not valid: %s is larger than 4294967295, the largest number of an OID."},
    {IDS_OID_TOO_SHORT, "The Object ID \"%s\" is not valid: an OID has at least two numbers, such as .1.3."},
    {IDS_OID_TOO_LONG, "The Object ID \"%s\" is not valid: an OID has at most 128 numbers."},
    {IDS_OID_FIRST_PARTS,
     "The Object ID \"%s\" is not valid: an OID begins with 0, 1 or 2, and after 0 or 1 the second "
     "number is 39 or less."},
    {IDS_GENERIC_DEVICE, "(Generic SNMP Device)"},
    {IDS_MANAGED_NOT_UNMANAGED,
     "This device is polled over SNMP, so its device type cannot be \"(Unmanaged Device)\". Choose its "
     "template or \"(Generic SNMP Device)\"; to only ping a host, create an unmanaged device."},
    {IDS_ADD_RETURN,
     "The equation has no return statement, so the tag would have no value.\n\nStore it as\n\n    %s\n\n"
     "instead?"},
    {IDS_DELETE_VARIABLES, "Delete %s?"},
    {IDS_EQUATION_WITHOUT_RETURN,
     "The equation has no return statement, so the tag will have no value. Write the value it gives "
     "after \"return\", for example: return val(ifInOctets) * 8;"},
}};

}  // namespace

// This is a linear search over the table. The first entry with a matching number wins.
std::string_view LoadText(int id) {
    for (const auto& [number, text] : kStrings) {
        if (number == id)
            return text;
    }
    return {};
}

// Markers are filled in order of appearance, whatever their digit. For example, "between %1 and
// %2" with {"0", "20"} gives "between 0 and 20". Once the arguments run out, a marker's '%' and
// its letter are copied unchanged, and extra arguments are ignored. A '%' followed by any other
// character is copied as it stands. An unknown id gives an empty string.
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
