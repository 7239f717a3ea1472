/*
 * Implements the line-level point-file format: trimming, reading numbers as atoi does, the kind
 * line, and the splitting and joining of data rows. ParseRow and FormatRow mirror each other field
 * for field, so a row survives FormatRow followed by ParseRow only when its texts hold nothing the
 * parser splits or trims at. The functions keep no state, and the views they return point into the
 * caller's text; ParseRow copies its fields into PointRow's own strings.
 */
#include "editor/pointfile/point_format.h"

#include <algorithm>
#include <array>
#include <limits>

namespace orvalis::pointfile {
namespace {

constexpr std::string_view kSpace = " \t\r\n\f\v";

bool IsSpace(char c) {
    return kSpace.find(c) != std::string_view::npos;
}

// Takes the next field up to a comma, which is consumed; empty when the line is used up.
std::string_view NextField(std::string_view& rest) {
    std::size_t comma = rest.find(',');
    std::string_view field = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    return field;
}

std::string Number(std::int32_t value) {
    return std::to_string(value);
}

}  // namespace

std::string_view Trim(std::string_view text) {
    // An all-white-space or empty text gives an empty view.
    std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    std::size_t last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

std::string_view BeforeFirstComma(std::string_view text) {
    return text.substr(0, text.find(','));
}

// kLimit is 2147483648. So "-2147483648" gives the 32-bit minimum, any larger negative saturates
// to that minimum, and "2147483648" or more clamps to 2147483647. Digits past saturation are still
// read but change nothing.
std::int32_t Atoi(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kLimit)
            value = kLimit;  // saturate; later digits cannot bring it back
    }
    if (negative)
        return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, kLimit - 1));
}

std::optional<FileKind> ParseFileKind(std::string_view firstLine) {
    // Trimming and the cut at the first comma let a kind line with trailing commas or white space
    // still match.
    std::string_view text = BeforeFirstComma(Trim(firstLine));
    if (text == kStandardV3)
        return FileKind{Layout::Standard, 3};
    if (text == kDerivedV3)
        return FileKind{Layout::Derived, 3};
    if (text == kStandardV2)
        return FileKind{Layout::Standard, 2};
    if (text == kDerivedV2)
        return FileKind{Layout::Derived, 2};
    return std::nullopt;
}

// Any version other than 2 gives the version 3 line.
std::string_view FileKindLine(FileKind kind) {
    if (kind.layout == Layout::Derived)
        return kind.version == 2 ? kDerivedV2 : kDerivedV3;
    return kind.version == 2 ? kStandardV2 : kStandardV3;
}

// The cut at a zero byte comes before trimming, so white space just before the zero byte is
// trimmed too.
std::string_view PrepareLine(std::string_view raw) {
    return Trim(raw.substr(0, raw.find('\0')));
}

// A derived row has three fields before the description in version 2 and five in version 3. In
// either layout the description is everything after the last split field, so it may contain
// commas. parent stays empty in derived rows.
PointRow ParseRow(std::string_view line, Layout layout, int version) {
    PointRow row;
    std::string_view rest = line;
    if (layout == Layout::Derived) {
        row.name = NextField(rest);
        row.dataType = Atoi(NextField(rest));
        row.objectId = NextField(rest);
        if (version >= 3) {
            row.historyFlags = Atoi(NextField(rest));
            row.movingAverage = Atoi(NextField(rest));
        } else {
            row.historyFlags = 0;
            row.movingAverage = 5;
        }
        row.description = rest;
        row.accessType = 1;
        row.pollRate = 0;
        row.offset = 0;
        return row;
    }
    row.name = NextField(rest);
    row.parent = NextField(rest);
    row.objectId = NextField(rest);
    row.offset = Atoi(NextField(rest));
    row.accessType = Atoi(NextField(rest));
    row.dataType = Atoi(NextField(rest));
    row.pollRate = Atoi(NextField(rest));
    if (version >= 3) {
        row.historyFlags = Atoi(NextField(rest));
        row.movingAverage = Atoi(NextField(rest));
    } else {
        row.historyFlags = 0;
        row.movingAverage = 5;
    }
    // A lone quote gives an empty description. Otherwise the first and last characters are dropped
    // whether or not the last one is a quote, so the text "abc becomes ab.
    if (rest.starts_with('"'))
        rest = rest.size() >= 2 ? rest.substr(1, rest.size() - 2) : std::string_view();
    row.description = rest;
    return row;
}

// Every field is followed by a comma and the description by nothing. Version 2 leaves out history
// flags and moving average, matching the field count ParseRow expects.
std::string FormatRow(const PointRow& row, Layout layout, int version, bool quoteDescription) {
    std::string line;
    line.reserve(row.name.size() + row.parent.size() + row.objectId.size() + row.description.size() + 48);
    auto field = [&line](std::string_view text) {
        line += text;
        line += ',';
    };
    if (layout == Layout::Derived) {
        field(row.name);
        field(Number(row.dataType));
        field(row.objectId);
        if (version >= 3) {
            field(Number(row.historyFlags));
            field(Number(row.movingAverage));
        }
        line += row.description;
        return line;
    }
    field(row.name);
    field(row.parent);
    field(row.objectId);
    field(Number(row.offset));
    field(Number(row.accessType));
    field(Number(row.dataType));
    field(Number(row.pollRate));
    if (version >= 3) {
        field(Number(row.historyFlags));
        field(Number(row.movingAverage));
    }
    if (quoteDescription) {
        line += '"';
        line += row.description;
        line += '"';
    } else {
        line += row.description;
    }
    return line;
}

// tm_wday and tm_mon are taken modulo 7 and 12 before indexing the name arrays. The day is padded
// to two digits, and tm_year 126 prints as 2026.
std::string FormatExportDate(const std::tm& local) {
    static constexpr std::array<std::string_view, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                              "Thursday", "Friday", "Saturday"};
    static constexpr std::array<std::string_view, 12> kMonths = {
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December"};
    std::string text(kDays[static_cast<std::size_t>(local.tm_wday % 7)]);
    text += ", ";
    text += kMonths[static_cast<std::size_t>(local.tm_mon % 12)];
    text += ' ';
    int day = local.tm_mday;
    if (day < 10)
        text += '0';
    text += std::to_string(day);
    text += ", ";
    text += std::to_string(local.tm_year + 1900);
    return text;
}

}  // namespace orvalis::pointfile
