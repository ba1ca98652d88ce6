#pragma once
// The database manager's main window: the library browser (everything,
// the unsorted items, the folder tree, item types and storages) beside the
// item list of what is chosen there, a search over the library, and the
// import of audio files into the chosen folder. Every read and write goes
// through the database access; the list reads its rows page by page on a
// worker, so the window stays responsive on libraries of any size. Below
// the list the preview bar pre-listens an item on the manager's own output
// (the routing node "SkarvelDB") and chooses what a double click does.
#include <QFont>
#include <QMainWindow>
#include <QPointer>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GUI/Framework/ClockTimer.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/DBTypes.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "DB/DBPlaylistGenerator.h"
#include "DB/DBTools.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/Framework/WindowPlacement.h"
#include "Instance/core/BaseInstanceForm.h"
#include "Instance/services/CommandInterfaces.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"

class QAction;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QProgressBar;
class QTabBar;
class QTabWidget;
class QSlider;
class QTableView;
class QToolButton;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace skarvel {

// The preview bar's time: "elapsed / left", the time left counted down as
// every countdown of the program counts it (GUI/Framework/Countdown.h).
std::string PreviewTimeText(TTimeValue iPosition, TTimeValue iDuration);

class IInstanceData;
class TDBAccess;
class TDBItemListModel;
class TDBPlaylistPage;
class TPreListenOnAirMark;

// It serves the command "DB EDIT <item ID>" (a remote, a script or an
// action opens that item's properties in the window, as a double click in
// the properties mode does); with several windows (one per database of the
// playout) each opens the item of its own database.
class TDBMainForm : public QMainWindow, public TBaseInstanceForm {
  Q_OBJECT

 public:
  // What a browser node shows.
  enum TBrowseKind {
    bkNone,
    bkEverything,
    bkUnsorted,
    bkFolder,
    bkItemType,
    bkStorage,
    bkArtist,          // the value: the artist's name (empty: items without one)
    bkAttribute,       // the value: the attribute's name
    bkAttributeValue,  // the attribute's name, and its value
    bkAttributeRange,  // the attribute's name, and the start its values share ("2024-01-")
    bkCampaigns        // items with advertising campaigns: "current" (running now) or "all"
  };
  // The roles of a browser node's data: its kind, its value, and whether it is "Folders".
  static constexpr int BrowseKindRole = Qt::UserRole + 10;
  static constexpr int BrowseValueRole = Qt::UserRole + 11;
  static constexpr int FolderRootRole = Qt::UserRole + 12;
  // What a double click on a row does (the preview bar's mode buttons).
  enum TDoubleClickMode { dcmProperties, dcmPreview, dcmInsertPlaylist, dcmInsertPlayout };

  TDBMainForm(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess, QWidget* iParent = nullptr);
  ~TDBMainForm() override;

  // Shows in the list what a browser node of that kind and value shows
  // (folder ID, item-type key, storage ID, artist, attribute name and its
  // value or the values' start) and selects that node when it is loaded.
  void Navigate(TBrowseKind iKind, const std::string& iValue = {}, const std::string& iValue2 = {});
  // The browser's "Artists" and "Attributes" load their children when they
  // are expanded and forget them when collapsed (the next expansion reads
  // what other users changed meanwhile). The values of a date or date-time
  // attribute come grouped by year, month and day, the newest year first.
  // "Artists" reads a page of names at a time, in the database's order;
  // after a full page a "More..." node reads the next one when it scrolls
  // into view or is chosen.
  void ExpandBrowserNode(QTreeWidgetItem* iNode);
  void SetArtistPageSize(int iNames) { fArtistPageSize = std::max(iNames, 1); }
  // "Filter current view" (on) or "Search entire database" (off, the start).
  // A change of mode empties the search field and drops the list's text
  // filter; a search's result gives way to what the browser chose.
  void SetFilterMode(bool iFilter);
  bool FilterMode() const { return fFilterMode; }
  // The fields a search looks in (the search options' check items, kept in
  // the section "DBMain <database> SearchFields"; all but the end type at first).
  static constexpr int DefaultSearchFields = 1983;
  TDatabaseSearchFields SearchFields() const;
  void SetSearchFields(TDatabaseSearchFields iFields);
  QMenu* SearchMenu() const { return fSearchMenu; }
  // "Dark Mode": the skin's dark look. The manager's own window starts in the
  // look of "DarkMode" ("General" of the preferences) and keeps it there;
  // inside the playout the playout's window keeps the choice.
  void SetDarkMode(bool iDark);
  QAction* DarkModeAction() const { return fDarkModeAction; }
  // The library search of the search field's text; in the filter mode the
  // list's own filter of what the browser chose (TDBItemListModel::SetTextFilter),
  // which typing changes at once. Empty: back to what the browser chose.
  void Search(const std::string& iText);
  // Reads the browser's folders and the list again.
  void Reload();
  // The import of these files into the chosen folder ("Unsorted" elsewhere).
  bool ImportFiles(const std::vector<std::string>& iFiles);
  // "Import Files...": the files chosen with the chooser, then ImportFiles.
  using TFilesChooser = std::function<std::vector<std::string>()>;
  void SetFilesChooser(TFilesChooser iChooser) { fChooseFiles = std::move(iChooser); }
  void ImportFilesCommand();

