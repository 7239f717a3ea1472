#pragma once
// The log as a report: the text "Save" writes, and the page layout "Print" follows, both plain
// so that the window only shows and paints them.

#include <string>
#include <vector>

namespace orvalis::server {

// The report file: title, "OPC Error Report ", the report time, then every log line.
std::string LogReportText(const std::vector<std::string>& lines, const std::string& reportTime);

struct PrintedText {
    int page = 1;
    int x = 0;
    int y = 0;
    std::string text;
};

struct PrintLayout {
    std::vector<PrintedText> lines;
    std::vector<PrintedText> footers;  // "Page: %2d", one per page
    int pages = 0;
};

// Lines are h = character height + 2 apart, from 4h below the top; a page ends when fewer than
// 9h remain below the last line, and each page gets its footer at (width - 9h, height - 6h).
PrintLayout LayOutReport(const std::vector<std::string>& lines, const std::string& reportTime, int charHeight,
                         int pageWidth, int pageHeight);

}  // namespace orvalis::server
