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

// An item the server did not write: its id, its code and the server's own text for the code.
struct WriteFailure {
    std::string id;
    HRESULT code = S_OK;
    std::string serverText;
};
// Why an item was not written, in words: the server's text for its code (with the code), or,
// for S_FALSE (which our server gives when the device refused the value or did not answer, and
// which the server describes as a success with errors), what that means.
std::string WriteFailureReason(const WriteFailure& failure);

// What a write of one item shows: nothing on success, else the table's text. Any per-item code
// but S_OK (S_FALSE included) is a failed write, said so with the item and the reason.
std::optional<std::string> WriteOneMessage(HRESULT call, HRESULT itemCode, const WriteFailure& failure = {});
// A write of several items in one call: failed when every item failed (or there was one),
// "succeeded with some errors" when only some did; either way each failed item with its reason.
std::optional<std::string> WriteManyMessage(HRESULT call, const std::vector<HRESULT>& itemCodes,
                                            const std::vector<WriteFailure>& failures = {});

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
