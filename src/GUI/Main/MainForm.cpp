#include "GUI/Main/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <regex>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/core/TimeValues.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Config/EventSchedulerForms.h"
#include "GUI/Abort.h"
#include "GUI/Config/ConfigMainForm.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Main/MainTools.h"
#include "GUI/Main/PasswordCheck.h"
#include "GUI/Player/PlayerForm.h"
#include "GUI/Player/ProgressPanel.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/PlaylistWindow.h"
#include "GUI/PlaylistDialogs.h"
#include "GUI/QtMessageLoop.h"
#include "GUI/QtServices.h"
#include "GUI/SVGCache.h"
#include "GUI/SignIn.h"
#include "GUI/SkinManager.h"
#include "GUI/SystemLogViewer.h"
#include "GUI/ToolWindow.h"
#include "GUI/Translate.h"
#include "Instance/actions/StandardActions.h"
#include "Instance/services/InstanceOnAir.h"
#include "Instance/services/SystemLog.h"
#include "Instance/services/UserSession.h"
#include "Playlist/FileNames.h"
#include "Playlist/ItemSourceServices.h"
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

ICartwallWindowAdapterPtr FindCartwallWindowAdapter(IInstanceData& iInstance) {
  for (const auto& c : iInstance.GetFactory().GetClasses(ICartwallWindowAdapter::IID))
    if (auto adapter = std::dynamic_pointer_cast<ICartwallWindowAdapter>(c)) return adapter;
  return nullptr;
}

TMainFormSettings TMainFormSettings::Read(const IConfigurationPtr& iConfig) {
  TMainFormSettings s;
  if (!iConfig) return s;
  s.Options = TEnumSet<TMainFormOptions>::FromConfig(iConfig, "gui", "MainWindow", s.Options);
  s.FullCaption = iConfig->ReadString("gui", "MainWindow", "FullCaption", "");
  s.Monitor = iConfig->ReadInteger("gui", "MainWindow", "Monitor", 0);
  s.ClockFormat = iConfig->ReadString("gui", "General", "ClockFormat", "tt");
  // "tt" (and nothing) is the long time of the day.
  if (s.ClockFormat.empty() || s.ClockFormat == "tt") s.ClockFormat = "hh:nn:ss";
  s.BrowserInsertTarget = iConfig->ReadInteger("gui", "General", "BrowserInsertTarget", 0);
  s.LogCategories.clear();
  const std::pair<TLogCategory, bool> categories[] = {{lcInfo, true},     {lcError, true},    {lcWarning, true},
                                                      {lcStatus, false},  {lcPlaylist, false}, {lcDebug, false},
                                                      {lcUnknown, false}};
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
}

TMainForm::~TMainForm() { SaveAndRelease(); }

int TMainForm::PlaybackControlCount() const { return fEngine->GetPlaybackControlCount(); }

IPlaybackControlOperationsPtr TMainForm::Control(int iIndex) const {
  return std::dynamic_pointer_cast<IPlaybackControlOperations>(fEngine->GetPlaybackControl(iIndex));
}

std::vector<TOrdinaryPlayerForm*> TMainForm::AllPlayerPanels() const {
  std::vector<TOrdinaryPlayerForm*> result;
  for (const auto& row : fPlayers) result.insert(result.end(), row.begin(), row.end());
  return result;
}

