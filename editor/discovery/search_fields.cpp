/*
 * Checks and converts the Search Network fields without widgets. Strict readers (ParseIpv4,
 * WholeNumber) serve typed input, while the atoi-like readers let AutoDiscoveryRange turn any
 * address and mask text into a range. CheckSearchFields tests in a fixed order and fills the
 * request before its last three checks, so the caller can remember the typed range even when those
 * checks fail. The remembered range is one process-wide value guarded by a mutex.
 */
#include "editor/discovery/search_fields.h"

#include <charconv>
#include <mutex>
#include <vector>

#include "editor/discovery/discovery_texts.h"

namespace orvalis::editor::discovery {

namespace {

// Only the first occurrence of the marker is replaced.
std::string Replace(std::string text, std::string_view marker, std::string_view value) {
    const auto at = text.find(marker);
    if (at != std::string::npos)
        text.replace(at, marker.size(), value);
    return text;
}

// This yields "Please enter an integer between 1000 and 4000."
std::string RangeMessage() {
    return Replace(Replace(std::string(text::kRangeMessage), "%1", std::to_string(kMinTimeOutMs)), "%2",
                   std::to_string(kMaxTimeOutMs));
}

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// A whole decimal integer (blanks around it allowed); nullopt for anything else.
std::optional<long> WholeNumber(std::string_view s) {
    // from_chars rejects a leading '+', so it is removed first; "-5" parses and is then rejected
    // by the range check.
    s = Trim(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    long value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Blank text or a lone "+" gives nullopt, and so does trailing text such as "1000ms".
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

// As C's atoi reads a part: blanks, a sign, then as many digits as there are; the value wraps, so
// its low 8 bits are those of the number written.
std::uint8_t LooseOctet(std::string_view s) {
    // For example, "300" gives 300 & 0xFF = 44, "-1" gives 255, and "abc" gives 0; unsigned
    // arithmetic makes the wrap well defined.
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    std::uint32_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        value = value * 10 + static_cast<std::uint32_t>(s[i] - '0');
    if (negative)
        value = 0u - value;
    return static_cast<std::uint8_t>(value & 0xFF);
}

Ipv4 LooseIpv4(std::string_view text) {
    Ipv4 octets{};
    std::size_t part = 0;
    while (part < octets.size()) {
        const auto dot = text.find('.');
        octets[part++] = LooseOctet(text.substr(0, dot));
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    return octets;
}

std::mutex g_rangeMutex;
RememberedRange g_range;

}  // namespace

std::string FormatIpv4(const Ipv4& a) {
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]);
}

std::optional<Ipv4> ParseIpv4(std::string_view text) {
    Ipv4 octets{};
    for (std::size_t part = 0; part < octets.size(); ++part) {
        const auto dot = text.find('.');
        // Parts one to three must end at a dot and the fourth must not, so exactly three dots are
        // accepted; "1.2.3" fails at its third part.
        if ((dot == std::string_view::npos) != (part == 3))
            return std::nullopt;
        const std::string_view digits = text.substr(0, dot);
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // Up to three digits are allowed, so "010" reads as 10, but "0001" is rejected.
        if (digits.empty() || digits.size() > 3 || ec != std::errc() ||
            end != digits.data() + digits.size() || value > 255)
            return std::nullopt;
        octets[part] = static_cast<std::uint8_t>(value);
        if (dot != std::string_view::npos)
            text.remove_prefix(dot + 1);
    }
    return octets;
}

Ipv4 RaiseEndToStart(const Ipv4& start, const Ipv4& end) {
    Ipv4 raised = end;
    for (std::size_t i = 0; i < raised.size(); ++i)
        if (raised[i] < start[i])
            raised[i] = start[i];
    return raised;
}

bool StartAboveEnd(const Ipv4& start, const Ipv4& end) {
    return start > end;  // lexicographic over the octets: the order of the addresses
}

FieldCheck CheckSearchFields(const SearchFields& fields) {
    FieldCheck check;
    const auto timeOut = WholeNumber(fields.timeOut);
    // A bad time-out returns before any address is read, so remember stays false.
    if (!timeOut || *timeOut < kMinTimeOutMs || *timeOut > kMaxTimeOutMs) {
        check.outcome = FieldCheck::Outcome::BadTimeOut;
        check.message = RangeMessage();
        return check;
    }
    if (!fields.start || !fields.end) {
        check.outcome = FieldCheck::Outcome::BadAddress;
        check.message = text::kEnterValidAddress;
        return check;
    }
    // Set before the zero, range and community checks, so those outcomes still carry the addresses
    // to remember.
    check.remember = true;
    check.request.startIp = FormatIpv4(*fields.start);
    check.request.endIp = FormatIpv4(*fields.end);
    check.request.timeOutMs = *timeOut;
    check.request.community = fields.community;
    if (check.request.startIp == "0.0.0.0" || check.request.endIp == "0.0.0.0") {
        check.outcome = FieldCheck::Outcome::BadAddress;
        check.message = text::kEnterValidAddress;
    } else if (StartAboveEnd(*fields.start, *fields.end)) {
        check.outcome = FieldCheck::Outcome::BadRange;
        check.message = text::kInvalidRange;
    } else if (fields.community.empty()) {
        check.outcome = FieldCheck::Outcome::BadCommunity;
        check.message = text::kEnterValidCommunity;
    }
    return check;
}

RememberedRange Remembered() {
    std::lock_guard lock(g_rangeMutex);
    return g_range;
}

void Remember(const RememberedRange& range) {
    std::lock_guard lock(g_rangeMutex);
    g_range = range;
}

RememberedRange AutoDiscoveryRange(std::string_view address, std::string_view netMask) {
    const Ipv4 ip = LooseIpv4(address);
    const Ipv4 mask = LooseIpv4(netMask);
    RememberedRange range;
    for (std::size_t i = 0; i < ip.size(); ++i) {
        range.start[i] = static_cast<std::uint8_t>(ip[i] & mask[i]);
        range.end[i] = static_cast<std::uint8_t>(range.start[i] | static_cast<std::uint8_t>(~mask[i]));
    }
    range.start[3] |= 1;
    return range;
}

}  // namespace orvalis::editor::discovery
