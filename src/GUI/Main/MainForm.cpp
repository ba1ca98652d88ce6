/*
 * Runs the playout's main window around one engine: it builds the parts, then routes user actions,
 * commands and messages to them. The constructor reads settings; CreateWindows builds the parts
 * and calls virtual Place methods, through which a derived layout decides where they go. The first
 * showing queues FirstShow, which restores positions and starts focus tracking. Actions work on a
 * playlist index or on fLastFocusedTreeView, and UpdateActions derives their state anew. Slow work
 * runs on a worker and returns through a Done callback or a posted message. SaveAndRelease undoes
 * the setup once, in a fixed order.
 */
#include "GUI/Main/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QEventLoop>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <regex>
#include <set>

#include "Classes/core/AsyncExecution.h"
#include "Playlist/ItemTools.h"
#include "Classes/core/BugReport.h"
#include "Classes/core/SkarvelTypes.h"
#include "GUI/Framework/ElidedLabel.h"
#include "Playlist/FileItemCreation.h"
#include "Classes/core/TimeValues.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Classes/text/Tools.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "GUI/Framework/Abort.h"
#include "GUI/Browsers/BrowserHost.h"
#include "GUI/Config/ConfigMainForm.h"
#include "GUI/Main/VTOpenCommand.h"
#include "GUI/MixEditor/MixEditorForm.h"
#include "GUI/Config/ConfigPageTools.h"
#include "GUI/Config/ControlPanel.h"
#include "GUI/Config/EventSchedulerForms.h"
#include "DB/DBAccess.h"
#include "DB/DBConnection.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBImportFilesForm.h"
#include "GUI/DB/DBLibraryDialogs.h"
#include "GUI/Framework/ColorConfig.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Framework/ListModel.h"
#include "GUI/Main/MainDialogs.h"
#include "GUI/Main/MainTools.h"
#include "GUI/Main/PasswordCheck.h"
#include "GUI/Player/PlayerForm.h"
#include "GUI/Player/ProgressPanel.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/PlaylistWindow.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/QtServices.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/SignIn.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/SystemLogViewer.h"
#include "GUI/Framework/UpdateCheck.h"
#include "GUI/Framework/WorkerProgress.h"
#include "GUI/Framework/ToolWindow.h"
#include "GUI/Framework/Translate.h"
#include "Instance/actions/StandardActions.h"
#include "Instance/files/CachedFileData.h"
#include "Instance/services/EventList.h"
#include "Instance/services/InstanceOnAir.h"
#include "Instance/services/SystemLog.h"
#include "Instance/services/UserSession.h"
#include "Playlist/FileNames.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/StreamPlaylistItem.h"
#include "Playlist/engine/CartwallInterfaces.h"

namespace skarvel {

namespace {

QString Q(const std::string& iText) { return QString::fromStdString(iText); }
QString Tr(const std::string& iText) { return Q(Translate(iText)); }

TModalResult AskQuestion(const std::string& iText, std::vector<TModalResult> iButtons, TModalResult iDefault) {
  return GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), iText, mbiQuestion, std::move(iButtons), iDefault});
}

void ShowError(const std::string& iText) {
  GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), iText, mbiError, {mrOK}, mrOK});
}

}  // namespace

// What the reader of a file on a web or FTP server found: the new item, or
// why there is none. Posted to the window as MSG_DATA_READY.
class TRemoteFileItemReply : public virtual IInterface {
public:
  IPlaylistItemPtr Item;
  std::string Error;
};

// Walks the classes the factory has registered for the interface and takes the first that casts to
// it, so registration order decides among several. A nullptr means that the program has no
// cartwall window, which CreateWindows logs as a warning.
ICartwallWindowAdapterPtr FindCartwallWindowAdapter(IInstanceData& iInstance) {
  for (const auto& c : iInstance.GetFactory().GetClasses(ICartwallWindowAdapter::IID))
    if (auto adapter = std::dynamic_pointer_cast<ICartwallWindowAdapter>(c)) return adapter;
  return nullptr;
}

// The same search as for the cartwall. CreateToolbar uses the result just to decide whether the
// action is visible, while OpenVoiceTracking asks again when it needs the recorder.
IVTRecorderWindowAdapterPtr FindVTRecorderWindowAdapter(IInstanceData& iInstance) {
  for (const auto& c : iInstance.GetFactory().GetClasses(IVTRecorderWindowAdapter::IID))
    if (auto adapter = std::dynamic_pointer_cast<IVTRecorderWindowAdapter>(c)) return adapter;
  return nullptr;
}

// Without a configuration the struct's own initial values come back. With one, each key that is
// missing falls back to the default given at its read, so a partly filled file works too.
TMainFormSettings TMainFormSettings::Read(const IConfigurationPtr& iConfig) {
  TMainFormSettings s;
  if (!iConfig) return s;
  s.Options = TEnumSet<TMainFormOptions>::FromConfig(iConfig, "gui", "MainWindow", s.Options);
  s.FullCaption = iConfig->ReadString("gui", "MainWindow", "FullCaption", "");
  s.Monitor = iConfig->ReadInteger("gui", "MainWindow", "Monitor", 0);
  s.CartwallMonitor = iConfig->ReadInteger("gui", "Cartwall", "Monitor", 0);
  s.ClockFormat = iConfig->ReadString("gui", "General", "ClockFormat", "tt");
  // "tt" (and nothing) is the long time of the day.
  if (s.ClockFormat.empty() || s.ClockFormat == "tt") s.ClockFormat = "hh:nn:ss";
  s.BrowserInsertTarget = iConfig->ReadInteger("gui", "General", "BrowserInsertTarget", 0);
  // The struct's initial list is emptied first, otherwise the categories read below would be added
  // to it. With no "LogStatusbar" keys at all the result is Info, Error and Warning.
  s.LogCategories.clear();
  const std::pair<TLogCategory, bool> categories[] = {{lcInfo, true},     {lcError, true},    {lcWarning, true},
                                                      {lcStatus, false},  {lcPlaylist, false}, {lcDebug, false},
                                                      {lcUnknown, false}};
  // The two arrays run in step: names[i] is the key for categories[i]. A new category needs an
  // entry at the same place in both, because the loop takes its length from categories alone.
  const char* names[] = {"Info", "Error", "Warning", "Status", "Playlist", "Debug", "Unknown"};
  for (size_t i = 0; i < std::size(categories); ++i)
    if (iConfig->ReadOnOff("gui", "LogStatusbar", names[i], categories[i].second))
      s.LogCategories.push_back(categories[i].first);
  s.CartwallOwnWindow = iConfig->ReadOnOff("gui", "Cartwall", "OwnWindow", false);
  s.CartwallAlwaysOnTop = iConfig->ReadOnOff("gui", "Cartwall", "AlwaysOnTop", false);
  s.CartwallRememberPosition = iConfig->ReadOnOff("gui", "Cartwall", "RememberPosition", true);
  s.CartwallAlwaysShowButton = iConfig->ReadOnOff("gui", "Cartwall", "AlwaysShowButton", true);
  s.BrowserToolbarButton = iConfig->ReadOnOff("gui", "Browser", "ToolbarButton", false);
  s.BrowserVisibleAtStartup = iConfig->ReadOnOff("gui", "Browser", "VisibleAtStartup", true);
  s.BrowserSeparateWindow = iConfig->ReadOnOff("gui", "Browser", "SeparateWindow", false);
  s.BrowserFullHeight = iConfig->ReadOnOff("gui", "Browser", "FullHeight", false);
  s.DarkMode = iConfig->ReadOnOff("preferences", "General", "DarkMode", false);
  return s;
}

// A name that is not in the map counts as shown. That is how the toolbar stays whole when the skin
// has no "Toolbar" section and Show is empty.
bool TMainToolbarSkin::Shows(const std::string& iButton) const {
  auto it = Show.find(iButton);
  return it == Show.end() || it->second;
}

TMainToolbarSkin TMainToolbarSkin::Read(ISkinManager* iSkin) {
  TMainToolbarSkin skin;
  IConfigValuesPtr values = iSkin ? iSkin->GetSectionValues("Toolbar") : nullptr;
  if (!values) return skin;
  // Each name gives a key such as "ShowNew". The names have to be those CreateToolbar gives its
  // buttons and separators, since SetToolButtonShown looks up both the toolbar and this map with
  // the same string.
  for (const char* button : {"New", "Open", "Save", "Insert", "Properties", "Delete", "Actions", "Events", "Cartwall",
                             "MixEditor", "VoiceTracking", "Browser", "Database", "Tools", "Separator0", "Separator1",
                             "Separator2", "Separator3", "About"})
    skin.Show[button] = values->ReadOnOff(std::string("Show") + button, true);
  skin.Visible = values->ReadOnOff("Visible", true);
  skin.List = values->ReadOnOff("List", false);
  skin.Captions = values->ReadOnOff("Captions", true);
  skin.AutoSize = values->ReadOnOff("AutoSize", false);
  return skin;
}

// Turns the 1-based setting into a 0-based index. 0 or less means that no monitor was chosen and
// gives -1, as does a list without monitors. A number beyond the last is held to it: setting 3
// with 2 monitors gives 1.
int ChooseMonitor(int iSetting, int iMonitorCount) {
  if (iSetting <= 0 || iMonitorCount <= 0) return -1;
  return std::min(iSetting, iMonitorCount) - 1;
}

// Reads settings and the skin but builds no parts. CreateWindows calls virtual methods, which from
// this constructor would not reach a derived layout. A missing engine is refused at once, so the
// other methods use fEngine without a test; fSkinManager may stay null and is tested where it is
// used.
TMainForm::TMainForm(IInstanceData& iInstance, IPlayoutEnginePtr iEngine, QWidget* iParent)
    : QWidget(iParent), TBaseInstanceForm(iInstance, QtMessageLoop(), nullptr), fEngine(std::move(iEngine)),
      fPlacement(*this) {
  if (!fEngine) throw Exception(Translate("Engine not found"));
  setWindowTitle("Skarvel");
  resize(1126, 681);
  fSettings = TMainFormSettings::Read(iInstance.GetConfig());
  try {
    fSkinManager = GetInstanceSkinManager(iInstance);
  } catch (const std::exception&) {
    fSkinManager = nullptr;  // a program without the GUI's core module draws with the built-in colours
  }
  if (fSettings.DarkMode && fSkinManager) fSkinManager->SetMode(smDark);
  fToolbarSkin = TMainToolbarSkin::Read(fSkinManager.get());
}

// Does nothing when a derived destructor has already called SaveAndRelease. A derived layout with
// a SaveLayout of its own has to make that call itself: by the time this destructor runs its part
// is gone, and the virtual call would no longer reach it.
TMainForm::~TMainForm() { SaveAndRelease(); }

int TMainForm::PlaybackControlCount() const { return fEngine->GetPlaybackControlCount(); }

// The engine hands out its controls under a more general type. The result is null when a control
// does not offer the operations, which is why CreateWindows tests it before it asks for players.
IPlaybackControlOperationsPtr TMainForm::Control(int iIndex) const {
  return std::dynamic_pointer_cast<IPlaybackControlOperations>(fEngine->GetPlaybackControl(iIndex));
}

// Flattens the rows in playlist order, and within a playlist in player order.
std::vector<TOrdinaryPlayerForm*> TMainForm::AllPlayerPanels() const {
  std::vector<TOrdinaryPlayerForm*> result;
  for (const auto& row : fPlayers) result.insert(result.end(), row.begin(), row.end());
  return result;
}

