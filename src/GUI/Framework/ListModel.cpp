#include "GUI/Framework/ListModel.h"

#include <algorithm>
#include <unordered_set>

#include "Classes/messages/Messages.h"
#include "Classes/objects/SerializableObject.h"
#include "GUI/Framework/QtMessageLoop.h"

namespace skarvel {

TObservableListModel::TObservableListModel(IInstanceData& iInstance, IObservableListPtr iList,
                                           std::vector<TListColumn> iColumns, QObject* iParent)
    : QAbstractTableModel(iParent), fList(std::move(iList)), fColumns(std::move(iColumns)) {
  fRows = fList->ToArray();
  fQueue = std::make_unique<TVCLMessageQueue>(iInstance, QtMessageLoop(), "TObservableListModel", false);
  fQueue->SetOnMessage([this](const TMessageRec& iMessage) { ListMessage(iMessage); });
  fQueue->BeginObserve(fList);
  // A change between the snapshot and the observation start is caught here.
  Reconcile();
}

TObservableListModel::~TObservableListModel() {
  fQueue->EndObserve(fList);
  fQueue.reset();
}

int TObservableListModel::rowCount(const QModelIndex& iParent) const {
  return iParent.isValid() ? 0 : static_cast<int>(fRows.size());
}

int TObservableListModel::columnCount(const QModelIndex& iParent) const {
  return iParent.isValid() ? 0 : static_cast<int>(fColumns.size());
}

QVariant TObservableListModel::data(const QModelIndex& iIndex, int iRole) const {
  if (iRole != Qt::DisplayRole || !iIndex.isValid() || iIndex.row() >= int(fRows.size()) ||
      iIndex.column() >= int(fColumns.size()))
    return {};
  return QString::fromStdString(fColumns[iIndex.column()].Text(fRows[iIndex.row()]));
}

QVariant TObservableListModel::headerData(int iSection, Qt::Orientation iOrientation, int iRole) const {
  if (iRole != Qt::DisplayRole || iOrientation != Qt::Horizontal || iSection < 0 || iSection >= int(fColumns.size()))
    return {};
  return QString::fromStdString(fColumns[iSection].Caption);
}

Qt::ItemFlags TObservableListModel::flags(const QModelIndex& iIndex) const {
  const Qt::ItemFlags flags = QAbstractTableModel::flags(iIndex);
  return iIndex.isValid() ? flags | Qt::ItemIsDragEnabled : flags | Qt::ItemIsDropEnabled;
}

void TObservableListModel::ListMessage(const TMessageRec& iMessage) {
  if (iMessage.MessageType == fList->GetChangeMessage()) {
    // Only a change of the sequence (every list marks it, and a change
    // without detail includes it) needs the walk over every row: an item's
    // own change, new times or a mode of the list move no row.
    const uint32_t bits = iMessage.DataCount() > 0 ? iMessage.DataAt(0).AsCardinal() : CHANGE_ALL;
    if (bits & CHANGE_LIST_ITEMS) Reconcile();
  }
  if (iMessage.MessageType == fList->GetItemChangeMessage() ||
      iMessage.MessageType == fList->GetMetadataChangeMessage())
    if (auto payload = std::dynamic_pointer_cast<IObjectsChangeMessagePayload>(iMessage.ExtData))
      ItemsChanged(payload->GetChanges());
}

int TObservableListModel::RowOfID(TObjectID iID) {
  // Rebuilt once after the rows moved, so that a change of one item costs one
  // look-up however long the list is.
  if (fRowIndexDirty) {
    fRowOfID.clear();
    fRowOfID.reserve(fRows.size());
    for (size_t i = 0; i < fRows.size(); ++i)
      if (auto observable = std::dynamic_pointer_cast<IObservable>(fRows[i]))
        fRowOfID[observable->GetObjectID()] = static_cast<int>(i);
    fRowIndexDirty = false;
  }
  auto found = fRowOfID.find(iID);
  return found == fRowOfID.end() ? -1 : found->second;
}

void TObservableListModel::ItemsChanged(const TObjectChangesArray& iChanges) {
  const int lastColumn = std::max(0, columnCount() - 1);
  for (const auto& change : iChanges) {
    const int row = RowOfID(change.ObjectID);
    if (row >= 0) emit dataChanged(index(row, 0), index(row, lastColumn));
  }
}

void TObservableListModel::Reconcile() {
  const std::vector<IInterfacePtr> target = fList->ToArray();
  fRowIndexDirty = true;
  // Removals first, in runs from the bottom, so the indexes above stay valid.
  std::unordered_set<const IInterface*> wanted;
  wanted.reserve(target.size());
  for (const auto& item : target) wanted.insert(item.get());
  for (int i = int(fRows.size()) - 1; i >= 0;) {
    if (wanted.count(fRows[i].get())) {
      --i;
      continue;
    }
    int first = i;
    while (first > 0 && !wanted.count(fRows[first - 1].get())) --first;
    beginRemoveRows({}, first, i);
    fRows.erase(fRows.begin() + first, fRows.begin() + i + 1);
    endRemoveRows();
    i = first - 1;
  }
  // Then walk the target: a row out of place is moved, a missing one inserted.
  std::unordered_map<const IInterface*, int> targetIndex;
  targetIndex.reserve(target.size());
  for (size_t i = 0; i < target.size(); ++i) targetIndex[target[i].get()] = static_cast<int>(i);
  size_t i = 0;
  size_t downMoves = 0;  // bounded, so that the walk ends whatever the order
  while (i < target.size()) {
    if (i < fRows.size() && fRows[i] == target[i]) {
      ++i;
      continue;
    }
    auto found = std::find(fRows.begin() + std::min(i, fRows.size()), fRows.end(), target[i]);
    if (found == fRows.end()) {
      // A run of new items goes in as one insert.
      size_t last = i;
      while (last + 1 < target.size() &&
             std::find(fRows.begin() + std::min(i, fRows.size()), fRows.end(), target[last + 1]) == fRows.end())
        ++last;
      beginInsertRows({}, int(i), int(last));
      fRows.insert(fRows.begin() + i, target.begin() + i, target.begin() + last + 1);
      endInsertRows();
      i = last + 1;
      continue;
    }
    const int from = static_cast<int>(found - fRows.begin());
    // The row at i went further down (one item moved up past it, or it moved
    // down itself): moving it to its place costs one move, not one per row.
    const int displacedTarget = targetIndex.count(fRows[i].get()) ? targetIndex[fRows[i].get()] : int(i);
    if (downMoves < target.size() && displacedTarget - int(i) > from - int(i) &&
        displacedTarget < int(fRows.size())) {
      ++downMoves;
      const int to = displacedTarget;
      beginMoveRows({}, int(i), int(i), {}, to + 1);
      IInterfacePtr item = fRows[i];
      fRows.erase(fRows.begin() + i);
      fRows.insert(fRows.begin() + to, item);
      endMoveRows();
      continue;
    }
    beginMoveRows({}, from, from, {}, int(i));
    IInterfacePtr item = *found;
    fRows.erase(found);
    fRows.insert(fRows.begin() + i, item);
    endMoveRows();
    ++i;
  }
}

TListColumn FieldColumn(const std::string& iCaption, const std::string& iField) {
  return {iCaption, [iField](const IInterfacePtr& iItem) {
            auto serializable = std::dynamic_pointer_cast<ISerializable>(iItem);
            if (!serializable) return std::string();
            // Views ask while painting, where nothing may be thrown: an item
            // without the field shows an empty cell.
            try {
              return serializable->GetField(iField).AsString();
            } catch (const std::exception&) {
              return std::string();
            }
          }};
}

}  // namespace skarvel
