#include "viewer/write_logic.h"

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
            return "";
    }
}

std::optional<Variant> ConvertForWrite(std::string_view text, VARTYPE vt) {
    Variant source(text);
    Variant converted;
    if (FAILED(VariantChangeTypeEx(&converted, &source, LOCALE_USER_DEFAULT, 0, vt)))
        return std::nullopt;
    return converted;
}

std::optional<std::string> WriteOneMessage(HRESULT call, HRESULT itemCode) {
    if (call == E_FAIL)
        return String(Ids::WriteFailed);
    if (FAILED(call))
        return String(Ids::WriteUnexpected);
    if (itemCode == S_FALSE)
        return String(Ids::WriteSomeErrors);
    if (FAILED(itemCode))
        return String(Ids::WriteFailed);
    return std::nullopt;
}

std::optional<std::string> WriteManyMessage(HRESULT call, const std::vector<HRESULT>& itemCodes) {
    if (call == E_FAIL)
        return String(Ids::WriteFailed);
    if (FAILED(call))
        return String(Ids::WriteUnexpected);
    for (HRESULT code : itemCodes) {
        if (code != S_OK)
            return String(Ids::WriteSomeErrors);
    }
    return std::nullopt;
}

BulkWritePlan PlanWriteToSelected(const std::vector<SelectedRow>& rows) {
    BulkWritePlan plan;
    if (rows.empty()) {
        plan.messages.push_back(String(Ids::NoTagsSelected));
        return plan;
    }
    for (const SelectedRow& row : rows) {
        if (IsReadOnly(row.access)) {
            plan.messages.push_back(Format(Ids::ReadOnlyTag, row.id));
            continue;
        }
        plan.lines.push_back({row.id, row.vt, row.value, row.value, row.serverHandle});
    }
    return plan;
}

bool ApplyBulkValue(BulkWriteLine& line, std::string_view text) {
    if (!ConvertForWrite(text, line.vt))
        return false;
    line.newValue = std::string(text);
    return true;
}

}  // namespace orvalis::viewer
