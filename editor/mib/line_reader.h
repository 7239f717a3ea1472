#pragma once
// The line reader of the MIB compiler: MIB text comes in lines, each trimmed, with its "--"
// comment cut off. Double quotes open and close strings across lines, so the reader carries
// whether it is inside one from line to line.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvalis::mib {

// One line as the compiler reads it: both ends trimmed, tabs and other white space made blanks, and the first
// "--" outside a quoted string starting a comment that is cut off (the rest trimmed on the right). A
// "--" inside a quoted string loses one of its dashes. Every double quote flips *insideQuote.
std::string CleanLine(std::string_view raw, bool* insideQuote);

// Raw lines of a text, one at a time (a line feed, a carriage return and line feed, or a lone
// carriage return ends a line). Position() and Seek() let a reader look ahead and step back.
class LineSource {
  public:
    explicit LineSource(std::string_view text) : text_(text) {}
    bool Next(std::string_view* line);
    std::size_t Position() const { return pos_; }
    void Seek(std::size_t pos) { pos_ = pos; }
    bool AtEnd() const { return pos_ >= text_.size(); }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Blank, tab and the other white space that trimming removes.
inline bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
std::string_view TrimView(std::string_view text);

}  // namespace orvalis::mib
