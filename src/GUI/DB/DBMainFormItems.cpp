// The database main form's item list and browser tree as a drag source and
// drop target, the list's popup menu, the audio editor and the replacement
// of an item's audio file.
#include <filesystem>

#include <QAction>
#include <QDrag>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "DB/AudioFileExport.h"
#include "DB/DBAccess.h"
#include "DB/DBImportFiles.h"
#include "GUI/DB/DBFolderPicker.h"
#include "GUI/DB/DBImportFilesForm.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/Translate.h"
#include "Instance/core/Startup.h"
#include "Playlist/FileNames.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/PlaylistServices.h"

namespace skarvel {

namespace {

namespace fs = std::filesystem;

// Lets library items and folders be dragged, edited and given other audio. The two views only
// start drags; the form builds the data, marks it with itself and the database ID, and checks the
// same marks when something is dragged over the tree, where the kind of node decides which request
// goes to the database. The replacement commands load the selected item, have helper methods swap
// file and dummy in either direction, and reload the list once the library was changed. What they
// share is the database access, the user level and the selection in the list.
constexpr int NodeKindRole = TDBMainForm::BrowseKindRole;
constexpr int NodeValueRole = TDBMainForm::BrowseValueRole;
constexpr int NodeFolderRootRole = TDBMainForm::FolderRootRole;

// The list: its selected rows leave as the form's drag data.
class TLibraryListView final : public QTableView {
 public:
  using QTableView::QTableView;
  // Returns a new object that passes to the drag, or null when there is nothing to drag. If the
  // function is unset no drag starts either.
  std::function<QMimeData*()> DragData;

 protected:
  void startDrag(Qt::DropActions) override {
    QMimeData* data = DragData ? DragData() : nullptr;
    if (!data) return;
    // Qt deletes the drag object once the operation is over, and setMimeData hands it the data, so
    // neither is deleted here.
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // Copying is the default and moving is open to targets that ask for it. The result is not
    // used: the base class would remove the rows after a move, while here the form reloads the
    // list when a drop has changed it.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
  }
};

// The browser: only a folder is dragged.
class TLibraryBrowser final : public QTreeWidget {
 public:
  using QTreeWidget::QTreeWidget;
  // Gets the current node and returns null for one that may not be dragged.
  std::function<QMimeData*(const QTreeWidgetItem*)> DragData;

