#pragma once
// The tag filter: which tags the list shows, by their name.

#include <string>
#include <string_view>

namespace orvalis::editor {

enum FilterMode : int {
    FILTER_CONTAINS = 0,
    FILTER_STARTS_WITH = 1,
    FILTER_ENDS_WITH = 2,
    FILTER_EQUALS = 3
};

class TagFilter {
  public:
    TagFilter() = default;
    TagFilter(std::string text, int mode, bool matchCase);

    // Active only while its text is not empty.
    bool Active() const { return !m_text.empty(); }
    const std::string& Text() const { return m_text; }
    int Mode() const { return m_mode; }
    bool MatchCase() const { return m_matchCase; }

    // True for every name while the filter is not active.
    bool Matches(std::string_view name) const;
    // The status bar's idle text while the filter is active ("Now showing tags whose name
    // contains eth"); empty otherwise.
    std::string StatusText() const;

  private:
    std::string m_text;
    std::string m_lowered;  // the text lowered once, for matching without case
    int m_mode = FILTER_CONTAINS;
    bool m_matchCase = false;
};

// ASCII lowering, byte for byte (names are compared byte for byte elsewhere too).
std::string Lowered(std::string_view text);

}  // namespace orvalis::editor