  // "Inbox" (managers, with the database's inbox folder): the audio files
  // waiting there, imported into the chosen folder; each file imported
  // leaves the inbox. Its caption counts the files there ("Inbox (3)"),
  // again every 10 seconds.
  void ImportInbox();
  void UpdateInboxCaption();
  QAction* InboxAction() const { return fInboxAction; }
  // "Import Library...": a catalogue file read by the importer of its type
  // (the chooser answers the file and the importer's class ID). "Import
  // Preview" shows which library items the file changes and which items it
  // could not identify (what the importer skipped is told first); OK stores the changed items and, when asked, the
  // unidentified ones as new items in one request, then the list reloads,
  // also after a failure. Cancel stores nothing and leaves the list. True
  // when something was stored.
  using TLibraryFileChooser = std::function<bool(std::string& oFilename, std::string& oClassID)>;
  void SetLibraryFileChooser(TLibraryFileChooser iChooser) { fChooseLibraryFile = std::move(iChooser); }
  bool ImportLibraryCommand();
  bool ImportLibrary(const std::string& iFilename, const std::string& iClassID);

  // "Delete Item" (Del): in a folder, the choice of deleting the selected
  // items from the database or removing them from the folder; elsewhere the
  // question whether to delete them from the database.
  void DeleteSelectedItems();
  // Deletes the items from the database one by one; a failure asks whether
  // to abort, retry or go on. Answers how many were deleted. A user allowed
  // to delete files is then offered the deleted items' files (of this
  // computer, or of this database's server) one by one, with "Yes to All"
  // and "No to All"; only files in the database's storages go.
  int DeleteItemsFromDatabase(const std::vector<std::string>& iIDs);
  // "Duplicate" (managers, one row selected): a copy of the item as a new
  // library item where the list is; a file item of this computer or of the
  // database server is refused ("File items cannot be duplicated.").
  void DuplicateItem();
  QAction* DuplicateAction() const { return fDuplicateAction; }
  // "Export..." and "Export with SMD..." (users allowed to download files):
  // the selected file items copied or downloaded out of the library, one
  // into a file of the user's choice, several into a chosen folder named by
  // their positions; "with SMD" the copies get their metadata sidecars. A
  // file that fails is noted in the progress window and the rest go on.
  // The chooser is given the starting folder and, for one item, the
  // proposed name and extension (empty for several: a folder is asked).
  using TExportTargetChooser = std::function<bool(const std::string& iFolder, const std::string& iProposedName,
                                                  const std::string& iExtension, std::string& oTarget)>;
  void SetExportTargetChooser(TExportTargetChooser iChooser) { fChooseExportTarget = std::move(iChooser); }
  void ExportSelectedItems(bool iWithSMD);
  QAction* ExportAction() const { return fExportAction; }
  QAction* ExportSMDAction() const { return fExportSMDAction; }
  // "Mass Edit" (several rows): the selected items in the mass edit dialog;
  // on OK they are written back to the database and the list reread.
  void MassEditSelectedItems();
  QAction* MassEditAction() const { return fMassEditAction; }
  // "Show in File Manager" (one file item of this computer): the file's folder
  // opened with the desktop's file manager. Tests put their own opener in.
  using TFolderOpener = std::function<bool(const std::string& iFolder)>;
  void SetFolderOpener(TFolderOpener iOpener) { fOpenFolder = std::move(iOpener); }
  void ShowInExplorer();
  QAction* ShowInExplorerAction() const { return fShowInExplorerAction; }
  // A progress shown in the status bar: the bar (when it has a maximum), its
  // title in place of the status text, and the window disabled while it
  // runs; released, everything is as before. Its steps have no bars of
  // their own. Starting it twice is a programming error.
  IProgressIndicatorPtr CreateProgressIndicator(const std::string& iTitle);
  QProgressBar* ProgressBar() const { return fProgressBar; }
  QLabel* StatusLabel() const { return fStatus; }
  // "%d items", with a selection also ", %d items selected, <duration>".
  std::string LibraryStatusText() const;
  // Shows the status when the list or its selection changed; without it the library's text.
  std::function<void()> OnShowStatus;
  // "New Item": the menu of "Import Files...", "File on HTTP/FTP server..."
  // and one entry per class of item a library can hold (managers, in a
  // folder or "Unsorted"). A new item opens in its properties window and
  // joins the library, in the chosen folder, on OK.
  QMenu* NewItemMenu() const { return fNewItemMenu; }
  QAction* NewItemAction() const { return fNewItemAction; }
  void NewItemOfClass(const std::string& iClassID);
  // "File on HTTP/FTP server...": the address asked ("Insert remote file",
  // "URL"; tests answer it themselves) becomes a file item.
  using TURLAsker = std::function<bool(std::string& ioURL)>;
  void SetRemoteFileAsker(TURLAsker iAsker) { fAskRemoteFile = std::move(iAsker); }
  void NewRemoteFileItem();
  void OpenNewItemEditor(const IPlaylistItemPtr& iItem);
  // "New Folder..." below the chosen folder (at the top elsewhere),
  // "Rename Folder..." and "Delete Folder" of the chosen folder.
  using TNameAsker = std::function<bool(const std::string& iCaption, std::string& ioName)>;
  void SetNameAsker(TNameAsker iAsker) { fAskName = std::move(iAsker); }
  void NewFolder();
  void RenameFolder();
  // "Folder Properties..." (managers): the chosen folder's opener, closer,
  // scheduler and import settings.
  void FolderProperties();
  void DeleteFolder();
  // "Cut" and "Copy" put the selected items on the clipboard in the
  // library's format of this database (nothing changes until a paste);
  // "Paste" files them where the list is: into the chosen folder (added
  // after a copy, moved after a cut) or out of every folder ("Unsorted",
  // after a cut only); where the list shows an artist, an attribute's value
  // or an item type (managers), the items take that artist, value or type.
  // CanPaste says whether the clipboard's items can go here.
  void Cut();
  void Copy();
  bool CanPaste() const;
  void Paste();
  // The clipboard's format name of this database's library items.
  std::string ClipboardFormat() const;

