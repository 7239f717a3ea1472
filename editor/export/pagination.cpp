/*
 * Splits the listing into pages whose line positions are already worked out. Each record's lines
 * are wrapped to the printable width with a caller-given width function. A record is kept whole on
 * one page, and each page ends with a "Page: n" footer near its bottom right. Text is UTF-8, so
 * cuts fall only on character boundaries.
 */
#include "editor/export/pagination.h"

#include <cstdio>

#include "editor/export/listing.h"

namespace orvalis::editor::exporting {
namespace {

constexpr std::string_view kContinuation = "  ";

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The longest start of `text` (ending on a character boundary) that fits; at least one
// character, so that every call makes progress.
std::size_t FittingPrefix(std::string_view text, int width, const TextWidth& textWidth) {
    // A binary search over byte lengths, with each probe moved forward to a character boundary;
    // the start skips past the first character, so even when nothing fits the result is one whole
    // character.
    std::size_t lo = 1, hi = text.size();
    while (lo < text.size() && IsContinuationByte(text[lo]))
        ++lo;
    std::size_t best = lo;
    while (lo <= hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        while (mid < text.size() && IsContinuationByte(text[mid]))
            ++mid;
        if (mid > hi)
            break;
        if (textWidth(text.substr(0, mid)) <= width) {
            best = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return best;
}

}  // namespace

std::string FooterText(int page) {
    char text[32];
    std::snprintf(text, sizeof text, "Page: %2d", page);
    return text;
}

std::vector<std::string> WrapLine(const std::string& line, int width, const TextWidth& textWidth) {
    if (width <= 0 || !textWidth || textWidth(line) <= width)
        return {line};
    std::vector<std::string> lines;
    std::string_view rest = line;
    std::string prefix;
    while (!rest.empty()) {
        const std::string candidate = prefix + std::string(rest);
        if (textWidth(candidate) <= width) {
            lines.push_back(candidate);
            break;
        }
        std::size_t cut = FittingPrefix(candidate, width, textWidth);
        // Prefer the last blank that fits, so words stay whole.
        const std::size_t blank = candidate.rfind(' ', cut);
        // The blank must lie after the indent and not be the last character; for "ab cd" where "ab
        // c" fits, the cut falls after "ab ", the part becomes "ab" and the next candidate is "
        // cd".
        if (blank != std::string::npos && blank > prefix.size() && blank + 1 < candidate.size())
            cut = blank + 1;
        // At least one character of the rest is taken, so the loop always advances.
        if (cut <= prefix.size())
            cut = prefix.size() + 1;
        while (cut < candidate.size() && IsContinuationByte(candidate[cut]))
            ++cut;
        std::string part = candidate.substr(0, cut);
        while (part.size() > prefix.size() + 1 && part.back() == ' ')
            part.pop_back();
        lines.push_back(std::move(part));
        rest.remove_prefix(cut - prefix.size());
        prefix = kContinuation;
    }
    return lines;
}

std::vector<PrintedPage> Paginate(const std::vector<TagRecord>& records, const PageMetrics& m,
                                  const TextWidth& textWidth) {
    std::vector<PrintedPage> pages(1);
    auto endPage = [&] {
        pages.back().footer = {m.pageWidth - 9 * m.lineHeight, m.pageHeight - 6 * m.lineHeight,
                               FooterText(static_cast<int>(pages.size()))};
    };
    // With a line height of 20 and a page height of 1000, text starts at 40, a record must end by
    // 860, and the page counts as full once y reaches 840.
    const int top = 2 * m.lineHeight;
    // A record's last line ends at least one line above the footer.
    const int bottom = m.pageHeight - 7 * m.lineHeight;
    int y = top;
    bool full = false;  // the page ended after the last record; the next one starts a new page
    for (const TagRecord& r : records) {
        std::vector<std::string> lines;
        for (const std::string& line : ListingLines(r))
            for (std::string& part : WrapLine(line, m.printableWidth, textWidth))
                lines.push_back(std::move(part));
        const int height = static_cast<int>(lines.size()) * m.lineHeight;
        // A record that does not fit starts a new page only when the page already holds something,
        // so a record taller than the space is printed whole on its own page.
        if (full || (y > top && y + height > bottom)) {
            endPage();
            pages.emplace_back();
            y = top;
        }
        for (std::string& line : lines) {
            pages.back().lines.push_back({0, y, std::move(line)});
            y += m.lineHeight;
        }
        // The description line is followed by an empty one.
        y += m.lineHeight;
        full = y + 8 * m.lineHeight >= m.pageHeight;
    }
    endPage();
    return pages;
}

}  // namespace orvalis::editor::exporting
