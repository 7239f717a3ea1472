// Device files: the bytes written, the versions read, and LoadFiles over the data folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/sink/message_sink.h"
#include "store/tests/store_fixture.h"

namespace fs = std::filesystem;

namespace stockroll::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Tag = FileBuilder::Tag;
using Record = FileBuilder::DeviceRecord;

using FileFormatTest = StoreTest;

// Builds a sub-device record. Only the first three timing values are copied, so timing must hold
// at least three. Settings slot 5 carries the sub-device type, and the IP defaults to the value
// expected for sub-devices that do not copy the main device's address.
Record SubRecord(const std::string& name, const std::string& description, std::int32_t type,
                 std::int32_t tags, std::vector<std::int32_t> timing = {0, 0, 0},
                 const std::string& ip = "999.999.999.999") {
    Record r;
    r.name = name;
    r.description = description;
    r.ip = ip;
    r.tagCount = tags;
    r.settings = {timing[0], timing[1], timing[2], 0, 0, type, 0};
    return r;
}

// Appends the two tags a fresh HeartBeat sub-device holds, comStatus and then comTime. The second
// is copied from the first and differs only in name, description and OID.
FileBuilder& HeartbeatTags(FileBuilder& b) {
    Tag status{"comStatus", "Device status", ".1"};
    status.access = 1;
    status.dataType = 2;
    status.poleRate = 0;
    Tag time = status;
    time.name = "comTime";
    time.description = "Approximate round trip times in milli-seconds";
    time.oid = ".2";
    return b.TagCurrent(status).TagCurrent(time);
}

TEST_F(FileFormatTest, NewStandardDeviceWritesFiveRecords) {
    auto files = Files();
    auto dev = NewDevice(files.Get(), "Empty");
    ASSERT_EQ(dev->Save(), S_OK);
    std::string bytes = ReadFile(DevicePath("Empty"));
    // Five device records of 1848 bytes plus two tag blocks of 550 bytes. These are the main
    // device, its four sub-devices and the two HeartBeat tags, which are the only tags present.
    EXPECT_EQ(bytes.size(), 5u * 1848 + 2u * 550);

    FileBuilder expected;
    Record main;
    main.name = "Empty";
    main.settings = {0, 0, 0, 0, 0, 0, 0};
    // The sub-device types run from 1 to 4 in the order UserDefined, NetworkAnalyst, HeartBeat,
    // Events, and only HeartBeat declares tags.
    expected.Device(main)
        .Device(SubRecord("UserDefined", "Device for Derived Points", 1, 0))
        .Device(SubRecord("NetworkAnalyst", "NetworkAnalyst Device", 2, 0))
        .Device(SubRecord("HeartBeat", "HeartBeat Device", 3, 2));
    HeartbeatTags(expected).Device(SubRecord("Events", "Events", 4, 0));
    EXPECT_EQ(bytes, expected.Bytes());
}