  // Inside the playout the window hands items to the playlists: with the
  // event bound, "Insert into Playlist" (Enter, a double click on a row)
  // reads the selected items from the database in row order and passes
  // them on as one list; without it the command is hidden.
  using TInsertItemsEvent = std::function<void(const IPlaylistPtr& iItems)>;
  void SetOnInsertItems(TInsertItemsEvent iEvent);
  void InsertSelectedItems();
  QAction* InsertAction() const { return fInsertAction; }
  std::string DatabaseID() const;

  // "Properties..." (Alt+Enter, or a double click on a row where nothing
  // takes the items): the focused row's item in the item properties
  // dialog for the window's station; the list reads again what OK stored.
  void EditFocusedItem();
  QAction* PropertiesAction() const { return fPropertiesAction; }
  // The preview player. StartPFL stops a running preview, then plays the
  // item on the "SkarvelDB" output; an item that cannot play shows "Error
  // playing item: ..." and leaves no preview. The start button previews the
  // first selected row; stop, hiding the window and destroying it end the
  // preview. Items of another list dropped on the bar are previewed (with
  // Shift their hooks, several in one container). The slider (0 to 1001) seeks a cueable item; jump-to-end plays
  // its last seconds. Tick is the bar's 100 ms timer: slider and time follow
  // the position (the timer's own slider moves do not seek).
  void StartPFL(const IPlaylistItemPtr& iItem);
  void StartPFLOfSelection();
  void StopPFL();
  void EndMonPFL();
  void SeekPFL(int iSliderValue);
  void UpdatePFLControls();
  void TickPFL();
  const ISourceControlPtr& PreviewPlayer() const { return fPreview; }
  QToolButton* PFLStartButton() const { return fPFLStart; }
  QToolButton* PFLStopButton() const { return fPFLStop; }
  QToolButton* PFLEndButton() const { return fPFLEnd; }
  QSlider* PFLSlider() const { return fPFLSlider; }
  QLabel* PFLTimeLabel() const { return fPFLTime; }
  QWidget* PreviewBar() const { return fPreviewBar; }
  // Shown in the preview bar while the preview reaches the listeners.
  TPreListenOnAirMark* PreListenOnAirMark() const { return fOnAirMark; }

  // The double-click mode, read from the preferences ("DoubleClickMode" of
  // "DBMain <database>") at creation and written back at destruction.
  // Inserting into the playout is offered only while the window hands items
  // to the playout (SetOnInsertItems); inserting into an edited playlist
  // only with a playlist to edit.
  void SetDoubleClickMode(TDoubleClickMode iMode);
  TDoubleClickMode DoubleClickMode() const;
  QToolButton* DoubleClickButton(TDoubleClickMode iMode) const { return fModeButtons[iMode]; }
  // A double click on a row, as the mode says.
  void ItemDoubleClicked();
  // The properties dialog of the stored item, one per item (an open one
  // comes to the front); OK stores it with the database.
  void OpenItemEditor(const std::string& iID);

  // The station whose data the window shows: the list reads for it (its
  // scheduling dates) and the item windows open for it. A database with
  // several stations offers them in the "Station" menu and as tabs, with
  // group tabs when the stations' names group them ("Group\Name"); with
  // one station the menu and the tabs are hidden and the caption names none.
  void SwitchStation(const std::string& iStation);
  const std::string& Station() const { return fStation; }
  QMenu* StationMenu() const { return fStationMenu; }
  QTabBar* StationTabs() const { return fStationTabs; }
  QTabBar* StationGroupTabs() const { return fGroupTabs; }
  // Whether the station tab is drawn as the chosen one: none is while the
  // group shown does not hold the station.
  bool StationTabLooksChosen(int iTab) const;

