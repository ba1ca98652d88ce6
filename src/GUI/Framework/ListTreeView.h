#pragma once
// A view bound to one core list: the list is the only model (the view shows
// it through TObservableListModel and follows its changes), and every edit in
// the view (delete, cut, paste, moving rows by drag and drop) is done on the
// list, whose messages then bring the view in line.
#include <QTreeView>

#include <memory>
#include <vector>

#include "Classes/lists/ObservableList.h"
#include "GUI/Framework/ListModel.h"

class QMenu;

namespace skarvel {
class ISerializableList;
}

namespace skarvel {

class TListTreeView : public QTreeView {
  Q_OBJECT
public:
  TListTreeView(IInstanceData& iInstance, QWidget* iParent = nullptr);
  ~TListTreeView() override;

  // Shows the list (none: empty); the columns give each row's cells.
  void SetList(IObservableListPtr iList, std::vector<TListColumn> iColumns);
  const IObservableListPtr& List() const { return fList; }
  TObservableListModel* ListModel() const { return fModel.get(); }

  void SetReadOnly(bool iValue) { fReadOnly = iValue; }
  void SetDeleteConfirmation(bool iValue) { fDeleteConfirmation = iValue; }

  // The selected items with their metadata, in list order, as a new list of
  // the shown list's class. Raises "GetSelection: List is nil" without a list.
  IBaseListPtr GetSelection();
  // Removes the selected items from the list; returns them.
  IBaseListPtr DeleteSelected();
  // Asks "Remove selected items?" first when delete confirmation is on.
  void DeleteSelectedInteractive();
  void CopySelection();
  void CutSelection();
  // Inserts the clipboard's items before the focused item, or at the end.
  void Paste();
  // Moves the selected items before the item at iIndex of the list (the
  // count: to the end); what a drop of the view onto itself does.
  void MoveSelection(int iIndex);
  // The popup menu's items as they would show now: Copy, Cut, Paste, Delete.
  QMenu* PopupMenu();

protected:
  void keyPressEvent(QKeyEvent* iEvent) override;
  void contextMenuEvent(QContextMenuEvent* iEvent) override;
  void dragEnterEvent(QDragEnterEvent* iEvent) override;
  void dragMoveEvent(QDragMoveEvent* iEvent) override;
  void dropEvent(QDropEvent* iEvent) override;

private:
  std::vector<int> SelectedRows() const;
  ISerializableList* SerializableList() const;

  IInstanceData& fInstance;
  IObservableListPtr fList;
  std::unique_ptr<TObservableListModel> fModel;
  bool fReadOnly = false;
  bool fDeleteConfirmation = false;
  QMenu* fMenu;
};

}  // namespace skarvel
