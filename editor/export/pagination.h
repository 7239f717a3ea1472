#pragma once
// The printed listing laid out in pages, in the printer's logical units, without a printer: the
// printer target only draws what this gives.
//
// Each record's lines go at x = 0, one line height apart, starting two line heights from the
// top; a record is followed by one empty line. A page ends after the record that brings
// y + 8 line heights to the page height or beyond; every page gets the footer "Page: %2d" at
// (page width - 9 line heights, page height - 6 line heights).
//
// Three rules keep every character on paper and readable and no sheet wasted: a line wider than
// the printable width goes on in further lines (indented by two blanks), a record that would
// reach down to the footer starts on the next page instead of being drawn over it, and a new page
// starts only for a record that follows (no last page with nothing but its footer).

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/export/tag_record.h"

namespace orvalis::editor::exporting {

struct PageMetrics {
    int lineHeight = 0;  // character height + 2
    int pageWidth = 0;
    int pageHeight = 0;
    int printableWidth = 0;  // where lines are cut into more lines; 0: never
};

// The drawn width of a text in the same units.
using TextWidth = std::function<int(std::string_view)>;

struct PlacedText {
    int x = 0;
    int y = 0;
    std::string text;
};

struct PrintedPage {
    std::vector<PlacedText> lines;
    PlacedText footer;
};

// The footer text of a page number.
std::string FooterText(int page);
// The line height of a font whose characters are `characterHeight` high.
inline int LineHeightFor(int characterHeight) {
    return characterHeight + 2;
}
// A line as the lines it takes within `width` (cut after the last blank that fits, or between two
// characters when a word alone is too wide).
std::vector<std::string> WrapLine(const std::string& line, int width, const TextWidth& textWidth);
// The pages of a listing; always at least one (the last one with its footer).
std::vector<PrintedPage> Paginate(const std::vector<TagRecord>& records, const PageMetrics& metrics,
                                  const TextWidth& textWidth = {});

}  // namespace orvalis::editor::exporting