// Builds the parts in the order they need each other. The toolbar comes first because it makes the
// actions and menus that later steps fill. The status bar has to exist before the system log is
// observed, since log lines are written into its panels. The states of actions and buttons are
// settled at the end, when what they depend on is there.
void TMainForm::CreateWindows() {
  // An action list that cannot be loaded costs the Actions menu but not the start: the failure is
  // logged, and FillActionsMenu takes a null list as an empty one.
  try {
    fMenuActions = LoadStandardActionList(Instance(), salMenu);
  } catch (const std::exception& e) {
    if (auto log = Instance().GetSystemLog()) log->Log(lcError, std::string("Action menu: ") + e.what());
  }
  CreateToolbar();
  CreateMenus();
  UpdateDatabases();
  PrepareLayout();

  // Both vectors get their full size first, so index i means the same playlist in the engine, in
  // fPlaybackForms and in fPlayers. The Place methods receive just that index, so a part is stored
  // before it is placed. An engine with 40 playlists gets 32 windows.
  const int count = std::min(PlaybackControlCount(), 32);
  fPlaybackForms.resize(static_cast<size_t>(count));
  fPlayers.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto control = Control(i);
    auto* window = new TPlaylistWindow(Instance(), control, this);
    fPlaybackForms[static_cast<size_t>(i)] = window;
    PlacePlaybackForm(i);
    window->show();
    // Lets eventFilter see the view's FocusIn, which is how fLastFocusedTreeView moves to the
    // playlist the user works in.
    window->View().installEventFilter(this);
    // Its dialogs (the event scheduler of its event box) run as the main form's do.
    window->RunDialog = [this](QDialog& iDialog) { return RunModal(iDialog); };
    // The view's "This Playlist..." menu and its SAVE command act on the playlist's content here.
    window->View().OnPlaylistContentCommand = [this, i](TPlaybackTreeView&, TPlaylistContentCommand iCommand) {
      ExecuteContentCommand(i, iCommand);
    };
    // Its "Properties", double click and EDIT word: the properties of its focused item.
    window->View().OnEditItem = [this](TPlaybackTreeView& iView) { EditFocusedItemOf(iView); };
    // Its "Mix Editor" entries and MIXEDITOR words: the shared mix editor on those items.
    window->View().OnMixEditor = [this](TPlaybackTreeView&, const IPlaylistPtr& iItems, bool iZoom) {
      ShowMixEditor(iItems, iZoom);
    };
    // The first playlist is the target of insertions until another view gets the focus, so the
    // insert actions are usable right after the start.
    if (i == 0) fLastFocusedTreeView = &window->View();
    if (QItemSelectionModel* selection = window->View().selectionModel())
      connect(selection, &QItemSelectionModel::selectionChanged, this, [this, i] { PlaylistSelectionChanged(i); });
    // A playlist without a usable control keeps its window but gets no player panels. Its row in
    // fPlayers is then empty.
    const int players = control ? control->GetPlayerCount() : 0;
    for (int j = 0; j < players; ++j) {
      auto* panel = new TOrdinaryPlayerForm(this, control, control->GetPlayer(j), Instance());
      fPlayers[static_cast<size_t>(i)].push_back(panel);
      PlacePlayerForm(i, j);
      panel->show();
    }
  }
  fPlayersInitialized = true;

  // With a window of its own the cartwall gets no parent, so SaveAndRelease has to delete it, and
  // FirstShow is what shows it. Embedded, it is a child of this window and PlaceCartwall puts it
  // into the layout.
  if (auto cartwall = fEngine->GetCartwallControl()) {
    fCartwallAdapter = FindCartwallWindowAdapter(Instance());
    if (fCartwallAdapter) {
      fCartwallForm = fCartwallAdapter->CreateCartwallWindow(fSettings.CartwallOwnWindow ? nullptr : this,
                                                             fSettings.CartwallOwnWindow, cartwall, Instance());
      if (fSettings.CartwallOwnWindow) {
        // Changing a window flag hides a widget that is already visible. Here it costs nothing, as
        // FirstShow shows the cartwall's window later.
        if (fSettings.CartwallAlwaysOnTop) fCartwallForm->setWindowFlag(Qt::WindowStaysOnTopHint);
      } else {
        PlaceCartwall();
      }
    } else if (auto log = Instance().GetSystemLog()) {
      log->Log(lcWarning, "The cartwall plays, but this program has no cartwall window");
    }
  }

  if (auto config = Instance().GetConfig(); config && config->ReadOnOff("gui", "ProgressBar", "Enabled", false)) {
    fProgressPanel = new TProgressPanel(this, Instance(), fEngine);
    PlaceProgressPanel();
  }

  fToolsForm = new TMainToolsForm(Instance(), this);
  CreateToolWindows();
  // The layout shows the host's place by "VisibleAtStartup" once a host arrives.
  PlaceBrowser(nullptr);
  // Floating screen objects make the Tools button a drop-down of their menu;
  // with nothing docked and nothing floating it offers nothing and goes.
  if (QToolButton* tools = ToolButton("Tools"); tools && !fMenus[mmTools]->isEmpty()) {
    // With MenuButtonPopup the button keeps its own click, which runs ShowTools, and the arrow
    // beside it opens the menu of the floating objects.
    tools->setMenu(fMenus[mmTools]);
    tools->setPopupMode(QToolButton::MenuButtonPopup);
  }
  // Tools has to be settled before Separator3, which copies its state. The separator then leaves
  // together with the button, and no empty gap stays behind.
  SetToolButtonShown("Tools", fToolsForm->DockedCount() > 0 || !fMenus[mmTools]->isEmpty());
  SetToolButtonShown("Separator3", ToolButtonShown("Tools"));

  CreateStatusBar();
  fStatusBar->setVisible(fSettings.Options.Contains(mfoStatusBar));
  CreateTrayIcon();
  FillContentMenus();
  CreateHelperWindowMenu();

  // Subscriptions are by message type, observing is by object, and DoProcessMessage tells the
  // observed ones by the sender's ID. What begins to be observed here has its EndObserve in
  // SaveAndRelease.
  if (TMessageQueue* queue = MessageQueue()) {
    queue->SubscribeToMessage(MSG_INSTANCE_ONAIRCHANGE);
    queue->SubscribeToMessage(MSG_INSTANCE_USERLOGIN);
    queue->SubscribeToMessage(MSG_EDIT_PLAYLISTITEM);
    // The progress panel draws with the skin's "ProgressBar" section.
    queue->SubscribeToMessage(MSG_SKIN_CHANGE);
    if (auto log = std::dynamic_pointer_cast<TSystemLog>(Instance().GetSystemLog())) queue->BeginObserve(log);
    // The Database button follows the list: databases added, removed, renamed or switched.
    fDatabaseList = std::dynamic_pointer_cast<IObservable>(Instance().GetDatabases());
    if (fDatabaseList) queue->BeginObserve(fDatabaseList);
    // The caption shows the content of the first playlist alone, so just its content info is
    // observed. With no playlists fContentInfo stays null, and UpdateCaption leaves the content
    // out.
    if (count > 0) {
      fContentInfo = Control(0)->GetContentInfo();
      if (auto observed = std::dynamic_pointer_cast<IObservable>(fContentInfo)) queue->BeginObserve(observed);
    }
  }
  if (auto router = Instance().GetService<ICommandRouter>(); router && MessageQueue()) {
    // The registration makes the commands known, and the attachment names this window as the one
    // that carries them out. The second builds on the first, so they are released in reverse
    // order.
    fCommandSet = router->RegisterCommands(CommandSet());
    fCommandsServed = AttachCommandOwner(*fCommandSet, *this, GetMessageHandle());
    // "VT OPEN" is shared with the database managers: the active one of
    // these windows opens the recorder, never over a dialog in use (a dialog
    // of the main window's own counts as another window here).
    fVTOpenHost = std::make_unique<TVTOpenCommandHost>(Instance(), *this, Translate("the main window"),
                                                       GetMessageHandle(), [this] { OpenVoiceTracking(); });
  }
  // The skin comes after UpdateActions because it passes the present state of each button through
  // the skin's switches once more. The other way round it would work on states that are about to
  // change.
  UpdateOnAirStatus();
  UpdateActions();
  ApplyToolbarSkin();
  UpdateCaption();
}

// A button appears when both the caller's rule and the skin allow it; an unknown name is ignored.
// The toolbar's own action for the button is switched and not the button, since a QToolBar shows
// and hides its widgets through these actions.
void TMainForm::SetToolButtonShown(const std::string& iName, bool iShown) {
  if (auto it = fToolActions.find(iName); it != fToolActions.end())
    it->second->setVisible(iShown && fToolbarSkin.Shows(iName));
}

// Reads the flag of the toolbar's action, not whether the button is on screen. The answer is
// therefore right before the window is shown and while the whole toolbar is hidden.
bool TMainForm::ToolButtonShown(const std::string& iName) const {
  auto it = fToolActions.find(iName);
  return it != fToolActions.end() && it->second->isVisible();
}

QToolButton* TMainForm::ToolButton(const std::string& iName) const {
  auto it = fToolButtons.find(iName);
  return it == fToolButtons.end() ? nullptr : it->second;
}

int TMainForm::ScreenObjectCount() const { return fToolWindows ? fToolWindows->GetCount() : 0; }

// The two vectors run in step: fToolWindowIndexes[i] is the place in the list of the form at
// fToolWindowForms[i]. They differ once an object is skipped: with object 0 disabled, the first
// form has index 1. A form that was not created here gives -1.
int TMainForm::ScreenObjectIndex(const TBaseToolWindowForm* iForm) const {
  for (size_t i = 0; i < fToolWindowForms.size(); ++i)
    if (fToolWindowForms[i] == iForm) return fToolWindowIndexes[i];
  return -1;
}

// Reads the screen objects and sends each enabled form where its placement says: beside the
// browser, into a window of its own, or docked into fToolsForm. fToolWindows holds the wrappers
// that free the forms, so fToolWindowForms just points at them and must be emptied before the list
// goes.
void TMainForm::CreateToolWindows() {
  fToolWindows = CreateInstanceObject<TToolWindowList>(Instance());
  if (auto config = Instance().GetConfig()) {
    try {
      fToolWindows->SetConfig(config->ReadMultiSectionValues("screenobjects", "ScreenObject"));
    } catch (const std::exception& e) {
      if (auto log = Instance().GetSystemLog()) log->Log(lcError, std::string("Screen objects: ") + e.what());
    }
  }
  std::map<std::string, int> perClass;
  int toolsHeight = 0;
  for (int j = 0; j < fToolWindows->GetCount(); ++j) {
    auto object = std::dynamic_pointer_cast<IToolWindow>(fToolWindows->GetSerializableListItem(j));
    // Objects that are disabled or have no form are left out of both vectors, but they keep their
    // place in the list. That is why the index is stored beside the form.
    if (!object || !object->GetEnabled() || !object->GetForm()) continue;
    TBaseToolWindowForm* form = object->GetForm();
    fToolWindowForms.push_back(form);
    fToolWindowIndexes.push_back(j);
    form->OnRunControlPanel = [this](TBaseToolWindowForm*, const TGUID& iPage) { RunControlPanel(iPage); };
    form->setWindowTitle(Q(object->GetCaption()));
    const std::string classID = object->GetObjectClassID();
    // Counts per class from 0 in list order, so two objects of class X become X0 and X1. Objects
    // skipped above take no number.
    form->SetAlternativeID(classID + std::to_string(perClass[classID]++));
    switch (form->GetPlacement()) {
      case twcBrowserTop:
      case twcBrowserBottom:
        PlaceToolWindow(*form, form->GetPlacement() == twcBrowserTop);
        break;
      case twcSeparateWindow:
      case twcSeparateWindowTop: {
        // Without a parent the form is a top-level window. The flags are replaced as a whole,
        // before show is called below, because changing them on a visible widget would hide it.
        form->setParent(nullptr);
        form->setWindowFlags(Qt::Tool | (form->GetPlacement() == twcSeparateWindowTop ? Qt::WindowStaysOnTopHint
                                                                                        : Qt::WindowFlags()));
        // The menu entry is the way back to a floating window that was closed or minimised.
        connect(fMenus[mmTools]->addAction(Q(object->GetCaption())), &QAction::triggered, this, [form] {
          form->showNormal();
          form->raise();
        });
        break;
      }
      default:
        fToolsForm->Dock(*form, form->GetPlacement());
        toolsHeight += DockedToolWindowHeight(*form);
        break;
    }
    form->SetActive(true);
    form->show();
  }
  // Never lower than its objects with their margins need: the layout keeps that minimum.
  if (fToolsForm->DockedCount() > 0) fToolsForm->resize(fToolsForm->width(), toolsHeight + 4);
  // The captions follow the forms' own at every popup.
  connect(fMenus[mmTools], &QMenu::aboutToShow, this, [this] {
    // The entries were added in the order of fToolWindowForms, so the n-th form without a parent
    // belongs to the n-th entry. Forms docked or placed beside the browser have a parent and are
    // passed over. The test on next keeps the walk inside the menu.
    auto actions = fMenus[mmTools]->actions();
    size_t next = 0;
    for (TBaseToolWindowForm* form : fToolWindowForms)
      if (!form->parentWidget() && next < static_cast<size_t>(actions.size()))
        actions[static_cast<qsizetype>(next++)]->setText(form->windowTitle());
  });
}