TEST_F(FileFormatTest, WrittenBytesFollowTheLayout) {
    auto files = Files();
    auto dev = NewDevice(files.Get(), "Sw1");
    dev->put_Device(Bstr("Switch"));
    dev->put_IPAddress(Bstr("10.0.0.1"));
    // The setter takes UTF-8 while the file holds windows-1252, so the two input bytes for é
    // become the single byte 0xE9 in the expected record. On load they decode back to UTF-8.
    dev->put_Description(Bstr("Caf\xC3\xA9 floor"));  // "Café floor": one byte in windows-1252
    dev->put_Community(Bstr("public"));
    dev->put_ImageFile(Bstr("switch.bmp"));
    dev->put_HardwareRev(Bstr(std::string(300, 'r')));  // cut to 255 bytes
    dev->put_TimeOut(500);
    dev->put_Retries(2);
    dev->put_MaxWaitCount(3);
    dev->put_MaxPollItems(20);
    dev->put_EnableNetworkAnalyst(1);
    dev->put_SNMPVersion(1);
    auto speed = NewTag(dev.Get(), "ifSpeed", "1.3.6.1.2.1.2.2.1.5");
    speed->put_Description(Bstr("Speed"));
    speed->put_AccessType(ACC_READONLY);
    speed->put_DataType(DT_GAUGE32);
    speed->put_PoleRate(-1);
    speed->put_OffSetFromBase(3);
    speed->put_HistoryFlags(FLG_MOVAVG);
    speed->put_HistoryFlagsValue(FLG_MOVAVG, 10);
    speed->put_Type(PT_BU_PERCENT);
    auto trap = NewTag(dev.Get(), "coldStart", "1.3.6.1.6.3.1.1.5.1");
    trap->put_DataType(DT_TRAP);
    ComPtr<IQueryItem> var;
    trap->NewItem(Bstr("sysUpTime"), var.ReleaseAndGetAddressOf());
    var->put_ObjectId(Bstr(".1.3.6.1.2.1.1.3.0"));
    ComPtr<IDevice> derived;
    dev->get_DeviceDerived(derived.ReleaseAndGetAddressOf());
    NewTag(derived.Get(), "load", "return val(ifSpeed) / 8;")->put_DataType(DT_FLOAT);
    ASSERT_EQ(dev->Save(), S_OK);

    FileBuilder expected;
    // The fields are positional. The tag count of 2 counts only top-level tags. The settings {500,
    // 2, 3, 20, 1, 0, 1} are the timeout, retries, wait count and poll items set above, then the
    // network-analyst flag, the type in slot 5 (as in SubRecord) and the SNMP version.
    Record main{"4.03",
                "ZQ",
                "Switch",
                "Sw1",
                "10.0.0.1",
                "Caf\xE9 floor",
                "public",
                "switch.bmp",
                std::string(255, 'r'),
                2,
                {500, 2, 3, 20, 1, 0, 1}};
    expected.Device(main);
    // coldStart is expected before ifSpeed although ifSpeed was added first, so tags are written
    // in name order. The child sysUpTime follows its parent directly and is counted in childCount,
    // not in the device's tag count.
    Tag cold{"coldStart", "", ".1.3.6.1.6.3.1.1.5.1"};
    cold.dataType = DT_TRAP;
    cold.poleRate = 0;
    cold.childCount = 1;
    Tag up{"sysUpTime", "", ".1.3.6.1.2.1.1.3.0"};
    up.dataType = 0;
    up.poleRate = 0;
    // ifSpeed uses the positional form, in which the access slot holds 1 for ACC_READONLY. The
    // pole rate, offset, history flag, window of 10 and type follow in the order they were set
    // above.
    Tag sp{"ifSpeed", "Speed", ".1.3.6.1.2.1.2.2.1.5", 1, DT_GAUGE32, -1, 3, FLG_MOVAVG, 10, PT_BU_PERCENT};
    expected.TagCurrent(cold).TagCurrent(up).TagCurrent(sp);
    Tag load{"load", "", "return val(ifSpeed) / 8;"};
    load.dataType = DT_FLOAT;
    load.poleRate = 0;
    // The derived equation goes into the UserDefined record, stored as text in the OID field.
    expected.Device(SubRecord("UserDefined", "Device for Derived Points", 1, 1)).TagCurrent(load);
    expected.Device(SubRecord("NetworkAnalyst", "NetworkAnalyst Device", 2, 0));
    // Unlike the other sub-devices, HeartBeat copies the main device's timeout, retries, wait
    // count and IP address.
    expected.Device(SubRecord("HeartBeat", "HeartBeat Device", 3, 2, {500, 2, 3}, "10.0.0.1"));
    HeartbeatTags(expected).Device(SubRecord("Events", "Events", 4, 0));
    EXPECT_EQ(ReadFile(DevicePath("Sw1")), expected.Bytes());

    // And it loads back as it was.
    auto again = Files();
    ASSERT_EQ(again->LoadFiles(), S_OK);
    auto loaded = DeviceByName(again.Get(), "Sw1");
    ASSERT_TRUE(loaded);
    // The description decodes back to UTF-8 and HardwareRev keeps its 255-byte cut. TagNames lists
    // only top-level tags, so sysUpTime shows up only as coldStart's count of 1.
    EXPECT_EQ(Text(loaded.Get(), &IDevice::get_Description), "Caf\xC3\xA9 floor");
    EXPECT_EQ(Text(loaded.Get(), &IDevice::get_HardwareRev), std::string(255, 'r'));
    EXPECT_EQ(Number(loaded.Get(), &IDevice::get_SNMPVersion), 1);
    EXPECT_THAT(TagNames(loaded.Get()), ElementsAre("coldStart", "ifSpeed"));
    auto t = TagByName(loaded.Get(), "ifSpeed");
    EXPECT_EQ(Number(t.Get(), &IQueryItem::get_OffSetFromBase), 3);
    LONG window = 0;
    t->get_HistoryFlagsValue(FLG_MOVAVG, &window);
    EXPECT_EQ(window, 10);
    EXPECT_EQ(Number(TagByName(loaded.Get(), "coldStart").Get(), &IQueryItem::get_Count), 1);
    ComPtr<IDevice> d2;
    loaded->get_DeviceDerived(d2.ReleaseAndGetAddressOf());
    EXPECT_EQ(Text(TagByName(d2.Get(), "load").Get(), &IQueryItem::get_ObjectId), "return val(ifSpeed) / 8;");
}

