#pragma once
// Enumerations and identifier rules shared by every program of the suite: data, access, history,
// point and device types, the engine's device kinds, the fixed tables between them, and the rule
// that finds the device part of a tag's full identifier. Header only, so that every deliverable
// can include it without linking anything of the store.

#include <cstdint>
#include <string>
#include <string_view>

enum DataTypes : std::int32_t {
    DT_INTEGER32 = 1,
    DT_UNSIGNED32 = 2,
    DT_COUNTER64 = 3,
    DT_OCTETSTRING = 4,
    DT_BITS = 5,
    DT_OBJECTIDENTIFIER = 6,
    DT_SEQUENCE = 7,
    DT_IPADDRESS = 8,
    DT_COUNTER32 = 9,
    DT_GAUGE32 = 10,
    DT_TIMETICKS = 11,
    DT_OPAQUE = 12,
    DT_TRAP = 13,
    DT_STRING = 14,
    DT_LONG = 15,
    DT_FLOAT = 16,
};

enum AccTypes : std::int32_t {
    ACC_READWRITE = 0,
    ACC_READONLY = 1,
    ACC_WRITEONLY = 2,
    ACC_NOTIFYONLY = 3,
};

// A bit set: each bit asks for one history value of a tag.
enum FLGTYPES : std::int32_t {
    FLG_NULL = 0,
    FLG_PREVALUE = 1,
    FLG_DTIME = 2,
    FLG_MOVAVG = 4,
};

enum PTTYPE : std::int32_t {
    PT_STANDARD = 0,
    PT_BU_PERCENT = 1,
    PT_BU_STATUS = 2,
    PT_SWITCH_PERCENT = 3,
    PT_SWITCH_STATUS = 4,
};

enum DEVTYPE : std::int32_t {
    DEV_STANDARD = 0,
    DEV_USERDEFINED = 1,
    DEV_NETWORKANALYST = 2,
    DEV_HEARTBEAT = 3,
    DEV_NOTIFICATION = 4,
};

// The polling engine's device kinds.
enum DeviceTypes : std::int32_t {
    DV_NULL = 0,
    DV_SNMP = 1,
    DV_DERIVED = 2,
    DV_PING = 3,
    DV_NOTIFICATION = 4,
};

// The moving-average window of a new tag.
constexpr std::int32_t kDefaultMovingAverageWindow = 5;

// Names under which older device files stored two of the sub-devices.
constexpr std::string_view kLegacyHeartBeatName = "HartBeet";
constexpr std::string_view kLegacyEventsName = "Notifications";

// Folder of a tag's history values, appended to the tag's identifier.
constexpr std::string_view kHistoryFolder = "$iHist";

// ---- Data types --------------------------------------------------------------------------------

struct DataTypeInfo {
    std::string_view displayName;
    std::int32_t snmpType;      // BER tag; -1 where the type has no SNMP form
    std::uint16_t variantType;  // VT_ code of the tag's value
};

// Indexed by DataTypes value; entry 0 is unused.
inline constexpr DataTypeInfo kDataTypeTable[17] = {
    {"", -1, 0},
    {"Integer 32", 0x02, 3},
    {"UInteger 32", 0x42, 19},
    {"Counter 64", 0x46, 5},
    {"Octet String", 0x04, 8},
    {"Bits", 0x03, 8},
    {"Obj Identifier", 0x06, 8},
    {"Sequence", 0x30, 8},
    {"IP Address", 0x40, 8},
    {"Counter 32", 0x41, 19},
    {"Gauge 32", 0x42, 19},
    {"Time Ticks", 0x43, 19},
    {"Opaque", 0x44, 8},
    {"Trap/Notification", 0x02, 3},
    {"String", -1, 8},
    {"Long", -1, 20},
    {"Float", -1, 5},
};

inline constexpr bool IsKnownDataType(std::int32_t type) {
    return type >= DT_INTEGER32 && type <= DT_FLOAT;
}

// The text a type is shown with; "Integer 32" for a value outside the table.
inline constexpr std::string_view DataTypeDisplayName(std::int32_t type) {
    return IsKnownDataType(type) ? kDataTypeTable[type].displayName
                                 : kDataTypeTable[DT_INTEGER32].displayName;
}

