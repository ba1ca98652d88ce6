// What the database manager does to the library's items and folders: cut,
// copy and paste in its clipboard format, deleting items (and, when allowed,
// their files), the folder commands, duplicating, mass editing, new items
// and the item windows, and handing items to the playout.
#include <cstring>
#include <regex>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "DB/DBAccess.h"
#include "DB/DBPermissions.h"
#include "GUI/DB/DBFolderConfigForm.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/DB/DBItemPropertiesPages.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Item/MassEdit.h"
#include "GUI/Item/SmallDialogs.h"
#include "Playlist/FileItemCreation.h"
#include "Playlist/FileNames.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {

namespace {

// The browser's kinds as the clipboard names them.
const char* const BrowseKindKeys[] = {"None",   "Everything", "Unsorted",       "Folder",        "ItemType",
                                      "Storage", "Artist",    "Attribute", "AttributeValue", "AttributeRange"};

}  // namespace

// The database's ID is part of the MIME type, so ids copied in one database are not recognised by
// a manager showing another, where the same numbers would mean other items.
std::string TDBMainForm::ClipboardFormat() const {
  return "application/x-skarveldb-librarytreeview-" + fAccess->GetDatabaseID();
}

// Writes a JSON object holding the operation, the view the items came from and their ids. A cut
// changes nothing in the library yet: the move happens in Paste, which needs the source view to
// tell what to leave. An empty selection keeps the clipboard as it was.
void TDBMainForm::PutOnClipboard(const char* iOperation) {
  const std::vector<std::string> ids = SelectedIDs();
  if (ids.empty()) return;
  auto data = CreatePersistentObject();
  data->SetString("Operation", iOperation);
  auto state = data->CreateObject("State");
  // The kind is used as an index, so BrowseKindKeys must keep the order of TBrowseKind;
  // ReadClipboard turns the key back by the same table.
  state->SetString("Type", BrowseKindKeys[fKind]);
  if (!fValue.empty()) state->SetString("Value", fValue);
  if (!fValue2.empty()) state->SetString("Value2", fValue2);
  auto items = data->CreateArray("Items");
  for (const auto& id : ids) items->AddString(id);
  auto* mime = new QMimeData;
  mime->setData(QString::fromStdString(ClipboardFormat()), QByteArray::fromStdString(data->AsJSon(true, false)));
  // The clipboard takes ownership of the mime object, so it is not deleted here.
  QGuiApplication::clipboard()->setMimeData(mime);
}

void TDBMainForm::Cut() { PutOnClipboard("Cut"); }

void TDBMainForm::Copy() { PutOnClipboard("Copy"); }

// Returns true only when the clipboard holds this database's format with at least one item id.
// After false the output parameters may be partly filled and must not be used.
bool TDBMainForm::ReadClipboard(std::string& oOperation, TBrowseKind& oKind, std::string& oValue,
                                std::string& oValue2, std::vector<std::string>& oItems) const {
  try {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    const QString format = QString::fromStdString(ClipboardFormat());
    if (!mime || !mime->hasFormat(format)) return false;
    auto data = std::dynamic_pointer_cast<IPersistentObject>(JSONToPersistentStorage(mime->data(format).toStdString()));
    if (!data) return false;
    // Any operation other than exactly "Cut" is read as a copy, which leaves the items where they
    // are.
    oOperation = data->FindString("Operation", "Copy") == "Cut" ? "Cut" : "Copy";
    auto state = data->FindObjectOrEmpty("State");
    const std::string kind = state->FindString("Type", "None");
    // A key that is not in the table leaves bkNone, which equals none of the views that accept a
    // paste, so the items count as coming from elsewhere.
    oKind = bkNone;
    for (int k = 0; k <= bkAttributeRange; ++k)
      if (kind == BrowseKindKeys[k]) oKind = static_cast<TBrowseKind>(k);
    oValue = state->FindString("Value", "");
    oValue2 = state->FindString("Value2", "");
    oItems.clear();
    auto items = data->FindArrayOrEmpty("Items");
    for (int i = 0; i < items->GetCount(); ++i) oItems.push_back(items->GetItem(i)->AsString()->GetValue());
    return !oItems.empty();
  } catch (const std::exception&) {
    return false;  // whatever else is on the clipboard cannot be pasted here
  }
}

