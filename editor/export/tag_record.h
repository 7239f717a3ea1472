#pragma once
// One printed or exported record: a tag's fields as the listing and the shared-name file show
// them, read from the store once.

#include <optional>
#include <string>
#include <vector>

#include "store/stockroll.h"

namespace orvalis::editor::exporting {

struct TagRecord {
    std::string name;  // device "." [sub-device "."] tag [".Trap" | "." variable]
    LONG variantType = 0;
    LONG accessType = 0;
    std::optional<std::string> history;  // the text after "HISTORY:", when the tag keeps history
    bool equation = false;               // ObjectId holds the equation of a derived tag
    std::string objectId;                // with ".offset" when the tag has one
    std::string description;
};

// The records of tag `tagName` of `device`, named under `prefix` (device name, or device name
// "." sub-device name): one for a plain tag; for a trap tag with variables one named
// prefix.tag.Trap and one per variable named prefix.tag.variable. A tag that is no longer there
// gives none. Store failures raise StoreError.
void AppendTagRecords(IDevice* device, const std::string& prefix, const std::string& tagName,
                      std::vector<TagRecord>& out);

}  // namespace orvalis::editor::exporting
