#pragma once
// The server's texts, kept under their resource numbers so that other code and the log can be
// checked against them at a glance.

namespace orvalis::server {

enum ServerStringId : int {
    IDS_TRAY_TIP = 110,
    IDS_SAVE_FILTER = 3009,
    IDS_CLIENTS_CONNECTED = 3014,
    IDS_POINT_NOT_CONFIGURED = 3016,
    IDS_BAD_DERIVED_EQUATION = 3017,
    IDS_UNKNOWN_ITEM = 3018,
    IDS_DEVICE_UP = 3020,
    IDS_LOADING_BROWSER = 3021,
    IDS_TAG_GOOD = 3022,
    IDS_TAG_BAD_OID = 3023,
    IDS_TAG_TOO_BIG = 3024,
    IDS_TAG_BAD_VALUE = 3025,
    IDS_TAG_READ_ONLY = 3026,
    IDS_DEVICE_DOWN = 3027,
    IDS_TAG_READ_ERROR = 3028,
    IDS_TAG_GENERIC_ERROR = 3031,
    IDS_TAG_NO_ACCESS = 3032,
    IDS_TAG_WRONG_TYPE = 3033,
    IDS_TAG_WRONG_LENGTH = 3034,
    IDS_TAG_WRONG_ENCODING = 3035,
    IDS_TAG_WRONG_VALUE = 3036,
    IDS_TAG_NO_CREATION = 3037,
    IDS_TAG_INCONSISTENT_VALUE = 3038,
    IDS_TAG_RESOURCE_UNAVAILABLE = 3039,
    IDS_TAG_COMMIT_FAILED = 3040,
    IDS_TAG_UNDO_FAILED = 3041,
    IDS_TAG_AUTHORIZATION_ERROR = 3042,
    IDS_TAG_NOT_WRITABLE = 3043,
    IDS_TAG_INCONSISTENT_NAME = 3044,
    IDS_VERSION_TITLE = 3045,
};

// The text of a resource number; empty for a number the table does not hold.
const char* LoadServerString(int id);

}  // namespace orvalis::server

#include <initializer_list>
#include <string>
#include <string_view>

namespace orvalis::server {

// Fills the "%s" and "%d" places of a table text with the given texts, in order. The texts are
// never read as patterns, so an item id with a "%" in it prints as it is.
std::string FormatServerString(std::string_view pattern, std::initializer_list<std::string_view> args);
inline std::string FormatServerString(int id, std::initializer_list<std::string_view> args) {
    return FormatServerString(LoadServerString(id), args);
}

}  // namespace orvalis::server