// The open view is the target and decides both the user level needed and which sources make sense.
// Pasting into the very view the items came from is refused, since it would change nothing. The
// level is asked of the access here, and when that fails nothing can be pasted.
bool TDBMainForm::CanPaste() const {
  std::string operation, value, value2;
  TBrowseKind kind = bkNone;
  std::vector<std::string> items;
  if (!ReadClipboard(operation, kind, value, value2, items)) return false;
  TDBUserLevel level = dbulReadOnly;
  try {
    level = fAccess->GetDBPermissions()->GetUserLevel();
  } catch (const std::exception&) {
    return false;
  }
  switch (fKind) {
    case bkFolder:
      // Items taken from folder 12 can go to folder 15 but not back into 12; items from an
      // artist's view can go into either.
      return level >= dbulFolderManager && !(kind == bkFolder && value == fValue);
    case bkUnsorted:
      // Pasting here takes the items out of all their folders, so only a cut fits; a copy would
      // have to leave them in place.
      return level >= dbulFolderManager && operation == "Cut" && kind != bkUnsorted;
    case bkArtist:
      return level >= dbulManager && !(kind == bkArtist && value == fValue);
    case bkAttributeValue:
      // Both values are compared, because another value of the same attribute is a valid target:
      // items listed under Mood/Calm may be pasted on Mood/Happy.
      return level >= dbulManager && !(kind == bkAttributeValue && value == fValue && value2 == fValue2);
    case bkItemType:
      return level >= dbulManager && !(kind == bkItemType && value == fValue);
    default:
      return false;
  }
}

// Loads all the items, applies iChange to each in memory and saves them with one call. An
// exception while loading or changing leaves the lambda before the save, so nothing is stored
// then.
bool TDBMainForm::RewriteItems(const std::vector<std::string>& iIDs,
                               const std::function<void(IPlaylistItem&)>& iChange) {
  return Guarded([&] {
    IPlaylistPtr items;
    {
      // The inner scope ends the loading progress before the one for saving is created.
      auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Loading..."), acAlways);
      items = fAccess->CreatePlaylistItemMulti(iIDs, false, progress);
    }
    if (!items) return;
    for (int i = 0; i < items->GetCount(); ++i) iChange(*items->GetItem(i));
    auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Saving..."));
    fAccess->UpdatePlaylistItems(items, progress);
  });
}

// Folder and unsorted targets are sent to the server as a request with the ids as its body;
// artist, attribute and type targets rewrite that field in the items themselves. For the latter,
// cut and copy do the same, as the operation is not looked at.
void TDBMainForm::Paste() {
  if (!CanPaste()) return;
  std::string operation, value, value2;
  TBrowseKind kind = bkNone;
  std::vector<std::string> items;
  ReadClipboard(operation, kind, value, value2, items);
  auto upload = CreatePersistentArray();
  for (const auto& id : items) upload->AddString(id);
  auto parameters = TStringsAdapter::Create();
  bool pasted = false;
  switch (fKind) {
    case bkFolder:
      pasted = Guarded([&] {
        // Cut in folder 12 and pasted in folder 15, the request for folder 15 carries
        // "movefrom=12". Cut in any other view there is no source folder to name, so it is "move";
        // a copy is "add" wherever it came from.
        if (operation == "Cut" && kind == bkFolder)
          parameters->Add("movefrom=" + value);
        else
          parameters->Add(operation == "Copy" ? "add" : "move");
        fAccess->ProcessRequestForStation("POST", "/folders/" + fValue + "/items", fStation, parameters, upload);
      });
      break;
    case bkUnsorted:
      pasted = Guarded([&] {
        parameters->Add("deletefromallfolders");
        fAccess->ProcessRequestForStation("POST", "/items", fStation, parameters, upload);
      });
      break;
    case bkArtist:
      pasted = RewriteItems(items, [&](IPlaylistItem& ioItem) { ioItem.SetArtist(fValue); });
      break;
    case bkAttributeValue:
      pasted = RewriteItems(items, [&](IPlaylistItem& ioItem) { ioItem.GetAttributes()->SetValue(fValue, fValue2); });
      break;
    case bkItemType: {
      const TPlaylistItemType type = TEnum<TPlaylistItemType>::FromKey(fValue, pitUnknown);
      pasted = RewriteItems(items, [&](IPlaylistItem& ioItem) { ioItem.SetItemType(type); });
      break;
    }
    default:
      break;
  }
  if (!pasted) return;
  // The pasted ids are queued before the reload so that they can be selected once the list is
  // loaded. The queue holds 32-bit numbers: "57" is added as 57, an id that is no such number is
  // skipped.
  for (const auto& id : items)
    if (int key = 0; TryStrToInt32(id, key)) fSelectWhenLoaded.push_back(key);
  fModel->Reload();
}

