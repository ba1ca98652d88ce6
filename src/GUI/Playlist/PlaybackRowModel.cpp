/*
 * Shows a list model with an extra "Underrun" row directly above each item flagged for it. The
 * flags in fUnderrun, one per source row, are the real state; the two row maps are derived from
 * them and rebuilt on demand once fDirty is set. Source signals and SetUnderrun follow the same
 * order: announce the change with the old mapping, change the flags, mark the maps dirty, then
 * complete it, since views ask for the new rows at that point.
 */
#include "GUI/Playlist/PlaybackRowModel.h"

#include <algorithm>

namespace skarvel {

TPlaybackRowModel::TPlaybackRowModel(TObservableListModel& iSource, QObject* iParent)
    : QAbstractProxyModel(iParent), fSource(iSource) {
  fUnderrun.assign(static_cast<size_t>(fSource.rowCount()), 0);
  QAbstractProxyModel::setSourceModel(&fSource);
  // Each change of the list model is announced before it happens, with the
  // rows as they are, and completed once the mapping follows it.
  connect(&fSource, &QAbstractItemModel::rowsAboutToBeInserted, this,
          [this](const QModelIndex&, int iFirst, int iLast) {
            // New items go above the underrun row of the item they push down, so that pair stays
            // together. They have no flags yet, hence one view row per item.
            const int at = FirstRowOf(iFirst);
            beginInsertRows({}, at, at + iLast - iFirst);
          });
  connect(&fSource, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int iFirst, int iLast) {
    fUnderrun.insert(fUnderrun.begin() + iFirst, static_cast<size_t>(iLast - iFirst + 1), 0);
    fDirty = true;
    endInsertRows();
  });
  // Runs from the first item's underrun row to the last item's own row, taking the underrun rows
  // in between along.
  connect(&fSource, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex&, int iFirst, int iLast) { beginRemoveRows({}, FirstRowOf(iFirst), ItemRow(iLast)); });
  connect(&fSource, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int iFirst, int iLast) {
    fUnderrun.erase(fUnderrun.begin() + iFirst, fUnderrun.begin() + iLast + 1);
    fDirty = true;
    endRemoveRows();
  });
  // beginMoveRows returns false for a move that changes nothing, and endMoveRows must not be
  // called then; fMoving carries the answer to the second signal.
  connect(&fSource, &QAbstractItemModel::rowsAboutToBeMoved, this,
          [this](const QModelIndex&, int iFirst, int iLast, const QModelIndex&, int iDestination) {
            // An item moves with its underrun row.
            fMoving = beginMoveRows({}, FirstRowOf(iFirst), ItemRow(iLast), {}, FirstRowOf(iDestination));
          });
  connect(&fSource, &QAbstractItemModel::rowsMoved, this,
          [this](const QModelIndex&, int iFirst, int iLast, const QModelIndex&, int iDestination) {
            auto first = fUnderrun.begin() + iFirst, end = fUnderrun.begin() + iLast + 1;
            // The destination counts rows as before the move. With flags a b c d, moving row 0 to
            // 3 gives b c a d, and moving row 2 to 0 gives c a b d.
            if (iDestination > iLast)
              std::rotate(first, end, fUnderrun.begin() + iDestination);
            else
              std::rotate(fUnderrun.begin() + iDestination, first, end);
            fDirty = true;
            if (fMoving) endMoveRows();
            fMoving = false;
          });
  connect(&fSource, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& iTopLeft, const QModelIndex& iBottomRight, const QList<int>& iRoles) {
            // Underrun rows between the two items fall into the range too, which costs no more
            // than a repaint.
            emit dataChanged(index(ItemRow(iTopLeft.row()), iTopLeft.column()),
                             index(ItemRow(iBottomRight.row()), iBottomRight.column()), iRoles);
          });
  connect(&fSource, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
  connect(&fSource, &QAbstractItemModel::modelReset, this, [this] {
    // A reset drops all flags, so underruns must be set anew afterwards.
    fUnderrun.assign(static_cast<size_t>(fSource.rowCount()), 0);
    fDirty = true;
    endResetModel();
  });
  // The flags are kept by row number and the signal does not tell where each row went, so a layout
  // change is passed on as a reset.
  connect(&fSource, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] { beginResetModel(); });
  connect(&fSource, &QAbstractItemModel::layoutChanged, this, [this] {
    fUnderrun.assign(static_cast<size_t>(fSource.rowCount()), 0);
    fDirty = true;
    endResetModel();
  });
}

// Underrun rows are stored as -1 minus the source row, which keeps row 0 distinct from its
// underrun. Flags 0 1 give the view rows 0, -2, 1 and the item rows 0, 2.
void TPlaybackRowModel::Rebuild() const {
  if (!fDirty) return;
  fRowOfSource.resize(fUnderrun.size());
  fSourceOfRow.clear();
  // The 8 is spare room for underrun rows, not a limit.
  fSourceOfRow.reserve(fUnderrun.size() + 8);
  for (size_t source = 0; source < fUnderrun.size(); ++source) {
    if (fUnderrun[source]) fSourceOfRow.push_back(-1 - static_cast<int>(source));
    fRowOfSource[source] = static_cast<int>(fSourceOfRow.size());
    fSourceOfRow.push_back(static_cast<int>(source));
  }
  fDirty = false;
}