// The BER tag of a type; false for the derived types and unknown values.
inline constexpr bool DataTypeSnmpType(std::int32_t type, std::int32_t* snmpType) {
    if (!IsKnownDataType(type) || kDataTypeTable[type].snmpType < 0)
        return false;
    *snmpType = kDataTypeTable[type].snmpType;
    return true;
}

// The VT_ code of a type's values; false for unknown values.
inline constexpr bool DataTypeVariantType(std::int32_t type, std::int32_t* variantType) {
    if (!IsKnownDataType(type))
        return false;
    *variantType = kDataTypeTable[type].variantType;
    return true;
}

// Derived tags choose their type by text: "String", "Long", anything else is a float.
inline constexpr DataTypes DerivedDataTypeFromName(std::string_view name) {
    if (name == "String")
        return DT_STRING;
    if (name == "Long")
        return DT_LONG;
    return DT_FLOAT;
}

// ---- History values ----------------------------------------------------------------------------

// Name of the history value of one flag; empty for FLG_NULL, unknown values and combinations.
inline constexpr std::string_view HistoryName(std::int32_t flag) {
    switch (flag) {
        case FLG_PREVALUE:
            return "pre";
        case FLG_DTIME:
            return "dTm";
        case FLG_MOVAVG:
            return "moveavg";
        default:
            return "";
    }
}

// Description of the published history item of one flag; empty where HistoryName is.
inline constexpr std::string_view HistoryDescription(std::int32_t flag) {
    switch (flag) {
        case FLG_PREVALUE:
            return "PreviousValue";
        case FLG_DTIME:
            return "Delta Time between a Poll";
        case FLG_MOVAVG:
            return "Moving Average";
        default:
            return "";
    }
}

// "Switch1.ifInOctets" and FLG_MOVAVG give "Switch1.ifInOctets$iHist.moveavg".
inline std::string HistoryIdentifier(std::string_view tagIdentifier, std::int32_t flag) {
    std::string id(tagIdentifier);
    id += kHistoryFolder;
    id += '.';
    id += HistoryName(flag);
    return id;
}

// ---- Devices -----------------------------------------------------------------------------------

// Name and description of the sub-device of a type; empty for DEV_STANDARD and unknown values.
inline constexpr std::string_view SubDeviceName(std::int32_t devType) {
    switch (devType) {
        case DEV_USERDEFINED:
            return "UserDefined";
        case DEV_NETWORKANALYST:
            return "NetworkAnalyst";
        case DEV_HEARTBEAT:
            return "HeartBeat";
        case DEV_NOTIFICATION:
            return "Events";
        default:
            return "";
    }
}

inline constexpr std::string_view SubDeviceDescription(std::int32_t devType) {
    switch (devType) {
        case DEV_USERDEFINED:
            return "Device for Derived Points";
        case DEV_NETWORKANALYST:
            return "NetworkAnalyst Device";
        case DEV_HEARTBEAT:
            return "HeartBeat Device";
        case DEV_NOTIFICATION:
            return "Events";
        default:
            return "";
    }
}

// The engine's device kind for a device type.
inline constexpr DeviceTypes DeviceKindOf(std::int32_t devType) {
    switch (devType) {
        case DEV_STANDARD:
            return DV_SNMP;
        case DEV_USERDEFINED:
        case DEV_NETWORKANALYST:
            return DV_DERIVED;
        case DEV_HEARTBEAT:
            return DV_PING;
        case DEV_NOTIFICATION:
            return DV_NOTIFICATION;
        default:
            return DV_NULL;
    }
}

// ---- Tag identifiers ---------------------------------------------------------------------------

// The device part of a tag's full identifier. `isDevice(name)` tells whether a top-level device of
// that name is configured. An identifier without "." is itself the device name; an identifier that
// names a device is that device; otherwise the prefixes ending just before each "." are tried from
// the shortest to the longest and the first device wins. Empty when no prefix is a device.
template <class IsDevice>
std::string_view DeviceNameOf(std::string_view identifier, IsDevice&& isDevice) {
    if (identifier.find('.') == std::string_view::npos)
        return identifier;
    if (isDevice(identifier))
        return identifier;
    for (std::size_t dot = identifier.find('.'); dot != std::string_view::npos;
         dot = identifier.find('.', dot + 1)) {
        std::string_view prefix = identifier.substr(0, dot);
        if (isDevice(prefix))
            return prefix;
    }
    return {};
}