// In a folder the user chooses between deleting the items and only taking them out of that folder;
// in other views a plain confirmation precedes the deletion.
void TDBMainForm::DeleteSelectedItems() {
  const std::vector<std::string> ids = SelectedIDs();
  if (ids.empty() || fUserLevel < dbulManager) return;
  if (fKind == bkFolder) {
    const int choice = GetMessageDialogService()->ShowCommandLinkDialog(
        {GetApplicationTitle(), Translate("Delete from Library"),
         Translate("Do you want to delete the selected items from the database or remove them from this folder only?"),
         {Translate("Delete from database"), Translate("Remove from folder"), Translate("Cancel")}, 1, tiQuestion,
         true, {}, nullptr});
    // The results count up from COMMAND_LINK_FIRST_ID in the order of the captions: +0 deletes
    // from the database, +1 removes from the folder. Cancel, or any other result, returns without
    // a reload.
    if (choice == COMMAND_LINK_FIRST_ID) {
      DeleteItemsFromDatabase(ids);
    } else if (choice == COMMAND_LINK_FIRST_ID + 1) {
      Guarded([&] {
        auto upload = CreatePersistentArray();
        for (const auto& id : ids) upload->AddString(id);
        auto parameters = TStringsAdapter::Create();
        // The address is the one Paste uses to fill a folder; this parameter alone makes the
        // request a removal.
        parameters->Add("delete");
        fAccess->ProcessRequestForStation("POST", "/folders/" + fValue + "/items", fStation, parameters, upload);
      });
    } else {
      return;
    }
  } else {
    if (!Confirm("Delete selected items from database? This cannot be undone.")) return;
    DeleteItemsFromDatabase(ids);
  }
  // Reloads even when the deletion was aborted halfway, since some items may already be gone.
  fModel->Reload();
}

// Deletes one item per call, so a failure concerns that item alone and the user can decide about
// it. Returns how many were deleted, which may be fewer than were asked for.
int TDBMainForm::DeleteItemsFromDatabase(const std::vector<std::string>& iIDs) {
  int deleted = 0;
  std::vector<std::string> files;  // of the deleted items
  for (size_t i = 0; i < iIDs.size(); ++i) {
    try {
      // The call returns the item's file name, empty when there is no file to offer. Names are
      // collected only for items really deleted, so the file of an item that stays is not offered.
      const std::string file = fAccess->DeletePlaylistItem(iIDs[i]);
      if (!file.empty()) files.push_back(file);
      ++deleted;
    } catch (const std::exception& e) {
      const TModalResult answer = GetMessageDialogService()->ShowMessageBox(
          {GetApplicationTitle(), TranslateFmt("Error deleting item %s: %s", {iIDs[i], e.what()}), mbiError,
           {mrAbort, mrRetry, mrIgnore}, mrAbort});
      // Abort ends the loop but not the method: the files of the items deleted so far are still
      // offered below. Ignore goes on with the next item.
      if (answer == mrAbort) break;
      // Stepping back lets the loop's increment return to the same item. At index 0 the unsigned
      // value wraps around and the increment brings it back to 0.
      if (answer == mrRetry) --i;
    }
  }
  OfferToDeleteFiles(files);
  return deleted;
}