// Makes the actions first, then empty menus, then the buttons that use both. Menus and buttons
// share the same action objects, so UpdateActions changes an entry and its button in one go. The
// menus get their contents later, from CreateMenus, UpdateDatabases, CreateToolWindows and
// FillContentMenus.
void TMainForm::CreateToolbar() {
  fToolbar = new QToolBar(this);
  fToolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  const int iconSize = fSettings.Options.Contains(mfoSmallIcons) ? 16 : 22;
  fToolbar->setIconSize(QSize(iconSize, iconSize));
  auto icon = [iconSize](const char* iName) {
    try {
      return TSVGCache::Instance().CreateImageList(iconSize, {iName}).front();
    } catch (const std::exception&) {
      return QIcon();  // an icon missing from the catalogue leaves the caption alone
    }
  };
  // Returns the new action so that a call can go on with a shortcut or setCheckable. A null image
  // is for actions without an icon.
  auto action = [&](TMainAction iAction, const std::string& iCaption, const char* iImage, auto iHandler) {
    auto* a = new QAction(Tr(iCaption), this);
    if (iImage) a->setIcon(icon(iImage));
    connect(a, &QAction::triggered, this, iHandler);
    fActions[iAction] = a;
    return a;
  };
  action(maDeleteItem, "Delete", "icons8\\delete-file", [this] { DeleteSelectedItems(); })
      ->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_Delete));
  action(maProperties, "Edit", "icons8\\edit-property", [this] { EditFocusedItem(); });
  action(maCartwall, "Cartwall", "icons8\\next", [this] { ToggleCartwall(); })->setCheckable(true);
  action(maInsertFiles, "File(s)...", "icons8\\plus", [this] { InsertFiles(); });
  action(maInsertPlaylist, "Playlist...", nullptr, [this] { InsertPlaylist(); });
  action(maInsertRemoteFile, "File on HTTP/FTP server...", nullptr, [this] { InsertRemoteFile(); });
  action(maInsertContainer, "Files as Container...", nullptr, [this] { InsertContainer(); });
  action(maControlPanel, "Control Panel", nullptr, [this] { RunControlPanel(ControlPanelLastPage); });
  action(maRunScript, "Run Script...", nullptr, [this] { RunScriptFile(); });
  action(maUpdateCheck, "Check for Update", nullptr, [this] { CheckForUpdatesWithUI(Instance(), GetProgramFolder()); });
  action(maBugReport, "Generate Bug Report", nullptr, [this] { GenerateBugReport(); });
  // Scripts run only with the scripting module.
  {
    auto modules = Instance().GetModules();
    fActions[maRunScript]->setVisible(modules && modules->Find(IScriptingModule::IID, false));
  }
  action(maEvents, "Events", "icons8\\alarm-clock", [this] { ShowEventScheduler(); });
  action(maMixEditor, "Mix Editor", "mixeditor\\play", [this] {
    // With no playlist holding the focus, the one that had it last is used. The button then works
    // while the user is in another part of the window.
    TPlaybackTreeView* view = FocusedTreeView();
    if (!view) view = fLastFocusedTreeView;
    if (view) view->MixEditor(0);
  });
  action(maVoiceTracking, "VT", "icons8\\microphone", [this] {
    // OpenVoiceTracking throws its refusals instead of showing them, because the "VT OPEN" command
    // host calls it too. Here they become a message box.
    try {
      OpenVoiceTracking();
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
  });
  // Voice tracking only with its module's windows.
  fActions[maVoiceTracking]->setVisible(FindVTRecorderWindowAdapter(Instance()) != nullptr);
  // "&" in the product's name would mark a hotkey.
  action(maAbout, TranslateFmt("About %s...", {"Skarvel"}), "skarvel\\main", [this] { ShowAbout(); })
      ->setText(Q(TranslateFmt("About %s...", {"Skarvel"})).replace("&", "&&"));
  action(maUserLogin, "Login...", nullptr, [this] { UserLogin(); });
  action(maUserLogout, "Logout", nullptr, [this] { UserLogout(); });
  action(maBrowser, "Browser", "icons8\\music-folder", [this] { ToggleBrowser(); })->setCheckable(true);
  action(maSystemLog, "System Log", nullptr, [this] { ShowSystemLog(); });
  action(maTools, "Tools", "icons8\\form", [this] { ShowTools(); });
  action(maDatabase, "Database", "skarvel\\database", [this] {
    // A single database opens on the click. With several, the click drops down their menu, which
    // UpdateDatabases attaches to the button in that case.
    if (fActiveDatabases.size() == 1) DatabaseMenuClick(0);
    else if (auto* b = ToolButton("Database")) b->showMenu();
  });
  action(maDarkMode, "Dark Mode", nullptr, [this] { SwitchDarkMode(); })->setCheckable(true);
  fActions[maEvents]->setVisible(fEngine->GetEventList() != nullptr);
  // A shortcut works through a widget the action was added to. Adding these two to the window
  // itself keeps their keys alive when the skin hides the toolbar.
  addActions({fActions[maDeleteItem], fActions[maControlPanel]});
  fActions[maControlPanel]->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_X));

  for (auto& menu : fMenus) menu = new QMenu(this);
  auto button = [&](const std::string& iName, const std::string& iCaption, const char* iImage, QMenu* iMenu,
                    QAction* iAction = nullptr) {
    auto* b = new QToolButton(fToolbar);
    // The default action goes first because it brings its own text and icon, which the caption and
    // image given then replace. Buttons created with an empty caption keep the action's.
    if (iAction) b->setDefaultAction(iAction);
    if (!iCaption.empty()) b->setText(Tr(iCaption));
    if (iImage) b->setIcon(icon(iImage));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setMinimumSize(60, 50);
    if (iMenu) {
      b->setMenu(iMenu);
      // With both a menu and an action, the click runs the action and the arrow opens the menu.
      // With a menu alone, the whole button opens it.
      b->setPopupMode(iAction ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
    }
    b->setObjectName(Q("tb" + iName));
    fToolButtons[iName] = b;
    // addWidget returns the toolbar's action for the button. It is kept under the same name
    // because SetToolButtonShown needs it to show or hide the button.
    fToolActions[iName] = fToolbar->addWidget(b);
    return b;
  };
  // A separator is a flat, disabled button of 8 pixels and not a QToolBar separator. It sits in
  // the same maps as the buttons, so the skin and the window's rules can hide it by name.
  auto separator = [&](const std::string& iName) {
    auto* s = new QToolButton(fToolbar);
    s->setEnabled(false);
    s->setAutoRaise(true);
    s->setFixedWidth(8);
    fToolButtons[iName] = s;
    fToolActions[iName] = fToolbar->addWidget(s);
  };
  button("New", "New", "icons8\\file", fMenus[mmNew]);
  button("Open", "Open", "icons8\\opened-folder", fMenus[mmOpen]);
  button("Save", "Save", "icons8\\save", fMenus[mmSave]);
  separator("Separator0");
  button("Insert", "Insert", "icons8\\plus", fMenus[mmInsert], fActions[maInsertFiles])->setText(Tr("Insert"));
  button("Properties", "", nullptr, nullptr, fActions[maProperties]);
  button("Delete", "", nullptr, nullptr, fActions[maDeleteItem]);
  separator("Separator1");
  button("Events", "", nullptr, nullptr, fActions[maEvents]);
  button("Actions", "Actions", "icons8\\services", fMenus[mmActions]);
  button("Cartwall", "", nullptr, nullptr, fActions[maCartwall]);
  button("MixEditor", "", nullptr, nullptr, fActions[maMixEditor]);
  button("VoiceTracking", "", nullptr, nullptr, fActions[maVoiceTracking]);
  button("Browser", "", nullptr, nullptr, fActions[maBrowser]);
  separator("Separator2");
  button("Database", "", nullptr, nullptr, fActions[maDatabase]);
  button("Tools", "", nullptr, nullptr, fActions[maTools]);
  separator("Separator3");
  button("About", "Skarvel", "skarvel\\main", fMenus[mmAbout]);
}

// Fills the menus made by CreateToolbar, so it has to run after it. Entries that depend on how
// many playlists or databases there are come from FillContentMenus and UpdateDatabases.
void TMainForm::CreateMenus() {
  QMenu& insert = *fMenus[mmInsert];
  insert.addAction(fActions[maInsertFiles]);
  insert.addAction(fActions[maInsertRemoteFile]);
  insert.addAction(fActions[maInsertPlaylist]);
  insert.addAction(fActions[maInsertContainer]);
  FillInsertClassesMenu();
  QMenu& about = *fMenus[mmAbout];
  about.addAction(fActions[maControlPanel]);
  about.addSeparator();
  about.addAction(fActions[maDarkMode]);
  about.addSeparator();
  // The "#" belongs to the key the translation is found by, so it is taken out of the translated
  // text and not before.
  fMenus[mmHelperWindows]->setTitle(Tr("#Windows").remove('#'));
  about.addMenu(fMenus[mmHelperWindows]);
  about.addSeparator();
  about.addAction(fActions[maUserLogin]);
  about.addAction(fActions[maUserLogout]);
  about.addSeparator();
  about.addAction(fActions[maSystemLog]);
  about.addAction(fActions[maRunScript]);
  about.addAction(fActions[maUpdateCheck]);
  about.addAction(fActions[maBugReport]);
  about.addSeparator();
  about.addAction(fActions[maAbout]);
  FillActionsMenu();
}

