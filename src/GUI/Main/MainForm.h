#pragma once
// The playout's main window: one playlist window per playback control with
// a player panel per player, the cartwall, the browser host's place, the
// tools window, the toolbar with its menus and actions, and the status bar
// (last log line, "ON AIR"/"OFF AIR", the station clock). Where the layouts
// differ it calls its placement operations, which a layout implements
// (TAutoMainForm). It acts only through the playout's interfaces and the
// command router, so everything it does a remote can do the same way.
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GUI/Framework/ClockTimer.h"
#include "Classes/core/Enums.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "GUI/Framework/GUIForm.h"
#include "GUI/Framework/GUITypes.h"
#include "GUI/Framework/HelperWindow.h"
#include "GUI/Main/MainWindowParts.h"
#include "GUI/Playlist/PlaylistContentCommand.h"
#include "GUI/Framework/WindowPlacement.h"
#include "Instance/services/CommandInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"

class QAction;
class QDialog;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QToolBar;
class QToolButton;

namespace skarvel {

class ISkinManager;
class TEditPlaylistItemForm;
class TMixEditorForm;
class TSignInForm;
class IToolWindowList;
class TBaseToolWindowForm;
class TBaseDBConnection;
class TDBMainForm;
class TMainToolsForm;
class TOrdinaryPlayerForm;
class TPlaybackTreeView;
class TPlaylistWindow;
class TProgressPanel;
class TRemoteFileItemReply;


// The settings of "gui" "MainWindow" and the other sections the window reads.
struct TMainFormSettings {
  TMainFormOptions Options{mfoRememberPosition, mfoStatusBar, mfoCloseConfirmation, mfoReduceRDPFlicker};
  std::string FullCaption;
  int Monitor = 0;
  int CartwallMonitor = 0;
  std::string ClockFormat = "hh:nn:ss";
  int BrowserInsertTarget = 0;
  std::vector<TLogCategory> LogCategories{lcInfo, lcError, lcWarning};
  bool CartwallOwnWindow = false;
  bool CartwallAlwaysOnTop = false;
  bool CartwallRememberPosition = true;
  bool CartwallAlwaysShowButton = true;
  bool BrowserToolbarButton = false;
  bool BrowserVisibleAtStartup = true;
  bool BrowserSeparateWindow = false;
  bool BrowserFullHeight = false;
  bool DarkMode = false;
  static TMainFormSettings Read(const IConfigurationPtr& iConfig);
};

// The skin's "Toolbar" section: which buttons may show (a "Show<Button>" key
// can only hide a button the window's own rules show; "ShowAbout" decides
// alone), the whole toolbar, the captions' place and the buttons' sizing.
struct TMainToolbarSkin {
  std::map<std::string, bool> Show;  // by button name ("New", "Separator0", ..., "About")
  bool Visible = true;
  bool List = false;
  bool Captions = true;
  bool AutoSize = false;
  bool Shows(const std::string& iButton) const;
  static TMainToolbarSkin Read(ISkinManager* iSkin);
};

// The monitor a window opens on by its "Monitor" setting: the 0-based index
// of the monitor to maximise on, or -1 to restore the saved position (0 and
// negative settings). A setting beyond the monitors takes the last one.
int ChooseMonitor(int iSetting, int iMonitorCount);

enum TMainAction {
  maDeleteItem,
  maProperties,
  maCartwall,
  maInsertFiles,
  maInsertPlaylist,
  maControlPanel,
  maEvents,
  maAbout,
  maUserLogin,
  maUserLogout,
  maBrowser,
  maSystemLog,
  maTools,
  maDarkMode,
  maInsertRemoteFile,
  maInsertContainer,
  maRunScript,
  maUpdateCheck,
  maBugReport,
  maDatabase,
  maMixEditor,
  maVoiceTracking
};
constexpr int MAIN_ACTION_COUNT = maVoiceTracking + 1;

enum TMainMenu { mmNew, mmOpen, mmSave, mmInsert, mmActions, mmAbout, mmTools, mmHelperWindows, mmDatabases };
constexpr int MAIN_MENU_COUNT = mmDatabases + 1;


// Where items from the browser go: 0 by the keyboard (Shift: top, Ctrl:
// end, else the insertion point), 1 the insertion point, 2 before the next
// item, 3 the top, 4 the end.
enum TBrowserInsertMode { bimKeyboard, bimInsertionPoint, bimBeforeNext, bimTop, bimEnd };

class TMainForm : public QWidget, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TMainForm, TBaseInstanceForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("MainForm").Description("Playout"); }
  ~TMainForm() override;

  // The form's commands ("BROWSER SHOW", "SHOWMESSAGE <text>", ...),
  // declared by the module that offers the window.
  static TCommandSet CommandSet();

  IPlayoutEngine& Engine() const { return *fEngine; }
  const TMainFormSettings& Settings() const { return fSettings; }
  int PlaylistWindowCount() const { return static_cast<int>(fPlaybackForms.size()); }
  TPlaylistWindow* PlaylistWindow(int iIndex) const { return fPlaybackForms.at(static_cast<size_t>(iIndex)); }
  int PlayerPanelCount(int iPlaylist) const { return static_cast<int>(fPlayers.at(static_cast<size_t>(iPlaylist)).size()); }
  TOrdinaryPlayerForm* PlayerPanel(int iPlaylist, int iPlayer) const {
    return fPlayers.at(static_cast<size_t>(iPlaylist)).at(static_cast<size_t>(iPlayer));
  }
  std::vector<TOrdinaryPlayerForm*> AllPlayerPanels() const;
  // None without a cartwall (or without a module that shows it).
  QWidget* CartwallWindow() const { return fCartwallForm; }
  // The progress bar of the player on air; only with "gui" "ProgressBar" "Enabled".
  TProgressPanel* ProgressPanel() const { return fProgressPanel; }
  bool CartwallOwnWindow() const { return fSettings.CartwallOwnWindow; }
  TMainToolsForm* ToolsWindow() const { return fToolsForm; }
  QToolBar* Toolbar() const { return fToolbar; }
  QAction* Action(TMainAction iAction) const { return fActions[iAction]; }
  QMenu* Menu(TMainMenu iMenu) const { return fMenus[iMenu]; }

  // The Database button: the enabled database connections that ask for it
  // get one entry each in the Database menu; none hides the button, one
  // opens its window at once. Windows of databases no longer listed close.
  // Run again on every change the database list reports.
  void UpdateDatabases();
  // Shows the database window of the menu's entry (made on a new access of
  // the connection, its items inserted as the browser's are); a connection
  // that is not up only says so.
  void DatabaseMenuClick(int iIndex);
  // The open database window of that database ID, or nullptr.
  TDBMainForm* DatabaseWindow(const std::string& iDatabaseID) const;
  QToolButton* ToolButton(const std::string& iName) const;
  // Whether the toolbar shows the button (also while the window is hidden).
  bool ToolButtonShown(const std::string& iName) const;
  const TMainToolbarSkin& ToolbarSkin() const { return fToolbarSkin; }
  // The tray icon; shown only with "MinimizeToTray".
  QSystemTrayIcon* TrayIcon() const { return fTrayIcon; }
  QWidget* StatusBar() const { return fStatusBar; }
  QLabel* StatusPanel(int iIndex) const { return fStatusPanels.at(static_cast<size_t>(iIndex)); }
  // The control the Browser action shows and hides (the host or its pane).
  QWidget* BrowserShowHideControl() const { return fBrowserShowHideControl; }
  // The enabled screen objects' forms, in list order (read from "screenobjects").
  const std::vector<TBaseToolWindowForm*>& ToolWindowForms() const { return fToolWindowForms; }

  // The browser host goes where the layout keeps its place; its insert
  // event should call InsertItemsFromBrowser.
  void SetBrowserHost(QWidget* iHost);
  QWidget* BrowserHost() const { return fBrowserHost; }
  // Items from a browser into the playlist of "BrowserInsertTarget".
  void InsertItemsFromBrowser(const IPlaylistPtr& iItems, int iMode);

  // The playlist view that has the keyboard focus, else none.
  TPlaybackTreeView* FocusedTreeView() const;
  // The one that had it last (the first playlist's view at the start).
  TPlaybackTreeView* LastFocusedTreeView() const { return fLastFocusedTreeView; }
  // "VT": the voice-track recorder for the focused item of the last focused
  // playlist (A) and the one after it (B); an open recorder comes to the
  // front. Raises why it could not open.
  void OpenVoiceTracking();
  // The recorder's window while it is open.
  QWidget* VoiceTrackRecorder() const { return fVTRecorder; }
  void ExecuteContentCommand(int iIndex, TPlaylistContentCommand iCommand);
  // True when the playlist may be replaced: unchanged, or saved, or the user said No.
  bool ConfirmSavePlaylist(int iIndex);
  bool ConfirmSaveAll();
  // Saves the playlist's content (Save As when its source cannot take it, or iAs); false when nothing was saved.
  // A file is written on a worker behind "Saving..."; with iWait the
  // window's events run until it is written and the result is the save's.
  bool SavePlaylistContent(int iIndex, bool iAs, bool iWait = false);
  // The close question: the shutdown right, playing players, changed
  // playlists and the shutdown password. True when the window may close.
  bool CloseQuery();
  // What a double click on the on-air panel does: the opposite state, confirmed.
  void ToggleOnAir();
  void UpdateCaption();
  void UpdateOnAirStatus();
  void UpdateClock();
  void UpdateActions();

  // The control panel on the page that offers the interface of that ID
  // (ControlPanelLastPage: the page shown last), once the current user may
  // configure. The screen objects ask for their own pages so.
  void RunControlPanel(const TGUID& iPage);
  void ShowAbout();
  // The station clock's correction, opened by a double click on the clock.
  void ShowAdjustTime();
  // The engine's event list in "Event Scheduler"; saved when it closes.
  void ShowEventScheduler();
  // "File on HTTP/FTP server...": a file item for the address asked, its
  // details read from the server on a worker; the item's properties dialog
  // opens when they arrive, an error is shown when reading fails.
  void InsertRemoteFile();
  // "Files as Container...": one container item holding the chosen files.
  void InsertContainer();
  // A new item of the insertable item class (a stream asks its address first).
  void InsertNewItemOfClass(const std::string& iClassID);
  // The properties dialog of a new item; its OK inserts the item at the
  // insertion point of the last focused playlist view.
  void EditNewItem(const IPlaylistItemPtr& iItem);
  // A non-modal properties dialog for the item of iView; none when the
  // instance allows a single dialog and one is open.
  TEditPlaylistItemForm* ShowItemProperties(const IPlaylistItemPtr& iItem, TPlaybackTreeView* iView, bool iIsNew);

  // The helper windows of the modules, one per available class, listed under "Windows".
  const std::vector<THelperWindow>& HelperWindows() const { return fHelperWindows; }
  // Shows a helper window once the current user may use it.
  void ShowHelperWindowAt(int iIndex);
  // Hides the helper windows the signed-in user may not use (after a sign-in or sign-out).
  void HideForbiddenHelperWindows();
  // "Run Script...": the chosen script file runs through the scripting module.
  void RunScriptFile();
  // "Generate Bug Report": the program's state written to a file the user is told of.
  void GenerateBugReport();
  // Where the generated bug report went last (empty before).
  const std::string& LastBugReport() const { return fLastBugReport; }

  // The modal run of the window's dialogs (control panel, about, time,
  // event scheduler); tests and screenshots put theirs in its place.
  std::function<int(QDialog& iDialog)> RunDialog;
  // The sign-in dialog's modal run (Login..., and wherever a right is
  // missing); true for OK. Tests put theirs in its place.
  std::function<bool(TSignInForm& iForm)> RunSignIn;
  // What the run mode starts at the first showing (default playlists,
  // "Startup", MSG_INSTANCE_STARTUP). The window loads the cartwall's preset itself.
  std::function<void()> OnFirstShow;
  // Replaces the shutdown password prompt (tests): true when the password was given.
  std::function<bool(const std::string& iPassword)> CheckPassword;
  // After the Windows-like session end no question is asked.
  void SetSessionEnding() { fSessionEnding = true; }
  bool FirstShowDone() const { return !fFirstShow; }