// Asks for each file unless the user has answered for all. Only plain files and those this
// database's server holds are considered, and only if the user has the permission to delete files.
void TDBMainForm::OfferToDeleteFiles(const std::vector<std::string>& iFiles) {
  if (iFiles.empty()) return;
  bool allowed = false;
  try {
    allowed = fAccess->GetDBPermissions()->GeneralPermissions.Contains(gpDeleteFiles);
  } catch (const std::exception&) {
    // without the user's permissions no file is offered
  }
  if (!allowed) return;
  // A file of the database server names this database; the question shows its path in the storage.
  std::string id;
  // The ID goes into a regular expression, so its special characters are escaped: "a.b" becomes
  // "a\.b" and does not match "axb".
  for (char c : fAccess->GetDatabaseID()) {
    if (std::strchr("\\^$.|?*+()[]{}", c)) id += '\\';
    id += c;
  }
  // For the ID "db1", "dbserver:db1:Music:Jingles/a.mp3" matches and its second group,
  // "Jingles/a.mp3", is what the question shows. The full name is still what gets deleted.
  const std::regex ownServerFile("^dbserver:" + id + ":(\\S+):(.*)$");
  bool yesToAll = false;
  for (const std::string& file : iFiles) {
    std::string shown = file;
    const TFileLocationKind kind = GetFileLocationKind(file);
    if (kind == flkDBServer) {
      std::smatch match;
      // A server file that names another database is passed over without a question.
      if (!std::regex_match(file, match, ownServerFile)) continue;
      shown = match[2].str();
    } else if (kind != flkFile) {
      continue;
    }
    if (!yesToAll) {
      const int choice = GetMessageDialogService()->ShowCommandLinkDialog(
          {GetApplicationTitle(), Translate("Confirmation"), TranslateFmt("Delete file \"%s\" from disk?", {shown}),
           {Translate("Yes"), Translate("Yes to All"), Translate("No"), Translate("No to All")}, 2, tiQuestion, true,
           {}, nullptr});
      // The links are Yes, Yes to All, No and No to All, numbered +0 to +3. No to All ends the
      // loop; No, or a dialog closed without a choice, skips just this file.
      if (choice == COMMAND_LINK_FIRST_ID + 3) break;
      if (choice != COMMAND_LINK_FIRST_ID && choice != COMMAND_LINK_FIRST_ID + 1) continue;
      yesToAll = choice == COMMAND_LINK_FIRST_ID + 1;
    }
    // The access deletes only files that lie in one of the database's storages.
    try {
      fAccess->DeleteFile(file);
    } catch (const std::exception& e) {
      // An error is shown and the loop goes on, so one file that cannot be deleted does not keep
      // the others.
      ShowError(e.what());
    }
  }
}

// The action's enabled state is the permission check here, so it is brought up to date first. The
// open folder's value is passed along with the name, or an empty string from any other view.
void TDBMainForm::NewFolder() {
  UpdateActions();
  if (!fNewFolderAction->isEnabled()) return;
  std::string name;
  if (!fAskName(Translate("New Folder"), name)) return;
  if (Guarded([&] { fAccess->CreateFolder(name, fKind == bkFolder ? fValue : std::string()); })) Reload();
}

void TDBMainForm::RenameFolder() {
  if (fKind != bkFolder || fUserLevel < dbulFolderManager) return;
  QTreeWidgetItem* node = fBrowser->currentItem();
  // The browser's present text is the name the question starts with; the answer comes back in the
  // same variable.
  std::string name = node ? node->text(0).toStdString() : std::string();
  if (!fAskName(Translate("Rename Folder"), name)) return;
  if (Guarded([&] {
        auto change = CreatePersistentObject();
        change->SetString("Name", name);
        fAccess->ProcessRequestForStation("PUT", "/folders/" + fValue, fStation, nullptr, change);
      }))
    Reload();
}

void TDBMainForm::FolderProperties() {
  if (fKind != bkFolder || fUserLevel < dbulManager) return;
  EditDBFolderProperties(this, fAccess, fStation, fValue);
}

void TDBMainForm::DeleteFolder() {
  if (fKind != bkFolder || fUserLevel < dbulFolderManager || !Confirm("Do you really want to delete this folder?"))
    return;
  if (Guarded([&] { fAccess->ProcessRequestForStation("DELETE", "/folders/" + fValue, fStation); })) {
    // The open view is the folder just deleted, so the browser is rebuilt without it and the list
    // moves to a view that still exists.
    BuildBrowser();
    Navigate(bkEverything);
  }
}

