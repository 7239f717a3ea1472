/*
 * Encodes and decodes the SNMP messages held by SnmpPdu. Encoding writes BER backwards from the
 * end of a fixed scratch buffer, var binds last to first, so each enclosing header can be put in
 * front once the length of what follows is known. Decoding requires each outer layer's length to
 * run exactly to the datagram's end, reads the header fields in the order the PDU type sets, then
 * reads var binds until no bytes remain. peekRequestId reads only as far as the request id and
 * gives nothing on any failure, so a reply can be matched without a full decode.
 */
#include "snmp/snmp_pdu.h"

#include <new>

#include "snmp/ber.h"
#include "snmp/snmp_exceptions.h"

namespace orvalis::snmp {

namespace {

void need(bool condition) {
    if (!condition) {
        throw SNMPEXC_BAD_ENCODING;
    }
}

// Reads a tag that must be `tag`, whose length must reach exactly to the end of the datagram.
void openToEnd(const std::uint8_t*& cursor, std::size_t& remaining, std::uint8_t tag) {
    // Two bytes are needed so that a tag and at least one length byte exist before getLength
    // reads.
    need(remaining >= 2 && *cursor == tag);
    ++cursor;
    --remaining;
    // A length equal to what remains rejects both trailing bytes and truncated messages.
    need(getLength(cursor, remaining) == remaining);
}

// How many items follow, judged by their headers alone: a hint for the size of the list. The items are
// checked properly when they are read.
std::size_t countItems(const std::uint8_t* cursor, std::size_t remaining) {
    std::size_t count = 0;
    while (remaining >= 2) {
        std::size_t header = 2;
        // A length byte below 0x80 is the length itself, 0x81 means one length byte follows, 0x82
        // two; e.g. 30 82 01 00 gives header 4 and length 256, so 260 bytes are skipped. Longer
        // forms, or an item running past the end, stop the count.
        std::size_t length = cursor[1];
        if (length == 0x81 && remaining >= 3) {
            header = 3;
            length = cursor[2];
        } else if (length == 0x82 && remaining >= 4) {
            header = 4;
            length = static_cast<std::size_t>(cursor[2]) << 8 | cursor[3];
        } else if (length >= 0x80) {
            break;
        }
        if (header + length > remaining) {
            break;
        }
        cursor += header + length;
        remaining -= header + length;
        ++count;
    }
    return count;
}

std::int32_t readNumber(const std::uint8_t*& cursor, std::size_t& remaining) {
    // The tag is not checked, and only the low 32 bits are kept as a signed value, so 0xFFFFFFFF
    // reads as -1.
    std::uint8_t tag = 0;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(getInteger(cursor, remaining, tag)));
}

}  // namespace

const VarBind& SnmpPdu::varBind(std::ptrdiff_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_varBinds.size()) {
        throw SNMPEXC_BAD_PARAMETER;
    }
    return m_varBinds[static_cast<std::size_t>(index)];
}

VarBind& SnmpPdu::varBind(std::ptrdiff_t index) {
    // Reuses the const overload so both share one bounds check.
    return const_cast<VarBind&>(static_cast<const SnmpPdu&>(*this).varBind(index));
}

void SnmpPdu::addVarBind(const VarBind& varBind, bool replace) {
    if (replace) {
        m_varBinds.clear();
    }
    m_varBinds.push_back(varBind);
}

std::vector<std::uint8_t> SnmpPdu::encode() const {
    // The scratch buffer lives on the stack; only the used tail is copied out, and a failed
    // allocation becomes SNMPEXC_NO_MEMORY.
    std::uint8_t scratch[kEncodeBuffer];
    const std::span<const std::uint8_t> bytes = encode(std::span<std::uint8_t, kEncodeBuffer>(scratch));
    try {
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
        throw SNMPEXC_NO_MEMORY;
    }
}