QModelIndex TPlaybackRowModel::index(int iRow, int iColumn, const QModelIndex& iParent) const {
  if (iParent.isValid() || iRow < 0 || iRow >= rowCount() || iColumn < 0 || iColumn >= columnCount()) return {};
  return createIndex(iRow, iColumn);
}

int TPlaybackRowModel::rowCount(const QModelIndex& iParent) const {
  if (iParent.isValid()) return 0;
  Rebuild();
  return static_cast<int>(fSourceOfRow.size());
}

int TPlaybackRowModel::columnCount(const QModelIndex& iParent) const {
  return iParent.isValid() ? 0 : fSource.columnCount();
}

// An underrun row has no counterpart in the source and maps to an invalid index, so data and flags
// answer for it themselves before they map.
QModelIndex TPlaybackRowModel::mapToSource(const QModelIndex& iProxy) const {
  if (!iProxy.isValid() || IsUnderrunRow(iProxy.row())) return {};
  const int source = SourceRow(iProxy.row());
  return source < 0 ? QModelIndex() : fSource.index(source, iProxy.column());
}

QModelIndex TPlaybackRowModel::mapFromSource(const QModelIndex& iSource) const {
  if (!iSource.isValid()) return {};
  const int row = ItemRow(iSource.row());
  return row < 0 ? QModelIndex() : index(row, iSource.column());
}

QVariant TPlaybackRowModel::data(const QModelIndex& iIndex, int iRole) const {
  if (!iIndex.isValid()) return {};
  // The text appears in every column of the row.
  if (IsUnderrunRow(iIndex.row())) return iRole == Qt::DisplayRole ? QVariant(QStringLiteral("Underrun")) : QVariant();
  return fSource.data(mapToSource(iIndex), iRole);
}

Qt::ItemFlags TPlaybackRowModel::flags(const QModelIndex& iIndex) const {
  // The invalid index stands for the free area of the view, which accepts drops.
  if (!iIndex.isValid()) return Qt::ItemIsDropEnabled;
  if (IsUnderrunRow(iIndex.row())) return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
  return fSource.flags(mapToSource(iIndex));
}

bool TPlaybackRowModel::IsUnderrunRow(int iRow) const {
  Rebuild();
  return iRow >= 0 && iRow < static_cast<int>(fSourceOfRow.size()) && fSourceOfRow[static_cast<size_t>(iRow)] < 0;
}

// For an underrun row this is the row of the item below it: -2 is decoded to 1. Use IsUnderrunRow
// to tell the two apart.
int TPlaybackRowModel::SourceRow(int iRow) const {
  Rebuild();
  if (iRow < 0 || iRow >= static_cast<int>(fSourceOfRow.size())) return -1;
  const int source = fSourceOfRow[static_cast<size_t>(iRow)];
  return source < 0 ? -1 - source : source;
}

IInterfacePtr TPlaybackRowModel::ItemAt(int iRow) const {
  return IsUnderrunRow(iRow) ? nullptr : fSource.ItemAt(SourceRow(iRow));
}

// Unlike ItemAt, this gives the item below for an underrun row instead of null.
IInterfacePtr TPlaybackRowModel::RowItem(int iRow) const { return fSource.ItemAt(SourceRow(iRow)); }

int TPlaybackRowModel::ItemRow(int iSourceRow) const {
  Rebuild();
  if (iSourceRow < 0 || iSourceRow >= static_cast<int>(fRowOfSource.size())) return -1;
  return fRowOfSource[static_cast<size_t>(iSourceRow)];
}

// The topmost view row that belongs to an item, its underrun row if it has one. A source row past
// the end gives the total row count, which is where appended items go.
int TPlaybackRowModel::FirstRowOf(int iSourceRow) const {
  Rebuild();
  if (iSourceRow >= static_cast<int>(fRowOfSource.size())) return static_cast<int>(fSourceOfRow.size());
  return ItemRow(iSourceRow) - (HasUnderrun(iSourceRow) ? 1 : 0);
}

// Reads the flags directly and needs no rebuilt maps; a row out of range counts as having none.
bool TPlaybackRowModel::HasUnderrun(int iSourceRow) const {
  return iSourceRow >= 0 && iSourceRow < static_cast<int>(fUnderrun.size()) && fUnderrun[static_cast<size_t>(iSourceRow)];
}

int TPlaybackRowModel::UnderrunRowOf(int iSourceRow) const {
  return HasUnderrun(iSourceRow) ? ItemRow(iSourceRow) - 1 : -1;
}

void TPlaybackRowModel::SetUnderrun(int iSourceRow, bool iUnderrun) {
  // Setting a flag to the value it has sends no signals.
  if (iSourceRow < 0 || iSourceRow >= static_cast<int>(fUnderrun.size()) || HasUnderrun(iSourceRow) == iUnderrun) return;
  // Must be read before the flag changes. With two unflagged items, flagging source row 1 inserts
  // view row 1 and pushes the item to 2; clearing it finds the item at 2 and removes row 1.
  const int row = ItemRow(iSourceRow);
  if (iUnderrun) {
    beginInsertRows({}, row, row);
    fUnderrun[static_cast<size_t>(iSourceRow)] = 1;
    fDirty = true;
    endInsertRows();
  } else {
    beginRemoveRows({}, row - 1, row - 1);
    fUnderrun[static_cast<size_t>(iSourceRow)] = 0;
    fDirty = true;
    endRemoveRows();
  }
}

}  // namespace skarvel
