#pragma once
// The classes the OPC server program registers: the OPC server class (given to the toolkit),
// the program's AppID, and the control interface class that the suite's programs create.

#include "platform/com/guid.h"

// {3C1F7E52-9A4B-4D2E-8F61-5B7A0C9D1E01}
constexpr CLSID CLSID_SNMPOPCServer{
    0x3C1F7E52, 0x9A4B, 0x4D2E, {0x8F, 0x61, 0x5B, 0x7A, 0x0C, 0x9D, 0x1E, 0x01}};
// {3C1F7E52-9A4B-4D2E-8F61-5B7A0C9D1E02}
constexpr GUID APPID_Lumabridge{0x3C1F7E52, 0x9A4B, 0x4D2E, {0x8F, 0x61, 0x5B, 0x7A, 0x0C, 0x9D, 0x1E, 0x02}};
// {3C1F7E52-9A4B-4D2E-8F61-5B7A0C9D1E03}
constexpr CLSID CLSID_KestrelServerInterface{
    0x3C1F7E52, 0x9A4B, 0x4D2E, {0x8F, 0x61, 0x5B, 0x7A, 0x0C, 0x9D, 0x1E, 0x03}};
// {3C1F7E52-9A4B-4D2E-8F61-5B7A0C9D1E04}
constexpr IID IID_IServerInterface{
    0x3C1F7E52, 0x9A4B, 0x4D2E, {0x8F, 0x61, 0x5B, 0x7A, 0x0C, 0x9D, 0x1E, 0x04}};
// {3C1F7E52-9A4B-4D2E-8F61-5B7A0C9D1E05}: "Kestrel ServerInterface Type Library", version 1.0.
constexpr GUID LIBID_KestrelServerInterfaceLib{
    0x3C1F7E52, 0x9A4B, 0x4D2E, {0x8F, 0x61, 0x5B, 0x7A, 0x0C, 0x9D, 0x1E, 0x05}};

inline constexpr const char* kOpcServerProgId = "Brindle.SNMPOPCServer.1";
inline constexpr const char* kOpcServerVersionIndependentProgId = "Brindle.SNMPOPCServer";
inline constexpr const char* kOpcServerDescription = "Brindle SNMP/OPC Server";
inline constexpr const char* kControlProgId = "Brindle SNMP/OPC Server.1";
inline constexpr const char* kControlVersionIndependentProgId = "Brindle SNMP/OPC Server";
inline constexpr const char* kControlDescription = "Kestrel ServerInterface Class";
