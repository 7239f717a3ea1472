#pragma once
// Number and date conventions that VARIANT text conversions follow for a locale id.

#include <string>

#include "platform/com/variant.h"

namespace orvalis::com {

enum class DateOrder { MonthDayYear, DayMonthYear, YearMonthDay };

struct NumberFormat {
    std::string decimal = ".";
    std::string thousands = ",";
};

// Dates print as "M/D/YYYY h:mm:ss AM" when the month comes first (en-US and the C locale),
// as "DD.MM.YYYY HH:mm:ss" (with the locale's separator) when the day comes first, and as
// "YYYY-MM-DD HH:mm:ss" when the year does.
struct DateFormat {
    DateOrder order = DateOrder::MonthDayYear;
    char separator = '/';
};

// LOCALE_USER_DEFAULT and LOCALE_SYSTEM_DEFAULT follow the environment (LC_ALL, then
// LC_NUMERIC or LC_TIME, then LANG); LOCALE_INVARIANT and unset variables give the C
// locale with en-US conventions. Other ids map to their usual locale; unknown ids fall
// back to the user's locale.
NumberFormat NumberFormatFor(LCID lcid);
DateFormat DateFormatFor(LCID lcid);

}  // namespace orvalis::com
