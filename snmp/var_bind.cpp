#include "snmp/var_bind.h"

#include <thread>

#include "snmp/ber.h"
#include "snmp/snmp_exceptions.h"

namespace orvalis::snmp {

VarBind::VarBind(const VarBind& other)
    : m_nameContents(other.m_nameContents),
      m_type(other.m_type),
      m_bytes(other.m_bytes),
      m_ip(other.m_ip),
      m_integer(other.m_integer),
      m_high(other.m_high) {
    copyName(other);
}

VarBind::VarBind(VarBind&& other) noexcept
    : m_nameContents(std::move(other.m_nameContents)),
      m_type(other.m_type),
      m_bytes(std::move(other.m_bytes)),
      m_ip(other.m_ip),
      m_integer(other.m_integer),
      m_high(other.m_high) {
    // Nobody else may use a var bind that is being moved from, so its state is stable.
    m_name = std::move(other.m_name);
    m_nameState.store(other.m_nameState.load(std::memory_order_relaxed), std::memory_order_relaxed);
    other.m_nameState.store(kNameReady, std::memory_order_relaxed);
}

VarBind& VarBind::operator=(const VarBind& other) {
    if (this != &other) {
        m_nameContents = other.m_nameContents;
        copyName(other);
        m_type = other.m_type;
        m_bytes = other.m_bytes;
        m_ip = other.m_ip;
        m_integer = other.m_integer;
        m_high = other.m_high;
    }
    return *this;
}

VarBind& VarBind::operator=(VarBind&& other) noexcept {
    if (this != &other) {
        m_nameContents = std::move(other.m_nameContents);
        m_name = std::move(other.m_name);
        m_nameState.store(other.m_nameState.load(std::memory_order_relaxed), std::memory_order_relaxed);
        other.m_nameState.store(kNameReady, std::memory_order_relaxed);
        m_type = other.m_type;
        m_bytes = std::move(other.m_bytes);
        m_ip = other.m_ip;
        m_integer = other.m_integer;
        m_high = other.m_high;
    }
    return *this;
}

void VarBind::copyName(const VarBind& other) {
    // Another thread may be making the text of `other` right now; its contents do not change meanwhile.
    // Until the text is copied it is made from the contents, so a failed copy leaves no stale text.
    m_nameState.store(kNameMissing, std::memory_order_relaxed);
    if (other.m_nameState.load(std::memory_order_acquire) == kNameReady) {
        m_name = other.m_name;
        m_nameState.store(kNameReady, std::memory_order_relaxed);
    }
}

std::string_view VarBind::fillName() const {
    for (;;) {
        std::uint8_t state = kNameMissing;
        if (m_nameState.compare_exchange_strong(state, kNameFilling, std::memory_order_acquire)) {
            try {
                // The contents were checked when they were read, so only the allocation of a long text
                // can fail; the next call then tries again.
                char text[kMaxOidText];
                const std::string_view contents = m_nameContents.view();
                m_name.assign(
                    std::string_view(text, oidToText(reinterpret_cast<const std::uint8_t*>(contents.data()),
                                                     contents.size(), text)));
            } catch (...) {
                m_nameState.store(kNameMissing, std::memory_order_release);
                throw;
            }
            m_nameState.store(kNameReady, std::memory_order_release);
            return m_name.view();
        }
        if (state == kNameReady) {
            return m_name.view();
        }
        // Another thread is making the text: a few hundred instructions.
        std::this_thread::yield();
    }
}

bool operator==(const VarBind& a, const VarBind& b) {
    // Equal contents give equal text unless a name was set from text with redundant zeros ("1.3.06"),
    // so the texts are compared too.
    return a.m_type == b.m_type && a.m_nameContents == b.m_nameContents && a.m_bytes == b.m_bytes &&
           a.m_ip == b.m_ip && a.m_integer == b.m_integer && a.m_high == b.m_high && a.name() == b.name();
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
    m_nameState.store(kNameReady, std::memory_order_relaxed);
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
