#include "platform/codepage/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/registry/registry.h"
#include "platform/sink/message_sink.h"

namespace orvalis::codepage {
namespace {

constexpr const char* kDefault = "WINDOWS-1252";
constexpr const char* kSuiteKey = "SOFTWARE\\Quillon\\Orvalis\\3.1";

// One conversion descriptor per direction and code page per thread: iconv_t keeps state
// and must not be shared between threads.
class Converter {
  public:
    Converter(const std::string& to, const std::string& from) : cd_(::iconv_open(to.c_str(), from.c_str())) {}
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() {
        if (ok()) {
            ::iconv_close(cd_);
        }
    }
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    void reset() { ::iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

    // Converts as much as possible, appending to `out`. Returns 0 when all of `in` was
    // converted, else errno (EILSEQ or EINVAL) with `in` advanced to the offending byte.
    int Run(std::string_view& in, std::string& out) {
        char buf[1024];
        while (true) {
            char* src = const_cast<char*>(in.data());
            size_t srcLeft = in.size();
            char* dst = buf;
            size_t dstLeft = sizeof buf;
            size_t rc = ::iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            int err = rc == static_cast<size_t>(-1) ? errno : 0;
            out.append(buf, static_cast<size_t>(dst - buf));
            in.remove_prefix(in.size() - srcLeft);
            if (err == E2BIG) {
                continue;
            }
            if (err == 0) {
                // Flush any shift state of stateful encodings.
                dst = buf;
                dstLeft = sizeof buf;
                ::iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
                out.append(buf, static_cast<size_t>(dst - buf));
                return 0;
            }
            return err;
        }
    }

  private:
    iconv_t cd_;
};

Converter* Get(const std::string& to, const std::string& from) {
    thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<Converter>> cache;
    auto& slot = cache[{to, from}];
    if (!slot) {
        slot = std::make_unique<Converter>(to, from);
    }
    if (!slot->ok()) {
        return nullptr;
    }
    slot->reset();
    return slot.get();
}

// Turns the registry's spelling ("1250", "windows-1250", "cp1250") into an iconv name.
std::string IconvName(std::string_view configured) {
    std::string name;
    for (char c : configured) {
        if (c != ' ' && c != '\t') {
            name += static_cast<char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
        }
    }
    if (name.empty()) {
        return kDefault;
    }
    if (std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        if (name.size() == 4 && name.starts_with("125")) {
            return "WINDOWS-" + name;
        }
        if (name == "65001") {
            return "UTF-8";
        }
        if (name == "20127") {
            return "ASCII";
        }
        if (name.starts_with("2859") && name.size() == 5) {
            return "ISO-8859-" + name.substr(4);
        }
        return "CP" + name;
    }
    return name;
}

// Whether `cp` names a code page iconv knows; an unknown one is reported once.
bool Usable(const std::string& cp) {
    if (Get("UTF-8", cp)) {
        return true;
    }
    static std::mutex m;
    static std::set<std::string> reported;
    bool first = false;
    {
        std::lock_guard lock(m);
        first = reported.insert(cp).second;
    }
    if (first) {
        sink::Report("The code page \"" + cp + "\" is not known; windows-1252 is used instead.", "Code page",
                     sink::Severity::Warning);
    }
    return false;
}

std::string Resolve(std::string_view codePage) {
    std::string cp = codePage.empty() ? AnsiCodePage() : IconvName(codePage);
    return Usable(cp) ? cp : std::string(kDefault);
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence at the start of `s`, 0 when it is not one
// (overlong forms, surrogates and values past U+10FFFF included).
size_t Utf8Length(std::string_view s, char32_t* cp = nullptr) {
    auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.empty()) {
        return 0;
    }
    unsigned char c = b(0);
    size_t len = 0;
    char32_t v = 0;
    char32_t min = 0;
    if (c < 0x80) {
        len = 1, v = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
        len = 2, v = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, v = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, v = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < len) {
        return 0;
    }
    for (size_t i = 1; i < len; ++i) {
        if ((b(i) & 0xC0) != 0x80) {
            return 0;
        }
        v = (v << 6) | (b(i) & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        return 0;
    }
    if (cp) {
        *cp = v;
    }
    return len;
}

// How many bytes of a malformed sequence at the start of `s` stand for one replacement: the
// longest start of a well-formed sequence, at least one byte (as Windows' UTF-8 decoder does).
size_t MalformedLength(std::string_view s) {
    auto c = static_cast<unsigned char>(s[0]);
    size_t need = (c >= 0xC2 && c <= 0xDF)   ? 1
                  : (c >= 0xE0 && c <= 0xEF) ? 2
                  : (c >= 0xF0 && c <= 0xF4) ? 3
                                             : 0;
    size_t len = 1;
    for (size_t k = 1; k <= need && k < s.size(); ++k) {
        auto b = static_cast<unsigned char>(s[k]);
        unsigned char lo = 0x80, hi = 0xBF;
        if (k == 1) {
            lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : lo;
            hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : hi;
        }
        if (b < lo || b > hi) {
            break;
        }
        len = k + 1;
    }
    return len;
}

// Bytes 0x80..0x9F that a single-byte code page leaves undefined. Windows carries them
// over to U+0080..U+009F and back, so such bytes survive a round trip; iconv refuses them.
const std::array<bool, 32>& UndefinedHighBytes(const std::string& cp) {
    static std::mutex m;
    static std::map<std::string, std::array<bool, 32>> known;
    {
        std::lock_guard lock(m);
        if (auto it = known.find(cp); it != known.end()) {
            return it->second;
        }
    }
    std::array<bool, 32> undefined{};
    Converter* conv = cp == "UTF-8" ? nullptr : Get("UTF-8", cp);
    if (conv) {
        for (int i = 0; i < 32; ++i) {
            char byte = static_cast<char>(0x80 + i);
            std::string_view in(&byte, 1);
            std::string out;
            conv->reset();
            undefined[i] = conv->Run(in, out) == EILSEQ;
        }
    }
    std::lock_guard lock(m);
    return known.emplace(cp, undefined).first->second;
}

}  // namespace

std::string AnsiCodePage() {
    auto key = registry::Key::Open(HKEY_LOCAL_MACHINE, kSuiteKey);
    if (!key) {
        return kDefault;
    }
    auto value = key->GetString("AnsiCodePage");
    if (!value || value->empty()) {
        return kDefault;
    }
    std::string cp = IconvName(*value);
    return Usable(cp) ? cp : std::string(kDefault);
}

std::string ToUtf8(std::string_view bytes, std::string_view codePage) {
    const std::string cp = Resolve(codePage);
    Converter* conv = Get("UTF-8", cp);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    if (!conv) {
        return std::string(bytes);
    }
    const auto& undefined = UndefinedHighBytes(cp);
    while (conv->Run(bytes, out) != 0) {
        // A byte the page does not define (or a lead byte without its trail at the end).
        auto b = static_cast<unsigned char>(bytes.front());
        AppendUtf8(out, (b >= 0x80 && b < 0xA0 && undefined[b - 0x80]) ? char32_t(b) : char32_t(0xFFFD));
        bytes.remove_prefix(1);
        conv->reset();
    }
    return out;
}

std::string FromUtf8(std::string_view utf8, std::string_view codePage) {
    const std::string cp = Resolve(codePage);
    // Malformed input first becomes "?", so that iconv only ever stops at characters the
    // code page lacks.
    std::string clean;
    clean.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        size_t len = Utf8Length(utf8.substr(i));
        if (len == 0) {
            clean += '?';
            i += MalformedLength(utf8.substr(i));
            continue;
        }
        clean.append(utf8.substr(i, len));
        i += len;
    }
    Converter* conv = Get(cp, "UTF-8");
    if (!conv) {
        return clean;
    }
    const auto& undefined = UndefinedHighBytes(cp);
    std::string out;
    out.reserve(clean.size());
    std::string_view in = clean;
    while (conv->Run(in, out) != 0) {
        char32_t c = 0;
        size_t len = std::max<size_t>(1, Utf8Length(in, &c));
        out += (c >= 0x80 && c < 0xA0 && undefined[c - 0x80]) ? static_cast<char>(c) : '?';
        in.remove_prefix(len);
        conv->reset();
    }
    return out;
}

}  // namespace orvalis::codepage
