/*
 * Edits a playlist in place through a toolbar, keys and drag and drop, with no copy and no OK step
 * in between. SetList sets the playlist and its list view together or clears both, and the other
 * methods take a missing playlist or view as nothing to do. Commands from the toolbar, the keys
 * and drops inside the view meet in the same editor methods, which turn the selection into items
 * in playlist order and change the playlist inside an update scope. Because rows shift with such
 * changes, the editor holds on to items rather than row numbers, and selects them again by looking
 * up their new rows.
 */
#include "GUI/Item/PlaylistEditorForm.h"

#include <QAction>
#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "GUI/Config/ConfigPageTools.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Item/SmallDialogs.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUI/Playlist/TextPlaylistTreeView.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Framework/WindowPlacement.h"
#include "Playlist/FileNames.h"
#include "Playlist/ItemSourceServices.h"

namespace skarvel {

namespace {

// Qt reads a single "&" in menu and button text as the mark of a shortcut letter, so it is doubled
// after translating: "A & B" becomes "A && B" and shows as "A & B".
QString EditorText(const std::string& iText) { return QString::fromStdString(Translate(iText)).replace("&", "&&"); }

QIcon EditorIcon(const std::string& iName) {
  return TSVGCache::Instance().CreateImageList(16, {"icons8\\" + iName}).front();
}

// The editor's list view: rows dragged inside it move, items dragged from
// another list are copied in where they land, files are inserted as the
// text list view inserts them.
class TPlaylistEditorTreeView : public TTextPlaylistTreeView {
public:
  // The view keeps references to the editor and the instance, so both must outlive it. SetList
  // makes it a child of the editor's host widget.
  TPlaylistEditorTreeView(TPlaylistEditorForm& iEditor, IInstanceData& iInstance, IPlaylistPtr iPlaylist,
                          QWidget* iParent)
      : TTextPlaylistTreeView(iInstance, std::move(iPlaylist), iParent), fEditor(iEditor), fInstance(iInstance) {
    setDragEnabled(true);
  }

protected:
  // Delete, Enter for the properties, Ctrl+Up and Ctrl+Down to move.
  void keyPressEvent(QKeyEvent* iEvent) override {
    const bool ctrl = iEvent->modifiers().testFlag(Qt::ControlModifier);
    switch (iEvent->key()) {
      case Qt::Key_Delete:
        fEditor.DeleteSelected();
        return;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        fEditor.EditFocused();
        return;
      case Qt::Key_Up:
      case Qt::Key_Down:
        // Without Ctrl the arrows leave the switch and reach the base class, which moves the focus
        // as usual. The keys handled above return early, so the base class doesn't see them.
        if (ctrl) {
          fEditor.MoveSelected(iEvent->key() == Qt::Key_Up ? -1 : 1);
          return;
        }
        break;
      default:
        break;
    }
    TTextPlaylistTreeView::keyPressEvent(iEvent);
  }
  // The payload is a temporary playlist of clones, so the drag carries copies while the originals
  // stay in the list. MarkSource tags the data with this view, which is how dropEvent tells a move
  // within the list from items that come from elsewhere.
  void startDrag(Qt::DropActions) override {
    const std::vector<IPlaylistItemPtr> items = fEditor.SelectedItems();
    if (items.empty()) return;
    IPlaylistPtr dragged = fInstance.GetFactory().CreatePlaylist();
    for (const auto& item : items) dragged->Add(std::dynamic_pointer_cast<IPlaylistItem>(item->Clone()));
    QMimeData* data = TPlaylistDropTarget::CreateMimeData(*dragged);
    TPlaylistDropTarget::MarkSource(*data, this);
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // The result is ignored on purpose of the design here: no rows are removed after a move.
    // Within this view dropEvent has already reordered the items, and a drop elsewhere leaves the
    // originals in place.
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
  }
  void dragEnterEvent(QDragEnterEvent* iEvent) override {
    // Qt asks on entering and again while the pointer moves, so dragMoveEvent repeats the same
    // test. What TakesItems turns down, such as files, goes to the base class.
    if (TakesItems(*iEvent->mimeData())) iEvent->acceptProposedAction();
    else TTextPlaylistTreeView::dragEnterEvent(iEvent);
  }
  void dragMoveEvent(QDragMoveEvent* iEvent) override {
    if (TakesItems(*iEvent->mimeData())) iEvent->acceptProposedAction();
    else TTextPlaylistTreeView::dragMoveEvent(iEvent);
  }
  void dropEvent(QDropEvent* iEvent) override {
    const QMimeData& data = *iEvent->mimeData();
    if (!TakesItems(data)) {
      TTextPlaylistTreeView::dropEvent(iEvent);
      return;
    }
    // The position counts in the list as it stands before the drop, which is what MoveSelectedTo
    // expects.
    const int at = InsertionIndexAt(iEvent->position().toPoint());
    if (TPlaylistDropTarget::IsFrom(data, this)) {
      fEditor.MoveSelectedTo(at);
    } else if (IPlaylistPtr dropped = TPlaylistDropTarget::Playlist(fInstance, data)) {
      const IPlaylistPtr& list = fEditor.List();
      TUpdateScope update(*list);
      // Keeps the dropped order: three items dropped at 2 go to 2, 3 and 4. The count is read
      // afresh for each item, and the min turns a position past the end into an append.
      for (int i = 0; i < dropped->GetCount(); ++i) list->Insert(std::min(at + i, list->GetCount()), dropped->GetItem(i));
    }
    iEvent->acceptProposedAction();
  }

private:
  // Needs both the option, which SetList turns on, and playlist data in the drag. All three drag
  // handlers ask here, so they agree on what is taken.
  bool TakesItems(const QMimeData& iData) const {
    return PlaylistOptions().Contains(tpoDragDestination) && TPlaylistDropTarget::HasPlaylist(iData);
  }
  TPlaylistEditorForm& fEditor;
  IInstanceData& fInstance;
};

}  // namespace

TPlaylistEditorForm::TPlaylistEditorForm(QWidget* iOwner, const std::string& iColumnConfigSection,
                                         IInstanceData& iInstance)
    : QWidget(iOwner), TBaseInstanceForm(iInstance, QtMessageLoop()), fColumnConfigSection(iColumnConfigSection) {
  setWindowTitle(EditorText("Playlist Editor"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* toolbar = new QToolBar(this);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  fAdd = new QToolButton(toolbar);
  fAdd->setText(EditorText("Add"));
  fAdd->setIcon(EditorIcon("plus"));
  fAdd->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  fAdd->setPopupMode(QToolButton::InstantPopup);
  fAddMenu = new QMenu(fAdd);
  fAdd->setMenu(fAddMenu);
  toolbar->addWidget(fAdd);
  fDelete = toolbar->addAction(EditorIcon("delete"), EditorText("Delete"), this, [this] { DeleteSelected(); });
  fProperties = toolbar->addAction(EditorIcon("edit"), EditorText("Properties..."), this, [this] { EditFocused(); });
  toolbar->addSeparator();
  fLoad = toolbar->addAction(EditorIcon("opened-folder"), EditorText("Load..."), this, [this] { LoadPlaylist(); });
  fSaveAs = toolbar->addAction(EditorIcon("save"), EditorText("Save As..."), this, [this] { SaveAs(); });
  for (QAction* action : {fDelete, fProperties, fLoad, fSaveAs}) {
    // The toolbar shows the whole caption, "..." included.
    action->setIconText(action->text());
    // The toolbar creates its own button for each action, so the width has to be set on that
    // widget and not on the action.
    if (QWidget* button = toolbar->widgetForAction(action)) button->setMinimumWidth(94);
  }
  fAdd->setMinimumWidth(94);
  layout->addWidget(toolbar);

  fViewHost = new QWidget(this);
  new QVBoxLayout(fViewHost);
  fViewHost->layout()->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fViewHost, 1);
  BuildAddMenu();
  // Has to come last: it ends in UpdateActions, which touches the button and all four actions. The
  // editor starts with no list and everything disabled.
  SetList(nullptr);
}

void TPlaylistEditorForm::BuildAddMenu() {
  fAddMenu->clear();
  fAddMenu->addAction(EditorText("File(s)..."), this, [this] { AddFiles(); });
  fAddMenu->addAction(EditorText("File on HTTP/FTP server..."), this, [this] { AddRemoteFile(); });
  const auto classes = Instance().GetFactory().GetClasses(IAddablePlaylistItem::IID);
  // Leaves before the separator is added, so the menu doesn't end in an empty section.
  if (classes.empty()) return;
  fAddMenu->addSeparator();
  // One entry per class, in submenus by category.
  std::vector<std::pair<std::string, QMenu*>> categories;
  for (const auto& c : classes) {
    QMenu* target = fAddMenu;
    // Categories "A", "B", "A" give two submenus in order of first appearance, and the third class
    // joins the first submenu. A class without a category goes straight into the main menu.
    if (const std::string category = c->GetClassCategory(); !category.empty()) {
      auto found = std::find_if(categories.begin(), categories.end(), [&](const auto& e) { return e.first == category; });
      if (found == categories.end()) {
        categories.emplace_back(category, fAddMenu->addMenu(EditorText(category)));
        // emplace_back invalidates the iterators of the vector, so the new entry has to be looked
        // up again.
        found = std::prev(categories.end());
      }
      target = found->second;
    }
    // The ID is copied into the handler, which runs long after this loop and its class list are
    // gone.
    const std::string classID = c->GetClassID();
    target->addAction(EditorText(c->GetClassDescription()), this, [this, classID] { AddNewItemOfClass(classID); });
  }
}

// Switches the editor to another playlist, or to none with null. The old view is deleted before
// the playlist is replaced, and a new one is built for each playlist. Afterwards the view exists
// exactly when the playlist does, which UpdateActions relies on.
void TPlaylistEditorForm::SetList(const IPlaylistPtr& iPlaylist) {
  delete fTreeView;
  fTreeView = nullptr;
  fPlaylist = iPlaylist;
  if (fPlaylist) {
    fTreeView = new TPlaylistEditorTreeView(*this, Instance(), fPlaylist, fViewHost);
    fTreeView->setObjectName(QString::fromStdString(fColumnConfigSection));
    fTreeView->SetColumnConfigSection(fColumnConfigSection);
    fTreeView->SetPlaylistOptions({tpoDragSource, tpoDragDestination, tpoEditItem, tpoEditItemOnDblClick,
                                   tpoItemColorsBackground});
    // Both signals are needed: "Delete" depends on the selection and "Properties..." on the
    // current row, and either can change without the other.
    connect(fTreeView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
    connect(fTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateActions(); });
    fViewHost->layout()->addWidget(fTreeView);
  }
  UpdateActions();
}

void TPlaylistEditorForm::UpdateActions() {
  const bool shown = fPlaylist != nullptr;
  // The test of shown comes first because the view is null when there is no playlist.
  const bool selected = shown && fTreeView->selectionModel()->hasSelection();
  fAdd->setEnabled(shown);
  fDelete->setEnabled(selected);
  fProperties->setEnabled(shown && fTreeView->currentIndex().isValid());
  fLoad->setEnabled(shown);
  fSaveAs->setEnabled(shown);
}

// Returns the selected items in playlist order, whatever order they were clicked in: selecting
// index 5 and then 2 gives the items at 2 and 5. Rows whose item is no longer in the playlist are
// left out, so callers can rely on IndexOf finding each one. Without a view the result is empty.
std::vector<IPlaylistItemPtr> TPlaylistEditorForm::SelectedItems() const {
  std::vector<IPlaylistItemPtr> items;
  if (!fTreeView) return items;
  std::vector<std::pair<int, IPlaylistItemPtr>> indexed;
  for (const QModelIndex& row : fTreeView->selectionModel()->selectedRows())
    if (IPlaylistItemPtr item = fTreeView->ItemAt(row.row()))
      if (const int at = fPlaylist->IndexOf(item); at >= 0) indexed.emplace_back(at, item);
  std::sort(indexed.begin(), indexed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& entry : indexed) items.push_back(std::move(entry.second));
  return items;
}

// Selects exactly the given items and puts the focus on the topmost of them. Items without a row
// are passed over, and an empty list clears the selection.
void TPlaylistEditorForm::SelectItems(const std::vector<IPlaylistItemPtr>& iItems) {
  if (!fTreeView) return;
  // Brings the rows in line with the playlist first; an item just added or moved might otherwise
  // not be found at its row.
  fTreeView->Model().Reconcile();
  QItemSelection selection;
  QModelIndex first;
  for (int row = 0; row < fTreeView->model()->rowCount(); ++row) {
    if (std::find(iItems.begin(), iItems.end(), fTreeView->ItemAt(row)) == iItems.end()) continue;
    const QModelIndex index = fTreeView->model()->index(row, 0);
    if (!first.isValid()) first = index;
    selection.select(index, index);
  }
  fTreeView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // NoUpdate moves only the current row. A plain setCurrentIndex on the view could reduce the
  // selection to that one row.
  if (first.isValid()) fTreeView->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
  UpdateActions();
}

void TPlaylistEditorForm::AddFiles() {
  if (!fPlaylist) return;
  TFileDialogRequest request;
  request.Title = Translate("Insert Files");
  request.Filter = GetAudioFileFilter(Instance());
  request.MultiSelect = true;
  request.Folder = GetDefaultDirectory(Instance().GetConfig(), ddInsertFiles, "");
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (!answer.Accepted || answer.Files.empty()) return;
  IStringsPtr files = TStringsAdapter::Create();
  for (const auto& file : answer.Files) files->Add(file);
  try {
    // The count as insert position appends the files behind the last item.
    fPlaylist->InsertFiles(fPlaylist->GetCount(), files, GetFactoryDefaultImportTasks(Instance()));
  } catch (const EDamagedPlaylistFile& e) {
    ShowPlaylistFileDamage(e.Damages);  // what could be read is in
  } catch (const std::exception& e) {
    ShowOKMessage(e.what(), mbiError, false);
  }
  UpdateActions();
}

void TPlaylistEditorForm::AddRemoteFile() {
  if (!fPlaylist) return;
  std::string url;
  if (!InputQuery(this, "Insert remote file", "URL", url)) return;
  // Trimmed before the test, so an entry of blanks counts as no entry.
  url = Trim(url);
  if (url.empty()) return;
  try {
    // Nothing is read from the server here: the dialog shows what is known.
    AddNewItem(CreateImportedFileItem(Instance(), url, TFileImportTasks{}));
  } catch (const std::exception& e) {
    ShowOKMessage(e.what(), mbiError, false);
  }
}

void TPlaylistEditorForm::AddNewItemOfClass(const std::string& iClassID) {
  if (!fPlaylist) return;
  try {
    // The cast gives null when the created object is no playlist item, and the method then ends
    // without a message, as it does when AskStreamURL returns false.
    auto item = std::dynamic_pointer_cast<IPlaylistItem>(
        Instance().GetFactory().CreateObjectByClassID(IAddablePlaylistItem::IID, iClassID));
    if (!item || !AskStreamURL(Instance(), item)) return;
    AddNewItem(item);
  } catch (const std::exception& e) {
    ShowOKMessage(e.what(), mbiError, false);
  }
}

// The item is edited before it joins the playlist, so cancelling the dialog leaves the playlist
// unchanged. Returns true only when the item was added. Exceptions pass through to the callers,
// which show them as messages.
bool TPlaylistEditorForm::AddNewItem(const IPlaylistItemPtr& iItem) {
  if (!fPlaylist || !iItem) return false;
  TEditPlaylistItemForm dialog(this, Instance(), iItem, omDefault, false, false, false);
  dialog.SetIsNew(true);
  if (RunModalItemDialog(dialog) != QDialog::Accepted) return false;
  fPlaylist->Add(iItem);
  SelectItems({iItem});
  return true;
}

void TPlaylistEditorForm::DeleteSelected() {
  if (!fPlaylist) return;
  // The items are collected before anything is removed, since each removal shifts the indexes
  // behind it. The Delete key gets here without passing the toolbar action, so the checks for no
  // list and no selection are repeated.
  const std::vector<IPlaylistItemPtr> items = SelectedItems();
  if (items.empty()) return;
  if (!ConfirmYesNo(Translate("Remove selected items?"))) return;
  {
    // The inner block ends the update before the view is reconciled below.
    TUpdateScope update(*fPlaylist);
    for (const auto& item : items) fPlaylist->Remove(item);
  }
  if (fTreeView) fTreeView->Model().Reconcile();
  UpdateActions();
}

// Works on the row with the focus, even when several rows are selected. The dialog gets the
// playlist's own item, so nothing is written back here.
void TPlaylistEditorForm::EditFocused() {
  if (!fTreeView || !fTreeView->currentIndex().isValid()) return;
  IPlaylistItemPtr item = fTreeView->ItemAt(fTreeView->currentIndex().row());
  if (!item) return;
  TEditPlaylistItemForm dialog(this, Instance(), item, omDefault, false, false, false);
  RunModalItemDialog(dialog);
}

// Gathers the selected items into one block at iIndex, which names the gap before the item at that
// index in the present order; the count means the end. With A B C D E, B and D selected and index
// 4, B moves from 1 to 3 (A C D B E), then D from 2 to 3, giving A C B D E.
void TPlaylistEditorForm::MoveSelectedTo(int iIndex) {
  if (!fPlaylist) return;
  const std::vector<IPlaylistItemPtr> items = SelectedItems();
  if (items.empty()) return;
  {
    TUpdateScope update(*fPlaylist);
    int insertAt = std::clamp(iIndex, 0, fPlaylist->GetCount());
    for (const auto& item : items) {
      const int current = fPlaylist->IndexOf(item);
      // Taking an item out from in front of the gap shifts the gap down by one, hence the minus
      // one.
      const int target = current < insertAt ? insertAt - 1 : insertAt;
      if (current != target) fPlaylist->Move(current, target);
      // The next item goes right behind this one, which keeps the selected items in their order.
      insertAt = fPlaylist->IndexOf(item) + 1;
    }
  }
  SelectItems(items);
}

// Only the sign of iDelta counts. A scattered selection closes up into a block: B and D of A B C D
// E become B D A C E upwards and A C E B D downwards. Nothing moves when the leading item is
// already at that edge. No playlist check is needed, as SelectedItems is empty without a view.
void TPlaylistEditorForm::MoveSelected(int iDelta) {
  const std::vector<IPlaylistItemPtr> items = SelectedItems();
  if (items.empty() || iDelta == 0) return;
  if (iDelta < 0) {
    const int first = fPlaylist->IndexOf(items.front());
    if (first > 0) MoveSelectedTo(first - 1);
  } else {
    const int last = fPlaylist->IndexOf(items.back());
    // One past the neighbour below, counted before the move: with A B C D and B selected, last is
    // 1, the gap is 3 and B lands at 2. Passing last + 1 would leave it where it is.
    if (last < fPlaylist->GetCount() - 1) MoveSelectedTo(last + 2);
  }
}

void TPlaylistEditorForm::LoadPlaylist() {
  if (!fPlaylist) return;
  // Loads into a separate playlist and assigns it only on success, so a cancelled or failed load
  // keeps the present items.
  IPlaylistPtr loaded = Instance().GetFactory().CreatePlaylist();
  auto progress = CreateProgressFormIndicator(Instance(), this, Translate("Load Playlist"), acNoErrors);
  try {
    if (SelectAndLoadPlaylist(Instance(), loaded, Translate("Load Playlist"), nullptr, progress, true))
      fPlaylist->Assign(loaded);
  } catch (const std::exception& e) {
    ShowOKMessage(e.what(), mbiError, false);
  }
  UpdateActions();
}

void TPlaylistEditorForm::SaveAs() {
  if (!fPlaylist) return;
  try {
    SelectAndExportPlaylist(Instance(), fPlaylist, Translate("Save Playlist"), nullptr);
  } catch (const std::exception& e) {
    ShowOKMessage(e.what(), mbiError, false);
  }
}

}  // namespace skarvel
