#include "snmp/ber.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <mutex>

#include "snmp/snmp_exceptions.h"

namespace orvalis::snmp {

namespace {

// Bytes still free below the cursor.
std::size_t room(const std::uint8_t* limit, const std::uint8_t* cursor) {
    return cursor > limit ? static_cast<std::size_t>(cursor - limit) : 0;
}

void need(bool condition) {
    if (!condition) {
        throw SNMPEXC_BAD_ENCODING;
    }
}

// Reads dotted decimal arcs; false on an empty arc, a non-digit, a value above 32 bits or more than
// `maxArcs` arcs. `visit` receives each arc.
template <typename Visit>
bool forEachArc(std::string_view text, std::size_t maxArcs, Visit&& visit) {
    if (text.empty()) {
        return false;
    }
    std::size_t count = 0;
    std::size_t i = 0;
    for (;;) {
        std::uint64_t value = 0;
        std::size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
            if (value > 0xFFFFFFFFu) {
                return false;
            }
            ++digits;
            ++i;
        }
        if (digits == 0 || ++count > maxArcs) {
            return false;
        }
        visit(static_cast<std::uint32_t>(value));
        if (i == text.size()) {
            return true;
        }
        if (text[i] != '.') {
            return false;
        }
        ++i;
    }
}

// Writes the decimal digits of `value` at `out`; returns the end.
char* writeNumber(char* out, std::uint32_t value) {
    if (value < 10) {
        *out = static_cast<char>('0' + value);
        return out + 1;
    }
    if (value < 100) {
        out[0] = static_cast<char>('0' + value / 10);
        out[1] = static_cast<char>('0' + value % 10);
        return out + 2;
    }
    return std::to_chars(out, out + 10, value).ptr;
}

// ".0" to ".127", four bytes each, with their lengths: most sub-identifiers are one byte.
struct ArcText {
    char text[4];
    std::uint8_t length;
};
constexpr auto kShortArcs = [] {
    std::array<ArcText, 128> table{};
    for (unsigned v = 0; v < 128; ++v) {
        ArcText& arc = table[v];
        arc.text[0] = '.';
        if (v < 10) {
            arc.text[1] = static_cast<char>('0' + v);
            arc.length = 2;
        } else if (v < 100) {
            arc.text[1] = static_cast<char>('0' + v / 10);
            arc.text[2] = static_cast<char>('0' + v % 10);
            arc.length = 3;
        } else {
            arc.text[1] = '1';
            arc.text[2] = static_cast<char>('0' + v / 10 % 10);
            arc.text[3] = static_cast<char>('0' + v % 10);
            arc.length = 4;
        }
    }
    return table;
}();

// Appends ".N" for every sub-identifier in `bytes` (whose last byte must end one) at `p`; `arcs` counts
// the arcs already written. Returns the end of the text.
char* appendArcs(const std::uint8_t* bytes, std::size_t length, char* p, std::size_t arcs) {
    std::size_t i = 0;
    // Common case: one-byte sub-identifiers, too few to pass the arc limit.
    if (arcs + length <= kMaxOidArcs) {
        for (; i < length && bytes[i] < 0x80; ++i) {
            std::memcpy(p, kShortArcs[bytes[i]].text, 4);
            p += kShortArcs[bytes[i]].length;
        }
        arcs += i;
    }
    std::uint32_t value = 0;
    for (; i < length; ++i) {
        const std::uint8_t byte = bytes[i];
        if (value == 0 && byte < 0x80) {
            need(++arcs <= kMaxOidArcs);
            std::memcpy(p, kShortArcs[byte].text, 4);
            p += kShortArcs[byte].length;
            continue;
        }
        // Another 7 bits must still fit 32.
        need(value < (1u << 25));
        value = (value << 7) | (byte & 0x7F);
        if (byte & 0x80) {
            continue;
        }
        need(++arcs <= kMaxOidArcs);
        *p++ = '.';
        p = writeNumber(p, value);
        value = 0;
    }
    return p;
}

// Dotted text of OID contents into `out`; returns its length. The text never takes more than four bytes
// per byte of contents (and never more than kMaxOidText).
std::size_t contentsToText(const std::uint8_t* bytes, std::size_t length, char* out) {
    if (bytes == nullptr || length == 0) {
        throw SNMPEXC_BAD_PARAMETER;
    }
    need(!(bytes[length - 1] & 0x80));
    // The first sub-identifier packs the first two arcs: 0 and 1 take 40 values each, 2 the rest.
    std::uint32_t value = 0;
    std::size_t i = 0;
    for (;;) {
        const std::uint8_t byte = bytes[i++];
        need(value < (1u << 25));
        value = (value << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) {
            break;
        }
    }
    const std::uint32_t first = value < 80 ? value / 40 : 2;
    char* p = out;
    *p++ = static_cast<char>('0' + first);
    if (value - first * 40 < 128) {
        std::memcpy(p, kShortArcs[value - first * 40].text, 4);
        p += kShortArcs[value - first * 40].length;
    } else {
        *p++ = '.';
        p = writeNumber(p, value - first * 40);
    }
    return static_cast<std::size_t>(appendArcs(bytes + i, length - i, p, 2) - out);
}

// Whether OID contents hold only one-byte sub-identifiers, few enough to stay within the arc limit: the
// usual name, valid without converting it. `readable` says how many bytes from `bytes` on may be read.
inline bool onlyShortSubIdentifiers(const std::uint8_t* bytes, std::size_t length, std::size_t readable) {
    constexpr std::uint64_t kTopBits = 0x8080808080808080u;
    if constexpr (std::endian::native == std::endian::little) {
        // Up to 16 bytes in two loads, the bytes past the contents masked off (the first byte is the lowest).
        if (length <= 16 && readable >= 16) {
            std::uint64_t low = 0;
            std::uint64_t high = 0;
            std::memcpy(&low, bytes, 8);
            std::memcpy(&high, bytes + 8, 8);
            const std::uint64_t lowMask =
                length >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * length)) - 1;
            const std::uint64_t highMask = length <= 8    ? 0
                                           : length >= 16 ? ~std::uint64_t{0}
                                                          : (std::uint64_t{1} << (8 * (length - 8))) - 1;
            return (((low & lowMask) | (high & highMask)) & kTopBits) == 0;
        }
    }
    if (length >= kMaxOidArcs) {
        return false;
    }
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + i, 8);
        any |= word;
    }
    for (; i < length; ++i) {
        any |= bytes[i];
    }
    return (any & kTopBits) == 0;
}

