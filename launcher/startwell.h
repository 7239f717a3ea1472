#pragma once
// The launcher component (libstartwell.so): class SNMPLaunch, ProgID "Startwell.SNMPLaunch", through
// which another program opens the editor's network search for an address's subnet or starts the
// dashboard. In-process only, threading model "Both".

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"

// {B7D41E20-6C3A-4F58-9E12-7A0F5C3D2B01}
constexpr CLSID CLSID_SNMPLaunch{
    0xB7D41E20, 0x6C3A, 0x4F58, {0x9E, 0x12, 0x7A, 0x0F, 0x5C, 0x3D, 0x2B, 0x01}};
// {B7D41E20-6C3A-4F58-9E12-7A0F5C3D2B02}
constexpr IID IID_ISNMPLaunch{0xB7D41E20, 0x6C3A, 0x4F58, {0x9E, 0x12, 0x7A, 0x0F, 0x5C, 0x3D, 0x2B, 0x02}};
// {B7D41E20-6C3A-4F58-9E12-7A0F5C3D2B03}: type library STARTWELLLib, version 1.0.
constexpr GUID LIBID_STARTWELLLib{
    0xB7D41E20, 0x6C3A, 0x4F58, {0x9E, 0x12, 0x7A, 0x0F, 0x5C, 0x3D, 0x2B, 0x03}};

inline constexpr const char* kSNMPLaunchProgId = "Startwell.SNMPLaunch.1";
inline constexpr const char* kSNMPLaunchVersionIndependentProgId = "Startwell.SNMPLaunch";

// Dispatch ids 1 to 3, in this order.
struct ISNMPLaunch : IUnknown {
    // Remembers the address and mask and shows the chooser ("Auto Discovery", "SNMP Dazidurar",
    // "Close"); always S_OK.
    virtual HRESULT SNMPGui(BSTR bstrIpAddress, BSTR bstrSubNetMask) = 0;
    // The editor's search for the subnet: its result, or S_FALSE when the editor cannot be created.
    virtual HRESULT AutoDiscovery(BSTR bstrIpAddress, BSTR bstrSubNetMask) = 0;
    // Starts the dashboard next to the library; always S_OK ("Cannot Execute %s" when it cannot).
    virtual HRESULT DaziDurar() = 0;
};