TEST_F(FileFormatTest, OlderVersionsLoad) {
    // 1.00: no Type, no children, access collapsed to read-only; 2.10: 512-byte OIDs and children.
    Tag v1{"sysName", "name", ".1.3.6.1.2.1.1.5.0"};
    // Access 7 in a 1.00 tag must come back as ACC_READONLY.
    v1.access = 7;
    v1.dataType = DT_OCTETSTRING;
    v1.poleRate = 5000;
    // A 1.00 record carries four settings, and the fourth, 3, is read back as MaxPollItems. The
    // type defaults to DEV_STANDARD.
    Record r1{"1.00", "ZQ", "Dev", "Old1", "10.0.0.9", "", "public", "", "", 1, {100, 1, 2, 3}};
    WriteFile(DevicePath("old1"), FileBuilder().Device(r1).TagV100(v1).Bytes());

    Tag trap{"linkDown", "", ".1.3.6.1.6.3.1.1.5.3"};
    trap.childCount = 1;
    // The offset of 4 is read back as OffSetFromBase. ifIndex, written straight after linkDown,
    // becomes its one child and is found through ItemByName.
    trap.offset = 4;
    Tag ifIndex{"ifIndex", "", ".1.3.6.1.2.1.2.2.1.1"};
    Record r2{"2.10", "ZQ", "", "Old2", "", "", "", "", "", 1, {1, 2, 3, 4}};
    WriteFile(DevicePath("old2"), FileBuilder().Device(r2).TagV210(trap).TagV210(ifIndex).Bytes());

    // A "3.0" record has five settings, and "3.1" adds the type as a sixth. The fifth value, 1, is
    // read back as EnableNetworkAnalyst.
    Record r3{"3.0", "ZQ", "", "Old3", "", "", "", "", "", 0, {1, 2, 3, 4, 1}};
    Record r31{"3.1", "ZQ", "", "Old31", "", "", "", "", "", 0, {1, 2, 3, 4, 1, DEV_HEARTBEAT}};
    WriteFile(DevicePath("old3"), FileBuilder().Device(r3).Bytes());
    WriteFile(DevicePath("old31"), FileBuilder().Device(r31).Bytes());

    auto files = Files();
    files->LoadFiles();
    EXPECT_THAT(DeviceNames(files.Get()), ElementsAre("Old1", "Old2", "Old3", "Old31"));

    auto d1 = DeviceByName(files.Get(), "Old1");
    EXPECT_EQ(Number(d1.Get(), &IDevice::get_MaxPollItems), 3);
    EXPECT_EQ(Number(d1.Get(), &IDevice::get_Type), DEV_STANDARD);
    auto t1 = TagByName(d1.Get(), "sysName");
    EXPECT_EQ(Number(t1.Get(), &IQueryItem::get_AccessType), ACC_READONLY);
    EXPECT_EQ(Number(t1.Get(), &IQueryItem::get_PoleRate), 5000);
    EXPECT_EQ(Text(t1.Get(), &IQueryItem::get_ObjectId), ".1.3.6.1.2.1.1.5.0");
    LONG window = 0;
    t1->get_HistoryFlagsValue(FLG_MOVAVG, &window);
    // A 1.00 tag holds no history fields, yet it loads with a moving-average window of 5.
    EXPECT_EQ(window, 5);

    auto d2 = DeviceByName(files.Get(), "Old2");
    auto t2 = TagByName(d2.Get(), "linkDown");
    EXPECT_EQ(Number(t2.Get(), &IQueryItem::get_OffSetFromBase), 4);
    ComPtr<IQueryItem> child;
    EXPECT_EQ(t2->ItemByName(Bstr("ifIndex"), child.ReleaseAndGetAddressOf()), S_OK);

    // A "3.0" file has no Type or SNMPVersion and gains fresh sub-devices.
    auto d3 = DeviceByName(files.Get(), "Old3");
    EXPECT_EQ(Number(d3.Get(), &IDevice::get_EnableNetworkAnalyst), 1);
    EXPECT_EQ(Number(d3.Get(), &IDevice::get_SNMPVersion), 0);
    ComPtr<IDevice> hb;
    d3->get_HeartBeat(hb.ReleaseAndGetAddressOf());
    ASSERT_TRUE(hb);
    // The "3.0" device gains a HeartBeat sub-device that holds the two standard tags.
    EXPECT_THAT(TagNames(hb.Get()), ElementsAre("comStatus", "comTime"));

    auto d31 = DeviceByName(files.Get(), "Old31");
    EXPECT_EQ(Number(d31.Get(), &IDevice::get_Type), DEV_HEARTBEAT);
    d31->get_HeartBeat(hb.ReleaseAndGetAddressOf());
    // A "3.1" device whose stored type is DEV_HEARTBEAT keeps that type and has no HeartBeat
    // sub-device of its own.
    EXPECT_FALSE(hb);
}

