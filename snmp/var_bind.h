#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "snmp/inline_bytes.h"

namespace orvalis::snmp {

// BER tags of the values a var bind can carry.
enum : std::uint8_t {
    TAG_INTEGER = 0x02,
    TAG_BIT_STRING = 0x03,
    TAG_OCTET_STRING = 0x04,
    TAG_NULL = 0x05,
    TAG_OID = 0x06,
    TAG_SEQUENCE = 0x30,
    TAG_IP_ADDRESS = 0x40,
    TAG_COUNTER32 = 0x41,
    TAG_GAUGE32 = 0x42,
    TAG_TIMETICKS = 0x43,
    TAG_OPAQUE = 0x44,
    TAG_NSAP_ADDRESS = 0x45,
    TAG_COUNTER64 = 0x46,
    TAG_UINTEGER32 = 0x47,
    TAG_NO_SUCH_OBJECT = 0x80,
    TAG_NO_SUCH_INSTANCE = 0x81,
    TAG_END_OF_MIB_VIEW = 0x82,
};

using IpAddress = std::array<std::uint8_t, 4>;

class VarBind;
void getVarBind(const std::uint8_t*& cursor, std::size_t& remaining, VarBind& varBind,
                const VarBind* previous);

// One variable binding: an object identifier and a typed value. A plain value type.
//
// A name read from the wire keeps only its checked sub-identifiers; its dotted text is made on the first
// call of name(). Most replies are matched and converted without anyone reading most of their names' text,
// and making it was the larger part of reading a var bind. name() may be called from several threads at
// once on the same var bind: one of them makes the text, the others wait for it.
class VarBind {
  public:
    // Written out so that a new var bind is not zero-filled first (its buffers need no initial content).
    VarBind() noexcept {}
    VarBind(const VarBind& other);
    VarBind(VarBind&& other) noexcept;
    VarBind& operator=(const VarBind& other);
    VarBind& operator=(VarBind&& other) noexcept;
    ~VarBind() = default;

    void reset() {
        m_name.clear();
        m_nameContents.clear();
        m_nameState.store(kNameReady, std::memory_order_relaxed);
        m_type = 0;
        m_bytes.clear();
        m_ip = {};
        m_integer = 0;
        m_high = 0;
    }

    std::uint8_t type() const { return m_type; }
    std::string_view name() const {
        if (m_nameState.load(std::memory_order_acquire) == kNameReady) {
            return m_name.view();
        }
        return fillName();
    }
    // The name's sub-identifiers as they go on the wire (without tag and length).
    std::string_view nameContents() const { return m_nameContents.view(); }

    std::int32_t intValue() const;
    std::uint32_t unsignedValue() const;
    std::uint64_t counter64Value() const;
    const IpAddress& ipValue() const;
    // The byte string up to its first zero byte.
    std::string_view textValue() const;
    // The whole byte string, zero bytes included.
    std::string_view octetsValue() const;
    // Bit count of a BIT STRING.
    std::uint32_t bitCount() const { return m_integer; }

    // Throws SNMPEXC_BAD_ENCODING for text that is not a valid object identifier.
    void setName(std::string_view name);
    // The builder sets the type before the value.
    void setType(std::uint8_t type) { m_type = type; }
    // Byte-string value; for an OBJECT IDENTIFIER the text must be a valid OID.
    void setText(std::string_view bytes);
    void setBits(std::string_view bytes, std::uint32_t bitCount);
    void setInteger(std::int32_t value) { m_integer = static_cast<std::uint32_t>(value); }
    void setUnsigned(std::uint32_t value) { m_integer = value; }
    void setCounter64(std::uint64_t value) {
        m_high = static_cast<std::uint32_t>(value >> 32);
        m_integer = static_cast<std::uint32_t>(value);
    }
    void setIpAddress(const IpAddress& address) { m_ip = address; }

    friend bool operator==(const VarBind& a, const VarBind& b);

  private:
    // State of the name's text: ready (also for no name), still to be made from the contents, or being
    // made by another thread.
    enum : std::uint8_t { kNameReady = 0, kNameMissing = 1, kNameFilling = 2 };

    std::string_view fillName() const;
    // Copies the name from `other`; its text only when it is ready, else it is made again when asked.
    void copyName(const VarBind& other);

    // The reader stores a name's checked contents from the wire and leaves its text to name().
    friend void getVarBind(const std::uint8_t*& cursor, std::size_t& remaining, VarBind& varBind,
                           const VarBind* previous);

    mutable InlineBytes<40> m_name;
    InlineBytes<24> m_nameContents;
    mutable std::atomic<std::uint8_t> m_nameState{kNameReady};
    std::uint8_t m_type = 0;
    InlineBytes<32> m_bytes;
    IpAddress m_ip{};
    std::uint32_t m_integer = 0;
    std::uint32_t m_high = 0;
};

}  // namespace orvalis::snmp