void TMainForm::CreateWindows() {
  try {
    fMenuActions = LoadStandardActionList(Instance(), salMenu);
  } catch (const std::exception& e) {
    if (auto log = Instance().GetSystemLog()) log->Log(lcError, std::string("Action menu: ") + e.what());
  }
  CreateToolbar();
  CreateMenus();
  PrepareLayout();

  const int count = std::min(PlaybackControlCount(), 32);
  fPlaybackForms.resize(static_cast<size_t>(count));
  fPlayers.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto control = Control(i);
    auto* window = new TPlaylistWindow(Instance(), control, this);
    fPlaybackForms[static_cast<size_t>(i)] = window;
    PlacePlaybackForm(i);
    window->show();
    window->View().installEventFilter(this);
    // The view's "This Playlist..." menu and its SAVE command act on the playlist's content here.
    window->View().OnPlaylistContentCommand = [this, i](TPlaybackTreeView&, TPlaylistContentCommand iCommand) {
      ExecuteContentCommand(i, iCommand);
    };
    if (i == 0) fLastFocusedTreeView = &window->View();
    const int players = control ? control->GetPlayerCount() : 0;
    for (int j = 0; j < players; ++j) {
      auto* panel = new TOrdinaryPlayerForm(this, control, control->GetPlayer(j), Instance());
      fPlayers[static_cast<size_t>(i)].push_back(panel);
      PlacePlayerForm(i, j);
      panel->show();
    }
  }
  fPlayersInitialized = true;

  if (auto cartwall = fEngine->GetCartwallControl()) {
    fCartwallAdapter = FindCartwallWindowAdapter(Instance());
    if (fCartwallAdapter) {
      fCartwallForm = fCartwallAdapter->CreateCartwallWindow(fSettings.CartwallOwnWindow ? nullptr : this,
                                                             fSettings.CartwallOwnWindow, cartwall, Instance());
      if (fSettings.CartwallOwnWindow) {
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
  // No screen object is docked: the Tools button offers nothing and goes.
  SetToolButtonShown("Tools", fToolsForm->DockedCount() > 0 || !fMenus[mmTools]->isEmpty());
  SetToolButtonShown("Separator3", ToolButtonShown("Tools"));

  CreateStatusBar();
  fStatusBar->setVisible(fSettings.Options.Contains(mfoStatusBar));
  FillContentMenus();

  if (TMessageQueue* queue = MessageQueue()) {
    queue->SubscribeToMessage(MSG_INSTANCE_ONAIRCHANGE);
    if (auto log = std::dynamic_pointer_cast<TSystemLog>(Instance().GetSystemLog())) queue->BeginObserve(log);
    if (count > 0) {
      fContentInfo = Control(0)->GetContentInfo();
      if (auto observed = std::dynamic_pointer_cast<IObservable>(fContentInfo)) queue->BeginObserve(observed);
    }
  }
  if (auto router = Instance().GetService<ICommandRouter>(); router && MessageQueue()) {
    fCommandSet = router->RegisterCommands(CommandSet());
    fCommandsServed = AttachCommandOwner(*fCommandSet, *this, GetMessageHandle());
  }
  UpdateOnAirStatus();
  UpdateActions();
  UpdateCaption();
}

void TMainForm::SetToolButtonShown(const std::string& iName, bool iShown) {
  if (auto it = fToolActions.find(iName); it != fToolActions.end()) it->second->setVisible(iShown);
}

bool TMainForm::ToolButtonShown(const std::string& iName) const {
  auto it = fToolActions.find(iName);
  return it != fToolActions.end() && it->second->isVisible();
}

QToolButton* TMainForm::ToolButton(const std::string& iName) const {
  auto it = fToolButtons.find(iName);
  return it == fToolButtons.end() ? nullptr : it->second;
}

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
    if (!object || !object->GetEnabled() || !object->GetForm()) continue;
    TBaseToolWindowForm* form = object->GetForm();
    fToolWindowForms.push_back(form);
    form->OnRunControlPanel = [this](TBaseToolWindowForm*, const TGUID&) { fActions[maControlPanel]->trigger(); };
    form->setWindowTitle(Q(object->GetCaption()));
    const std::string classID = object->GetObjectClassID();
    form->SetAlternativeID(classID + std::to_string(perClass[classID]++));
    switch (form->GetPlacement()) {
      case twcBrowserTop:
      case twcBrowserBottom:
        PlaceToolWindow(*form, form->GetPlacement() == twcBrowserTop);
        break;
      case twcSeparateWindow:
      case twcSeparateWindowTop: {
        form->setParent(nullptr);
        form->setWindowFlags(Qt::Tool | (form->GetPlacement() == twcSeparateWindowTop ? Qt::WindowStaysOnTopHint
                                                                                        : Qt::WindowFlags()));
        connect(fMenus[mmTools]->addAction(Q(object->GetCaption())), &QAction::triggered, this, [form] {
          form->showNormal();
          form->raise();
        });
        break;
      }
      default:
        fToolsForm->Dock(form);
        toolsHeight += form->GetPreferredHeight() + 4;
        break;
    }
    form->SetActive(true);
    form->show();
  }
  if (fToolsForm->DockedCount() > 0) fToolsForm->resize(fToolsForm->width(), toolsHeight + 4);
  // The captions follow the forms' own at every popup.
  connect(fMenus[mmTools], &QMenu::aboutToShow, this, [this] {
    auto actions = fMenus[mmTools]->actions();
    size_t next = 0;
    for (TBaseToolWindowForm* form : fToolWindowForms)
      if (!form->parentWidget() && next < static_cast<size_t>(actions.size()))
        actions[static_cast<qsizetype>(next++)]->setText(form->windowTitle());
  });
}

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
  action(maControlPanel, "Control Panel", nullptr, [this] {
    ShowError(Translate("The control panel is opened from the configuration program."));
  });
  action(maEvents, "Events", "icons8\\alarm-clock", [this] { ShowEventScheduler(); });
  action(maAbout, TranslateFmt("About %s...", {"Skarvel"}), "skarvel\\main", [this] {
    GetMessageDialogService()->ShowMessageBox(
        {GetApplicationTitle(), "Skarvel " + GetProgramVersionString(true, false), mbiInformation, {mrOK}, mrOK});
    UpdateCaption();
  });
  action(maUserLogin, "Login...", nullptr, [this] { UserLogin(); });
  action(maUserLogout, "Logout", nullptr, [this] { UserLogout(); });
  action(maBrowser, "Browser", "icons8\\music-folder", [this] { ToggleBrowser(); })->setCheckable(true);
  action(maSystemLog, "System Log", nullptr, [this] { ShowSystemLog(); });
  action(maTools, "Tools", "icons8\\form", [this] { ShowTools(); });
  action(maDarkMode, "Dark Mode", nullptr, [this] { SwitchDarkMode(); })->setCheckable(true);
  // an engine without scheduled events has nothing to show
  fActions[maEvents]->setVisible(fEngine->GetEventList() != nullptr);
  addActions({fActions[maDeleteItem], fActions[maControlPanel]});
  fActions[maControlPanel]->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_X));

  for (auto& menu : fMenus) menu = new QMenu(this);
  auto button = [&](const std::string& iName, const std::string& iCaption, const char* iImage, QMenu* iMenu,
                    QAction* iAction = nullptr) {
    auto* b = new QToolButton(fToolbar);
    if (iAction) b->setDefaultAction(iAction);
    if (!iCaption.empty()) b->setText(Tr(iCaption));
    if (iImage) b->setIcon(icon(iImage));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setMinimumSize(60, 50);
    if (iMenu) {
      b->setMenu(iMenu);
      b->setPopupMode(iAction ? QToolButton::MenuButtonPopup : QToolButton::InstantPopup);
    }
    b->setObjectName(Q("tb" + iName));
    fToolButtons[iName] = b;
    fToolActions[iName] = fToolbar->addWidget(b);
    return b;
  };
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
  button("Browser", "", nullptr, nullptr, fActions[maBrowser]);
  separator("Separator2");
  button("Tools", "", nullptr, nullptr, fActions[maTools]);
  separator("Separator3");
  button("About", "Skarvel", "skarvel\\main", fMenus[mmAbout]);
}