// Copies only the first item of the selection.
void TDBMainForm::DuplicateItem() {
  const std::vector<std::string> ids = SelectedIDs();
  if (ids.empty() || fUserLevel < dbulManager) return;
  const bool added = Guarded([&] {
    IPlaylistItemPtr item = fAccess->CreatePlaylistItem(ids.front(), false);
    // Two items of one file would share the file's fate (replaced, deleted) behind each other's back.
    if (auto file = item->AsFile()) {
      const TFileLocationKind kind = GetFileLocationKind(file->GetFilename());
      // Thrown inside Guarded, this ends the duplication before anything is added. File items
      // whose location is of another kind pass.
      if (kind == flkFile || kind == flkDBServer) throw EMessage(Translate("File items cannot be duplicated."));
    }
    // Without the database and the ID the loaded item no longer refers to its original and is
    // added as a new one.
    item->SetDatabase("");
    item->SetDatabaseID("");
    fAccess->AddPlaylistItem(item, CurrentFolder());
  });
  if (added) fModel->Reload();
}

// Needs at least two items. They are loaded and edited in memory, and written back only when the
// dialog is accepted; its last argument tells it whether the user is at least a manager.
void TDBMainForm::MassEditSelectedItems() {
  const std::vector<std::string> ids = SelectedIDs();
  if (ids.size() < 2) return;
  IPlaylistPtr items;
  if (!Guarded([&] {
        auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Loading..."), acAlways);
        items = fAccess->CreatePlaylistItemMulti(ids, false, progress);
      }) ||
      !items)
    return;
  if (!MassEditItems(this, fInstance, items, nullptr, fAccess, fUserLevel >= dbulManager)) return;
  Guarded([&] {
    auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Saving..."));
    fAccess->UpdatePlaylistItems(items, progress);
  });
  // Runs whether or not the save succeeded, so the list shows what the database holds.
  fModel->Reload();
}

// Creates the item in memory only; it reaches the library when the editor opened at the end saves
// it. A class that gives no playlist item, or a declined question for the stream's address, ends
// the method quietly.
void TDBMainForm::NewItemOfClass(const std::string& iClassID) {
  if (fUserLevel < dbulManager) return;
  IPlaylistItemPtr item;
  if (!Guarded([&] {
        item = std::dynamic_pointer_cast<IPlaylistItem>(
            fInstance.GetFactory().CreateObjectByClassID(IDBAddablePlaylistItem::IID, iClassID));
      }) ||
      !item)
    return;
  if (!AskStreamURL(fInstance, item)) return;
  OpenNewItemEditor(item);
}

// Works only when an fAskRemoteFile callback is set. An answer of nothing but blanks counts as a
// cancel.
void TDBMainForm::NewRemoteFileItem() {
  if (fUserLevel < dbulManager || !fAskRemoteFile) return;
  std::string url;
  if (!fAskRemoteFile(url)) return;
  url = Trim(url);
  if (url.empty()) return;
  IPlaylistItemPtr item;
  if (Guarded([&] { item = CreateImportedFileItem(fInstance, url, {}); }) && item) OpenNewItemEditor(item);
}