// Runs at the start and again after each message from the database list. The new list is gathered
// within the read scope into a local vector, and windows and menu are touched after the scope has
// closed.
void TMainForm::UpdateDatabases() {
  std::vector<std::shared_ptr<TBaseDBConnection>> active;
  if (auto databases = Instance().GetDatabases()) {
    TReadScope read(*databases);
    for (int i = 0; i < databases->GetCount(); ++i) {
      auto connection = std::dynamic_pointer_cast<TBaseDBConnection>(databases->GetItem(i));
      if (connection && connection->GetEnabled() &&
          connection->GetOptions().Contains(dboDatabaseButtonInPlayoutWindow))
        active.push_back(connection);
    }
  }
  fActiveDatabases = std::move(active);
  std::set<std::string> ids;
  for (const auto& connection : fActiveDatabases) ids.insert(connection->GetDatabaseID());
  // Windows are matched by database ID and not by connection object. A window is deleted in the
  // same pass that drops its pointer, so fDBMainForms keeps no pointer to a freed form.
  std::erase_if(fDBMainForms, [&](TDBMainForm* iForm) {
    if (ids.count(iForm->DatabaseID())) return false;
    delete iForm;
    return true;
  });
  QMenu& menu = *fMenus[mmDatabases];
  menu.clear();
  for (size_t i = 0; i < fActiveDatabases.size(); ++i) {
    // The entry holds a position in fActiveDatabases. It stays right because the list and the menu
    // are replaced together in this method.
    const int index = static_cast<int>(i);
    menu.addAction(Q(fActiveDatabases[i]->GetCaption()), this, [this, index] { DatabaseMenuClick(index); });
  }
  fActions[maDatabase]->setVisible(!fActiveDatabases.empty());
  SetToolButtonShown("Database", !fActiveDatabases.empty());
  if (auto* b = ToolButton("Database")) {
    const bool dropDown = fActiveDatabases.size() > 1;
    b->setMenu(dropDown ? &menu : nullptr);
    b->setPopupMode(dropDown ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
  }
}

TDBMainForm* TMainForm::DatabaseWindow(const std::string& iDatabaseID) const {
  for (TDBMainForm* form : fDBMainForms)
    if (form->DatabaseID() == iDatabaseID) return form;
  return nullptr;
}

// Keeps one window per database: a later click brings it forward. A new window needs a connected
// database and an access object of its own, and when either fails a message is shown and nothing
// is added to fDBMainForms. For an existing window the connection state is not asked again. An
// index outside the list is ignored.
void TMainForm::DatabaseMenuClick(int iIndex) {
  if (iIndex < 0 || iIndex >= static_cast<int>(fActiveDatabases.size())) return;
  const auto& connection = fActiveDatabases[static_cast<size_t>(iIndex)];
  TDBMainForm* form = DatabaseWindow(connection->GetDatabaseID());
  if (!form) {
    if (connection->GetState() != dsConnected) {
      GetMessageDialogService()->ShowMessageBox(
          {GetApplicationTitle(), Translate("The database is not connected."), mbiError, {mrOK}, mrOK});
      return;
    }
    try {
      auto access = std::dynamic_pointer_cast<TDBAccess>(connection->CreateAccess(false));
      if (!access) throw EMessage("Error connecting to database " + connection->GetDatabaseID());
      form = new TDBMainForm(Instance(), std::move(access), this);
    } catch (const std::exception& e) {
      ShowError(e.what());
      return;
    }
    // The form has this window as its parent and would be drawn inside it. The flag makes it a
    // separate window that is still freed with its parent.
    form->setWindowFlag(Qt::Window);
    // The playlist gets copies: the database window keeps what it handed out.
    form->SetOnInsertItems([this](const IPlaylistPtr& iItems) {
      if (auto copy = iItems ? std::dynamic_pointer_cast<IPlaylist>(iItems->CloneList()) : nullptr)
        InsertItemsFromBrowser(copy, bimKeyboard);
    });
    fDBMainForms.push_back(form);
  }
  if (form->isMinimized()) form->showNormal();
  form->show();
  form->raise();
  form->activateWindow();
}

// Rebuilds the menu from the configured list, which may be null. A dummy action becomes a
// separator. When nothing was added, the button leaves the toolbar.
void TMainForm::FillActionsMenu() {
  QMenu& menu = *fMenus[mmActions];
  menu.clear();
  const int count = fMenuActions ? fMenuActions->GetCount() : 0;
  for (int i = 0; i < count; ++i) {
    IActionPtr action = fMenuActions->GetItem(i);
    if (!action) continue;
    if (std::dynamic_pointer_cast<IDummyAction>(action)) {
      menu.addSeparator();
      continue;
    }
    const std::string caption = action->GetTitle().empty() ? action->GetCaption() : action->GetTitle();
    // The lambda holds its own reference to the action, so the action lives as long as the menu
    // entry does. A declined confirmation ends the click without running anything.
    connect(menu.addAction(Q(caption)), &QAction::triggered, this, [action, caption] {
      if (action->GetOptions().Contains(aoConfirmationDialog) &&
          AskQuestion(TranslateFmt("Run action \"%s\"?", {caption}), {mrYes, mrNo}, mrYes) != mrYes)
        return;
      action->ExecuteAsync(0, 0);
    });
  }
  SetToolButtonShown("Actions", !menu.isEmpty());
}

// Adds entries per playlist without clearing the menus first, so it belongs after the windows are
// made and is to run once. A single playlist gets captions without numbers.
void TMainForm::FillContentMenus() {
  const int count = PlaylistWindowCount();
  auto add = [this](QMenu& iMenu, const std::string& iText, int iIndex, TPlaylistContentCommand iCommand) {
    connect(iMenu.addAction(Q(iText)), &QAction::triggered, this,
            [this, iIndex, iCommand] { ExecuteContentCommand(iIndex, iCommand); });
  };
  QToolButton* newButton = fToolButtons["New"];
  SetToolButtonShown("New", count > 0);
  // With one playlist there is nothing to choose, so New loses its menu and the click itself
  // starts the command.
  if (count == 1) {
    newButton->setMenu(nullptr);
    newButton->setPopupMode(QToolButton::DelayedPopup);
    connect(newButton, &QToolButton::clicked, this, [this] { ExecuteContentCommand(0, pccNew); });
  }
  for (int i = 0; i < count; ++i) {
    // Captions count from 1 and commands from 0: "Open Playlist 2..." runs with index 1.
    const std::string n = std::to_string(i + 1);
    if (count > 1) add(*fMenus[mmNew], TranslateFmt("Clear Playlist %s...", {n}), i, pccNew);
    add(*fMenus[mmOpen], count == 1 ? Translate("Open Playlist...") : TranslateFmt("Open Playlist %s...", {n}), i,
        pccOpen);
    add(*fMenus[mmOpen],
        count == 1 ? Translate("Open Default Playlist") : TranslateFmt("Open Default Playlist %s...", {n}), i,
        pccOpenDefault);
    fMenus[mmOpen]->addSeparator();
    add(*fMenus[mmSave], count == 1 ? Translate("Save Playlist") : TranslateFmt("Save Playlist %s", {n}), i, pccSave);
    add(*fMenus[mmSave], count == 1 ? Translate("Save Playlist as...") : TranslateFmt("Save Playlist %s as...", {n}),
        i, pccSaveAs);
    add(*fMenus[mmSave],
        count == 1 ? Translate("Save Default Playlist") : TranslateFmt("Save Default Playlist %s", {n}), i,
        pccSaveDefault);
    fMenus[mmSave]->addSeparator();
  }
}

// Panel 0 takes the latest log line and the spare width, panel 1 the on-air state, panel 2 the
// clock. The update methods and eventFilter find them by these positions, so the order must not
// change.
void TMainForm::CreateStatusBar() {
  fStatusBar = new QWidget(this);
  fStatusBar->setObjectName("sbStatus");
  fStatusBar->setFixedHeight(25);
  auto* layout = new QHBoxLayout(fStatusBar);
  layout->setContentsMargins(2, 0, 2, 0);
  for (int i = 0; i < 3; ++i) {
    // The log line is cut to the window's width: a long entry never widens the window.
    auto* panel = i == 0 ? new TElidedLabel(fStatusBar) : new QLabel(fStatusBar);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    if (i > 0) panel->setAlignment(Qt::AlignCenter);
    // A QLabel has no signal for a double click, so eventFilter watches for it. It compares the
    // object with the three panels to choose what opens.
    panel->installEventFilter(this);
    fStatusPanels.push_back(panel);
    layout->addWidget(panel, i == 0 ? 1 : 0);
  }
  fStatusPanels[1]->setMinimumWidth(70);
  fStatusPanels[2]->setMinimumWidth(80);
  fStatusPanels[1]->setToolTip(Tr("Double click to switch between ON AIR and OFF AIR"));
  fStatusPanels[2]->setToolTip(Tr("Double click to adjust the internal time"));
  fClockTimer = new TClockTimer(this);
  fClockTimer->setInterval(100);
  connect(fClockTimer, &TClockTimer::timeout, this, [this] { UpdateClock(); });
  fClockTimer->start();
  UpdateClock();
}

// FakeNow is the corrected station time. The timer ticks several times a second so that the
// display follows a new second closely, and the label is set just when the text differs, which
// spares needless repaints.
void TMainForm::UpdateClock() {
  if (fStatusPanels.size() < 3) return;
  const QString text = Q(FormatDateTimeText(fSettings.ClockFormat, Instance().FakeNow()));
  if (fStatusPanels[2]->text() != text) fStatusPanels[2]->setText(text);
}

void TMainForm::UpdateOnAirStatus() {
  // Covers a call before CreateStatusBar has made the panels. CreateWindows calls again once they
  // exist.
  if (fStatusPanels.size() < 2) return;
  const bool onAir = Instance().GetOnAir();
  fStatusPanels[1]->setText(Tr(onAir ? "ON AIR" : "OFF AIR"));
  fStatusPanels[1]->setProperty("onAir", onAir);
}

// The label is not set here. It follows MSG_INSTANCE_ONAIRCHANGE, so it is right no matter who
// switched the state.
void TMainForm::ToggleOnAir() { SetOnAirConfirmed(Instance(), !Instance().GetOnAir()); }

// Drops entries of categories that the settings did not choose. The others replace the line shown
// before, stamped with the entry's own time in the format of the clock.
void TMainForm::ShowLogLine(const TSystemLogEntry& iEntry) {
  if (std::find(fSettings.LogCategories.begin(), fSettings.LogCategories.end(), iEntry.LogLevel) ==
      fSettings.LogCategories.end())
    return;
  fStatusPanels[0]->setText(Q(FormatDateTimeText(fSettings.ClockFormat, iEntry.Timestamp) + ": " + iEntry.LogMessage));
}

// A configured FullCaption replaces everything. Otherwise the text reads from left to right:
// instance name, program and version, content of the first playlist, and the mark for local
// changes, as in "Studio 1 - ... - News (modified)". Untitled content gets no mark.
void TMainForm::UpdateCaption() {
  std::string caption;
  if (!fSettings.FullCaption.empty()) {
    caption = fSettings.FullCaption;
  } else {
    caption = "Skarvel " + GetProgramVersionString(true, false);
    if (fContentInfo) {
      IPlaylistContentProviderPtr provider;
      bool modified = false;
      {
        // Provider and flags are read within one scope so that they belong to the same state of
        // the content. The text is put together after the scope has closed.
        TReadScope read(*std::dynamic_pointer_cast<TUpdateObject>(fContentInfo));
        provider = fContentInfo->GetProvider();
        modified = fContentInfo->GetStatusFlags().Contains(pcsfModifiedLocally);
      }
      if (provider) {
        caption += " - " + provider->GetShortCaption();
        if (modified && !std::dynamic_pointer_cast<IUntitledPlaylistContentProvider>(provider))
          caption += " " + Translate("(modified)");
      }
    }
    const std::string name = Instance().GetInstanceName();
    if (!name.empty()) caption = name + " - " + caption;
  }
  setWindowTitle(Q(caption));
}

// Derives the state of the actions anew from focus, settings, rights and modules, so it can be
// called after a change without knowing what changed. The toolbar buttons come last because they
// copy the visibility just given to the actions.
void TMainForm::UpdateActions() {
  // Before CreateToolbar has run there are no actions to update.
  if (!fActions[0]) return;
  TPlaybackTreeView* focused = FocusedTreeView();
  const bool hasItem = focused && focused->currentIndex().isValid();
  fActions[maDeleteItem]->setEnabled(hasItem);
  fActions[maProperties]->setEnabled(hasItem);
  {
    // Editing items is a task the access settings may keep for some users.
    auto session = Instance().GetService<IUserSession>();
    const bool mayEdit = !session || session->UserCanPerformTask(utItemProperties);
    fActions[maProperties]->setVisible(mayEdit);
    SetToolButtonShown("Properties", mayEdit);
  }
  // Insertions go to the playlist focused last, so these actions stay enabled while the focus is
  // elsewhere. Delete and Edit, in contrast, need an item in a view that holds the focus now.
  const bool canInsert = fLastFocusedTreeView != nullptr;
  fActions[maInsertFiles]->setEnabled(canInsert);
  fActions[maInsertPlaylist]->setEnabled(canInsert);
  const bool cartwallButton = fCartwallForm && fSettings.CartwallAlwaysShowButton;
  fActions[maCartwall]->setVisible(cartwallButton);
  fActions[maCartwall]->setEnabled(cartwallButton);
  // The mark stands for an embedded cartwall that is visible. A cartwall in its own window is just
  // brought forward, so its button never stays pressed. Triggering a checkable action flips its
  // mark by itself, and this line puts it right again.
  fActions[maCartwall]->setChecked(fCartwallForm && !fSettings.CartwallOwnWindow && fCartwallForm->isVisible());
  fActions[maBrowser]->setVisible(fSettings.BrowserToolbarButton);
  fActions[maBrowser]->setChecked(fBrowserShowHideControl && fBrowserShowHideControl->isVisible());
  fActions[maDarkMode]->setChecked(fSkinManager && fSkinManager->GetMode() == smDark);
  fActions[maInsertContainer]->setEnabled(canInsert);
  fActions[maInsertRemoteFile]->setEnabled(canInsert);
  fActions[maVoiceTracking]->setEnabled(canInsert);
  // Of login and logout one is visible at a time, depending on whether somebody is signed in.
  // Without a session service there is nobody to sign in, and both are hidden.
  if (auto session = Instance().GetService<IUserSession>()) {
    const bool signedIn = session->GetUserLevel() != ulNone;
    fActions[maUserLogin]->setVisible(!signedIn);
    fActions[maUserLogout]->setVisible(signedIn);
    fActions[maUserLogout]->setText(
        signedIn ? Q(Translate("Logout") + " (" + session->GetUserName() + ")") : Tr("Logout"));
  } else {
    fActions[maUserLogin]->setVisible(false);
    fActions[maUserLogout]->setVisible(false);
  }
  // A button whose action is hidden leaves the toolbar with it.
  SetToolButtonShown("Cartwall", fActions[maCartwall]->isVisible());
  SetToolButtonShown("Browser", fActions[maBrowser]->isVisible());
  SetToolButtonShown("Events", fActions[maEvents]->isVisible());
  SetToolButtonShown("VoiceTracking", fActions[maVoiceTracking]->isVisible());
  SetToolButtonShown("Database", fActions[maDatabase]->isVisible());
  SetToolButtonShown("Separator2", ToolButtonShown("Actions") || fActions[maCartwall]->isVisible() ||
                                       fActions[maEvents]->isVisible());
}

// Gives the view that holds the keyboard focus itself, or nullptr when the focus is in another
// part or another window. Callers that can do without the focus fall back to fLastFocusedTreeView.
TPlaybackTreeView* TMainForm::FocusedTreeView() const {
  for (TPlaylistWindow* window : fPlaybackForms)
    if (window && window->View().hasFocus()) return &window->View();
  return nullptr;
}

// Keeps the former view when the focus moved to something that is not a playlist. A click into the
// browser therefore does not lose the place for the next insertion.
void TMainForm::UpdateLastFocusedTreeView() {
  if (TPlaybackTreeView* view = FocusedTreeView()) fLastFocusedTreeView = view;
  UpdateActions();
}

// Passes the selection of one playlist to the screen objects. A form that throws is logged and the
// remaining ones are still told. Without screen objects the method returns before the selection is
// collected.
void TMainForm::PlaylistSelectionChanged(int iIndex) {
  if (iIndex < 0 || static_cast<size_t>(iIndex) >= fPlaybackForms.size() || !fPlaybackForms[static_cast<size_t>(iIndex)])
    return;
  TPlaybackTreeView& view = fPlaybackForms[static_cast<size_t>(iIndex)]->View();
  if (fToolWindowForms.empty()) return;
  const IPlaylistPtr selection = view.GetSelection();
  const IInterfacePtr control = view.PlaybackControl();
  for (TBaseToolWindowForm* form : fToolWindowForms) {
    try {
      form->PlaylistItemsSelected(control, selection);
    } catch (const std::exception& e) {
      if (auto log = Instance().GetSystemLog()) log->Log(lcError, std::string("Screen object: ") + e.what());
    }
  }
}

// Watches the playlist views and the status panels. It just takes note of the event and hands it
// on to the base class, so the widget still gets its own focus change or click.
bool TMainForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  if (iEvent->type() == QEvent::FocusIn) {
    for (TPlaylistWindow* window : fPlaybackForms)
      if (window && iWatched == &window->View()) {
        fLastFocusedTreeView = &window->View();
        UpdateActions();
      }
  }
  if (iEvent->type() == QEvent::MouseButtonDblClick && fStatusPanels.size() == 3) {
    if (iWatched == fStatusPanels[1]) ToggleOnAir();
    if (iWatched == fStatusPanels[0]) ShowSystemLog();
    if (iWatched == fStatusPanels[2]) ShowAdjustTime();
  }
  return QWidget::eventFilter(iWatched, iEvent);
}

