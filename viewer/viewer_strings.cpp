/*
 * Keeps the viewer's texts as a constant array of id and text pairs, searched linearly by String.
 * Format passes a table text to snprintf with one argument, either text or a number. An id that
 * has no entry in the array yields the empty string.
 */
#include "viewer/viewer_strings.h"

#include <cstdio>
#include <vector>

namespace orvalis::viewer {
namespace {

// Array order does not matter for lookup. If an id appeared twice, the first entry would win.
struct Entry {
    Ids id;
    const char* text;
};

// clang-format off
constexpr Entry kTable[] = {
    {Ids::SuiteKey, "SOFTWARE\\Quillon\\Orvalis"},
    {Ids::SuiteVersion, "3.1"},
    {Ids::ServerProgId, "Brindle.SNMPOPCServer"},
    {Ids::BrowserRoot, "Orvalis"},
    {Ids::BadPoint, "Bad Point - (May be bad Derived Point - Check Equation)"},
    {Ids::BulkColumnItemId, "Item ID"},
    {Ids::BulkColumnType, "Type"},
    {Ids::BulkColumnCurrent, "Current Value"},
    {Ids::BulkColumnNew, "New Value"},
    {Ids::ConnectFailed, "Error connecting to OPC server %s."},
    {Ids::ColumnName, "Name"},
    {Ids::ColumnAccess, "R/W"},
    {Ids::ColumnValue, "Value"},
    {Ids::ColumnTime, "Last Update Time"},
    {Ids::PointRejected, "OPC Server reports the point %s is not configured correctly."},
    {Ids::RateRevised, "SNMP Update Rate set to OPC Server Min. %d ms."},
    {Ids::LoadingDevice, "Loading Device: %s"},
    {Ids::InvalidValue, "Invalid Data Value"},
    {Ids::LocationEmpty, "CGlasspaneDoc::DCOMInit:  m_szServerLocation is empty!"},
    {Ids::ClsidInvalid, "CGlasspaneDoc::DCOMInit:  CLSIDFromProgID failed!  The registered CLSID for ProgID '%s' is invalid."},
    {Ids::ClsidFailed, "CGlasspaneDoc::DCOMInit:  CLSIDFromProgID failed!  hr=0x%x   szProgId=%s"},
    {Ids::CreateFailed, "CGlasspaneDoc::DCOMInit:  pS.CoCreateInstance failed!  hr=0x%x   szProgId=%s  szServerLocation=%s"},
    {Ids::RegistryFailed, "Failed to access registry!"},
    {Ids::ClientItemMissing, "Failed to get Client Item for client index:  hClientIndex=%d"},
    {Ids::RemoveFromServerFailed, "Failed to remove item at index %d from the OPC Server."},
    {Ids::RemoveFromListFailed, "Failed to delete item at index %d from the scan list."},
    {Ids::ResetPositionsMissing, "CGlasspaneView::ReSetItemPositions:  hClientIndex not found in m_mapClientIdToListPos:  hClientIndex=%d"},
    {Ids::WriteFailed, "Write operation failed."},
    {Ids::WriteUnexpected, "Write operation failed due to an unexpected error."},
    {Ids::WriteToSelectedUnexpected, "CGlasspaneView::OnWriteToSelected:  Write failed due to an unexpected error."},
    {Ids::WriteSomeErrors, "The Write operation succeeded with some errors.  See the Kestrel Server log for details."},
    {Ids::NoTagsSelected, "No tags are currently selected."},
    {Ids::ReadOnlyTag, "Can't write to Read Only tag '%s'"},
    {Ids::TagNameEmpty, "Tag name cannot be empty."},
    {Ids::EnterServerName, "Please Enter a Server Name"},
    {Ids::FileFilter, "Glasspane Files (*.IDV *.idv)"},
    {Ids::FileOpenFailed, "Cannot open the file %s."},
    {Ids::FileSaveFailed, "Cannot save the file %s."},
    {Ids::AppTitle, "Glasspane"},
    {Ids::Untitled, "Untitled"},
    {Ids::Connecting, "Connecting to %s..."},
    {Ids::Connected, "Connected to %s"},
    {Ids::NotConnected, "Not connected"},
    {Ids::ConnectionLost, "Connection to %s lost; reconnecting..."},
    {Ids::Unknown, "Unknown"},
};
// clang-format on

}  // namespace

// The scan covers about 45 entries. The returned pointer is a string literal that stays valid for
// the program's life.
const char* String(Ids id) {
    for (const Entry& e : kTable) {
        if (e.id == id)
            return e.text;
    }
    return "";
}

std::string Format(Ids id, std::string_view text) {
    std::string format = String(id);
    // Copying the text into a std::string gives a terminated string for snprintf, which a
    // string_view need not be.
    std::string arg(text);
    // The format plus the argument plus 32 bytes covers one %s substitution. For example,
    // "Connecting to %s..." (19 characters) with "host" gets 55 bytes and gives "Connecting to
    // host...".
    std::vector<char> buf(format.size() + arg.size() + 32);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format is read from the table at run time, which is why the warning is silenced. Texts
    // used here must hold exactly one %s.
    std::snprintf(buf.data(), buf.size(), format.c_str(), arg.c_str());
#pragma GCC diagnostic pop
    // Building the string from the buffer stops at the terminator that snprintf wrote.
    return buf.data();
}

std::string Format(Ids id, long number) {
    std::string format = String(id);
    // Thirty-two spare bytes hold the digits and sign of any int.
    std::vector<char> buf(format.size() + 32);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The value is narrowed because %d reads an int. RateRevised with 250 gives "SNMP Update Rate
    // set to OPC Server Min. 250 ms."
    std::snprintf(buf.data(), buf.size(), format.c_str(), static_cast<int>(number));
#pragma GCC diagnostic pop
    return buf.data();
}

}  // namespace orvalis::viewer
