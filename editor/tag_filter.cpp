/*
 * Matches tag names against a filter text under one of four modes, with or without regard to case,
 * and builds the filter's status text. The lowered filter text is made once in the constructor,
 * and Matches lowers only the name, once per call, when case is ignored.
 */
#include "editor/tag_filter.h"

#include "editor/kiteform_resources.h"

namespace orvalis::editor {

// Lowers ASCII letters only; every other byte, including non-ASCII letters, is left unchanged.
std::string Lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A mode outside FILTER_CONTAINS..FILTER_EQUALS falls back to contains.
TagFilter::TagFilter(std::string text, int mode, bool matchCase)
    : m_text(std::move(text)),
      m_lowered(Lowered(m_text)),
      m_mode(mode >= FILTER_CONTAINS && mode <= FILTER_EQUALS ? mode : FILTER_CONTAINS),
      m_matchCase(matchCase) {}

bool TagFilter::Matches(std::string_view name) const {
    // An inactive filter lets every name through.
    if (!Active())
        return true;
    std::string lowered;
    std::string_view subject = name;
    std::string_view text = m_text;
    if (!m_matchCase) {
        lowered = Lowered(name);
        subject = lowered;
        text = m_lowered;
    }
    switch (m_mode) {
        case FILTER_STARTS_WITH:
            // A match only at position 0: "pump1" starts with "pu".
            return subject.find(text) == 0;
        case FILTER_ENDS_WITH:
            // The size check guards substr: "tank12" with "12" compares substr(4) with "12".
            return subject.size() >= text.size() && subject.substr(subject.size() - text.size()) == text;
        case FILTER_EQUALS:
            return subject == text;
        default:
            return subject.find(text) != std::string_view::npos;
    }
}

std::string TagFilter::StatusText() const {
    // An inactive filter has no status text.
    if (!Active())
        return {};
    // The status word, the mode word and the filter text are joined with single spaces.
    std::string s(orvalis::editor::Text(IDS_FILTER_STATUS));
    s += ' ';
    s += FilterModeWord(m_mode);
    s += ' ';
    s += m_text;
    return s;
}

}  // namespace orvalis::editor
