// The database manager's menu bar: "Library" with the commands on items and
// folders (most of them also keys of the item list or the folder tree),
// "Station", "View" (item colours, subfolder listing) and "Help"; and what the
// user's level, the browser's node and the list's selection allow of them.
#include <QAction>
#include <QActionGroup>
#include <QHeaderView>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QTreeWidget>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBMainFormPages.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

// Builds the whole bar once; the menus stand in the order of the calls here, so Playlists comes
// between View and Help. The list, the tree and the search field must exist before, since actions
// are attached to them, and UpdateActions may run only afterwards because it dereferences the
// actions stored here.
void TDBMainForm::BuildMenus() {
  QMenu* library = menuBar()->addMenu(DBText("&Library"));
  fInsertAction = library->addAction(DBText("Insert into Playlist"));
  fInsertAction->setShortcut(QKeySequence(Qt::Key_Return));
  // With this context a key works only while a widget that holds the action, or a child of it, has
  // the focus. That is why the action is also added to the list: Return pressed elsewhere in the
  // window does not reach it.
  fInsertAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // Qt treats an invisible action as disabled, so its Return key is dead too until something shows
  // it.
  fInsertAction->setVisible(false);
  fList->addAction(fInsertAction);
  connect(fInsertAction, &QAction::triggered, this, &TDBMainForm::InsertSelectedItems);
  fPropertiesAction = library->addAction(DBText("Properties..."));
  fPropertiesAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));
  fPropertiesAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  fList->addAction(fPropertiesAction);
  connect(fPropertiesAction, &QAction::triggered, this, &TDBMainForm::EditFocusedItem);
  connect(fList, &QTableView::doubleClicked, this, &TDBMainForm::ItemDoubleClicked);
  fImportFilesAction = library->addAction(DBText("Import Files..."));
  fImportFilesAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
  connect(fImportFilesAction, &QAction::triggered, this, &TDBMainForm::ImportFilesCommand);
  fInboxAction = library->addAction(DBText("Inbox"));
  connect(fInboxAction, &QAction::triggered, this, &TDBMainForm::ImportInbox);
  // The inbox's count follows what arrives there.
  auto* inboxTimer = new TClockTimer(this);
  inboxTimer->setInterval(10000);
  connect(inboxTimer, &TClockTimer::timeout, this, &TDBMainForm::UpdateInboxCaption);
  // Folder and level are looked at once, here; without an inbox folder or below manager level the
  // timer exists but does not tick.
  if (!InboxFolder().empty() && fUserLevel >= dbulManager) inboxTimer->start();
  fNewItemMenu = library->addMenu(DBText("New Item"));
  // The submenu's own action is kept so that UpdateActions can grey the entire submenu at once.
  fNewItemAction = fNewItemMenu->menuAction();
  // The same action sits in two menus, so a single setEnabled covers both entries and its key.
  fNewItemMenu->addAction(fImportFilesAction);
  connect(fNewItemMenu->addAction(DBText("File on HTTP/FTP server...")), &QAction::triggered, this,
          &TDBMainForm::NewRemoteFileItem);
  fNewItemMenu->addSeparator();
  for (const auto& c : fInstance.GetFactory().GetClasses(IDBAddablePlaylistItem::IID)) {
    // The ID is copied into the lambda, because the loop variable is gone by the time the entry is
    // chosen. The translated description serves as the caption only.
    const std::string classID = c->GetClassID();
    connect(fNewItemMenu->addAction(QString::fromStdString(Translate(c->GetClassDescription()))),
            &QAction::triggered, this, [this, classID] { NewItemOfClass(classID); });
  }
  QAction* importLibrary = library->addAction(DBText("Import Library..."));
  connect(importLibrary, &QAction::triggered, this, &TDBMainForm::ImportLibraryCommand);
  QAction* reload = library->addAction(DBText("Reload"));
  reload->setShortcut(QKeySequence(Qt::Key_F5));
  connect(reload, &QAction::triggered, this, &TDBMainForm::Reload);
  library->addSeparator();
  QAction* cut = fCutAction = library->addAction(DBText("Cut"));
  cut->setShortcut(QKeySequence::Cut);
  connect(cut, &QAction::triggered, this, &TDBMainForm::Cut);
  QAction* copy = fCopyAction = library->addAction(DBText("Copy"));
  copy->setShortcut(QKeySequence::Copy);
  connect(copy, &QAction::triggered, this, &TDBMainForm::Copy);
  QAction* paste = fPasteAction = library->addAction(DBText("Paste"));
  paste->setShortcut(QKeySequence::Paste);
  connect(paste, &QAction::triggered, this, &TDBMainForm::Paste);
  // Paste is not among the actions UpdateActions sets; whether it is possible is asked here, each
  // time the menu opens.
  connect(library, &QMenu::aboutToShow, this, [this, paste] {
    UpdateActions();
    paste->setEnabled(CanPaste());
  });
  for (QAction* clip : {cut, copy, paste}) {
    clip->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    fList->addAction(clip);
  }
  fDuplicateAction = library->addAction(DBText("Duplicate"));
  fList->addAction(fDuplicateAction);
  connect(fDuplicateAction, &QAction::triggered, this, &TDBMainForm::DuplicateItem);
  fShowInExplorerAction = library->addAction(DBText("Show in File Manager"));
  connect(fShowInExplorerAction, &QAction::triggered, this, &TDBMainForm::ShowInExplorer);
  fExportAction = library->addAction(DBText("Export..."));
  connect(fExportAction, &QAction::triggered, this, [this] { ExportSelectedItems(false); });
  fExportSMDAction = library->addAction(DBText("Export with SMD..."));
  connect(fExportSMDAction, &QAction::triggered, this, [this] { ExportSelectedItems(true); });
  fMassEditAction = library->addAction(DBText("Mass Edit"));
  connect(fMassEditAction, &QAction::triggered, this, &TDBMainForm::MassEditSelectedItems);
  for (QAction* itemCommand : {fShowInExplorerAction, fExportAction, fExportSMDAction, fMassEditAction})
    fList->addAction(itemCommand);
  QAction* deleteItem = fDeleteItemAction = library->addAction(DBText("Delete Item"));
  // Delete Folder below has the same key. The two do not clash because each is bound to the focus
  // of its own widget, this one to the list and the other to the tree.
  deleteItem->setShortcut(QKeySequence::Delete);
  deleteItem->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  fList->addAction(deleteItem);
  connect(deleteItem, &QAction::triggered, this, &TDBMainForm::DeleteSelectedItems);
  library->addSeparator();
  QAction* newFolder = fNewFolderAction = library->addAction(DBText("New Folder..."));
  newFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  connect(newFolder, &QAction::triggered, this, &TDBMainForm::NewFolder);
  QAction* renameFolder = fRenameFolderAction = library->addAction(DBText("Rename Folder..."));
  renameFolder->setShortcut(QKeySequence(Qt::Key_F2));
  connect(renameFolder, &QAction::triggered, this, &TDBMainForm::RenameFolder);
  QAction* deleteFolder = fDeleteFolderAction = library->addAction(DBText("Delete Folder"));
  deleteFolder->setShortcut(QKeySequence::Delete);
  deleteFolder->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  fBrowser->addAction(deleteFolder);
  connect(deleteFolder, &QAction::triggered, this, &TDBMainForm::DeleteFolder);
  QAction* folderProperties = fFolderPropertiesAction = library->addAction(DBText("Folder Properties..."));
  connect(folderProperties, &QAction::triggered, this, &TDBMainForm::FolderProperties);
  // QWidget::addAction moves an action it already holds to the end. Delete Folder, added above,
  // therefore lands after Rename Folder, and the tree's context menu reads New, Rename, Delete,
  // separator, Properties.
  for (QAction* folderCommand : {newFolder, renameFolder, deleteFolder}) fBrowser->addAction(folderCommand);
  auto* folderSeparator = new QAction(fBrowser);
  folderSeparator->setSeparator(true);
  fBrowser->addAction(folderSeparator);
  fBrowser->addAction(folderProperties);
  // With this policy the tree's context menu is made of exactly the actions added to the tree, in
  // their order, so adding one there also adds a menu entry.
  fBrowser->setContextMenuPolicy(Qt::ActionsContextMenu);
  BuildItemMenu();
  library->addSeparator();
  QAction* close = library->addAction(DBText("Close"));
  connect(close, &QAction::triggered, this, &QWidget::close);
  fStationMenu = menuBar()->addMenu(DBText("&Station"));
  fStationMenuAction = fStationMenu->menuAction();
  QMenu* view = menuBar()->addMenu(DBText("&View"));
  QMenu* colors = view->addMenu(DBText("Item Colors"));
  // An action group is exclusive by default: checking one entry unchecks the others, which is why
  // SetItemColors only ever checks one.
  auto* colorChoice = new QActionGroup(this);
  const std::pair<const char*, TDBItemListModel::TItemColors> colorModes[] = {
      {"Full Row", TDBItemListModel::icRow}, {"First Column", TDBItemListModel::icFirstColumn},
      {"Off", TDBItemListModel::icOff}};
  for (const auto& [caption, mode] : colorModes) {
    QAction* entry = colors->addAction(DBText(caption));
    entry->setCheckable(true);
    colorChoice->addAction(entry);
    fItemColorActions[mode] = entry;
    // Connected to triggered, not toggled: SetItemColors checks the entry itself, and setChecked
    // emits only toggled, so it does not call itself again.
    connect(entry, &QAction::triggered, this, [this, m = mode] { SetItemColors(m); });
  }
  fRecursiveAction = view->addAction(DBText("Show items from subfolders"));
  fRecursiveAction->setCheckable(true);
  // Here it must be toggled, since SetRecursiveFolders counts on setChecked coming back through
  // this signal.
  connect(fRecursiveAction, &QAction::toggled, this, [this](bool iOn) { SetRecursiveFolders(iOn); });
  // The pages have to be made before the menus; otherwise Of gives null and their entries are left
  // out.
  if (TDBMainFormPages* pages = TDBMainFormPages::Of(*this)) pages->AddViewEntries(view);
  BuildPlaylistsMenu();
  QMenu* help = menuBar()->addMenu(DBText("&Help"));
  fDarkModeAction = help->addAction(DBText("Dark Mode"));
  fDarkModeAction->setCheckable(true);
  fDarkModeAction->setEnabled(fSkinManager != nullptr);
  connect(fDarkModeAction, &QAction::triggered, this, [this](bool iOn) { SetDarkMode(iOn); });
  // Help shows the dark mode check, which is brought up to date as the menu opens.
  connect(help, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
  BuildToolMenus(help);
  // Has to follow BuildToolMenus: the call goes through the database menu's actions at once to
  // find its last separator.
  if (TDBMainFormPages* pages = TDBMainFormPages::Of(*this)) pages->AddRunScriptEntry(fDatabaseMenu);
  QAction* find = new QAction(this);
  find->setShortcut(QKeySequence::Find);
  // Find is in no menu, so it is added to the form itself; without that its key would belong to no
  // widget and do nothing.
  addAction(find);
  connect(find, &QAction::triggered, this, [this] { fSearch->setFocus(); });
}

