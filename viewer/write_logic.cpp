/*
 * Turns item types, access rights and write results into text for the write dialogs and the scan
 * list. It converts typed text to an item's VARTYPE in the user's locale and builds user messages
 * from the call's HRESULT and the per-item codes. Those messages show a whole-call failure first,
 * otherwise one line per failed item. PlanWriteToSelected and ApplyBulkValue prepare the bulk
 * write: read-only rows are dropped with a message, and new values are accepted only when they
 * convert.
 */
#include "viewer/write_logic.h"

#include <cstdio>

#include "viewer/viewer_strings.h"

namespace orvalis::viewer {

std::string VarTypeName(VARTYPE vt) {
    switch (vt) {
        case 0:
            return "Empty Type";
        case 1:
            return "NULL Type";
        case 2:
            return "Integer 16";
        case 3:
            return "Integer 32";
        case 4:
            return "Real 32";
        case 5:
            return "Real 64";
        case 6:
            return "Cy Type";
        case 7:
            return "Date";
        case 8:
            return "String";
        case 11:
            return "Bool";
        case 19:
            return "Unsigned Integer 32";
        default:
            // Any type not listed, including one combined with flag bits, gives the table's
            // "Unknown".
            return String(Ids::Unknown);
    }
}

std::string AccessText(long rights) {
    switch (rights) {
        case 1:
            return "R";
        case 2:
            return "W";
        case 3:
            return "R/W";
        default:
            // Other rights give empty text, which leaves the R/W cell blank.
            return "";
    }
}

std::optional<Variant> ConvertForWrite(std::string_view text, VARTYPE vt) {
    Variant source(text);
    Variant converted;
    // The user's locale decides decimal separators and date forms. A failed conversion returns
    // nullopt, leaving nothing to write.
    if (FAILED(VariantChangeTypeEx(&converted, &source, LOCALE_USER_DEFAULT, 0, vt)))
        return std::nullopt;
    return converted;
}

std::string WriteFailureReason(const WriteFailure& failure) {
    char code[16];
    // The code always appears as eight hex digits, for example 0x1F as "0x0000001F".
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(failure.code));
    // S_FALSE gets a fixed explanation, and the server's text is not used.
    if (failure.code == S_FALSE)
        return "The device did not take the value: it refused it or did not answer. The Kestrel Server "
               "log names the device's answer.";
    std::string text = failure.serverText;
    // Trailing newlines and spaces are removed so the code follows on the same line. For example,
    // "Bad type\n" becomes "Bad type (0x...)".
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    if (text.empty())
        text = "The server gave the error " + std::string(code) + ".";
    else
        text += " (" + std::string(code) + ")";
    return text;
}

namespace {
// The message's first line, then one line per failed item.
std::string WithReasons(std::string text, const std::vector<WriteFailure>& failures) {
    for (std::size_t i = 0; i < failures.size(); ++i) {
        // A blank line separates the first line from the list, and each further failure gets its
        // own line.
        text += i == 0 ? "\n\n" : "\n";
        if (!failures[i].id.empty())
            text += failures[i].id + ": ";
        text += WriteFailureReason(failures[i]);
    }
    return text;
}
}  // namespace

std::optional<std::string> WriteOneMessage(HRESULT call, HRESULT itemCode, const WriteFailure& failure) {
    // When the call itself fails, only the general text is shown and no item reasons are listed.
    if (call == E_FAIL)
        return String(Ids::WriteFailed);
    if (FAILED(call))
        return String(Ids::WriteUnexpected);
    // Only S_OK counts as success. Any other item code, including other success codes, is reported
    // with its reason.
    if (itemCode == S_OK)
        return std::nullopt;
    WriteFailure f = failure;
    f.code = itemCode;
    return WithReasons(String(Ids::WriteFailed), {f});
}

std::optional<std::string> WriteManyMessage(HRESULT call, const std::vector<HRESULT>& itemCodes,
                                            const std::vector<WriteFailure>& failures) {
    if (call == E_FAIL)
        return String(Ids::WriteFailed);
    if (FAILED(call))
        return String(Ids::WriteUnexpected);
    std::vector<WriteFailure> failed = failures;
    // Failure details from the caller are used as given. Otherwise each non-S_OK code becomes a
    // bare entry with no id or server text.
    if (failed.empty()) {
        for (HRESULT code : itemCodes) {
            if (code != S_OK)
                failed.push_back({{}, code, {}});
        }
    }
    if (failed.empty())
        return std::nullopt;
    // With 3 items and 3 failures the text is "Write operation failed.". With 1 failure it is the
    // some-errors text.
    const bool all = failed.size() >= itemCodes.size();
    return WithReasons(String(all ? Ids::WriteFailed : Ids::WriteSomeErrors), failed);
}

BulkWritePlan PlanWriteToSelected(const std::vector<SelectedRow>& rows) {
    BulkWritePlan plan;
    // An empty selection yields only the no-tags message and no lines.
    if (rows.empty()) {
        plan.messages.push_back(String(Ids::NoTagsSelected));
        return plan;
    }
    for (const SelectedRow& row : rows) {
        if (IsReadOnly(row.access)) {
            plan.messages.push_back(Format(Ids::ReadOnlyTag, row.id));
            continue;
        }
        // Each writable row starts with its new value equal to its current one.
        plan.lines.push_back({row.id, row.vt, row.value, row.value, row.serverHandle});
    }
    return plan;
}

bool ApplyBulkValue(BulkWriteLine& line, std::string_view text) {
    // The line changes only when the text converts to its type. The text is stored, not the
    // converted value.
    if (!ConvertForWrite(text, line.vt))
        return false;
    line.newValue = std::string(text);
    return true;
}

}  // namespace orvalis::viewer
