#pragma once

// Replies built byte by byte, for agents of our own that send what the stack's encoder never
// writes: INTEGERs with padding, messages larger than it sends, undecodable values.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "snmp/ber.h"
#include "snmp/snmp_pdu.h"

namespace orvalis::snmp::test {

using Bytes = std::vector<std::uint8_t>;

// Tag, length (long form with two bytes when above 127) and contents.
inline Bytes tlv(std::uint8_t tag, const Bytes& contents) {
    Bytes out{tag};
    if (contents.size() <= 127) {
        out.push_back(static_cast<std::uint8_t>(contents.size()));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(contents.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(contents.size()));
    }
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes int32(std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    return tlv(TAG_INTEGER, {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                             static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
}

inline Bytes text(std::string_view bytes) {
    return Bytes(bytes.begin(), bytes.end());
}

// One var bind: the name as dotted text, the value as its tag and raw contents.
struct RawBind {
    std::string name;
    std::uint8_t tag;
    Bytes contents;
};

// A GetResponse to `request` (its version, community and id) with the given status, index and var binds.
inline Bytes rawResponse(const SnmpPdu& request, std::int32_t status, std::int32_t index,
                         const std::vector<RawBind>& binds) {
    Bytes list;
    for (const RawBind& bind : binds) {
        std::uint8_t oid[kMaxOidContents];
        std::size_t length = 0;
        encodeOidContents(bind.name, oid, length);
        list =
            list + tlv(TAG_SEQUENCE, tlv(TAG_OID, Bytes(oid, oid + length)) + tlv(bind.tag, bind.contents));
    }
    const Bytes pdu = int32(request.requestId) + int32(status) + int32(index) + tlv(TAG_SEQUENCE, list);
    return tlv(TAG_SEQUENCE, int32(request.version) + tlv(TAG_OCTET_STRING, text(request.community)) +
                                 tlv(PDU_GET_RESPONSE, pdu));
}

}  // namespace orvalis::snmp::test
