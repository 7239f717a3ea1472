// Export and import through the real store: a file exported from a device imports into an empty
// device as the same tags, and exporting that device again gives the same file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "editor/pointfile/point_export.h"
#include "editor/pointfile/point_import.h"
#include "editor/pointfile/tests/pointfile_fixture.h"

namespace orvalis::pointfile::test {
namespace {

// Fixed export date, so that the "Exported On" line of the rendered file can be compared byte for
// byte. tm_year counts from 1900 and tm_mon from zero, as std::tm requires. tm_wday is filled in
// too, because the expected text names the weekday.
std::tm FixedDate() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 13;
    t.tm_wday = 0;
    return t;
}

// A device with plain tags, a trap tag with two variables, history flags and derived tags.
void Populate(IDevice* device) {
    // AddTag's fields run in this order: name, OID (or equation for derived tags), data type,
    // access, poll rate, offset, history flags, moving-average count and description. In the
    // ifInOctets row of kExpected, poll rate 1000 lands in POLLRATE and offset 3 lands in OFFSET.
    AddTag(device,
           {"sysName", ".1.3.6.1.2.1.1.5.0", DT_OCTETSTRING, ACC_READWRITE, -1, 0, 0, 5, "System name"});
    // The description holds a comma and quotes. The expected row shows the field wrapped in quotes
    // with the inner quotes left undoubled, and the import must still read it back whole.
    AddTag(device, {"ifInOctets", ".1.3.6.1.2.1.2.2.1.10", DT_COUNTER32, ACC_READONLY, 1000, 3,
                    FLG_PREVALUE | FLG_DTIME | FLG_MOVAVG, 12, "In, octets \"all\" of them"});
    // AddTag returns the new tag, so the trap's variables can be added beneath it. In the file
    // they come out with linkDown in the PARENT column.
    auto trap = AddTag(device, {"linkDown", ".1.3.6.1.6.3.1.1.5.3", DT_TRAP, ACC_NOTIFYONLY, -1, 0,
                                FLG_PREVALUE, 5, "Link down"});
    AddTag(trap.Get(),
           {"ifIndex", ".1.3.6.1.2.1.2.2.1.1", DT_INTEGER32, ACC_NOTIFYONLY, -1, 0, 0, 5, "Index"});
    AddTag(trap.Get(),
           {"ifAdminStatus", ".1.3.6.1.2.1.2.2.1.7", DT_INTEGER32, ACC_NOTIFYONLY, 0, 0, 0, 5, ""});
    // Derived tags live on a separate derived sub-device. Their second field is equation text
    // rather than an OID, and the quoted names inside it must pass through export unchanged.
    auto derived = Derived(device);
    AddTag(derived.Get(), {"load", "return val(\"ifInOctets\") * 8;", DT_FLOAT, ACC_READONLY, 0, 0,
                           FLG_MOVAVG, 20, "Load in bits"});
    AddTag(derived.Get(), {"name", "return val(\"sysName\");", DT_STRING, ACC_READONLY, 0, 0, 0, 5, ""});
}

// Rows are in name order rather than insertion order, and each trap is followed by its variables,
// also in name order. Main-section descriptions with a space or comma are quoted, and empty ones
// leave a trailing comma. Derived rows write equation and description bare. The three history
// flags of ifInOctets come out as 7.
const char* const kExpected =
    "## Kiteform V3.00\n"
    "## Exported On Sunday, December 13, 2026\n"
    "##  \n"
    "## NAME,PARENT,OBJID,OFFSET ,READ/WRITE,DATATYPE,POLLRATE,HISTRY FLAGS,MOV_AVG,DES,\n"
    "##\n"
    "ifInOctets,,.1.3.6.1.2.1.2.2.1.10,3,1,9,1000,7,12,\"In, octets \"all\" of them\"\n"
    "linkDown,,.1.3.6.1.6.3.1.1.5.3,0,3,13,-1,1,5,\"Link down\"\n"
    "ifAdminStatus,linkDown,.1.3.6.1.2.1.2.2.1.7,0,3,1,0,0,5,\n"
    "ifIndex,linkDown,.1.3.6.1.2.1.2.2.1.1,0,3,1,-1,0,5,Index\n"
    "sysName,,.1.3.6.1.2.1.1.5.0,0,0,4,-1,0,5,\"System name\"\n"
    "##\n"
    "##\n"
    "## Device Derived Points\n"
    "##  \n"
    "## NAME,DATATYPE, EQUATION,HISTRY FLAGS,MOV_AVG, DES,\n"
    "##\n"
    "load,16,return val(\"ifInOctets\") * 8;,4,20,Load in bits\n"
    "name,14,return val(\"sysName\");,0,5,\n";

// Goes from device to file, file to a second device, and that device back to a file. It then
// passes through the store's own save and load.
TEST_F(PointFileTest, ExportImportExportGivesTheSameFile) {
    auto original = NewDevice("Switch1");
    Populate(original.Get());

    ExportPlan plan;
    // lossy lists what the file cannot keep. This device must lose nothing, or the round trip
    // could not be exact.
    ASSERT_EQ(CollectExport(original.Get(), ConfiguredCodePage(), &plan), S_OK);
    EXPECT_TRUE(plan.lossy.empty());
    // Written with the fixed date, so the whole file can be compared with kExpected.
    ExportResult first = WriteExport(plan, Path("first.csv"), ConfiguredCodePage(), FixedDate());
    ASSERT_EQ(first.status, ExportStatus::Written) << first.message;
    // Seven rows: five in the main section, two of them trap variables, and two derived.
    EXPECT_EQ(first.rows, 7u);
    EXPECT_EQ(ReadBytes(Path("first.csv")), kExpected);

    auto copy = NewDevice("Switch2");
    // Importing into a fresh device must create every row, trap variables and derived tags
    // included.
    ImportResult imported = ImportPointFile(copy.Get(), Path("first.csv"));
    ASSERT_EQ(imported.status, ImportStatus::Imported) << imported.message;
    EXPECT_EQ(imported.created, 7);
    EXPECT_EQ(Describe(copy.Get()), Describe(original.Get()));
    // The derived sub-devices are compared on their own, next to the devices themselves.
    EXPECT_EQ(Describe(Derived(copy.Get()).Get()), Describe(Derived(original.Get()).Get()));

    // Exported again (today's date): only the date line differs.
    ExportResult second = ExportPointFile(copy.Get(), Path("second.csv"));
    ASSERT_EQ(second.status, ExportStatus::Written) << second.message;
    // Compared line by line so that only the date line may differ. Apart from that line, the
    // export of the imported device must reproduce the first file exactly, order and quoting
    // included.
    auto a = Lines(ReadBytes(Path("first.csv")));
    auto b = Lines(ReadBytes(Path("second.csv")));
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Index 1 is the "Exported On" line, which ExportPointFile fills with the current date.
        if (i == 1)
            EXPECT_THAT(b[i], ::testing::StartsWith("## Exported On "));
        else
            EXPECT_EQ(a[i], b[i]) << "line " << i + 1;
    }

