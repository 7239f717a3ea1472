/*
 * Exposes the rows and columns of a CItemEditor as a flat Qt table, reading every cell straight
 * from the editor when a view asks. Sorting goes through the editor and remaps persistent indexes
 * by each row's number, so views keep their selection and cursor. Other changes to rows or columns
 * must go through Reset or RowChanged, so that views refresh.
 */
#include "editor/ui/tag_list_model.h"

#include <unordered_map>
#include <vector>

#include "editor/ui/icons.h"

namespace orvalis::editor::ui {

TagListModel::TagListModel(CItemEditor& editor, QObject* parent)
    : QAbstractTableModel(parent), m_editor(editor) {}

int TagListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_editor.Rows().size());
}

int TagListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_editor.Columns().size());
}

QVariant TagListModel::data(const QModelIndex& index, int role) const {
    // Guards against an index that outlived a shrink of the editor's rows.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ListRow& row = m_editor.Rows()[static_cast<std::size_t>(index.row())];
    const auto column = static_cast<std::size_t>(index.column());
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            // A row with fewer texts than columns shows empty cells beyond its last text.
            return column < row.texts.size() ? QString::fromStdString(row.texts[column]) : QString();
        case Qt::DecorationRole:
            return column == 0 ? QVariant(DataTypeImage(static_cast<int>(row.dataType))) : QVariant();
        default:
            return {};
    }
}

QVariant TagListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    const auto& columns = m_editor.Columns();
    if (section < 0 || static_cast<std::size_t>(section) >= columns.size())
        return {};
    const auto title = columns[static_cast<std::size_t>(section)].title;
    return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

void TagListModel::SortByColumn(int column) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The selection and the cursor follow their tags to their new rows: a command after a sort
    // acts on the tags the user chose, not on whatever moved under them.
    const QModelIndexList before = persistentIndexList();
    // Records each row's number before the sort; the number identifies a tag across the reorder.
    std::vector<int> numbers;
    numbers.reserve(m_editor.Rows().size());
    for (const ListRow& row : m_editor.Rows())
        numbers.push_back(row.number);
    m_editor.Sort(static_cast<std::size_t>(column));
    std::unordered_map<int, int> rowOf;
    rowOf.reserve(numbers.size());
    // Maps each number to its new row. For example, if row 0 held number 7 and number 7 now sits
    // at row 3, an index on row 0 moves to row 3.
    for (std::size_t i = 0; i < m_editor.Rows().size(); ++i)
        rowOf[m_editor.Rows()[i].number] = static_cast<int>(i);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before) {
        // Indexes outside the old rows are mapped to an invalid index, which drops them.
        const bool known = old.row() >= 0 && static_cast<std::size_t>(old.row()) < numbers.size();
        after.append(known ? index(rowOf[numbers[static_cast<std::size_t>(old.row())]], old.column())
                           : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TagListModel::RowChanged(int row) {
    // Repaints every column of one row after its texts change in place.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

}  // namespace orvalis::editor::ui
