// Import into the real store: template (version 2) files, the kind check, lines that are passed
// over, and damaged or unusual input.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "editor/pointfile/point_import.h"
#include "editor/pointfile/tests/pointfile_fixture.h"

namespace orvalis::pointfile::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace std::string_literals;

// Version 2 files have eight-field rows and four-field derived rows, so standard tags get history
// 0 and average 5, and derived tags get access 1 and poll rate 0. The template and column lines
// that begin with "##" are passed over.
TEST_F(PointFileTest, TemplateFilesImportWithTheirDefaults) {
    WriteBytes(Path("ups.csv"),
               "## Kiteform V2.10\n"
               "## Template: UPS\n"
               "## Point_Name,Parent,Object_ID,Offset,Read_Only,Data_Type,Poll_Freq,Description\n"
               "upsBatteryStatus,,1.3.6.1.2.1.33.1.2.1,0,1,1,1,Battery status, as reported\n"
               "upsAlarm,,.1.3.6.1.2.1.33.2,0,3,13,-1,\"Alarm\"\n"
               "upsAlarmId,upsAlarm,.1.3.6.1.2.1.33.1.6.2.1.2,0,3,6,-1,Alarm id\n"
               "## Device Derived Points\n"
               "onBattery,16,return val(\"upsBatteryStatus\") == 3;,On battery\n");
    auto device = NewDevice("Ups1");
    ImportResult r = ImportPointFile(device.Get(), Path("ups.csv"));
    ASSERT_EQ(r.status, ImportStatus::Imported) << r.message;
    // Three device tags, counting the trap variable, plus one derived tag.
    EXPECT_EQ(r.created, 4);
    // The OID written without a leading dot comes back with one. The list is in the order the
    // store returns, not the file's order.
    EXPECT_THAT(
        Describe(device.Get()),
        ElementsAre(
            "upsAlarm oid=.1.3.6.1.2.1.33.2 dt=13 acc=3 poll=-1 off=0 hist=0 avg=5 children=1 des=[Alarm]",
            "upsAlarm/upsAlarmId oid=.1.3.6.1.2.1.33.1.6.2.1.2 dt=6 acc=3 poll=-1 off=0 hist=0 avg=5 "
            "children=0 des=[Alarm id]",
            "upsBatteryStatus oid=.1.3.6.1.2.1.33.1.2.1 dt=1 acc=1 poll=1 off=0 hist=0 avg=5 "
            "children=0 des=[Battery status, as reported]"));
    EXPECT_THAT(
        Describe(Derived(device.Get()).Get()),
        ElementsAre("onBattery oid=return val(\"upsBatteryStatus\") == 3; dt=16 acc=1 poll=0 off=0 hist=0 "
                    "avg=5 children=0 des=[On battery]"));
}

TEST_F(PointFileTest, WrongKindIsInvalidDataFormat) {
    auto device = NewDevice("Dev");
    auto derived = Derived(device.Get());
    const std::string row = "\nt,,.1,0,1,1,-1,0,5,\"x\"\n## Device Derived Points\nd,16,return 1;,0,5,x\n";
    struct Case {
        const char* first;
        bool intoDerived;
    } cases[] = {
        {"## Kiteform V3.00(DERIVED)", false},
        {"## Kiteform V2.10(DERIVED)", false},
        {"## Kiteform V3.00", true},
        {"## Kiteform V2.10", true},
        {"t,,.1,0,1,1,-1,0,5,\"x\"", false},
        {"## Kiteform V3.00 beta", false},
        {"## Kiteform V4.00", false},
        {"", false},
        {"\xEF\xBB\xBF## Kiteform V3.00", false},
    };
    for (const auto& c : cases) {
        WriteBytes(Path("bad.csv"), c.first + row);
        ImportResult r = ImportPointFile(c.intoDerived ? derived.Get() : device.Get(), Path("bad.csv"));
        EXPECT_EQ(r.status, ImportStatus::InvalidFormat) << c.first;
        EXPECT_THAT(r.message, ::testing::StartsWith("Invalid Data Format\n\nLine 1 "));
        // CountAllTags also counts the sub-devices, so this shows the derived sub-device stayed
        // empty as well.
        EXPECT_EQ(CountAllTags(device.Get()), 0) << c.first;
    }
    // Only text after a comma is ignored.
    WriteBytes(Path("ok.csv"), std::string("  ## Kiteform V3.00,ignored\r") + row);
    EXPECT_EQ(ImportPointFile(device.Get(), Path("ok.csv")).status, ImportStatus::Imported);
    // One standard tag plus one derived tag.
    EXPECT_EQ(CountAllTags(device.Get()), 2);
}

