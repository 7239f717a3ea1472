#pragma once
// The "Test" button of the device wizard: looks a host name up through the OPC server's control
// interface and words the answer for the user.

#include <string>

#include "platform/com/hresult.h"

struct IServerInterface;

namespace orvalis::editor::dialogs {

struct HostLookupAnswer {
    bool found = false;
    bool serverReachable = true;
    std::string address;  // dotted decimal when found
    std::string message;  // what the user is shown
};

// server null: the editor has no connection to the server, and the answer says so.
HostLookupAnswer LookUpHost(IServerInterface* server, const std::string& host);

// "a.b.c.d" of an address whose four bytes are in network order in memory.
std::string DottedAddress(ULONG networkOrder);

}  // namespace orvalis::editor::dialogs