void TMainForm::CreateMenus() {
  QMenu& insert = *fMenus[mmInsert];
  insert.addAction(fActions[maInsertFiles]);
  insert.addAction(fActions[maInsertPlaylist]);
  QMenu& about = *fMenus[mmAbout];
  about.addAction(fActions[maControlPanel]);
  about.addSeparator();
  about.addAction(fActions[maDarkMode]);
  about.addSeparator();
  about.addAction(fActions[maUserLogin]);
  about.addAction(fActions[maUserLogout]);
  about.addSeparator();
  about.addAction(fActions[maSystemLog]);
  about.addSeparator();
  about.addAction(fActions[maAbout]);
  FillActionsMenu();
}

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
    connect(menu.addAction(Q(caption)), &QAction::triggered, this, [action, caption] {
      if (action->GetOptions().Contains(aoConfirmationDialog) &&
          AskQuestion(TranslateFmt("Run action \"%s\"?", {caption}), {mrYes, mrNo}, mrYes) != mrYes)
        return;
      action->ExecuteAsync(0, 0);
    });
  }
  SetToolButtonShown("Actions", !menu.isEmpty());
}

void TMainForm::FillContentMenus() {
  const int count = PlaylistWindowCount();
  auto add = [this](QMenu& iMenu, const std::string& iText, int iIndex, TPlaylistContentCommand iCommand) {
    connect(iMenu.addAction(Q(iText)), &QAction::triggered, this,
            [this, iIndex, iCommand] { ExecuteContentCommand(iIndex, iCommand); });
  };
  QToolButton* newButton = fToolButtons["New"];
  SetToolButtonShown("New", count > 0);
  if (count == 1) {
    newButton->setMenu(nullptr);
    newButton->setPopupMode(QToolButton::DelayedPopup);
    connect(newButton, &QToolButton::clicked, this, [this] { ExecuteContentCommand(0, pccNew); });
  }
  for (int i = 0; i < count; ++i) {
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

void TMainForm::CreateStatusBar() {
  fStatusBar = new QWidget(this);
  fStatusBar->setObjectName("sbStatus");
  fStatusBar->setFixedHeight(25);
  auto* layout = new QHBoxLayout(fStatusBar);
  layout->setContentsMargins(2, 0, 2, 0);
  for (int i = 0; i < 3; ++i) {
    auto* panel = new QLabel(fStatusBar);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Sunken);
    if (i > 0) panel->setAlignment(Qt::AlignCenter);
    panel->installEventFilter(this);
    fStatusPanels.push_back(panel);
    layout->addWidget(panel, i == 0 ? 1 : 0);
  }
  fStatusPanels[1]->setMinimumWidth(70);
  fStatusPanels[2]->setMinimumWidth(80);
  fStatusPanels[1]->setToolTip(Tr("Double click to switch between ON AIR and OFF AIR"));
  fClockTimer = new QTimer(this);
  fClockTimer->setInterval(100);
  connect(fClockTimer, &QTimer::timeout, this, [this] { UpdateClock(); });
  fClockTimer->start();
  UpdateClock();
}

void TMainForm::UpdateClock() {
  if (fStatusPanels.size() < 3) return;
  const QString text = Q(FormatDateTimeText(fSettings.ClockFormat, Instance().FakeNow()));
  if (fStatusPanels[2]->text() != text) fStatusPanels[2]->setText(text);
}

void TMainForm::UpdateOnAirStatus() {
  if (fStatusPanels.size() < 2) return;
  const bool onAir = Instance().GetOnAir();
  fStatusPanels[1]->setText(Tr(onAir ? "ON AIR" : "OFF AIR"));
  fStatusPanels[1]->setProperty("onAir", onAir);
}

void TMainForm::ToggleOnAir() { SetOnAirConfirmed(Instance(), !Instance().GetOnAir()); }

void TMainForm::ShowLogLine(const TSystemLogEntry& iEntry) {
  if (std::find(fSettings.LogCategories.begin(), fSettings.LogCategories.end(), iEntry.LogLevel) ==
      fSettings.LogCategories.end())
    return;
  fStatusPanels[0]->setText(Q(FormatDateTimeText(fSettings.ClockFormat, iEntry.Timestamp) + ": " + iEntry.LogMessage));
}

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

void TMainForm::UpdateActions() {
  if (!fActions[0]) return;
  TPlaybackTreeView* focused = FocusedTreeView();
  const bool hasItem = focused && focused->currentIndex().isValid();
  fActions[maDeleteItem]->setEnabled(hasItem);
  fActions[maProperties]->setEnabled(hasItem);
  const bool canInsert = fLastFocusedTreeView != nullptr;
  fActions[maInsertFiles]->setEnabled(canInsert);
  fActions[maInsertPlaylist]->setEnabled(canInsert);
  const bool cartwallButton = fCartwallForm && fSettings.CartwallAlwaysShowButton;
  fActions[maCartwall]->setVisible(cartwallButton);
  fActions[maCartwall]->setEnabled(cartwallButton);
  fActions[maCartwall]->setChecked(fCartwallForm && !fSettings.CartwallOwnWindow && fCartwallForm->isVisible());
  fActions[maBrowser]->setVisible(fSettings.BrowserToolbarButton);
  fActions[maBrowser]->setChecked(fBrowserShowHideControl && fBrowserShowHideControl->isVisible());
  fActions[maDarkMode]->setChecked(fSkinManager && fSkinManager->GetMode() == smDark);
  // The instance keeps no signed-in user that a window could read: signing in stays offered.
  fActions[maUserLogout]->setVisible(false);
  // A button whose action is hidden leaves the toolbar with it.
  SetToolButtonShown("Cartwall", fActions[maCartwall]->isVisible());
  SetToolButtonShown("Browser", fActions[maBrowser]->isVisible());
  SetToolButtonShown("Events", fActions[maEvents]->isVisible());
  SetToolButtonShown("Separator2", ToolButtonShown("Actions") || fActions[maCartwall]->isVisible() ||
                                       fActions[maEvents]->isVisible());
}

TPlaybackTreeView* TMainForm::FocusedTreeView() const {
  for (TPlaylistWindow* window : fPlaybackForms)
    if (window && window->View().hasFocus()) return &window->View();
  return nullptr;
}

void TMainForm::UpdateLastFocusedTreeView() {
  if (TPlaybackTreeView* view = FocusedTreeView()) fLastFocusedTreeView = view;
  UpdateActions();
}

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
  }
  return QWidget::eventFilter(iWatched, iEvent);
}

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
        TImportedPlaylistInfo info;
        if (SelectAndImportPlaylist(Instance(), Translate("Open Playlist"), false, nullptr, nullptr, info))
          control->ContentLoadFileData(info.Filename, info.Importer, info.Playlist);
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
        IPlaylistPtr list = Instance().GetFactory().CreatePlaylist();
        if (!SelectAndLoadPlaylist(Instance(), list, Translate(iCommand == pccInsert ? "Insert Playlist" : "Append Playlist"),
                                   nullptr, nullptr, false))
          break;
        const int at = iCommand == pccInsert ? PlaylistWindow(iIndex)->View().CurrentInsertionPoint() : control->GetCount();
        control->InsertList(at, list, false);
        break;
      }
    }
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  UpdateCaption();
}

