#pragma once
// The equation texts of the bandwidth-utilisation tags, and the settings kept inside them: the
// green and yellow thresholds of a port status equation and the exclusion list at the start of
// the switch status equation. Pure text work, no store.

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace orvalis::editor::analyst {

enum class Direction { Inbound, Outbound };

// How a counter's change over one poll interval is taken when the new value is below the old.
enum class CounterWidth {
    Bits32,  // a 32-bit counter wrapped: 2^32 is added (ifInOctets of a busy gigabit port wraps in 34 s)
    Bits64,  // a 64-bit counter does not wrap in practice: a drop is a reset and counts as no change
};

// The width of each of the three counters of one direction.
struct CounterWidths {
    CounterWidth unicast = CounterWidth::Bits32;
    CounterWidth nonUnicast = CounterWidth::Bits32;
    CounterWidth octets = CounterWidth::Bits32;
};

inline constexpr std::string_view kGreenMarker = "/*REPLACE*/GREEN=";
inline constexpr std::string_view kYellowMarker = "/*REPLACE*/YELLOW=";
inline constexpr std::string_view kExcludeStart = "/*EXCLUDE:";
inline constexpr std::string_view kExcludeEnd = "*/";
inline constexpr int kGeneratedGreen = 10;
inline constexpr int kGeneratedYellow = 15;
inline constexpr int kGeneratedPoints = 30;

// "07" for port 7.
std::string PortText(int port);

// The percent equation of one port and direction; sep is "." or "".
std::string PercentEquation(Direction direction, std::string_view pp, std::string_view sep,
                            const CounterWidths& widths = {});
// The status equation of one port, with the generated thresholds.
std::string StatusEquation(std::string_view pp);
// "/*EXCLUDE:" + exclusion + "*/m=0;" then the highest status of ports 1..ports not excluded.
std::string SwitchStatusEquation(std::string_view exclusion, int ports, const std::set<int>& excluded);

// The number after a marker up to the next ";", read with the user's locale; 0 when the marker or
// the ";" is missing or the text is not a number.
double ReadThreshold(std::string_view equation, std::string_view marker);
// Both thresholds written as whole numbers after their markers; the rest is kept.
std::string WriteThresholds(std::string_view equation, double green, double yellow);

// The text between "/*EXCLUDE:" and the next "*/"; empty when either is missing.
std::string ExclusionText(std::string_view equation);

// Parses "1,5,9-11": blanks and tabs are ignored, a range may be given either way round. An empty
// element reports kExclusionSyntaxError and ends the parsing; a number that is not a 16-bit integer
// reports kExclusionInvalidNumber and counts as -1. What was parsed is returned either way.
std::set<int> ParseExclusionList(std::string_view text,
                                 const std::function<void(const std::string&)>& report);

// The text trimmed of white space at both ends.
std::string Trimmed(std::string_view text);

// The port of a tag name: the decimal number right after its first "."; 0 when none.
int PortOfTagName(std::string_view name);

// Every occurrence of `from` in `text` replaced by `to`.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);

}  // namespace orvalis::editor::analyst