// The common way for content commands from the toolbar's menus and from the playlist views. New,
// Open and Open Default replace the content and stop when ConfirmSavePlaylist says no; Insert and
// Append add to it and do not ask. Exceptions raised here become a message, while loading goes on
// in a worker and reports its errors in LoadPlaylistFile.
void TMainForm::ExecuteContentCommand(int iIndex, TPlaylistContentCommand iCommand) {
  if (iIndex < 0 || iIndex >= PlaylistWindowCount()) return;
  auto control = Control(iIndex);
  try {
    switch (iCommand) {
      case pccNew:
        if (ConfirmSavePlaylist(iIndex)) control->ContentNew();
        break;
      case pccOpen: {
        if (!ConfirmSavePlaylist(iIndex)) break;
        // Returns before the file is read. The callback holds the control by shared pointer, so it
        // is still there when the list arrives.
        LoadPlaylistFile(Translate("Open Playlist"),
                         [control](const IPlaylistPtr& iList, const std::string& iFile, const IPlaylistImporterPtr& iImporter) {
                           control->ContentLoadFileData(iFile, iImporter, iList);
                         });
        break;
      }
      case pccOpenDefault:
        if (ConfirmSavePlaylist(iIndex)) control->ContentLoadDefault();
        break;
      case pccSave:
      case pccSaveAs:
        SavePlaylistContent(iIndex, iCommand == pccSaveAs);
        break;
      case pccSaveDefault:
        if (AskQuestion(Translate("Save current playlist content as default?"), {mrYes, mrNo}, mrYes) == mrYes)
          control->ContentSaveDefault();
        break;
      case pccInsert:
      case pccAppend: {
        const bool insert = iCommand == pccInsert;
        LoadPlaylistFile(Translate(insert ? "Insert playlist" : "Append playlist"),
                         [this, iIndex, insert, control](const IPlaylistPtr& iList, const std::string&,
                                                         const IPlaylistImporterPtr&) {
                           // The position is taken when the list arrives and not when the command
                           // was given, because the playlist may have moved on while the file was
                           // read. Append uses the count, which is the place behind the last item.
                           const int at = insert ? PlaylistWindow(iIndex)->View().CurrentInsertionPoint() : control->GetCount();
                           control->InsertList(at, iList, false);
                         });
        break;
      }
    }
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  UpdateCaption();
}

// Saves in place when the provider can and iAs is not set, otherwise asks for a file and writes it
// on a worker. Without iWait, true just means that the save has started; with iWait it means that
// the file was written. A cancelled file choice gives false.
bool TMainForm::SavePlaylistContent(int iIndex, bool iAs, bool iWait) {
  auto control = Control(iIndex);
  try {
    auto info = control->GetContentInfo();
    auto provider = info ? info->GetProvider() : nullptr;
    if (!iAs && provider && provider->CanSaveContent()) {
      control->ContentSave();
      return true;
    }
    std::string filename;
    IPlaylistExporterPtr exporter;
    if (!SelectPlaylistExporter(Instance(), Translate("Save playlist"), nullptr, filename, exporter,
                                control->GetCurrentPlaylistFilename()))
      return false;
    // 0 while the file is written, then 1 when saved, -1 when not.
    struct TSaveRun {
      int State = 0;
      QEventLoop* Waiting = nullptr;
    };
    // Shared with the Done callback, which may run after this method has returned when iWait is
    // false. A plain local would be gone by then.
    auto save = std::make_shared<TSaveRun>();
    TWorkerProgressRun run;
    run.Title = Translate("Saving...");
    run.ThreadName = "Playlist Saver";
    run.Cancelable = false;
    run.Work = [control, filename, exporter](const IProgressIndicatorPtr& iProgress) {
      control->ContentSaveAsFile(filename, exporter, iProgress);
    };
    run.Done = [this, save](const TWorkerOutcome& iOutcome) {
      save->State = iOutcome.Aborted || !iOutcome.Error.empty() ? -1 : 1;
      if (save->Waiting) save->Waiting->quit();
      // A failed save keeps the playlist as it was and says why.
      if (!iOutcome.Error.empty()) ShowError(iOutcome.Error);
      UpdateCaption();
    };
    RunWithProgress(Instance(), this, std::move(run));
    if (!iWait) return true;
    // The save question needs its answer now: the window's events run until the file is written.
    if (save->State == 0) {
      QEventLoop loop;
      // Done ends the loop through this pointer. If the save were over already nothing would end
      // it, which is why State is tested before the loop starts. The pointer is cleared again
      // before the loop object goes out of scope.
      save->Waiting = &loop;
      loop.exec();
      save->Waiting = nullptr;
    }
    return save->State == 1;
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
}

// True means that the content may be replaced or closed. No question is asked without content
// info, when the playlist's option is off, or when nothing was changed locally.
bool TMainForm::ConfirmSavePlaylist(int iIndex) {
  auto control = Control(iIndex);
  auto info = control ? control->GetContentInfo() : nullptr;
  if (!info) return true;
  auto config = Instance().GetConfig();
  const bool ask = config && ReadPlaylistConfig(config, iIndex).GUIOptions.Contains(plgoSaveConfirmation);
  if (!ask || !info->GetStatusFlags().Contains(pcsfModifiedLocally)) return true;
  auto provider = info->GetProvider();
  std::string question;
  if (provider && provider->CanSaveContent())
    question = TranslateFmt("Save changes to %s?", {provider->GetShortCaption()});
  else if (PlaylistWindowCount() == 1)
    question = Translate("Save changed playlist?");
  else
    question = TranslateFmt("Save changed playlist %s?", {std::to_string(iIndex + 1)});
  // Cancel stops the caller, No lets it go on without saving. Yes saves and waits for the file, so
  // the content is not replaced before it has been written.
  switch (AskQuestion(question, {mrYes, mrNo, mrCancel}, mrYes)) {
    case mrCancel: return false;
    case mrNo: return true;
    // A save that did not happen (Save As cancelled, or failed) keeps the playlist as it is.
    default: return SavePlaylistContent(iIndex, false, true);
  }
}

// Stops at the first refusal, so the playlists after it are not asked. What was saved before the
// refusal stays saved. The cartwall comes last, through its adapter.
bool TMainForm::ConfirmSaveAll() {
  for (int i = 0; i < PlaylistWindowCount(); ++i)
    if (!ConfirmSavePlaylist(i)) return false;
  return !fCartwallForm || !fCartwallAdapter || fCartwallAdapter->ConfirmSave(*fCartwallForm);
}

// Asks in a fixed order: the right to shut down, players still running, unsaved content, the
// shutdown password. The first refusal ends the chain, so the password is not asked for a window
// that stays open anyway. With fSessionEnding set the window closes without a question.
bool TMainForm::CloseQuery() {
  if (fSessionEnding) return true;
  // An instance without user management lets everybody close; a session that
  // fails (a sign-in that could not be checked) keeps the window and says why.
  if (Instance().GetService<IUserSession>()) {
    try {
      // EAbort is the quiet refusal: the window stays without a message. Other exceptions are
      // shown before it stays.
      EnsureUserCanPerformTask(Instance(), utShutdown, RunSignIn);
    } catch (const EAbort&) {
      return false;
    } catch (const std::exception& e) {
      ShowError(e.what());
      return false;
    }
  }
  if (fSettings.Options.Contains(mfoCloseConfirmation)) {
    // The cartwall is asked through its adapter and the players through their panels. A player
    // that is fading counts as playing, since it can still be heard.
    bool playing = fCartwallForm && fCartwallAdapter && fCartwallAdapter->HasActiveItem(*fCartwallForm);
    for (TOrdinaryPlayerForm* panel : AllPlayerPanels()) {
      const TPlayerState state = panel->GetPlayerControl()->GetState();
      playing = playing || state == psPlaying || state == psFading;
    }
    if (playing &&
        AskQuestion(Translate("At least one player is playing. Exit anyway?"), {mrYes, mrNo}, mrNo) != mrYes)
      return false;
  }
  if (!ConfirmSaveAll()) return false;
  std::string password;
  if (auto config = Instance().GetConfig()) password = config->ReadPassword("passwords", "Passwords", "Shutdown", "");
  // Without a configured shutdown password there is nothing to check. The CheckPassword hook, when
  // set, takes the place of the password dialog.
  if (password.empty()) return true;
  return CheckPassword ? CheckPassword(password) : TPasswordCheckForm::CheckPassword(password);
}

// Inserts into the playlist chosen by the BrowserInsertTarget setting, not into the focused one. A
// target without a window, such as -1, and an empty list are ignored.
void TMainForm::InsertItemsFromBrowser(const IPlaylistPtr& iItems, int iMode) {
  const int target = fSettings.BrowserInsertTarget;
  if (target < 0 || target >= PlaylistWindowCount() || !iItems || iItems->GetCount() == 0) return;
  // Turns bimKeyboard into a real mode from the keys held at this moment: Shift inserts at the
  // top, Ctrl at the end, neither at the insertion point. With both held, Shift wins.
  if (iMode == bimKeyboard) {
    const Qt::KeyboardModifiers keys = QApplication::queryKeyboardModifiers();
    iMode = keys.testFlag(Qt::ShiftModifier) ? bimTop : keys.testFlag(Qt::ControlModifier) ? bimEnd
                                                                                            : bimInsertionPoint;
  }
  auto control = Control(target);
  TPlaybackTreeView& view = PlaylistWindow(target)->View();
  // The end is the starting value, so modes without a case of their own land there. A negative
  // next index means that there is no next item, and the end is used for that too.
  int index = control->GetCount();
  switch (iMode) {
    case bimInsertionPoint: index = view.CurrentInsertionPoint(); break;
    case bimBeforeNext: index = control->GetNextIndex() < 0 ? control->GetCount() : control->GetNextIndex(); break;
    case bimTop: index = 0; break;
    default: break;
  }
  const IPlaylistItemPtr first = iItems->GetItem(0);
  control->InsertList(index, iItems, false);
  // The row of an item just inserted can be found once the model has caught up with the control,
  // so Reconcile has to come before RowOf. A negative row means that the item is not listed, and
  // the view stays where it is.
  view.Model().Reconcile();
  const int row = view.RowOf(first);
  if (row >= 0) view.scrollTo(view.model()->index(row, 0));
}

// CreateWindows has already called PlaceBrowser with nullptr, before a host existed. This call
// gives the layout the real host, and UpdateActions then brings the Browser button in line with
// it.
void TMainForm::SetBrowserHost(QWidget* iHost) {
  fBrowserHost = iHost;
  PlaceBrowser(iHost);
  UpdateActions();
}

// Switches the widget that the layout named as the browser's visible part, which need not be the
// host itself. Without one, just the button's state is refreshed.
void TMainForm::ToggleBrowser() {
  if (fBrowserShowHideControl) fBrowserShowHideControl->setVisible(!fBrowserShowHideControl->isVisible());
  UpdateActions();
}

// A cartwall in its own window is brought to the front even if it is visible already, as it may be
// covered. An embedded one is toggled.
void TMainForm::ToggleCartwall() {
  if (!fCartwallForm) return;
  if (fSettings.CartwallOwnWindow) {
    fCartwallForm->showNormal();
    fCartwallForm->raise();
    fCartwallForm->activateWindow();
  } else {
    fCartwallForm->setVisible(!fCartwallForm->isVisible());
  }
  UpdateActions();
}

void TMainForm::EditFocusedItem() {
  if (TPlaybackTreeView* view = FocusedTreeView()) EditFocusedItemOf(*view);
}

void TMainForm::EditFocusedItemOf(TPlaybackTreeView& iView) {
  if (!iView.currentIndex().isValid()) return;
  // A row can be without an item to edit, and then nothing opens.
  if (auto item = iView.ItemAt(iView.currentIndex().row())) ShowItemProperties(item, &iView, false);
}

// The editor is made at first use and kept, so a later call replaces the items it shows. The items
// are set before zooming, since the zoom looks for the first mix point among them.
void TMainForm::ShowMixEditor(const IPlaylistPtr& iItems, bool iZoom) {
  try {
    if (!fMixEditor) {
      fMixEditor = new TMixEditorForm(this, Instance());
      fMixEditor->setWindowFlag(Qt::Window);
      fMixEditor->SetCustomizedFlag = true;
    }
    fMixEditor->SetPlaylist(iItems);
    if (iZoom) fMixEditor->ZoomToFirstMixPoint();
    fMixEditor->show();
    fMixEditor->raise();
    fMixEditor->activateWindow();
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

void TMainForm::DeleteSelectedItems() {
  // As the view's own Delete: its confirmation for the item types that ask one.
  if (TPlaybackTreeView* view = FocusedTreeView()) view->DeleteSelectedItems(false);
}

// Brings an open recorder forward instead of starting a second one. Refusals are thrown as
// EMessage for the caller to show. The playlist and the two neighbouring items are remembered in
// the fVT fields, because VoiceTrackingSuccess needs them when the recorder reports back.
void TMainForm::OpenVoiceTracking() {
  if (fVTRecorder) {
    fVTRecorder->show();
    fVTRecorder->raise();
    fVTRecorder->activateWindow();
    return;
  }
  IVTRecorderWindowAdapterPtr adapter = FindVTRecorderWindowAdapter(Instance());
  if (!adapter) throw EMessage(Translate("Voice tracking is not available in this program."));
  TPlaybackTreeView* view = fLastFocusedTreeView;
  if (!view || !fActions[maVoiceTracking]->isEnabled())
    throw EMessage(Translate("There is no playlist to record a voice track in."));
  IPlaybackControlOperationsPtr control = view->PlaybackControl();
  // A: the item of the focused row, B: the one after it; none without a focused row.
  IPlaylistItemPtr itemA, itemB;
  if (const QModelIndex index = view->currentIndex(); index.isValid())
    if (IPlaylistItemPtr row = view->RowItem(index.row())) {
      // A row of the view is not a position in the playlist, so the item is looked up in the
      // control. At position 4 of 6 items, B is item 5; at position 5, B stays empty. An item that
      // is not found leaves both empty.
      const int position = control->IndexOf(row);
      if (position >= 0) {
        itemA = control->GetItem(position);
        if (position + 1 < control->GetCount()) itemB = control->GetItem(position + 1);
      }
    }
  // The QPointer turns null when this window is freed, so a result that comes late is dropped.
  QPointer<TMainForm> self(this);
  fVTRecorder = adapter->OpenRecorderWindow(this, Instance(), itemA, itemB, [self](const TVoiceTrackResult& iResult) {
    if (self) self->VoiceTrackingSuccess(iResult);
  });
  fVTPlaybackControl = control;
  fVTItemA = itemA;
  fVTItemB = itemB;
}

// Writes the recorder's versions back with Assign, so the items in the playlist stay the same
// objects and keep their places. The voice track then goes behind A, or to the end when there was
// no A or it has left the playlist meanwhile.
void TMainForm::VoiceTrackingSuccess(const TVoiceTrackResult& iResult) {
  try {
    if (fVTItemA && iResult.ItemA) fVTItemA->Assign(iResult.ItemA);
    if (fVTItemB && iResult.ItemB) fVTItemB->Assign(iResult.ItemB);
    if (fVTPlaybackControl && iResult.ItemVT) {
      // The scope spans both the lookup and the insertion, so that the position found still holds
      // when the track goes in.
      TUpdateScope update(*fVTPlaybackControl);
      const int index = fVTItemA ? fVTPlaybackControl->IndexOf(fVTItemA) : -1;
      fVTPlaybackControl->Insert(index < 0 ? fVTPlaybackControl->GetCount() : index + 1, iResult.ItemVT);
      update.End();
    }
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  // The references are dropped whether or not the insertion worked. They would otherwise keep the
  // items and the playlist alive until the next recording.
  fVTItemA = nullptr;
  fVTItemB = nullptr;
  fVTPlaybackControl = nullptr;
  // The import into the library is a step of its own: when it fails, the failure is logged and
  // shown, and the track in the playlist stays.
  if (iResult.ItemMic) {
    try {
      ImportPlayoutVoiceTrack(iResult.ItemMic);
    } catch (const std::exception& e) {
      if (auto log = Instance().GetSystemLog()) log->Log(lcError, e.what());
      ShowError(e.what());
    }
  }
}

// Takes the first connected database whose options ask for playout voice tracks. Finding none is a
// normal case and ends the method quietly. The access object is created after the read scope has
// closed, so the list is not held during the import.
void TMainForm::ImportPlayoutVoiceTrack(const IPlaylistItemPtr& iVoice) {
  std::shared_ptr<TBaseDBConnection> database;
  if (auto databases = Instance().GetDatabases()) {
    TReadScope read(*databases);
    for (int i = 0; i < databases->GetCount() && !database; ++i) {
      auto connection = std::dynamic_pointer_cast<TBaseDBConnection>(databases->GetItem(i));
      if (connection && connection->GetState() == dsConnected &&
          connection->GetOptions().Contains(dboImportVoiceTracksPlayout))
        database = connection;
    }
  }
  if (!database) return;
  auto access = std::dynamic_pointer_cast<TDBAccess>(database->CreateAccess(false));
  if (!access)
    throw EMessage(TranslateFmt("The voice track could not be imported into \"%s\".", {database->GetCaption()}));
  // The playlist keeps the recorder's item.
  ImportVoiceTrackIntoLibrary(this, Instance(), access, database->GetDefaultStation(), iVoice);
}

void TMainForm::InsertFiles() {
  TPlaybackTreeView* view = fLastFocusedTreeView;
  if (!view) return;
  const std::vector<std::string> chosen = AskAudioFiles();
  if (chosen.empty()) return;
  IStringsPtr files = TStringsAdapter::Create();
  for (const auto& file : chosen) files->Add(file);
  // The insertion point is read after the file dialog has closed, as the playlist may have moved
  // on while it was open.
  try {
    view->PlaybackControl()->InsertFiles(view->CurrentInsertionPoint(), files,
                                         GetFactoryDefaultImportTasks(Instance()));
  } catch (const EDamagedPlaylistFile& e) {
    ShowPlaylistFileDamage(e.Damages);  // what could be read is in
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

void TMainForm::InsertPlaylist() {
  TPlaybackTreeView* view = fLastFocusedTreeView;
  if (!view) return;
  // The file is still being read when this method returns. The QPointer lets the callback notice
  // that the view went away in the meantime.
  QPointer<TPlaybackTreeView> target(view);
  LoadPlaylistFile(Translate("Insert Playlist"),
                   [target](const IPlaylistPtr& iList, const std::string&, const IPlaylistImporterPtr&) {
                     if (target) target->PlaybackControl()->InsertList(target->CurrentInsertionPoint(), iList, false);
                   });
}

// Asks for files, reads them on a worker and passes the joined list to iLoaded. The callback is
// not called when the choice is cancelled, the run is aborted or fails, or the files cannot be
// joined into a list. The worker fills infos and Done reads them afterwards; both share ownership,
// since this method returns in between.
void TMainForm::LoadPlaylistFile(const std::string& iTitle,
                                 std::function<void(const IPlaylistPtr&, const std::string&, const IPlaylistImporterPtr&)>
                                     iLoaded) {
  std::vector<TPlaylistFileChoice> choices;
  if (!SelectPlaylistFiles(Instance(), iTitle, false, choices) || choices.empty()) return;
  auto infos = std::make_shared<TImportedPlaylistInfoArray>();
  TWorkerProgressRun run;
  run.Title = Translate("Loading...");
  run.ThreadName = "Playlist Loader";
  run.Work = [choices, infos](const IProgressIndicatorPtr& iProgress) {
    *infos = ImportPlaylistFiles(choices, nullptr, iProgress);
  };
  run.Done = [this, infos, loaded = std::move(iLoaded)](const TWorkerOutcome& iOutcome) {
    if (iOutcome.Aborted) return;
    if (!iOutcome.Error.empty()) {
      ShowError(iOutcome.Error);
      return;
    }
    try {
      std::vector<TPlaylistFileDamage> damages;
      // The damage is gathered from each file's result before the lists are joined into one, but
      // it is shown after the items have gone in.
      for (const auto& info : *infos)
        if (info.Damage) damages.push_back(*info.Damage);
      TImportedPlaylistInfo info;
      if (JoinImportedPlaylists(Instance(), *infos, info)) loaded(info.Playlist, info.Filename, info.Importer);
      // What a damaged file lost is told; what could be read is in.
      ShowPlaylistFileDamage(damages);
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
    UpdateCaption();
  };
  RunWithProgress(Instance(), this, std::move(run));
}

void TMainForm::ShowSystemLog() {
  if (!fLogViewer) {
    // Made without a parent, so the log can stay open apart from this window and SaveAndRelease
    // has to delete it. Closing must not free it, because the pointer is used again at the next
    // opening.
    fLogViewer = new TLiveSystemLogViewerForm(Instance(), nullptr);
    fLogViewer->setAttribute(Qt::WA_DeleteOnClose, false);
  }
  fLogViewer->showNormal();
  fLogViewer->raise();
  fLogViewer->activateWindow();
}

void TMainForm::ShowTools() {
  // With nothing docked the tools window would be empty, so the menu of the floating objects opens
  // instead, right below the button.
  if (fToolsForm->DockedCount() == 0) {
    if (QToolButton* button = ToolButton("Tools")) fMenus[mmTools]->popup(button->mapToGlobal(QPoint(0, button->height())));
    return;
  }
  fToolsForm->showNormal();
  fToolsForm->raise();
}

// The new mode is also written to the configuration, where the constructor reads it at the next
// start. Without a skin manager there is nothing to switch.
void TMainForm::SwitchDarkMode() {
  if (!fSkinManager) return;
  const bool dark = fSkinManager->GetMode() != smDark;
  fSkinManager->SetMode(dark ? smDark : smLight);
  if (auto config = Instance().GetConfig()) config->WriteOnOff("preferences", "General", "DarkMode", dark);
  UpdateActions();
}

void TMainForm::UserLogin() {
  // The RunSignIn hook, when set, takes the place of the dialog's exec. A cancelled dialog leaves
  // the present user signed in, and a failed login is shown. After an attempt the helper windows
  // and actions are brought in line with the user in force.
  TSignInForm form(this);
  if (!(RunSignIn ? RunSignIn(form) : form.exec() == QDialog::Accepted)) return;
  try {
    Instance().RequireService<IUserSession>()->UserLogin(form.User(), form.Password());
  } catch (const std::exception& e) {
    ShowSignInError(e.what());
  }
  HideForbiddenHelperWindows();
  UpdateActions();
}

void TMainForm::UserLogout() {
  try {
    Instance().RequireService<IUserSession>()->UserLogout();
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  HideForbiddenHelperWindows();
  UpdateActions();
}

// The entries hold positions in fHelperWindows, so the list must keep its order as long as the
// menu exists.
void TMainForm::CreateHelperWindowMenu() {
  fHelperWindows = CreateHelperWindows(Instance());
  for (size_t i = 0; i < fHelperWindows.size(); ++i)
    connect(fMenus[mmHelperWindows]->addAction(Tr(fHelperWindows[i].Caption)), &QAction::triggered, this,
            [this, i] { ShowHelperWindowAt(static_cast<int>(i)); });
  // A submenu is shown or hidden through its menuAction. Without helper windows the entry leaves
  // the parent menu.
  fMenus[mmHelperWindows]->menuAction()->setVisible(!fHelperWindows.empty());
}

void TMainForm::ShowHelperWindowAt(int iIndex) {
  if (iIndex < 0 || iIndex >= static_cast<int>(fHelperWindows.size())) return;
  // Opening may bring up the sign-in dialog through RunSignIn. The user can be another one
  // afterwards, so the actions are updated.
  ShowHelperWindow(Instance(), fHelperWindows[static_cast<size_t>(iIndex)], RunSignIn);
  UpdateActions();
}

// Hides and does not free the windows whose task the present user may not perform, so they can be
// shown again later. A window with the task utNone stays for everybody. Without a session service,
// windows that have a task are hidden.
void TMainForm::HideForbiddenHelperWindows() {
  auto session = Instance().GetService<IUserSession>();
  for (THelperWindow& helper : fHelperWindows) {
    const TUserTask task = helper.Adapter ? helper.Adapter->GetUserTask() : utNone;
    if (helper.Window && task != utNone && (!session || !session->UserCanPerformTask(task))) helper.Window->hide();
  }
}

// Does nothing without the scripting module, whose absence also hides the action. The script
// receives the playlist focused last as its current one, or null when there is none.
void TMainForm::RunScriptFile() {
  auto modules = Instance().GetModules();
  auto scripting = modules ? std::dynamic_pointer_cast<IScriptingModule>(modules->Find(IScriptingModule::IID, false))
                           : nullptr;
  if (!scripting) return;
  TFileDialogRequest request;
  request.Title = Translate("Run Script");
  request.Filter = GetScriptFileFilter();
  request.Folder = GetDefaultDirectory(Instance().GetConfig(), ddRunScript, "");
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (!answer.Accepted || answer.Files.empty()) return;
  IPlaylistPtr current;
  if (fLastFocusedTreeView) current = fLastFocusedTreeView->PlaybackControl();
  try {
    scripting->RunScript(answer.Files.front(), "", current);
  } catch (const std::exception& e) {
    ShowError(TranslateFmt("Error running script: %s", {e.what()}));
  }
}

void TMainForm::GenerateBugReport() {
  const std::string report = BuildBugReport("Main", "Bug report requested by the user");
  const std::string file = TempFilenameFor(Instance(), ".txt");
  std::string error;
  if (!WriteBugReport(file, report, &error)) {
    ShowError(error);
    return;
  }
  // The path is kept, logged and shown after the file was written. A failed write has left the
  // method above with its error.
  fLastBugReport = file;
  if (auto log = Instance().GetSystemLog()) log->Log(lcInfo, "Bug report written to " + file);
  GetMessageDialogService()->ShowMessageBox(
      {GetApplicationTitle(),
       TranslateFmt("A bug report containing details about the current system state has been generated and saved as "
                    "\"%s\". Use this function only if instructed by the support team.",
                    {file}),
       mbiInformation,
       {mrOK},
       mrOK});
}

// Runs the dialogs of this window and those of the playlist windows, so setting the one RunDialog
// hook replaces exec for them. The result is the dialog's result code.
int TMainForm::RunModal(QDialog& iDialog) { return RunDialog ? RunDialog(iDialog) : iDialog.exec(); }

// The right is checked before the panel is built. The check may sign somebody in on the way, hence
// the update of the actions even before the panel opens.
void TMainForm::RunControlPanel(const TGUID& iPage) {
  try {
    EnsureUserCanPerformTask(Instance(), utConfig, RunSignIn);
  } catch (const EAbort&) {
    return;
  } catch (const std::exception& e) {
    ShowError(e.what());
    return;
  }
  UpdateActions();
  TControlPanelForm panel(this, Instance(), iPage);
  RunModal(panel);
}

void TMainForm::ShowAbout() {
  TAboutForm about(this, Instance());
  RunModal(about);
  UpdateCaption();
}

void TMainForm::ShowAdjustTime() {
  TAdjustTimeForm dialog(this, Instance());
  RunModal(dialog);
  // Shows a new correction at once instead of at the next tick of the timer.
  UpdateClock();
}

void TMainForm::ShowEventScheduler() {
  ShowEventSchedulerDialog(this, Instance(), *fEngine, [this](QDialog& iDialog) { return RunModal(iDialog); });
}

TPlaybackTreeView* TMainForm::InsertTarget() const { return fLastFocusedTreeView; }

// A request without a playlist gets the view focused last. A playlist that has no window here
// gives nullptr, and ShowItemProperties then opens without Previous and Next.
TPlaybackTreeView* TMainForm::ViewOf(const IPlaylistPtr& iPlaylist) const {
  if (!iPlaylist) return fLastFocusedTreeView;
  for (int i = 0; i < PlaylistWindowCount(); ++i)
    if (std::dynamic_pointer_cast<IPlaylist>(Control(i)) == iPlaylist) return &PlaylistWindow(i)->View();
  return nullptr;
}

// An empty list stands for a cancelled dialog, and the callers stop on it.
std::vector<std::string> TMainForm::AskAudioFiles() {
  TFileDialogRequest request;
  request.Title = Translate("Insert Files");
  request.Filter = GetAudioFileFilter(Instance());
  request.MultiSelect = true;
  request.Folder = GetDefaultDirectory(Instance().GetConfig(), ddInsertFiles, "");
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (!answer.Accepted) return {};
  return answer.Files;
}

void TMainForm::InsertRemoteFile() {
  if (!InsertTarget()) return;
  std::string url;
  if (!InputQuery(this, "Insert remote file", "URL", url)) return;
  url = Trim(url);
  if (url.empty()) return;
  // The file's details come from the server, which may be slow: they are read
  // on a worker and the item is edited when they arrive. A window that went
  // meanwhile has no queue, and the reply is dropped.
  IInstanceData* instance = &Instance();
  // The worker gets the handle, the instance and a copy of the address but not this window. It
  // touches no member, so the window may be freed before the server answers.
  const TMessageHandle receiver = GetMessageHandle();
  TAsyncThread::Run(
      [instance, url, receiver] {
        auto reply = std::make_shared<TRemoteFileItemReply>();
        try {
          TReadServerDetailsScope readServer;
          reply->Item = CreateImportedFileItem(*instance, url, GetFactoryDefaultImportTasks(*instance));
        } catch (const std::exception& e) {
          // An exception must not leave the thread, so its text travels in the reply and
          // RemoteFileItemRead shows it in the window's thread.
          reply->Error = e.what();
        }
        instance->GetMessageDispatcher().PostMessage(receiver, 0, MSG_DATA_READY, reply);
      },
      "Remote File Reader");
}

// Called from DoProcessMessage. Time has passed since the address was entered, so the insertion
// target is tested again. The item is not in a playlist yet; EditNewItem puts it there when it is
// saved.
void TMainForm::RemoteFileItemRead(const TRemoteFileItemReply& iReply) {
  if (!iReply.Error.empty()) {
    ShowError(iReply.Error);
    return;
  }
  if (!iReply.Item || !InsertTarget()) return;
  EditNewItem(iReply.Item);
}

// The container is filled first and then opened in the editor. It enters the playlist when the
// editor is saved, so closing the editor without saving leaves the playlist as it was.
void TMainForm::InsertContainer() {
  if (!InsertTarget()) return;
  const std::vector<std::string> files = AskAudioFiles();
  if (files.empty()) return;
  try {
    IContainerPlaylistItemPtr container = Instance().GetFactory().CreateContainerPlaylistItem();
    container->SetTitle(Translate("Container"));
    IStringsPtr list = TStringsAdapter::Create();
    for (const auto& file : files) list->Add(file);
    IPlaylistPtr content = container->GetPlaylist();
    try {
      content->InsertFiles(content->GetCount(), list, GetFactoryDefaultImportTasks(Instance()));
    } catch (const EDamagedPlaylistFile& e) {
      ShowPlaylistFileDamage(e.Damages);  // the container holds what could be read
    }
    EditNewItem(container);
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

void TMainForm::FillInsertClassesMenu() {
  QMenu& insert = *fMenus[mmInsert];
  bool first = true;
  for (const auto& c : Instance().GetFactory().GetClasses(IAddablePlaylistItem::IID)) {
    // The separator comes with the first class found. Without such classes the menu ends at the
    // fixed entries, with no loose line below them.
    if (first) insert.addSeparator();
    first = false;
    const std::string classID = c->GetClassID();
    QAction* entry = insert.addAction(Tr(c->GetClassDescription()));
    entry->setData(Q(classID));
    connect(entry, &QAction::triggered, this, [this, classID] { InsertNewItemOfClass(classID); });
  }
}

void TMainForm::InsertNewItemOfClass(const std::string& iClassID) {
  try {
    auto item = std::dynamic_pointer_cast<IPlaylistItem>(
        Instance().GetFactory().CreateObjectByClassID(IAddablePlaylistItem::IID, iClassID));
    if (!item) return;
    if (auto stream = std::dynamic_pointer_cast<IStreamPlaylistItem>(item)) {
      std::vector<std::string> history = ReadInputHistory(Instance(), "StreamURLs");
      // Offers the first address of the history. Cancelling ends without an item. Spaces around
      // the address are removed, and an empty one is not added to the history.
      std::string url = history.empty() ? std::string() : history.front();
      if (!InputQuery(this, "New Stream", "Enter URL", url)) return;
      url = Trim(url);
      if (!url.empty()) AddInputHistory(Instance(), "StreamURLs", url);
      stream->SetURL(url);
    }
    EditNewItem(item);
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

void TMainForm::EditNewItem(const IPlaylistItemPtr& iItem) {
  if (iItem && fLastFocusedTreeView) ShowItemProperties(iItem, fLastFocusedTreeView, true);
}

// Opens an editor that is not modal and frees itself on closing. A new item enters a playlist in
// OnSave; for an existing one Previous and Next are set up when its view is known. The result is
// nullptr without an item, when the single-dialog option finds one open, or when show throws.
TEditPlaylistItemForm* TMainForm::ShowItemProperties(const IPlaylistItemPtr& iItem, TPlaybackTreeView* iView,
                                                     bool iIsNew) {
  if (!iItem) return nullptr;
  if (Instance().GetOptions().Contains(goSinglePropertiesDialog) && !TEditPlaylistItemForm::Dialogs().empty())
    return nullptr;
  // A new item opens on the first page and leaves the page the last item was left on for the next.
  auto* dialog =
      new TEditPlaylistItemForm(this, Instance(), iItem, iIsNew ? omFirst : omDefault, false, false, !iIsNew);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->SetIsNew(iIsNew);
  if (iIsNew) {
    // The new item goes where the presenter is when OK is pressed: the last focused view.
    dialog->OnSave = [this](TEditPlaylistItemForm& iDialog, bool& ioAccept) {
      TPlaybackTreeView* view = fLastFocusedTreeView;
      if (!view) {
        // Without a view there is nowhere to put the item, so the save is refused.
        ioAccept = false;
        return;
      }
      auto control = view->PlaybackControl();
      const int at = view->CurrentInsertionPoint();
      control->Insert(at, iDialog.Item());
      // The model has to catch up with the control before RowOf can find the new item and the
      // cursor can move to it.
      view->Model().Reconcile();
      const int row = view->RowOf(iDialog.Item());
      if (row >= 0) view->setCurrentIndex(view->model()->index(row, 0));
    };
  } else if (iView) {
    // Previous and Next walk the view's items, round from the last to the first.
    QPointer<TPlaybackTreeView> view(iView);
    auto walk = [view](TEditPlaylistItemForm& iDialog, int iStep) {
      if (!view) return;
      const int count = view->model()->rowCount();
      const int start = view->RowOf(iDialog.Item());
      if (start < 0) return;
      for (int k = 1; k < count; ++k) {
        // The added count keeps the row in range when stepping back: from row 0 of 5, -1 % 5 is
        // -1, plus 5 is 4. Forward from row 4, 5 % 5 gives 0. As k stays below count, the starting
        // row is not visited again, and a full round without another item leaves the dialog as it
        // is.
        const int row = ((start + iStep * k) % count + count) % count;
        if (IPlaylistItemPtr item = view->ItemAt(row)) {
          view->setCurrentIndex(view->model()->index(row, 0));
          iDialog.LoadItem(item);
          return;
        }
      }
    };
    dialog->OnLoadNext = [walk](TEditPlaylistItemForm& iDialog) { walk(iDialog, 1); };
    dialog->OnLoadPrevious = [walk](TEditPlaylistItemForm& iDialog) { walk(iDialog, -1); };
  }
  // A dialog that throws in show is not going to be closed by the user, so WA_DeleteOnClose would
  // not free it and it is deleted by hand.
  try {
    dialog->show();
  } catch (const std::exception& e) {
    delete dialog;
    ShowError(e.what());
    return nullptr;
  }
  return dialog;
}

// The icon is made in any case and shown with the option. changeEvent asks whether it is visible,
// so the window hides itself on minimising just when the icon can bring it back.
void TMainForm::CreateTrayIcon() {
  fTrayIcon = new QSystemTrayIcon(this);
  try {
    fTrayIcon->setIcon(TSVGCache::Instance().CreateImageList(22, {"skarvel\\main"}).front());
  } catch (const std::exception&) {
    fTrayIcon->setIcon(windowIcon());
  }
  fTrayIcon->setToolTip("Skarvel");
  auto* menu = new QMenu(this);
  connect(menu->addAction(Tr("Show")), &QAction::triggered, this, [this] {
    showNormal();
    raise();
    activateWindow();
  });
  fTrayIcon->setContextMenu(menu);
  connect(fTrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason iReason) {
    // Other ways of activating the icon, such as the click that opens its menu, leave the window
    // as it is.
    if (iReason != QSystemTrayIcon::DoubleClick) return;
    showNormal();
    raise();
    activateWindow();
  });
  fTrayIcon->setVisible(fSettings.Options.Contains(mfoMinimizeToTray));
}

void TMainForm::changeEvent(QEvent* iEvent) {
  QWidget::changeEvent(iEvent);
  // Minimised with the tray icon on, the window leaves the task bar until the icon brings it back.
  if (iEvent->type() == QEvent::WindowStateChange && isMinimized() && fTrayIcon && fTrayIcon->isVisible())
    QTimer::singleShot(0, this, [this] {
      // This runs in a later turn of the event loop, when the state change is done. The window may
      // have been restored by then, so the state is asked again.
      if (isMinimized()) hide();
    });
}

// Captions off gives icons alone, whatever List says. With captions on, List puts the text beside
// the icon instead of below it.
void TMainForm::ApplyToolbarSkin() {
  fToolbar->setVisible(fToolbarSkin.Visible);
  const Qt::ToolButtonStyle style = !fToolbarSkin.Captions ? Qt::ToolButtonIconOnly
                                    : fToolbarSkin.List    ? Qt::ToolButtonTextBesideIcon
                                                           : Qt::ToolButtonTextUnderIcon;
  fToolbar->setToolButtonStyle(style);
  for (auto& [name, button] : fToolButtons) {
    // The separators share the map with the buttons but have neither text nor icon. They keep
    // their style and their fixed width.
    if (name.rfind("Separator", 0) == 0) continue;
    button->setToolButtonStyle(style);
    if (fToolbarSkin.AutoSize) button->setMinimumSize(0, 0);
  }
  // Hiding only: what the window's rules hid stays hidden.
  for (auto& [name, action] : fToolActions) SetToolButtonShown(name, action->isVisible());
  // About has no rule of its own in this window, so the skin alone decides.
  fToolActions["About"]->setVisible(fToolbarSkin.Shows("About"));
  if (fSkinManager)
    if (IConfigValuesPtr values = fSkinManager->GetSectionValues("Toolbar")) {
      TFontConfig font;
      font.Load(values, "");
      // The toolbar's font is replaced when the skin names a family or a size. Otherwise it stays
      // as it was. The buttons get the font one by one, as their own widgets.
      if (!font.Name.empty() || font.Size > 0) {
        QFont qfont = fToolbar->font();
        fSkinManager->AssignFont(qfont, font);
        fToolbar->setFont(qfont);
        for (auto& [name, button] : fToolButtons) button->setFont(qfont);
      }
    }
}

void TMainForm::ShowMessage(const std::string& iText) {
  GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), iText, mbiInformation, {mrOK}, mrOK});
}

// Describes the commands without being tied to a window. CreateWindows registers the set and
// attaches itself, and each handler then receives that window as f. BROWSER SHOW and HIDE set a
// definite state, so repeating them changes nothing, while SHOW/HIDE toggles.
TCommandSet TMainForm::CommandSet() {
  TCommandSetBuilder<TMainForm> set("MAIN WINDOW");
  set.Verb("BROWSER SHOW", [](TMainForm& f, const TCommandCall&) {
       if (f.fBrowserShowHideControl) f.fBrowserShowHideControl->show();
       f.UpdateActions();
     }).WithHelp("Shows the browser");
  set.Verb("BROWSER HIDE", [](TMainForm& f, const TCommandCall&) {
       if (f.fBrowserShowHideControl) f.fBrowserShowHideControl->hide();
       f.UpdateActions();
     }).WithHelp("Hides the browser");
  set.Verb("BROWSER SHOW/HIDE", [](TMainForm& f, const TCommandCall&) { f.ToggleBrowser(); })
      .WithHelp("Shows the browser when hidden, else hides it");
  set.Verb("EVENTSCHEDULER SHOW", [](TMainForm& f, const TCommandCall&) { f.ShowEventScheduler(); })
      .WithHelp("Opens the event scheduler on the playout's screen");
  set.Verb("DEBUG IMAGES", [](TMainForm& f, const TCommandCall&) {
       if (auto log = f.Instance().GetSystemLog())
         for (const std::string& name : TSVGCatalogue::Instance().CustomNames()) log->Log(lcDebug, name);
     }).WithHelp("Writes the custom images loaded at start to the system log");
  set.Verb("SHOWMESSAGE", TCommandShape::Text("<text>"),
           [](TMainForm& f, const TCommandCall& c) { f.ShowMessage(c.Arguments); })
      .WithHelp("Shows the text in a message box on the playout's screen");
  return set.Build();
}

// Messages of observed objects are known by their sender and the others by their type. The
// database list is tested first and ends the method, so its messages are not looked at by type.
// The casts of ExtData drop a message that carries something else than expected.
void TMainForm::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseInstanceForm::DoProcessMessage(iMessage);
  if (fDatabaseList && iMessage.Sender == fDatabaseList->GetObjectID()) {
    UpdateDatabases();
    return;
  }
  switch (iMessage.MessageType) {
    case MSG_SYSTEMLOG_LOG:
      if (auto entry = std::dynamic_pointer_cast<TDataWrapper<TSystemLogEntry>>(iMessage.ExtData))
        ShowLogLine(entry->Data());
      break;
    case MSG_INSTANCE_ONAIRCHANGE: UpdateOnAirStatus(); break;
    case MSG_INSTANCE_USERLOGIN:
      HideForbiddenHelperWindows();
      UpdateActions();
      break;

    case MSG_SKIN_CHANGE:
      if (fProgressPanel) fProgressPanel->LoadSkin();
      break;
    case MSG_EDIT_PLAYLISTITEM:
      if (auto request = std::dynamic_pointer_cast<TEditPlaylistItemRequest>(iMessage.ExtData))
        ShowItemProperties(request->Item, ViewOf(request->Playlist), false);
      break;
    case MSG_DATA_READY:
      if (auto reply = std::dynamic_pointer_cast<TRemoteFileItemReply>(iMessage.ExtData)) RemoteFileItemRead(*reply);
      break;
    default:
      // The content info is tested by its sender after the types above, so its remaining messages
      // each refresh the caption.
      if (fContentInfo && iMessage.Sender == std::dynamic_pointer_cast<IObservable>(fContentInfo)->GetObjectID())
        UpdateCaption();
      break;
  }
}

void TMainForm::showEvent(QShowEvent* iEvent) {
  QWidget::showEvent(iEvent);
  if (!fFirstShow) return;
  // SaveAndRelease reads this flag too: a window that was never shown must not overwrite the
  // stored position with its initial one.
  fFirstShow = false;
  // The start runs once the window is on screen, as a queued call.
  QTimer::singleShot(0, this, [this] { FirstShow(); });
}

// Runs once, after the window has appeared. It places the main window, loads the cartwall's preset
// and shows its separate window, restores the browser's window, and calls OnFirstShow near the
// end, when the parts are in place. A failing preset or hook is shown, and the start goes on.
void TMainForm::FirstShow() {
  const auto monitors = fPlacement.MonitorBounds();
  if (const int monitor = ChooseMonitor(fSettings.Monitor, static_cast<int>(monitors.size())); monitor < 0) {
    // Where it was left; on a first start, with no position saved yet, the
    // whole screen, so that the playlist shows its next items.
    auto config = Instance().GetConfig();
    if (config && config->ReadSectionValues("position", "MainWindow")->GetCount() > 0)
      RestoreFormPosition(*config, "MainWindow", fPlacement);
    else
      showMaximized();
  } else {
    // The window is moved first because maximising fills the screen it is on.
    move(monitors[static_cast<size_t>(monitor)].Left, monitors[static_cast<size_t>(monitor)].Top);
    showMaximized();
  }
  if (fCartwallForm && fCartwallAdapter) {
    try {
      fCartwallAdapter->LoadDefaultPreset(*fCartwallForm);
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
    if (fSettings.CartwallOwnWindow) {
      TQtFormPlacement cartwall(*fCartwallForm);
      const auto screens = cartwall.MonitorBounds();
      if (const int monitor = ChooseMonitor(fSettings.CartwallMonitor, static_cast<int>(screens.size()));
          monitor >= 0) {
        fCartwallForm->move(screens[static_cast<size_t>(monitor)].Left, screens[static_cast<size_t>(monitor)].Top);
        fCartwallForm->showMaximized();
      } else {
        // The height is fitted before the stored position is restored, so a saved size has the
        // last word.
        fCartwallAdapter->FitHeight(*fCartwallForm);
        if (auto config = Instance().GetConfig()) RestoreFormPosition(*config, "Cartwall", cartwall);
        fCartwallForm->show();
      }
    }
  }
  // The setting alone is not enough: a layout can have placed the host inside the main window,
  // where a stored window position would make no sense.
  if (fSettings.BrowserSeparateWindow && fBrowserHost && fBrowserHost->isWindow())
    if (auto config = Instance().GetConfig()) {
      TQtFormPlacement browser(*fBrowserHost);
      RestoreFormPosition(*config, "Browser", browser);
    }
  // The connection is kept so that SaveAndRelease can cut it before the playlist windows go.
  fFocusConnection = connect(qApp, &QApplication::focusChanged, this, [this] { UpdateLastFocusedTreeView(); });
  UpdateCaption();
  LayoutResized();
  if (OnFirstShow) {
    try {
      OnFirstShow();
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
  }
  UpdateActions();
}

void TMainForm::resizeEvent(QResizeEvent* iEvent) {
  QWidget::resizeEvent(iEvent);
  LayoutResized();
}

// A refusal by CloseQuery keeps the window open. Closed is emitted after the event was accepted,
// so listeners hear of a close that is certain. Positions and layout are not saved here but in
// SaveAndRelease.
void TMainForm::closeEvent(QCloseEvent* iEvent) {
  if (!CloseQuery()) {
    iEvent->ignore();
    return;
  }
  if (auto log = Instance().GetSystemLog()) log->Log(lcInfo, "Playout application closing");
  // The browsers go with the window; the host stays until the window is freed.
  if (auto* host = dynamic_cast<TBaseBrowserHostForm*>(fBrowserHost)) host->Clear();
  iEvent->accept();
  emit Closed();
}

// Works once, guarded by fClosed, whichever destructor calls it first. It begins by cutting off
// what could still call in: focus changes, commands, the clock and the observed objects. Then it
// saves layout and positions while the windows still exist, and after that it frees the parts.
void TMainForm::SaveAndRelease() {
  if (fClosed) return;
  fClosed = true;
  // Deleting child windows moves the focus. Without this the handler would run in the middle of
  // the release and look at views that are being freed.
  disconnect(fFocusConnection);
  fCommandsServed.reset();
  fCommandSet.reset();
  fVTOpenHost.reset();
  if (fClockTimer) fClockTimer->stop();
  if (TMessageQueue* queue = MessageQueue()) {
    if (auto log = std::dynamic_pointer_cast<TSystemLog>(Instance().GetSystemLog())) queue->EndObserve(log);
    if (fDatabaseList) queue->EndObserve(fDatabaseList);
    if (auto observed = std::dynamic_pointer_cast<IObservable>(fContentInfo)) queue->EndObserve(observed);
  }
  SaveLayout();
  if (auto config = Instance().GetConfig()) {
    if (fSettings.Options.Contains(mfoRememberPosition) && !fFirstShow)
      SaveFormPosition(*config, "MainWindow", fPlacement);
    if (fCartwallForm && fSettings.CartwallOwnWindow && fSettings.CartwallRememberPosition) {
      TQtFormPlacement cartwall(*fCartwallForm);
      SaveFormPosition(*config, "Cartwall", cartwall);
    }
    if (fSettings.BrowserSeparateWindow && fBrowserHost && fBrowserHost->isWindow() && !fFirstShow) {
      TQtFormPlacement browser(*fBrowserHost);
      SaveFormPosition(*config, "Browser", browser);
    }
  }
  delete fLogViewer;
  fLogViewer = nullptr;
  // A browser host in a window of its own has no parent to free it, and its
  // insert event reaches this window: it goes now.
  if (fBrowserHost && !fBrowserHost->parentWidget()) {
    delete fBrowserHost;
    fBrowserHost = nullptr;
    fBrowserShowHideControl = nullptr;
  }
  fHelperWindows.clear();
  // The screen objects' wrappers free their forms: before this window frees its children.
  fToolWindowForms.clear();
  fToolWindowIndexes.clear();
  fToolWindows.reset();
  // An embedded cartwall is a child of this window and is freed with it. The one in its own window
  // has no parent and goes here, after its position was saved.
  if (fSettings.CartwallOwnWindow) delete fCartwallForm;
  fCartwallForm = nullptr;
  // The panels go before the playlist windows, and both are deleted by hand. Left to the QWidget
  // destructor they would outlive this class's members, fEngine among them.
  for (auto& row : fPlayers) {
    for (auto* panel : row) delete panel;
    row.clear();
  }
  // Each slot is set to null right after its deletion, because FocusedTreeView, eventFilter and
  // PlaylistSelectionChanged skip null windows when an event still reaches them.
  for (auto*& window : fPlaybackForms) {
    delete window;
    window = nullptr;
  }
  FormDestroy();
}

}  // namespace skarvel