std::span<const std::uint8_t> SnmpPdu::encode(std::span<std::uint8_t, kEncodeBuffer> buffer) const {
    const std::uint8_t* const limit = buffer.data();
    std::uint8_t* const end = buffer.data() + buffer.size();
    std::uint8_t* cursor = end;

    // Written in reverse so that, read forwards, the first var bind comes first.
    for (auto it = m_varBinds.rbegin(); it != m_varBinds.rend(); ++it) {
        putVarBind(limit, cursor, *it);
    }
    putHeader(limit, cursor, TAG_SEQUENCE, static_cast<std::size_t>(end - cursor));
    // For a v1 trap the fields read enterprise, agent address, errorStatus, errorIndex, then
    // requestId as TIMETICKS; they are put here in reverse.
    if (type == PDU_TRAP_V1) {
        putUnsigned(limit, cursor, TAG_TIMETICKS, static_cast<std::uint32_t>(requestId));
        putInteger(limit, cursor, TAG_INTEGER, errorIndex);
        putInteger(limit, cursor, TAG_INTEGER, errorStatus);
        putOctets(limit, cursor, TAG_IP_ADDRESS, agentAddress.data(), agentAddress.size());
        putOid(limit, cursor, enterprise);
    } else {
        putInteger(limit, cursor, TAG_INTEGER, errorIndex);
        putInteger(limit, cursor, TAG_INTEGER, errorStatus);
        putInteger(limit, cursor, TAG_INTEGER, requestId);
    }
    // Each header's length is end - cursor, everything written after it so far.
    putHeader(limit, cursor, type, static_cast<std::size_t>(end - cursor));
    putOctets(limit, cursor, TAG_OCTET_STRING, community.data(), community.size());
    putInteger(limit, cursor, TAG_INTEGER, version);
    putHeader(limit, cursor, TAG_SEQUENCE, static_cast<std::size_t>(end - cursor));
    return {cursor, end};
}

void SnmpPdu::decode(const std::uint8_t* bytes, std::size_t length) {
    m_varBinds.clear();
    // The list is cleared before any check, so a failed decode never keeps the previous var binds.
    if (bytes == nullptr || length == 0 || length > kMaxDatagram) {
        throw SNMPEXC_BAD_PARAMETER;
    }
    const std::uint8_t* cursor = bytes;
    std::size_t remaining = length;
    openToEnd(cursor, remaining, TAG_SEQUENCE);

    std::uint8_t tag = 0;
    version = static_cast<std::int32_t>(static_cast<std::uint32_t>(getInteger(cursor, remaining, tag)));
    need(tag == TAG_INTEGER);
    community.assign(getOctets(cursor, remaining, tag));
    need(tag == TAG_OCTET_STRING);

    need(remaining >= 2);
    // The PDU type is read before openToEnd consumes it, since it is the tag openToEnd must match.
    const std::uint8_t pduType = *cursor;
    openToEnd(cursor, remaining, pduType);
    need(pduType >= PDU_GET_REQUEST && pduType <= PDU_REPORT);
    type = pduType;

    if (type == PDU_TRAP_V1) {
        enterprise = getOid(cursor, remaining);
        agentAddress = getIpAddress(cursor, remaining);
        errorStatus = readNumber(cursor, remaining);
        errorIndex = readNumber(cursor, remaining);
        requestId = readNumber(cursor, remaining);
    } else {
        requestId = readNumber(cursor, remaining);
        errorStatus = readNumber(cursor, remaining);
        errorIndex = readNumber(cursor, remaining);
    }

    openToEnd(cursor, remaining, TAG_SEQUENCE);
    // Reserves from the header-only count; the real items are checked by getVarBind.
    m_varBinds.reserve(countItems(cursor, remaining));
    while (remaining > 0) {
        getVarBind(cursor, remaining, m_varBinds.emplace_back());
    }
}

std::optional<std::int32_t> SnmpPdu::peekRequestId(const std::uint8_t* bytes, std::size_t length) {
    try {
        if (bytes == nullptr || length < 2 || bytes[0] != TAG_SEQUENCE) {
            return std::nullopt;
        }
        const std::uint8_t* cursor = bytes + 1;
        std::size_t remaining = length - 1;
        getLength(cursor, remaining);
        std::uint8_t tag = 0;
        getInteger(cursor, remaining, tag);
        getOctets(cursor, remaining, tag);
        // A v1 trap is refused because its first field is the enterprise OID, not a request id.
        if (remaining < 2 || *cursor < PDU_GET_REQUEST || *cursor > PDU_REPORT || *cursor == PDU_TRAP_V1) {
            return std::nullopt;
        }
        ++cursor;
        --remaining;
        getLength(cursor, remaining);
        return readNumber(cursor, remaining);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace orvalis::snmp