bool TMainForm::SavePlaylistContent(int iIndex, bool iAs) {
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
    control->ContentSaveAsFile(filename, exporter, nullptr);
    return true;
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
}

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
  switch (AskQuestion(question, {mrYes, mrNo, mrCancel}, mrYes)) {
    case mrCancel: return false;
    case mrNo: return true;
    // A save that did not happen (Save As cancelled, or failed) keeps the playlist as it is.
    default: return SavePlaylistContent(iIndex, false);
  }
}

bool TMainForm::ConfirmSaveAll() {
  for (int i = 0; i < PlaylistWindowCount(); ++i)
    if (!ConfirmSavePlaylist(i)) return false;
  return !fCartwallForm || !fCartwallAdapter || fCartwallAdapter->ConfirmSave(*fCartwallForm);
}

bool TMainForm::CloseQuery() {
  if (fSessionEnding) return true;
  try {
    EnsureUserCanPerformTask(Instance(), utShutdown);
  } catch (const EAbort&) {
    return false;
  } catch (const std::exception&) {
    // An instance without a user session lets everybody close.
  }
  if (fSettings.Options.Contains(mfoCloseConfirmation)) {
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
  if (password.empty()) return true;
  return CheckPassword ? CheckPassword(password) : TPasswordCheckForm::CheckPassword(password);
}

void TMainForm::InsertItemsFromBrowser(const IPlaylistPtr& iItems, int iMode) {
  const int target = fSettings.BrowserInsertTarget;
  if (target < 0 || target >= PlaylistWindowCount() || !iItems || iItems->GetCount() == 0) return;
  if (iMode == bimKeyboard) {
    const Qt::KeyboardModifiers keys = QApplication::queryKeyboardModifiers();
    iMode = keys.testFlag(Qt::ShiftModifier) ? bimTop : keys.testFlag(Qt::ControlModifier) ? bimEnd
                                                                                            : bimInsertionPoint;
  }
  auto control = Control(target);
  TPlaybackTreeView& view = PlaylistWindow(target)->View();
  int index = control->GetCount();
  switch (iMode) {
    case bimInsertionPoint: index = view.CurrentInsertionPoint(); break;
    case bimBeforeNext: index = control->GetNextIndex() < 0 ? control->GetCount() : control->GetNextIndex(); break;
    case bimTop: index = 0; break;
    default: break;
  }
  const IPlaylistItemPtr first = iItems->GetItem(0);
  control->InsertList(index, iItems, false);
  view.Model();
  const int row = view.RowOf(first);
  if (row >= 0) view.scrollTo(view.model()->index(row, 0));
}

void TMainForm::SetBrowserHost(QWidget* iHost) {
  fBrowserHost = iHost;
  PlaceBrowser(iHost);
  UpdateActions();
}

void TMainForm::ToggleBrowser() {
  if (fBrowserShowHideControl) fBrowserShowHideControl->setVisible(!fBrowserShowHideControl->isVisible());
  UpdateActions();
}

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
  TPlaybackTreeView* view = FocusedTreeView();
  if (!view || !view->currentIndex().isValid()) return;
  if (auto item = view->ItemAt(view->currentIndex().row()))
    if (auto windows = Instance().GetService<IItemPropertiesWindows>()) windows->ShowProperties(item);
}

