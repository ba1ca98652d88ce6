#pragma once
// A table model over an observable list of the core. The model keeps its own
// row snapshot (item references), so views read rows on the GUI thread while
// other threads change the list; the list's messages arrive through a GUI
// queue and the model catches up: an item's change repaints its row only, a
// structural change is reconciled with the least row inserts, removes and
// moves, so views keep their selection and scroll position.
#include <QAbstractTableModel>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Classes/lists/ObservableList.h"

namespace skarvel {

class TVCLMessageQueue;

struct TListColumn {
  std::string Caption;
  // The cell's text of one item; read on the GUI thread.
  std::function<std::string(const IInterfacePtr& iItem)> Text;
};

class TObservableListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  TObservableListModel(IInstanceData& iInstance, IObservableListPtr iList, std::vector<TListColumn> iColumns,
                       QObject* iParent = nullptr);
  ~TObservableListModel() override;

  int rowCount(const QModelIndex& iParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& iParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& iIndex, int iRole) const override;
  QVariant headerData(int iSection, Qt::Orientation iOrientation, int iRole) const override;
  // Rows can be dragged; the view moves them in the list itself.
  Qt::ItemFlags flags(const QModelIndex& iIndex) const override;
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

  IInterfacePtr ItemAt(int iRow) const { return iRow >= 0 && iRow < int(fRows.size()) ? fRows[iRow] : nullptr; }
  // Brings the rows in line with the list now (the queue does it by itself).
  void Reconcile();

private:
  void ListMessage(const TMessageRec& iMessage);
  void ItemsChanged(const TObjectChangesArray& iChanges);
  int RowOfID(TObjectID iID);

  IObservableListPtr fList;
  std::vector<TListColumn> fColumns;
  std::vector<IInterfacePtr> fRows;
  std::unordered_map<TObjectID, int> fRowOfID;
  bool fRowIndexDirty = true;
  std::unique_ptr<TVCLMessageQueue> fQueue;
};

// A column of a field of serializable items (GetField as text).
TListColumn FieldColumn(const std::string& iCaption, const std::string& iField);

}  // namespace skarvel
