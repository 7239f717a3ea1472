#pragma once
// The editor's automation object as the launcher calls it: class "Kiteform.SNMPExternal", served by
// the editor program (a local server, started on demand), interface ISNMPExternal with one method,
// AutoDiscovery (dispatch id 1), which always returns S_OK.

#include "platform/com/dispatch_description.h"

// {5A8C2E71-94B3-4D06-A1F2-3E6B7C8D9012}
constexpr IID IID_ISNMPExternal{0x5A8C2E71, 0x94B3, 0x4D06, {0xA1, 0xF2, 0x3E, 0x6B, 0x7C, 0x8D, 0x90, 0x12}};

inline constexpr const char* kSNMPExternalProgId = "Kiteform.SNMPExternal";

struct ISNMPExternal : IUnknown {
    virtual HRESULT AutoDiscovery(BSTR bstrIpAddress, BSTR bstrNetMask) = 0;
};

namespace orvalis::launcher {

// The interface's one description, for the proxy (and for a server of the class); registered in the
// process on first use.
const orvalis::com::InterfaceDesc& SNMPExternalDescription();

}  // namespace orvalis::launcher