void TMainForm::DeleteSelectedItems() {
  TPlaybackTreeView* view = FocusedTreeView();
  if (!view) return;
  std::vector<IPlaylistItemPtr> items;
  for (const QModelIndex& index : view->selectionModel()->selectedIndexes())
    if (auto item = view->ItemAt(index.row())) items.push_back(item);
  if (items.empty() && view->currentIndex().isValid())
    if (auto item = view->ItemAt(view->currentIndex().row())) items.push_back(item);
  auto control = view->PlaybackControl();
  for (const auto& item : items) control->Remove(item);
}

void TMainForm::InsertFiles() {
  TPlaybackTreeView* view = fLastFocusedTreeView;
  if (!view) return;
  TFileDialogRequest request;
  request.Title = Translate("Insert Files");
  request.Filter = GetAudioFileFilter(Instance());
  request.MultiSelect = true;
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (!answer.Accepted || answer.Files.empty()) return;
  IStringsPtr files = TStringsAdapter::Create();
  for (const auto& file : answer.Files) files->Add(file);
  view->PlaybackControl()->InsertFiles(view->CurrentInsertionPoint(), files, GetFactoryDefaultImportTasks(Instance()));
}

void TMainForm::InsertPlaylist() {
  TPlaybackTreeView* view = fLastFocusedTreeView;
  if (!view) return;
  IPlaylistPtr list = Instance().GetFactory().CreatePlaylist();
  if (SelectAndLoadPlaylist(Instance(), list, Translate("Insert Playlist"), nullptr, nullptr, false))
    view->PlaybackControl()->InsertList(view->CurrentInsertionPoint(), list, false);
}

