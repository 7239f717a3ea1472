#pragma once
// Text forms of numbers and dates used by the VARIANT conversions.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/ole_locale.h"

namespace orvalis::com {

// An exact decimal read from text: (negative ? -1 : 1) * digits * 10^exponent. digits has
// no leading or trailing zeros; it is empty for zero.
struct Decimal {
    bool negative = false;
    std::string digits;
    int exponent = 0;
};

// Blanks around, a sign, digits with the locale's thousands separators, the locale's decimal
// separator, an exponent. False when the text is not such a number.
bool ParseNumber(std::string_view text, const NumberFormat& fmt, Decimal* out);

// "True" or "False" in any case, with blanks around; false for other text.
bool ParseBoolName(std::string_view text, bool* value);

// value * 10^scale rounded half to even, as a sign and a magnitude; false when the magnitude
// does not fit 64 bits.
bool DecimalToInteger(const Decimal& d, int scale, bool* negative, std::uint64_t* magnitude);
// Nearest double; false when the value is beyond the double range.
bool DecimalToDouble(const Decimal& d, double* out);

// Rounds half to even, as OLE does when it turns a real into an integer.
double RoundHalfEven(double v);

// "%G" with the given significant digits and the locale's decimal separator: "12.5", "1E+20".
std::string FormatReal(double v, int significantDigits, const NumberFormat& fmt);
// A currency value (scaled by 10000) without trailing zeros: "12.5", "-3".
std::string FormatCurrency(std::int64_t scaled, const NumberFormat& fmt);

// Valid DATE values lie strictly between these two.
constexpr double kDateLowerLimit = -657435.0;  // the day before 1 January 100
constexpr double kDateUpperLimit = 2958466.0;  // the day after 31 December 9999

// False when the date is outside the valid range.
bool FormatDate(double date, const DateFormat& fmt, std::string* out);
// Date and/or time in the locale's order, or ISO "YYYY-MM-DD[ T]hh:mm[:ss]".
bool ParseDate(std::string_view text, const DateFormat& fmt, double* out);

}  // namespace orvalis::com
