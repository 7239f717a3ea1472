#pragma once
// Types and constants of the DA toolkit's interface: qualities, access rights, server states,
// FILETIME timestamps.

#include <cstdint>

#include "platform/com/variant.h"

using WORD = std::uint16_t;

// 100-nanosecond intervals since 1601-01-01 UTC, split in two halves as on Windows.
struct FILETIME {
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};

inline std::int64_t FileTimeToTicks(const FILETIME& ft) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) |
                                     ft.dwLowDateTime);
}
inline FILETIME TicksToFileTime(std::int64_t ticks) {
    auto u = static_cast<std::uint64_t>(ticks);
    return FILETIME{static_cast<DWORD>(u & 0xFFFFFFFFu), static_cast<DWORD>(u >> 32)};
}
// The current time as a FILETIME.
FILETIME TKNow();

constexpr WORD OPC_QUALITY_BAD = 0x00;
constexpr WORD OPC_QUALITY_COMM_FAILURE = 0x18;
// Bad, waiting for initial data (OPC DA 3.0): the source has not delivered a first value yet.
constexpr WORD OPC_QUALITY_WAITING_FOR_INITIAL_DATA = 0x20;
constexpr WORD OPC_QUALITY_GOOD = 0xC0;

constexpr DWORD OPC_READABLE = 1;
constexpr DWORD OPC_WRITEABLE = 2;

constexpr DWORD OPC_STATUS_RUNNING = 1;
constexpr DWORD OPC_STATUS_FAILED = 2;
constexpr DWORD OPC_STATUS_NOCONFIG = 3;
constexpr DWORD OPC_STATUS_SUSPENDED = 4;
constexpr DWORD OPC_STATUS_TEST = 5;

// Browse types and directions of CTKBrowser.
constexpr DWORD OPC_NS_HIERARCHIAL = 1;
constexpr DWORD OPC_NS_FLAT = 2;
constexpr DWORD OPC_BRANCH = 1;
constexpr DWORD OPC_LEAF = 2;
constexpr DWORD OPC_FLAT = 3;
constexpr DWORD OPC_BROWSE_UP = 1;
constexpr DWORD OPC_BROWSE_DOWN = 2;
constexpr DWORD OPC_BROWSE_TO = 3;

// Item property ids the toolkit knows by meaning.
constexpr DWORD OPC_PROP_CDT = 1;
constexpr DWORD OPC_PROP_VALUE = 2;
constexpr DWORD OPC_PROP_QUALITY = 3;
constexpr DWORD OPC_PROP_TIME = 4;
constexpr DWORD OPC_PROP_RIGHTS = 5;
constexpr DWORD OPC_PROP_SCANRATE = 6;
constexpr DWORD OPC_PROP_DESC = 5000;