void TMainForm::ShowSystemLog() {
  if (!fLogViewer) {
    fLogViewer = new TLiveSystemLogViewerForm(Instance(), nullptr);
    fLogViewer->setAttribute(Qt::WA_DeleteOnClose, false);
  }
  fLogViewer->showNormal();
  fLogViewer->raise();
  fLogViewer->activateWindow();
}

void TMainForm::ShowEventScheduler() {
  auto events = fEngine->GetEventList();
  if (!events) return;
  if (!fEventScheduler) {
    fEventScheduler = new TEditEventListForm(this, Instance(), events);
    fEventScheduler->setAttribute(Qt::WA_DeleteOnClose, true);
    connect(fEventScheduler, &QObject::destroyed, this, [this] {
      fEventScheduler = nullptr;
      // the window edits the live list: closing it keeps what it holds for the next start
      fEngine->SaveEventList();
    });
  }
  fEventScheduler->showNormal();
  fEventScheduler->raise();
  fEventScheduler->activateWindow();
}

void TMainForm::ShowTools() {
  if (fToolsForm->DockedCount() == 0) {
    if (QToolButton* button = ToolButton("Tools")) fMenus[mmTools]->popup(button->mapToGlobal(QPoint(0, button->height())));
    return;
  }
  fToolsForm->showNormal();
  fToolsForm->raise();
}

void TMainForm::SwitchDarkMode() {
  if (!fSkinManager) return;
  const bool dark = fSkinManager->GetMode() != smDark;
  fSkinManager->SetMode(dark ? smDark : smLight);
  if (auto config = Instance().GetConfig()) config->WriteOnOff("preferences", "General", "DarkMode", dark);
  UpdateActions();
}

