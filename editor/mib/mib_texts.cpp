/*
 * Fills message formats by plain substitution; FormatInt turns its integer into decimal text
 * first.
 */
#include "editor/mib/mib_texts.h"

namespace orvalis::mib {

std::string Format(const char* format, std::initializer_list<std::string_view> args) {
    std::string out;
    auto next = args.begin();
    for (const char* p = format; *p; ++p) {
        // Once the arguments run out, any later placeholder is copied as written.
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'd') && next != args.end()) {
            out += *next++;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string FormatInt(const char* format, long long value) {
    const std::string number = std::to_string(value);
    return Format(format, {number});
}

}  // namespace orvalis::mib