  // What the user's level allows, after the browser's node and the list's
  // selection: folders from the folder manager up, items (new, imported,
  // deleted) from the manager up; below, the commands stay disabled and do
  // nothing when called.
  void UpdateActions();
  TDBUserLevel UserLevel() const { return fUserLevel; }
  QAction* NewFolderAction() const { return fNewFolderAction; }
  QAction* RenameFolderAction() const { return fRenameFolderAction; }
  QAction* FolderPropertiesAction() const { return fFolderPropertiesAction; }
  QAction* DeleteFolderAction() const { return fDeleteFolderAction; }
  QAction* DeleteItemAction() const { return fDeleteItemAction; }
  QAction* ImportFilesAction() const { return fImportFilesAction; }
  QAction* CutAction() const { return fCutAction; }

  // "Show items from subfolders": a folder lists the items of its subfolders
  // too ("RecursiveFolders" of the preferences).
  void SetRecursiveFolders(bool iOn);
  bool RecursiveFolders() const;
  QAction* RecursiveFoldersAction() const { return fRecursiveAction; }

  // "Item Colors": the rows' colours on the whole row, on the column shown
  // leftmost, or off ("ShowItemColors" of the preferences).
  void SetItemColors(TDBItemListModel::TItemColors iMode);

  // Shows or hides a column of the library list (the header's menu); the
  // title always stays.
  void ShowLibraryColumn(int iColumn, bool iShown);

  // The "Database", "Administration" and "Help" menus' tools. What hands
  // the user the database's own SQL (the clone, the SQL console, the user
  // management) is offered on a direct SQL connection only and works for
  // the administrator alone (the core refuses anyone else as well); the
  // database's settings are the administrator's too.
  // "Clone database...": "Clone Database", which makes the copy itself on
  // OK. The target's password never appears in what is shown or logged.
  void CloneDatabaseCommand();
  // "Export Entire Library...", "Export Current View..." and "Export
  // Selection...": the items through a library exporter the user chooses
  // ("Select Export Format", the last one offered first with the settings it
  // kept in "DBMainExport <database>"; another one starts from its own),
  // with the progress in the status bar. An empty view or selection says so.
  enum TLibraryExportScope { lesAll, lesView, lesSelection };
  void ExportLibraryCommand(TLibraryExportScope iScope);
  bool SelectLibraryExporter(std::shared_ptr<class IDBLibraryExporter>& oExporter, IStringsPtr& oSettings);
  // "SQL Console": statements on a new connection of the database, which
  // only the administrator of this login gets.
  void OpenSQLConsole();
  // "Users and Groups..." (from the schema with its own users on): the
  // user management of the database's user store.
  void OpenUserManagement();
  // "Configuration...": "Database Configuration"; the settings are read
  // again after it closes.
  void EditDatabaseConfiguration();
  // "All Configuration Values...": the database's settings as names and
  // values; what OK changed is stored and the settings read again.
  void EditAllConfigValues();
  void ShowSystemLog();
  void ShowAbout();
  // "Synchronize" (managers): one entry per storage, "<name> - <folder>";
  // a storage on a server or in memory is shown by its name, disabled; none
  // gives a disabled "No storages". An entry opens the storage's
  // synchronisation window (an open one comes to the front).
  QMenu* SyncMenu() const { return fSyncMenu; }
  class TDBSyncForm* OpenStorageSync(const std::string& iStorageID);
  std::vector<class TDBSyncForm*> SyncForms() const;
  QAction* CloneAction() const { return fCloneAction; }
  QAction* SQLConsoleAction() const { return fSQLConsoleAction; }
  QAction* UsersAction() const { return fUsersAction; }
  // "Manage Templates..." (managers): the station's templates and their
  // assignment, in a modal window.
  QAction* ManageTemplatesAction() const { return fManageTemplatesAction; }
  void ManageTemplates();
  QAction* ConfigurationAction() const { return fConfigurationAction; }
  // "Advertising Settings..." (Administration): the block definition of the
  // current station, in the window the advertising module binds here; the
  // entry is hidden while none is bound.
  void SetOnAdvertisingSettings(std::function<void()> iEvent);
  QAction* AdvertisingSettingsAction() const { return fAdvertisingSettingsAction; }
  QAction* UpdateCheckAction() const { return fUpdateCheckAction; }

