// The line format on its own: numbers, file-kind lines, field splitting and the export date.

#include <gtest/gtest.h>

#include "editor/pointfile/point_format.h"

namespace orvalis::pointfile::test {
namespace {

// Atoi skips leading blanks, takes an optional sign and decimal digits, and stops at the first
// other character. Out-of-range values clamp to the int32 limits instead of wrapping. For example,
// "0x1F" stops at 'x' and gives 0, and "99999999999999" gives 2147483647.
TEST(PointFormat, NumbersReadAsAtoi) {
    struct Case {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"42", 42},
        {"  \t-7", -7},
        {"+3", 3},
        {"12abc", 12},
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {" 1 2", 1},
        {"0x1F", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"99999999999999", 2147483647},
        {"-99999999999999", -2147483647 - 1},
        {"007", 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Atoi(c.text), c.value) << '"' << c.text << '"';
}

// A kind line is recognised after leading blanks and a trailing carriage return are trimmed, and a
// comma may be followed by anything. Other trailing words, a shortened version number or a change
// of letter case reject it. The version is the number before the dot: "V2.10" gives 2.
TEST(PointFormat, FileKindLines) {
    struct Case {
        const char* line;
        bool known;
        Layout layout;
        int version;
    } cases[] = {
        {"## Kiteform V3.00", true, Layout::Standard, 3},
        {"## Kiteform V3.00(DERIVED)", true, Layout::Derived, 3},
        {"## Kiteform V2.10", true, Layout::Standard, 2},
        {"## Kiteform V2.10(DERIVED)", true, Layout::Derived, 2},
        {"  ## Kiteform V3.00 \r", true, Layout::Standard, 3},
        {"## Kiteform V2.10,anything,after", true, Layout::Standard, 2},
        {"## Kiteform V3.00 extra", false, Layout::Standard, 0},
        {"## Kiteform V3.0", false, Layout::Standard, 0},
        {"## kiteform V3.00", false, Layout::Standard, 0},
        {"sysName,,.1.3.6.1.2.1.1.5.0,0,1,4,-1,0,5,\"x\"", false, Layout::Standard, 0},
        {"", false, Layout::Standard, 0},
    };
    for (const auto& c : cases) {
        auto kind = ParseFileKind(c.line);
        ASSERT_EQ(kind.has_value(), c.known) << c.line;
        if (kind) {
            EXPECT_EQ(kind->layout, c.layout) << c.line;
            EXPECT_EQ(kind->version, c.version) << c.line;
            // FileKindLine followed by ParseFileKind must give back the same kind.
            EXPECT_EQ(ParseFileKind(FileKindLine(*kind)), kind);
        }
    }
}

// A version 3 standard row has ten fields. Version 2 has eight and no history or average fields,
// which read as 0 and 5.
TEST(PointFormat, StandardRowsOfBothVersions) {
    PointRow v3 =
        ParseRow("ifInOctets,,.1.3.6.1.2.1.2.2.1.10,3,1,9,1000,5,12,\"In, octets\"", Layout::Standard, 3);
    // The quotes around a version 3 description are removed, and the comma inside them stays.
    EXPECT_EQ(v3, (PointRow{"ifInOctets", "", ".1.3.6.1.2.1.2.2.1.10", 3, 1, 9, 1000, 5, 12, "In, octets"}));

    // Version 2 takes the rest of the line as the description, so its unquoted comma survives.
    PointRow v2 =
        ParseRow("ifOutOctets,,.1.3.6.1.2.1.2.2.1.16,4,0,9,1,Out octets, all of them", Layout::Standard, 2);
    EXPECT_EQ(v2, (PointRow{"ifOutOctets", "", ".1.3.6.1.2.1.2.2.1.16", 4, 0, 9, 1, 0, 5,
                            "Out octets, all of them"}));

    // The second field is the parent, so this row is a variable of the tag "linkDown".
    PointRow variable =
        ParseRow("ifIndex,linkDown,.1.3.6.1.2.1.2.2.1.1,0,3,1,-1,0,5,index", Layout::Standard, 3);
    EXPECT_EQ(variable.parent, "linkDown");
    EXPECT_EQ(variable.description, "index");

    // Fields that are missing are empty, numbers 0.
    PointRow shortRow = ParseRow("onlyName,", Layout::Standard, 3);
    EXPECT_EQ(shortRow, (PointRow{"onlyName", "", "", 0, 0, 0, 0, 0, 0, ""}));
}

// A leading quote drops one character from each end, whether or not the last one is a quote, so an
// unterminated text loses its last letter and a lone quote reads as empty. Text without a leading
// quote is kept as it is.
TEST(PointFormat, QuotedDescriptions) {
    struct Case {
        const char* des;
        const char* read;
    } cases[] = {
        {"\"plain\"", "plain"},
        {"\"inner, comma\"", "inner, comma"},
        {"\"starts but does not end", "starts but does not en"},
        {"\"", ""},
        {"\"\"", ""},
        {"\"a \"quoted\" word\"", "a \"quoted\" word"},
        {"no quotes \"", "no quotes \""},
    };
    for (const auto& c : cases) {
        // Nine fields come first, so the description sits in the tenth field, the version 3 place.
        std::string line = std::string("t,,.1,0,1,1,-1,0,5,") + c.des;
        EXPECT_EQ(ParseRow(line, Layout::Standard, 3).description, c.read) << c.des;
        // Derived rows keep their quotes.
        EXPECT_EQ(ParseRow(std::string("t,16,return 1;,0,5,") + c.des, Layout::Derived, 3).description,
                  c.des);
    }
}

// A derived row reads as parent empty, offset 0, access 1 and poll rate 0. Version 3 takes history
// and average from fields four and five, and version 2, which lacks them, uses 0 and 5.
TEST(PointFormat, DerivedRowsGetTheirDefaults) {
    PointRow v3 = ParseRow("load,16,return val(\"a\")+val(\"b\");,4,10,Load, in percent", Layout::Derived, 3);
    EXPECT_EQ(
        v3, (PointRow{"load", "", "return val(\"a\")+val(\"b\");", 0, 1, 16, 0, 4, 10, "Load, in percent"}));
    PointRow v2 = ParseRow("load,15,return 1;,Load", Layout::Derived, 2);
    EXPECT_EQ(v2, (PointRow{"load", "", "return 1;", 0, 1, 15, 0, 0, 5, "Load"}));
}

// With the last argument true, the version 3 description is written in quotes. Version 2 leaves
// out history and average in both layouts.
TEST(PointFormat, RowsWrittenAsRead) {
    PointRow row{"sysUpTime", "", ".1.3.6.1.2.1.1.3.0", 0, 1, 11, 2000, 7, 9, "Up, time"};
    EXPECT_EQ(FormatRow(row, Layout::Standard, 3, true),
              "sysUpTime,,.1.3.6.1.2.1.1.3.0,0,1,11,2000,7,9,\"Up, time\"");
    EXPECT_EQ(FormatRow(row, Layout::Standard, 2, false),
              "sysUpTime,,.1.3.6.1.2.1.1.3.0,0,1,11,2000,Up, time");
    // Parsing a formatted row must give back the same row.
    EXPECT_EQ(ParseRow(FormatRow(row, Layout::Standard, 3, true), Layout::Standard, 3), row);
    PointRow derived{"d", "", "return 2;", 0, 1, 16, 0, 3, 8, "two"};
    EXPECT_EQ(FormatRow(derived, Layout::Derived, 3, false), "d,16,return 2;,3,8,two");
    EXPECT_EQ(ParseRow(FormatRow(derived, Layout::Derived, 3, false), Layout::Derived, 3), derived);
    EXPECT_EQ(FormatRow(derived, Layout::Derived, 2, false), "d,16,return 2;,two");
}

// Everything from the first zero byte on is dropped, then blanks and carriage returns are trimmed
// at both ends.
TEST(PointFormat, LinesAreCutAtZeroBytesAndTrimmed) {
    EXPECT_EQ(PrepareLine("  a,b \r"), "a,b");
    EXPECT_EQ(PrepareLine(std::string_view("a,b\0,c", 6)), "a,b");
    // The derived-section heading may be followed by a comma and text, but not by other words.
    EXPECT_TRUE(IsDerivedSection(PrepareLine("## Device Derived Points,whatever")));
    EXPECT_FALSE(IsDerivedSection(PrepareLine("## Device Derived Points extra")));
}

// tm_year counts from 1900 and tm_mon from 0, so 11 gives December. The weekday name follows
// tm_wday, and the day is written with two digits.
TEST(PointFormat, ExportDateInEnglish) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 6;
    t.tm_wday = 0;
    EXPECT_EQ(FormatExportDate(t), "Sunday, December 06, 2026");
    t.tm_mon = 1;
    t.tm_mday = 25;
    t.tm_wday = 3;
    EXPECT_EQ(FormatExportDate(t), "Wednesday, February 25, 2026");
}

}  // namespace
}  // namespace orvalis::pointfile::test
