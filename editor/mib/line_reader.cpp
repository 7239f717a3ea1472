#include "editor/mib/line_reader.h"

namespace orvalis::mib {

std::string_view TrimView(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string CleanLine(std::string_view raw, bool* insideQuote) {
    std::string_view trimmed = TrimView(raw);
    std::string line;
    line.reserve(trimmed.size());
    bool inside = *insideQuote;
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        const char c = trimmed[i];
        if (c == '"') {
            inside = !inside;
            line += c;
        } else if (c == '-' && i + 1 < trimmed.size() && trimmed[i + 1] == '-') {
            if (!inside) {
                // A comment: the rest of the line goes.
                while (!line.empty() && IsBlank(line.back()))
                    line.pop_back();
                break;
            }
            line += '-';  // inside a string the pair loses one dash
            ++i;
        } else {
            // Tabs, form feeds and stray carriage returns are white space to the compiler;
            // kept as they are they would reach the one-line point records it writes.
            line += IsBlank(c) ? ' ' : c;
        }
    }
    *insideQuote = inside;
    return line;
}

bool LineSource::Next(std::string_view* line) {
    if (pos_ >= text_.size())
        return false;
    // Lines end in a line feed, a carriage return and line feed, or a lone carriage return
    // (MIB files saved on old Macintosh systems).
    std::size_t end = text_.find_first_of("\r\n", pos_);
    if (end == std::string_view::npos)
        end = text_.size();
    std::string_view raw = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (end < text_.size() && text_[end] == '\r' && pos_ < text_.size() && text_[pos_] == '\n')
        ++pos_;
    *line = raw;
    return true;
}

}  // namespace orvalis::mib