 protected:
  void startDrag(Qt::DropActions) override {
    QMimeData* data = DragData && currentItem() ? DragData(currentItem()) : nullptr;
    if (!data) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    // The tree does not rearrange itself after the move; DropOnBrowser reloads the form once the
    // database has accepted the change.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
  }
};

// A null node gives kind 0, and so does a node without stored data, because toInt of an invalid
// QVariant is 0.
TDBMainForm::TBrowseKind KindOf(const QTreeWidgetItem* iNode) {
  return static_cast<TDBMainForm::TBrowseKind>(iNode ? iNode->data(0, NodeKindRole).toInt() : 0);
}
std::string ValueOf(const QTreeWidgetItem* iNode) {
  return iNode ? iNode->data(0, NodeValueRole).toString().toStdString() : std::string();
}
bool IsFolderRoot(const QTreeWidgetItem* iNode) { return iNode && iNode->data(0, NodeFolderRootRole).toBool(); }

// The database ID is part of the format's name, so a form on another database finds no format it
// knows. Drag and drop code must both build the names through these two functions, or drops are no
// longer recognised.
std::string ItemsFormat(const std::string& iDatabaseID) { return "application/x-skarveldb-items-" + iDatabaseID; }
std::string FolderFormat(const std::string& iDatabaseID) { return "application/x-skarveldb-folder-" + iDatabaseID; }

}  // namespace

QTableView* TDBMainForm::CreateItemListView(QWidget* iParent) {
  auto* view = new TLibraryListView(iParent);
  view->DragData = [this] { return CreateItemDragData(); };
  view->setDragEnabled(true);
  return view;
}

QTreeWidget* TDBMainForm::CreateBrowserTree(QWidget* iParent) {
  auto* tree = new TLibraryBrowser(iParent);
  // Set before the event filter goes in, because the drop handling uses fBrowser to find the node
  // under the pointer.
  fBrowser = tree;
  tree->DragData = [this](const QTreeWidgetItem* iNode) { return CreateFolderDragData(iNode); };
  tree->setDragEnabled(true);
  // In a scroll area drag events arrive at the viewport and not at the tree itself, so drops are
  // enabled and filtered there.
  tree->viewport()->setAcceptDrops(true);
  tree->viewport()->installEventFilter(this);
  return tree;
}

// The list and the actions made elsewhere, such as those for the clipboard, export and new items,
// must exist already. A null entry in the menu's list becomes a separator, so an action created
// too late would be missing without any error.
void TDBMainForm::BuildItemMenu() {
  auto action = [this](const char* iCaption, void (TDBMainForm::*iCommand)()) {
    auto* entry = new QAction(DBText(iCaption), this);
    connect(entry, &QAction::triggered, this, iCommand);
    return entry;
  };
  fEditAudioFileAction = action("Export and open in audio editor...", &TDBMainForm::ExportAndOpenInAudioEditor);
  fReplaceDummyByFileAction = action("Upload audio file for dummy", &TDBMainForm::ReplaceDummyByFileCommand);
  fReplaceFileByFileAction = action("Replace audio file", &TDBMainForm::ReplaceFileByFileCommand);
  fReplaceFileByDummyAction = action("Convert into dummy", &TDBMainForm::ReplaceFileByDummyCommand);
  fCreateCampaignAction = new QAction(DBText("Create Advertising Campaign..."), this);
  // The selection is read when the action fires, not when the menu is built. Without a handler in
  // fOnCreateCampaign nothing happens, and UpdateItemMenu hides the entry.
  connect(fCreateCampaignAction, &QAction::triggered, this, [this] {
    const std::vector<std::string> ids = SelectedIDs();
    if (ids.size() == 1 && fOnCreateCampaign) fOnCreateCampaign(ids.front());
  });
  fItemPropertiesAction = new QAction(DBText("Properties"), this);
  connect(fItemPropertiesAction, &QAction::triggered, this, [this] {
    const std::vector<std::string> ids = SelectedIDs();
    if (!ids.empty()) OpenItemEditor(ids.front());
  });
  fItemMenu = new QMenu(this);
  // The null pointers mark the separators. They need the cast because the element type of the
  // braced list is deduced, and a bare nullptr has a type of its own.
  for (QAction* entry :
       {fCutAction, fCopyAction, fPasteAction, static_cast<QAction*>(nullptr), fDuplicateAction,
        static_cast<QAction*>(nullptr), fShowInExplorerAction, fExportAction, fExportSMDAction, fEditAudioFileAction,
        static_cast<QAction*>(nullptr), fReplaceDummyByFileAction, fReplaceFileByFileAction, fReplaceFileByDummyAction,
        static_cast<QAction*>(nullptr), fCreateCampaignAction, static_cast<QAction*>(nullptr), fMassEditAction,
        fItemPropertiesAction}) {
    if (entry)
      fItemMenu->addAction(entry);
    else
      fItemMenu->addSeparator();
  }
  fItemMenu->setDefaultAction(fItemPropertiesAction);
  // States are worked out each time the menu opens, so they fit the selection of that moment.
  connect(fItemMenu, &QMenu::aboutToShow, this, &TDBMainForm::UpdateItemMenu);
  fList->setContextMenuPolicy(Qt::CustomContextMenu);
  // Item views report this position in viewport coordinates; mapping it through the list itself
  // would misplace the menu by the size of the headers.
  connect(fList, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& iAt) { fItemMenu->popup(fList->viewport()->mapToGlobal(iAt)); });

