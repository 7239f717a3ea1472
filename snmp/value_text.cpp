#include "snmp/value_text.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/codepage/codepage.h"

namespace orvalis::snmp {
namespace {

// White space a text may hold; every other byte below 0x20 (form feed and vertical tab among them,
// which MAC addresses hold more often than texts do), and DEL, mark binary values.
bool IsTextControl(unsigned char c) {
    return c == '\t' || c == '\n' || c == '\r';
}

// Whether `bytes` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (n - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// The code points of well-formed UTF-8.
std::u32string CodePoints(std::string_view utf8) {
    std::u32string points;
    points.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t point = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
            point = point << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        points.push_back(point);
        i += length;
    }
    return points;
}

enum class CharClass { Boundary, Letter, Digit, AsciiPunctuation, Symbol };

// Letters of the scripts texts are written in, and the punctuation and symbol blocks around them.
CharClass Classify(char32_t c) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xA0 || c == 0x3000) {
        return CharClass::Boundary;
    }
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            return CharClass::Letter;
        }
        return c >= '0' && c <= '9' ? CharClass::Digit : CharClass::AsciiPunctuation;
    }
    if (c < 0x100) {
        const bool letter = c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
        return letter ? CharClass::Letter : CharClass::Symbol;
    }
    const bool symbol = (c >= 0x2000 && c < 0x2C00) || (c >= 0x2E00 && c < 0x3040) ||
                        (c >= 0xD800 && c < 0xF900) || (c >= 0xFE00 && c < 0xFE70) || c == 0xFEFF ||
                        (c >= 0xFFF0 && c < 0x10000) || (c >= 0x1F000 && c < 0x20000);
    return symbol ? CharClass::Symbol : CharClass::Letter;
}

// Whether a text with characters outside ASCII reads as words rather than as bytes that happen to
// be printable: it holds at least two letters or digits, every letter outside ASCII stands next to
// another letter or on its own between spaces, digits or punctuation, and every symbol outside ASCII
// (degree sign, copyright, currency) stands next to a space, a digit or an end of the text. A MAC
// address read as "h™Í¥ŸÁ" or "è·H:_Ä", a status byte read as "À" or "€", fails.
bool ReadsAsWords(std::string_view utf8) {
    const std::u32string points = CodePoints(utf8);
    std::size_t alphanumeric = 0;
    const auto at = [&](std::size_t i, std::ptrdiff_t step) {
        const auto j = static_cast<std::ptrdiff_t>(i) + step;
        return j < 0 || j >= static_cast<std::ptrdiff_t>(points.size()) ? CharClass::Boundary
                                                                        : Classify(points[j]);
    };
    for (std::size_t i = 0; i < points.size(); ++i) {
        const CharClass here = Classify(points[i]);
        if (here == CharClass::Letter || here == CharClass::Digit) {
            ++alphanumeric;
        }
        if (points[i] < 0x80) {
            continue;
        }
        const CharClass before = at(i, -1);
        const CharClass after = at(i, 1);
        if (here == CharClass::Letter) {
            const auto apart = [](CharClass c) { return c != CharClass::Symbol; };
            if (before != CharClass::Letter && after != CharClass::Letter &&
                !(apart(before) && apart(after))) {
                return false;
            }
        } else if (here == CharClass::Symbol) {
            const auto free = [](CharClass c) { return c == CharClass::Boundary || c == CharClass::Digit; };
            if (!free(before) && !free(after)) {
                return false;
            }
        }
    }
    return alphanumeric >= 2;
}

// Whether UTF-8 text holds a C1 control character (U+0080 to U+009F), which no text does.
bool HasC1Control(std::string_view utf8) {
    for (std::size_t i = 0; i + 1 < utf8.size(); ++i) {
        if (static_cast<unsigned char>(utf8[i]) == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            return true;
        }
    }
    return false;
}

bool HasAlphanumeric(std::string_view ascii) {
    for (const char c : ascii) {
        if (Classify(static_cast<unsigned char>(c)) == CharClass::Letter ||
            Classify(static_cast<unsigned char>(c)) == CharClass::Digit) {
            return true;
        }
    }
    return false;
}

struct CodePageSetting {
    std::mutex mutex;
    std::optional<std::string> codePage;
};

CodePageSetting& Setting() {
    static CodePageSetting setting;
    return setting;
}

}  // namespace

std::string HexText(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    if (bytes.empty()) {
        return text;
    }
    text.resize(bytes.size() * 3 - 1);
    char* out = text.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (i != 0) {
            *out++ = ' ';
        }
        *out++ = kDigits[b >> 4];
        *out++ = kDigits[b & 0x0F];
    }
    return text;
}

std::string OctetStringText(std::string_view bytes, bool binary) {
    if (binary) {
        return HexText(bytes);
    }
    std::string_view text = bytes;
    // A lone zero byte is a binary value, not an empty text.
    const bool terminated = text.size() > 1 && text.back() == '\0';
    if (terminated) {
        text.remove_suffix(1);
    }
    bool ascii = true;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && !IsTextControl(c)) || c == 0x7F) {
            return HexText(bytes);
        }
        ascii = ascii && c < 0x80;
    }
    if (ascii) {
        // A terminated text says something: "`" and its zero byte are two status bytes.
        return !terminated || HasAlphanumeric(text) ? std::string(text) : HexText(bytes);
    }
    std::string converted;
    if (IsUtf8(text)) {
        converted = std::string(text);
    } else {
        // Agents of a Windows host send their texts in its code page, as the device files are written.
        converted = codepage::ToUtf8(text, AgentCodePage());
        // A byte the code page leaves undefined comes back as a replacement character: the value
        // was not text of that code page after all.
        if (converted.find("\xEF\xBF\xBD") != std::string::npos) {
            return HexText(bytes);
        }
    }
    if (HasC1Control(converted) || !ReadsAsWords(converted)) {
        return HexText(bytes);
    }
    return converted;
}

Variant OpaqueValue(std::string_view contents) {
    // net-snmp wraps its application types in an Opaque with a two-byte extension tag: 9F 78 for a
    // float, 9F 79 for a double, each followed by its length and the IEEE value, most significant
    // byte first.
    const auto* p = reinterpret_cast<const unsigned char*>(contents.data());
    if (contents.size() == 7 && p[0] == 0x9F && p[1] == 0x78 && p[2] == 4) {
        const std::uint32_t bits = std::uint32_t{p[3]} << 24 | std::uint32_t{p[4]} << 16 |
                                   std::uint32_t{p[5]} << 8 | std::uint32_t{p[6]};
        Variant value;
        value.vt = VT_R4;
        value.fltVal = std::bit_cast<float>(bits);
        return value;
    }
    if (contents.size() == 11 && p[0] == 0x9F && p[1] == 0x79 && p[2] == 8) {
        std::uint64_t bits = 0;
        for (int i = 3; i < 11; ++i) {
            bits = bits << 8 | p[i];
        }
        return Variant(std::bit_cast<double>(bits));
    }
    return Variant(std::string_view(HexText(contents)));
}

std::string AgentCodePage() {
    CodePageSetting& setting = Setting();
    std::lock_guard lock(setting.mutex);
    if (!setting.codePage) {
        setting.codePage = codepage::AnsiCodePage();
    }
    return *setting.codePage;
}

void SetAgentCodePage(std::string codePage) {
    CodePageSetting& setting = Setting();
    std::lock_guard lock(setting.mutex);
    setting.codePage = std::move(codePage);
}

}  // namespace orvalis::snmp
