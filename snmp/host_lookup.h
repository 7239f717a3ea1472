#pragma once
// Host-name lookup for the whole engine.

#include <string>
#include <string_view>

#include "snmp/var_bind.h"

namespace orvalis::snmp {

// The first IPv4 address of `name` (a host name or dotted text). 0 with an empty `text` on
// success; -1 on failure, with the resolver's failure in `text`, which is also reported.
int GetIpForHostName(std::string_view name, IpAddress& address, std::string& text);

// The text reported for a failed lookup, from getaddrinfo's result and, for EAI_SYSTEM, errno.
const char* HostLookupErrorText(int gaiError, int systemError);

}  // namespace orvalis::snmp