// The window is not modal and deletes itself on closing. Its first save adds the item to the
// library, later ones update it; OnSave tells the two apart by the item's database ID.
void TDBMainForm::OpenNewItemEditor(const IPlaylistItemPtr& iItem) {
  auto* dialog = new TEditPlaylistItemForm(this, fInstance, iItem, omDefault, false, false, false, fAccess, fStation);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->SetIsNew(true);
  // The folder is fixed when the window opens, so browsing elsewhere before saving does not change
  // where the item is put.
  const std::string folder = CurrentFolder();
  dialog->OnSave = [this, folder](TEditPlaylistItemForm& iDialog, bool& ioAccept) {
    // Stays false until the database call has succeeded, so a failed save is not accepted.
    ioAccept = false;
    try {
      if (!iDialog.Item()->GetDatabaseID().empty()) {  // stored by an earlier save of this window
        fAccess->UpdatePlaylistItem(iDialog.Item());
        ioAccept = true;
        fModel->Reload();
        return;
      }
      // A copy is added rather than the window's own item. If adding fails, that item still has no
      // database ID, and the next save tries to add it again instead of updating something not
      // stored.
      auto copy = std::dynamic_pointer_cast<IPlaylistItem>(iDialog.Item()->Clone());
      copy->SetDatabase(fAccess->GetDatabaseUniqueID());
      const std::string id = fAccess->AddPlaylistItem(copy, folder);
      // Saved again, the window's item is the library's item now.
      iDialog.Item()->SetDatabase(copy->GetDatabase());
      // From here on the ID is not empty, which sends the window's next save to the update branch
      // above.
      iDialog.Item()->SetDatabaseID(id);
      iDialog.SetIsNew(false);
      ioAccept = true;
    } catch (const EStorageNotFound& e) {
      ShowError(TranslateFmt("Cannot find this file in any Storage: %s", {e.what()}));
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
    if (ioAccept) fModel->Reload();
  };
  dialog->show();
}

// Opens the item for editing, or only for viewing when the user is below manager level or the
// level cannot be read.
void TDBMainForm::OpenItemEditor(const std::string& iID) {
  // An item has one window: an open one comes to the front.
  for (TEditPlaylistItemForm* open : TEditPlaylistItemForm::Dialogs())
    if (open->parentWidget() == this && open->Item() && open->Item()->GetDatabaseID() == iID) {
      // Raising a window does not restore a minimised one, so that is done first.
      if (open->isMinimized()) open->showNormal();
      open->raise();
      open->activateWindow();
      return;
    }
  IPlaylistItemPtr item;
  try {
    item = fAccess->CreatePlaylistItem(iID, false);
  } catch (const std::exception& e) {
    ShowError(TranslateFmt("Error loading item: %s", {e.what()}));
    return;
  }
  bool readOnly = true;
  try {
    readOnly = fAccess->GetDBPermissions()->GetUserLevel() < dbulManager;
  } catch (const std::exception&) {
    // without the user's level the item is only shown
  }
  auto* dialog = new TEditPlaylistItemForm(this, fInstance, item, omDefault, false, readOnly, false, fAccess, fStation);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->OnSave = [this](TEditPlaylistItemForm& iDialog, bool& ioAccept) {
    // The item is already in the library, so each save is an update; the window accepts it only if
    // the update went through.
    ioAccept = Guarded([&] { fAccess->UpdatePlaylistItem(iDialog.Item()); });
    if (ioAccept) fModel->Reload();
  };
  dialog->show();
}

// Goes by the list's current row, not the selection, and does nothing when that row has no data or
// no database ID.
void TDBMainForm::EditFocusedItem() {
  const QModelIndex current = fList->currentIndex();
  auto row = current.isValid() ? fModel->RowObject(current.row()) : nullptr;
  const std::string id = row ? row->FindString("DatabaseID", "") : std::string();
  if (id.empty()) return;
  if (EditDBItemProperties(this, fInstance, fAccess, fStation, id)) Reload();
}

// The handler decides whether inserting into the playout is offered at all: the action and the
// mode button show only while one is set.
void TDBMainForm::SetOnInsertItems(TInsertItemsEvent iEvent) {
  fOnInsertItems = std::move(iEvent);
  fInsertAction->setVisible(static_cast<bool>(fOnInsertItems));
  fModeButtons[dcmInsertPlayout]->setVisible(static_cast<bool>(fOnInsertItems));
  // A wish for the playout mode is applied once there is a handler to serve it. When the handler
  // is removed, the mode falls back to properties, because InsertSelectedItems would do nothing on
  // a double click.
  if (fOnInsertItems && fWantPlayoutMode) SetDoubleClickMode(dcmInsertPlayout);
  if (!fOnInsertItems && DoubleClickMode() == dcmInsertPlayout) SetDoubleClickMode(dcmProperties);
}

std::string TDBMainForm::DatabaseID() const { return fAccess->GetDatabaseID(); }

// Loads the selected items in full and hands them over as one playlist. The handler is not called
// when loading fails or yields no items.
void TDBMainForm::InsertSelectedItems() {
  if (!fOnInsertItems) return;
  const std::vector<std::string> ids = SelectedIDs();
  if (ids.empty()) return;
  IPlaylistPtr items;
  if (!Guarded([&] { items = fAccess->CreatePlaylistItemMulti(ids, false); })) return;
  if (items && items->GetCount() > 0) fOnInsertItems(items);
}

}  // namespace skarvel
