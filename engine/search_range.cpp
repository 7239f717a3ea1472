/*
 * Converts between dotted IPv4 text and four octets, and steps a search through a range one
 * address at a time.
 */
#include "engine/search_range.h"

namespace orvalis::engine {

std::optional<Ipv4Octets> ParseDottedIpv4(std::string_view text) {
    Ipv4Octets address{};
    std::size_t pos = 0;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (pos >= text.size() || text[pos] != '.') {
                return std::nullopt;
            }
            ++pos;
        }
        int value = 0;
        int digits = 0;
        // Reading stops after four digits, so "1234" fails the check below and value never grows
        // past 9999; leading zeros pass, "010" reads as 10.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
            value = value * 10 + (text[pos] - '0');
            ++digits;
            ++pos;
        }
        if (digits == 0 || digits > 3 || value > 255) {
            return std::nullopt;
        }
        address[octet] = static_cast<std::uint8_t>(value);
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    return address;
}

std::string FormatIpv4(const Ipv4Octets& address) {
    std::string text;
    text.reserve(15);
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            text += '.';
        }
        text += std::to_string(address[i]);
    }
    return text;
}

bool NextSearchAddress(Ipv4Octets& address) {
    Ipv4Octets next = address;
    for (int i = 3; i >= 0; --i) {
        if (next[i] < 255) {
            ++next[i];
            address = next;
            return true;
        }
        next[i] = 0;  // carries into the octet before it
    }
    return false;
}

}  // namespace orvalis::engine
