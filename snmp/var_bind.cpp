#include "snmp/var_bind.h"

#include "snmp/ber.h"
#include "snmp/snmp_exceptions.h"

namespace orvalis::snmp {

void VarBind::reset() {
    m_name.clear();
    m_nameContents.clear();
    m_type = 0;
    m_bytes.clear();
    m_ip = {};
    m_integer = 0;
    m_high = 0;
}

std::int32_t VarBind::intValue() const {
    if (m_type != TAG_INTEGER) {
        throw SNMPEXC_WRONG_TYPE;
    }
    return static_cast<std::int32_t>(m_integer);
}

std::uint32_t VarBind::unsignedValue() const {
    switch (m_type) {
        case TAG_COUNTER32:
        case TAG_GAUGE32:
        case TAG_TIMETICKS:
        case TAG_UINTEGER32:
            return m_integer;
        default:
            throw SNMPEXC_WRONG_TYPE;
    }
}

std::uint64_t VarBind::counter64Value() const {
    if (m_type != TAG_COUNTER64) {
        throw SNMPEXC_WRONG_TYPE;
    }
    return (static_cast<std::uint64_t>(m_high) << 32) | m_integer;
}

const IpAddress& VarBind::ipValue() const {
    if (m_type != TAG_IP_ADDRESS) {
        throw SNMPEXC_WRONG_TYPE;
    }
    return m_ip;
}

std::string_view VarBind::textValue() const {
    switch (m_type) {
        case TAG_OCTET_STRING:
        case TAG_OID:
        case TAG_OPAQUE:
        case TAG_NSAP_ADDRESS: {
            const std::string_view all = m_bytes.view();
            return all.substr(0, all.find('\0'));
        }
        default:
            throw SNMPEXC_WRONG_TYPE;
    }
}

std::string_view VarBind::octetsValue() const {
    switch (m_type) {
        case TAG_BIT_STRING:
        case TAG_OCTET_STRING:
        case TAG_OPAQUE:
        case TAG_NSAP_ADDRESS:
            return m_bytes.view();
        default:
            throw SNMPEXC_WRONG_TYPE;
    }
}

void VarBind::setName(std::string_view name) {
    // Encoded once here, so writing a message only copies the sub-identifiers.
    std::uint8_t contents[kMaxOidContents];
    std::size_t length = 0;
    if (!encodeOidContents(name, contents, length)) {
        throw SNMPEXC_BAD_ENCODING;
    }
    m_name.assign(name);
    m_nameContents.assign(std::string_view(reinterpret_cast<const char*>(contents), length));
}

void VarBind::setText(std::string_view bytes) {
    if (m_type == TAG_OID && !isValidOid(bytes)) {
        throw SNMPEXC_BAD_ENCODING;
    }
    m_bytes.assign(bytes);
}

void VarBind::setBits(std::string_view bytes, std::uint32_t bitCount) {
    m_bytes.assign(bytes);
    m_integer = bitCount;
}

}  // namespace orvalis::snmp
