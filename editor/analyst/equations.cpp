/*
 * Builds the equation texts for the per-port percentage and status tags and for the switch status
 * tag by filling placeholders in fixed templates with ReplaceAll. It also reads and rewrites the
 * settings kept inside finished equations. The green and yellow thresholds sit after their markers
 * up to the next ";". The exclusion list sits in a comment at the start of the switch equation, so
 * ExclusionText can recover what SwitchStatusEquation was given, and ParseExclusionList turns it
 * into port numbers, with ToShort checking each number.
 */
#include "editor/analyst/equations.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "editor/analyst/texts.h"
#include "platform/com/variant.h"

namespace orvalis::editor::analyst {

namespace {

// The inbound equation; "{sep}" and "%%" name the port's counters, "{x1}", "{x2}" and "{y1}" stand
// for the line that turns a negative counter difference into the traffic it stands for.
constexpr std::string_view kInboundTemplate =
    "x1=val(ifInUcastPkts{sep}%%)-val(ifInUcastPkts{sep}%%$iHist.pre);{x1}"
    "x2=val(ifInNUcastPkts{sep}%%)-val(ifInNUcastPkts{sep}%%$iHist.pre);{x2}"
    "x=(x1+x2)*16;"
    "y1=val(ifInOctets{sep}%%)-val(ifInOctets{sep}%%$iHist.pre);{y1}"
    "y=y1*0.8;"
    "t=val(ifOutUcastPkts{sep}%%$iHist.dTm);if(t<=0) t=1;"
    "n=val(ifSpeed{sep}%%)/1000;if(n<=0) n=100000000;"
    "rv=Math.round(((y+x)/t)/n);if(rv>100) rv=100;return rv;";

constexpr std::string_view kStatusTemplate =
    "/*REPLACE*/GREEN=10;/*REPLACE*/YELLOW=15;x=2;if(val(NetworkAnalyst.buPctIn.%%$iHist.moveavg)<YELLOW)x=1;"
    "if(val(NetworkAnalyst.buPctIn.%%$iHist.moveavg)<GREEN)x=0;return x;";

// A negative difference is set to 0 for a 64-bit counter and has 2^32 added for a 32-bit one: old
// 4294967000 and new 200 give -4294966800, which becomes 496.
std::string Correction(std::string_view var, CounterWidth width) {
    const std::string v(var);
    if (width == CounterWidth::Bits64)
        return "if(" + v + "<0)" + v + "=0;";
    return "if(" + v + "<0)" + v + "+=4294967296;";
}

// A 16-bit signed integer written in decimal with an optional sign, and nothing else.
bool ToShort(std::string_view text, int* out) {
    // The sign is dropped before the digit check and applied again from text.front(), so "-12"
    // gives -12 and "+7" gives 7; "-", "" and "1.5" are rejected.
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // Allowing at most six digits keeps from_chars within int before the range test: "1234567"
    // fails here, and "99999" fails the range test below.
    if (digits.size() > 6)
        return false;
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (text.front() == '-')
        value = -value;
    if (value < -32768 || value > 32767)
        return false;
    *out = value;
    return true;
}

}  // namespace

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
    if (from.empty())
        return text;
    // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
    // again: ReplaceAll("aa", "a", "ab") gives "abab".
    for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
        text.replace(pos, from.size(), to);
    return text;
}

std::string PortText(int port) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", port);
    return buf;
}

std::string PercentEquation(Direction direction, std::string_view pp, std::string_view sep,
                            const CounterWidths& widths) {
    // The corrections go in before "%%" and "{sep}" are replaced, and "%%" before "{sep}": for
    // port "03" and sep "." the text reads val(ifInOctets.03).
    std::string text(kInboundTemplate);
    text = ReplaceAll(std::move(text), "{x1}", Correction("x1", widths.unicast));
    text = ReplaceAll(std::move(text), "{x2}", Correction("x2", widths.nonUnicast));
    text = ReplaceAll(std::move(text), "{y1}", Correction("y1", widths.octets));
    if (direction == Direction::Outbound) {
        // Both directions take the delta time of ifOutUcastPkts, so it is kept apart from the swap.
        text = ReplaceAll(std::move(text), "ifOutUcastPkts{sep}", "{dtime}");
        text = ReplaceAll(std::move(text), "ifInUcastPkts", "ifOutUcastPkts");
        text = ReplaceAll(std::move(text), "ifInNUcastPkts", "ifOutNUcastPkts");
        text = ReplaceAll(std::move(text), "ifInOctets", "ifOutOctets");
        text = ReplaceAll(std::move(text), "{dtime}", "ifOutUcastPkts{sep}");
    }
    text = ReplaceAll(std::move(text), "%%", pp);
    return ReplaceAll(std::move(text), "{sep}", sep);
}

