#include "snmp/value_syntax.h"

#include <array>

namespace orvalis::snmp {
namespace {

// Objects whose textual convention is binary, as the MIB compiler reads them from the standard
// MIBs: each a scalar or a table column, without the instance.
constexpr std::array<std::string_view, 20> kBinaryObjects = {
    "1.3.6.1.2.1.2.2.1.6",         // IF-MIB ifPhysAddress (PhysAddress)
    "1.3.6.1.2.1.3.1.1.2",         // RFC1213-MIB atPhysAddress (PhysAddress)
    "1.3.6.1.2.1.4.22.1.2",        // IP-MIB ipNetToMediaPhysAddress (PhysAddress)
    "1.3.6.1.2.1.4.35.1.4",        // IP-MIB ipNetToPhysicalPhysAddress (PhysAddress)
    "1.3.6.1.2.1.17.1.1",          // BRIDGE-MIB dot1dBaseBridgeAddress (MacAddress)
    "1.3.6.1.2.1.17.2.5",          // BRIDGE-MIB dot1dStpDesignatedRoot (BridgeId)
    "1.3.6.1.2.1.17.2.15.1.6",     // BRIDGE-MIB dot1dStpPortDesignatedRoot (BridgeId)
    "1.3.6.1.2.1.17.2.15.1.8",     // BRIDGE-MIB dot1dStpPortDesignatedBridge (BridgeId)
    "1.3.6.1.2.1.17.2.15.1.9",     // BRIDGE-MIB dot1dStpPortDesignatedPort (2 bytes)
    "1.3.6.1.2.1.17.4.3.1.1",      // BRIDGE-MIB dot1dTpFdbAddress (MacAddress)
    "1.3.6.1.2.1.17.7.1.4.3.1.2",  // Q-BRIDGE-MIB dot1qVlanStaticEgressPorts (PortList)
    "1.3.6.1.2.1.17.7.1.4.3.1.3",  // Q-BRIDGE-MIB dot1qVlanForbiddenEgressPorts (PortList)
    "1.3.6.1.2.1.17.7.1.4.3.1.4",  // Q-BRIDGE-MIB dot1qVlanStaticUntaggedPorts (PortList)
    "1.3.6.1.2.1.25.1.2",          // HOST-RESOURCES-MIB hrSystemDate (DateAndTime)
    "1.3.6.1.2.1.25.3.5.1.2",      // HOST-RESOURCES-MIB hrPrinterDetectedErrorState (bits)
    "1.3.6.1.2.1.25.3.8.1.8",      // HOST-RESOURCES-MIB hrFSLastFullBackupDate (DateAndTime)
    "1.3.6.1.2.1.25.3.8.1.9",      // HOST-RESOURCES-MIB hrFSLastPartialBackupDate (DateAndTime)
    "1.3.6.1.2.1.25.6.3.1.5",      // HOST-RESOURCES-MIB hrSWInstalledDate (DateAndTime)
    "1.3.6.1.2.1.47.1.1.1.1.17",   // ENTITY-MIB entPhysicalMfgDate (DateAndTime)
    "1.3.6.1.6.3.10.2.1.1",        // SNMP-FRAMEWORK-MIB snmpEngineID (SnmpEngineID)
};

}  // namespace

bool HasBinarySyntax(std::string_view oid) {
    if (!oid.empty() && oid.front() == '.') {
        oid.remove_prefix(1);
    }
    for (const std::string_view object : kBinaryObjects) {
        if (oid.size() >= object.size() && oid.compare(0, object.size(), object) == 0 &&
            (oid.size() == object.size() || oid[object.size()] == '.')) {
            return true;
        }
    }
    return false;
}

}  // namespace orvalis::snmp
