/*
 * Converts GUIDs to and from the braced text form, makes random GUIDs and hashes them for
 * unordered containers. GuidFromString first checks the fixed layout: length 38, braces at both
 * ends and dashes at 9, 14, 19 and 24. It then reads each field with ReadHex, so a single non-hex
 * digit rejects the whole text. CLSIDFromString wraps that result in HRESULT codes. NewGuid fills
 * 16 bytes through FillRandom and then forces the version and variant bits.
 */
#include "platform/com/guid.h"

#include <sys/random.h>

#include <cstdio>
#include <cstring>
#include <random>

namespace {

// Accepts both letter cases and returns -1 for any other character, which ReadHex treats as a
// rejection.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads `digits` hex digits at text[pos]; false when any of them is not hex.
bool ReadHex(std::string_view text, std::size_t pos, int digits, std::uint32_t* out) {
    std::uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        int d = HexDigit(text[pos + i]);
        if (d < 0)
            return false;
        // Each digit shifts four bits in, so "1A" gives 1 and then 0x1A (26); eight digits fill
        // exactly 32 bits.
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    *out = v;
    return true;
}

void FillRandom(void* buf, std::size_t n) {
    auto* p = static_cast<unsigned char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        // getrandom may return fewer bytes than asked, so the loop continues from `done` until the
        // buffer is full or a call fails.
        ssize_t got = getrandom(p + done, n - done, 0);
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    // Only the bytes that getrandom left unfilled are taken from random_device, one byte per call.
    if (done < n) {
        // getrandom is missing only on very old kernels; random_device is the next best source.
        std::random_device rd;
        for (; done < n; ++done)
            p[done] = static_cast<unsigned char>(rd());
    }
}

}  // namespace

std::string GuidToString(const GUID& g) {
    // The formatted text is always 38 characters, so 40 leaves room for the terminator.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buf;
}

std::optional<GUID> GuidFromString(std::string_view text) {
    // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-') {
        return std::nullopt;
    }
    GUID g;
    std::uint32_t v = 0;
    if (!ReadHex(text, 1, 8, &v))
        return std::nullopt;
    g.Data1 = v;
    if (!ReadHex(text, 10, 4, &v))
        return std::nullopt;
    g.Data2 = static_cast<std::uint16_t>(v);
    if (!ReadHex(text, 15, 4, &v))
        return std::nullopt;
    g.Data3 = static_cast<std::uint16_t>(v);
    // Start of each two-digit byte in the last two groups; the jump from 22 to 25 skips the dash
    // at 24.
    static constexpr std::size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!ReadHex(text, kBytePos[i], 2, &v))
            return std::nullopt;
        g.Data4[i] = static_cast<std::uint8_t>(v);
    }
    return g;
}

HRESULT CLSIDFromString(std::string_view text, CLSID* clsid) {
    if (!clsid)
        return E_INVALIDARG;
    auto g = GuidFromString(text);
    if (!g) {
        *clsid = GUID_NULL;
        return CO_E_CLASSSTRING;
    }
    *clsid = *g;
    return S_OK;
}

GUID NewGuid() {
    unsigned char b[16];
    FillRandom(b, sizeof b);
    GUID g;
    // The first four random bytes go into Data1 most significant first.
    g.Data1 = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
    g.Data2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
    // Keeps the low 12 bits and sets the top nibble to 4, so 0xABCD becomes 0x4BCD.
    g.Data3 = static_cast<std::uint16_t>((((b[6] << 8) | b[7]) & 0x0FFF) | 0x4000);  // version 4
    std::memcpy(g.Data4.data(), b + 8, 8);
    // Keeps the low six bits and sets the top two to binary 10, so 0xFF becomes 0xBF.
    g.Data4[0] = static_cast<std::uint8_t>((g.Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
    return g;
}

std::size_t GuidHash::operator()(const GUID& g) const noexcept {
    // Data1, Data2 and Data3 together take exactly 64 bits (32+16+16), and the eight Data4 bytes
    // fill the other half.
    std::uint64_t lo = (std::uint64_t{g.Data1} << 32) | (std::uint64_t{g.Data2} << 16) | g.Data3;
    std::uint64_t hi = 0;
    for (auto byte : g.Data4)
        hi = (hi << 8) | byte;
    // Mix both halves so that GUIDs differing in any field spread over the buckets.
    std::uint64_t h = lo * 0x9E3779B97F4A7C15ULL ^ (hi + 0x7F4A7C159E3779B9ULL + (lo << 6) + (lo >> 2));
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 27;
    return static_cast<std::size_t>(h);
}
