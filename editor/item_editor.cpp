/*
 * Builds the item list's rows for one container. LayoutFor picks a layout from the kind of
 * container, ColumnsOf gives that layout's columns, and Fill makes one row, with texts in column
 * order, for each tag that passes the filter. Rows carry running numbers from m_counter.
 * AppendRow, RefreshRow, RemoveRows, Sort and Find work on m_rows only, without reading the
 * container again.
 */
#include "editor/item_editor.h"

#include <algorithm>
#include <array>

#include "editor/store_access.h"

namespace orvalis::editor {

ListLayout LayoutFor(const CDevicePtr& container) {
    if (!container)
        return LAYOUT_STANDARD;
    // A trap tag takes the trap layout whatever its device type.
    if (container.IsTrapTag())
        return LAYOUT_TRAP;
    switch (container.Type()) {
        case DEV_USERDEFINED:
            return LAYOUT_DERIVED;
        case DEV_NETWORKANALYST:
            return LAYOUT_NETWORK_ANALYST;
        case DEV_HEARTBEAT:
            return LAYOUT_HEARTBEAT;
        case DEV_NOTIFICATION:
            return LAYOUT_EVENTS;
        default:
            return LAYOUT_STANDARD;
    }
}

const std::vector<ListColumn>& ColumnsOf(ListLayout layout) {
    static const std::array<std::vector<ListColumn>, 7> kColumns{{
        {},
        {{"Name", 1, 5}, {"Derived Tag", 2, 5}, {"Description", 2, 5}},
        {{"Name", 1, 4}, {"Description", 3, 4}},
        {{"Name", 1, 4}, {"Object ID", 1, 4}, {"Offset", 0, 1, 50}, {"Description", 14, 32}},
        {{"Name", 1, 5}, {"Object ID", 2, 5}, {"Description", 2, 5}},
        {{"Name", 1, 4}, {"Description", 3, 4}},
        {{"Name", 1, 4}, {"Description", 3, 4}},
    }};
    // Any layout outside LAYOUT_DERIVED to LAYOUT_EVENTS uses the LAYOUT_STANDARD entry.
    const int i = layout >= LAYOUT_DERIVED && layout <= LAYOUT_EVENTS ? layout : LAYOUT_STANDARD;
    return kColumns[static_cast<std::size_t>(i)];
}

void CItemEditor::SetContainer(CDevicePtr container, TagFilter filter) {
    m_container = std::move(container);
    m_filter = std::move(filter);
    Fill();
}

void CItemEditor::SetFilter(TagFilter filter) {
    m_filter = std::move(filter);
    Fill();
}

void CItemEditor::Clear() {
    m_container = {};
    m_rows.clear();
    m_layout = LAYOUT_STANDARD;
}

// The name always comes first and the description last. The standard layout adds object id and
// offset, for four texts; derived and trap layouts add object id only.
ListRow CItemEditor::MakeRow(IQueryItem* tag) {
    ListRow row;
    row.number = m_counter++;
    row.dataType = GetLong(tag, &IQueryItem::get_DataType);
    row.texts.reserve(ColumnsOf(m_layout).size());
    row.texts.push_back(GetText(tag, &IQueryItem::get_Name));
    switch (m_layout) {
        case LAYOUT_DERIVED:
        case LAYOUT_TRAP:
            row.texts.push_back(GetText(tag, &IQueryItem::get_ObjectId));
            break;
        case LAYOUT_STANDARD:
            row.texts.push_back(GetText(tag, &IQueryItem::get_ObjectId));
            row.texts.push_back(std::to_string(GetLong(tag, &IQueryItem::get_OffSetFromBase)));
            break;
        default:
            break;
    }
    row.texts.push_back(GetText(tag, &IQueryItem::get_Description));
    return row;
}

// Numbers restart at 0 on each fill, and tags skipped by the filter or missing take no number.
// Items are indexed from 1 through Count inclusive.
void CItemEditor::Fill() {
    m_rows.clear();
    m_counter = 0;
    m_layout = LayoutFor(m_container);
    if (!m_container)
        return;
    const LONG count = m_container.Count();
    m_rows.reserve(static_cast<std::size_t>(count));
    for (LONG i = 1; i <= count; ++i) {
        ComPtr<IQueryItem> tag = m_container.Item(i);
        if (!tag)
            continue;
        // The filter looks at the tag's name only.
        if (m_filter.Active() && !m_filter.Matches(GetText(tag.Get(), &IQueryItem::get_Name)))
            continue;
        m_rows.push_back(MakeRow(tag.Get()));
    }
}

void CItemEditor::AppendRow(IQueryItem* tag) {
    m_rows.push_back(MakeRow(tag));
}

// MakeRow takes a new number, but the row keeps its old one, so the counter is stepped back. A row
// index past the end is ignored.
void CItemEditor::RefreshRow(std::size_t row, IQueryItem* tag) {
    if (row >= m_rows.size())
        return;
    const int number = m_rows[row].number;
    m_rows[row] = MakeRow(tag);
    m_rows[row].number = number;
    --m_counter;
}

// Expects indexes in ascending order. Each erase shifts later rows down by one: for rows {1,3} of
// 5, the second erase hits index 3-1=2, which is the original row 3. Indexes past the end are
// skipped and not counted.
void CItemEditor::RemoveRows(const std::vector<std::size_t>& rows) {
    std::size_t removed = 0;
    for (std::size_t r : rows) {
        const std::size_t at = r - removed;
        if (at < m_rows.size()) {
            m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(at));
            ++removed;
        }
    }
}

// Each call flips the direction, so sorting twice reverses the order. Being stable, the sort keeps
// equal rows in their previous order, and a missing column sorts as an empty text.
void CItemEditor::Sort(std::size_t column) {
    m_ascending = !m_ascending;
    const bool ascending = m_ascending;
    std::stable_sort(m_rows.begin(), m_rows.end(), [column, ascending](const ListRow& a, const ListRow& b) {
        static const std::string kEmpty;
        const std::string& x = column < a.texts.size() ? a.texts[column] : kEmpty;
        const std::string& y = column < b.texts.size() ? b.texts[column] : kEmpty;
        // std::string compares as unsigned bytes (char_traits<char>::compare uses memcmp).
        return ascending ? x.compare(y) < 0 : y.compare(x) < 0;
    });
}

std::optional<std::size_t> CItemEditor::Find(std::string_view text, bool matchCase, bool wholeWord, bool down,
                                             int selectionMark) const {
    const int n = static_cast<int>(m_rows.size());
    const std::string wanted = matchCase ? std::string(text) : Lowered(text);
    // The search starts one row past the mark in the search direction. A mark of -1 searching down
    // starts at row 0; a mark of 0 searching up starts at -1 and finds nothing.
    int start = selectionMark + (down ? 1 : -1);
    start = std::clamp(start, -1, n);
    const int step = down ? 1 : -1;
    for (int i = start; i >= 0 && i < n; i += step) {
        // texts[0] exists on every row, since MakeRow always pushes the name first.
        const std::string& name = m_rows[static_cast<std::size_t>(i)].texts[0];
        const std::string subject = matchCase ? name : Lowered(name);
        // "Whole word" means the whole name equals the text, not a word inside it.
        const bool hit = wholeWord ? subject == wanted : subject.find(wanted) != std::string::npos;
        if (hit)
            return static_cast<std::size_t>(i);
    }
    return std::nullopt;
}

}  // namespace orvalis::editor
