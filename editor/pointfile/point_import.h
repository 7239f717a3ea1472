#pragma once
// Import of a point file into a device or a derived sub-device through the configuration
// store's interfaces.

#include <string>
#include <string_view>

#include "editor/pointfile/point_text_file.h"
#include "store/stockroll.h"

namespace orvalis::pointfile {

// The user's text for a first line of the wrong or of no known kind.
inline constexpr std::string_view kInvalidDataFormat = "Invalid Data Format";

enum class ImportStatus {
    Imported,       // the file was read (lines may have been passed over)
    CannotOpen,     // the file could not be opened or read; nothing changed
    InvalidFormat,  // "Invalid Data Format"; nothing changed
    StoreFailed,    // a store call failed; the tags created before it stay
};

struct ImportResult {
    ImportStatus status = ImportStatus::Imported;
    std::string message;          // what to tell the user when status is not Imported
    int created = 0;              // tags and trap variables created
    int existing = 0;             // lines passed over because their NAME exists in their container
    int orphans = 0;              // variable lines passed over because their PARENT names no tag
    bool derivedIgnored = false;  // a derived section the container has no sub-device for

    // Whether the configuration may have changed (the document is then modified).
    bool Changed() const { return status == ImportStatus::Imported || created > 0; }
};

// Reads a point file into `container`: the first line must name the container's kind (standard
// or derived); the lines after "## Device Derived Points" go to its derived sub-device.
ImportResult ImportPointFile(IDevice* container, const std::string& path,
                             const std::string& codePage = ConfiguredCodePage());
// The same for a file's text already in UTF-8.
ImportResult ImportPointText(IDevice* container, std::string_view text);

}  // namespace orvalis::pointfile
