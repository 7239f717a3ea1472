#pragma once
// Export of a device's tags (and of its derived sub-device's tags) as a point file, and the check
// that tells which tags the file could not carry: the format escapes nothing, so a comma inside
// a name, object identifier or equation, a line break, or a description a reader would cut, comes
// back different.

#include <ctime>
#include <string>
#include <vector>

#include "editor/pointfile/point_format.h"
#include "editor/pointfile/point_text_file.h"
#include "store/stockroll.h"

namespace orvalis::pointfile {

// A tag that would read back differently, with what in it the format cannot carry.
struct LossyTag {
    std::string tag;                   // relative to the exported device: "ifIndex", "linkDown.ifIndex",
                                       // "UserDefined.load"
    std::vector<std::string> reasons;  // "the name contains a comma", ...
};

struct ExportRow {
    PointRow row;
    bool quoted = false;  // description between double quotes (a device's own standard tags)
};

struct ExportSection {
    Layout layout = Layout::Standard;
    std::vector<ExportRow> rows;
};

// What an export writes, collected from the store before any file is touched.
struct ExportPlan {
    ExportSection main;
    bool hasDerived = false;  // the container has a derived sub-device: its section follows
    ExportSection derived;
    std::vector<LossyTag> lossy;
    // Everything after the date line, already in the code page it was collected for.
    std::string codePage;
    std::string bodyBytes;

    std::size_t RowCount() const { return main.rows.size() + derived.rows.size(); }
};

// Reads the container's tags, its trap variables and its derived sub-device's tags. The code
// page is the one the file will be written in (characters it lacks are reported as lossy).
HRESULT CollectExport(IDevice* container, const std::string& codePage, ExportPlan* plan);

// The file's text (UTF-8), dated `localDate` in its second line.
std::string RenderExport(const ExportPlan& plan, const std::tm& localDate);

// Today's local date, for RenderExport.
std::tm LocalToday();

enum class ExportStatus { Written, CannotWrite, StoreFailed };

struct ExportResult {
    ExportStatus status = ExportStatus::Written;
    std::string message;  // what to tell the user when status is not Written
    std::vector<LossyTag> lossy;
    std::size_t rows = 0;
};

// Writes a collected plan; a file that cannot be created is left as it was.
ExportResult WriteExport(const ExportPlan& plan, const std::string& path,
                         const std::string& codePage = ConfiguredCodePage(),
                         const std::tm& localDate = LocalToday());

// Collects and writes in one step (the file is written even when tags are lossy; they are listed
// in the result).
ExportResult ExportPointFile(IDevice* container, const std::string& path,
                             const std::string& codePage = ConfiguredCodePage());

}  // namespace orvalis::pointfile