  // An empty string stands for a cancelled dialog, and SelectReplacementFile treats it so.
  fChooseReplacementFile = [this] {
    TFileDialogRequest request;
    request.Filter = GetAudioFileFilter(fInstance);
    const TFileDialogAnswer answer = RunFileDialog(request);
    return answer.Accepted && !answer.Files.empty() ? answer.Files.front() : std::string();
  };
  fChooseCopyTarget = [](const std::string& iFolder, const std::string& iProposedName, std::string& oTarget) {
    TFileDialogRequest request;
    request.Save = true;
    request.Folder = iFolder;
    request.Filter = Translate("All files") + "|*.*";
    request.DefaultName = iProposedName;
    const TFileDialogAnswer answer = RunFileDialog(request);
    if (!answer.Accepted || answer.Files.empty()) return false;
    oTarget = answer.Files.front();
    return true;
  };

  // "New Item" leads the library's toolbar; a click opens its menu.
  fToolBar = addToolBar(DBText("Library"));
  // QMainWindow identifies a toolbar by its object name when it saves and restores its layout, so
  // the name must stay the same and must not depend on the language.
  fToolBar->setObjectName(QStringLiteral("LibraryToolBar"));
  fToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  fToolBar->addAction(fNewItemAction);
  if (auto* button = qobject_cast<QToolButton*>(fToolBar->widgetForAction(fNewItemAction)))
    button->setPopupMode(QToolButton::InstantPopup);
}

// Null for no selection as well as for several rows, so a caller needs no count of its own.
IPersistentObjectPtr TDBMainForm::SingleSelectedRow() const {
  const QModelIndexList rows = fList->selectionModel() ? fList->selectionModel()->selectedRows() : QModelIndexList();
  return rows.size() == 1 ? fModel->RowObject(rows.front().row()) : nullptr;
}

void TDBMainForm::UpdateItemMenu() {
  // Runs first so that the states set below have the last word.
  UpdateActions();
  fPasteAction->setEnabled(CanPaste());
  const qsizetype rows = fList->selectionModel() ? fList->selectionModel()->selectedRows().size() : 0;
  const IPersistentObjectPtr row = SingleSelectedRow();
  // The kind stays empty unless exactly one row is selected, which hides the replacement and
  // editor entries for a multiple selection without a further test.
  const std::string kind = row ? row->FindString("Class", "") : std::string();
  const bool manager = fUserLevel >= dbulManager;
  fCopyAction->setEnabled(rows > 0);
  fItemPropertiesAction->setVisible(rows == 1);
  // An entry that failed to load can be given a file too; ReplaceByFile has a branch of its own
  // for it.
  fReplaceDummyByFileAction->setVisible(manager && (kind == "Dummy" || kind == "Error"));
  for (QAction* fileCommand : {fReplaceFileByFileAction, fReplaceFileByDummyAction, fEditAudioFileAction})
    fileCommand->setVisible(manager && kind == "File");
  fCreateCampaignAction->setVisible(rows == 1 && fOnCreateCampaign);
}

// ----------------------------------------------------------------- audio editor

void TDBMainForm::ExportAndOpenInAudioEditor() {
  // The editor is started on an exported copy and not on the library's own file, so the command
  // goes through the same target dialog as an export.
  const std::vector<std::string> ids = SelectedIDs();
  if (ids.size() != 1 || fUserLevel < dbulManager) return;
  auto config = fInstance.GetConfig();
  const std::string executable = config ? config->ReadString("Skarvel", "AudioEditor", "Executable", "") : "";
  // The default is the quoted placeholder alone, so without this setting the editor is given just
  // the file name.
  const std::string parameters =
      config ? config->ReadString("Skarvel", "AudioEditor", "Parameters", "\"$FILENAME\"") : "\"$FILENAME\"";
  if (Trim(executable).empty()) {
    GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(),
                                               Translate("Please set up the audio editor in the configuration first."),
                                               mbiInformation, {mrOK}, mrOK});
    return;
  }
  IFilePlaylistItemPtr file;
  if (!Guarded([&] {
        IPlaylistItemPtr item = fAccess->CreatePlaylistItem(ids.front(), false);
        // A missing item and one that is not a file end alike: file is null, the throw fails the
        // Guarded block, and the code after it can use file unchecked.
        file = item ? item->AsFile() : nullptr;
        if (!file) throw EMessage(Translate("Only file items can be exported."));
      }))
    return;
  std::string extension = fs::path(file->GetFilename()).extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  std::string target;
  if (!fChooseExportTarget ||
      !fChooseExportTarget(GetDefaultDirectory(config, ddExportAudio, ""), GetExportFilename(fInstance, file, 1),
                           extension, target))
    return;
  bool exported = false;
  try {
    auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Exporting..."), acNoErrors);
    exported = ExportAudioFile(fInstance, file->GetFilename(), target, progress);
  } catch (const EAbort&) {
    // Cancelling is no error, so the command ends without a message.
    return;
  }
  // The progress window told why; the editor is not started on a file that is not there.
  if (!exported) return;
  // The file's name goes into the arguments after they were split: it stays one argument.
  QStringList arguments;
  // With the parameters -new "$FILENAME" and the target "/tmp/My Song.wav" the editor gets two
  // arguments, and the blank in the name does not make a third.
  for (const std::string& argument : SplitCommandLine(parameters))
    arguments << QString::fromStdString(ReplaceAll(argument, "$FILENAME", target));
  QProcess editor;
  editor.setProgram(QString::fromStdString(executable));
  editor.setArguments(arguments);
  // An editor that reads its standard input sees the end at once and does not share the input of
  // this program.
  editor.setStandardInputFile(QProcess::nullDevice());
  // A detached editor outlives this local QProcess, whose destructor would kill a process begun
  // with start(). Only a failure to launch is noticed here, not how the editor ends.
  if (!editor.startDetached())
    ShowError(TranslateFmt("Error starting audio editor: %s", {editor.errorString().toStdString()}));
}

