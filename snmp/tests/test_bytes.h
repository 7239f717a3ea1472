/*
 * Converts between bytes and space-separated hex text for tests: hex reads any
 * whitespace-separated tokens, and toHex writes uppercase two-digit pairs joined by single spaces.
 */
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis::snmp::test {

// "30 27 02 01" -> bytes.
inline std::vector<std::uint8_t> hex(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    std::istringstream in{std::string(text)};
    std::string item;
    while (in >> item) {
        // Each token is read in base 16 and cut to its low byte, so "1FF" gives 0xFF; stoul throws
        // on a token that does not start with a hex digit.
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(item, nullptr, 16)));
    }
    return bytes;
}

inline std::string toHex(const std::uint8_t* bytes, std::size_t length) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        if (i != 0) {
            text += ' ';
        }
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

inline std::string toHex(const std::vector<std::uint8_t>& bytes) {
    return toHex(bytes.data(), bytes.size());
}

}  // namespace orvalis::snmp::test
