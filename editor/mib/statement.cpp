/*
 * Assembles MIB statements from raw lines and provides the word searches the scanner uses on them.
 * StatementReader::Next cleans each line with the quote state carried over, Append adds it to text
 * and code while updating a per-statement Progress, and the complete check then decides after each
 * line whether the statement has ended, sometimes peeking at the next line and stepping back.
 */
#include "editor/mib/statement.h"

#include <cctype>

namespace orvalis::mib {

namespace {

// Dashes count as word characters, so TEXTUAL-CONVENTION is one word and END inside END-X is no
// match.
bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

// What the reader has seen of the statement so far, kept up to date line by line.
struct Progress {
    bool inQuote = false;
    int braces = 0;
    int parens = 0;
    bool semicolon = false;
    std::size_t tokens = 0;
    std::string firstToken;
    std::string lastToken;
    bool definitions = false;
    bool begun = false;
    bool macro = false;
    bool macroEnd = false;
    bool textualConvention = false;
    std::size_t tcSyntax = std::string::npos;  // end of the SYNTAX word of a textual convention
};

// Appends a cleaned line to the statement and updates what is known of it.
void Append(Statement* st, Progress* p, const std::string& line) {
    // The joining blank goes into both strings, keeping their positions equal, and no word can run
    // across two lines.
    if (!st->text.empty()) {
        st->text += ' ';
        st->code += ' ';
    }
    const std::size_t from = st->text.size();
    st->text += line;
    st->code.reserve(st->text.size());
    for (std::size_t i = from; i < st->text.size(); ++i) {
        const char c = st->text[i];
        // Quotes stay in the code and flip the state; CleanLine keeps every quote, so this state
        // matches the one it tracks.
        if (c == '"') {
            p->inQuote = !p->inQuote;
            st->code += '"';
            continue;
        }
        if (p->inQuote) {
            st->code += ' ';
            continue;
        }
        st->code += c;
        switch (c) {
            case '{':
                ++p->braces;
                break;
            case '}':
                if (p->braces > 0)
                    --p->braces;
                break;
            case '(':
                ++p->parens;
                break;
            case ')':
                if (p->parens > 0)
                    --p->parens;
                break;
            case ';':
                p->semicolon = true;
                break;
            case ':':
                if (st->assign == std::string::npos && st->text.compare(i, 3, "::=") == 0)
                    st->assign = i;
                break;
            default:
                break;
        }
    }
    // Words of the new part, for the keywords that decide where the statement ends.
    const std::string_view code = st->code;
    // Only the appended part is searched, so each character is looked at once however long the
    // statement grows.
    std::size_t i = from;
    while (i < code.size()) {
        if (!IsWordChar(code[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < code.size() && IsWordChar(code[i]))
            ++i;
        const std::string_view word = code.substr(start, i - start);
        if (p->tokens++ == 0)
            p->firstToken = word;
        p->lastToken = word;
        // TEXTUAL-CONVENTION counts only after ::=, as in DisplayString ::= TEXTUAL-CONVENTION; in
        // an IMPORTS list without ::= it does not count.
        const bool afterAssign = st->assign != std::string::npos && start > st->assign;
        if (word == "DEFINITIONS")
            p->definitions = true;
        else if (word == "BEGIN" && p->definitions)
            p->begun = true;
        else if (word == "MACRO")
            p->macro = true;
        else if (word == "END" && p->macro)
            p->macroEnd = true;
        else if (word == "TEXTUAL-CONVENTION" && afterAssign)
            p->textualConvention = true;
        else if (word == "SYNTAX" && p->textualConvention && p->tcSyntax == std::string::npos)
            p->tcSyntax = i;
    }
}

}  // namespace

// A match inside a longer word resumes one past it: END in ENDX END is found at 5.
std::size_t FindWord(std::string_view code, std::string_view word, std::size_t from) {
    while (from < code.size()) {
        const std::size_t at = code.find(word, from);
        if (at == std::string_view::npos)
            return at;
        const std::size_t after = at + word.size();
        if ((at == 0 || !IsWordChar(code[at - 1])) && (after >= code.size() || !IsWordChar(code[after])))
            return at;
        from = at + 1;
    }
    return std::string_view::npos;
}

// Only blanks delimit, so punctuation stays in the word; past the last word it returns an empty
// view and sets wordEnd to the text's size.
std::string_view WordAt(std::string_view text, std::size_t pos, std::size_t* wordEnd) {
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    std::size_t end = pos;
    while (end < text.size() && !IsBlank(text[end]))
        ++end;
    if (wordEnd)
        *wordEnd = end;
    return pos < text.size() ? text.substr(pos, end - pos) : std::string_view();
}

std::string_view FirstName(std::string_view text) {
    text = TrimView(text);
    std::size_t end = 0;
    while (end < text.size() && text[end] != ',' && !IsBlank(text[end]))
        ++end;
    return text.substr(0, end);
}

bool StatementReader::Next(Statement* st) {
    *st = Statement{};
    Progress p;
    std::string_view raw;
    // Whether the line after a complete-looking statement opens a "{" or "(" that belongs to it.
    auto nextLineContinues = [this] {
        // The peek starts outside a string because it runs only when the statement is not in one;
        // Seek puts back the lines it read.
        const std::size_t pos = source_.Position();
        bool quote = false;
        bool continues = false;
        std::string_view next;
        while (source_.Next(&next)) {
            const std::string line = CleanLine(next, &quote);
            if (line.empty())
                continue;
            continues = line.front() == '{' || line.front() == '(';
            break;
        }
        source_.Seek(pos);
        return continues;
    };
    auto complete = [&]() -> bool {
        if (p.inQuote)
            return false;
        if (p.firstToken == "IMPORTS" || p.firstToken == "EXPORTS")
            return p.semicolon;
        if (p.definitions)
            return p.begun;
        if (p.macro)
            return p.macroEnd;
        // Without ::= only a lone END, or a line with no words and no open brace, ends the
        // statement; other text keeps joining lines.
        if (st->assign == std::string::npos)
            return (p.firstToken == "END" && p.tokens == 1) || (p.tokens == 0 && p.braces == 0);
        if (p.braces > 0 || p.parens > 0)
            return false;
        const std::string_view value = TrimView(std::string_view(st->code).substr(st->assign + 3));
        // A line such as Foo ::= waits for its value on the next line.
        if (value.empty())
            return false;
        // A textual convention ends once something follows SYNTAX, unless the next line opens an
        // enumeration or range such as { up(1), down(2) }.
        if (p.textualConvention) {
            if (p.tcSyntax == std::string::npos ||
                TrimView(std::string_view(st->code).substr(p.tcSyntax)).empty())
                return false;
            return !nextLineContinues();
        }
        if (value.front() == '{')
            return true;
        // These words promise a body on later lines, as in a SEQUENCE OF whose type is on the next
        // line.
        if (p.lastToken == "SEQUENCE" || p.lastToken == "CHOICE" || p.lastToken == "OF")
            return false;
        return !nextLineContinues();
    };
    while (true) {
        const std::size_t lineStart = source_.Position();
        if (!source_.Next(&raw))
            break;
        ++lineNumber_;
        bool quote = p.inQuote;
        const std::string line = CleanLine(raw, &quote);
        // Blank and comment-only lines are skipped but still counted in line numbers.
        if (line.empty())
            continue;
        if (st->text.empty()) {
            st->begin = lineStart;
            st->line = lineNumber_;
        }
        Append(st, &p, line);
        st->end = source_.Position();
        if (complete())
            return true;
    }
    // False only when nothing but empty lines was left; otherwise the cut-short statement returns
    // marked incomplete.
    if (st->text.empty())
        return false;
    st->complete = false;
    st->inQuote = p.inQuote;
    st->openBraces = p.braces;
    return true;
}

}  // namespace orvalis::mib
