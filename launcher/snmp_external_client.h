#pragma once
// The editor's automation object as the launcher calls it: class "Kiteform.SNMPExternal", served by
// the editor program (a local server, started on demand), interface ISNMPExternal with one method,
// AutoDiscovery (dispatch id 1), which always returns S_OK.

#include "platform/com/dispatch_description.h"

// {5B2D8E41-7C3A-4F19-A6E2-8D4C1B7F9A02}: the IID the editor serves the interface under.
constexpr IID IID_ISNMPExternal{0x5B2D8E41, 0x7C3A, 0x4F19, {0xA6, 0xE2, 0x8D, 0x4C, 0x1B, 0x7F, 0x9A, 0x02}};

inline constexpr const char* kSNMPExternalVersionIndependentProgId = "Kiteform.SNMPExternal";

struct ISNMPExternal : IUnknown {
    virtual HRESULT AutoDiscovery(BSTR bstrIpAddress, BSTR bstrNetMask) = 0;
};

namespace orvalis::launcher {

// The interface's one description, for the proxy (and for a server of the class); registered in the
// process on first use.
const orvalis::com::InterfaceDesc& SNMPExternalDescription();

}  // namespace orvalis::launcher
