#include "editor/export/pagination.h"

#include <cstdio>

#include "editor/export/listing.h"

namespace orvalis::editor::exporting {

std::string FooterText(int page) {
    char text[32];
    std::snprintf(text, sizeof text, "Page: %2d", page);
    return text;
}

std::vector<PrintedPage> Paginate(const std::vector<TagRecord>& records, const PageMetrics& m) {
    std::vector<PrintedPage> pages(1);
    auto footer = [&](PrintedPage& page, int number) {
        page.footer = {m.pageWidth - 9 * m.lineHeight, m.pageHeight - 6 * m.lineHeight, FooterText(number)};
    };
    int y = 2 * m.lineHeight;
    for (const TagRecord& r : records) {
        const std::vector<std::string> lines = ListingLines(r);
        for (const std::string& line : lines) {
            pages.back().lines.push_back({0, y, line});
            y += m.lineHeight;
        }
        // The description line is followed by an empty one.
        y += m.lineHeight;
        if (y + 8 * m.lineHeight >= m.pageHeight) {
            footer(pages.back(), static_cast<int>(pages.size()));
            pages.emplace_back();
            y = 2 * m.lineHeight;
        }
    }
    footer(pages.back(), static_cast<int>(pages.size()));
    return pages;
}

}  // namespace orvalis::editor::exporting
