#pragma once
// Import of a point file into a device or a derived sub-device through the configuration
// store's interfaces.

#include <string>
#include <string_view>
#include <vector>

#include "editor/pointfile/point_text_file.h"
#include "store/stockroll.h"

namespace orvalis::pointfile {

// The user's text for a first line of the wrong or of no known kind; the message of such an
// import begins with it and goes on with the line and the reason.
inline constexpr std::string_view kInvalidDataFormat = "Invalid Data Format";

enum class ImportStatus {
    Imported,       // the file was read (lines may have been passed over)
    CannotOpen,     // the file could not be opened or read; nothing changed
    InvalidFormat,  // "Invalid Data Format"; nothing changed
    StoreFailed,    // a store call failed; the tags created before it stay
};

struct ImportOptions {
    // A line whose NAME is a tag of its container already: true writes the line's fields over
    // that tag (its trap variables stay), false keeps the tag as it is and passes the line over.
    bool replaceExisting = false;
    // Only look: nothing is created or changed, and `existingNames` lists the tags that a real
    // import would find already there.
    bool scanOnly = false;
};

struct ImportResult {
    ImportStatus status = ImportStatus::Imported;
    std::string message;          // what to tell the user when status is not Imported
    int created = 0;              // tags and trap variables created
    int replaced = 0;             // existing tags whose fields the file's lines replaced
    int existing = 0;             // lines passed over because their NAME exists in their container
    int orphans = 0;              // variable lines passed over because their PARENT names no tag
    int unnamed = 0;              // data lines passed over because they have no NAME
    bool derivedIgnored = false;  // a derived section the container has no sub-device for
    // For each line passed over (and a derived section ignored): "line N: why", in file order.
    std::vector<std::string> notes;
    // With scanOnly: the names (PARENT/NAME for a variable) that exist already, in file order.
    std::vector<std::string> existingNames;

    int Skipped() const { return existing + orphans + unnamed; }
    // Whether the configuration may have changed (the document is then modified).
    bool Changed() const { return status == ImportStatus::Imported || created > 0 || replaced > 0; }
};

// Reads a point file into `container`: the first line must name the container's kind (standard
// or derived); the lines after "## Device Derived Points" go to its derived sub-device.
ImportResult ImportPointFile(IDevice* container, const std::string& path, const ImportOptions& options = {},
                             const std::string& codePage = ConfiguredCodePage());
// The same for a file's text already in UTF-8.
ImportResult ImportPointText(IDevice* container, std::string_view text, const ImportOptions& options = {});

// What the user is told after an import that read the file: how many tags were added, replaced
// and skipped, then the lines passed over and why (at most `limit` of them).
std::string ImportSummary(const ImportResult& result, std::string_view file, std::string_view device,
                          std::size_t limit = 15);

}  // namespace orvalis::pointfile