// Length octets of an item; the cursor ends on the first content byte.
inline std::size_t readLength(const std::uint8_t*& cursor, std::size_t& remaining) {
    need(remaining >= 1);
    const std::uint8_t first = *cursor;
    std::size_t length = 0;
    std::size_t used = 1;
    if (first < 0x80) {
        length = first;
    } else {
        const std::size_t count = first & 0x7F;
        need(count <= 2 && count <= remaining - 1);
        for (std::size_t i = 1; i <= count; ++i) {
            length = (length << 8) | cursor[i];
        }
        used += count;
    }
    cursor += used;
    remaining -= used;
    need(length <= remaining);
    return length;
}

// Reads a tag that must be `expected`, then its length; the cursor ends on the first content byte.
inline std::size_t openItem(const std::uint8_t*& cursor, std::size_t& remaining, std::uint8_t expected) {
    need(*cursor == expected);
    ++cursor;
    --remaining;
    return readLength(cursor, remaining);
}

bool isIntegerTag(std::uint8_t tag) {
    switch (tag) {
        case TAG_INTEGER:
        case TAG_COUNTER32:
        case TAG_GAUGE32:
        case TAG_TIMETICKS:
        case TAG_COUNTER64:
        case TAG_UINTEGER32:
            return true;
        default:
            return false;
    }
}

}  // namespace

// ---- Writer -------------------------------------------------------------------------------------------

