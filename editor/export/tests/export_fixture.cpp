/*
 * Builds the store contents the export tests read. BuildSmallConfig adds Switch1 with plain tags
 * of several types, access kinds, offsets and history flags, a trap tag with two variables, and
 * two derived tags, plus Ups1 with a single tag. BuildLargeDevice adds a device with many numbered
 * plain tags. ReadFile, Expected and FixedDate give file contents, the stored expected files and
 * the fixed date those files were made with.
 */
#include "editor/export/tests/export_fixture.h"

#include <cstdio>

namespace orvalis::editor::exporting::test {

using pointfile::test::AddTag;
using pointfile::test::Derived;
using pointfile::test::TagSpec;

void ExportTest::BuildSmallConfig() {
    ComPtr<IDevice> sw = NewDevice("Switch1");
    ASSERT_TRUE(sw);
    // In each TagSpec, the sixth to eighth values are the offset, the history flags and the
    // moving-average window, in the order the history test in listing_test passes them. The last
    // value is the description.
    TagSpec speed{"ifSpeed", ".1.3.6.1.2.1.2.2.1.5", DT_INTEGER32, ACC_READONLY, -1, 0, 0, 5, "Speed"};
    AddTag(sw.Get(), speed);
    // Offset 3 and a moving average: the record's object id gets ".3" appended, and its history
    // shows window 5.
    TagSpec octets{
        "ifInOctets",       ".1.3.6.1.2.1.2.2.1.10", DT_COUNTER32, ACC_READONLY, -1, 3, FLG_MOVAVG, 5,
        "In octets, port 3"};
    AddTag(sw.Get(), octets);
    // The quotes in the description exercise CSV quoting in the shared-name file.
    TagSpec name{"sysName", ".1.3.6.1.2.1.1.5.0", DT_OCTETSTRING, ACC_READWRITE, -1, 0, FLG_PREVALUE,
                 5,         "Name \"as set\""};
    AddTag(sw.Get(), name);
    // All three history flags with window 12, write-only access and offset 1, so one record
    // carries every history name and the window.
    TagSpec bytes{"hcBytes",
                  ".1.3.6.1.2.1.31.1.1.1.6",
                  DT_COUNTER64,
                  ACC_WRITEONLY,
                  -1,
                  1,
                  FLG_PREVALUE | FLG_DTIME | FLG_MOVAVG,
                  12,
                  "HC bytes"};
    AddTag(sw.Get(), bytes);
    TagSpec trap{"Alarm", ".1.3.6.1.4.1.9.0.1", DT_TRAP, ACC_NOTIFYONLY, -1, 0, 0, 5, "Link alarm"};
    // The trap tag is kept so its variables can be added under it. AppendTagRecords lists them
    // after the trap's own .Trap record.
    ComPtr<IQueryItem> alarm = AddTag(sw.Get(), trap);
    ASSERT_TRUE(alarm);
    AddTag(alarm.Get(),
           TagSpec{"V1", ".1.3.6.1.2.1.2.2.1.1", DT_INTEGER32, ACC_READONLY, -1, 0, 0, 5, "Port"});
    AddTag(alarm.Get(),
           TagSpec{"V2", ".1.3.6.1.2.1.2.2.1.2", DT_OCTETSTRING, ACC_READONLY, -1, 0, 0, 5, "Port name"});
    // Derived gives the device's UserDefined sub-device. Its tags hold an equation where plain
    // tags hold an object id.
    ComPtr<IDevice> derived = Derived(sw.Get());
    ASSERT_TRUE(derived);
    AddTag(derived.Get(), TagSpec{"SpeedMb", "return Switch1.ifSpeed / 1000000;", DT_FLOAT, ACC_READONLY, -1,
                                  0, 0, 5, "Speed in Mb"});
    AddTag(derived.Get(), TagSpec{"Label", "return \"Port \" + Switch1.ifSpeed;", DT_STRING, ACC_READONLY, -1,
                                  0, 0, 5, "Label"});

    // Ups1 has no derived tags, so the tree shows no UserDefined node for it.
    ComPtr<IDevice> ups = NewDevice("Ups1");
    ASSERT_TRUE(ups);
    AddTag(ups.Get(), TagSpec{"upsBatteryStatus", ".1.3.6.1.2.1.33.1.2.1.0", DT_INTEGER32, ACC_READONLY, -1,
                              0, 0, 5, "Battery"});
}

void ExportTest::BuildLargeDevice(const std::string& name, int count) {
    ComPtr<IDevice> device = NewDevice(name);
    ASSERT_TRUE(device);
    for (int i = 0; i < count; ++i) {
        // "tag%03d" fits the 16-byte buffer, and names up to tag999 keep numeric order when sorted
        // as text.
        char tag[16];
        std::snprintf(tag, sizeof tag, "tag%03d", i);
        AddTag(device.Get(), TagSpec{tag, ".1.3.6.1.4.1.99." + std::to_string(i), DT_INTEGER32, ACC_READONLY,
                                     -1, 0, 0, 5, std::string("Value ") + tag});
    }
}

std::string ReadFile(const std::string& path) {
    return pointfile::test::ReadBytes(path);
}

std::string Expected(const std::string& name) {
    // Expected files are read from the folder named by EXPORT_TEST_DATA.
    return ReadFile(std::string(EXPORT_TEST_DATA) + "/" + name);
}

std::tm FixedDate() {
    // Only year, month, day and weekday are set, and everything else stays zero. tm_mon counts
    // from 0, so 11 is the twelfth month.
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 14;
    t.tm_wday = 1;
    return t;
}

}  // namespace orvalis::editor::exporting::test