  // Pages beside "Library" that modules add (IDBMainFormExtension); the tab
  // row shows once there is more than the library.
  QTabWidget* Pages() const { return fPages; }
  void AddPage(QWidget* iPage, const QString& iCaption);
  std::shared_ptr<TDBAccess> Access() const { return fAccess; }
  const std::string& CurrentStation() const { return fStation; }
  // Told of every change of the current station, after the library followed it.
  using TStationEvent = std::function<void(const std::string& iStation)>;
  void AddOnStationChanged(TStationEvent iEvent) { fOnStationChanged.push_back(std::move(iEvent)); }
  // The plays of one item in a period (0: open), shown by the page that binds it.
  using TItemReportEvent = std::function<void(const std::string& iItemID, TDateTime iFirstDay, TDateTime iLastDay)>;
  void SetOnItemReport(TItemReportEvent iEvent) { fOnItemReport = std::move(iEvent); }
  bool HasItemReports() const { return static_cast<bool>(fOnItemReport); }
  void ShowItemReport(const std::string& iItemID, TDateTime iFirstDay, TDateTime iLastDay);
  QMenu* DatabaseMenu() const { return fDatabaseMenu; }
  QMenu* AdministrationMenu() const { return fAdministrationMenu; }

  // "Playlists": "Go To..." opens the playlist calendar ("Select Playlist")
  // on the station shown at the current hour; "Scheduler..." (from the DJ
  // up) the "Mini Scheduler" and its run. Tests and screenshots give the
  // generator its options (a seed, templates kept elsewhere).
  void OpenPlaylistCalendar();
  void RunScheduler();
  void SetGeneratorOptions(const TDBGeneratorOptions& iOptions) { fGeneratorOptions = iOptions; }
  QMenu* PlaylistsMenu() const { return fPlaylistsMenu; }
  QAction* GoToAction() const { return fGoToAction; }
  QAction* SchedulerAction() const { return fSchedulerAction; }
  // The hour and sub-playlist last picked in the calendar.
  TDateTime ChosenSlot() const { return fChosenSlot; }

  // The mix editor: one window for the form (it goes with the form), which
  // marks the items it changes as customized; shown on these items when
  // there are any, zoomed to their first mix point when asked.
  void OpenMixEditor(const IPlaylistPtr& iItems, bool iZoomToFirstMixpoint);
  class TMixEditorForm* MixEditor() const;
  // The playlist page's "VT", the page shown first. The command "VT OPEN"
  // does the same while this window is the active one; the playout's main
  // window shares the command, and of the two the active one acts.
  void OpenVoiceTracking();

  // Many hours at once, from the playlist page's "Import" and "Export"
  // menus (AddBatchPlaylistEntries puts them there): "Multiple
  // Playlists..." reads playlist files and spreads them over hours in the
  // "Playlist Import" window; "Playlist Contents..." stores schedule files
  // named after their day or hour; "Export" - "Multiple Playlists..." writes
  // the stored hours of days to files ("Export Playlists"). The page shows
  // its hour as stored afterwards. False when nothing was done.
  void AddBatchPlaylistEntries(TDBPlaylistPage& ioPage);
  bool ImportMultiplePlaylists();
  bool ImportPlaylistContents();
  bool ExportMultiplePlaylists();
  QAction* ImportMultipleAction() const { return fImportMultipleAction; }
  QAction* ImportContentsAction() const { return fImportContentsAction; }
  QAction* ExportMultipleAction() const { return fExportMultipleAction; }

  // The height of the folder tree's rows (the skin's "NodeHeight").
  int BrowserNodeHeight() const;

  // The database IDs of the selected rows, in row order.
  std::vector<std::string> SelectedIDs() const;

  // The item list's popup menu, in this order: "Cut", "Copy", "Paste" |
  // "Duplicate" | "Show in File Manager", "Export...", "Export with SMD...",
  // "Export and open in audio editor..." | "Upload audio file for dummy",
  // "Replace audio file", "Convert into dummy" | "Create Advertising
  // Campaign..." | "Mass Edit", "Properties" (the default entry: the first
  // selected item's properties window). Each time it opens, every entry is
  // shown or enabled as the selection, the rows' classes and the user's
  // level and permissions allow.
  QMenu* ItemMenu() const { return fItemMenu; }
  void UpdateItemMenu();
  QAction* CopyAction() const { return fCopyAction; }
  QAction* PasteAction() const { return fPasteAction; }
  QAction* ItemPropertiesAction() const { return fItemPropertiesAction; }

  // "Export and open in audio editor..." (managers, one file item): the
  // file is exported where the user says (as a single export asks), then
  // the audio editor of the settings ("Executable" and "Parameters" of
  // "AudioEditor") is started on it. The parameters are split into
  // arguments first and "$FILENAME" is replaced inside each of them, so the
  // file's name reaches the editor as it stands, whatever characters it
  // holds: the editor runs as a program with its arguments, never through a
  // shell.
  void ExportAndOpenInAudioEditor();
  QAction* EditAudioFileAction() const { return fEditAudioFileAction; }

