/*
 * Maps the engine's error codes onto OPC quality words and onto log texts. The two functions work
 * independently, and for the agent's error statuses 0 to 18 the code itself is the index into the
 * text table.
 */
#include "server/quality.h"

#include <string>

#include "server/server_strings.h"

namespace orvalis::server {

namespace {

// Texts of error codes 0 to 18, the agent's error status (0 good).
constexpr int kTagTexts[19] = {
    IDS_TAG_GOOD,
    IDS_TAG_TOO_BIG,
    IDS_TAG_BAD_OID,
    IDS_TAG_BAD_VALUE,
    IDS_TAG_READ_ONLY,
    IDS_TAG_GENERIC_ERROR,
    IDS_TAG_NO_ACCESS,
    IDS_TAG_WRONG_TYPE,
    IDS_TAG_WRONG_LENGTH,
    IDS_TAG_WRONG_ENCODING,
    IDS_TAG_WRONG_VALUE,
    IDS_TAG_NO_CREATION,
    IDS_TAG_INCONSISTENT_VALUE,
    IDS_TAG_RESOURCE_UNAVAILABLE,
    IDS_TAG_COMMIT_FAILED,
    IDS_TAG_UNDO_FAILED,
    IDS_TAG_AUTHORIZATION_ERROR,
    IDS_TAG_NOT_WRITABLE,
    IDS_TAG_INCONSISTENT_NAME,
};

}  // namespace

WORD QualityFromError(LONG lError) {
    if (lError == 0)
        return OPC_QUALITY_GOOD;
    if (lError == kDeviceDownError)
        return OPC_QUALITY_COMM_FAILURE;
    if (lError == kNoValueYetError)
        return OPC_QUALITY_WAITING_FOR_INITIAL_DATA;
    return OPC_QUALITY_BAD;
}

std::string QualityText(LONG lError, std::string_view itemId, std::string_view topDevice) {
    // The range check keeps the table index in bounds. For example, -2 (no value yet) fails both
    // tests, so it is logged as a read error that carries its number.
    if (lError >= 0 && lError <= 18)
        return FormatServerString(kTagTexts[lError], {itemId});
    if (lError == kDeviceDownError)
        return FormatServerString(IDS_DEVICE_DOWN, {topDevice});
    return FormatServerString(IDS_TAG_READ_ERROR, {itemId, std::to_string(lError)});
}

}  // namespace orvalis::server
