/*
 * Keeps the server's texts in a fixed table keyed by resource number, and fills their "%s" and
 * "%d" places with caller texts. LoadServerString scans the table and returns a pointer to a
 * string literal, so the pointer stays valid for the whole program. FormatServerString replaces
 * places with arguments strictly in order and copies everything else unchanged.
 */
#include "server/server_strings.h"

#include <array>
#include <utility>

namespace orvalis::server {

namespace {

// The declared size is the entry count. More entries fail to compile, while fewer would leave
// zero-filled pairs with a null text at the end.
constexpr std::array<std::pair<int, const char*>, 30> kStrings{{
    {IDS_TRAY_TIP, "Kestrel OPC Server"},
    {IDS_SAVE_FILTER, "Error Files (*.txt)|*.txt|All Files (*.*)|*.*||"},
    {IDS_CLIENTS_CONNECTED, "Number Of OPC Clients Connected = %d"},
    {IDS_POINT_NOT_CONFIGURED, "Point %s is Not Configured Correctly!"},
    {IDS_BAD_DERIVED_EQUATION, "Bad Derived Equation: %s"},
    {IDS_UNKNOWN_ITEM, "Unknown Item Is: %s"},
    {IDS_DEVICE_UP, "%s Device up"},
    {IDS_LOADING_BROWSER, "Loading Browser information"},
    {IDS_TAG_GOOD, "%s  Tag good"},
    {IDS_TAG_BAD_OID, "%s  Tag bad Object ID"},
    {IDS_TAG_TOO_BIG, "%s  Tag data too big - Poll list too big"},
    {IDS_TAG_BAD_VALUE, "%s  Tag set data bad value"},
    {IDS_TAG_READ_ONLY, "%s  Tag Read Only"},
    {IDS_DEVICE_DOWN, "%s Device down"},
    {IDS_TAG_READ_ERROR, "%s Tag read error (%d)"},
    {IDS_TAG_GENERIC_ERROR, "%s  Tag generic error"},
    {IDS_TAG_NO_ACCESS, "%s  Tag no access"},
    {IDS_TAG_WRONG_TYPE, "%s  Tag wrong type"},
    {IDS_TAG_WRONG_LENGTH, "%s  Tag wrong length"},
    {IDS_TAG_WRONG_ENCODING, "%s  Tag wrong encoding"},
    {IDS_TAG_WRONG_VALUE, "%s  Tag wrong value"},
    {IDS_TAG_NO_CREATION, "%s  Tag no creation"},
    {IDS_TAG_INCONSISTENT_VALUE, "%s  Tag inconsistent value"},
    {IDS_TAG_RESOURCE_UNAVAILABLE, "%s  Tag resource unavailable"},
    {IDS_TAG_COMMIT_FAILED, "%s  Tag commit failed"},
    {IDS_TAG_UNDO_FAILED, "%s  Tag undo failed"},
    {IDS_TAG_AUTHORIZATION_ERROR, "%s  Tag authorization error"},
    {IDS_TAG_NOT_WRITABLE, "%s  Tag not writable"},
    {IDS_TAG_INCONSISTENT_NAME, "%s  Tag inconsistent name"},
    {IDS_VERSION_TITLE, "Kestrel OPC Server - Version 4.0 Build 17"},
}};

}  // namespace

const char* LoadServerString(int id) {
    // Linear scan. The first entry with the number wins, so a duplicate number hides any later
    // one.
    for (const auto& [number, text] : kStrings) {
        if (number == id)
            return text;
    }
    // For an unknown number the empty text makes FormatServerString return an empty string.
    return "";
}

}  // namespace orvalis::server

namespace orvalis::server {

std::string FormatServerString(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    // Room for the pattern plus 32 characters of arguments before the string has to grow.
    out.reserve(pattern.size() + 32);
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // Only "%s" and "%d" are places. Any other "%", and a "%" at the very end, is copied as it
        // is, so "100%" prints unchanged.
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'd')) {
            // Places beyond the given arguments become empty, and extra arguments are ignored. "%s
            // Tag read error (%d)" with only {"Switch1.sysName"} gives "Switch1.sysName Tag read
            // error ()".
            if (next != args.end())
                out += *next++;
            // Skips the place's letter too.
            ++i;
            continue;
        }
        out += pattern[i];
    }
    return out;
}

}  // namespace orvalis::server