// The message says which line is wrong and why; a file that begins with its column line is told
// which kind line to add above it.
TEST_F(PointFileTest, InvalidDataFormatNamesTheLineAndTheReason) {
    // A first line that is a column line gets a suggested kind line that matches it. The ten-field
    // header gets version 3, the eight-field header version 2, and the derived header the version
    // 3 derived kind.
    auto device = NewDevice("Dev");
    const struct {
        std::string first;
        bool intoDerived;
        const char* says;
    } cases[] = {
        {"## NAME,PARENT,OBJID,OFFSET ,READ/WRITE,DATATYPE,POLLRATE,HISTRY FLAGS,MOV_AVG,DES,", false,
         "Line 1 is the column line \"## NAME,PARENT,OBJID,OFFSET ,READ/WRITE,DATATYPE,POLLRATE,HISTRY FLAGS,"
         "MOV_AVG,DES,\", but a point file begins with its kind line. Add the line \"## Kiteform V3.00\" "
         "above it and import the file again."},
        {"## Point_Name,Parent,Object_ID,Offset,Read_Only,Data_Type,Poll_Freq,Description", false,
         "Add the line \"## Kiteform V2.10\" above it"},
        {"## NAME,DATATYPE, EQUATION,HISTRY FLAGS,MOV_AVG, DES,", true,
         "Add the line \"## Kiteform V3.00(DERIVED)\" above it"},
        {"## Kiteform V3.00(DERIVED)", false, "the file holds derived tags"},
        {"## Kiteform V3.00", true, "the file holds a device's tags"},
        {"t,,.1,0,1,1,-1,0,5,x", false,
         "Line 1 is \"t,,.1,0,1,1,-1,0,5,x\", but a point file begins with its kind line"},
        {"", false, "Line 1 is empty"},
    };
    for (const auto& c : cases) {
        WriteBytes(Path("bad.csv"), c.first + "\nt,,.1.3.6.1,0,1,1,-1,0,5,\"x\"\n");
        ImportResult r =
            ImportPointFile(c.intoDerived ? Derived(device.Get()).Get() : device.Get(), Path("bad.csv"));
        EXPECT_EQ(r.status, ImportStatus::InvalidFormat) << c.first;
        EXPECT_THAT(r.message, ::testing::StartsWith("Invalid Data Format\n\n")) << c.first;
        EXPECT_THAT(r.message, HasSubstr(c.says)) << c.first;
    }
    // Checked once at the end, since no case may have added anything.
    EXPECT_EQ(CountAllTags(device.Get()), 0);
}

// Rows whose parent is not yet in the store, and rows whose name already exists, are counted
// instead of imported. An existing tag keeps its own values.
TEST_F(PointFileTest, UnknownParentsAndExistingNamesArePassedOver) {
    auto device = NewDevice("Dev");
    // Its values differ from the file's row for the same name, so an overwrite would show in
    // Describe.
    AddTag(device.Get(), {"existing", ".1.9", DT_GAUGE32, ACC_READWRITE, 5, 0, 0, 5, "keep me"});
    WriteBytes(Path("mixed.csv"),
               "## Kiteform V3.00\n"
               "early,trap,.1.1,0,3,1,-1,0,5,variable before its trap\n"
               "existing,,.1.2,0,1,1,-1,0,5,\"replaced?\"\n"
               "trap,,.1.3,0,3,13,-1,0,5,\"trap\"\n"
               "late,trap,.1.4,0,3,1,-1,0,5,variable\n"
               "stray,nosuchtag,.1.5,0,3,1,-1,0,5,no parent\n"
               "plain,,.1.6,0,1,2,1000,0,5,\"plain\"\n");
    ImportResult r = ImportPointFile(device.Get(), Path("mixed.csv"));
    ASSERT_EQ(r.status, ImportStatus::Imported) << r.message;
    // trap, late and plain are created. early, read before trap exists, and stray are orphans, and
    // existing is counted once.
    EXPECT_EQ(r.created, 3);
    EXPECT_EQ(r.existing, 1);
    EXPECT_EQ(r.orphans, 2);
    EXPECT_THAT(Describe(device.Get()),
                ElementsAre(HasSubstr("existing oid=.1.9 dt=10 acc=0 poll=5"), HasSubstr("plain oid=.1.6"),
                            HasSubstr("trap oid=.1.3 dt=13"), HasSubstr("trap/late oid=.1.4")));

    // Read again, the variable that came before its trap now finds it; a third time nothing
    // changes: every name exists.
    r = ImportPointFile(device.Get(), Path("mixed.csv"));
    // early now finds trap and is created. existing, trap, late and plain already exist, and only
    // stray is still an orphan.
    EXPECT_EQ(r.created, 1);
    EXPECT_EQ(r.existing, 4);
    EXPECT_EQ(r.orphans, 1);
    auto before = Describe(device.Get());
    r = ImportPointFile(device.Get(), Path("mixed.csv"));
    EXPECT_EQ(r.status, ImportStatus::Imported);
    // All five names that can be placed exist, so nothing is created and the store is unchanged.
    EXPECT_EQ(r.created, 0);
    EXPECT_EQ(r.existing, 5);
    EXPECT_EQ(Describe(device.Get()), before);
}

