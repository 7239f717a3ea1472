#include "store/name_order.h"

#include <locale.h>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace stockroll {
namespace {

// The collation in force: null means byte order (the "C" locale or none installed).
struct Collation {
    locale_t locale = nullptr;

    Collation() { Choose(UserLocaleName()); }
    ~Collation() { Free(); }

    static std::string UserLocaleName() {
        for (const char* var : {"LC_ALL", "LC_COLLATE", "LANG"}) {
            const char* value = std::getenv(var);
            if (value && *value)
                return value;
        }
        return "C";
    }
    bool Choose(const std::string& name) {
        Free();
        if (name.empty() || name == "C" || name == "POSIX")
            return true;
        locale = newlocale(LC_COLLATE_MASK, name.c_str(), static_cast<locale_t>(nullptr));
        return locale != nullptr;
    }
    void Free() {
        if (locale)
            freelocale(locale);
        locale = nullptr;
    }
};

Collation& Current() {
    static Collation collation;
    return collation;
}

}  // namespace

int CompareNames(const std::string& a, const std::string& b) {
    if (locale_t loc = Current().locale) {
        // Names with zero bytes collate by their first part, then by their bytes.
        int c = strcoll_l(a.c_str(), b.c_str(), loc);
        if (c != 0)
            return c;
    }
    return a.compare(b);
}

bool SetCollationLocale(const std::string& name) {
    return Current().Choose(name.empty() ? Collation::UserLocaleName() : name);
}

}  // namespace stockroll
