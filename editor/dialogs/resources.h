#pragma once
// Resource numbers of the dialogs, their controls and their texts, in one table: the widgets take
// their object names from these names (so tests and the main window find them with findChild),
// and every text the dialogs show comes from the string table below by its number.

#include <initializer_list>
#include <string>
#include <string_view>

namespace orvalis::editor::dialogs {

enum ResourceId : int {
    // Dialogs and property pages
    IDD_DEVICE_WIZARD = 150,
    IDD_DEVICE_INFORMATION = 151,
    IDD_DEVICE_ADVANCED = 152,
    IDD_ITEM = 153,
    IDD_DERIVED_ITEMS = 154,
    IDD_TRAP_INFO = 155,
    IDD_TEMPLATE_NOT_FOUND = 156,

    // "Device" page
    IDC_DEVICE_NAME = 1001,
    IDC_DEVICE_TYPE = 1002,
    IDC_GENERATE_TEMPLATE = 1003,
    IDC_DEVICE_ADDRESS = 1004,
    IDC_TEST_ADDRESS = 1005,
    IDC_COMMUNITY = 1006,
    IDC_COMMUNITY_LABEL = 1007,
    IDC_COMMUNITY_EXAMPLE = 1008,
    IDC_DEVICE_DESCRIPTION = 1009,
    IDC_ENABLE_NETWORK_ANALYST = 1010,

    // "Advanced" page
    IDC_TIMEOUT = 1020,
    IDC_RETRIES = 1021,
    IDC_SKIP_COUNT = 1022,
    IDC_MAX_POLL_ITEMS = 1023,
    IDC_MAX_POLL_ITEMS_LABEL = 1024,
    IDC_SNMP_VERSION = 1025,
    IDC_SNMP_VERSION_LABEL = 1026,
    IDC_IMAGE_FILE = 1027,
    IDC_IMAGE_FILE_LABEL = 1028,

    // Tag and derived-tag dialogs
    IDC_ITEM_NAME = 1040,
    IDC_ITEM_OBJECT_ID = 1041,
    IDC_ITEM_OFFSET = 1042,
    IDC_ITEM_DATA_TYPE = 1043,
    IDC_ITEM_DESCRIPTION = 1044,
    IDC_ACCESS_READ_WRITE = 1045,
    IDC_ACCESS_READ_ONLY = 1046,
    IDC_ACCESS_WRITE_ONLY = 1047,
    IDC_ACCESS_NOTIFY_ONLY = 1048,
    IDC_HISTORY_PREVIOUS = 1049,
    IDC_HISTORY_DELTA_TIME = 1050,
    IDC_HISTORY_MOVING_AVERAGE = 1051,
    IDC_HISTORY_POINTS = 1052,
    IDC_ITEM_EQUATION = 1053,

    // Trap variables dialog and the template question
    IDC_TRAP_LIST = 1060,
    IDC_TEMPLATE_GENERATE = 1061,
    IDC_TEMPLATE_GENERIC = 1062,

    // Texts
    IDS_DEVICE_WIZARD = 61001,
    IDS_PAGE_DEVICE,
    IDS_PAGE_ADVANCED,
    IDS_UNMANAGED_DEVICE,
    IDS_DEVICE_CANNOT_BE_CREATED,
    IDS_ENTER_DEVICE_NAME,
    IDS_TEMPLATE_NOT_FOUND,
    IDS_TEMPLATE_NOT_FOUND_TEXT,
    IDS_GENERATE_TEMPLATE_FROM_MIB,
    IDS_USE_GENERIC_TEMPLATE,
    IDS_TEMPLATE_GENERATOR_NOT_AVAILABLE,
    IDS_HOST_LOOKUP_FAILED,
    IDS_HOST_LOOKUP_RESULT,
    IDS_SERVER_NOT_REACHABLE,
    IDS_INTEGER_RANGE,
    IDS_NUMBER_RANGE,
    IDS_UNKNOWN_SNMP_VERSION,
    IDS_DEVICE_CANNOT_BE_RENAMED,
    IDS_ITEM_DIALOG,
    IDS_DERIVED_ITEMS_DIALOG,
    IDS_TRAP_INFO_DIALOG,
    IDS_ENTER_ITEM_NAME,
    IDS_SYNTAX_ERROR,
    IDS_CANNOT_FIND_TAGS,
    IDS_EVALUATOR_NOT_AVAILABLE,
    IDS_ITEM_CANNOT_BE_CREATED,
    IDS_ITEM_USED_BY_DERIVED,
    IDS_ITEM_CANNOT_BE_RENAMED,
    IDS_OID_EMPTY,
    IDS_OID_NOT_A_NUMBER,
    IDS_OID_EMPTY_PART,
    IDS_OID_TOO_LARGE,
    IDS_OID_TOO_SHORT,
    IDS_OID_TOO_LONG,
    IDS_OID_FIRST_PARTS,
    IDS_EQUATION_WITHOUT_RETURN,
    IDS_GENERIC_DEVICE,
    IDS_MANAGED_NOT_UNMANAGED,
    IDS_ADD_RETURN,
    IDS_DELETE_VARIABLES,
};

// The text of a string resource; empty for a number without one.
std::string_view LoadText(int id);

// "%s", "%d", "%1" and "%2" of a resource text filled in order of appearance.
std::string FormatText(int id, std::initializer_list<std::string_view> arguments);

}  // namespace orvalis::editor::dialogs