TEST_F(FileFormatTest, OldSubDeviceNamesAreRenamed) {
    // The fourth and fifth records carry the old names "HartBeet" and "Notifications". After
    // loading they must be called HeartBeat and Events.
    Record main{"3.0", "ZQ", "", "Legacy", "", "", "", "", "", 0, {1, 2, 3, 4, 0}};
    Record ud{"3.0", "ZQ", "", "UserDefined", "", "", "", "", "", 0, {0, 0, 0, 0, 0}};
    Record na = ud;
    na.name = "NetworkAnalyst";
    Record hb = ud;
    hb.name = "HartBeet";
    Record ev = ud;
    ev.name = "Notifications";
    ev.tagCount = 1;
    Tag link{"NotificationsLink", "old", ".1.3.6.1.6.3.1.1.5.4"};
    WriteFile(
        DevicePath("legacy"),
        FileBuilder().Device(main).Device(ud).Device(na).Device(hb).Device(ev).TagCurrent(link).Bytes());
    auto files = Files();
    files->LoadFiles();
    auto dev = DeviceByName(files.Get(), "Legacy");
    ASSERT_TRUE(dev);
    ComPtr<IDevice> heartbeat, events;
    dev->get_HeartBeat(heartbeat.ReleaseAndGetAddressOf());
    dev->get_Notification(events.ReleaseAndGetAddressOf());
    EXPECT_EQ(Text(heartbeat.Get(), &IDevice::get_Name), "HeartBeat");
    EXPECT_EQ(Text(events.Get(), &IDevice::get_Name), "Events");
    // The sub-device keeps its own type: a "3.0" record has none.
    EXPECT_EQ(Number(events.Get(), &IDevice::get_Type), DEV_NOTIFICATION);
    // The tag is renamed but stays filed under the name it was read with.
    auto tag = TagByName(events.Get(), "NotificationsLink");
    // The tag is found under its old name while get_Name reports the new one, and its description
    // is replaced as well.
    ASSERT_TRUE(tag);
    EXPECT_EQ(Text(tag.Get(), &IQueryItem::get_Name), "EventsLink");
    EXPECT_EQ(Text(tag.Get(), &IQueryItem::get_Description), "Events and Notifications");
    // After a save and a reload, the file holds the tag only under the new name, EventsLink.
    ASSERT_EQ(dev->Save(), S_OK);
    auto reloaded = Files();
    reloaded->LoadFiles();
    ComPtr<IDevice> ev2;
    DeviceByName(reloaded.Get(), "Legacy")->get_Notification(ev2.ReleaseAndGetAddressOf());
    EXPECT_THAT(TagNames(ev2.Get()), ElementsAre("EventsLink"));
}

