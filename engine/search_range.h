#pragma once
// Dotted IPv4 text and the walk of the network search over an address range.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvalis::engine {

using Ipv4Octets = std::array<std::uint8_t, 4>;

// Four decimal octets 0 to 255 separated by dots, nothing else; nullopt otherwise.
std::optional<Ipv4Octets> ParseDottedIpv4(std::string_view text);
std::string FormatIpv4(const Ipv4Octets& address);

// The next address of a search: the last octet counts up and carries at 256 into the octet before
// it. False, with the address left as it was, when the first octet would pass 255.
bool NextSearchAddress(Ipv4Octets& address);

// Octet by octet, the first octet first.
inline bool AddressAbove(const Ipv4Octets& a, const Ipv4Octets& b) {
    return a > b;
}

}  // namespace orvalis::engine
