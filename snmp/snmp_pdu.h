#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "snmp/var_bind.h"

namespace orvalis::snmp {

// PDU tags.
enum : std::uint8_t {
    PDU_GET_REQUEST = 0xA0,
    PDU_GET_NEXT_REQUEST = 0xA1,
    PDU_GET_RESPONSE = 0xA2,
    PDU_SET_REQUEST = 0xA3,
    PDU_TRAP_V1 = 0xA4,
    PDU_GET_BULK_REQUEST = 0xA5,
    PDU_INFORM_REQUEST = 0xA6,
    PDU_TRAP_V2 = 0xA7,
    PDU_REPORT = 0xA8,
};

// One community-based SNMP message (v1 or v2c): wrapper fields, one PDU and its var-bind list.
// In a v1 trap the request id holds the time-stamp, error status the generic and error index the
// specific trap number.
class SnmpPdu {
  public:
    std::int32_t version = 0;
    std::string community;
    std::uint8_t type = 0;
    std::int32_t requestId = 0;
    std::int32_t errorStatus = 0;
    std::int32_t errorIndex = 0;
    std::string enterprise;
    IpAddress agentAddress{};

    std::uint8_t requestType() const { return type; }

    std::size_t varBindCount() const { return m_varBinds.size(); }
    // Throws SNMPEXC_BAD_PARAMETER for an index outside the list.
    const VarBind& varBind(std::ptrdiff_t index) const;
    VarBind& varBind(std::ptrdiff_t index);
    // Appends a copy; references from varBind() do not survive it.
    void addVarBind(const VarBind& varBind, bool replace = false);
    void clearVarBinds() { m_varBinds.clear(); }
    // Room for `count` var binds, so that a list built one by one is allocated once.
    void reserveVarBinds(std::size_t count) { m_varBinds.reserve(count); }

    // Room an encoding needs: the largest message plus its outer headers.
    static constexpr std::size_t kEncodeBuffer = 1600;
    // The whole message as one datagram.
    std::vector<std::uint8_t> encode() const;
    // As encode, written at the end of `buffer`, with no allocation; returns the message's bytes.
    std::span<const std::uint8_t> encode(std::span<std::uint8_t, kEncodeBuffer> buffer) const;
    // Empties the var-bind list, then fills every field from one datagram. On a throw the PDU is
    // partly filled and should be discarded.
    void decode(const std::uint8_t* bytes, std::size_t length);
    // The request id of a message whose header reads up to it, whatever follows; none otherwise. Lets
    // a reply that does not decode be told to the request it answers.
    static std::optional<std::int32_t> peekRequestId(const std::uint8_t* bytes, std::size_t length);

  private:
    std::vector<VarBind> m_varBinds;
};

}  // namespace orvalis::snmp