// Works out every state afresh from level, node, kind and selection, so it may be called at any
// time after BuildMenus. Commands on folders and the clipboard are greyed, while those that depend
// on the number of selected rows are hidden.
void TDBMainForm::UpdateActions() {
  const QTreeWidgetItem* node = fBrowser->currentItem();
  const bool folder = IsFolderNode(node);
  const bool folderRoot = node && node->data(0, FolderRootRole).toBool();
  const bool folderManager = fUserLevel >= dbulFolderManager;
  const bool manager = fUserLevel >= dbulManager;
  const bool selected = fList->selectionModel() && fList->selectionModel()->hasSelection();
  // The Del key deletes what the focused widget shows: the tree's folder or the list's items.
  QWidget* focused = focusWidget();
  // The form's focusWidget still names the tree or the list while a menu is open. isAncestorOf
  // does not count the widget itself, hence the separate comparison.
  auto holdsFocus = [&](QWidget* iWidget) { return focused && (focused == iWidget || iWidget->isAncestorOf(focused)); };
  // A root node that is not itself a folder takes a new folder but can be neither renamed nor
  // deleted.
  fNewFolderAction->setEnabled(folderManager && (folder || folderRoot));
  fRenameFolderAction->setEnabled(folderManager && folder);
  fFolderPropertiesAction->setEnabled(manager && folder);
  fDeleteFolderAction->setEnabled(folderManager && folder && holdsFocus(fBrowser));
  fDeleteItemAction->setEnabled(manager && selected && fList->currentIndex().isValid() && holdsFocus(fList));
  fImportFilesAction->setEnabled(manager && (fKind == bkUnsorted || fKind == bkFolder));
  fNewItemAction->setEnabled(manager && (fKind == bkUnsorted || fKind == bkFolder));
  // Cutting out of a folder takes a folder manager; cutting out of an artist, attribute value or
  // item type takes a manager. In every other kind of node Cut stays grey, whatever the level.
  fCutAction->setEnabled(selected && ((folderManager && fKind == bkFolder) ||
                                      (manager && (fKind == bkArtist || fKind == bkAttributeValue ||
                                                   fKind == bkItemType))));
  // selectedRows counts rows selected across all columns. With one row a manager sees Duplicate
  // and Mass Edit is hidden; with three it is the other way round; with none both are hidden.
  const qsizetype rows = fList->selectionModel() ? fList->selectionModel()->selectedRows().size() : 0;
  fDuplicateAction->setVisible(manager && rows == 1);
  fMassEditAction->setVisible(rows > 1);
  fExportAction->setVisible(fMayDownloadFiles && rows > 0);
  fExportSMDAction->setVisible(fMayDownloadFiles && rows > 0);
  // The file is looked up only when exactly one row is selected.
  fShowInExplorerAction->setVisible(rows == 1 && !SelectedLocalFile().empty());
  fDarkModeAction->setChecked(fSkinManager && fSkinManager->GetMode() == smDark);
}