    // The imported tags also survive the device file.
    ASSERT_EQ(copy->Save(), S_OK);
    // A new store reads the saved device files from disk, so the tags are checked as they come
    // back from the device file rather than from memory.
    auto reloaded = NewStore();
    ASSERT_EQ(reloaded->LoadFiles(), S_OK);
    ComPtr<IDevice> loaded;
    ASSERT_EQ(reloaded->ItemByName(Bstr("Switch2"), loaded.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(Describe(loaded.Get()), Describe(original.Get()));
}

// With no tags, both sections are still written with all their header lines, the derived header
// last.
TEST_F(PointFileTest, EmptyDeviceStillWritesBothSections) {
    auto device = NewDevice("Empty");
    ExportPlan plan;
    ASSERT_EQ(CollectExport(device.Get(), ConfiguredCodePage(), &plan), S_OK);
    EXPECT_EQ(RenderExport(plan, FixedDate()),
              "## Kiteform V3.00\n## Exported On Sunday, December 13, 2026\n##  \n"
              "## NAME,PARENT,OBJID,OFFSET ,READ/WRITE,DATATYPE,POLLRATE,HISTRY FLAGS,MOV_AVG,DES,\n##\n"
              "##\n##\n## Device Derived Points\n##  \n"
              "## NAME,DATATYPE, EQUATION,HISTRY FLAGS,MOV_AVG, DES,\n##\n");

    // A heartbeat device has no derived sub-device, so no derived section.
    auto ping = NewDevice("Ping", DEV_HEARTBEAT);
    // The same plan is collected into again. The expected text shows that the derived section of
    // the previous collection does not carry over.
    ASSERT_EQ(CollectExport(ping.Get(), ConfiguredCodePage(), &plan), S_OK);
    // The heartbeat device has two tags that no AddTag call created, and they are exported like
    // any others, descriptions quoted.
    EXPECT_EQ(RenderExport(plan, FixedDate()),
              "## Kiteform V3.00\n## Exported On Sunday, December 13, 2026\n##  \n"
              "## NAME,PARENT,OBJID,OFFSET ,READ/WRITE,DATATYPE,POLLRATE,HISTRY FLAGS,MOV_AVG,DES,\n##\n"
              "comStatus,,.1,0,1,2,0,0,5,\"Device status\"\n"
              "comTime,,.2,0,1,2,0,0,5,\"Approximate round trip times in milli-seconds\"\n");
}

// Exporting the derived sub-device alone gives a file whose first line is marked (DERIVED) and
// which has only the derived section.
TEST_F(PointFileTest, DerivedSubDeviceExportsAndImportsOnItsOwn) {
    auto original = NewDevice("Switch1");
    Populate(original.Get());
    auto derived = Derived(original.Get());
    ExportPlan plan;
    ASSERT_EQ(CollectExport(derived.Get(), ConfiguredCodePage(), &plan), S_OK);
    EXPECT_EQ(RenderExport(plan, FixedDate()),
              "## Kiteform V3.00(DERIVED)\n## Exported On Sunday, December 13, 2026\n##  \n"
              "## NAME,DATATYPE, EQUATION,HISTRY FLAGS,MOV_AVG, DES,\n##\n"
              "load,16,return val(\"ifInOctets\") * 8;,4,20,Load in bits\n"
              "name,14,return val(\"sysName\");,0,5,\n");
    // WriteExport is called here without code page and date arguments; only its status is checked.
    ASSERT_EQ(WriteExport(plan, Path("derived.csv")).status, ExportStatus::Written);

    auto other = NewDevice("Switch2");
    auto target = Derived(other.Get());
    // The target is the derived sub-device of a fresh device, the kind of item this file is meant
    // for.
    ImportResult r = ImportPointFile(target.Get(), Path("derived.csv"));
    ASSERT_EQ(r.status, ImportStatus::Imported) << r.message;
    EXPECT_EQ(Describe(target.Get()), Describe(derived.Get()));
    // A derived file is no file for the device itself.
    EXPECT_EQ(ImportPointFile(other.Get(), Path("derived.csv")).status, ImportStatus::InvalidFormat);
}

// Texts are held as UTF-8 in the store and written in the configured code page. As the expected
// row shows, each multi-byte sequence in the tag becomes a single byte in the file.
TEST_F(PointFileTest, TextsInTheConfiguredCodePage) {
    auto device = NewDevice("Plant");
    AddTag(device.Get(), {"temp\xC3\xA9", ".1.3.6.1.4.1.9.1", DT_INTEGER32, ACC_READONLY, -1, 0, 0, 5,
                          "Temp\xC3\xA9rature 25 \xC2\xB0"
                          "C \xE2\x82\xAC"});
    ASSERT_EQ(ExportPointFile(device.Get(), Path("cp.csv")).status, ExportStatus::Written);
    std::string bytes = ReadBytes(Path("cp.csv"));
    // find is used rather than equality, since the file also has header and date lines. The
    // description is quoted because it contains spaces.
    EXPECT_NE(bytes.find("temp\xE9,,.1.3.6.1.4.1.9.1,0,1,1,-1,0,5,\"Temp\xE9rature 25 \xB0"
                         "C \x80\"\n"),
              std::string::npos);

    auto copy = NewDevice("Plant2");
    // Reading the file back turns the single bytes into the same UTF-8 as the original device.
    ASSERT_EQ(ImportPointFile(copy.Get(), Path("cp.csv")).status, ImportStatus::Imported);
    EXPECT_EQ(Describe(copy.Get()), Describe(device.Get()));

    // Another code page reads the same bytes as its own characters.
    const std::string file = "## Kiteform V2.10\nt\xE8,,.1,0,1,1,1,\"\xE8\"\n";
    // A V2.10 row has eight fields, two fewer than a V3.00 row, and the importer still accepts it.
    WriteBytes(Path("1250.csv"), file);
    // From here on, the same byte in the file maps to a different character than under the code
    // page used above.
    SetCodePage("1250");
    auto czech = NewDevice("Czech");
    ASSERT_EQ(ImportPointFile(czech.Get(), Path("1250.csv")).status, ImportStatus::Imported);
    // ElementsAre with a single matcher also checks that exactly one tag was created.
    EXPECT_THAT(Describe(czech.Get()), ::testing::ElementsAre(::testing::StartsWith("t\xC4\x8D oid=.1")));
    EXPECT_THAT(Describe(czech.Get()), ::testing::ElementsAre(::testing::EndsWith("des=[\xC4\x8D]")));
}

}  // namespace
}  // namespace orvalis::pointfile::test
