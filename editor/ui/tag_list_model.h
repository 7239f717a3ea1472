#pragma once
// The tag list's model: shows the rows of a CItemEditor (no widget item per cell). Column clicks
// sort through the editor, whose direction alternates on every click.

#include <QAbstractTableModel>

#include "editor/item_editor.h"

namespace orvalis::editor::ui {

class TagListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit TagListModel(CItemEditor& editor, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    CItemEditor& Editor() { return m_editor; }
    // Wraps a change of the editor's rows or columns.
    template <class F>
    void Reset(F&& change) {
        beginResetModel();
        change(m_editor);
        endResetModel();
    }
    void SortByColumn(int column);
    void RowChanged(int row);

  private:
    CItemEditor& m_editor;
};

}  // namespace orvalis::editor::ui