// ---------------------------------------------------------- replacing audio

bool TDBMainForm::SelectReplacementFile(IPlaylistItemPtr& oItem) {
  // A cancelled choice, a file that cannot be read and a file that is already in this database all
  // return false; oItem is written only on success.
  const std::string file = fChooseReplacementFile ? fChooseReplacementFile() : std::string();
  if (file.empty()) return false;
  IPlaylistItemPtr item;
  if (!Guarded([&] {
        TFileImportTasks tasks = GetFactoryDefaultImportTasks(fInstance);
        // The file is only a candidate here and may still be refused below, so fitAutoSaveSMD is
        // taken out of the default tasks.
        tasks.Exclude(fitAutoSaveSMD);
        item = CreateImportedFileItem(fInstance, file, tasks);
        if (!item || !item->AsFile()) throw EMessage(TranslateFmt("Cannot read the file %s.", {file}));
      }))
    return false;
  // A file can carry the identity of a library item. It is refused only if that item belongs to
  // this same database; a file known to another one passes.
  if (!item->GetDatabase().empty() && item->GetDatabase() == fAccess->GetDatabaseUniqueID()) {
    ShowError(TranslateFmt("This file cannot be used because it is already contained in the datababase (ID: %s).",
                           {item->GetDatabaseID()}));
    return false;
  }
  oItem = item;
  return true;
}