// Files saved by earlier editors hold derived equations with a dot in front; they load (and are
// saved again) as if it were not there.
TEST_F(FileFormatTest, EquationsSavedWithAStrayDotLoadWithout) {
    Record main{"4.03", "ZQ", "", "Sw", "", "", "", "", "", 1, {1, 2, 3, 4, 0, 0, 1}};
    Record ud = SubRecord("UserDefined", "Device for Derived Points", DEV_USERDEFINED, 2);
    Record na = SubRecord("NetworkAnalyst", "NetworkAnalyst Device", DEV_NETWORKANALYST, 1);
    Tag upTime{"upTime", "", ".1.3.6.1.2.1.1.3.0"};
    Tag rate{"rate", "", ".val(ifIn1) / (val(upTime) / 100)"};
    Tag half{"half", "", ".5 * val(upTime)"};
    Tag status{"switchBUStat", "", "./*EXCLUDE:*/m=0;return m;"};
    WriteFile(DevicePath("Sw"), FileBuilder()
                                    .Device(main)
                                    .TagCurrent(upTime)
                                    .Device(ud)
                                    .TagCurrent(rate)
                                    .TagCurrent(half)
                                    .Device(na)
                                    .TagCurrent(status)
                                    .Bytes());
    auto files = Files();
    files->LoadFiles();
    auto dev = DeviceByName(files.Get(), "Sw");
    ASSERT_TRUE(dev);
    ComPtr<IDevice> derived, analyst;
    dev->get_DeviceDerived(derived.ReleaseAndGetAddressOf());
    dev->get_NetworkAnalyst(analyst.ReleaseAndGetAddressOf());
    EXPECT_EQ(Text(TagByName(derived.Get(), "rate").Get(), &IQueryItem::get_ObjectId),
              "val(ifIn1) / (val(upTime) / 100)");
    EXPECT_EQ(Text(TagByName(derived.Get(), "half").Get(), &IQueryItem::get_ObjectId), ".5 * val(upTime)");
    EXPECT_EQ(Text(TagByName(analyst.Get(), "switchBUStat").Get(), &IQueryItem::get_ObjectId),
              "/*EXCLUDE:*/m=0;return m;");
    EXPECT_EQ(Text(TagByName(dev.Get(), "upTime").Get(), &IQueryItem::get_ObjectId), ".1.3.6.1.2.1.1.3.0");
    // A tag added after loading is an equation too.
    auto added = NewTag(derived.Get(), "twice", "val(upTime) * 2");
    EXPECT_EQ(Text(added.Get(), &IQueryItem::get_ObjectId), "val(upTime) * 2");

    ASSERT_EQ(dev->Save(), S_OK);
    const std::string bytes = ReadFile(DevicePath("Sw"));
    // After the save no ".val(" remains anywhere in the bytes, so the dotted form is not written
    // back.
    EXPECT_EQ(bytes.find(".val("), std::string::npos);
    EXPECT_NE(bytes.find("val(ifIn1) / (val(upTime) / 100)"), std::string::npos);
}

