/*
 * Converts between text and the number and date values that VARIANT conversions use, following a
 * NumberFormat or DateFormat from the locale code. Numbers are first parsed into an exact Decimal,
 * and DecimalToInteger or DecimalToDouble then round it and check its range on the exact digits.
 * Dates are OLE DATE doubles: the whole part counts days from 30 December 1899 and the fraction is
 * the time of day. A pair of calendar routines on days since 1970-01-01 carries them to and from
 * year, month and day.
 */
#include "platform/com/ole_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace orvalis::com {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Only ASCII letters are folded; every other byte must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// Exponents beyond this only decide between zero and overflow, so they are clamped.
constexpr int kExponentClamp = 100000;

// --- calendar: days relative to 1970-01-01 in the proleptic Gregorian calendar ---

std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so the leap day falls at the end of each year. 146097 is the
    // number of days in a 400-year cycle, and subtracting 719468 makes 1970-01-01 day 0. Example:
    // 2000-03-01 gives era 5, yoe 0 and doy 0, so 5 * 146097 - 719468 = 11017.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

Civil CivilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {y + (m <= 2), m, d};
}

// DATE 0 is midnight of 30 December 1899.
const std::int64_t kOleEpoch = DaysFromCivil(1899, 12, 30);

// m must be 1 to 12 because it indexes the table; ParseDate checks the month before calling.
unsigned DaysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// Reads up to `maxDigits` decimal digits.
bool ReadUnsigned(std::string_view s, std::size_t* pos, int maxDigits, int* value, int* count) {
    // Fails when no digit is read and also when a digit follows the last one read, so "12345" with
    // a limit of 4 is rejected rather than split into 1234 and 5. *pos has still moved on failure.
    int v = 0, n = 0;
    while (*pos < s.size() && IsDigit(s[*pos]) && n < maxDigits) {
        v = v * 10 + (s[*pos] - '0');
        ++*pos;
        ++n;
    }
    if (n == 0 || (*pos < s.size() && IsDigit(s[*pos])))
        return false;
    *value = v;
    *count = n;
    return true;
}

}  // namespace

bool ParseNumber(std::string_view text, const NumberFormat& fmt, Decimal* out) {
    // With '.' and ',' separators, "1,234.50" collects digits "123450" with 2 fraction digits.
    // Trimming zeros leaves "12345", and the exponent becomes 0 - 2 + 1 = -1, giving 1234.5.
    std::string_view s = Trim(text);
    std::size_t pos = 0;
    Decimal d;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        d.negative = s[pos] == '-';
        ++pos;
    }
    std::string digits;
    int fractionDigits = 0;
    bool seenDecimal = false;
    bool seenDigit = false;
    while (pos < s.size()) {
        char c = s[pos];
        if (IsDigit(c)) {
            digits += c;
            if (seenDecimal)
                ++fractionDigits;
            seenDigit = true;
            ++pos;
        } else if (!seenDecimal && s.substr(pos).starts_with(fmt.decimal)) {
            seenDecimal = true;
            pos += fmt.decimal.size();
        } else if (!seenDecimal && seenDigit && !fmt.thousands.empty() &&
                   s.substr(pos).starts_with(fmt.thousands) && pos + fmt.thousands.size() < s.size() &&
                   IsDigit(s[pos + fmt.thousands.size()])) {
            // Group separators are accepted between digits of the whole part, wherever they stand.
            pos += fmt.thousands.size();
        } else {
            break;
        }
    }
    if (!seenDigit)
        return false;
    long exponent = 0;
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
        ++pos;
        bool negativeExponent = false;
        if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
            negativeExponent = s[pos] == '-';
            ++pos;
        }
        if (pos >= s.size() || !IsDigit(s[pos]))
            return false;
        while (pos < s.size() && IsDigit(s[pos])) {
            // The clamp keeps the long from overflowing on very long exponents; an exponent this
            // large already lies far outside the double and 64-bit ranges.
            exponent = std::min<long>(exponent * 10 + (s[pos] - '0'), kExponentClamp);
            ++pos;
        }
        if (negativeExponent)
            exponent = -exponent;
    }
    if (pos != s.size())
        return false;

    std::size_t first = digits.find_first_not_of('0');
    // Every zero value, "-0" included, becomes empty digits with a positive sign.
    if (first == std::string::npos) {
        d.digits.clear();
        d.exponent = 0;
        d.negative = false;
    } else {
        std::size_t last = digits.find_last_not_of('0');
        d.digits = digits.substr(first, last - first + 1);
        // The exponent also takes in the trailing zeros trimmed from digits.
        long e = exponent - fractionDigits + static_cast<long>(digits.size() - 1 - last);
        d.exponent = static_cast<int>(std::clamp<long>(e, -4 * kExponentClamp, 4 * kExponentClamp));
    }
    *out = std::move(d);
    return true;
}