signals:
  // The window closed after its close question passed.
  void Closed();

protected:
  TMainForm(IInstanceData& iInstance, IPlayoutEnginePtr iEngine, QWidget* iParent);
  // Builds every window and the toolbar; the layouts' constructors call it
  // once their own panes exist (the placement operations are virtual).
  void CreateWindows();

  // The configured screen objects, enabled or not (read from "screenobjects").
  int ScreenObjectCount() const;
  // The 0-based place of an enabled screen object's form in that list (-1: none).
  int ScreenObjectIndex(const TBaseToolWindowForm* iForm) const;
  virtual void PrepareLayout() {}
  virtual void PlacePlaybackForm(int iIndex) = 0;
  virtual void PlacePlayerForm(int iPlaylist, int iPlayer) = 0;
  virtual void PlaceCartwall() = 0;
  virtual void PlaceProgressPanel() = 0;
  virtual void PlaceBrowser(QWidget* iHost) = 0;
  // A screen object that goes above (iTop) or below the browser.
  virtual void PlaceToolWindow(TBaseToolWindowForm& iForm, bool iTop) = 0;
  // The layout's own sizes, at the first showing and after every resize.
  virtual void LayoutResized() {}
  // The layout writes its remembered sizes (before the windows go).
  virtual void SaveLayout() {}
  // Saves the layout and the window positions and frees the windows, once.
  // A layout's destructor calls it, so that its own SaveLayout runs.
  void SaveAndRelease();

  void DoProcessMessage(const TMessageRec& iMessage) override;
  void showEvent(QShowEvent* iEvent) override;
  void closeEvent(QCloseEvent* iEvent) override;
  void resizeEvent(QResizeEvent* iEvent) override;
  void changeEvent(QEvent* iEvent) override;
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;

  QWidget* fBrowserShowHideControl = nullptr;
  QWidget* fBrowserHost = nullptr;
  std::vector<TPlaylistWindow*> fPlaybackForms;
  std::vector<std::vector<TOrdinaryPlayerForm*>> fPlayers;
  QWidget* fCartwallForm = nullptr;
  TProgressPanel* fProgressPanel = nullptr;
  ICartwallWindowAdapterPtr fCartwallAdapter;
  QToolBar* fToolbar = nullptr;
  QWidget* fStatusBar = nullptr;
  TMainFormSettings fSettings;
  bool fPlayersInitialized = false;