TEST_F(FileFormatTest, FileEndingAfterTheMainRecordKeepsFreshSubDevices) {
    Record main{"4.03", "ZQ", "", "Short", "", "", "", "", "", 0, {1, 2, 3, 4, 0, 0, 1}};
    // The file holds only the main record. The four sub-devices are created fresh and keep their
    // default descriptions and no tags.
    WriteFile(DevicePath("short"), FileBuilder().Device(main).Bytes());
    auto files = Files();
    files->LoadFiles();
    auto dev = DeviceByName(files.Get(), "Short");
    ASSERT_TRUE(dev);
    ComPtr<IDevice> ud;
    dev->get_DeviceDerived(ud.ReleaseAndGetAddressOf());
    EXPECT_EQ(Text(ud.Get(), &IDevice::get_Description), "Device for Derived Points");
    EXPECT_EQ(Number(ud.Get(), &IDevice::get_Count), 0);
}

TEST_F(FileFormatTest, LoadFilesNamesFilesAndSkipsOthers) {
    auto writer = Files();
    auto y = NewDevice(writer.Get(), "Y");
    ASSERT_EQ(y->Save(), S_OK);
    // The device is still called Y inside the file, so it is known by its stored name, not by its
    // file name.
    fs::rename(DevicePath("Y"), DevicePath("X"));  // X.spi holds the device Y
    fs::copy_file(DevicePath("X"), DataDir() + "UPPER.SPI");
    fs::copy_file(DevicePath("X"), DataDir() + "x2.spi");  // Y again: the first one stays
    // A file without the .spi extension and a folder ending in .spi add no devices.
    WriteFile(DataDir() + "notes.txt", "hello");
    fs::create_directory(DataDir() + "folder.spi");

    auto files = Files();
    ASSERT_EQ(files->LoadFiles(), S_OK);
    // Every .spi copy holds device Y, so the collection ends up with one Y.
    EXPECT_THAT(DeviceNames(files.Get()), ElementsAre("Y"));
    auto dev = DeviceByName(files.Get(), "Y");
    // Saved before any rename, it is written back to the file it came from.
    ASSERT_EQ(dev->Save(), S_OK);
    // Y.spi is still absent, which shows the save went back into X.spi.
    EXPECT_FALSE(fs::exists(DevicePath("Y")));
    // Loading again keeps what is there.
    ASSERT_EQ(files->LoadFiles(), S_OK);
    // A second LoadFiles on a filled collection keeps the existing object, neither duplicating it
    // nor replacing it.
    EXPECT_EQ(Number(files.Get(), &IDeviceFiles::get_Count), 1);
    EXPECT_EQ(DeviceByName(files.Get(), "Y").Get(), dev.Get());

    // Deleting Y removes Y.spi, not X.spi.
    WriteFile(DevicePath("Y"), "whatever");
    // Y.spi is written just before, so Delete has a file to remove under the device's own name.
    EXPECT_EQ(files->Delete(Bstr("Y")), S_OK);
    EXPECT_FALSE(fs::exists(DevicePath("Y")));
    EXPECT_TRUE(fs::exists(DevicePath("X")));
}

// The first Save creates Old.spi, and the SaveAll after a change leaves a spare. Rename removes
// the file and its spare at once, but New.spi is written only by the next SaveAll.
TEST_F(FileFormatTest, RenameMovesTheFileAtTheNextSave) {
    auto files = Files();
    auto dev = NewDevice(files.Get(), "Old");
    ASSERT_EQ(dev->Save(), S_OK);
    NewTag(dev.Get(), "second");
    ASSERT_EQ(files->SaveAll(), S_OK);
    // The previous version stays beside the file, hidden, and is never loaded.
    ASSERT_TRUE(fs::exists(DataDir() + ".Old.spi.spare"));
    auto reader = Files();
    reader->LoadFiles();
    // The spare's name begins with a dot and LoadFiles skips it, so the reader sees the latest
    // content, the tag "second".
    EXPECT_THAT(DeviceNames(reader.Get()), ElementsAre("Old"));
    EXPECT_THAT(TagNames(DeviceByName(reader.Get(), "Old").Get()), ElementsAre("second"));

    ASSERT_EQ(files->Rename(Bstr("Old"), Bstr("New")), S_OK);
    EXPECT_FALSE(fs::exists(DevicePath("Old")));
    EXPECT_FALSE(fs::exists(DataDir() + ".Old.spi.spare"));
    EXPECT_FALSE(fs::exists(DevicePath("New")));
    ASSERT_EQ(files->SaveAll(), S_OK);
    EXPECT_TRUE(fs::exists(DevicePath("New")));
    auto again = Files();
    again->LoadFiles();
    EXPECT_THAT(DeviceNames(again.Get()), ElementsAre("New"));
}