// The status equation returns 0 when the average is below GREEN, 1 when it is below YELLOW, and 2
// otherwise. An average of 12 gives 1: not below 10, but below 15.
std::string StatusEquation(std::string_view pp) {
    return ReplaceAll(std::string(kStatusTemplate), "%%", pp);
}

std::string SwitchStatusEquation(std::string_view exclusion, int ports, const std::set<int>& excluded) {
    std::string text =
        std::string(kExcludeStart) + std::string(exclusion) + std::string(kExcludeEnd) + "m=0;";
    // For 3 ports with {2} excluded, the body takes the maximum of buStat.01 and buStat.03,
    // starting from m=0; with 0 ports the equation returns 0.
    for (int p = 1; p <= ports; ++p) {
        if (excluded.count(p))
            continue;
        text += "t=val(NetworkAnalyst.buStat." + PortText(p) + ");if(t>m)m=t;";
    }
    return text + "return m;";
}

double ReadThreshold(std::string_view equation, std::string_view marker) {
    const std::size_t at = equation.find(marker);
    if (at == std::string_view::npos)
        return 0;
    const std::size_t start = at + marker.size();
    const std::size_t end = equation.find(';', start);
    if (end == std::string_view::npos)
        return 0;
    // The text between the marker and ";" is converted to double through a Variant: "12" gives 12,
    // and a failed conversion gives 0.
    Variant number(equation.substr(start, end - start));
    if (FAILED(number.ChangeType(VT_R8)))
        return 0;
    return number.dblVal;
}

std::string WriteThresholds(std::string_view equation, double green, double yellow) {
    std::string text(equation);
    for (auto [marker, value] : {std::pair{kGreenMarker, green}, std::pair{kYellowMarker, yellow}}) {
        const std::size_t at = text.find(marker);
        if (at == std::string::npos)
            continue;
        const std::size_t end = text.find(';', at + marker.size());
        if (end == std::string::npos)
            continue;
        char number[64];
        // %.0f rounds to a whole number, so 12.6 is written as 13. Every occurrence of the old
        // marker-and-number text is replaced, not only the first.
        std::snprintf(number, sizeof number, "%.0f", value);
        const std::string old = text.substr(at, end - at);
        text = ReplaceAll(std::move(text), old, std::string(marker) + number);
    }
    return text;
}

std::string ExclusionText(std::string_view equation) {
    const std::size_t at = equation.find(kExcludeStart);
    if (at == std::string_view::npos)
        return {};
    const std::size_t start = at + kExcludeStart.size();
    const std::size_t end = equation.find(kExcludeEnd, start);
    if (end == std::string_view::npos)
        return {};
    return std::string(equation.substr(start, end - start));
}

std::set<int> ParseExclusionList(std::string_view text,
                                 const std::function<void(const std::string&)>& report) {
    std::string list;
    // Blanks are removed before splitting, so "9 - 11" is read as "9-11".
    std::copy_if(text.begin(), text.end(), std::back_inserter(list),
                 [](char c) { return c != ' ' && c != '\t'; });
    // A rejected number is reported with its text and stands for -1, whether alone or as a range
    // end.
    auto number = [&](std::string_view s) {
        int value = -1;
        if (!ToShort(s, &value)) {
            if (report)
                report(ReplaceAll(texts::kExclusionInvalidNumber, "%s", s));
            value = -1;
        }
        return value;
    };
    std::set<int> ports;
    std::size_t start = 0;
    while (start < list.size()) {
        const std::size_t comma = list.find(',', start);
        const std::size_t end = comma == std::string::npos ? list.size() : comma;
        const std::string_view element = std::string_view(list).substr(start, end - start);
        // An empty element, as in ",1" or "1,,2", stops the parse with the ports gathered so far;
        // a trailing comma, as in "1,", just ends the loop.
        if (element.empty()) {
            if (report)
                report(texts::kExclusionSyntaxError);
            break;
        }
        const std::size_t dash = element.find('-');
        // A dash at the start is a sign, so "-3" is the single number -3, while "11-9" inserts 9,
        // 10 and 11.
        if (dash != std::string_view::npos && dash != 0) {
            const int a = number(element.substr(0, dash));
            const int b = number(element.substr(dash + 1));
            for (int p = std::min(a, b); p <= std::max(a, b); ++p)
                ports.insert(p);
        } else {
            ports.insert(number(element));
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return ports;
}

std::string Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

int PortOfTagName(std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos)
        return 0;
    int port = 0;
    const char* begin = name.data() + dot + 1;
    // from_chars stops at the first non-digit: "buPctIn.07" gives 7, and "buStat." with nothing
    // after the dot gives 0.
    const auto [ptr, ec] = std::from_chars(begin, name.data() + name.size(), port);
    if (ec != std::errc() || ptr == begin)
        return 0;
    return port;
}

}  // namespace orvalis::editor::analyst