  // Replacing an item's audio (managers, one row). The chooser answers the
  // replacement file (empty: cancelled); the copy chooser the target of a
  // copy saved before a file goes (given the starting folder and the
  // proposed name). Tests put their own in.
  using TReplacementFileChooser = std::function<std::string()>;
  void SetReplacementFileChooser(TReplacementFileChooser iChooser) { fChooseReplacementFile = std::move(iChooser); }
  using TCopyTargetChooser =
      std::function<bool(const std::string& iFolder, const std::string& iProposedName, std::string& oTarget)>;
  void SetCopyTargetChooser(TCopyTargetChooser iChooser) { fChooseCopyTarget = std::move(iChooser); }
  // The chosen file as a file item (the default import tasks but the
  // sidecar's saving); a file whose item this database holds already is
  // refused with its ID.
  bool SelectReplacementFile(IPlaylistItemPtr& oItem);
  // A chosen file in place of iOld (a dummy or an entry whose data failed to
  // load): it takes the old item's data (of a failed entry only its
  // database, ID and external ID), keeping its own duration and file. A file
  // in one of the database's storages is stored at once; any other is
  // imported as the old item's replacement (offered for deletion once
  // uploaded). True when the item was replaced.
  bool ReplaceByFile(const IPlaylistItemPtr& iOld, IPlaylistItemPtr& oNew);
  // A copy of the item's local file where the user says; the database's
  // "ArchivedFilenamesAttribute" (when set) names the attribute that keeps
  // the copy's name (before the earlier ones, one a line).
  bool SaveCopyOfFile(const IFilePlaylistItemPtr& iItem);
  // The item becomes a dummy with all its data and its file is deleted,
  // after a copy was saved or the user confirmed going without one.
  bool ReplaceFileByDummy(const IFilePlaylistItemPtr& iItem, IPlaylistItemPtr& oDummy);
  // The three commands of the popup menu on the first selected row.
  void ReplaceDummyByFileCommand();
  void ReplaceFileByDummyCommand();
  void ReplaceFileByFileCommand();
  QAction* ReplaceDummyByFileAction() const { return fReplaceDummyByFileAction; }
  QAction* ReplaceFileByFileAction() const { return fReplaceFileByFileAction; }
  QAction* ReplaceFileByDummyAction() const { return fReplaceFileByDummyAction; }

  // "Create Advertising Campaign..." (one row): hands the item's ID to the
  // advertising window that binds this event; without one the entry is hidden.
  using TCreateCampaignEvent = std::function<void(const std::string& iItemID)>;
  void SetOnCreateCampaign(TCreateCampaignEvent iEvent) { fOnCreateCampaign = std::move(iEvent); }
  QAction* CreateCampaignAction() const { return fCreateCampaignAction; }

  // The library's toolbar; "New Item" is its first button (its menu opens on a click).
  QToolBar* LibraryToolBar() const { return fToolBar; }

  // Dragging the list's selected rows: their IDs in this database's drag
  // format, the items as a playlist for other windows, marked as this
  // window's drag.
  QMimeData* CreateItemDragData() const;
  // Dragging a folder of the browser.
  QMimeData* CreateFolderDragData(const QTreeWidgetItem* iFolder) const;
  // A drop on a browser node. Items of this window's list: onto a folder
  // (folder managers; with Ctrl added, else moved out of the folder shown, or
  // out of every folder when the list shows none), onto "Unsorted" (folder
  // managers: out of every folder) or onto an item type (managers: retyped),
  // never onto the node the list shows. A folder of this browser: onto
  // "Folders" or another folder (folder managers), never onto its own
  // parent, itself or a folder inside it.
  bool CanDropOnBrowser(const QTreeWidgetItem* iNode, const QMimeData& iData) const;
  bool DropOnBrowser(QTreeWidgetItem* iNode, const QMimeData& iData, Qt::KeyboardModifiers iModifiers);

  // The folder the list shows, empty unless a folder is chosen.
  std::string CurrentFolder() const;
  TBrowseKind CurrentKind() const { return fKind; }
  QTreeWidget* Browser() const { return fBrowser; }
  QTableView* ItemList() const { return fList; }
  TDBItemListModel& Model() const { return *fModel; }
  QLineEdit* SearchEdit() const { return fSearch; }

 protected:
  // Audio files dropped on the item list from outside are imported into
  // the folder it shows (for managers and above).
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;
  void hideEvent(QHideEvent* iEvent) override;
  void changeEvent(QEvent* iEvent) override;
  void showEvent(QShowEvent* iEvent) override;
  // The views' fonts and row heights from the skin, again at each change of it.
  void DoLoadSkin() override;