void TMainForm::UserLogin() {
  TSignInForm form(this);
  if (form.exec() != QDialog::Accepted) return;
  try {
    Instance().RequireService<IUserSession>()->UserLogin(form.User(), form.Password());
  } catch (const std::exception& e) {
    ShowSignInError(e.what());
  }
}

void TMainForm::UserLogout() {}

void TMainForm::ShowMessage(const std::string& iText) {
  GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), iText, mbiInformation, {mrOK}, mrOK});
}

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
      .WithHelp("Opens the Event Scheduler window");
  set.Verb("SHOWMESSAGE", TCommandShape::Text("<text>"),
           [](TMainForm& f, const TCommandCall& c) { f.ShowMessage(c.Arguments); })
      .WithHelp("Shows the text in a message box on the playout's screen");
  return set.Build();
}

void TMainForm::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseInstanceForm::DoProcessMessage(iMessage);
  switch (iMessage.MessageType) {
    case MSG_SYSTEMLOG_LOG:
      if (auto entry = std::dynamic_pointer_cast<TDataWrapper<TSystemLogEntry>>(iMessage.ExtData))
        ShowLogLine(entry->Data());
      break;
    case MSG_INSTANCE_ONAIRCHANGE: UpdateOnAirStatus(); break;
    case MSG_SKIN_CHANGE:
      if (fProgressPanel) fProgressPanel->LoadSkin();
      break;
    default:
      if (fContentInfo && iMessage.Sender == std::dynamic_pointer_cast<IObservable>(fContentInfo)->GetObjectID())
        UpdateCaption();
      break;
  }
}

void TMainForm::showEvent(QShowEvent* iEvent) {
  QWidget::showEvent(iEvent);
  if (!fFirstShow) return;
  fFirstShow = false;
  // The start runs once the window is on screen, as a queued call.
  QTimer::singleShot(0, this, [this] { FirstShow(); });
}

void TMainForm::FirstShow() {
  if (fSettings.Monitor == 0) {
    if (auto config = Instance().GetConfig()) RestoreFormPosition(*config, "MainWindow", fPlacement);
  } else {
    const auto monitors = fPlacement.MonitorBounds();
    if (!monitors.empty()) {
      const size_t index = static_cast<size_t>(std::clamp(fSettings.Monitor, 1, static_cast<int>(monitors.size())) - 1);
      move(monitors[index].Left, monitors[index].Top);
      showMaximized();
    }
  }
  if (fCartwallForm && fCartwallAdapter) {
    try {
      fCartwallAdapter->LoadDefaultPreset(*fCartwallForm);
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
    if (fSettings.CartwallOwnWindow) {
      fCartwallAdapter->FitHeight(*fCartwallForm);
      fCartwallForm->show();
    }
  }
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

void TMainForm::closeEvent(QCloseEvent* iEvent) {
  if (!CloseQuery()) {
    iEvent->ignore();
    return;
  }
  if (auto log = Instance().GetSystemLog()) log->Log(lcInfo, "Playout application closing");
  iEvent->accept();
  emit Closed();
}

void TMainForm::SaveAndRelease() {
  if (fClosed) return;
  fClosed = true;
  disconnect(fFocusConnection);
  fCommandsServed.reset();
  fCommandSet.reset();
  if (fClockTimer) fClockTimer->stop();
  if (TMessageQueue* queue = MessageQueue()) {
    if (auto log = std::dynamic_pointer_cast<TSystemLog>(Instance().GetSystemLog())) queue->EndObserve(log);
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
  }
  delete fLogViewer;
  fLogViewer = nullptr;
  // closing saves the event list, while the engine is still there
  delete fEventScheduler;
  // The screen objects' wrappers free their forms: before this window frees its children.
  fToolWindowForms.clear();
  fToolWindows.reset();
  if (fSettings.CartwallOwnWindow) delete fCartwallForm;
  fCartwallForm = nullptr;
  for (auto& row : fPlayers) {
    for (auto* panel : row) delete panel;
    row.clear();
  }
  for (auto*& window : fPlaybackForms) {
    delete window;
    window = nullptr;
  }
  FormDestroy();
}

}  // namespace skarvel