// A heartbeat device has no derived sub-device, so its derived section is skipped and flagged
// while the standard rows still import.
TEST_F(PointFileTest, DerivedSectionWithoutDerivedSubDeviceIsIgnored) {
    auto ping = NewDevice("Ping", DEV_HEARTBEAT);
    WriteBytes(
        Path("ping.csv"),
        "## Kiteform V3.00\nextra,,.3,0,1,2,0,0,5,\"x\"\n## Device Derived Points\nd,16,return 1;,0,5,x\n");
    ImportResult r = ImportPointFile(ping.Get(), Path("ping.csv"));
    ASSERT_EQ(r.status, ImportStatus::Imported);
    EXPECT_EQ(r.created, 1);
    EXPECT_TRUE(r.derivedIgnored);
    // Two of the three tags come with the heartbeat device itself.
    EXPECT_EQ(CountAllTags(ping.Get()), 3);  // comStatus, comTime, extra
}

TEST_F(PointFileTest, UnusualLineEndsAndLengths) {
    struct Case {
        std::string name;
        std::string text;
        int tags;
    };
    const std::string longName(100000, 'n');
    const std::string longDescription(1 << 20, 'd');
    std::vector<Case> cases = {
        {"CRLF",
         "## Kiteform V3.00\r\na,,.1,0,1,1,-1,0,5,\"A\"\r\n## Device Derived Points\r\nd,16,return "
         "1;,0,5,D\r\n",
         2},
        {"no final line feed", "## Kiteform V3.00\na,,.1,0,1,1,-1,0,5,\"A\"", 1},
        {"no line feed at all", "## Kiteform V3.00 a,,.1,0,1,1,-1,0,5,\"A\"", -1},
        {"only the kind line", "## Kiteform V3.00", 0},
        {"blank lines", "## Kiteform V3.00\n\n   \n\t\r\na,,.1,0,1,1,-1,0,5,\"A\"\n\n", 1},
        {"very long line",
         "## Kiteform V3.00\n" + longName + ",,.1,0,1,1,-1,0,5,\"" + longDescription + "\"\n", 1},
        {"zero byte", "## Kiteform V3.00\na,,.1,0,1,1,-1,0,5,\"A\0hidden\nb,,.2,0,1,1,-1,0,5,\"B\"\n"s, 2},
        {"empty file", "", -1},
    };
    for (const auto& c : cases) {
        // The case's index in the vector keeps each device name distinct.
        auto device = NewDevice("D-" + std::to_string(&c - cases.data()));
        WriteBytes(Path("odd.csv"), c.text);
        ImportResult r = ImportPointFile(device.Get(), Path("odd.csv"));
        if (c.tags < 0) {
            EXPECT_EQ(r.status, ImportStatus::InvalidFormat) << c.name;
            continue;
        }
        ASSERT_EQ(r.status, ImportStatus::Imported) << c.name << ": " << r.message;
        EXPECT_EQ(r.created, c.tags) << c.name;
    }
    // The long texts arrive whole in the store.
    auto device = NewDevice("Long");
    // cases[5] is the very long line, imported again into a fresh device to check its full text.
    WriteBytes(Path("long.csv"), cases[5].text);
    ASSERT_EQ(ImportPointFile(device.Get(), Path("long.csv")).created, 1);
    // The quotes are removed, and neither the 100000-character name nor the 1 MiB description is
    // cut short.
    EXPECT_EQ(
        Describe(device.Get())[0],
        longName + " oid=.1 dt=1 acc=1 poll=-1 off=0 hist=0 avg=5 children=0 des=[" + longDescription + "]");
}

// Both a missing file and a directory report CannotOpen with the system's error text and leave the
// device empty.
TEST_F(PointFileTest, FileThatCannotBeOpened) {
    auto device = NewDevice("Dev");
    ImportResult missing = ImportPointFile(device.Get(), Path("missing.csv"));
    EXPECT_EQ(missing.status, ImportStatus::CannotOpen);
    EXPECT_THAT(missing.message, HasSubstr("missing.csv: No such file or directory"));
    ImportResult folder = ImportPointFile(device.Get(), DataDir());
    EXPECT_EQ(folder.status, ImportStatus::CannotOpen);
    EXPECT_THAT(folder.message, HasSubstr("Is a directory"));
    EXPECT_EQ(CountAllTags(device.Get()), 0);
}

}  // namespace
}  // namespace orvalis::pointfile::test