namespace {

inline void writeHeader(const std::uint8_t* limit, std::uint8_t*& cursor, std::uint8_t tag,
                        std::size_t length) {
    if (length > kMaxMessage) {
        throw SNMPEXC_BAD_PARAMETER;
    }
    if (length <= 127) {
        if (room(limit, cursor) < 2) {
            throw SNMPEXC_BUFFER_TOO_SMALL;
        }
        *--cursor = static_cast<std::uint8_t>(length);
    } else {
        // Always the two-byte long form, so every header is 2 or 4 bytes.
        if (room(limit, cursor) < 4) {
            throw SNMPEXC_BUFFER_TOO_SMALL;
        }
        *--cursor = static_cast<std::uint8_t>(length);
        *--cursor = static_cast<std::uint8_t>(length >> 8);
        *--cursor = 0x82;
    }
    *--cursor = tag;
}

// Writes the low `n` bytes of `value`, most significant first, under tag and a short length.
inline void writeContents(const std::uint8_t* limit, std::uint8_t*& cursor, std::uint8_t tag,
                          std::uint64_t value, std::size_t n, SnmpExceptions onExhausted) {
    if (room(limit, cursor) < n + 2) {
        throw onExhausted;
    }
    for (std::size_t i = 0; i < n; ++i) {
        *--cursor = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
    *--cursor = static_cast<std::uint8_t>(n);
    *--cursor = tag;
}

// As few bytes as hold the value, plus a leading 0x00 when the top bit of the first is set (so that it
// does not read back as negative): 1 to 9 bytes.
inline std::size_t unsignedLength(std::uint64_t value) {
    std::size_t n = 1;
    while (n < 8 && (value >> (8 * n)) != 0) {
        ++n;
    }
    return n + ((value >> (8 * n - 1)) & 1);
}

}  // namespace

void putHeader(const std::uint8_t* limit, std::uint8_t*& cursor, std::uint8_t tag, std::size_t length) {
    writeHeader(limit, cursor, tag, length);
}

void putNull(const std::uint8_t* limit, std::uint8_t*& cursor, std::uint8_t tag) {
    if (room(limit, cursor) < 2) {
        throw SNMPEXC_BUFFER_TOO_SMALL;
    }
    *--cursor = 0;
    *--cursor = tag;
}

void putInteger(const std::uint8_t* limit, std::uint8_t*& cursor, std::uint8_t tag, std::int32_t value) {
    // Two's complement in as few bytes as keep the sign: drop a leading byte while it only repeats the sign
    // of the next one.
    std::size_t n = 1;
    while (n < 4 &&
           (value < -(std::int32_t{1} << (8 * n - 1)) || value >= (std::int32_t{1} << (8 * n - 1)))) {
        ++n;
    }
    writeContents(limit, cursor, tag, static_cast<std::uint32_t>(value), n, SNMPEXC_BAD_ENCODING);
}

void putUnsigned(const std::uint8_t* limit, std::uint8_t*& cursor, std::uint8_t tag, std::uint32_t value) {
    writeContents(limit, cursor, tag, value, unsignedLength(value), SNMPEXC_BUFFER_TOO_SMALL);
}

void putCounter64(const std::uint8_t* limit, std::uint8_t*& cursor, std::uint8_t tag, std::uint64_t value) {
    writeContents(limit, cursor, tag, value, unsignedLength(value), SNMPEXC_BUFFER_TOO_SMALL);
}

void putOctets(const std::uint8_t* limit, std::uint8_t*& cursor, std::uint8_t tag, const void* bytes,
               std::size_t length) {
    if (bytes == nullptr || length > kMaxMessage) {
        throw SNMPEXC_BAD_PARAMETER;
    }
    if (room(limit, cursor) < length) {
        throw SNMPEXC_BUFFER_TOO_SMALL;
    }
    cursor -= length;
    if (length != 0) {
        std::memcpy(cursor, bytes, length);
    }
    writeHeader(limit, cursor, tag, length);
}

void putOid(const std::uint8_t* limit, std::uint8_t*& cursor, std::string_view text) {
    std::uint8_t contents[kMaxOidContents];
    std::size_t length = 0;
    if (text.size() < 2 || text[1] != '.' || !encodeOidContents(text, contents, length)) {
        throw SNMPEXC_BAD_ENCODING;
    }
    if (room(limit, cursor) < length) {
        throw SNMPEXC_BUFFER_TOO_SMALL;
    }
    cursor -= length;
    std::memcpy(cursor, contents, length);
    writeHeader(limit, cursor, TAG_OID, length);
}

void putBitString(const std::uint8_t* limit, std::uint8_t*& cursor, const VarBind& bits) {
    const std::string_view bytes = bits.octetsValue();
    if (bytes.size() > 2047) {
        throw SNMPEXC_BUFFER_TOO_SMALL;
    }
    if (bytes.size() + 1 > kMaxMessage) {
        throw SNMPEXC_BAD_PARAMETER;
    }
    if (room(limit, cursor) < bytes.size() + 1) {
        throw SNMPEXC_BUFFER_TOO_SMALL;
    }
    cursor -= bytes.size();
    std::memcpy(cursor, bytes.data(), bytes.size());
    // Unused bits of the last byte, 0 to 7: a whole number of bytes leaves none unused.
    *--cursor = static_cast<std::uint8_t>((8 - bits.bitCount() % 8) % 8);
    writeHeader(limit, cursor, TAG_BIT_STRING, bytes.size() + 1);
}

void putVarBind(const std::uint8_t* limit, std::uint8_t*& cursor, const VarBind& varBind) {
    std::uint8_t* const end = cursor;
    const std::uint8_t type = varBind.type();
    switch (type) {
        case TAG_INTEGER:
            putInteger(limit, cursor, type, varBind.intValue());
            break;
        case TAG_BIT_STRING:
            putBitString(limit, cursor, varBind);
            break;
        case TAG_OCTET_STRING:
        case TAG_OPAQUE:
        case TAG_NSAP_ADDRESS: {
            const std::string_view bytes = varBind.octetsValue();
            putOctets(limit, cursor, type, bytes.data(), bytes.size());
            break;
        }
        case TAG_NULL:
        case TAG_NO_SUCH_OBJECT:
        case TAG_NO_SUCH_INSTANCE:
        case TAG_END_OF_MIB_VIEW:
            putNull(limit, cursor, type);
            break;
        case TAG_OID:
            putOid(limit, cursor, varBind.textValue());
            break;
        case TAG_IP_ADDRESS:
            putOctets(limit, cursor, type, varBind.ipValue().data(), 4);
            break;
        case TAG_COUNTER32:
        case TAG_GAUGE32:
        case TAG_TIMETICKS:
        case TAG_UINTEGER32:
            putUnsigned(limit, cursor, type, varBind.unsignedValue());
            break;
        case TAG_COUNTER64:
            putCounter64(limit, cursor, type, varBind.counter64Value());
            break;
        default:
            throw SNMPEXC_BAD_ENCODING;
    }
    // The name was encoded when it was set.
    const std::string_view name = varBind.nameContents();
    if (name.empty()) {
        throw SNMPEXC_BAD_ENCODING;
    }
    if (room(limit, cursor) < name.size()) {
        throw SNMPEXC_BUFFER_TOO_SMALL;
    }
    cursor -= name.size();
    std::memcpy(cursor, name.data(), name.size());
    writeHeader(limit, cursor, TAG_OID, name.size());
    writeHeader(limit, cursor, TAG_SEQUENCE, static_cast<std::size_t>(end - cursor));
}

// ---- Reader -------------------------------------------------------------------------------------------

std::size_t getLength(const std::uint8_t*& cursor, std::size_t& remaining) {
    return readLength(cursor, remaining);
}

namespace {

inline std::uint64_t readInteger(const std::uint8_t*& cursor, std::size_t& remaining, std::uint8_t& tag) {
    need(remaining >= 3);
    tag = *cursor;
    need(isIntegerTag(tag));
    const std::size_t max = tag == TAG_COUNTER64 ? 8 : 4;
    const std::uint8_t* p = cursor + 1;
    std::size_t left = remaining - 1;
    std::size_t n = readLength(p, left);
    const std::uint8_t* const next = p + n;
    // Some agents pad: -2147483648 arrives as 02 05 FF 80 00 00 00. A leading byte that only repeats
    // the sign of the next one (for the unsigned types: a zero byte) changes nothing and is dropped
    // while the value is still too long.
    while (n > max &&
           (tag == TAG_INTEGER ? (p[0] == 0x00 && !(p[1] & 0x80)) || (p[0] == 0xFF && (p[1] & 0x80))
                               : p[0] == 0x00)) {
        ++p;
        --n;
    }
    // One zero byte more than the maximum also ahead of a set top bit: an unsigned value in 5 (or 9)
    // bytes. For an INTEGER its low 32 bits are taken.
    if (n == max + 1 && *p == 0) {
        ++p;
        --n;
    }
    need(n <= max);
    std::uint64_t value = 0;
    if (tag == TAG_INTEGER && n > 0 && (*p & 0x80)) {
        value = ~std::uint64_t{0};
    }
    for (std::size_t i = 0; i < n; ++i) {
        value = (value << 8) | p[i];
    }
    remaining -= static_cast<std::size_t>(next - cursor);
    cursor = next;
    return value;
}

}  // namespace

std::uint64_t getInteger(const std::uint8_t*& cursor, std::size_t& remaining, std::uint8_t& tag) {
    return readInteger(cursor, remaining, tag);
}

IpAddress getIpAddress(const std::uint8_t*& cursor, std::size_t& remaining) {
    need(remaining >= 6);
    const std::uint8_t* p = cursor;
    std::size_t left = remaining;
    need(openItem(p, left, TAG_IP_ADDRESS) == 4);
    IpAddress address{p[0], p[1], p[2], p[3]};
    cursor = p + 4;
    remaining = left - 4;
    return address;
}

std::string_view getOctets(const std::uint8_t*& cursor, std::size_t& remaining, std::uint8_t& tag) {
    need(remaining >= 2);
    tag = *cursor;
    need(tag == TAG_OCTET_STRING || tag == TAG_OPAQUE || tag == TAG_NSAP_ADDRESS);
    const std::uint8_t* p = cursor + 1;
    std::size_t left = remaining - 1;
    const std::size_t n = readLength(p, left);
    std::string_view bytes(reinterpret_cast<const char*>(p), n);
    cursor = p + n;
    remaining = left - n;
    return bytes;
}

std::string_view getBitString(const std::uint8_t*& cursor, std::size_t& remaining, std::uint32_t& bitCount) {
    need(remaining >= 3);
    const std::uint8_t* p = cursor;
    std::size_t left = remaining;
    const std::size_t n = openItem(p, left, TAG_BIT_STRING);
    // The unused-bits octet must be there and name 0 to 7 bits of a last byte that exists.
    need(n >= 1 && p[0] <= 7 && (n > 1 || p[0] == 0));
    bitCount = static_cast<std::uint32_t>(8 * (n - 1) - p[0]);
    std::string_view bytes(reinterpret_cast<const char*>(p + 1), n - 1);
    cursor = p + n;
    remaining = left - n;
    return bytes;
}

namespace {

// Reads an OBJECT IDENTIFIER item; returns its contents and leaves its dotted text in `text`.
std::string_view readOid(const std::uint8_t*& cursor, std::size_t& remaining, char* text,
                         std::size_t& textLength) {
    need(remaining >= 2);
    const std::uint8_t* p = cursor;
    std::size_t left = remaining;
    const std::size_t n = openItem(p, left, TAG_OID);
    if (n == 0) {
        std::memcpy(text, "0.0", 3);
        textLength = 3;
    } else {
        textLength = contentsToText(p, n, text);
    }
    cursor = p + n;
    remaining = left - n;
    return {reinterpret_cast<const char*>(p), n};
}

}  // namespace

std::string getOid(const std::uint8_t*& cursor, std::size_t& remaining) {
    char text[kMaxOidText];
    std::size_t length = 0;
    readOid(cursor, remaining, text, length);
    return std::string(text, length);
}

void getVarBind(const std::uint8_t*& cursor, std::size_t& remaining, VarBind& varBind) {
    getVarBind(cursor, remaining, varBind, nullptr);
}

void getVarBind(const std::uint8_t*& cursor, std::size_t& remaining, VarBind& varBind,
                const VarBind* /*previous*/) {
    need(remaining >= 2);
    varBind.reset();
    const std::uint8_t* p = cursor;
    std::size_t left = remaining;
    std::size_t inside = openItem(p, left, TAG_SEQUENCE);
    const std::uint8_t* const end = p + inside;

    // Only the contents of the name are kept; they are checked here as the conversion to text would check
    // them, so that making the text later cannot fail. Empty contents read as "0.0", kept as its encoding.
    {
        need(inside >= 2);
        const std::size_t n = openItem(p, inside, TAG_OID);
        if (n == 0) {
            varBind.m_nameContents.assign(std::string_view("\0", 1));
        } else {
            if (!onlyShortSubIdentifiers(p, n, remaining - (p - cursor))) {
                char text[kMaxOidText];
                contentsToText(p, n, text);
            }
            varBind.m_nameContents.assign(reinterpret_cast<const char*>(p), n, remaining - (p - cursor));
        }
        varBind.m_nameState.store(VarBind::kNameMissing, std::memory_order_relaxed);
        p += n;
        inside -= n;
    }
    need(inside > 0);
    const std::uint8_t tag = *p;
    switch (tag) {
        case TAG_INTEGER:
        case TAG_COUNTER32:
        case TAG_GAUGE32:
        case TAG_TIMETICKS:
        case TAG_UINTEGER32:
        case TAG_COUNTER64: {
            std::uint8_t seen = 0;
            const std::uint64_t value = readInteger(p, inside, seen);
            varBind.setType(tag);
            varBind.setCounter64(tag == TAG_COUNTER64 ? value : static_cast<std::uint32_t>(value));
            break;
        }
        case TAG_BIT_STRING: {
            std::uint32_t bits = 0;
            const std::string_view bytes = getBitString(p, inside, bits);
            varBind.setType(tag);
            varBind.setBits(bytes, bits);
            break;
        }
        case TAG_OCTET_STRING:
        case TAG_OPAQUE:
        case TAG_NSAP_ADDRESS: {
            std::uint8_t seen = 0;
            const std::string_view bytes = getOctets(p, inside, seen);
            varBind.setType(tag);
            varBind.m_bytes.assign(
                bytes.data(), bytes.size(),
                remaining - (reinterpret_cast<const std::uint8_t*>(bytes.data()) - cursor));
            break;
        }
        case TAG_OID: {
            char text[kMaxOidText];
            std::size_t valueLength = 0;
            readOid(p, inside, text, valueLength);
            varBind.setType(tag);
            varBind.m_bytes.assign(std::string_view(text, valueLength));
            break;
        }
        case TAG_IP_ADDRESS:
            varBind.setIpAddress(getIpAddress(p, inside));
            varBind.setType(tag);
            break;
        case TAG_NULL:
        case TAG_NO_SUCH_OBJECT:
        case TAG_NO_SUCH_INSTANCE:
        case TAG_END_OF_MIB_VIEW:
            need(inside >= 2 && p[1] == 0);
            varBind.setType(tag);
            p += 2;
            inside -= 2;
            break;
        default:
            throw SNMPEXC_BAD_ENCODING;
    }
    need(inside == 0 && p == end);
    remaining -= static_cast<std::size_t>(end - cursor);
    cursor = end;
}

// ---- Text helpers -------------------------------------------------------------------------------------

bool encodeOidContents(std::string_view text, std::uint8_t (&out)[kMaxOidContents], std::size_t& length) {
    std::size_t count = 0;
    std::uint32_t first = 0;
    bool firstArcsValid = true;
    std::uint8_t* p = out;
    // forEachArc stops at kMaxOidArcs arcs, so at most kMaxOidArcs - 1 sub-identifiers are written.
    const bool parsed = forEachArc(text, kMaxOidArcs, [&](std::uint32_t arc) {
        ++count;
        if (count == 1) {
            first = arc;
            return;
        }
        std::uint64_t sub = arc;
        if (count == 2) {
            // 0 and 1 allow a second arc up to 39; the packed first sub-identifier must fit 32 bits.
            firstArcsValid = first <= 2 && (first == 2 || arc <= 39) && arc <= 0xFFFFFFFFu - 80;
            sub += first * 40;
        }
        int groups = 1;
        while (groups < 5 && (sub >> (7 * groups)) != 0) {
            ++groups;
        }
        for (int g = groups - 1; g > 0; --g) {
            *p++ = static_cast<std::uint8_t>(0x80 | ((sub >> (7 * g)) & 0x7F));
        }
        *p++ = static_cast<std::uint8_t>(sub & 0x7F);
    });
    length = static_cast<std::size_t>(p - out);
    return parsed && firstArcsValid && count >= 2;
}

bool isValidOid(std::string_view text) {
    std::uint8_t contents[kMaxOidContents];
    std::size_t length = 0;
    return encodeOidContents(text, contents, length);
}

int compareOid(std::string_view a, std::string_view b) {
    constexpr std::size_t kAnyLength = ~std::size_t{0};
    const auto wellFormed = [&](std::string_view text) {
        return forEachArc(text, kAnyLength, [](std::uint32_t) {});
    };
    if (!wellFormed(a) || !wellFormed(b)) {
        throw SNMPEXC_BAD_PARAMETER;
    }
    // Both texts are dotted numbers now; walk them side by side.
    const auto nextArc = [](std::string_view text, std::size_t& pos) {
        std::uint32_t value = 0;
        while (pos < text.size() && text[pos] != '.') {
            value = value * 10 + static_cast<std::uint32_t>(text[pos++] - '0');
        }
        ++pos;
        return value;
    };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const std::uint32_t x = nextArc(a, i);
        const std::uint32_t y = nextArc(b, j);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    if (i < a.size()) {
        return 1;
    }
    return j < b.size() ? -1 : 0;
}

IpAddress parseIpAddress(std::string_view text) {
    IpAddress address{};
    std::size_t i = 0;
    for (std::size_t part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.') {
                throw SNMPEXC_BAD_PARAMETER;
            }
            ++i;
        }
        unsigned value = 0;
        std::size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            if (value > 255) {
                throw SNMPEXC_BAD_PARAMETER;
            }
            ++digits;
            ++i;
        }
        if (digits == 0) {
            throw SNMPEXC_BAD_PARAMETER;
        }
        address[part] = static_cast<std::uint8_t>(value);
    }
    if (i != text.size()) {
        throw SNMPEXC_BAD_PARAMETER;
    }
    return address;
}

std::string oidToText(const std::uint8_t* bytes, std::size_t length) {
    char text[kMaxOidText];
    return std::string(text, contentsToText(bytes, length, text));
}

std::size_t oidToText(const std::uint8_t* bytes, std::size_t length, char* out) {
    return contentsToText(bytes, length, out);
}

namespace {
std::mutex g_requestIdMutex;
std::int32_t g_lastRequestId = 1000;
}  // namespace

std::int32_t nextRequestId() {
    std::lock_guard lock(g_requestIdMutex);
    g_lastRequestId = g_lastRequestId == 2147483646 ? 1000 : g_lastRequestId + 1;
    return g_lastRequestId;
}

namespace detail {
void setLastRequestId(std::int32_t last) {
    std::lock_guard lock(g_requestIdMutex);
    g_lastRequestId = last;
}
}  // namespace detail

}  // namespace orvalis::snmp
