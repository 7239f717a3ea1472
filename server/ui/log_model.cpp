/*
 * Mirrors the shared server log in a list model by polling it. Refresh asks the log for what
 * changed since the count of lines already taken. It removes from the front the rows the log no
 * longer holds, then appends the new lines, each change wrapped in the row calls that attached
 * views rely on. Lines copies the held rows out for reports.
 */
#include "server/ui/log_model.h"

#include "server/server_log.h"

namespace orvalis::server::ui {

LogModel::LogModel(QObject* parent) : QAbstractListModel(parent) {}

int LogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

QVariant LogModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= static_cast<int>(m_lines.size()))
        return {};
    return m_lines[static_cast<std::size_t>(index.row())];
}

void LogModel::Refresh() {
    CServerLog::Changes changes = CServerLog::Instance().Since(m_seen);
    // Lines the log dropped (the oldest past its limit, or all after Clear) leave the view too.
    const std::uint64_t drop =
        std::min<std::uint64_t>(changes.first > m_first ? changes.first - m_first : 0, m_lines.size());
    // Example: holding lines numbered 10 onward (m_first 10) when the log now starts at 13 removes
    // the first 3 rows. The min keeps the removal within the rows actually held, even after Clear.
    if (drop > 0) {
        beginRemoveRows(QModelIndex(), 0, static_cast<int>(drop) - 1);
        m_lines.erase(m_lines.begin(), m_lines.begin() + static_cast<std::ptrdiff_t>(drop));
        endRemoveRows();
    }
    m_first = changes.first;
    if (!changes.added.empty()) {
        const int at = static_cast<int>(m_lines.size());
        beginInsertRows(QModelIndex(), at, at + static_cast<int>(changes.added.size()) - 1);
        for (const std::string& line : changes.added)
            m_lines.push_back(QString::fromStdString(line));
        endInsertRows();
    }
    m_seen = changes.total;
}

QStringList LogModel::Lines() const {
    return QStringList(m_lines.begin(), m_lines.end());
}

}  // namespace orvalis::server::ui
