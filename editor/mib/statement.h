#pragma once
// Statement assembly: the compiler works on statements, not lines. Lines are joined with a blank
// until the statement is complete: a module header up to "BEGIN", IMPORTS and EXPORTS up to ";",
// a macro definition up to its END, and an assignment ("::=") once its value is complete (a
// braced value up to its closing "}", a textual convention up to its SYNTAX clause, anything else
// at the end of its line unless the next line opens a "{" or "(" that belongs to it).
//
// The work is linear in the text: each character is looked at once when its line is appended,
// so a file of megabytes of unterminated text costs no more than reading it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "editor/mib/line_reader.h"

namespace orvalis::mib {

struct Statement {
    std::string text;  // the cleaned lines joined with blanks
    // The same text with the inside of quoted strings blanked (the quotes themselves stay), so
    // that keywords are looked for only outside strings; positions match those of `text`.
    std::string code;
    std::size_t assign = std::string::npos;  // position of the first "::=" outside strings
    bool complete = true;                    // false when the text ended first
    bool inQuote = false;                    // the text ended inside a quoted string
    int openBraces = 0;                      // braces still open when the text ended
    std::size_t begin = 0;                   // offset in the text of the statement's first line
    std::size_t end = 0;                     // offset just after its last line
    std::size_t line = 0;                    // its first line's number (1-based)
};

class StatementReader {
  public:
    explicit StatementReader(std::string_view text) : source_(text) {}
    // The next statement; false when no line is left.
    bool Next(Statement* statement);

  private:
    LineSource source_;
    std::size_t lineNumber_ = 0;
};

// Keyword search outside strings: `word` as a whole word of `code` (word characters are
// letters, digits, "-" and "_"), from `from` on. npos when absent.
std::size_t FindWord(std::string_view code, std::string_view word, std::size_t from = 0);
// The word (a run of non-blank characters) starting at or after `pos`, blanks skipped.
std::string_view WordAt(std::string_view text, std::size_t pos, std::size_t* wordEnd = nullptr);
// The statement's first word (up to the first blank or ",").
std::string_view FirstName(std::string_view text);

}  // namespace orvalis::mib