 private:
  // The parts of the window, each built once by the constructor: the search
  // field and the item list of the library page (DBMainFormLibrary.cpp), the
  // menu bar (DBMainFormMenus.cpp), the preview bar (DBMainFormPreview.cpp).
  void BuildSearchField(QWidget* iParent);
  void BuildItemList(QWidget* iParent);
  void BuildMenus();
  void BuildPreviewBar(QWidget* iParent);
  // The library page follows the browser, the search field and the list's reading.
  void ConnectLibrary();
  // The desktop's dialogs behind the choosers and askers (DBMainFormImport.cpp).
  void UseDesktopDialogs();
  // Drops on the preview bar and on the item list; false for any other event.
  bool PreviewBarEvent(QEvent* iEvent);
  bool ItemListEvent(QEvent* iEvent);
  // What a drop on the preview bar previews: with Shift a hook container of
  // the items, one item as it came, several in a container; none when the
  // first item cannot play or the drag came from this window.
  IPlaylistItemPtr DroppedPreviewItem(const QMimeData& iData, Qt::KeyboardModifiers iModifiers);
  std::string PreferencesSection() const;
  static TCommandSet CommandSet();
  void ReadPreferences();
  void WritePreferences();
  void BuildStations();
  void FillStationTabs(int iGroup);
  void UpdateCaption();
  bool IsFolderNode(const QTreeWidgetItem* iNode) const;
  void BuildBrowser();
  void PutOnClipboard(const char* iOperation);
  // The clipboard's items, operation and the source's kind and value; false
  // when it holds none of this database.
  bool ReadClipboard(std::string& oOperation, TBrowseKind& oKind, std::string& oValue, std::string& oValue2,
                     std::vector<std::string>& oItems) const;
  void BrowserChanged(QTreeWidgetItem* iItem);
  // The names of a browser request ("artists", "attributes", ...); false
  // when it failed (and was shown).
  bool ReadBrowserNames(const IStringsPtr& iParameters, std::vector<std::string>& oNames);
  // Adds the artists' next page below iArtists in place of iMore (none: the first page).
  void AddArtistPage(QTreeWidgetItem* iArtists, QTreeWidgetItem* iMore);
  void ReadArtistPagesInView();
  void OfferToDeleteFiles(const std::vector<std::string>& iFiles);
  QTableView* CreateItemListView(QWidget* iParent);
  QTreeWidget* CreateBrowserTree(QWidget* iParent);
  void BuildItemMenu();
  bool BrowserEvent(QEvent* iEvent);
  // The first selected row's object; null unless exactly one row is selected.
  IPersistentObjectPtr SingleSelectedRow() const;
  // The items of the IDs loaded, changed by iChange and written back.
  bool RewriteItems(const std::vector<std::string>& iIDs, const std::function<void(IPlaylistItem&)>& iChange);
  // The local file of the one selected row; empty for anything else.
  std::string SelectedLocalFile() const;
  std::string InboxFolder() const;  // with a trailing "/"; empty: none
  int InboxCount() const;
  void ShowSelection(const std::vector<std::string>& iFilter, bool iNone);
  void UpdateStatus();
  void ShowError(const std::string& iText);
  // Runs iTask; an error is shown and answers false.
  bool Guarded(const std::function<void()>& iTask);
  bool Confirm(const std::string& iText);

  struct TViewSkin {
    QFont Font;
    int NodeHeight;
    TColor TextColor;
  };
  TViewSkin ReadViewSkin(const std::vector<std::string>& iSections) const;
  // The database, administration and help menus (DBMainFormTools.cpp).
  void BuildToolMenus(QMenu* iHelp);
  void UpdateToolActions();
  // Lets every module's IDBMainFormExtension add its pages and entries.
  void AttachExtensions();
  // The access as a direct SQL one; none on a database server's.
  std::shared_ptr<class TBaseSQLDBAccess> SQLAccess() const;
  // False (and says so) below the administrator.
  bool RequireAdministrator();
  void ShowInformation(const std::string& iText);

