/*
 * Tests the texts written for the listing and the shared-name file. FileText is checked for both
 * file targets against the expected files, and with no records. The tests also cover ListingLines
 * for a single record, the type names of both formats, CSV quoting in SharedNameLine, the header
 * date and the save dialog's name filters. Rec builds a TagRecord directly, without the store.
 * CheckedSwitch builds a tree, clicks Switch1's box and returns its records.
 */
#include "editor/export/listing.h"

#include <gtest/gtest.h>

#include "editor/export/export_file.h"
#include "editor/export/export_texts.h"
#include "editor/export/tests/export_fixture.h"

namespace orvalis::editor::exporting::test {
namespace {

TagRecord Rec(std::string name, LONG vt, LONG access, std::string objectId, std::string description) {
    TagRecord r;
    r.name = std::move(name);
    r.variantType = vt;
    r.accessType = access;
    r.objectId = std::move(objectId);
    r.description = std::move(description);
    return r;
}

// The fixture parameter is unused. The records are those of every tag under Switch1, in tree
// order.
std::vector<TagRecord> CheckedSwitch(ExportTest&, const std::vector<ExportDevice>& devices) {
    ExportTree tree = ExportTree::Build(devices);
    tree.ClickCheckBox(tree.Find(0, "Switch1"));
    return tree.Records();
}

TEST_F(ExportTest, TextFileAndSharedNameFileMatchTheExpectedFiles) {
    BuildSmallConfig();
    const std::vector<TagRecord> records = CheckedSwitch(*this, Devices());
    const std::string listing = Path("listing.txt");
    const std::string names = Path("names.csv");
    std::string error;
    // Both texts go through WriteExportFile, so the expected files hold CR LF line ends and the
    // single-byte code page.
    ASSERT_TRUE(WriteExportFile(listing, FileText(TARGET_TEXT_FILE, records, FixedDate()), &error)) << error;
    ASSERT_TRUE(WriteExportFile(names, FileText(TARGET_CIMPLICITY, records, FixedDate()), &error)) << error;
    EXPECT_EQ(ReadFile(listing), Expected("switch1_listing.txt"));
    EXPECT_EQ(ReadFile(names), Expected("switch1_shared_names.csv"));
}

TEST_F(ExportTest, NothingCheckedGivesAnEmptyListingAndAHeaderOnlySharedNameFile) {
    // No records give no listing text at all. The shared-name file still gets its six header
    // lines, ending with the column names.
    EXPECT_EQ(FileText(TARGET_TEXT_FILE, {}, FixedDate()), "");
    EXPECT_EQ(FileText(TARGET_CIMPLICITY, {}, FixedDate()),
              "## Shared Name File Ver. 1.1\n## File Created By: Orvalis V3.00\n"
              "## File Created at: Monday, December 14, 2026\n## \n## \nPT_ID,ACCESS,ADDR,DESC,PT_TYPE \n");
}

TEST(ListingTest, RecordLines) {
    TagRecord r = Rec("D.t", VT_I4, ACC_READONLY, ".1.3", "d");
    // Every line after the name starts with a blank. With no history and no equation, the four
    // lines are the name, TYPE, OBJECTID and DESCRIPTION.
    EXPECT_EQ(ListingLines(r),
              (std::vector<std::string>{"D.t", " TYPE:Integer 16", " OBJECTID:.1.3", " DESCRIPTION:d"}));
    // Setting history inserts a HISTORY line at index 2, which moves OBJECTID to index 3.
    r.history = "  moveavg(5)";
    EXPECT_EQ(ListingLines(r)[2], " HISTORY:  moveavg(5)");
    // With equation set, objectId is printed under EQUATION instead of OBJECTID.
    r.equation = true;
    r.objectId = "return 1;";
    EXPECT_EQ(ListingLines(r)[3], " EQUATION:return 1;");
}

TEST_F(ExportTest, HistoryAndObjectIdLinesOfTheStoresTags) {
    struct Case {
        LONG flags;
        LONG window;
        LONG offset;
        const char* history;  // null: no HISTORY line
        const char* objectId;
    } cases[] = {
        {0, 5, 0, nullptr, ".1.3.6.1.2.1.2.2.1.10"},
        {FLG_PREVALUE, 5, 0, "pre  ", ".1.3.6.1.2.1.2.2.1.10"},
        {FLG_MOVAVG, 5, 3, "  moveavg(5)", ".1.3.6.1.2.1.2.2.1.10.3"},
        {FLG_DTIME | FLG_MOVAVG, 9, 0, " dTm moveavg(9)", ".1.3.6.1.2.1.2.2.1.10"},
        {FLG_PREVALUE | FLG_DTIME, 9, 0, "pre dTm ", ".1.3.6.1.2.1.2.2.1.10"},
    };
    // One device serves all cases. The distinct names t0, t1, ... keep each AppendTagRecords call
    // to its own tag.
    ComPtr<IDevice> device = NewDevice("Switch1");
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "t" + std::to_string(n++);
        // The arguments after the access type are -1, offset, history flags, window and an empty
        // description.
        pointfile::test::AddTag(device.Get(), {name, "1.3.6.1.2.1.2.2.1.10", DT_INTEGER32, ACC_READONLY, -1,
                                               c.offset, c.flags, c.window, ""});
        std::vector<TagRecord> out;
        AppendTagRecords(device.Get(), "Switch1", name, out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].name, "Switch1." + name);
        // Whether a history exists must follow the flags: zero flags give none, and any other
        // value gives text even when it is mostly blanks.
        EXPECT_EQ(out[0].history.has_value(), c.history != nullptr) << name;
        if (c.history) {
            EXPECT_EQ(*out[0].history, c.history) << name;
        }
        EXPECT_EQ(out[0].objectId, c.objectId) << name;
    }
}