bool ParseBoolName(std::string_view text, bool* value) {
    std::string_view s = Trim(text);
    if (EqualsNoCase(s, "true")) {
        *value = true;
        return true;
    }
    if (EqualsNoCase(s, "false")) {
        *value = false;
        return true;
    }
    return false;
}

// At scale 4, 1.23456 is digits "123456" with exponent -5, so e = -1 and five whole digits give
// 12345; the next digit, 6, rounds this up to 12346. At scale 0, 2.5 gives 2 and 3.5 gives 4,
// since a lone 5 rounds to the even neighbour.
bool DecimalToInteger(const Decimal& d, int scale, bool* negative, std::uint64_t* magnitude) {
    *negative = d.negative;
    *magnitude = 0;
    if (d.digits.empty())
        return true;
    const long e = static_cast<long>(d.exponent) + scale;
    const long length = static_cast<long>(d.digits.size());
    const long wholeDigits = length + e;  // digits before the decimal point
    // 2^64 - 1 has 20 digits, so more whole digits cannot fit; shorter values are still checked
    // digit by digit in push.
    if (wholeDigits > 20)
        return false;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t v = 0;
    auto push = [&](unsigned digit) {
        if (v > (kMax - digit) / 10)
            return false;
        v = v * 10 + digit;
        return true;
    };
    for (long i = 0; i < wholeDigits; ++i) {
        unsigned digit = i < length ? static_cast<unsigned>(d.digits[i] - '0') : 0;
        if (!push(digit))
            return false;
    }
    if (wholeDigits < length) {
        // The fraction has no trailing zeros, so more than one digit means "more than the first".
        long firstFraction = std::max<long>(wholeDigits, -1);
        bool up = false;
        if (firstFraction >= 0) {
            unsigned f = static_cast<unsigned>(d.digits[firstFraction] - '0');
            bool more = length - firstFraction > 1;
            up = f > 5 || (f == 5 && (more || (v & 1u)));
        }
        if (up) {
            if (v == kMax)
                return false;
            ++v;
        }
    }
    *magnitude = v;
    return true;
}

bool DecimalToDouble(const Decimal& d, double* out) {
    if (d.digits.empty()) {
        *out = 0.0;
        return true;
    }
    // from_chars parses the exact decimal text and returns the correctly rounded double: digits
    // "15" with exponent -1 become "15e-1", which is 1.5.
    std::string text = d.digits + "e" + std::to_string(d.exponent);
    double v = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc::result_out_of_range) {
        // Too small to represent is zero; too large is an overflow.
        if (static_cast<long>(d.digits.size()) + d.exponent > 0)
            return false;
        v = 0.0;
    } else if (ec != std::errc() || !std::isfinite(v)) {
        return false;
    }
    *out = d.negative ? -v : v;
    return true;
}

