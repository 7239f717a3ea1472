#pragma once
// SNMPExternal: the editor's automation class, through which another program (the launcher) opens
// the editor's auto discovery for an address and net mask. The editor program (kiteform) serves it
// as a local server; a client creates it with CoCreateInstance(CLSID_SNMPExternal,
// CLSCTX_LOCAL_SERVER, IID_ISNMPExternal, ...) or by the ProgID "Kiteform.SNMPExternal", and the
// editor is started when none runs. Clients link orvalis_snmp_external_interface and call
// orvalis::editor::SNMPExternalDescription() once before creating the object.
//
// ISNMPExternal, a dual interface, dispatch ids:
//   1  AutoDiscovery([in] BSTR bstrIpAddress, [in] BSTR bstrNetMask)   always S_OK

#include "platform/com/dispatch_description.h"
#include "platform/com/guid.h"

// {5B2D8E41-7C3A-4F19-A6E2-8D4C1B7F9A01}: coclass SNMPExternal of the type library KiteformLib.
constexpr CLSID CLSID_SNMPExternal{
    0x5B2D8E41, 0x7C3A, 0x4F19, {0xA6, 0xE2, 0x8D, 0x4C, 0x1B, 0x7F, 0x9A, 0x01}};
// {5B2D8E41-7C3A-4F19-A6E2-8D4C1B7F9A02}
constexpr IID IID_ISNMPExternal{0x5B2D8E41, 0x7C3A, 0x4F19, {0xA6, 0xE2, 0x8D, 0x4C, 0x1B, 0x7F, 0x9A, 0x02}};
// {5B2D8E41-7C3A-4F19-A6E2-8D4C1B7F9A03}: "KiteformLib", version 1.0.
constexpr GUID LIBID_KiteformLib{
    0x5B2D8E41, 0x7C3A, 0x4F19, {0xA6, 0xE2, 0x8D, 0x4C, 0x1B, 0x7F, 0x9A, 0x03}};
// {5B2D8E41-7C3A-4F19-A6E2-8D4C1B7F9A04}: the editor program's AppID, named "Kiteform".
constexpr GUID APPID_Kiteform{0x5B2D8E41, 0x7C3A, 0x4F19, {0xA6, 0xE2, 0x8D, 0x4C, 0x1B, 0x7F, 0x9A, 0x04}};

inline constexpr const char* kSNMPExternalProgId = "Kiteform.SNMPExternal.1";
inline constexpr const char* kSNMPExternalVersionIndependentProgId = "Kiteform.SNMPExternal";

struct ISNMPExternal : IUnknown {
    // Opens the editor's "Search Network" dialog for the range of the address's network: start =
    // address AND mask (with the lowest bit of the last octet set), end = that OR NOT mask. The
    // search itself starts when the user presses Begin. Always S_OK.
    virtual HRESULT AutoDiscovery(BSTR bstrIpAddress, BSTR bstrNetMask) = 0;
};

namespace orvalis::editor {

// The interface's description (dispatch id 1, "AutoDiscovery"), from which the client's proxy and
// the editor's stub work; registered in the process on first use.
const orvalis::com::InterfaceDesc& SNMPExternalDescription();

}  // namespace orvalis::editor