// VT_R8 maps to the same names as VT_R4. The last two types have no name of their own: the listing
// says Unknown and the shared-name file says INT.
TEST(ListingTest, TypeNames) {
    struct Case {
        LONG vt;
        const char* listing;
        const char* cimplicity;
    } cases[] = {
        {VT_I4, "Integer 16", "UINT"}, {VT_R4, "Real 32", "REAL"},
        {VT_R8, "Real 32", "REAL"},    {VT_BSTR, "String", "STRING_80"},
        {VT_BOOL, "Boolean", "BOOL"},  {19, "Unknown", "INT"},
        {0, "Unknown", "INT"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListingTypeName(c.vt), c.listing) << c.vt;
        EXPECT_EQ(CimplicityTypeName(c.vt), c.cimplicity) << c.vt;
    }
}

TEST(ListingTest, SharedNameLinesKeepEveryTextInItsField) {
    TagRecord r = Rec("Switch1.ifSpeed", VT_I4, ACC_READONLY, "", "Speed");
    // Read-only access gives R, and the loop shows that every other access kind gives W.
    EXPECT_EQ(SharedNameLine(r), "Switch1.ifSpeed,R,Switch1.ifSpeed,Speed,UINT\n");
    for (LONG access : {ACC_READWRITE, ACC_WRITEONLY, ACC_NOTIFYONLY}) {
        r.accessType = access;
        EXPECT_EQ(SharedNameLine(r), "Switch1.ifSpeed,W,Switch1.ifSpeed,Speed,UINT\n");
    }
    // A comma, a quote or a line break would split or end the record: such a field is quoted.
    struct Case {
        const char* text;
        const char* field;
    } cases[] = {
        {"Speed", "Speed"},
        {"In, out", "\"In, out\""},
        {"5\" rack", "\"5\"\" rack\""},
        {"two\nlines", "\"two\nlines\""},
        {"", ""},
    };
    // Only fields with a comma, a quote or a line break are quoted, with inner quotes doubled. An
    // empty field stays empty.
    for (const Case& c : cases)
        EXPECT_EQ(CsvField(c.text), c.field) << c.text;
    // The name is written twice, as point id and as address, so both copies are quoted the same
    // way.
    r.name = "Dev,1.t\"x";
    r.description = "a,b";
    EXPECT_EQ(SharedNameLine(r), "\"Dev,1.t\"\"x\",W,\"Dev,1.t\"\"x\",\"a,b\",UINT\n");
}

TEST(ListingTest, HeaderDateIsEnglishWithTwoDigitDay) {
    // tm_mday 5 must print with a leading zero.
    std::tm t{};
    t.tm_year = 2027 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_wday = 5;
    EXPECT_EQ(HeaderDate(t), "Friday, March 05, 2027");
    EXPECT_EQ(HeaderDate(FixedDate()), "Monday, December 14, 2026");
}

TEST(ListingTest, SaveDialogFilters) {
    // The combined filter comes first; the wizard test expects it as the first filter handed to
    // the save dialog.
    EXPECT_EQ(NameFilters(kExportFilter),
              (std::vector<std::string>{"Export Files (*.txt *.csv)", "Text Files (*.txt)",
                                        "Cimplicity HMI (*.csv)", "All Files (*.*)"}));
}

}  // namespace
}  // namespace orvalis::editor::exporting::test
