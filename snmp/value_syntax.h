#pragma once
// Which objects of the standard MIBs carry binary values in an OCTET STRING: their syntax
// (PhysAddress, MacAddress, BridgeId, DateAndTime, SnmpEngineID, ...) says so, whatever the bytes
// of one value happen to look like. A MAC address whose six bytes are all printable in the code
// page is still a MAC address.

#include <string_view>

namespace orvalis::snmp {

// True when `oid` (dotted, with or without a leading '.') is one of those objects or an instance
// of one of their columns.
bool HasBinarySyntax(std::string_view oid);

}  // namespace orvalis::snmp