// Uses floor, so negative values work as well: -2.5 has floor -3 and fraction 0.5, and because -3
// is odd the result is -2. For 2.5 the result is 2.
double RoundHalfEven(double v) {
    if (!std::isfinite(v))
        return v;
    double floor = std::floor(v);
    double diff = v - floor;
    if (diff > 0.5)
        return floor + 1.0;
    if (diff < 0.5)
        return floor;
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

std::string FormatReal(double v, int significantDigits, const NumberFormat& fmt) {
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v < 0 ? "-Infinity" : "Infinity";
    if (v == 0.0)
        return "0";  // also for -0
    char buf[64];
    // Notation is chosen as by %g, and the exponent letter is then uppercased, so 1e20 with 15
    // digits prints "1E+20".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, significantDigits);
    std::string out;
    for (char* p = buf; p != end; ++p) {
        if (*p == '.') {
            out += fmt.decimal;
        } else {
            out += *p == 'e' ? 'E' : *p;
        }
    }
    return out;
}

std::string FormatCurrency(std::int64_t scaled, const NumberFormat& fmt) {
    // Negating in unsigned arithmetic also covers the most negative int64. Example: -35000 is 3
    // whole units with fraction 5000, printed "5000" and trimmed to "5", giving "-3.5".
    std::uint64_t mag =
        scaled < 0 ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
    std::string out = scaled < 0 ? "-" : "";
    out += std::to_string(mag / 10000);
    unsigned fraction = static_cast<unsigned>(mag % 10000);
    if (fraction != 0) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%04u", fraction);
        std::string digits(buf);
        digits.erase(digits.find_last_not_of('0') + 1);
        out += fmt.decimal;
        out += digits;
    }
    return out;
}

bool FormatDate(double date, const DateFormat& fmt, std::string* out) {
    if (!(date > kDateLowerLimit && date < kDateUpperLimit))
        return false;
    // The whole part counts days from the epoch; the fraction's size is the time of day,
    // also for dates before the epoch (-1.25 is 29 December 1899, 06:00).
    double whole = std::trunc(date);
    auto day = static_cast<std::int64_t>(whole);
    // Seconds round to the nearest, so a fraction just below 1 can reach 86400. That is carried
    // into the day count, except on 31 December 9999, where the time is held at 23:59:59.
    auto seconds = static_cast<std::int64_t>(std::llround(std::fabs(date - whole) * 86400.0));
    if (seconds >= 86400) {
        if (day + kOleEpoch < DaysFromCivil(9999, 12, 31)) {
            seconds -= 86400;
            ++day;
        } else {
            seconds = 86399;
        }
    }
    Civil c = CivilFromDays(day + kOleEpoch);
    int h = static_cast<int>(seconds / 3600), m = static_cast<int>(seconds / 60 % 60),
        s = static_cast<int>(seconds % 60);
    char datePart[32] = "";
    char timePart[32] = "";
    const char sep = fmt.separator;
    switch (fmt.order) {
        case DateOrder::MonthDayYear:
            std::snprintf(datePart, sizeof datePart, "%u%c%u%c%lld", c.month, sep, c.day, sep,
                          static_cast<long long>(c.year));
            // The month-first form uses an unpadded 12-hour clock: hour 0 prints as 12 AM and hour
            // 13 as 1 PM.
            std::snprintf(timePart, sizeof timePart, "%d:%02d:%02d %s", h % 12 == 0 ? 12 : h % 12, m, s,
                          h < 12 ? "AM" : "PM");
            break;
        case DateOrder::DayMonthYear:
            std::snprintf(datePart, sizeof datePart, "%02u%c%02u%c%04lld", c.day, sep, c.month, sep,
                          static_cast<long long>(c.year));
            std::snprintf(timePart, sizeof timePart, "%02d:%02d:%02d", h, m, s);
            break;
        case DateOrder::YearMonthDay:
            std::snprintf(datePart, sizeof datePart, "%04lld%c%02u%c%02u", static_cast<long long>(c.year),
                          sep, c.month, sep, c.day);
            std::snprintf(timePart, sizeof timePart, "%02d:%02d:%02d", h, m, s);
            break;
    }
    // As OLE prints them: day 0 is a time alone, midnight is a date alone.
    if (day == 0) {
        *out = timePart;
    } else if (seconds == 0) {
        *out = datePart;
    } else {
        *out = std::string(datePart) + " " + timePart;
    }
    return true;
}