  void BuildPlaylistsMenu();
  QMenu* fPlaylistsMenu = nullptr;
  QAction* fGoToAction = nullptr;
  QAction* fSchedulerAction = nullptr;
  TDBGeneratorOptions fGeneratorOptions;
  QAction* fImportMultipleAction = nullptr;
  QAction* fImportContentsAction = nullptr;
  QAction* fExportMultipleAction = nullptr;
  TDateTime fChosenSlot = 0;
  int fChosenSubPlaylist = 0;
  QMenu* fDatabaseMenu = nullptr;
  QMenu* fAdministrationMenu = nullptr;
  QAction* fCloneAction = nullptr;
  QAction* fSQLConsoleAction = nullptr;
  QAction* fUsersAction = nullptr;
  QAction* fManageTemplatesAction = nullptr;
  QAction* fAdvertisingSettingsAction = nullptr;
  std::function<void()> fOnAdvertisingSettings;
  class QTabWidget* fPages = nullptr;
  std::vector<TStationEvent> fOnStationChanged;
  TItemReportEvent fOnItemReport;
  QAction* fConfigurationAction = nullptr;
  QAction* fAllConfigValuesAction = nullptr;
  QAction* fUpdateCheckAction = nullptr;
  int fSchemaVersion = 0;  // read for the administrator of a direct SQL access
  void BuildSyncMenu();
  QMenu* fSyncMenu = nullptr;
  std::vector<QPointer<class TDBSyncForm>> fSyncForms;

  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fAccess;
  std::string fStation;
  std::unique_ptr<TDBItemListModel> fModel;
  TBrowseKind fKind = bkNone;
  bool fSearchShown = false;  // the list shows a search of the whole library
  std::string fValue;
  std::string fValue2;
  const bool fSubWindow;  // opened inside the playout's window
  ISkinManagerPtr fSkinManager;
  QAction* fDarkModeAction = nullptr;
  QMenu* fSearchMenu = nullptr;
  int fFirstSearchField = 0;  // the search options' first field item
  bool fFilling = false;
  int fArtistPageSize = 500;
  bool fFilterMode = false;
  std::vector<std::string> fNodeFilter;  // what the browser's node selects
  QAction* fFilterAction = nullptr;
  QAction* fInsertAction = nullptr;
  QAction* fPropertiesAction = nullptr;
  TInsertItemsEvent fOnInsertItems;
  TFilesChooser fChooseFiles;
  TLibraryFileChooser fChooseLibraryFile;
  TNameAsker fAskName;
  TExportTargetChooser fChooseExportTarget;
  TFolderOpener fOpenFolder;
  TURLAsker fAskRemoteFile;
  QTreeWidget* fBrowser = nullptr;
  QTableView* fList = nullptr;
  QLineEdit* fSearch;
  QLabel* fStatus;
  ISourceControlPtr fPreview;
  bool fPFLTicking = false;
  bool fWantPlayoutMode = false;  // the stored mode, once the playout is there  // the timer moves the slider: no seek
  QWidget* fPreviewBar = nullptr;
  TPreListenOnAirMark* fOnAirMark = nullptr;
  QToolButton* fPFLStart = nullptr;
  QToolButton* fPFLStop = nullptr;
  QToolButton* fPFLEnd = nullptr;
  QSlider* fPFLSlider = nullptr;
  QLabel* fPFLTime = nullptr;
  TClockTimer* fPFLTimer = nullptr;
  QButtonGroup* fModeGroup = nullptr;
  QToolButton* fModeButtons[4] = {};
  TDBUserLevel fUserLevel = dbulReadOnly;
  bool fMayDownloadFiles = false;
  TDBStationInfoArray fStations;
  std::vector<TDBStationGroup> fStationGroups;
  bool fDontSwitchStation = false;
  QMenu* fStationMenu = nullptr;
  QAction* fStationMenuAction = nullptr;
  QTabBar* fGroupTabs = nullptr;
  QTabBar* fStationTabs = nullptr;
  QAction* fNewFolderAction = nullptr;
  QAction* fRenameFolderAction = nullptr;
  QAction* fFolderPropertiesAction = nullptr;
  QAction* fDeleteFolderAction = nullptr;
  QAction* fDeleteItemAction = nullptr;
  QAction* fImportFilesAction = nullptr;
  QAction* fCutAction = nullptr;
  QAction* fDuplicateAction = nullptr;
  QAction* fShowInExplorerAction = nullptr;
  QAction* fExportAction = nullptr;
  QAction* fExportSMDAction = nullptr;
  QAction* fMassEditAction = nullptr;
  QAction* fCopyAction = nullptr;
  QAction* fPasteAction = nullptr;
  QAction* fItemPropertiesAction = nullptr;
  QAction* fEditAudioFileAction = nullptr;
  QAction* fReplaceDummyByFileAction = nullptr;
  QAction* fReplaceFileByFileAction = nullptr;
  QAction* fReplaceFileByDummyAction = nullptr;
  QAction* fCreateCampaignAction = nullptr;
  QMenu* fItemMenu = nullptr;
  QToolBar* fToolBar = nullptr;
  TReplacementFileChooser fChooseReplacementFile;
  TCopyTargetChooser fChooseCopyTarget;
  TCreateCampaignEvent fOnCreateCampaign;
  std::vector<int> fSelectWhenLoaded;  // the rows to select once the list has read its selection again
  // Where the user was in the list before a reload: the selected and focused
  // rows by their item keys, the first visible row, and whether the list had the focus.
  struct TListPlace {
    bool Pending = false;
    std::vector<int> Selected;
    int CurrentKey = -1, CurrentRow = -1;
    int TopKey = -1, TopRow = -1;
    bool ListFocused = false, BrowserFocused = false;
  };
  TListPlace fPlaceWhenLoaded;
  TListPlace ListPlace() const;
  void RestoreListPlace(const TListPlace& iPlace);
  QMenu* fNewItemMenu = nullptr;
  QProgressBar* fProgressBar = nullptr;
  QAction* fNewItemAction = nullptr;
  QAction* fInboxAction = nullptr;
  QAction* fRecursiveAction = nullptr;
  QAction* fItemColorActions[3] = {};
  TQtFormPlacement fPlacement{*this};
  bool fFirstShow = true;
  ICommandSetRegistrationPtr fCommandSet;
  TCommandToken fCommandsServed;
  std::unique_ptr<class TVTOpenCommandHost> fVTOpenHost;
  QPointer<QWidget> fMixEditor;
};

}  // namespace skarvel
