#pragma once
// The log list as a Qt model: it follows the server log by polling what changed, so engine and
// toolkit threads never touch a widget.

#include <QAbstractListModel>
#include <QStringList>
#include <cstdint>
#include <deque>

namespace orvalis::server::ui {

class LogModel : public QAbstractListModel {
    Q_OBJECT
  public:
    explicit LogModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Takes what the server log added or dropped since the last look.
    void Refresh();
    QStringList Lines() const;

  private:
    std::deque<QString> m_lines;
    std::uint64_t m_first = 0;  // number of the first line held
    std::uint64_t m_seen = 0;   // lines taken so far
};

}  // namespace orvalis::server::ui
