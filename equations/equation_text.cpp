/*
 * Rewrites each "val(" name ")" into two texts: one with the name in plain quotes for display, one
 * with it as an escaped script literal for compiling, and records each name once in order of first
 * use. The name is the trimmed text up to the nearest ")". ScriptStringLiteral does the escaping
 * and WrapAsFunction turns the script text into the body of MyFunc.
 */
#include "equations/equation_text.h"

#include <algorithm>

namespace orvalis::equations {
namespace {

constexpr std::string_view kValOpen = "val(";

bool IsWhite(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsWhite(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsWhite(s.back()))
        s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<RewrittenEquation> RewriteEquation(std::string_view text) {
    RewrittenEquation out;
    std::string_view rest = text;
    for (;;) {
        const auto open = rest.find(kValOpen);
        if (open == std::string_view::npos)
            break;
        // The nearest ")" after the opening: "val( A )+1" gives name "A", stored val("A")+1 and
        // script val("A")+1.
        const auto close = rest.find(')', open);
        if (close == std::string_view::npos)
            return std::nullopt;
        const auto nameStart = open + kValOpen.size();
        const std::string_view name = Trim(rest.substr(nameStart, close - nameStart));
        const std::string_view head = rest.substr(0, nameStart);

        // head carries everything before the match plus "val(" itself, so the text between matches
        // is kept unchanged.
        out.stored.append(head).append("\"").append(name).append("\")");
        out.script.append(head).append(ScriptStringLiteral(name)).append(")");
        // Linear search keeps first-use order; "val(A)+val(A)" records A once.
        if (std::find(out.names.begin(), out.names.end(), name) == out.names.end())
            out.names.emplace_back(name);
        rest.remove_prefix(close + 1);
    }
    out.stored.append(rest);
    out.script.append(rest);
    return out;
}

std::string ScriptStringLiteral(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c == 0x7F) {
            out.append("\\x").push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // U+2028 and U+2029 end a line inside a script string literal.
            out.append(static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
            i += 2;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
    return out;
}

std::string WrapAsFunction(std::string_view body) {
    // The engine looks up MyFunc by this name after running the declaration.
    std::string out = "function MyFunc(){ ";
    out.append(body).append("}");
    return out;
}

}  // namespace orvalis::equations
