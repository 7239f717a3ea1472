#pragma once
// The fields of one tag as the tag dialogs edit them, and their way into and out of the store.

#include <string>

#include "store/stockroll.h"

namespace orvalis::editor {

struct TagFields {
    std::string name;
    std::string objectId;  // the equation for a derived tag
    std::string description;
    LONG dataType = DT_INTEGER32;
    LONG accessType = ACC_READWRITE;
    LONG offset = 0;
    LONG historyFlags = FLG_NULL;
    LONG movingAveragePoints = kDefaultMovingAverageWindow;
    bool pollRateOn = true;
    LONG pollRate = 1;
    // False inside a trap tag, where every variable takes the trap tag's offset.
    bool offsetEditable = true;

    bool operator==(const TagFields&) const = default;
};

// What a new tag starts with.
TagFields DefaultTagFields();

// PoleRate -1 reads as the poll-rate box off with the value 1.
TagFields ReadTag(IQueryItem* tag);
// Writes every field but the name (PoleRate -1 when the poll-rate box is off).
void WriteTag(IQueryItem* tag, const TagFields& fields);

// Creates, under `copy`, a copy of every sub-item of `model` in order. Returns how many.
int CopySubItems(IQueryItem* model, IQueryItem* copy);

}  // namespace orvalis::editor
