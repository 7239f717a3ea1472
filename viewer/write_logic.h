#pragma once
// Value types and writes: the names shown for VARTYPEs, the access text of a row, the check
// that a typed text converts to an item's type, and the message that a write's outcome shows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"

namespace orvalis::viewer {

// "Integer 32" for VT_I4 ...; "Unknown" for codes without a name.
std::string VarTypeName(VARTYPE vt);

// OPC access rights (1 readable, 2 writable, 3 both) as the "R/W" column shows them.
std::string AccessText(long rights);
inline bool IsReadOnly(std::string_view accessText) {
    return accessText == "R";
}

// The text converted to the type with the user's locale; nullopt when it does not convert
// (the dialog then says "Invalid Data Value" and stays open).
std::optional<Variant> ConvertForWrite(std::string_view text, VARTYPE vt);

// What a write of one item shows: nothing on success, else the table's text. A per-item failure
// code is a failed write, not a success.
std::optional<std::string> WriteOneMessage(HRESULT call, HRESULT itemCode);
// A write of several items in one call.
std::optional<std::string> WriteManyMessage(HRESULT call, const std::vector<HRESULT>& itemCodes);

// One line of the "Write To Selected" dialog.
struct BulkWriteLine {
    std::string id;
    VARTYPE vt = VT_EMPTY;
    std::string current;
    std::string newValue;
    unsigned serverHandle = 0;
};

// What the rows chosen for "Write To Selected" become: the writable ones as lines, one
// warning per read-only row; the "nothing selected" message when there is no row.
struct SelectedRow {
    std::string id;
    std::string access;
    VARTYPE vt = VT_EMPTY;
    std::string value;
    unsigned serverHandle = 0;
};
struct BulkWritePlan {
    std::vector<BulkWriteLine> lines;
    std::vector<std::string> messages;
};
BulkWritePlan PlanWriteToSelected(const std::vector<SelectedRow>& rows);

// "Apply": the edit text becomes the new value of the line when it converts to its type.
// False (and the line unchanged) when it does not.
bool ApplyBulkValue(BulkWriteLine& line, std::string_view text);

}  // namespace orvalis::viewer
