/*
 * Reads a tag from the store into TagRecords. For a trap tag with variables it also reads each
 * variable. AppendTagRecords looks the tag up by name on the device and decides how many records
 * it gives. Record then fills each field through the store getters, and HistoryText builds the
 * history text from the tag's flags. Records are appended to `out` in store order: the tag, or the
 * trap record, first, then its variables from 1 to Count.
 */
#include "editor/export/tag_record.h"

#include "editor/store_access.h"

namespace orvalis::editor::exporting {
namespace {

// The history names of the three flags, and the moving-average window after the third.
std::optional<std::string> HistoryText(IQueryItem* tag) {
    // Zero flags means no history. The record then gets no history text at all, rather than an
    // empty one.
    const LONG flags = GetLong(tag, &IQueryItem::get_HistoryFlags, "HistoryFlags");
    if (flags == 0)
        return std::nullopt;
    auto name = [&](LONG flag) {
        Bstr text;
        // `flags & flag` is the single bit when it is set and 0 when it is not. The test cases
        // show a cleared bit's name as empty text, so the three names keep their two separating
        // blanks; for example, FLG_PREVALUE alone gives "pre  ".
        Check(tag->get_HistoryName(flags & flag, &text), "HistoryName");
        return text.Str();
    };
    const std::string previous = name(FLG_PREVALUE);
    const std::string delta = name(FLG_DTIME);
    const std::string average = name(FLG_MOVAVG);
    std::string text = previous + " " + delta + " " + average;
    // The window is read only when the average's name is not empty. For example, FLG_DTIME |
    // FLG_MOVAVG with window 9 gives " dTm moveavg(9)".
    if (!average.empty()) {
        LONG window = 0;
        Check(tag->get_HistoryFlagsValue(FLG_MOVAVG, &window), "HistoryFlagsValue");
        text += "(" + std::to_string(window) + ")";
    }
    return text;
}

TagRecord Record(IQueryItem* tag, std::string name, bool equation) {
    TagRecord r;
    r.name = std::move(name);
    Check(tag->get_VariantType(&r.variantType), "VariantType");
    r.accessType = GetLong(tag, &IQueryItem::get_AccessType, "AccessType");
    r.history = HistoryText(tag);
    r.equation = equation;
    r.objectId = GetText(tag, &IQueryItem::get_ObjectId, "ObjectId");
    // A derived tag keeps its equation unchanged in objectId. Only a plain tag's non-zero offset
    // is appended, so offset 3 turns an id X into X.3.
    if (!equation) {
        const LONG offset = GetLong(tag, &IQueryItem::get_OffSetFromBase, "OffSetFromBase");
        if (offset != 0)
            r.objectId += "." + std::to_string(offset);
    }
    r.description = GetText(tag, &IQueryItem::get_Description, "Description");
    return r;
}

}  // namespace

void AppendTagRecords(IDevice* device, const std::string& prefix, const std::string& tagName,
                      std::vector<TagRecord>& out) {
    ComPtr<IQueryItem> tag = ItemNamed<IDevice, IQueryItem>(device, tagName);
    if (!tag)
        return;
    // The device's IsDerived flag, not the tag's, marks every record from this call as an
    // equation.
    const bool equation = GetLong(device, &IDevice::get_IsDerived, "IsDerived") != 0;
    const std::string name = prefix + "." + GetText(tag.Get(), &IQueryItem::get_Name, "Name");
    // Count is the number of child variables. A tag with none gives exactly one plain record.
    const LONG count = GetLong(tag.Get(), &IQueryItem::get_Count, "Count");
    if (count == 0) {
        out.push_back(Record(tag.Get(), name, equation));
        return;
    }
    // The trap itself is listed under ".Trap", whatever the tag is called.
    out.push_back(Record(tag.Get(), name + ".Trap", equation));
    // Children are fetched 1-based up to `count`. A child that is not found is skipped and adds no
    // record.
    for (LONG k = 1; k <= count; ++k) {
        ComPtr<IQueryItem> child = ItemAt<IQueryItem, IQueryItem>(tag.Get(), k);
        if (child)
            out.push_back(Record(child.Get(),
                                 name + "." + GetText(child.Get(), &IQueryItem::get_Name, "Name"), equation));
    }
}

}  // namespace orvalis::editor::exporting
