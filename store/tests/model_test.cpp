// Devices, tags and the collection in memory.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/tests/store_fixture.h"

namespace stockroll::test {
namespace {

using ::testing::ElementsAre;

using ModelTest = StoreTest;

// A tag that belongs to no derived container puts a dot in front of any text not already starting
// with one. The empty string stays empty, and texts containing a lowercase return are kept exactly
// as given.
TEST(QueryItemTest, ObjectIdNormalisation) {
    struct Case {
        const char* given;
        const char* stored;
    } cases[] = {
        {"1.3.6.1.2.1.1.5.0", ".1.3.6.1.2.1.1.5.0"},
        {".1.3.6.1.2.1.1.5.0", ".1.3.6.1.2.1.1.5.0"},
        {"", ""},
        {"return val(ifInOctets) * 8;", "return val(ifInOctets) * 8;"},
        {"x = 1; return x;", "x = 1; return x;"},
        {"Return 1", ".Return 1"},  // "return" is matched exactly
    };
    // One tag is reused for every case. Each put replaces the previous value, and the streamed
    // given text names the failing case in the output.
    auto tag = MakeCom<QueryItem>();
    for (const auto& c : cases) {
        EXPECT_EQ(tag->put_ObjectId(Bstr(c.given)), S_OK);
        EXPECT_EQ(Text(tag.Get(), &IQueryItem::get_ObjectId), c.stored) << c.given;
    }
}

// A derived tag's equation is kept as typed: no dot goes in front of an expression without
// "return", and a stray dot from an earlier editor is dropped unless it begins a number.
TEST_F(ModelTest, EquationsOfDerivedTagsAreStoredAsTyped) {
    auto files = Files();
    auto dev = NewDevice(files.Get(), "Sw");
    ComPtr<IDevice> derived, analyst;
    dev->get_DeviceDerived(derived.ReleaseAndGetAddressOf());
    dev->get_NetworkAnalyst(analyst.ReleaseAndGetAddressOf());
    // The second case loses its dot because a letter follows it. The third keeps its dot because a
    // digit follows, so the dot begins the number 0.5.
    struct Case {
        const char* given;
        const char* stored;
    } cases[] = {
        {"val(ifIn1) / (val(upTime) / 100)", "val(ifIn1) / (val(upTime) / 100)"},
        {".val(ifIn1) / (val(upTime) / 100)", "val(ifIn1) / (val(upTime) / 100)"},
        {".5 * val(a)", ".5 * val(a)"},
        {"return val(a);", "return val(a);"},
        {"", ""},
    };
    // Both sub-devices report IsDerived 1 in the sub-device test, so each must store equations
    // unchanged.
    for (IDevice* container : {derived.Get(), analyst.Get()}) {
        // The tag starts with an empty ObjectId, so the first case is the first real value.
        auto tag = NewTag(container, "rate", "");
        for (const auto& c : cases) {
            EXPECT_EQ(tag->put_ObjectId(Bstr(c.given)), S_OK);
            EXPECT_EQ(Text(tag.Get(), &IQueryItem::get_ObjectId), c.stored) << c.given;
        }
        container->Delete(Bstr("rate"));
    }
    // Tags of the device itself and of a trap tag are OIDs as before.
    auto oid = NewTag(dev.Get(), "upTime", "1.3.6.1.2.1.1.3.0");
    // A plain device is not a derived container, so its tag gets the dot prefix.
    EXPECT_EQ(Text(oid.Get(), &IQueryItem::get_ObjectId), ".1.3.6.1.2.1.1.3.0");
    ComPtr<IQueryItem> child;
    // A child of a tag is also normalised as an OID.
    oid->NewItem(Bstr("v"), child.ReleaseAndGetAddressOf());
    child->put_ObjectId(Bstr("1.3.6.1.4.1.8072"));
    EXPECT_EQ(Text(child.Get(), &IQueryItem::get_ObjectId), ".1.3.6.1.4.1.8072");
}

// A fresh tag is named NewItem, has history flags 0 and type PT_STANDARD, and has a moving-average
// window of 5 before anything is set.
TEST(QueryItemTest, NewTagDefaultsAndTypeTables) {
    auto tag = MakeCom<QueryItem>();
    EXPECT_EQ(Text(tag.Get(), &IQueryItem::get_Name), "NewItem");
    EXPECT_EQ(Number(tag.Get(), &IQueryItem::get_HistoryFlags), 0);
    EXPECT_EQ(Number(tag.Get(), &IQueryItem::get_Type), PT_STANDARD);
    LONG window = 0;
    EXPECT_EQ(tag->get_HistoryFlagsValue(FLG_MOVAVG, &window), S_OK);
    EXPECT_EQ(window, 5);

    // Only the moving-average window is kept; other flags neither store nor write.
    EXPECT_EQ(tag->put_HistoryFlagsValue(FLG_PREVALUE, 99), S_OK);
    EXPECT_EQ(tag->put_HistoryFlagsValue(FLG_MOVAVG, 12), S_OK);
    // The -7 sentinel shows the getter wrote nothing for a flag that keeps no value, even though
    // it returned S_OK.
    LONG other = -7;
    EXPECT_EQ(tag->get_HistoryFlagsValue(FLG_PREVALUE, &other), S_OK);
    EXPECT_EQ(other, -7);
    EXPECT_EQ(tag->get_HistoryFlagsValue(FLG_MOVAVG, &window), S_OK);
    EXPECT_EQ(window, 12);

    // The expected SNMP and variant numbers are taken as the store's table entries for
    // DT_COUNTER64.
    tag->put_DataType(DT_COUNTER64);
    EXPECT_EQ(Number(tag.Get(), &IQueryItem::get_SnmpType), 0x46);
    EXPECT_EQ(Number(tag.Get(), &IQueryItem::get_VariantType), 5);
    // Derived and unknown types leave the caller's value as it was, and succeed.
    for (LONG type : {LONG{DT_LONG}, LONG{0}, LONG{17}}) {
        tag->put_DataType(type);
        // The -99 sentinel detects a getter that succeeds without writing.
        LONG snmp = -99;
        EXPECT_EQ(tag->get_SnmpType(&snmp), S_OK);
        EXPECT_EQ(snmp, -99);
    }
    // DT_LONG has a variant type even though it has no SNMP type, so the two tables are checked
    // separately.
    tag->put_DataType(DT_LONG);
    EXPECT_EQ(Number(tag.Get(), &IQueryItem::get_VariantType), 20);
    tag->put_DataType(0);
    LONG vt = -99;
    EXPECT_EQ(tag->get_VariantType(&vt), S_OK);
    EXPECT_EQ(vt, -99);

    // The getter hands back a new BSTR. Attaching it to Bstr frees it when the temporary ends.
    BSTR name = nullptr;
    EXPECT_EQ(tag->get_HistoryName(FLG_DTIME, &name), S_OK);
    EXPECT_EQ(Bstr::Attach(name).Str(), "dTm");
}

TEST(QueryItemTest, ChildrenByNameAndPosition) {
    auto trap = MakeCom<QueryItem>();
    ComPtr<IQueryItem> a, b, again;
    // b is added before a, so the later position checks prove ordering is by name, not by
    // insertion.
    ASSERT_EQ(trap->NewItem(Bstr("b"), b.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(trap->NewItem(Bstr("a"), a.ReleaseAndGetAddressOf()), S_OK);
    // A duplicate name is refused with S_FALSE, and the out pointer is left null.
    EXPECT_EQ(trap->NewItem(Bstr("a"), again.ReleaseAndGetAddressOf()), S_FALSE);
    EXPECT_FALSE(again);
    EXPECT_EQ(Number(trap.Get(), &IQueryItem::get_Count), 2);
    // CanExpand stays 0 while the children have no children of their own.
    EXPECT_EQ(Number(trap.Get(), &IQueryItem::get_CanExpand), 0);

    ComPtr<IQueryItem> first;
    // Positions start at 1 and follow name order. Position 0, like -5 in the collection test, also
    // yields the first child.
    EXPECT_EQ(trap->Item(Variant(1), first.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(first.Get(), a.Get());
    EXPECT_EQ(trap->Item(Variant(0), first.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(first.Get(), a.Get());
    EXPECT_EQ(trap->Item(Variant("2"), first.ReleaseAndGetAddressOf()), S_OK);  // converted like any VARIANT
    EXPECT_EQ(first.Get(), b.Get());
    // A position past Count gives S_FALSE and a null result rather than an error code.
    EXPECT_EQ(trap->Item(Variant(3), first.ReleaseAndGetAddressOf()), S_FALSE);
    EXPECT_FALSE(first);
    EXPECT_TRUE(FAILED(trap->Item(Variant("not a number"), first.ReleaseAndGetAddressOf())));

    ComPtr<IQueryItem> grandChild;
    a->NewItem(Bstr("x"), grandChild.ReleaseAndGetAddressOf());
    // A single grandchild anywhere under a child is enough to make the parent expandable.
    EXPECT_EQ(Number(trap.Get(), &IQueryItem::get_CanExpand), 1);

    // Renaming onto an existing name, or renaming a missing name, returns E_HANDLE and changes
    // nothing.
    EXPECT_EQ(trap->Rename(Bstr("a"), Bstr("b")), E_HANDLE);
    EXPECT_EQ(trap->Rename(Bstr("zz"), Bstr("c")), E_HANDLE);
    EXPECT_EQ(trap->Rename(Bstr("a"), Bstr("c")), S_OK);
    EXPECT_EQ(Text(a.Get(), &IQueryItem::get_Name), "c");
    ComPtr<IQueryItem> found;
    EXPECT_EQ(trap->ItemByName(Bstr("a"), found.ReleaseAndGetAddressOf()), S_FALSE);
    EXPECT_EQ(trap->ItemByName(Bstr("c"), found.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(found.Get(), a.Get());
    // After the rename, the order is b then c, so the renamed object moves to position 2.
    EXPECT_EQ(trap->Item(Variant(2), found.ReleaseAndGetAddressOf()), S_OK);  // re-sorted: b, c
    EXPECT_EQ(found.Get(), a.Get());

    EXPECT_EQ(trap->Delete(Bstr("c")), S_OK);
    // A second delete of the same name finds nothing and returns S_FALSE.
    EXPECT_EQ(trap->Delete(Bstr("c")), S_FALSE);
    EXPECT_EQ(Number(trap.Get(), &IQueryItem::get_Count), 1);

    // Changing the Name alone does not re-key the map.
    b->put_Name(Bstr("renamed"));
    EXPECT_EQ(trap->ItemByName(Bstr("b"), found.ReleaseAndGetAddressOf()), S_OK);
}

TEST_F(ModelTest, NewDeviceCreatesSubDevicesOrHeartbeatTags) {
    auto files = Files();
    auto standard = NewDevice(files.Get(), "X", DEV_USERDEFINED);
    EXPECT_EQ(Number(standard.Get(), &IDevice::get_Type), DEV_STANDARD);  // asked-for type is ignored
    EXPECT_EQ(Number(standard.Get(), &IDevice::get_Count), 0);

    // Each standard device owns four sub-devices with fixed names, descriptions and type numbers 1
    // to 4. Only the first two are derived.
    struct Sub {
        HRESULT (IDevice::*getter)(IDevice**);
        const char* name;
        const char* description;
        LONG type, derived;
    } subs[] = {
        {&IDevice::get_DeviceDerived, "UserDefined", "Device for Derived Points", 1, 1},
        {&IDevice::get_NetworkAnalyst, "NetworkAnalyst", "NetworkAnalyst Device", 2, 1},
        {&IDevice::get_HeartBeat, "HeartBeat", "HeartBeat Device", 3, 0},
        {&IDevice::get_Notification, "Events", "Events", 4, 0},
    };
    for (const auto& s : subs) {
        ComPtr<IDevice> sub;
        // The getter is called through a member pointer so one loop checks every sub-device.
        ASSERT_EQ((standard.Get()->*s.getter)(sub.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_TRUE(sub) << s.name;
        EXPECT_EQ(Text(sub.Get(), &IDevice::get_Name), s.name);
        EXPECT_EQ(Text(sub.Get(), &IDevice::get_Description), s.description);
        EXPECT_EQ(Text(sub.Get(), &IDevice::get_IPAddress), "999.999.999.999");
        EXPECT_EQ(Number(sub.Get(), &IDevice::get_Type), s.type);
        EXPECT_EQ(Number(sub.Get(), &IDevice::get_IsDerived), s.derived);
        ComPtr<IDevice> parent;
        EXPECT_EQ(sub->get_ParentDevice(parent.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(parent.Get(), standard.Get());
    }
    ComPtr<IDevice> hbOfStandard;
    standard->get_HeartBeat(hbOfStandard.ReleaseAndGetAddressOf());
    // The heartbeat sub-device of a standard device is created holding the two status tags, listed
    // in name order.
    EXPECT_THAT(TagNames(hbOfStandard.Get()), ElementsAre("comStatus", "comTime"));

    // A heartbeat device keeps its requested type and holds the status tags itself. It has no
    // heartbeat sub-device and no parent; both getters still return S_OK with a null result.
    auto ping = NewDevice(files.Get(), "P", DEV_HEARTBEAT);
    EXPECT_EQ(Number(ping.Get(), &IDevice::get_Type), DEV_HEARTBEAT);
    EXPECT_THAT(TagNames(ping.Get()), ElementsAre("comStatus", "comTime"));
    auto status = TagByName(ping.Get(), "comStatus");
    EXPECT_EQ(Text(status.Get(), &IQueryItem::get_Description), "Device status");
    EXPECT_EQ(Text(status.Get(), &IQueryItem::get_ObjectId), ".1");
    EXPECT_EQ(Number(status.Get(), &IQueryItem::get_DataType), DT_UNSIGNED32);
    EXPECT_EQ(Number(status.Get(), &IQueryItem::get_AccessType), ACC_READONLY);
    EXPECT_EQ(Text(TagByName(ping.Get(), "comTime").Get(), &IQueryItem::get_Description),
              "Approximate round trip times in milli-seconds");
    ComPtr<IDevice> none;
    EXPECT_EQ(ping->get_HeartBeat(none.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_FALSE(none);
    EXPECT_EQ(ping->get_ParentDevice(none.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_FALSE(none);

    ComPtr<IDevice> dup;
    // A duplicate name is refused whatever type is passed.
    EXPECT_EQ(files->NewDevice(Bstr("X"), 0, dup.ReleaseAndGetAddressOf()), S_FALSE);
    EXPECT_FALSE(dup);
}

// Values written on the owner are visible through its heartbeat sub-device, except MaxPollItems,
// which stays 0 there. Writes on the heartbeat never reach the owner.
TEST_F(ModelTest, OwnerSettingsReachTheHeartbeatOnlyDownwards) {
    auto files = Files();
    auto dev = NewDevice(files.Get(), "Sw");
    ComPtr<IDevice> hb;
    dev->get_HeartBeat(hb.ReleaseAndGetAddressOf());
    dev->put_IPAddress(Bstr("10.1.2.3"));
    dev->put_TimeOut(1500);
    dev->put_Retries(4);
    dev->put_MaxWaitCount(7);
    dev->put_MaxPollItems(30);
    EXPECT_EQ(Text(hb.Get(), &IDevice::get_IPAddress), "10.1.2.3");
    EXPECT_EQ(Number(hb.Get(), &IDevice::get_TimeOut), 1500);
    EXPECT_EQ(Number(hb.Get(), &IDevice::get_Retries), 4);
    EXPECT_EQ(Number(hb.Get(), &IDevice::get_MaxWaitCount), 7);
    EXPECT_EQ(Number(hb.Get(), &IDevice::get_MaxPollItems), 0);

    hb->put_IPAddress(Bstr("1.1.1.1"));
    hb->put_TimeOut(1);
    EXPECT_EQ(Text(dev.Get(), &IDevice::get_IPAddress), "10.1.2.3");
    EXPECT_EQ(Number(dev.Get(), &IDevice::get_TimeOut), 1500);

    // A sub-device held past its owner no longer reports one.
    dev.Reset();
    files.Reset();
    ComPtr<IDevice> parent;
    EXPECT_EQ(hb->get_ParentDevice(parent.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_FALSE(parent);
}

TEST_F(ModelTest, CollectionIndexRenameAndScan) {
    auto files = Files();
    ComPtr<IDevice> out;
    // An empty collection answers position and scan queries with S_FALSE.
    EXPECT_EQ(files->Item(Variant(0), out.ReleaseAndGetAddressOf()), S_FALSE);
    EXPECT_EQ(files->GetScanPosition(out.ReleaseAndGetAddressOf()), S_FALSE);
    for (const char* n : {"b", "c", "a"})
        NewDevice(files.Get(), n);
    EXPECT_THAT(DeviceNames(files.Get()), ElementsAre("a", "b", "c"));
    // A negative position gives the first device, while a position past Count gives S_FALSE and
    // null.
    EXPECT_EQ(files->Item(Variant(-5), out.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(Text(out.Get(), &IDevice::get_Name), "a");
    EXPECT_EQ(files->Item(Variant(4), out.ReleaseAndGetAddressOf()), S_FALSE);
    EXPECT_FALSE(out);

    // With its default argument, SetScanPosition puts the scan at the first device by name.
    files->SetScanPosition();
    EXPECT_EQ(files->GetScanPosition(out.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(Text(out.Get(), &IDevice::get_Name), "a");

    // Failed renames leave the sorted order untouched, as the next check confirms.
    EXPECT_EQ(files->Rename(Bstr("a"), Bstr("b")), E_HANDLE);
    EXPECT_EQ(files->Rename(Bstr("zz"), Bstr("d")), E_HANDLE);
    EXPECT_THAT(DeviceNames(files.Get()), ElementsAre("a", "b", "c"));
    auto a = DeviceByName(files.Get(), "a");
    // Renaming keeps the same object under the new key, re-sorts it to the end, and updates its
    // Name.
    EXPECT_EQ(files->Rename(Bstr("a"), Bstr("d")), S_OK);
    EXPECT_THAT(DeviceNames(files.Get()), ElementsAre("b", "c", "d"));
    EXPECT_EQ(DeviceByName(files.Get(), "d").Get(), a.Get());
    EXPECT_EQ(Text(a.Get(), &IDevice::get_Name), "d");

    EXPECT_EQ(files->Delete(Bstr("nope")), S_FALSE);
    EXPECT_EQ(files->Delete(Bstr("b")), S_OK);
    EXPECT_THAT(DeviceNames(files.Get()), ElementsAre("c", "d"));

    // get_DerivedDevice finds the device created under the name UserDefined.
    NewDevice(files.Get(), "UserDefined");
    ComPtr<IDevice> derived;
    EXPECT_EQ(files->get_DerivedDevice(derived.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(Text(derived.Get(), &IDevice::get_Name), "UserDefined");
}

TEST_F(ModelTest, DeviceTagsAndDeleteAllKeepSubDevices) {
    auto files = Files();
    auto dev = NewDevice(files.Get(), "Sw");
    NewTag(dev.Get(), "ifSpeed");
    auto trap = NewTag(dev.Get(), "coldStart");
    // CanExpand turns to 1 only once a tag has a child of its own.
    EXPECT_EQ(Number(dev.Get(), &IDevice::get_CanExpand), 0);
    ComPtr<IQueryItem> var;
    trap->NewItem(Bstr("sysUpTime"), var.ReleaseAndGetAddressOf());
    EXPECT_EQ(Number(dev.Get(), &IDevice::get_CanExpand), 1);
    EXPECT_EQ(Number(dev.Get(), &IDevice::get_Count), 2);  // children do not count
    EXPECT_EQ(dev->Rename(Bstr("ifSpeed"), Bstr("coldStart")), E_HANDLE);
    EXPECT_EQ(dev->Rename(Bstr("ifSpeed"), Bstr("ifHighSpeed")), S_OK);
    EXPECT_THAT(TagNames(dev.Get()), ElementsAre("coldStart", "ifHighSpeed"));
    // DeleteAll clears the tags but leaves the sub-devices, so the heartbeat is still reachable.
    EXPECT_EQ(dev->DeleteAll(), S_OK);
    EXPECT_EQ(Number(dev.Get(), &IDevice::get_Count), 0);
    ComPtr<IDevice> hb;
    dev->get_HeartBeat(hb.ReleaseAndGetAddressOf());
    EXPECT_TRUE(hb);
}

TEST_F(ModelTest, InterfacesAnswerQueryInterface) {
    auto files = Files();
    ComPtr<ISupportErrorInfo> info;
    // The collection reports error-info support for its own interface. Asking it for IDevice
    // fails, because a collection is not a device.
    ASSERT_EQ(files.As(IID_ISupportErrorInfo, &info), S_OK);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IDeviceFiles), S_OK);
    ComPtr<IDevice> wrong;
    EXPECT_EQ(files.As(IID_IDevice, &wrong), E_NOINTERFACE);
    auto dev = NewDevice(files.Get(), "Sw");
    ComPtr<IUnknown> unk;
    EXPECT_EQ(dev.As(IID_IUnknown, &unk), S_OK);
}

}  // namespace
}  // namespace stockroll::test
