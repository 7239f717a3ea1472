#pragma once
// The "Search Network" dialog's fields without the widgets: IPv4 addresses as four octets, the
// coupling of the end address to the start address, the checks that Begin makes before it asks
// the server, the range that the editor remembers between two openings of the dialog, and the
// range that another program's AutoDiscovery(address, net mask) asks for.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvalis::editor::discovery {

using Ipv4 = std::array<std::uint8_t, 4>;

// "%d.%d.%d.%d".
std::string FormatIpv4(const Ipv4& address);
// Strict dotted decimal (four parts of 0 to 255); nullopt for anything else.
std::optional<Ipv4> ParseIpv4(std::string_view text);

// Octet by octet, every end octet below its start octet is raised to it.
Ipv4 RaiseEndToStart(const Ipv4& start, const Ipv4& end);

// True when `start` lies above `end` (compared octet by octet, as addresses).
bool StartAboveEnd(const Ipv4& start, const Ipv4& end);

// What the user typed; a blank address control is nullopt.
struct SearchFields {
    std::optional<Ipv4> start;
    std::optional<Ipv4> end;
    std::string timeOut;
    std::string community;
};

// What the server is asked for once the fields passed.
struct SearchRequest {
    std::string startIp;
    std::string endIp;
    long timeOutMs = 0;
    std::string community;
};

struct FieldCheck {
    enum class Outcome {
        Ok,
        BadTimeOut,    // the range message; nothing remembered
        BadAddress,    // "Enter valid IP Address"
        BadRange,      // the start lies above the end
        BadCommunity,  // "Enter valid Community"
    };
    Outcome outcome = Outcome::Ok;
    std::string message;  // the text to show when not Ok
    SearchRequest request;
    // Whether the addresses were taken as the remembered range (they are once both are filled in).
    bool remember = false;
};

constexpr long kMinTimeOutMs = 1000;
constexpr long kMaxTimeOutMs = 4000;

// Begin's checks in their order: the time-out first, then blank addresses, then 0.0.0.0, then the
// range, then the community.
FieldCheck CheckSearchFields(const SearchFields& fields);

// The range shown when the dialog opens; kept once per editor process, never saved.
struct RememberedRange {
    Ipv4 start{};
    Ipv4 end{};
};
RememberedRange Remembered();
void Remember(const RememberedRange& range);

// AutoDiscovery's arithmetic: both texts split at "." into up to four parts, each a decimal
// integer whose low 8 bits are the octet (a missing or unreadable part is 0; parts after the
// fourth are ignored). Start = address AND mask with the lowest bit of its last octet set; end =
// (address AND mask) OR (NOT mask).
RememberedRange AutoDiscoveryRange(std::string_view address, std::string_view netMask);

}  // namespace orvalis::editor::discovery
