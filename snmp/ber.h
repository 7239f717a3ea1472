#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "snmp/var_bind.h"

namespace orvalis::snmp {

// Largest content length of one item and largest message the stack sends.
inline constexpr std::size_t kMaxMessage = 1472;
// Largest datagram the stack reads: the most a UDP datagram over IPv4 can carry. Agents answer a
// long poll list with replies well above kMaxMessage (IP fragments them).
inline constexpr std::size_t kMaxDatagram = 65507;
// Most arcs an object identifier may have.
inline constexpr std::size_t kMaxOidArcs = 128;
// Longest contents of an object identifier: 127 sub-identifiers of at most 5 bytes.
inline constexpr std::size_t kMaxOidContents = (kMaxOidArcs - 1) * 5;
// Longest dotted text of an object identifier: 128 arcs of up to 10 digits and a dot.
inline constexpr std::size_t kMaxOidText = kMaxOidArcs * 11;

// ---- Writer -------------------------------------------------------------------------------------------
// Every operation prepends: `cursor` points at the first byte written so far and moves down by the size
// of the item; `limit` is the lowest byte of the buffer. A message is therefore written last field first,
// which gives each header its final length without a second pass.

void putHeader(const std::uint8_t* limit, std::uint8_t*& cursor, std::uint8_t tag, std::size_t length);
void putNull(const std::uint8_t* limit, std::uint8_t*& cursor, std::uint8_t tag);
void putInteger(const std::uint8_t* limit, std::uint8_t*& cursor, std::uint8_t tag, std::int32_t value);
void putUnsigned(const std::uint8_t* limit, std::uint8_t*& cursor, std::uint8_t tag, std::uint32_t value);
void putCounter64(const std::uint8_t* limit, std::uint8_t*& cursor, std::uint8_t tag, std::uint64_t value);
void putOctets(const std::uint8_t* limit, std::uint8_t*& cursor, std::uint8_t tag, const void* bytes,
               std::size_t length);
void putOid(const std::uint8_t* limit, std::uint8_t*& cursor, std::string_view text);
void putBitString(const std::uint8_t* limit, std::uint8_t*& cursor, const VarBind& bits);
void putVarBind(const std::uint8_t* limit, std::uint8_t*& cursor, const VarBind& varBind);

// ---- Reader -------------------------------------------------------------------------------------------
// `cursor` and `remaining` are advanced past what was read. Malformed input throws SNMPEXC_BAD_ENCODING.

// Called with the cursor on the length octets (just after a tag).
std::size_t getLength(const std::uint8_t*& cursor, std::size_t& remaining);
// The value in the low 32 bits for INTEGER (sign-extended) and the 32-bit types; all 64 for Counter64.
std::uint64_t getInteger(const std::uint8_t*& cursor, std::size_t& remaining, std::uint8_t& tag);
IpAddress getIpAddress(const std::uint8_t*& cursor, std::size_t& remaining);
std::string_view getOctets(const std::uint8_t*& cursor, std::size_t& remaining, std::uint8_t& tag);
std::string_view getBitString(const std::uint8_t*& cursor, std::size_t& remaining, std::uint32_t& bitCount);
std::string getOid(const std::uint8_t*& cursor, std::size_t& remaining);
void getVarBind(const std::uint8_t*& cursor, std::size_t& remaining, VarBind& varBind);
// As above. `previous` (the var bind read just before from the same list, or null) is no longer needed:
// a name's text is made from its contents only when asked for.
void getVarBind(const std::uint8_t*& cursor, std::size_t& remaining, VarBind& varBind,
                const VarBind* previous);

// ---- Text helpers -------------------------------------------------------------------------------------

bool isValidOid(std::string_view text);
// The contents (sub-identifiers) of a valid object identifier; false for invalid text.
bool encodeOidContents(std::string_view text, std::uint8_t (&out)[kMaxOidContents], std::size_t& length);
// -1, 0 or 1; SNMPEXC_BAD_PARAMETER for text that is empty or not dotted numbers.
int compareOid(std::string_view a, std::string_view b);
// Four decimal numbers up to 255; SNMPEXC_BAD_PARAMETER otherwise.
IpAddress parseIpAddress(std::string_view text);
// Dotted text of the contents of an OBJECT IDENTIFIER.
std::string oidToText(const std::uint8_t* bytes, std::size_t length);
// As above, into `out` (room for kMaxOidText bytes); returns the text's length.
std::size_t oidToText(const std::uint8_t* bytes, std::size_t length, char* out);

// Process-wide request ids: 1001, 1002, ..., wrapping to 1000 before reaching 2147483647.
std::int32_t nextRequestId();

namespace detail {
// Makes `last` the most recently issued request id; lets tests reach the wrap-around.
void setLastRequestId(std::int32_t last);
}  // namespace detail

}  // namespace orvalis::snmp