// Puts the audio of a chosen file behind the entry iOld. Where the file lies decides how: inside a
// storage it is used in place, elsewhere it is imported. Success is told by the return value
// alone, since oNew is set before the library is changed and can be filled although the result is
// false.
bool TDBMainForm::ReplaceByFile(const IPlaylistItemPtr& iOld, IPlaylistItemPtr& oNew) {
  IPlaylistItemPtr fresh;
  if (!iOld || !SelectReplacementFile(fresh)) return false;
  IFilePlaylistItemPtr file = fresh->AsFile();
  const std::string filename = file->GetFilename();
  if (std::dynamic_pointer_cast<IErrorPlaylistItem>(iOld)) {
    // An entry whose data failed to load has nothing else worth keeping.
    fresh->SetDatabase(iOld->GetDatabase());
    fresh->SetDatabaseID(iOld->GetDatabaseID());
    // The old external ID is used only where the new file brings none of its own.
    if (fresh->GetExternalID().empty()) fresh->SetExternalID(iOld->GetExternalID());
  } else {
    // AssignCopy takes over the old entry's data, but length and file name must describe the new
    // audio. Both are saved before the call and set after it; set earlier they would be
    // overwritten.
    const TTimeValue duration = fresh->GetDuration();
    fresh->AssignCopy(iOld);
    fresh->SetDuration(duration);
    file->SetFilename(filename);
  }
  oNew = fresh;
  // A file lies in a storage if its name starts with the storage's location, as "/audio/a.wav"
  // does for "/audio/". Storages without a location are skipped, because an empty prefix would
  // match every file.
  bool inStorage = false;
  if (!Guarded([&] {
        for (const TDBStorageInfo& storage : fAccess->GetStorages())
          if (!storage.Location.empty() && StartsTextASCII(filename, storage.Location)) inStorage = true;
      }))
    return false;
  if (inStorage) return Guarded([&] { fAccess->UpdatePlaylistItem(fresh); });
  // Elsewhere the file is imported into a storage, in place of the old item's.
  TDBImportFileTaskList tasks;
  bool imported = false;
  try {
    tasks.AddItem(fresh, iOld->GetDatabaseID());
    imported = ExecuteDBImportFiles(this, fInstance, fAccess, CurrentFolder(), false, tasks, fStation);
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
  // The overall result is not enough: the one task must itself be marked as imported before the
  // user is offered the deletion of the source file.
  if (!imported || tasks.Count() == 0 || !tasks[0].WasImported) return false;
  if (GetMessageDialogService()->ShowMessageBox(
          {GetApplicationTitle(),
           TranslateFmt("File was uploaded sucessfully. Do you want to delete the original file %s now?", {filename}),
           mbiQuestion, {mrYes, mrNo}, mrNo}) == mrYes) {
    std::error_code error;
    if (!fs::remove(filename, error) || error)
      ShowError(TranslateFmt("Error deleting %s: %s", {filename, error ? error.message() : std::string()}));
  }
  // The library holds the uploaded file now: the item was replaced.
  return true;
}

// False means that there is no copy, and ReplaceFileByDummy then stops before anything is deleted.
// Once the copy exists the result is true, even if the name of the attribute cannot be read.
bool TDBMainForm::SaveCopyOfFile(const IFilePlaylistItemPtr& iItem) {
  const std::string filename = iItem->GetFilename();
  if (GetFileLocationKind(filename) != flkFile) {
    ShowError(Translate("Operation only supported for local files."));
    return false;
  }
  std::string target;
  if (!fChooseCopyTarget ||
      !fChooseCopyTarget(GetDefaultDirectory(fInstance.GetConfig(), ddArchiveDBFiles, ""),
                         fs::path(filename).filename().string(), target) ||
      target.empty())
    return false;
  try {
    fs::copy_file(filename, target, fs::copy_options::overwrite_existing);
  } catch (const std::exception& e) {
    ShowError(TranslateFmt("Error copying file: %s", {e.what()}));
    return false;
  }
  std::string attribute;
  if (!Guarded([&] { attribute = fAccess->GetConfigValue("ArchivedFilenamesAttribute", ""); })) return true;
  if (!attribute.empty()) {
    IStringsPtr attributes = iItem->GetAttributes();
    // Earlier archive names are kept behind the new one, separated by a carriage return:
    // "/a/2.wav" comes before "/a/1.wav" if it was copied later. The value is set on the item in
    // memory and reaches the library when ReplaceFileByDummy copies the item into the dummy and
    // stores that.
    const std::string previous = attributes->GetValue(attribute);
    attributes->SetValue(attribute, previous.empty() ? target : target + "\r" + previous);
  }
  return true;
}

// Keeps a fixed order: a copy or an explicit waiver, then the store, then the deletion. If it
// stops before the store succeeds, it returns false with the audio file still in place.
bool TDBMainForm::ReplaceFileByDummy(const IFilePlaylistItemPtr& iItem, IPlaylistItemPtr& oDummy) {
  const TModalResult saveCopy = GetMessageDialogService()->ShowMessageBox(
      {GetApplicationTitle(),
       Translate("This will delete the original audio file from disk. Do you want to save a copy before doing so?"),
       mbiQuestion, {mrYes, mrNo}, mrYes});
  if (saveCopy == mrYes) {
    if (!SaveCopyOfFile(iItem)) return false;
  } else if (GetMessageDialogService()->ShowMessageBox(
                 {GetApplicationTitle(),
                  TranslateFmt("Really delete %s without saving a copy first?", {iItem->GetFilename()}), mbiQuestion,
                  {mrYes, mrNo}, mrNo}) != mrYes) {
    // Declining the copy calls for a second confirmation, and any answer but yes ends the command
    // here.
    return false;
  }
  IPlaylistItemPtr dummy;
  // The dummy is stored before the file goes: a failed store leaves the item with its file.
  if (!Guarded([&] {
        dummy = fInstance.GetFactory().CreateDummyPlaylistItem();
        dummy->AssignCopy(iItem);
        fAccess->UpdatePlaylistItem(dummy);
      }))
    return false;
  const std::string filename = iItem->GetFilename();
  try {
    fAccess->DeleteFile(filename);
  } catch (const std::exception& e) {
    // The dummy is already stored at this point, so a file that cannot be deleted is reported but
    // the result stays true and the caller reloads the list.
    ShowError(TranslateFmt("Error deleting %s: %s", {filename, e.what()}));
  }
  oDummy = dummy;
  return true;
}

// Acts on the first selected ID. The old entry may be a dummy or one that failed to load;
// ReplaceByFile tells the two apart and keeps more of the dummy.
void TDBMainForm::ReplaceDummyByFileCommand() {
  const std::vector<std::string> ids = SelectedIDs();
  if (ids.empty() || fUserLevel < dbulManager) return;
  IPlaylistItemPtr old, fresh;
  if (!Guarded([&] { old = fAccess->CreatePlaylistItem(ids.front(), false); })) return;
  if (ReplaceByFile(old, fresh)) fModel->Reload();
}

void TDBMainForm::ReplaceFileByDummyCommand() {
  const std::vector<std::string> ids = SelectedIDs();
  if (ids.empty() || fUserLevel < dbulManager) return;
  IPlaylistItemPtr item, dummy;
  if (!Guarded([&] { item = fAccess->CreatePlaylistItem(ids.front(), false); })) return;
  // Only a file item has audio to delete, so for anything else the command ends quietly.
  if (item && item->AsFile() && ReplaceFileByDummy(item->AsFile(), dummy)) fModel->Reload();
}

// Takes one of two ways. A local file is overwritten under its old name, so the entry keeps its
// path and its data; with a file elsewhere the entry first becomes a dummy, which is then filled
// from the new file.
void TDBMainForm::ReplaceFileByFileCommand() {
  const std::vector<std::string> ids = SelectedIDs();
  if (ids.empty() || fUserLevel < dbulManager) return;
  IPlaylistItemPtr item;
  if (!Guarded([&] { item = fAccess->CreatePlaylistItem(ids.front(), false); })) return;
  IFilePlaylistItemPtr file = item ? item->AsFile() : nullptr;
  if (!file) return;
  if (GetFileLocationKind(file->GetFilename()) != flkFile) {
    // A file this computer cannot overwrite: the item goes through a dummy.
    IPlaylistItemPtr dummy, fresh;
    if (!ReplaceFileByDummy(file, dummy)) return;
    // If this second half is cancelled or fails, the old file does not come back: the entry stays
    // a dummy, the user is told, and the list is reloaded in either case.
    if (!ReplaceByFile(dummy, fresh))
      GetMessageDialogService()->ShowMessageBox(
          {GetApplicationTitle(), Translate("Operation was canceled. The original file has been replaced by a dummy."),
           mbiInformation, {mrOK}, mrOK});
    fModel->Reload();
    return;
  }
  IPlaylistItemPtr fresh;
  if (!SelectReplacementFile(fresh)) return;
  if (Guarded([&] {
        // The copy comes first: if it throws, the duration and the stored entry stay as they were.
        // Of the new file's data only the duration is taken over.
        fs::copy_file(fresh->AsFile()->GetFilename(), file->GetFilename(), fs::copy_options::overwrite_existing);
        file->SetDuration(fresh->GetDuration());
        fAccess->UpdatePlaylistItem(file);
      }))
    fModel->Reload();
}

// ------------------------------------------------------------ drag and drop

QMimeData* TDBMainForm::CreateItemDragData() const {
  // Without a selection the result is null, and the list then starts no drag.
  const std::vector<std::string> ids = SelectedIDs();
  if (ids.empty()) return nullptr;
  QMimeData* data = nullptr;
  // The items are for other targets. If reading them fails, the drag goes on with the IDs alone,
  // which is all that DropOnBrowser uses, and the failure goes to the log and not into a dialog in
  // the middle of a drag.
  try {
    // Playlists and players take the items themselves.
    if (IPlaylistPtr items = fAccess->CreatePlaylistItemMulti(ids, true); items && items->GetCount() > 0)
      data = TPlaylistDropTarget::CreateMimeData(*items);
  } catch (const std::exception& e) {
    if (auto log = fInstance.GetSystemLog())
      log->Log(lcWarning, TranslateFmt("The dragged items cannot be read: %s", {e.what()}));
  }
  if (!data) data = new QMimeData;
  std::string text;
  // The IDs 12 and 15 travel as two lines of text; DropOnBrowser splits them at the line break
  // again.
  for (const auto& id : ids) text += (text.empty() ? "" : "\n") + id;
  data->setData(QString::fromStdString(ItemsFormat(fAccess->GetDatabaseID())), QByteArray::fromStdString(text));
  // CanDropOnBrowser and BrowserEvent recognise a drag of this form by this mark and refuse data
  // without it.
  TPlaylistDropTarget::MarkSource(*data, this);
  return data;
}

QMimeData* TDBMainForm::CreateFolderDragData(const QTreeWidgetItem* iFolder) const {
  // For a node that is no folder the result is null, so TLibraryBrowser starts no drag.
  if (!IsFolderNode(iFolder)) return nullptr;
  auto* data = new QMimeData;
  data->setData(QString::fromStdString(FolderFormat(fAccess->GetDatabaseID())),
                QByteArray::fromStdString(ValueOf(iFolder)));
  TPlaylistDropTarget::MarkSource(*data, this);
  return data;
}

// Judges both kinds of drag, items first and then folders. BrowserEvent calls it on each move of
// the pointer and DropOnBrowser once more before it acts, so it must not change anything.
bool TDBMainForm::CanDropOnBrowser(const QTreeWidgetItem* iNode, const QMimeData& iData) const {
  if (!iNode || !TPlaylistDropTarget::IsFrom(iData, this)) return false;
  const TBrowseKind target = KindOf(iNode);
  if (iData.hasFormat(QString::fromStdString(ItemsFormat(fAccess->GetDatabaseID())))) {
    // The node the list shows holds the items already.
    if (iNode == fBrowser->currentItem()) return false;
    // Sorting items into folders or out of them needs dbulFolderManager, while a drop on an item
    // type changes the items themselves and needs dbulManager. Other kinds of node take no items.
    if (target == bkFolder || target == bkUnsorted) return fUserLevel >= dbulFolderManager;
    return target == bkItemType && fUserLevel >= dbulManager;
  }
  const QString folderFormat = QString::fromStdString(FolderFormat(fAccess->GetDatabaseID()));
  if (!iData.hasFormat(folderFormat) || fUserLevel < dbulFolderManager) return false;
  // A folder goes into another folder or, dropped on a folder root, to the top level.
  if (target != bkFolder && !IsFolderRoot(iNode)) return false;
  const std::string dragged = iData.data(folderFormat).toStdString();
  const QTreeWidgetItem* draggedNode = nullptr;
  // The data holds only the folder's value, so its node is searched in the whole tree. If the node
  // has gone since the drag began, the drop is refused.
  for (QTreeWidgetItemIterator it(fBrowser); *it && !draggedNode; ++it)
    if (IsFolderNode(*it) && ValueOf(*it) == dragged) draggedNode = *it;
  // On its present parent a folder would stay where it is, so that target is refused as well.
  if (!draggedNode || draggedNode->parent() == iNode) return false;
  // Not onto itself nor into a folder of its own.
  for (const QTreeWidgetItem* up = iNode; up; up = up->parent())
    if (up == draggedNode) return false;
  return true;
}

// Turns the drop into one request: a folder gets a new parent by PUT, items go by POST with their
// IDs as the body and the action as a parameter. If the target is refused or the request fails the
// result is false and nothing is reloaded.
bool TDBMainForm::DropOnBrowser(QTreeWidgetItem* iNode, const QMimeData& iData, Qt::KeyboardModifiers iModifiers) {
  if (!CanDropOnBrowser(iNode, iData)) return false;
  const TBrowseKind target = KindOf(iNode);
  const QString itemsFormat = QString::fromStdString(ItemsFormat(fAccess->GetDatabaseID()));
  if (!iData.hasFormat(itemsFormat)) {
    const std::string folder = iData.data(QString::fromStdString(FolderFormat(fAccess->GetDatabaseID()))).toStdString();
    const bool moved = Guarded([&] {
      auto change = CreatePersistentObject();
      // A folder root goes into the request as "root" and not by its node value.
      change->SetString("Parent", IsFolderRoot(iNode) ? "root" : ValueOf(iNode));
      fAccess->ProcessRequestForStation("PUT", "/folders/" + folder, fStation, nullptr, change);
    });
    // A moved folder changes the tree, so the whole form is reloaded; for items, further down,
    // reloading the list is enough.
    if (moved) Reload();
    return moved;
  }
  auto upload = CreatePersistentArray();
  for (const QByteArray& id : iData.data(itemsFormat).split('\n'))
    if (!id.isEmpty()) upload->AddString(id.toStdString());
  auto parameters = TStringsAdapter::Create();
  bool added = false;
  const bool dropped = Guarded([&] {
    if (target == bkFolder) {
      // Ctrl adds the items and keeps them where they were. Otherwise the view they come from
      // matters: with folder 7 shown the parameter is "movefrom=7", and from a view that is not a
      // folder, which names no source folder, it is a plain "move".
      if (iModifiers & Qt::ControlModifier) {
        parameters->Add("add");
        added = true;
      } else if (fKind == bkFolder) {
        parameters->Add("movefrom=" + fValue);
      } else {
        parameters->Add("move");
      }
      fAccess->ProcessRequestForStation("POST", "/folders/" + ValueOf(iNode) + "/items", fStation, parameters,
                                        upload);
    } else if (target == bkUnsorted) {
      // The unsorted node stands for items without a folder, so a drop there takes them out of all
      // their folders.
      parameters->Add("deletefromallfolders");
      fAccess->ProcessRequestForStation("POST", "/items", fStation, parameters, upload);
    } else {
      // Only bkItemType is left here, since CanDropOnBrowser lets no other kind through; the
      // node's value is the type to set.
      parameters->Add("settype=" + ValueOf(iNode));
      fAccess->ProcessRequestForStation("POST", "/items", fStation, parameters, upload);
    }
  });
  // Items that left what the list shows leave the list; added ones stay where they were.
  if (dropped && !added) fModel->Reload();
  return dropped;
}

// True means that the event is dealt with, false that it takes its normal way. Refused drags
// return true as well, so that the tree's own drop handling does not step in.
bool TDBMainForm::BrowserEvent(QEvent* iEvent) {
  const QEvent::Type type = iEvent->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
  auto* drop = static_cast<QDropEvent*>(iEvent);
  const QMimeData* data = drop->mimeData();
  if (!data || !TPlaylistDropTarget::IsFrom(*data, this)) {
    drop->ignore();
    return true;
  }
  // Qt sends no move or drop events to a widget that ignored the enter event, so it is accepted
  // before a target node is known.
  if (type == QEvent::DragEnter) {
    // Where it may fall is decided as it moves.
    drop->acceptProposedAction();
    return true;
  }
  // Over empty space itemAt returns null, which CanDropOnBrowser refuses.
  QTreeWidgetItem* node = fBrowser->itemAt(drop->position().toPoint());
  if (!CanDropOnBrowser(node, *data)) {
    drop->ignore();
    return true;
  }
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  // The result is not needed: DropOnBrowser does its own reloading, and the event counts as
  // handled either way.
  if (type == QEvent::Drop) DropOnBrowser(node, *data, drop->modifiers());
  return true;
}

}  // namespace skarvel
