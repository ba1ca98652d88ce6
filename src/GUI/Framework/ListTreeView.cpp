/*
 * Shows one core list as rows and turns keys, menu commands and drops into edits of that list.
 * Selected rows become items through the model's snapshot, and the items are looked up again in
 * the list with IndexOf, because the list may have changed since the snapshot was taken. After an
 * edit the model is reconciled at once, so that row numbers fit the list before they are used
 * again. Copy, cut and paste need a list that is also an ISerializableList; deleting and moving do
 * not. A move is DeleteSelected followed by InsertList.
 */
#include "GUI/Framework/ListTreeView.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>

#include "Classes/interfaces/Clipboard.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/SerializableList.h"
#include "Classes/objects/UpdateObject.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

TListTreeView::TListTreeView(IInstanceData& iInstance, QWidget* iParent)
    : QTreeView(iParent), fInstance(iInstance), fMenu(new QMenu(this)) {
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::InternalMove);
}

TListTreeView::~TListTreeView() {
  // The model is a member and is destroyed before the QTreeView base, so the view is detached from
  // it first.
  setModel(nullptr);
  fModel.reset();
}

void TListTreeView::SetList(IObservableListPtr iList, std::vector<TListColumn> iColumns) {
  // The old model can go before fList is replaced or after: it holds its own reference to the list
  // it has to stop observing. With a null list fModel stays null, which is why the edits test
  // fList before they touch fModel.
  setModel(nullptr);
  fModel.reset();
  fList = std::move(iList);
  if (fList) {
    fModel = std::make_unique<TObservableListModel>(fInstance, fList, std::move(iColumns));
    setModel(fModel.get());
  }
}

