/*
 * Renders tag records as text. The plain listing, used by both the text file and the printer,
 * gives each record a group of lines. The Cimplicity HMI shared-name file has a fixed header and
 * one comma-separated line per record. Type codes map to a name for each format, with a fallback
 * for codes not listed. FileText picks the format from the export target.
 */
#include "editor/export/listing.h"

#include <array>
#include <cstdio>

#include "editor/export/export_texts.h"
#include "store/enums.h"

namespace orvalis::editor::exporting {

std::string_view ListingTypeName(LONG variantType) {
    switch (variantType) {
        // VT_R4 and VT_R8 share one real type in both tables; any other code is "Unknown" here and
        // "INT" in the shared-name file.
        case VT_I4:
            return "Integer 16";
        case VT_R4:
        case VT_R8:
            return "Real 32";
        case VT_BSTR:
            return "String";
        case VT_BOOL:
            return "Boolean";
        default:
            return "Unknown";
    }
}

std::string_view CimplicityTypeName(LONG variantType) {
    switch (variantType) {
        case VT_I4:
            return "UINT";
        case VT_R4:
        case VT_R8:
            return "REAL";
        case VT_BSTR:
            return "STRING_80";
        case VT_BOOL:
            return "BOOL";
        default:
            return "INT";
    }
}

std::vector<std::string> ListingLines(const TagRecord& record) {
    std::vector<std::string> lines;
    lines.push_back(record.name);
    lines.push_back(" TYPE:" + std::string(ListingTypeName(record.variantType)));
    if (record.history)
        lines.push_back(" HISTORY:" + *record.history);
    // The same objectId field is labelled EQUATION for an equation tag and OBJECTID otherwise.
    lines.push_back((record.equation ? " EQUATION:" : " OBJECTID:") + record.objectId);
    lines.push_back(" DESCRIPTION:" + record.description);
    return lines;
}

std::string TextListing(const std::vector<TagRecord>& records) {
    std::string text;
    for (const TagRecord& r : records) {
        for (const std::string& line : ListingLines(r))
            text += line + "\n";
        // The empty line after each record separates records, so the text also ends with one.
        text += "\n";
    }
    return text;
}

std::string HeaderDate(const std::tm& local) {
    static constexpr std::array<std::string_view, 7> kDays{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                           "Thursday", "Friday", "Saturday"};
    static constexpr std::array<std::string_view, 12> kMonths{
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December"};
    // The modulo keeps an out-of-range tm_wday or tm_mon inside the tables; a tm_mday of 5 prints
    // as "05".
    const auto day = static_cast<std::size_t>(local.tm_wday) % kDays.size();
    const auto month = static_cast<std::size_t>(local.tm_mon) % kMonths.size();
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02d", local.tm_mday);
    return std::string(kDays[day]) + ", " + std::string(kMonths[month]) + " " + digits + ", " +
           std::to_string(local.tm_year + 1900);
}

std::string SharedNameHeader(const std::tm& local) {
    return "## Shared Name File Ver. 1.1\n"
           "## File Created By: Orvalis V3.00\n"
           "## File Created at: " +
           HeaderDate(local) +
           "\n"
           "## \n"
           "## \n"
           "PT_ID,ACCESS,ADDR,DESC,PT_TYPE \n";
}

std::string CsvField(std::string_view text) {
    // For example, a description a, "b" becomes "a, ""b""" with the outer quotes added.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string SharedNameLine(const TagRecord& record) {
    const std::string id = CsvField(record.name);
    // The tag name fills both PT_ID and ADDR; ACC_READONLY gives R and every other access type
    // gives W.
    return id + "," + (record.accessType == ACC_READONLY ? "R" : "W") + "," + id + "," +
           CsvField(record.description) + "," + std::string(CimplicityTypeName(record.variantType)) + "\n";
}

std::string SharedNameFile(const std::vector<TagRecord>& records, const std::tm& local) {
    std::string text = SharedNameHeader(local);
    for (const TagRecord& r : records)
        text += SharedNameLine(r);
    return text;
}

}  // namespace orvalis::editor::exporting

namespace orvalis::editor::exporting {

std::string FileText(int target, const std::vector<TagRecord>& records, const std::tm& local) {
    // Every target other than TARGET_CIMPLICITY, the text file included, gets the plain listing.
    return target == TARGET_CIMPLICITY ? SharedNameFile(records, local) : TextListing(records);
}

}  // namespace orvalis::editor::exporting
