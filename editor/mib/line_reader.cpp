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
            line += c == '\t' ? ' ' : c;
        }
    }
    *insideQuote = inside;
    return line;
}

bool LineSource::Next(std::string_view* line) {
    if (pos_ >= text_.size())
        return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos)
        end = text_.size();
    std::string_view raw = text_.substr(pos_, end - pos_);
    if (!raw.empty() && raw.back() == '\r')
        raw.remove_suffix(1);
    pos_ = end + 1;
    *line = raw;
    return true;
}

}  // namespace orvalis::mib