// A three-part date is tried first; if it does not match, the whole text is read again as a time
// alone. A first part of three or four digits always means year-month-day, so "2024-01-05" reads
// the same in every locale. Otherwise fmt.order decides, and "3/4/25" is 4 March 2025 month-first
// or 3 April 2025 day-first.
bool ParseDate(std::string_view text, const DateFormat& fmt, double* out) {
    std::string_view s = Trim(text);
    std::size_t pos = 0;
    std::int64_t day = 0;
    bool haveDate = false;

    int a = 0, b = 0, c = 0, na = 0, nb = 0, nc = 0;
    std::size_t save = pos;
    if (ReadUnsigned(s, &pos, 4, &a, &na) && pos < s.size() && std::strchr("/.-", s[pos])) {
        char sep = s[pos++];
        if (ReadUnsigned(s, &pos, 4, &b, &nb) && pos < s.size() && s[pos] == sep) {
            ++pos;
            haveDate = ReadUnsigned(s, &pos, 4, &c, &nc);
        }
    }
    if (haveDate) {
        int y, m, d, yearDigits;
        DateOrder order = na >= 3 ? DateOrder::YearMonthDay : fmt.order;
        switch (order) {
            case DateOrder::MonthDayYear:
                m = a, d = b, y = c, yearDigits = nc;
                break;
            case DateOrder::DayMonthYear:
                d = a, m = b, y = c, yearDigits = nc;
                break;
            default:
                y = a, m = b, d = c, yearDigits = na;
                break;
        }
        // Two-digit years: 00-29 are this century, 30-99 the last, as OLE reads them.
        if (yearDigits <= 2)
            y += y < 30 ? 2000 : 1900;
        // The month range is checked before DaysInMonth, which indexes by month. A year below 100
        // can come only from three- or four-digit input such as "0099".
        if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1 || static_cast<unsigned>(d) > DaysInMonth(y, m)) {
            return false;
        }
        day = DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) - kOleEpoch;
        if (pos == s.size()) {
            *out = static_cast<double>(day);
            return true;
        }
        // Date and time are separated by blanks or an ISO 'T'.
        std::size_t gap = pos;
        while (pos < s.size() && IsBlank(s[pos]))
            ++pos;
        // The 'T' is accepted only directly after the date, with no blank before it.
        if (pos == gap && pos < s.size() && (s[pos] == 'T' || s[pos] == 't'))
            ++pos;
        if (pos == gap)
            return false;
    } else {
        // Without a full date, any digits the attempt consumed are given back, so they can be read
        // as the hour.
        pos = save;
    }

    int h = 0, m = 0, sec = 0, n = 0;
    if (!ReadUnsigned(s, &pos, 2, &h, &n) || pos >= s.size() || s[pos] != ':')
        return false;
    ++pos;
    // Hours take one or two digits, but minutes and seconds need exactly two: "9:05" passes and
    // "9:5" fails.
    if (!ReadUnsigned(s, &pos, 2, &m, &n) || n != 2)
        return false;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!ReadUnsigned(s, &pos, 2, &sec, &n) || n != 2)
            return false;
    }
    while (pos < s.size() && IsBlank(s[pos]))
        ++pos;
    std::string_view suffix = s.substr(pos);
    if (EqualsNoCase(suffix, "AM") || EqualsNoCase(suffix, "PM")) {
        if (h < 1 || h > 12)
            return false;
        // 12 AM becomes 0 and 12 PM stays 12, because 12 % 12 is 0 and 12 is added only for PM.
        h = h % 12 + (EqualsNoCase(suffix, "PM") ? 12 : 0);
    } else if (!suffix.empty()) {
        return false;
    }
    if (h > 23 || m > 59 || sec > 59)
        return false;
    double time = (h * 3600 + m * 60 + sec) / 86400.0;
    // Before the epoch the time of day moves the value away from zero, like the days do.
    *out = day >= 0 ? static_cast<double>(day) + time : static_cast<double>(day) - time;
    return true;
}

}  // namespace orvalis::com
