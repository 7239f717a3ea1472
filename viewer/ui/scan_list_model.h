#pragma once
// The scan list as a Qt model: four columns ("Name", "R/W", "Value", "Last Update Time") over
// the UI-free ScanList, no item object per cell. Values queued by the data callbacks are
// applied in one pass when the user-interface thread is woken, and the view learns of them as
// one changed range.

#include <QAbstractTableModel>

#include "viewer/scan_list.h"

namespace orvalis::viewer::ui {

class ScanListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit ScanListModel(QObject* parent = nullptr);

    ScanList& List() { return m_list; }
    const ScanList& List() const { return m_list; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void AppendRows(std::vector<ScanRow> rows);
    // Removes the rows with these client handles; returns their ids in list order.
    std::vector<std::string> RemoveHandles(const std::vector<std::uint32_t>& clientHandles);
    void Reset();
    // Every row leaves its server (a new connection is being made); the rows stay.
    void DetachAll();
    // The server's answer for rows added to it: `live` rows take their handles, type and rights;
    // refused rows become Missing (keepRefused) or leave the list (their ids come back).
    std::vector<std::string> Attach(const std::vector<ScanRow>& live,
                                    const std::vector<std::uint32_t>& refused, bool keepRefused);
    void SetActive(const std::vector<int>& rows, bool active);
    // Header click: sorts by the column, the direction flipping on every click.
    void SortColumn(int column);
    void ApplyUpdates(const std::vector<ItemUpdate>& updates);

    // Thread-safe: asks the model (on its own thread) to apply what the callbacks queued.
    void Wake();

  public slots:
    void ApplyPending();

  private:
    void Changed(const std::vector<std::size_t>& rows);
    ScanList m_list;
};

}  // namespace orvalis::viewer::ui
