/*
 * Checks the fixed lookup tables and helpers in store/enums.h against expected values. These are
 * the data-type display names, SNMP codes and variant codes; the history flag names and
 * identifiers; device kinds and sub-device names; and how DeviceNameOf picks the device part of a
 * dotted identifier. Each test is a table or a list of direct expectations, with no shared state
 * and no fixture.
 */
#include "store/enums.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(Enums, DataTypeTables) {
    struct Row {
        std::int32_t type;
        std::string_view display;
        std::int32_t snmp;  // -1: none
        std::int32_t vt;
    };
    // Each row pairs a data type with its expected display name, SNMP code and variant code. -1
    // marks the types that have no SNMP code.
    const Row rows[] = {
        {DT_INTEGER32, "Integer 32", 0x02, 3},
        {DT_UNSIGNED32, "UInteger 32", 0x42, 19},
        {DT_COUNTER64, "Counter 64", 0x46, 5},
        {DT_OCTETSTRING, "Octet String", 0x04, 8},
        {DT_BITS, "Bits", 0x03, 8},
        {DT_OBJECTIDENTIFIER, "Obj Identifier", 0x06, 8},
        {DT_SEQUENCE, "Sequence", 0x30, 8},
        {DT_IPADDRESS, "IP Address", 0x40, 8},
        {DT_COUNTER32, "Counter 32", 0x41, 19},
        {DT_GAUGE32, "Gauge 32", 0x42, 19},
        {DT_TIMETICKS, "Time Ticks", 0x43, 19},
        {DT_OPAQUE, "Opaque", 0x44, 8},
        {DT_TRAP, "Trap/Notification", 0x02, 3},
        {DT_STRING, "String", -1, 8},
        {DT_LONG, "Long", -1, 20},
        {DT_FLOAT, "Float", -1, 5},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.type);
        EXPECT_EQ(DataTypeDisplayName(r.type), r.display);
        // Both outputs start at 777, so the test can tell an untouched output from a written one.
        // For types with no SNMP code the lookup returns false and leaves the 777 in place.
        std::int32_t snmp = 777, vt = 777;
        EXPECT_EQ(DataTypeSnmpType(r.type, &snmp), r.snmp >= 0);
        EXPECT_EQ(snmp, r.snmp >= 0 ? r.snmp : 777);
        EXPECT_TRUE(DataTypeVariantType(r.type, &vt));
        EXPECT_EQ(vt, r.vt);
    }
    // Types outside the table (0, 17 and -1) fail both lookups without writing the output, while
    // the display name falls back to "Integer 32".
    for (std::int32_t bad : {0, 17, -1}) {
        std::int32_t out = 777;
        EXPECT_FALSE(DataTypeSnmpType(bad, &out));
        EXPECT_FALSE(DataTypeVariantType(bad, &out));
        EXPECT_EQ(out, 777);
        EXPECT_EQ(DataTypeDisplayName(bad), "Integer 32");
    }
    EXPECT_EQ(DerivedDataTypeFromName("String"), DT_STRING);
    EXPECT_EQ(DerivedDataTypeFromName("Long"), DT_LONG);
    EXPECT_EQ(DerivedDataTypeFromName("Float"), DT_FLOAT);
    // Any name other than "String" or "Long" maps to DT_FLOAT, so the float type is also the
    // fallback.
    EXPECT_EQ(DerivedDataTypeFromName("anything"), DT_FLOAT);
}

TEST(Enums, HistoryNamesAndIdentifiers) {
    EXPECT_EQ(HistoryName(FLG_NULL), "");
    EXPECT_EQ(HistoryName(FLG_PREVALUE), "pre");
    EXPECT_EQ(HistoryName(FLG_DTIME), "dTm");
    EXPECT_EQ(HistoryName(FLG_MOVAVG), "moveavg");
    // HistoryName maps single flag values only. The value 3 names nothing, and neither does 8.
    EXPECT_EQ(HistoryName(3), "");  // two valid flags together name nothing
    EXPECT_EQ(HistoryName(8), "");
    EXPECT_EQ(HistoryDescription(FLG_DTIME), "Delta Time between a Poll");
    // The identifier is the tag identifier, then "$iHist.", then the history name, for example
    // "Switch1.ifInOctets$iHist.moveavg".
    EXPECT_EQ(HistoryIdentifier("Switch1.ifInOctets", FLG_MOVAVG), "Switch1.ifInOctets$iHist.moveavg");
}

TEST(Enums, DeviceTypesAndKinds) {
    EXPECT_EQ(DeviceKindOf(DEV_STANDARD), DV_SNMP);
    EXPECT_EQ(DeviceKindOf(DEV_USERDEFINED), DV_DERIVED);
    EXPECT_EQ(DeviceKindOf(DEV_NETWORKANALYST), DV_DERIVED);
    EXPECT_EQ(DeviceKindOf(DEV_HEARTBEAT), DV_PING);
    EXPECT_EQ(DeviceKindOf(DEV_NOTIFICATION), DV_NOTIFICATION);
    // Any value that is not one of the device types, negative ones included, maps to DV_NULL.
    EXPECT_EQ(DeviceKindOf(5), DV_NULL);
    EXPECT_EQ(DeviceKindOf(-1), DV_NULL);
    EXPECT_EQ(SubDeviceName(DEV_NOTIFICATION), "Events");
    EXPECT_EQ(SubDeviceDescription(DEV_USERDEFINED), "Device for Derived Points");
}

TEST(Enums, DevicePartOfAnIdentifier) {
    const std::set<std::string, std::less<>> devices{"D", "D.a", "Sw", "X.y.z"};
    // std::less<> lets the set be searched by string_view without building a std::string.
    auto isDevice = [&](std::string_view n) { return devices.count(n) != 0; };
    struct Case {
        std::string_view id, device;
    } cases[] = {
        {"D.a.b", "D"},  // the shortest prefix wins over the device D.a
        {"D.a", "D.a"},  // the whole identifier is a device
        {"Sw.HeartBeat.comStatus", "Sw"},
        {"Unknown", "Unknown"},  // no dot: the identifier itself
        {"Nope.x", ""},
        {"X.y.z.tag", "X.y.z"},
        {"X.y", ""},
        {"", ""},
    };
    // From these cases, the whole identifier is returned if it is a device. Otherwise the shortest
    // prefix ending before a dot that is a device is returned. If there is none, the result is "",
    // unless the identifier has no dot, in which case it is returned as it is. For example,
    // "X.y.z.tag" tries "X", then "X.y", then "X.y.z".
    for (const auto& c : cases)
        EXPECT_EQ(DeviceNameOf(c.id, isDevice), c.device) << c.id;
    // With "D.a.b" itself a device, the whole identifier wins over the shorter device prefix "D".
    const std::set<std::string, std::less<>> withLong{"D", "D.a", "D.a.b"};
    EXPECT_EQ(DeviceNameOf("D.a.b", [&](std::string_view n) { return withLong.count(n) != 0; }), "D.a.b");
}

}  // namespace
