/*
 * Builds both forms of the error report from one heading (title, "OPC Error Report ", report time)
 * and the log lines: LogReportText as newline-joined text, LayOutReport as positioned lines with
 * one footer per page.
 */
#include "server/log_report.h"

#include <cstdio>

#include "server/server_strings.h"

namespace orvalis::server {

std::string LogReportText(const std::vector<std::string>& lines, const std::string& reportTime) {
    std::string text = LoadServerString(IDS_VERSION_TITLE);
    text += "\nOPC Error Report \nReport Time: ";
    text += reportTime;
    text += "\n\n";
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

PrintLayout LayOutReport(const std::vector<std::string>& lines, const std::string& reportTime, int charHeight,
                         int pageWidth, int pageHeight) {
    std::vector<std::string> all = {LoadServerString(IDS_VERSION_TITLE), "OPC Error Report ",
                                    "Report Time: " + reportTime, ""};
    all.insert(all.end(), lines.begin(), lines.end());

    PrintLayout layout;
    // Line pitch: with charHeight 10, h is 12, so each page's first line sits at y 48.
    const int h = charHeight + 2;
    auto footer = [&](int page) {
        char text[32];
        std::snprintf(text, sizeof text, "Page: %2d", page);
        layout.footers.push_back({page, pageWidth - 9 * h, pageHeight - 6 * h, text});
    };
    int page = 1;
    int y = 4 * h;
    for (std::size_t i = 0; i < all.size(); ++i) {
        layout.lines.push_back({page, 0, y, all[i]});
        // A page that cannot take another line ends here, unless nothing is left to print.
        if (pageHeight < y + 9 * h && i + 1 < all.size()) {
            // With h 12 and pageHeight 600, the line at y 504 closes its page, since 504 + 108
            // exceeds 600.
            footer(page);
            ++page;
            y = 4 * h;
        } else {
            y += h;
        }
    }
    // The last page gets its footer here, because the loop adds one only when it breaks a page.
    footer(page);
    layout.pages = page;
    return layout;
}

}  // namespace orvalis::server
