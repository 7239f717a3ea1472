/*
 * Works out the decimal and thousands separators, and the day-month-year order with its date
 * separator, that text conversions use for a locale id. NumberFormatFor and DateFormatFor turn the
 * id into a locale name, taken from the built-in table or from the environment, and then go
 * through Cached, which loads the data once per name and LOCPATH value. Loading asks the C library
 * for installed locale data. The table supplies values only when newlocale cannot open the name,
 * and C or POSIX names keep the struct defaults.
 */
#include "platform/com/ole_locale.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

namespace orvalis::com {
namespace {

// Conventions of the locales programs here are most likely to meet. They back up the
// locale ids, and names whose locale data is not installed on this machine; installed
// data always wins.
struct KnownLocale {
    LCID lcid;
    const char* name;
    const char* decimal;
    const char* thousands;
    DateOrder order;
    char separator;
};

// Rows are matched both by full name and by language alone, so for each language the first row
// listed also serves its other regions: "de_LU" resolves to the de_DE row, not de_AT.
constexpr KnownLocale kKnown[] = {
    {0x0409, "en_US", ".", ",", DateOrder::MonthDayYear, '/'},
    {0x0809, "en_GB", ".", ",", DateOrder::DayMonthYear, '/'},
    {0x0407, "de_DE", ",", ".", DateOrder::DayMonthYear, '.'},
    {0x0C07, "de_AT", ",", ".", DateOrder::DayMonthYear, '.'},
    {0x0807, "de_CH", ".", "'", DateOrder::DayMonthYear, '.'},
    {0x040C, "fr_FR", ",", "\u202F", DateOrder::DayMonthYear, '/'},
    {0x0410, "it_IT", ",", ".", DateOrder::DayMonthYear, '/'},
    {0x0C0A, "es_ES", ",", ".", DateOrder::DayMonthYear, '/'},
    {0x0413, "nl_NL", ",", ".", DateOrder::DayMonthYear, '-'},
    {0x0416, "pt_BR", ",", ".", DateOrder::DayMonthYear, '/'},
    {0x0415, "pl_PL", ",", "\u00A0", DateOrder::DayMonthYear, '.'},
    {0x0419, "ru_RU", ",", "\u00A0", DateOrder::DayMonthYear, '.'},
    {0x041D, "sv_SE", ",", "\u00A0", DateOrder::YearMonthDay, '-'},
    {0x0411, "ja_JP", ".", ",", DateOrder::YearMonthDay, '/'},
    {0x0804, "zh_CN", ".", ",", DateOrder::YearMonthDay, '-'},
};

// LC_ALL overrides the category variable, which overrides LANG; a variable that is set but empty
// is skipped like an unset one, and with none set the result is "C".
std::string EnvLocaleName(const char* category) {
    for (const char* var : {"LC_ALL", category, "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v)
            return v;
    }
    return "C";
}

bool IsCLocale(std::string_view name) {
    return name == "C" || name == "POSIX" || name.starts_with("C.") || name.starts_with("POSIX.");
}

const KnownLocale* KnownByName(std::string_view name) {
    // "de_DE.UTF-8@euro" -> "de_DE", then the language alone.
    std::string_view base = name.substr(0, name.find_first_of(".@"));
    for (const auto& k : kKnown) {
        if (base == k.name)
            return &k;
    }
    // Second pass: "de_LU" fails the exact match, and its language "de" then picks the first row
    // named "de" followed by '_'. starts_with guarantees the row name is at least lang.size()
    // long, so the index reads at most its terminator. The '_' test keeps a lang of "d" from
    // matching "de_DE".
    std::string_view lang = base.substr(0, base.find('_'));
    for (const auto& k : kKnown) {
        if (std::string_view(k.name).starts_with(lang) && k.name[lang.size()] == '_')
            return &k;
    }
    return nullptr;
}

// The two default ids are tested before the table, so they always follow the environment. A listed
// id becomes a name such as "en_GB.UTF-8", and an unlisted id also falls back to the environment.
std::string NameFor(LCID lcid, const char* category) {
    if (lcid == LOCALE_INVARIANT)
        return "C";
    if (lcid != LOCALE_USER_DEFAULT && lcid != LOCALE_SYSTEM_DEFAULT) {
        for (const auto& k : kKnown) {
            if (k.lcid == lcid)
                return std::string(k.name) + ".UTF-8";
        }
    }
    return EnvLocaleName(category);
}

// Loaded locale data is cached by name and search path, so a conversion costs one lookup.
std::string CacheKey(const std::string& name) {
    const char* path = std::getenv("LOCPATH");
    // A changed LOCPATH gives a new key, so data found under another search path is not reused.
    return name + '\n' + (path ? path : "");
}

NumberFormat LoadNumberFormat(const std::string& name) {
    NumberFormat f;
    if (IsCLocale(name))
        return f;
    if (locale_t loc = newlocale(LC_NUMERIC_MASK, name.c_str(), locale_t{})) {
        const char* dec = nl_langinfo_l(RADIXCHAR, loc);
        const char* thou = nl_langinfo_l(THOUSEP, loc);
        if (dec && *dec)
            f.decimal = dec;
        if (thou && *thou) {
            f.thousands = thou;
        } else {
            // Some locales, C among them, report an empty THOUSEP; the group separator is then
            // chosen to differ from the decimal one, "." after a "," decimal and "," otherwise.
            f.thousands = f.decimal == "," ? "." : ",";
        }
        freelocale(loc);
        return f;
    }
    // Reached only when newlocale fails; a name absent from the table keeps the "." and ","
    // defaults.
    if (const KnownLocale* k = KnownByName(name)) {
        f.decimal = k->decimal;
        f.thousands = k->thousands;
    }
    return f;
}

// The order of day, month and year in a strftime date format such as "%d.%m.%Y".
bool DateFormatFromPattern(std::string_view fmt, DateFormat* out) {
    // Only the first date field sets the order, and the separator is the first literal character
    // after it. "%d.%m.%Y" gives day first with '.'. "%d %b %Y" finds a blank, which is none of
    // the three accepted separators, so the day-first default '.' is used.
    int first = -1;  // 0 day, 1 month, 2 year
    char sep = 0;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%') {
            if (first >= 0 && !sep)
                sep = fmt[i];
            continue;
        }
        ++i;
        // Skips flags, width digits and the E and O modifiers, so "%-d" or "%Ey" is read by its
        // conversion letter.
        while (i < fmt.size() && std::strchr("-_0^#EO123456789", fmt[i]))
            ++i;
        if (i >= fmt.size())
            break;
        char c = fmt[i];
        int field = -1;
        if (c == 'd' || c == 'e')
            field = 0;
        if (c == 'm' || c == 'b' || c == 'B' || c == 'h')
            field = 1;
        if (c == 'y' || c == 'Y' || c == 'C' || c == 'G' || c == 'g')
            field = 2;
        if (c == 'D')
            field = 1, sep = '/';
        if (c == 'F')
            field = 2, sep = '-';
        if (field >= 0 && first < 0)
            first = field;
    }
    if (first < 0)
        return false;
    out->order = first == 0   ? DateOrder::DayMonthYear
                 : first == 1 ? DateOrder::MonthDayYear
                              : DateOrder::YearMonthDay;
    if (sep == '/' || sep == '.' || sep == '-') {
        out->separator = sep;
    } else {
        out->separator = out->order == DateOrder::MonthDayYear   ? '/'
                         : out->order == DateOrder::DayMonthYear ? '.'
                                                                 : '-';
    }
    return true;
}

DateFormat LoadDateFormat(const std::string& name) {
    DateFormat f;
    if (IsCLocale(name))
        return f;
    if (locale_t loc = newlocale(LC_TIME_MASK, name.c_str(), locale_t{})) {
        const char* pattern = nl_langinfo_l(D_FMT, loc);
        DateFormat parsed;
        // A pattern with no day, month or year conversion keeps the month-first '/' defaults and
        // does not fall through to the table.
        if (pattern && DateFormatFromPattern(pattern, &parsed))
            f = parsed;
        freelocale(loc);
        return f;
    }
    if (const KnownLocale* k = KnownByName(name)) {
        f.order = k->order;
        f.separator = k->separator;
    }
    return f;
}

template <class Format>
Format Cached(const std::string& name, Format (*load)(const std::string&)) {
    // Each Format type gets its own mutex and map, and entries are never removed. The lock is
    // released while loading, so two threads may load one key at once; emplace then keeps the
    // entry stored first.
    static std::mutex mutex;
    static std::map<std::string, Format> cache;
    std::string key = CacheKey(name);
    {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(key); it != cache.end())
            return it->second;
    }
    Format f = load(name);
    std::lock_guard lock(mutex);
    cache.emplace(key, f);
    return f;
}

}  // namespace

NumberFormat NumberFormatFor(LCID lcid) {
    return Cached(NameFor(lcid, "LC_NUMERIC"), LoadNumberFormat);
}

DateFormat DateFormatFor(LCID lcid) {
    return Cached(NameFor(lcid, "LC_TIME"), LoadDateFormat);
}

}  // namespace orvalis::com
