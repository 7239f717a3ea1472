/*
 * Moves a tag's fields between TagFields and a store item through the checking helpers, so a
 * failed get or put throws StoreError partway through. ReadTag and WriteTag are a pair: PoleRate
 * -1 stands for an unchecked poll-rate box, and WriteTag skips the name. CopySubItems uses the
 * pair to clone each sub-item of one item under another, giving the name to NewItem instead.
 */
#include "editor/tag_fields.h"

#include "editor/store_access.h"

namespace orvalis::editor {

TagFields DefaultTagFields() {
    // A new tag only reads: a tag that can write has to be made so on purpose, since an OPC
    // client's write then reaches the device.
    TagFields f;
    // This overrides the struct's default of ACC_READWRITE.
    f.accessType = ACC_READONLY;
    return f;
}

TagFields ReadTag(IQueryItem* tag) {
    TagFields f;
    f.name = GetText(tag, &IQueryItem::get_Name);
    f.objectId = GetText(tag, &IQueryItem::get_ObjectId);
    f.description = GetText(tag, &IQueryItem::get_Description);
    f.dataType = GetLong(tag, &IQueryItem::get_DataType);
    f.accessType = GetLong(tag, &IQueryItem::get_AccessType);
    f.offset = GetLong(tag, &IQueryItem::get_OffSetFromBase);
    f.historyFlags = GetLong(tag, &IQueryItem::get_HistoryFlags);
    LONG points = 0;
    // The moving-average point count is stored as the value of the FLG_MOVAVG history flag.
    Check(tag->get_HistoryFlagsValue(FLG_MOVAVG, &points), "HistoryFlagsValue");
    f.movingAveragePoints = points;
    const LONG rate = GetLong(tag, &IQueryItem::get_PoleRate);
    f.pollRateOn = rate != -1;
    // A rate of -1 reads as the box off with rate 1; a rate of 5 reads as on with 5.
    f.pollRate = rate == -1 ? 1 : rate;
    return f;
}

void WriteTag(IQueryItem* tag, const TagFields& f) {
    PutText(tag, &IQueryItem::put_ObjectId, f.objectId);
    PutText(tag, &IQueryItem::put_Description, f.description);
    PutLong(tag, &IQueryItem::put_DataType, f.dataType);
    PutLong(tag, &IQueryItem::put_AccessType, f.accessType);
    PutLong(tag, &IQueryItem::put_OffSetFromBase, f.offset);
    PutLong(tag, &IQueryItem::put_HistoryFlags, f.historyFlags);
    Check(tag->put_HistoryFlagsValue(FLG_MOVAVG, f.movingAveragePoints), "HistoryFlagsValue");
    // With the box off, -1 is written whatever pollRate holds.
    PutLong(tag, &IQueryItem::put_PoleRate, f.pollRateOn ? f.pollRate : -1);
}

int CopySubItems(IQueryItem* model, IQueryItem* copy) {
    const LONG count = GetLong(model, &IQueryItem::get_Count);
    int made = 0;
    // Items are 1-based, from 1 to count inclusive.
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IQueryItem> sub = ItemAt<IQueryItem, IQueryItem>(model, i);
        // An empty slot is skipped and not counted.
        if (!sub)
            continue;
        TagFields f = ReadTag(sub.Get());
        ComPtr<IQueryItem> made_sub;
        Bstr name(f.name);
        // The name is given at creation because WriteTag does not write it.
        Check(copy->NewItem(name, made_sub.ReleaseAndGetAddressOf()), "NewItem");
        if (!made_sub)
            continue;
        WriteTag(made_sub.Get(), f);
        ++made;
    }
    // This can be less than the model's count when slots or new items come back empty.
    return made;
}

}  // namespace orvalis::editor