TEST_F(FileFormatTest, RepeatedSavesWriteExactlyTheNewContent) {
    auto files = Files();
    auto dev = NewDevice(files.Get(), "Sw");
    // The size of a device with no user tags, as in NewStandardDeviceWritesFiveRecords.
    const std::size_t empty = 5u * 1848 + 2u * 550;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 40; ++i)
            NewTag(dev.Get(), "t" + std::to_string(i), "1.3.6.1.4.1." + std::to_string(i));
        ASSERT_EQ(dev->Save(), S_OK);
        EXPECT_GT(ReadFile(DevicePath("Sw")).size(), empty);
        dev->DeleteAll();
        ASSERT_EQ(files->SaveAll(), S_OK);  // shorter than the spare it is written into
        // The file is exactly the empty size, with nothing left over from the longer content it
        // replaced.
        EXPECT_EQ(ReadFile(DevicePath("Sw")).size(), empty);
    }
    auto again = Files();
    again->LoadFiles();
    EXPECT_EQ(Number(DeviceByName(again.Get(), "Sw").Get(), &IDevice::get_Count), 0);
}

TEST_F(FileFormatTest, LoadOfAMissingFileReportsAndFails) {
    orvalis::sink::Capture capture;
    auto files = Files();
    auto dev = NewDevice(files.Get(), "Ghost");
    // A device that was never saved has no file, so Load gives S_FALSE and one Info message naming
    // Ghost.spi.
    EXPECT_EQ(dev->Load(), S_FALSE);
    ASSERT_EQ(capture.Messages().size(), 1u);
    EXPECT_THAT(capture.Messages()[0].text, HasSubstr("Ghost.spi"));
    EXPECT_EQ(capture.Messages()[0].severity, orvalis::sink::Severity::Info);
}

TEST_F(FileFormatTest, NamesFollowTheUserLocale) {
    // Under "C" the order is by byte: upper case before lower case, and the multi-byte ä after
    // every ASCII letter.
    ASSERT_TRUE(SetCollationLocale("C"));
    auto files = Files();
    for (const char* n : {"b", "B", "a", "A", "\xC3\xA4"})
        NewDevice(files.Get(), n);
    EXPECT_THAT(DeviceNames(files.Get()), ElementsAre("A", "B", "a", "b", "\xC3\xA4"));

    // A real collation: lower case first, umlauts beside their letter.
    bool available = false;
    // Tries the locales in turn and stops at the first one SetCollationLocale accepts. GTEST_SKIP
    // leaves the test when none is installed.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "en_US.UTF-8", "en_US.utf8"})
        if ((available = SetCollationLocale(name)))
            break;
    if (!available)
        GTEST_SKIP() << "no de_DE or en_US locale installed";
    auto sorted = Files();
    for (const char* n : {"b", "B", "a", "A", "\xC3\xA4"})
        NewDevice(sorted.Get(), n);
    // Under such a locale lower case sorts before upper case for each letter, and ä sorts beside
    // a.
    EXPECT_THAT(DeviceNames(sorted.Get()), ElementsAre("a", "A", "\xC3\xA4", "b", "B"));
    SetCollationLocale("");
}

}  // namespace
}  // namespace stockroll::test
