#pragma once
// The rows of the playlist view: one per item of the list model, and an
// underrun row in front of every item the playlist runs dry before. The
// underrun rows are rows of their own (selectable, a drop target), but they
// carry no item of their own: ItemAt answers null for them, RowItem the item
// they stand before. The list model's inserts, removes, moves and changes
// reach the view translated row by row, so selection and scrolling survive
// them; an underrun row comes and goes with SetUnderrun.
#include <QAbstractProxyModel>

#include <vector>

#include "GUI/Framework/ListModel.h"

namespace skarvel {

class TPlaybackRowModel : public QAbstractProxyModel {
  Q_OBJECT
public:
  explicit TPlaybackRowModel(TObservableListModel& iSource, QObject* iParent = nullptr);

  QModelIndex index(int iRow, int iColumn, const QModelIndex& iParent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex&) const override { return {}; }
  int rowCount(const QModelIndex& iParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& iParent = QModelIndex()) const override;
  // An underrun row maps to no row of the list model.
  QModelIndex mapToSource(const QModelIndex& iProxy) const override;
  QModelIndex mapFromSource(const QModelIndex& iSource) const override;
  QVariant data(const QModelIndex& iIndex, int iRole = Qt::DisplayRole) const override;
  // Underrun rows are selected and dropped on, never dragged.
  Qt::ItemFlags flags(const QModelIndex& iIndex) const override;
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

  TObservableListModel& Source() const { return fSource; }
  // Brings the rows in line with the list now.
  void Reconcile() { fSource.Reconcile(); }

  bool IsUnderrunRow(int iRow) const;
  // The item of an item row; null for an underrun row and outside the rows.
  IInterfacePtr ItemAt(int iRow) const;
  // The item the row belongs to: its own, or the one an underrun row stands before.
  IInterfacePtr RowItem(int iRow) const;
  // The list model's row of the item the row belongs to; -1 outside the rows.
  int SourceRow(int iRow) const;
  // The row of the list model's row iSourceRow; -1 when there is none.
  int ItemRow(int iSourceRow) const;
  // The underrun row in front of that item's row, -1 when it has none.
  int UnderrunRowOf(int iSourceRow) const;
  bool HasUnderrun(int iSourceRow) const;
  // Puts an underrun row in front of the item's row, or takes it away.
  void SetUnderrun(int iSourceRow, bool iUnderrun);

private:
  // The first row that belongs to the list model's row (its underrun row, if any).
  int FirstRowOf(int iSourceRow) const;
  void Rebuild() const;

  TObservableListModel& fSource;
  // Per row of the list model: whether an underrun row stands before it.
  std::vector<char> fUnderrun;
  // Built from fUnderrun when asked after a change.
  mutable bool fDirty = true;
  mutable std::vector<int> fRowOfSource;
  // Per row: the list model's row, negative (-1 - row) for an underrun row.
  mutable std::vector<int> fSourceOfRow;
  bool fMoving = false;
};

}  // namespace skarvel