void TDBMainForm::SetDarkMode(bool iDark) {
  if (fSkinManager) fSkinManager->SetMode(iDark ? smDark : smLight);
  // The check is read back from the skin manager rather than taken from iDark, so it shows the
  // mode in force, and stays off when there is no manager.
  fDarkModeAction->setChecked(fSkinManager && fSkinManager->GetMode() == smDark);
}

// Serves both the menu and callers in code. A click has already changed the check, so the list is
// loaded at once. A call with true while unchecked sets the check, returns here through the signal
// and navigates in that inner call, so the list is loaded once and not twice. Outside a folder
// only the check changes.
void TDBMainForm::SetRecursiveFolders(bool iOn) {
  if (fRecursiveAction->isChecked() != iOn) {
    fRecursiveAction->setChecked(iOn);  // comes back here through the signal
    return;
  }
  if (fKind == bkFolder) Navigate(fKind, fValue);
}

bool TDBMainForm::RecursiveFolders() const { return fRecursiveAction->isChecked(); }

void TDBMainForm::SetItemColors(TDBItemListModel::TItemColors iMode) {
  // The model needs a logical column, while the user may have moved the headers. If column 3 was
  // dragged to the front, logicalIndex(0) gives 3. It is worked out at the time of this call.
  fModel->SetItemColors(iMode, fList->horizontalHeader()->logicalIndex(0));
  fItemColorActions[iMode]->setChecked(true);
}

void TDBMainForm::ShowLibraryColumn(int iColumn, bool iShown) {
  // The title stays: a list without it cannot be read.
  if (iColumn == TDBItemListModel::colTitle && !iShown) return;
  // iColumn is the model's column number, so it holds however the headers are arranged.
  fList->setColumnHidden(iColumn, !iShown);
}

}  // namespace skarvel
