#pragma once

namespace orvalis::snmp {

// Every layer of the SNMP stack fails by throwing one of these values; callers log the number.
enum SnmpExceptions {
    SNMPEXC_BAD_PARAMETER = 1,
    SNMPEXC_BAD_ENCODING = 2,
    SNMPEXC_WRONG_TYPE = 4,
    SNMPEXC_BUFFER_TOO_SMALL = 8,
    SNMPEXC_NO_HANDLE = 9,
    SNMPEXC_NO_MEMORY = 12,
    SNMPEXC_BAD_STATE = 23,
    SNMPEXC_WINSOCK = 25,
    SNMPEXC_SOCKET = 32,
    SNMPEXC_BIND = 33,
    SNMPEXC_NOT_STARTED = 34,
    SNMPEXC_LOCK = 35,
};

}  // namespace orvalis::snmp
