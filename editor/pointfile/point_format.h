#pragma once
// The text format of point files: comma-separated tag lines with "##" comment lines. Device
// templates are point files too, so this is shared by the editor's import and export, the
// template generator and discovery. Everything here works on UTF-8 text; the code page of the
// file itself is handled where files are read and written (point_text_file.h).

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace orvalis::pointfile {

// The file-kind lines and the marker of the derived section, as written and as compared.
inline constexpr std::string_view kStandardV3 = "## Kiteform V3.00";
inline constexpr std::string_view kDerivedV3 = "## Kiteform V3.00(DERIVED)";
inline constexpr std::string_view kStandardV2 = "## Kiteform V2.10";
inline constexpr std::string_view kDerivedV2 = "## Kiteform V2.10(DERIVED)";
inline constexpr std::string_view kDerivedSection = "## Device Derived Points";
inline constexpr std::string_view kStandardColumns =
    "## NAME,PARENT,OBJID,OFFSET ,READ/WRITE,DATATYPE,POLLRATE,HISTRY FLAGS,MOV_AVG,DES,";
inline constexpr std::string_view kDerivedColumns = "## NAME,DATATYPE, EQUATION,HISTRY FLAGS,MOV_AVG, DES,";

// Rows of a device's own tags (and trap variables) or of a derived sub-device (equations).
enum class Layout { Standard, Derived };

struct FileKind {
    Layout layout = Layout::Standard;
    int version = 3;  // 3 or 2

    bool operator==(const FileKind&) const = default;
};

// What a data line holds. Fields that a layout lacks keep the defaults an import gives them.
struct PointRow {
    std::string name;
    std::string parent;    // the trap tag a variable belongs to; empty for a tag of the container
    std::string objectId;  // OID, or the equation of a derived tag
    std::int32_t offset = 0;
    std::int32_t accessType = 0;
    std::int32_t dataType = 0;
    std::int32_t pollRate = 0;
    std::int32_t historyFlags = 0;
    std::int32_t movingAverage = 5;
    std::string description;

    bool operator==(const PointRow&) const = default;
};

// White space at both ends removed (space, tab, CR, LF, FF, VT).
std::string_view Trim(std::string_view text);
// The text before the first comma (all of it when there is none).
std::string_view BeforeFirstComma(std::string_view text);
// A decimal number read as the C library's atoi reads it: leading white space, an optional sign,
// digits up to the first other character; no digits give 0. Values beyond 32 bits saturate.
std::int32_t Atoi(std::string_view text);

// The kind named by a file's first line (trimmed, up to its first comma); none for any other text.
std::optional<FileKind> ParseFileKind(std::string_view firstLine);
std::string_view FileKindLine(FileKind kind);

// A line as the reader sees it before anything else: cut at a zero byte (the rest of such a
// line is lost, as with the C library's text reads) and trimmed.
std::string_view PrepareLine(std::string_view raw);
// Whether a prepared line is a comment (and so no data).
inline bool IsComment(std::string_view line) {
    return line.starts_with("##");
}
inline bool IsDerivedSection(std::string_view line) {
    return BeforeFirstComma(line) == kDerivedSection;
}

// Splits a prepared data line into the fields of a layout. Missing fields are empty, the
// last field (the description) is the rest of the line; in a standard row a description that
// begins with a double quote loses its first and last character. Derived rows get access 1,
// poll rate 0 and offset 0; version 2 rows history flags 0 and 5 moving-average points.
PointRow ParseRow(std::string_view line, Layout layout, int version);

// One data line without its line feed. A standard row's description is put between double
// quotes when `quoteDescription` (a device's own tags; trap variables are written without).
// Nothing is escaped: FormatRow followed by ParseRow gives back the row only when its texts
// allow it (see WouldReadBack).
std::string FormatRow(const PointRow& row, Layout layout, int version, bool quoteDescription);

// "%A, %B %d, %Y" of a local date in English ("Sunday, December 13, 2026"), whatever the
// process's locale.
std::string FormatExportDate(const std::tm& local);

}  // namespace orvalis::pointfile
