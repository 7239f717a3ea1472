/*
 * Reads and writes the text form of one registry hive and keeps its keys in a map indexed by
 * folded path. Parse walks the text line by line: a bracketed header picks the current key through
 * Hive::Ensure, and each value line after it goes through ParseValueLine and replaces any value
 * with the same folded name. Unreadable lines are counted and skipped. Serialize walks the map in
 * key order and writes each value with AppendValue, which picks the sz, dword or hex form that
 * ParseValueLine reads back as the same type and bytes. Because the map is sorted by folded path,
 * all keys below a key form one contiguous range, which the subkey and erase methods scan by
 * prefix.
 */
#include "platform/registry/hive_format.h"

#include <charconv>
#include <optional>

namespace orvalis::registry::detail {
namespace {

// Values of any other type, or of these types whose data does not fit the sz or dword form, are
// written as hex(type).
constexpr DWORD kRegSz = 1;
constexpr DWORD kRegDword = 4;

// Only ASCII letters change, so bytes of UTF-8 text compare exactly and folding never changes a
// string's length; KeyData::Find and SubKeyNames rely on that.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = LowerAscii(c);
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Lower-case digits, so written hex is always lower case; HexDigit reads either case.
constexpr char kHex[] = "0123456789abcdef";

// Reads a quoted, escaped text at the start of `s`; advances `s` past the closing quote.
std::optional<std::string> Unquote(std::string_view& s) {
    if (s.empty() || s.front() != '"') {
        return std::nullopt;
    }
    std::string out;
    // Starts after the opening quote. `s` is shortened only on success, so on failure the caller's
    // view is unchanged.
    size_t i = 1;
    while (i < s.size()) {
        char c = s[i];
        if (c == '"') {
            s.remove_prefix(i + 1);
            return out;
        }
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        // A trailing backslash has no escape letter after it.
        if (i + 1 >= s.size()) {
            return std::nullopt;
        }
        char e = s[i + 1];
        i += 2;
        switch (e) {
            case '\\':
                out += '\\';
                break;
            case '"':
                out += '"';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            // Needs exactly two hex digits, e.g. \x1f gives byte 1*16+15 = 31.
            case 'x': {
                if (i + 2 > s.size()) {
                    return std::nullopt;
                }
                int hi = HexDigit(s[i]);
                int lo = HexDigit(s[i + 1]);
                if (hi < 0 || lo < 0) {
                    return std::nullopt;
                }
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return std::nullopt;  // no closing quote
}

// Reads comma-separated two-digit bytes with no blanks: "01,02,ff" gives bytes 1, 2 and 255, and
// an empty string gives empty data. "01," fails because after the comma fewer than two characters
// remain.
std::optional<std::string> ParseHexBytes(std::string_view s) {
    std::string out;
    if (s.empty()) {
        return out;
    }
    while (true) {
        if (s.size() < 2) {
            return std::nullopt;
        }
        int hi = HexDigit(s[0]);
        int lo = HexDigit(s[1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(hi * 16 + lo);
        s.remove_prefix(2);
        if (s.empty()) {
            return out;
        }
        if (s.front() != ',') {
            return std::nullopt;
        }
        s.remove_prefix(1);
    }
}

std::optional<Value> ParseValueLine(std::string_view line) {
    Value v;
    // "@" is the default value and keeps an empty name; a quoted empty name is refused so it
    // cannot collide with the default.
    if (!line.empty() && line.front() == '@') {
        line.remove_prefix(1);
    } else {
        auto name = Unquote(line);
        if (!name || name->empty()) {
            return std::nullopt;  // the default value is written as @
        }
        v.name = std::move(*name);
    }
    if (line.empty() || line.front() != '=') {
        return std::nullopt;
    }
    line.remove_prefix(1);
    // A bare quoted text, as in a .reg export, is read as sz too. The text must end the line, so
    // anything after the closing quote rejects it.
    if (line.starts_with("sz:") || line.starts_with("\"")) {
        if (line.starts_with("sz:")) {
            line.remove_prefix(3);
        }
        auto text = Unquote(line);
        if (!text || !line.empty()) {
            return std::nullopt;
        }
        v.type = kRegSz;
        v.data = std::move(*text);
        // Stored with its terminating zero, which IsPlainText looks for when writing.
        v.data += '\0';
        return v;
    }
    if (line.starts_with("dword:")) {
        line.remove_prefix(6);
        // Exactly eight hex digits, so the number always fits a DWORD.
        if (line.size() != 8) {
            return std::nullopt;
        }
        DWORD n = 0;
        auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), n, 16);
        if (ec != std::errc() || p != line.data() + line.size()) {
            return std::nullopt;
        }
        v.type = kRegDword;
        // Stored little-endian: dword:00006e51 gives the bytes 51, 6e, 00, 00.
        for (int i = 0; i < 4; ++i) {
            v.data += static_cast<char>((n >> (8 * i)) & 0xFF);
        }
        return v;
    }
    if (line.starts_with("hex(")) {
        line.remove_prefix(4);
        size_t close = line.find("):");
        // The type is 1 to 8 hex digits before the first "):", e.g. "hex(3):01" has close = 1 and
        // type 3.
        if (close == std::string_view::npos || close == 0 || close > 8) {
            return std::nullopt;
        }
        DWORD type = 0;
        auto [p, ec] = std::from_chars(line.data(), line.data() + close, type, 16);
        if (ec != std::errc() || p != line.data() + close) {
            return std::nullopt;
        }
        auto bytes = ParseHexBytes(line.substr(close + 2));
        if (!bytes) {
            return std::nullopt;
        }
        v.type = type;
        v.data = std::move(*bytes);
        return v;
    }
    return std::nullopt;
}

// True only when the single zero byte is the last byte. Text with embedded zeros or no terminator
// is written as hex instead, so its bytes are kept exactly.
bool IsPlainText(const std::string& data) {
    return !data.empty() && data.back() == '\0' && data.find('\0') == data.size() - 1;
}

void AppendValue(std::string& out, const Value& v) {
    out += v.name.empty() ? std::string("@") : Quote(v.name);
    out += '=';
    if (v.type == kRegSz && IsPlainText(v.data)) {
        out += "sz:";
        out += Quote(std::string_view(v.data).substr(0, v.data.size() - 1));
    } else if (v.type == kRegDword && v.data.size() == 4) {
        // Rebuilds the number from its little-endian bytes, then writes eight hex digits, most
        // significant first, which is the form ParseValueLine requires.
        DWORD n = 0;
        for (int i = 3; i >= 0; --i) {
            n = (n << 8) | static_cast<unsigned char>(v.data[i]);
        }
        char buf[9];
        for (int i = 7; i >= 0; --i) {
            buf[7 - i] = kHex[(n >> (4 * i)) & 0xF];
        }
        buf[8] = 0;
        out += "dword:";
        out += buf;
    } else {
        char buf[16];
        // Sixteen characters hold any DWORD in hex (at most eight digits), so the conversion has
        // room.
        auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v.type, 16);
        (void)ec;
        out += "hex(";
        out.append(buf, p);
        out += "):";
        for (size_t i = 0; i < v.data.size(); ++i) {
            if (i) {
                out += ',';
            }
            auto b = static_cast<unsigned char>(v.data[i]);
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    out += '\n';
}

}  // namespace

std::string Fold(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        c = LowerAscii(c);
    }
    return out;
}

// Case-insensitive linear scan that returns the first match. The size test rejects names cheaply
// before folding, which is valid because folding keeps the length.
const Value* KeyData::Find(std::string_view name) const {
    for (const auto& v : values) {
        if (v.name.size() == name.size() && Fold(v.name) == Fold(name)) {
            return &v;
        }
    }
    return nullptr;
}

Value* KeyData::Find(std::string_view name) {
    return const_cast<Value*>(static_cast<const KeyData*>(this)->Find(name));
}

// The root lives under the empty path; Ensure reaches it with at(), so it must always exist.
Hive::Hive() {
    keys_.emplace(std::string(), KeyData{});
}

const KeyData* Hive::Find(std::string_view path) const {
    auto it = keys_.find(Fold(path));
    return it == keys_.end() ? nullptr : &it->second;
}

KeyData* Hive::Find(std::string_view path) {
    auto it = keys_.find(Fold(path));
    return it == keys_.end() ? nullptr : &it->second;
}

// Builds the folded path one component at a time from the root. A missing key is spelled as its
// parent's stored path plus the component as given: with "Software" present, {"SOFTWARE","Foo"}
// creates "Software\Foo". If the last key is new, `created` is true.
std::pair<KeyData*, bool> Hive::Ensure(const std::vector<std::string>& components) {
    KeyData* key = &keys_.at(std::string());
    std::string folded;
    bool created = false;
    for (const auto& c : components) {
        folded = JoinPath(folded, Fold(c));
        auto it = keys_.find(folded);
        if (it == keys_.end()) {
            KeyData child;
            child.path = JoinPath(key->path, c);
            it = keys_.emplace(folded, std::move(child)).first;
            created = true;
        }
        key = &it->second;
    }
    return {key, created};
}

bool Hive::HasSubKeys(std::string_view foldedPath) const {
    std::string prefix = foldedPath.empty() ? std::string() : std::string(foldedPath) + "\\";
    auto it = keys_.upper_bound(std::string(foldedPath));
    return it != keys_.end() && it->first.starts_with(prefix) && it->first.size() > prefix.size();
}

// Keeps only direct children: under "a", the keys "a\b" and "a\b\c" yield just "b". The original
// spelling is the stored path's tail of the same length, since folding keeps lengths.
std::vector<std::string> Hive::SubKeyNames(std::string_view foldedPath) const {
    std::vector<std::string> names;
    std::string prefix = foldedPath.empty() ? std::string() : std::string(foldedPath) + "\\";
    for (auto it = keys_.lower_bound(prefix); it != keys_.end() && it->first.starts_with(prefix); ++it) {
        std::string_view rest = std::string_view(it->first).substr(prefix.size());
        if (rest.empty() || rest.find('\\') != std::string_view::npos) {
            continue;
        }
        // The spelling is the last component of the stored path.
        const std::string& path = it->second.path;
        names.push_back(path.substr(path.size() - rest.size()));
    }
    return names;
}

// Erasing the root empties the hive but puts an empty root back for Ensure.
void Hive::EraseTree(std::string_view foldedPath) {
    if (foldedPath.empty()) {
        keys_.clear();
        keys_.emplace(std::string(), KeyData{});
        return;
    }
    // The trailing backslash in the prefix keeps a sibling such as "ab" when erasing "a".
    std::string prefix = std::string(foldedPath) + "\\";
    keys_.erase(std::string(foldedPath));
    auto it = keys_.lower_bound(prefix);
    while (it != keys_.end() && it->first.starts_with(prefix)) {
        it = keys_.erase(it);
    }
}

// Empty pieces from leading, doubled or trailing backslashes are skipped, so "" gives no
// components and Ensure maps it to the root.
std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (end > start) {
            out.emplace_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return out;
}

// An empty parent yields the child alone, so top-level keys have no leading backslash.
std::string JoinPath(std::string_view parent, std::string_view child) {
    if (parent.empty()) {
        return std::string(child);
    }
    std::string out(parent);
    out += '\\';
    out += child;
    return out;
}

// Bytes 0x80 and above pass through unchanged; only control bytes and DEL become \xHH, which
// Unquote reads back.
std::string Quote(std::string_view raw) {
    std::string out = "\"";
    for (char c : raw) {
        auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (u < 0x20 || u == 0x7F) {
                    out += "\\x";
                    out += kHex[u >> 4];
                    out += kHex[u & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

ParseResult Parse(std::string_view text) {
    ParseResult r;
    // Also null before the first header, so value lines there or after a bad header count as bad
    // instead of landing in the wrong key.
    KeyData* current = nullptr;  // null after a header that could not be read
    bool inSection = false;
    int lineNo = 0;
    auto bad = [&r](int n) {
        // Post-increment: the line number is kept only for the first bad line.
        if (r.badLines++ == 0) {
            r.firstBadLine = n;
        }
    };
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        // A last line without a newline is still read; empty text yields a hive with only the
        // root.
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Only leading blanks are removed, so trailing blanks after a header or value make that
        // line unreadable.
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            inSection = true;
            current = nullptr;
            if (line.back() != ']' || line.size() < 2) {
                bad(lineNo);
                continue;
            }
            std::string_view path = line.substr(1, line.size() - 2);
            bool ok = true;
            for (char c : path) {
                // A control character rejects the header, and the value lines under it are then
                // counted as bad.
                if (static_cast<unsigned char>(c) < 0x20) {
                    ok = false;
                }
            }
            if (!ok) {
                bad(lineNo);
                continue;
            }
            // "[]" reads back as the root, which Serialize writes that way.
            current = r.hive.Ensure(SplitPath(path)).first;
            continue;
        }
        auto value = inSection && current ? ParseValueLine(line) : std::nullopt;
        if (!value) {
            bad(lineNo);
            continue;
        }
        // A repeated name in any letter case replaces the type and data but keeps the first
        // spelling and position.
        if (Value* existing = current->Find(value->name)) {
            existing->type = value->type;
            existing->data = std::move(value->data);
        } else {
            current->values.push_back(std::move(*value));
        }
    }
    return r;
}

std::string Serialize(const Hive& hive) {
    // The opening line is a comment that Parse skips. Map order puts each parent before its
    // children, since a parent's path is a prefix of theirs, and the root is written only when it
    // has values.
    std::string out = "; Orvalis registry hive\n";
    for (const auto& [folded, key] : hive.Keys()) {
        if (folded.empty() && key.values.empty()) {
            continue;
        }
        out += "\n[";
        out += key.path;
        out += "]\n";
        for (const auto& v : key.values) {
            AppendValue(out, v);
        }
    }
    return out;
}

}  // namespace orvalis::registry::detail