std::vector<int> TListTreeView::SelectedRows() const {
  std::vector<int> rows;
  // There is no selection model until a model has been set for the first time.
  if (!selectionModel()) return rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  // Qt returns the rows in the order of the selection ranges; sorting gives the list order that
  // copying, deleting and moving pass on.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Null without a list as well as for a list of another kind. The pointer owns nothing and is valid
// while fList holds the list.
ISerializableList* TListTreeView::SerializableList() const {
  return dynamic_cast<ISerializableList*>(fList.get());
}

IBaseListPtr TListTreeView::GetSelection() {
  if (!fList) throw Exception("GetSelection: List is nil");
  IBaseListPtr selection = fList->CreateEmpty();
  TUpdateScope update(*selection);
  for (int row : SelectedRows()) {
    const IInterfacePtr item = fModel->ItemAt(row);
    const int index = fList->IndexOf(item);
    // An item that has left the list since the snapshot is skipped; the metadata comes from the
    // item's present index, not from its row.
    if (index >= 0) selection->AddWithMetadata(item, fList->GetListItemMetadata(index));
  }
  update.End();
  return selection;
}

IBaseListPtr TListTreeView::DeleteSelected() {
  if (!fList) throw Exception("GetSelection: List is nil");
  IBaseListPtr removed = fList->CreateEmpty();
  // The items are collected before the first deletion, since row numbers lose their meaning once
  // the list changes.
  std::vector<IInterfacePtr> items;
  for (int row : SelectedRows()) items.push_back(fModel->ItemAt(row));
  TUpdateScope update(*fList);
  for (const auto& item : items) {
    const int index = fList->IndexOf(item);
    if (index < 0) continue;
    // The metadata has to be read before Delete, while the index still belongs to this item.
    const IInterfacePtr metadata = fList->GetListItemMetadata(index);
    if (fList->Delete(index)) removed->AddWithMetadata(item, metadata);
  }
  update.End();
  // The view follows now rather than after the list's message.
  fModel->Reconcile();
  return removed;
}

void TListTreeView::DeleteSelectedInteractive() {
  if (fReadOnly || !fList) return;
  if (fDeleteConfirmation && !ConfirmYesNo(Translate("Remove selected items?"))) return;
  DeleteSelected();
}

void TListTreeView::CopySelection() {
  if (!SerializableList()) return;
  IBaseListPtr selection = GetSelection();
  auto list = std::dynamic_pointer_cast<ISerializableList>(selection);
  if (list && selection->GetCount() > 0) CopyListToClipboard(*list, Clipboard());
}

void TListTreeView::CutSelection() {
  if (fReadOnly || !SerializableList()) return;
  // What goes to the clipboard is what was really removed, so an item the list did not delete is
  // not copied. If nothing was removed, the clipboard keeps its content.
  IBaseListPtr removed = DeleteSelected();
  auto list = std::dynamic_pointer_cast<ISerializableList>(removed);
  if (list && removed->GetCount() > 0) CopyListToClipboard(*list, Clipboard());
}

void TListTreeView::Paste() {
  if (fReadOnly || !SerializableList()) return;
  // The receiving list is created by the shown list, so the clipboard is read into the same class;
  // if that fails, the shown list is untouched.
  auto pasted = std::dynamic_pointer_cast<ISerializableList>(fList->CreateEmpty());
  if (!pasted || !PasteListFromClipboard(*pasted, Clipboard())) return;
  const QModelIndex focused = currentIndex();
  int index = focused.isValid() ? fList->IndexOf(fModel->ItemAt(focused.row())) : -1;
  if (index < 0) index = fList->GetCount();
  fList->InsertList(index, pasted, true);
  fModel->Reconcile();
}

// Example: in A B C D E with B and D selected, iIndex 3 names D, which is moving, so the anchor
// becomes E. Removal leaves A C E, E is now at 2, and inserting there gives A C B D E with rows 2
// and 3 selected.
void TListTreeView::MoveSelection(int iIndex) {
  if (fReadOnly || !fList) return;
  TUpdateScope update(*fList);
  // The item the selection goes before, unless it is moved itself.
  IInterfacePtr next = iIndex < fList->GetCount() ? fList->GetListItem(iIndex) : nullptr;
  std::vector<int> rows = SelectedRows();
  std::vector<IInterfacePtr> moving;
  for (int row : rows) moving.push_back(fModel->ItemAt(row));
  // Steps past moving items to the first one that stays; if none follows, next is null and the
  // selection goes to the end.
  while (next && std::find(moving.begin(), moving.end(), next) != moving.end()) {
    const int at = fList->IndexOf(next) + 1;
    next = at < fList->GetCount() ? fList->GetListItem(at) : nullptr;
  }
  IBaseListPtr removed = DeleteSelected();
  // The index is looked up after the removal, because items removed above the anchor have shifted
  // it up.
  const int target = next ? fList->IndexOf(next) : fList->GetCount();
  fList->InsertList(target, removed, true);
  update.End();
  fModel->Reconcile();
  clearSelection();
  for (int i = 0; i < removed->GetCount(); ++i)
    selectionModel()->select(fModel->index(target + i, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QMenu* TListTreeView::PopupMenu() {
  // The menu is rebuilt on each call, which deletes the actions of the call before, so callers
  // must not keep QAction pointers.
  fMenu->clear();
  const bool selected = !SelectedRows().empty();
  const bool serializable = SerializableList() != nullptr;
  // An empty format name, as for a list that cannot be serialized, disables Copy, Cut and Paste;
  // Delete needs just a selection.
  const std::string format = serializable ? SerializableList()->GetClipboardFormatName() : std::string();
  QAction* copy = fMenu->addAction(QString::fromStdString(Translate("Copy")), this, [this] { CopySelection(); });
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(selected && !format.empty());
  QAction* cut = fMenu->addAction(QString::fromStdString(Translate("Cut")), this, [this] { CutSelection(); });
  cut->setShortcut(QKeySequence::Cut);
  cut->setVisible(!fReadOnly);
  cut->setEnabled(selected && !format.empty());
  QAction* paste = fMenu->addAction(QString::fromStdString(Translate("Paste")), this, [this] { Paste(); });
  paste->setShortcut(QKeySequence::Paste);
  paste->setVisible(!fReadOnly);
  paste->setEnabled(!fReadOnly && !format.empty() && Clipboard().HasFormat(format));
  fMenu->addSeparator();
  QAction* remove =
      fMenu->addAction(QString::fromStdString(Translate("Delete")), this, [this] { DeleteSelectedInteractive(); });
  remove->setShortcut(QKeySequence::Delete);
  remove->setVisible(!fReadOnly);
  remove->setEnabled(selected);
  return fMenu;
}

void TListTreeView::keyPressEvent(QKeyEvent* iEvent) {
  if (iEvent == QKeySequence::Copy) CopySelection();
  else if (iEvent == QKeySequence::Cut) CutSelection();
  else if (iEvent == QKeySequence::Paste) Paste();
  else if (iEvent->key() == Qt::Key_Delete) DeleteSelectedInteractive();
  else {
    QTreeView::keyPressEvent(iEvent);
    return;
  }
  // Handled keys are accepted even when the command did nothing, as in a read-only view, so they
  // do not travel on to the parent.
  iEvent->accept();
}

void TListTreeView::contextMenuEvent(QContextMenuEvent* iEvent) { PopupMenu()->popup(iEvent->globalPos()); }

void TListTreeView::dragEnterEvent(QDragEnterEvent* iEvent) {
  if (iEvent->source() == this && !fReadOnly) iEvent->acceptProposedAction();
  else iEvent->ignore();
}

void TListTreeView::dragMoveEvent(QDragMoveEvent* iEvent) {
  // The base class goes first because it updates the drop indicator that dropEvent reads; its
  // verdict on the event is then replaced.
  QTreeView::dragMoveEvent(iEvent);
  if (iEvent->source() == this && !fReadOnly) iEvent->acceptProposedAction();
  else iEvent->ignore();
}

void TListTreeView::dropEvent(QDropEvent* iEvent) {
  if (iEvent->source() != this || fReadOnly || !fList) {
    iEvent->ignore();
    return;
  }
  const QModelIndex target = indexAt(iEvent->position().toPoint());
  // A drop on empty space means the end. On a row it means before that row's item, or after it
  // when the indicator is below: the lower edge of item 2 gives 3.
  int index = fList->GetCount();
  if (target.isValid()) {
    index = fList->IndexOf(fModel->ItemAt(target.row()));
    if (dropIndicatorPosition() == QAbstractItemView::BelowItem) ++index;
  }
  MoveSelection(index);
  // The list moved the rows; the drag source must not remove anything itself.
  iEvent->setDropAction(Qt::IgnoreAction);
  iEvent->accept();
}

}  // namespace skarvel
