/*
 * Shows the scan list held in m_list to Qt views as a four-column table (name, access, value,
 * time) and turns each change to that list into the matching model signal. Appending inserts rows
 * at the end; removals and Reset reset the whole model; attaching, detaching, value updates and
 * activation emit dataChanged over the touched rows; sorting is a layout change. Wake queues
 * ApplyPending, so pending updates are taken from the list later in the model's event loop rather
 * than inside the caller.
 */
#include "viewer/ui/scan_list_model.h"

#include <QBrush>
#include <QMetaObject>

#include <algorithm>

#include "viewer/ui/type_icons.h"
#include "viewer/viewer_strings.h"

namespace orvalis::viewer::ui {

ScanListModel::ScanListModel(QObject* parent) : QAbstractTableModel(parent) {}

int ScanListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_list.Size());
}

int ScanListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant ScanListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(m_list.Size()))
        return {};
    const ScanRow& row = m_list.Row(static_cast<std::size_t>(index.row()));
    // Rows that are waiting or missing get a state message as tool tip; every other row falls
    // through and shows its display text as the tool tip.
    switch (role) {
        case Qt::ToolTipRole:
            if (row.state == RowState::Waiting)
                return QString::fromUtf8(String(Ids::RowNotConnected));
            if (row.state == RowState::Missing)
                return QString::fromUtf8(String(Ids::RowNotOnServer));
            [[fallthrough]];
        case Qt::DisplayRole:
            // A missing row's value cell shows a fixed message instead of any value it still
            // holds.
            if (index.column() == 2 && row.state == RowState::Missing)
                return QString::fromUtf8(String(Ids::ValueNotOnServer));
            switch (index.column()) {
                case 0:
                    return QString::fromStdString(row.id);
                case 1:
                    return QString::fromStdString(row.access);
                case 2:
                    return QString::fromStdString(row.value);
                default:
                    return QString::fromStdString(row.time);
            }
        case Qt::DecorationRole:
            // Only the name column carries the type icon.
            if (index.column() == 0)
                return TypeIcon(row.vt);
            return {};
        case Qt::ForegroundRole:
            switch (ColorOf(row)) {
                case RowColor::Inactive:
                    return QBrush(QColor(127, 127, 127));
                case RowColor::BadQuality:
                    return QBrush(QColor(255, 0, 0));
                default:
                    return {};
            }
        case Qt::UserRole:
            // The client handle lets callers map a view index back to its row even after sorting
            // has moved it.
            return row.clientHandle;
        default:
            return {};
    }
}

QVariant ScanListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const Ids kColumns[] = {Ids::ColumnName, Ids::ColumnAccess, Ids::ColumnValue, Ids::ColumnTime};
    if (section < 0 || section > 3)
        return {};
    return QString::fromUtf8(String(kColumns[section]));
}

void ScanListModel::AppendRows(std::vector<ScanRow> rows) {
    if (rows.empty())
        return;
    const int first = static_cast<int>(m_list.Size());
    // With 3 rows present and 2 appended, the inserted range is rows 3 to 4.
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    for (ScanRow& r : rows)
        m_list.Append(std::move(r));
    endInsertRows();
}

// Handles that match no row are skipped; the result holds the ids of the rows taken out. The whole
// model resets because the removed rows may be scattered, and nothing is emitted when no handle
// matched.
std::vector<std::string> ScanListModel::RemoveHandles(const std::vector<std::uint32_t>& clientHandles) {
    std::vector<std::size_t> indices;
    for (std::uint32_t h : clientHandles) {
        long row = m_list.Find(h);
        if (row >= 0)
            indices.push_back(static_cast<std::size_t>(row));
    }
    std::vector<std::string> ids;
    if (indices.empty())
        return ids;
    beginResetModel();
    for (ScanRow& r : m_list.RemoveRows(indices))
        ids.push_back(std::move(r.id));
    endResetModel();
    return ids;
}

void ScanListModel::Reset() {
    beginResetModel();
    m_list.Reset();
    endResetModel();
}

void ScanListModel::DetachAll() {
    m_list.DetachAll();
    // Rows stay in place, so one range over every row and column repaints their changed state.
    if (m_list.Size() > 0)
        emit dataChanged(index(0, 0), index(static_cast<int>(m_list.Size()) - 1, 3));
}

// Live rows take their server handle, type and access. Refused handles are either marked missing
// or removed, and the ids of removed rows are returned.
std::vector<std::string> ScanListModel::Attach(const std::vector<ScanRow>& live,
                                               const std::vector<std::uint32_t>& refused, bool keepRefused) {
    std::vector<std::size_t> changed;
    for (const ScanRow& r : live) {
        const long i = m_list.SetLive(r.clientHandle, r.serverHandle, r.vt, r.access);
        if (i >= 0)
            changed.push_back(static_cast<std::size_t>(i));
    }
    std::vector<std::string> ids;
    if (keepRefused) {
        for (std::uint32_t h : refused) {
            const long i = m_list.SetMissing(h);
            if (i >= 0)
                changed.push_back(static_cast<std::size_t>(i));
        }
    }
    // Sorting lets Changed take the first and last entries as the bounds of the range.
    std::sort(changed.begin(), changed.end());
    // Emitted before the removal, because that removal resets the model and would shift these row
    // numbers.
    Changed(changed);
    if (!keepRefused)
        ids = RemoveHandles(refused);
    return ids;
}

void ScanListModel::SetActive(const std::vector<int>& rows, bool active) {
    for (int r : rows) {
        m_list.SetActive(static_cast<std::size_t>(r), active);
        // Activation only changes a row's colour, so only the foreground role is named.
        emit dataChanged(index(r, 0), index(r, 3), {Qt::ForegroundRole});
    }
}

void ScanListModel::SortColumn(int column) {
    // Announcing the layout change lets views carry selection and other persistent indices across
    // the reorder.
    emit layoutAboutToBeChanged();
    m_list.SortByColumn(column);
    emit layoutChanged();
}

void ScanListModel::ApplyUpdates(const std::vector<ItemUpdate>& updates) {
    Changed(m_list.Apply(updates));
}

void ScanListModel::ApplyPending() {
    Changed(m_list.ApplyPending());
}

void ScanListModel::Wake() {
    QMetaObject::invokeMethod(this, &ScanListModel::ApplyPending, Qt::QueuedConnection);
}

void ScanListModel::Changed(const std::vector<std::size_t>& rows) {
    // Rows must be in ascending order: for rows 2 and 9, the range 2 to 9 is repainted, including
    // the unchanged rows between them.
    if (rows.empty())
        return;
    // One range for the whole pass: the view repaints what is visible of it once.
    emit dataChanged(index(static_cast<int>(rows.front()), 0), index(static_cast<int>(rows.back()), 3));
}

}  // namespace orvalis::viewer::ui
