// The export tells which tags a point file cannot carry, and a file that cannot be written
// changes nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "editor/pointfile/point_export.h"
#include "editor/pointfile/point_import.h"
#include "editor/pointfile/tests/pointfile_fixture.h"

namespace orvalis::pointfile::test {
namespace {

using ::testing::HasSubstr;

// One export scenario. The builder fills a fresh device, and the case names the tag and the reason
// fragment the export must report. An empty tag marks content the format carries unchanged, so
// nothing may be reported and the copy must match.
struct LossCase {
    const char* what;
    // Receives the source device and may add tags to it, to its derived sub-device, or under a
    // trap tag.
    std::function<void(IDevice*)> build;
    std::string tag;           // the tag reported; empty: nothing is reported
    std::string reason;        // part of its reason
    // The total number of reported entries, not only the named one; the trap case expects two.
    std::size_t reported = 1;  // how many tags are reported in all
};

// The table is built anew on each call. The builders capture the helper lambdas by value, so each
// stored std::function stays usable after this function returns.
std::vector<LossCase> LossCases() {
    // Matches TagSpec's defaults in every field except name, OID and description: read-only
    // integer, poll rate -1, offset 0, history 0, moving average 5.
    auto plain = [](std::string name, std::string oid, std::string des) {
        return TagSpec{std::move(name), std::move(oid), DT_INTEGER32, ACC_READONLY, -1, 0, 0, 5,
                       std::move(des)};
    };
    // A derived tag keeps its equation in the OID field, which Add writes through put_ObjectId,
    // and uses poll rate 0.
    auto derivedTag = [](std::string name, std::string equation, std::string des) {
        return TagSpec{std::move(name), std::move(equation), DT_FLOAT, ACC_READONLY, 0, 0, 0, 5,
                       std::move(des)};
    };
    // Returns a builder that adds a DT_TRAP tag and then the given variable beneath it.
    auto trapWithVariable = [plain](std::string trapName, TagSpec variable) {
        return [=](IDevice* d) {
            TagSpec trap = plain(trapName, ".1.3.6.1.4.1.1", "trap");
            trap.dataType = DT_TRAP;
            // The inner AddTag takes the trap returned by the outer one, so it uses the IQueryItem
            // overload and the variable becomes the trap's child.
            AddTag(AddTag(d, trap).Get(), variable);
        };
    };
    return {
        {"comma in a name", [=](IDevice* d) { AddTag(d, plain("in,out", ".1.1", "")); }, "in,out",
         "the name contains a comma"},
        {"comma in an OID", [=](IDevice* d) { AddTag(d, plain("t", ".1.3,6.1", "")); }, "t",
         "the object identifier contains a comma"},
        {"comma in an equation",
         [=](IDevice* d) {
             // The comma is inside the equation, not the name, and the tag is reported under the
             // "UserDefined." prefix used for derived tags.
             AddTag(Derived(d).Get(), derivedTag("max", "return Math.max(val(\"a\"), 1);", ""));
         },
         "UserDefined.max", "the equation contains a comma"},
        {"line break in an equation",
         [=](IDevice* d) { AddTag(Derived(d).Get(), derivedTag("two", "var x = 1;\nreturn x;", "")); },
         "UserDefined.two", "the equation contains a line break"},
        {"comma in a trap's name", trapWithVariable("link,down", plain("v", ".1.2", "")), "link,down.v",
         "the trap tag's name contains a comma", 2},
        {"line break in a description", [=](IDevice* d) { AddTag(d, plain("t", ".1.1", "two\nlines")); }, "t",
         "the description contains a line break"},
        {"variable description in quotes", trapWithVariable("trap", plain("v", ".1.2", "\"quoted\"")),
         "trap.v", "the description begins with a double quote"},
        {"variable description ending in a blank", trapWithVariable("trap", plain("v", ".1.2", "x ")),
         "trap.v", "the description ends with white space"},
        {"name read as a comment", [=](IDevice* d) { AddTag(d, plain("##x", ".1.1", "")); }, "##x",
         "would read as a comment"},
        {"name beginning with a blank", [=](IDevice* d) { AddTag(d, plain(" x", ".1.1", "")); }, " x",
         "the name begins with white space"},
        {"character outside the code page",
         [=](IDevice* d) { AddTag(d, plain("t", ".1.1", "\xE6\x97\xA5\xE6\x9C\xAC")); }, "t",
         "code page WINDOWS-1252 lacks"},
        {"derived tag with a poll rate",
         [=](IDevice* d) {
             // A derived row has no poll-rate field (see RowsWrittenAsRead: name, type, equation,
             // history, average, description), so 5000 cannot be read back.
             TagSpec eq = derivedTag("p", "return 1;", "");
             eq.pollRate = 5000;
             AddTag(Derived(d).Get(), eq);
         },
         "UserDefined.p", "read back with access 1, poll rate 0 and offset 0"},
        {"question marks beside a character the code page lacks",
         [=](IDevice* d) {
             // Both descriptions hold literal question marks. With reported left at 1, only "b",
             // which also holds a character the code page lacks, may be named.
             AddTag(d, plain("a", ".1.1", "\xC2\xBFQu\xC3\xA9?"));
             AddTag(d, plain("b", ".1.2", "?\xE6\x97\xA5?"));
         },
         "b", "code page WINDOWS-1252 lacks"},
        {"sub-items of a tag that is no trap",
         [=](IDevice* d) { AddTag(AddTag(d, plain("table", ".1.1", "")).Get(), plain("row", ".1.1.1", "")); },
         "table", "sub-items are not exported"},
        // What the format does carry: quotes and commas inside a quoted description, blanks at its
        // ends, commas in a derived tag's description, quotes in a derived description, question
        // marks and characters of the code page.
        {"quotes and commas in a quoted description",
         [=](IDevice* d) { AddTag(d, plain("t", ".1.1", " \"a\", b \"")); }, "", ""},
        {"question marks and characters of the code page",
         [=](IDevice* d) { AddTag(d, plain("q", ".1.1", "\xC2\xBFQu\xC3\xA9? \xE2\x82\xAC")); }, "", ""},
        {"derived description with quotes and commas",
         [=](IDevice* d) { AddTag(Derived(d).Get(), derivedTag("e", "return 1;", "\"one\", two")); }, "", ""},
    };
}

// For each case the test builds a numbered device, exports it and checks the report. It then
// imports the file into a fresh device and compares, so a report must match a real difference and
// a clean export must give a faithful copy.
TEST_F(PointFileTest, ExportNamesTheTagsThatWouldNotSurvive) {
    int n = 0;
    for (const LossCase& c : LossCases()) {
        // Numbered names keep every case's devices distinct in the one store. The same counter
        // names the matching destination.
        auto device = NewDevice("Src" + std::to_string(++n));
        c.build(device.Get());
        // Every case overwrites the same file, so each import reads only the current case's
        // export.
        ExportResult exported = ExportPointFile(device.Get(), Path("loss.csv"));
        // A lossy export still writes its file; the report comes in addition to the write.
        ASSERT_EQ(exported.status, ExportStatus::Written) << c.what;
        if (c.tag.empty()) {
            EXPECT_TRUE(exported.lossy.empty()) << c.what;
        } else {
            auto it = std::find_if(exported.lossy.begin(), exported.lossy.end(),
                                   [&](const LossyTag& t) { return t.tag == c.tag; });
            ASSERT_NE(it, exported.lossy.end()) << c.what;
            EXPECT_THAT(it->reasons, ::testing::Contains(HasSubstr(c.reason))) << c.what;
            // This is checked after the named tag is found, so an extra, unrelated report also
            // fails the case.
            EXPECT_EQ(exported.lossy.size(), c.reported) << c.what;
        }
        // What is reported is what really comes back different.
        auto copy = NewDevice("Dst" + std::to_string(n));
        ASSERT_EQ(ImportPointFile(copy.Get(), Path("loss.csv")).status, ImportStatus::Imported) << c.what;
        // Both the top-level tags and the derived sub-device are compared, because several cases
        // change only the derived one.
        bool same = Describe(copy.Get()) == Describe(device.Get()) &&
                    Describe(Derived(copy.Get()).Get()) == Describe(Derived(device.Get()).Get());
        // A match must occur exactly when nothing was reported. A report without a difference
        // fails just like a difference without a report.
        EXPECT_EQ(same, c.tag.empty()) << c.what;
    }
}

// An export that cannot open its target reports CannotWrite with the system's error text and
// leaves the file system as it was.
TEST_F(PointFileTest, FileThatCannotBeCreatedChangesNothing) {
    auto device = NewDevice("Dev");
    TagSpec spec;
    spec.name = "t";
    AddTag(device.Get(), spec);
    ExportResult noFolder = ExportPointFile(device.Get(), Path("no/such/folder.csv"));
    EXPECT_EQ(noFolder.status, ExportStatus::CannotWrite);
    EXPECT_THAT(noFolder.message, HasSubstr("folder.csv: No such file or directory"));
    // Missing parent folders must not be created on the way.
    EXPECT_FALSE(std::filesystem::exists(Path("no")));

    // SetUp created the data folder, so this target is an existing directory.
    ExportResult folder = ExportPointFile(device.Get(), DataDir());
    EXPECT_EQ(folder.status, ExportStatus::CannotWrite);
    EXPECT_THAT(folder.message, HasSubstr("Is a directory"));

    if (::geteuid() != 0) {  // root writes through permissions
        WriteBytes(Path("locked.csv"), "old contents\n");
        // Mode 0444 leaves no write permission, not even for the owner.
        ASSERT_EQ(::chmod(Path("locked.csv").c_str(), 0444), 0);
        ExportResult locked = ExportPointFile(device.Get(), Path("locked.csv"));
        EXPECT_EQ(locked.status, ExportStatus::CannotWrite);
        EXPECT_THAT(locked.message, HasSubstr("Permission denied"));
        // The refused export must not have truncated or replaced the file.
        EXPECT_EQ(ReadBytes(Path("locked.csv")), "old contents\n");
    }
}

}  // namespace
}  // namespace orvalis::pointfile::test
