#pragma once
// CItemEditor: the tag list's contents without any widget. It chooses the list layout from the
// container, builds the columns, fills one row per tag that passes the filter, keeps every row's
// column texts for sorting, sorts with a direction that alternates on every request, and finds
// rows by name. The list widget shows these rows through a model.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/device_ptr.h"
#include "editor/tag_filter.h"

namespace orvalis::editor {

enum ListLayout : int {
    LAYOUT_DERIVED = 1,
    LAYOUT_NETWORK_ANALYST = 2,
    LAYOUT_STANDARD = 3,
    LAYOUT_TRAP = 4,
    LAYOUT_HEARTBEAT = 5,
    LAYOUT_EVENTS = 6,
};

struct ListColumn {
    std::string_view title;
    int numerator = 0;  // width as a fraction of the list's client width...
    int denominator = 1;
    int pixels = 0;  // ...or a fixed width
    // The width for a list whose client area is `clientWidth` pixels wide.
    int Width(int clientWidth) const { return pixels ? pixels : clientWidth * numerator / denominator; }
};

struct ListRow {
    int number = 0;                  // the running row counter when the row was added
    LONG dataType = 0;               // the row's image
    std::vector<std::string> texts;  // one per column; texts[0] is the tag's name
};

// The layout for a container; LAYOUT_STANDARD when there is none.
ListLayout LayoutFor(const CDevicePtr& container);
const std::vector<ListColumn>& ColumnsOf(ListLayout layout);

class CItemEditor {
  public:
    ListLayout Layout() const { return m_layout; }
    const std::vector<ListColumn>& Columns() const { return ColumnsOf(m_layout); }
    const std::vector<ListRow>& Rows() const { return m_rows; }
    const CDevicePtr& Container() const { return m_container; }
    const TagFilter& Filter() const { return m_filter; }

    // Takes the container and the filter and refills.
    void SetContainer(CDevicePtr container, TagFilter filter);
    void SetFilter(TagFilter filter);
    void Clear();
    // Deletes all rows, builds the columns for the container and adds a row for every tag that
    // passes the filter, in the container's order.
    void Fill();

    // Adds the row of a tag at the end (new and duplicated tags; the filter does not apply).
    void AppendRow(IQueryItem* tag);
    // Re-reads the row's tag texts (after properties).
    void RefreshRow(std::size_t row, IQueryItem* tag);
    // Removes rows by index, given in ascending order.
    void RemoveRows(const std::vector<std::size_t>& rows);

    // Sorts all rows by one column's text, byte-wise; every call flips the direction.
    void Sort(std::size_t column);
    bool LastSortAscending() const { return m_ascending; }

    // The modeless find: the next row from `selectionMark` (-1: none) whose name holds `text`
    // (the whole name with wholeWord). Never wraps; nullopt when nothing matches.
    std::optional<std::size_t> Find(std::string_view text, bool matchCase, bool wholeWord, bool down,
                                    int selectionMark) const;

  private:
    ListRow MakeRow(IQueryItem* tag);

    CDevicePtr m_container;
    TagFilter m_filter;
    ListLayout m_layout = LAYOUT_STANDARD;
    std::vector<ListRow> m_rows;
    int m_counter = 0;
    bool m_ascending = false;
};

}  // namespace orvalis::editor