private:
  void CreateToolbar();
  void SetToolButtonShown(const std::string& iName, bool iShown);
  void CreateMenus();
  void FillInsertClassesMenu();
  void CreateHelperWindowMenu();
  void CreateTrayIcon();
  void ApplyToolbarSkin();
  int RunModal(QDialog& iDialog);
  // The view that takes new items: the last focused one with an insertion point.
  TPlaybackTreeView* InsertTarget() const;
  // The view of the on-air playlist; none for a playlist of no window, the
  // last focused view for none.
  TPlaybackTreeView* ViewOf(const IPlaylistPtr& iPlaylist) const;
  std::vector<std::string> AskAudioFiles();
  void CreateStatusBar();
  void FillContentMenus();
  void FillActionsMenu();
  void FirstShow();
  void CreateToolWindows();
  void ToggleBrowser();
  void ToggleCartwall();
  void EditFocusedItem();
  void EditFocusedItemOf(TPlaybackTreeView& iView);
  // The shared mix editor, shown modeless with the items; with iZoom on the first mix point.
  void ShowMixEditor(const IPlaylistPtr& iItems, bool iZoom);
  // A and B take the saved versions; the voice track goes in right after A.
  // Then the first connected database that imports voice tracks recorded
  // here takes the voice into its library ("Import Files", for its default
  // station, into that station's "VoiceTrackImportFolder", unsorted when
  // not set); the playlist keeps the recorder's item either way.
  void VoiceTrackingSuccess(const TVoiceTrackResult& iResult);
  void ImportPlayoutVoiceTrack(const IPlaylistItemPtr& iVoice);
  void DeleteSelectedItems();
  void InsertFiles();
  void InsertPlaylist();
  // The playlist open dialog, then the file read off the window's thread
  // behind the progress window "Loading..."; iLoaded gets the playlist on the
  // window's thread (not when cancelled; a failure is shown).
  void LoadPlaylistFile(const std::string& iTitle, std::function<void(const IPlaylistPtr&, const std::string&,
                                                                       const IPlaylistImporterPtr&)> iLoaded);
  void RemoteFileItemRead(const TRemoteFileItemReply& iReply);
  void ShowSystemLog();
  void ShowTools();
  void SwitchDarkMode();
  void UserLogin();
  void UserLogout();
  void ShowMessage(const std::string& iText);
  void ShowLogLine(const TSystemLogEntry& iEntry);
  void UpdateLastFocusedTreeView();
  // A playlist view's selection goes to every screen object, with its playback control.
  void PlaylistSelectionChanged(int iIndex);
  int PlaybackControlCount() const;
  IPlaybackControlOperationsPtr Control(int iIndex) const;

  IPlayoutEnginePtr fEngine;
  std::shared_ptr<ISkinManager> fSkinManager;
  std::array<QAction*, MAIN_ACTION_COUNT> fActions{};
  TMixEditorForm* fMixEditor = nullptr;
  QPointer<QWidget> fVTRecorder;
  IPlaybackControlOperationsPtr fVTPlaybackControl;
  IPlaylistItemPtr fVTItemA, fVTItemB;
  std::array<QMenu*, MAIN_MENU_COUNT> fMenus{};
  IObservablePtr fDatabaseList;
  std::vector<std::shared_ptr<TBaseDBConnection>> fActiveDatabases;
  std::vector<TDBMainForm*> fDBMainForms;
  std::map<std::string, QToolButton*> fToolButtons;
  std::map<std::string, QAction*> fToolActions;
  TMainToolbarSkin fToolbarSkin;
  std::vector<THelperWindow> fHelperWindows;
  std::string fLastBugReport;
  QSystemTrayIcon* fTrayIcon = nullptr;
  std::vector<QLabel*> fStatusPanels;
  TClockTimer* fClockTimer = nullptr;
  TMainToolsForm* fToolsForm = nullptr;
  std::shared_ptr<IToolWindowList> fToolWindows;
  std::vector<TBaseToolWindowForm*> fToolWindowForms;
  std::vector<int> fToolWindowIndexes;
  QWidget* fLogViewer = nullptr;
  TPlaybackTreeView* fLastFocusedTreeView = nullptr;
  IActionListPtr fMenuActions;
  IPlaylistContentInfoPtr fContentInfo;
  TQtFormPlacement fPlacement;
  bool fFirstShow = true;
  bool fSessionEnding = false;
  bool fClosed = false;
  ICommandSetRegistrationPtr fCommandSet;
  TCommandToken fCommandsServed;
  std::unique_ptr<class TVTOpenCommandHost> fVTOpenHost;
  QMetaObject::Connection fFocusConnection;
};

}  // namespace skarvel
