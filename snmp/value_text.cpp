#include "snmp/value_text.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/codepage/codepage.h"

namespace orvalis::snmp {
namespace {

// White space a text may hold; every other byte below 0x20, and DEL, mark binary values.
bool IsTextControl(unsigned char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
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

std::string OctetStringText(std::string_view bytes) {
    std::string_view text = bytes;
    // A lone zero byte is a binary value, not an empty text.
    if (text.size() > 1 && text.back() == '\0') {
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
    if (ascii || IsUtf8(text)) {
        return std::string(text);
    }
    // Agents of a Windows host send their texts in its code page, as the device files are written.
    std::string converted = codepage::ToUtf8(text, AgentCodePage());
    // A byte the code page leaves undefined comes back as a replacement or a C1 control character:
    // the value was not text of that code page after all.
    if (converted.find("\xEF\xBF\xBD") != std::string::npos) {
        return HexText(bytes);
    }
    for (std::size_t i = 0; i + 1 < converted.size(); ++i) {
        if (static_cast<unsigned char>(converted[i]) == 0xC2 &&
            static_cast<unsigned char>(converted[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(converted[i + 1]) <= 0x9F) {
            return HexText(bytes);
        }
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
