/*
 * Builds and runs the library window of one database, with station tabs, a folder tree, an item
 * list and a status bar. The constructor creates the model, then the widgets, then applies the
 * stored preferences, and only after that attaches commands and extensions, which so meet a
 * finished window. Station choices from tabs and menu pass through SwitchStation, which brings
 * model, pages, tabs and listeners into line; fDontSwitchStation keeps the tabs' own signals from
 * starting another switch meanwhile. Guarded turns a failed step into a message and lets the
 * window go on. The destructor cuts the connections first, saves the preferences and drops the
 * model last.
 */
#include "GUI/DB/DBMainForm.h"

#include <QActionGroup>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QSplitter>
#include <QTabWidget>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "DB/DBAccess.h"
#include "DB/DBPermissions.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/DB/DBMainFormExtension.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/DB/DBMainFormPages.h"
#include "GUI/DB/DBPlaylistPage.h"
#include "GUI/Framework/ElidedLabel.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SignIn.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Main/VTOpenCommand.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel {

namespace {

// The double-click modes as the preferences name them, in button order.
const char* const DoubleClickModeKeys[] = {"Edit", "PFL", "InsertPlaylist", "InsertPlayout"};

// A group's station tabs: when the group does not hold the station shown,
// no tab looks chosen (a tab bar with tabs always has a current one).
class TStationTabBar final : public QTabBar {
 public:
  using QTabBar::QTabBar;
  // Changes the look only: the bar keeps its current index, so code that reads it still finds a
  // tab.
  void SetNoneChosen(bool iNone) {
    if (fNoneChosen == iNone) return;
    fNoneChosen = iNone;
    update();
  }
  // Asks the same initStyleOption that the painting uses, so the answer matches what is drawn.
  bool LooksChosen(int iTab) const {
    QStyleOptionTab option;
    initStyleOption(&option, iTab);
    return option.state.testFlag(QStyle::State_Selected);
  }

 protected:
  void initStyleOption(QStyleOptionTab* oOption, int iTab) const override {
    QTabBar::initStyleOption(oOption, iTab);
    if (fNoneChosen) oOption->state &= ~QStyle::State_Selected;
  }

 private:
  bool fNoneChosen = false;
};

}  // namespace

// iAccess must not be null, as the body uses it at once. A window with a parent counts as a
// sub-window, which neither applies nor stores the dark mode.
TDBMainForm::TDBMainForm(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess, QWidget* iParent)
    : QMainWindow(iParent),
      TBaseInstanceForm(iInstance, QtMessageLoop()),
      fInstance(iInstance),
      fAccess(std::move(iAccess)),
      fSubWindow(iParent != nullptr) {
  fStation = fAccess->GetDefaultStation();
  try {
    fUserLevel = fAccess->GetDBPermissions()->GetUserLevel();
    fMayDownloadFiles = fAccess->GetDBPermissions()->GeneralPermissions.Contains(gpDownloadFiles);
  } catch (const std::exception& e) {
    // Without the user's level the window only shows.
    if (auto log = fInstance.GetSystemLog())
      log->Log(lcWarning, TranslateFmt("Cannot read the user's permissions: %s", {e.what()}));
  }
  try {
    fSkinManager = GetInstanceSkinManager(fInstance);
  } catch (const std::exception&) {
    fSkinManager = nullptr;  // without the GUI's core module the window keeps the built-in look
  }
  fModel = std::make_unique<TDBItemListModel>(fAccess, fStation);
  // One column per standard attribute: the instance's, then the database's own.
  std::vector<TDBItemListModel::TAttributeColumn> attributes;
  // The first definition of a name wins: Title and Year from the instance, then Year and Mood from
  // the database, give Title, Year, Mood, with the instance's kind for Year. A null list adds
  // nothing, and attributes without a name are skipped.
  auto addAttributes = [&](const IStandardAttributeListPtr& iList) {
    for (int i = 0; iList && i < iList->GetCount(); ++i) {
      IStandardAttributePtr attribute = iList->GetItem(i);
      const std::string name = attribute->GetName();
      if (!name.empty() && std::none_of(attributes.begin(), attributes.end(),
                                        [&](const auto& iColumn) { return iColumn.Name == name; }))
        attributes.push_back({name, attribute->GetKind()});
    }
  };
  addAttributes(fInstance.GetStandardAttributes());
  // If the database's list cannot be read, the user sees the error and the columns gathered so far
  // are still used.
  Guarded([&] { addAttributes(fAccess->GetStandardAttributes()); });
  fModel->SetAttributeColumns(std::move(attributes));
  try {
    if (auto modules = fInstance.GetModules())
      if (auto module = std::dynamic_pointer_cast<ICoreGUIModule>(modules->Find(ICoreGUIModule::IID, false)))
        fModel->SetItemTypeColors(module->GetItemTypeColors());
  } catch (const std::exception&) {
    // Without the core GUI module the rows keep their own colours only.
  }

  auto* central = new QWidget(this);
  auto* centralLayout = new QVBoxLayout(central);
  centralLayout->setContentsMargins(0, 0, 0, 0);
  centralLayout->setSpacing(0);
  fGroupTabs = new QTabBar(central);
  fGroupTabs->setExpanding(false);
  fGroupTabs->setDrawBase(false);
  fStationTabs = new TStationTabBar(central);
  fStationTabs->setExpanding(false);
  centralLayout->addWidget(fGroupTabs);
  centralLayout->addWidget(fStationTabs);
  auto* splitter = new QSplitter(central);
  // The splitter is not added to the central layout here; it is handed to the pages object, whose
  // tab widget fills that layout.
  auto* pages = new TDBMainFormPages(*this, fInstance, fAccess, splitter);
  // The library, the playlist and the pages that modules add.
  fPages = pages->Tabs();
  centralLayout->addWidget(fPages, 1);
  fBrowser = CreateBrowserTree(splitter);
  fBrowser->setHeaderHidden(true);
  auto* right = new QWidget(splitter);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  BuildSearchField(right);
  rightLayout->addWidget(fSearch);
  BuildItemList(right);
  rightLayout->addWidget(fList);
  BuildPreviewBar(right);
  rightLayout->addWidget(fPreviewBar);
  splitter->addWidget(fBrowser);
  splitter->addWidget(right);
  // Only the right side stretches, so a wider window gives its extra width to the item list and
  // the tree keeps its own.
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({240, 900});
  setCentralWidget(central);
  fProgressBar = new QProgressBar(this);
  // The fixed range lets TStatusBarProgress scale a 64-bit count to the bar's int values.
  fProgressBar->setRange(0, 1000);
  fProgressBar->setTextVisible(false);
  fProgressBar->setFixedWidth(135);
  fProgressBar->hide();
  statusBar()->addWidget(fProgressBar);
  // Cut to the window: a long error never widens it.
  fStatus = new TElidedLabel(this);
  statusBar()->addWidget(fStatus, 1);

  BuildMenus();
  ConnectLibrary();
  UseDesktopDialogs();

  // From here on the order matters: BuildStations fills fStationMenu and ReadPreferences sets
  // fRecursiveAction, so both must exist by now, and UpdateCaption needs the stations that
  // BuildStations has read.
  resize(1200, 720);
  BuildStations();
  UpdateCaption();
  BuildBrowser();
  ReadPreferences();
  Navigate(bkEverything);
  // Connected after the first Navigate, so these connections do not fire while the window is being
  // set up; the UpdateActions call below sets the first state.
  connect(fList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
  connect(fList->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateActions(); });
  connect(qApp, &QApplication::focusChanged, this, [this] { UpdateActions(); });
  UpdatePFLControls();
  UpdateActions();
  UpdateInboxCaption();
  DoLoadSkin();
  FollowSkinChanges(*this);

  // Commands are served only if the instance offers a router. They call into the form, hence their
  // place near the end.
  if (auto router = fInstance.GetService<ICommandRouter>()) {
    fCommandSet = router->RegisterCommands(CommandSet());
    fCommandsServed = AttachCommandOwner(*fCommandSet, *this, GetMessageHandle());
    fVTOpenHost = std::make_unique<TVTOpenCommandHost>(fInstance, *this, Translate("the database manager"),
                                                       GetMessageHandle(), [this] { OpenVoiceTracking(); });
  }
  AttachExtensions();
}

// Lower AttachOrder values come first, and the stable sort keeps the factory's order among equal
// ones: 20, 10, 20 attaches the second, then the first, then the third. Each extension is guarded
// by itself, so one that fails does not keep the later ones out.
void TDBMainForm::AttachExtensions() {
  std::vector<std::shared_ptr<IDBMainFormExtension>> extensions;
  for (const auto& c : fInstance.GetFactory().GetClasses(IDBMainFormExtension::IID))
    if (auto extension = std::dynamic_pointer_cast<IDBMainFormExtension>(c)) extensions.push_back(extension);
  std::stable_sort(extensions.begin(), extensions.end(),
                   [](const auto& a, const auto& b) { return a->AttachOrder() < b->AttachOrder(); });
  for (const auto& extension : extensions)
    // A page that cannot be made is missing; the library works without it.
    Guarded([&] { extension->AttachTo(*this); });
}

void TDBMainForm::AddPage(QWidget* iPage, const QString& iCaption) { fPages->addTab(iPage, iCaption); }

// Does nothing while no listener is set.
void TDBMainForm::ShowItemReport(const std::string& iItemID, TDateTime iFirstDay, TDateTime iLastDay) {
  if (fOnItemReport) fOnItemReport(iItemID, iFirstDay, iLastDay);
}

void TDBMainForm::SetOnAdvertisingSettings(std::function<void()> iEvent) {
  fOnAdvertisingSettings = std::move(iEvent);
  // Runs after the handler is stored, so the tool actions are judged by the new one.
  UpdateToolActions();
}

TCommandSet TDBMainForm::CommandSet() {
  TCommandSetBuilder<TDBMainForm> set("DATABASE MANAGER");
  // Every open database window takes the command, each for its own database.
  set.Set().EveryOwner = true;
  // Group(0) is the pattern's one bracket, so "DB EDIT 1234" opens the editor for item 1234. The
  // pattern takes no blanks within an ID.
  set.Verb("DB EDIT", TCommandShape::Pattern("(\\S+)", "<item ID>"),
           [](TDBMainForm& iForm, const TCommandCall& iCall) { iForm.OpenItemEditor(iCall.Group(0)); })
      .WithHelp("Opens the properties of the database item with this ID in the database manager", "1234");
  return set.Build();
}

TDBMainForm::~TDBMainForm() {
  // The application object outlives this window; a focus change during the teardown would still
  // call UpdateActions.
  disconnect(qApp, nullptr, this, nullptr);
  // Nothing tells of the list while it goes.
  OnShowStatus = nullptr;
  if (fList->selectionModel()) disconnect(fList->selectionModel(), nullptr, this, nullptr);
  // Commands act on this form, so serving them ends before the parts they use are taken down.
  fCommandsServed.reset();
  fVTOpenHost.reset();
  StopPFL();
  // Has to run while the model and the list's header are intact, since the item colours and the
  // column layout are read from them. No exception may leave a destructor, hence the catch.
  try {
    WritePreferences();
  } catch (const std::exception& e) {
    // The window closes all the same; the preferences stay as they were stored.
    if (auto log = fInstance.GetSystemLog())
      log->Log(lcWarning, TranslateFmt("Cannot save the database manager's preferences: %s", {e.what()}));
  }
  // The view lets go of the model before the model is deleted.
  fList->setModel(nullptr);
  fModel.reset();
}

// The database ID in the name keeps the settings of different databases apart.
std::string TDBMainForm::PreferencesSection() const { return "DBMain " + fAccess->GetDatabaseID(); }

void TDBMainForm::ReadPreferences() {
  auto config = fInstance.GetConfig();
  if (!config) return;
  const std::string section = PreferencesSection();
  const std::string mode = config->ReadString("preferences", section, "DoubleClickMode", "");
  // Inserting into the playout waits until the window has a playout to insert into.
  fWantPlayoutMode = mode == DoubleClickModeKeys[dcmInsertPlayout];
  // Only the preview mode is restored at once. Any other stored text, an unknown one included,
  // gives dcmProperties; a wish for the playout mode is kept in fWantPlayoutMode.
  SetDoubleClickMode(mode == DoubleClickModeKeys[dcmPreview] ? dcmPreview : dcmProperties);
  fRecursiveAction->setChecked(config->ReadOnOff("preferences", section, "RecursiveFolders", false));
  const std::string colors = config->ReadString("preferences", section, "ShowItemColors", "Off");
  // An unknown text counts as "Off".
  SetItemColors(colors == "Row"           ? TDBItemListModel::icRow
                : colors == "FirstColumn" ? TDBItemListModel::icFirstColumn
                                          : TDBItemListModel::icOff);
  SetFilterMode(config->ReadString("preferences", section, "SearchMode", "Search") == "Filter");
  SetSearchFields(TEnumSet<TDatabaseSearchFields>::FromConfig(
      config, "preferences", section + " SearchFields",
      TEnumSet<TDatabaseSearchFields>::FromIntegerSet(DefaultSearchFields)));
  // The dark look is the database manager's own choice only in its own run mode.
  if (!fSubWindow && fSkinManager && config->ReadOnOff("preferences", "General", "DarkMode", false))
    fSkinManager->SetMode(smDark);
  LoadTreeHeaderSettings(*config, "preferences", "DBMainLibrary " + fAccess->GetDatabaseID(),
                         *fList->horizontalHeader(), "");
}

void TDBMainForm::WritePreferences() {
  auto config = fInstance.GetConfig();
  if (!config) return;
  const std::string section = PreferencesSection();
  // The mode is used as an index, so the enum and DoubleClickModeKeys must keep the same order;
  // ReadPreferences compares with the same array.
  config->WriteString("preferences", section, "DoubleClickMode", DoubleClickModeKeys[DoubleClickMode()]);
  config->WriteOnOff("preferences", section, "RecursiveFolders", RecursiveFolders());
  // Indexed by the model's colour mode: icOff, icRow and icFirstColumn have to be 0, 1 and 2 for
  // these names to fit.
  const char* const colorKeys[] = {"Off", "Row", "FirstColumn"};
  config->WriteString("preferences", section, "ShowItemColors", colorKeys[fModel->ItemColors()]);
  config->WriteString("preferences", section, "SearchMode", fFilterMode ? "Filter" : "Search");
  TEnumSet<TDatabaseSearchFields>::ToConfig(config, "preferences", section + " SearchFields", SearchFields());
  if (!fSubWindow && fSkinManager)
    config->WriteOnOff("preferences", "General", "DarkMode", fSkinManager->GetMode() == smDark);
  SaveTreeHeaderSettings(*config, "preferences", "DBMainLibrary " + fAccess->GetDatabaseID(),
                         *fList->horizontalHeader(), "");
  // A window that was never shown never restored its position either; saving then would replace
  // the stored one with a meaningless placement.
  if (!fFirstShow) SaveFormPosition(*config, "DBMain", fPlacement);
}

// The position is restored on the first show only, so hiding and showing the window again keeps it
// where the user put it.
void TDBMainForm::showEvent(QShowEvent* iEvent) {
  QMainWindow::showEvent(iEvent);
  if (!fFirstShow) return;
  fFirstShow = false;
  if (auto config = fInstance.GetConfig()) RestoreFormPosition(*config, "DBMain", fPlacement);
}

// If the stations cannot be read the list stays empty, and as with a single station the menu and
// both tab rows are hidden. The row of groups also needs more than one group.
void TDBMainForm::BuildStations() {
  try {
    fStations = fAccess->GetStations();
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  fStationGroups = BuildDBStationGroups(fStations);
  const bool several = fStations.size() > 1;
  fStationMenuAction->setVisible(several);
  fStationTabs->setVisible(several);
  fGroupTabs->setVisible(several && fStationGroups.size() > 1);
  if (!several) return;
  fDontSwitchStation = true;
  for (const auto& group : fStationGroups)
    fGroupTabs->addTab(group.Name == "All" ? DBText("All") : QString::fromStdString(group.Name));
  fGroupTabs->setCurrentIndex(0);
  FillStationTabs(0);
  auto* choice = new QActionGroup(this);
  for (const auto& station : fStations) {
    QAction* entry = fStationMenu->addAction(QString::fromStdString(station.Name));
    entry->setCheckable(true);
    entry->setChecked(station.ID == fStation);
    entry->setData(QString::fromStdString(station.ID));
    choice->addAction(entry);
    // triggered reports a user's choice but not setChecked, so SwitchStation can update the check
    // marks without being called again. The ID is captured by copy, as the loop variable does not
    // outlive the loop.
    connect(entry, &QAction::triggered, this, [this, id = station.ID] { SwitchStation(id); });
  }
  fDontSwitchStation = false;
  // Choosing a group only refills the station tabs; the station shown stays until one of them is
  // chosen.
  connect(fGroupTabs, &QTabBar::currentChanged, this, [this](int iGroup) {
    if (!fDontSwitchStation) FillStationTabs(iGroup);
  });
  // Translates a tab into a station through the current group. One click can arrive through both
  // signals below; once the first has switched, the second finds fStation equal and does nothing.
  // A click beside the tabs brings -1 and is ignored.
  auto switchToTab = [this](int iTab) {
    const int group = fGroupTabs->currentIndex();
    if (fDontSwitchStation || group < 0 || group >= static_cast<int>(fStationGroups.size())) return;
    const auto& stations = fStationGroups[static_cast<size_t>(group)].Stations;
    if (iTab >= 0 && iTab < static_cast<int>(stations.size()) && stations[static_cast<size_t>(iTab)].ID != fStation)
      SwitchStation(stations[static_cast<size_t>(iTab)].ID);
  };
  // A click counts also on the tab a group shows current without holding the station shown.
  connect(fStationTabs, &QTabBar::currentChanged, this, switchToTab);
  connect(fStationTabs, &QTabBar::tabBarClicked, this, switchToTab);
}

// The group's stations as tabs, the current one selected, without switching.
void TDBMainForm::FillStationTabs(int iGroup) {
  if (iGroup < 0 || iGroup >= static_cast<int>(fStationGroups.size())) return;
  const TDBStationGroup& group = fStationGroups[static_cast<size_t>(iGroup)];
  // The flag is put back rather than cleared, because SwitchStation calls this with the flag set
  // and still needs it afterwards.
  const bool wasFilling = fDontSwitchStation;
  fDontSwitchStation = true;
  while (fStationTabs->count() > 0) fStationTabs->removeTab(0);
  for (const auto& station : group.Stations) fStationTabs->addTab(QString::fromStdString(station.Name));
  // -1 when the group lacks the station shown: tab 0 then becomes current, as Qt wants one, but is
  // drawn as not chosen.
  const int shown = group.IndexOfStation(fStation);
  fStationTabs->setCurrentIndex(std::max(shown, 0));
  static_cast<TStationTabBar*>(fStationTabs)->SetNoneChosen(shown < 0);
  fDontSwitchStation = wasFilling;
}

// Unknown IDs are ignored. Passing the station already shown is allowed: it asks nothing and sets
// the model, pages, menu and tabs to it once more.
void TDBMainForm::SwitchStation(const std::string& iStation) {
  if (fDontSwitchStation) return;
  if (std::none_of(fStations.begin(), fStations.end(), [&](const TDBStationInfo& s) { return s.ID == iStation; }))
    return;
  // A changed hour of the old station is saved or dropped first; Cancel keeps the station.
  TDBMainFormPages* pages = TDBMainFormPages::Of(*this);
  if (iStation != fStation && pages && !pages->AskSavePlaylist()) {
    // Puts the tabs and the menu back on the old station. In this inner call the ID equals
    // fStation, so the question is not repeated and the recursion ends after one level.
    SwitchStation(fStation);
    return;
  }
  fStation = iStation;
  fModel->SetStation(iStation);
  if (pages) pages->SetStation(iStation);
  UpdateCaption();
  for (QAction* entry : fStationMenu->actions())
    if (entry->isCheckable()) entry->setChecked(entry->data().toString().toStdString() == iStation);
  // Without the flag, changing the group below would fill the station tabs through the signal and
  // then again by the direct call.
  fDontSwitchStation = true;
  // The current group is kept if it holds the station; otherwise, as after a choice from the menu,
  // the first group is shown.
  int group = fGroupTabs->currentIndex();
  if (group < 0 || group >= static_cast<int>(fStationGroups.size()) ||
      fStationGroups[static_cast<size_t>(group)].IndexOfStation(iStation) < 0) {
    fGroupTabs->setCurrentIndex(0);
    group = 0;
  }
  FillStationTabs(group);
  fDontSwitchStation = false;
  fStatus->setText(DBText("Loading..."));
  // Listeners come last, when model, pages and tabs agree on the station. Each is guarded, so one
  // that fails does not silence the rest.
  for (const TStationEvent& event : fOnStationChanged) Guarded([&] { event(iStation); });
}

// Instance "Studio", database "Main" and station "North" give "Studio - SkarvelDB - Main - North".
// The database ID stands in for an empty caption, an empty instance name is left out, and the
// station appears only if there are several.
void TDBMainForm::UpdateCaption() {
  const std::string databaseCaption = fAccess->GetDatabaseCaption();
  std::string caption = "SkarvelDB - " + (databaseCaption.empty() ? fAccess->GetDatabaseID() : databaseCaption);
  if (fStations.size() > 1)
    for (const auto& station : fStations)
      if (station.ID == fStation) caption += " - " + station.Name;
  if (const std::string name = fInstance.GetInstanceName(); !name.empty()) caption = name + " - " + caption;
  setWindowTitle(QString::fromStdString(caption));
}

bool TDBMainForm::StationTabLooksChosen(int iTab) const {
  // The cast is unchecked and relies on the constructor creating fStationTabs as a TStationTabBar.
  return static_cast<const TStationTabBar*>(fStationTabs)->LooksChosen(iTab);
}

// A handler that returns true consumes the event; otherwise it goes on to the base class.
bool TDBMainForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  if (iWatched == fBrowser->viewport()) return BrowserEvent(iEvent) || QMainWindow::eventFilter(iWatched, iEvent);
  if (iWatched == fPreviewBar) return PreviewBarEvent(iEvent) || QMainWindow::eventFilter(iWatched, iEvent);
  if (iWatched == fList->viewport()) return ItemListEvent(iEvent) || QMainWindow::eventFilter(iWatched, iEvent);
  return QMainWindow::eventFilter(iWatched, iEvent);
}

void TDBMainForm::ShowError(const std::string& iText) {
  GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), iText, mbiError, {mrOK}, mrOK});
}

// Returns false after showing the error. What the task did before it failed is not undone, and
// only exceptions derived from std::exception are caught.
bool TDBMainForm::Guarded(const std::function<void()>& iTask) {
  try {
    iTask();
    return true;
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
}

// Takes the untranslated text, whereas ShowError expects a finished one. Any answer other than Yes
// counts as a refusal.
bool TDBMainForm::Confirm(const std::string& iText) {
  return GetMessageDialogService()->ShowMessageBox(
             {GetApplicationTitle(), Translate(iText), mbiQuestion, {mrYes, mrNo}, mrNo}) == mrYes;
}

namespace {

// What the steps of a status-bar progress report: nothing of their own.
class TSilentStep final : public IProgressIndicator,
                          public IProgressIndicatorAccess,
                          public ISimpleProgressIndicatorAccess,
                          public std::enable_shared_from_this<TSilentStep> {
 public:
  // One object plays the indicator and its access, so the start methods hand out the object
  // itself. shared_from_this requires that a shared_ptr already owns it, which make_shared in
  // TStatusBarProgress sees to.
  IProgressIndicatorAccessPtr StartProgress() override { return shared_from_this(); }
  IProgressIndicatorAccessPtr StartProgressWithCount(int64_t, TProgressRateMode) override { return shared_from_this(); }
  IProgressIndicatorAccessPtr StartProgressWithItems(const IStringsPtr&) override { return shared_from_this(); }
  ISimpleProgressIndicatorAccessPtr StartSimpleProgress(int64_t, TProgressRateMode) override {
    return shared_from_this();
  }
  IProgressIndicatorPtr CreateProgressIndicator(const std::string&, bool, TAutoClose) override {
    return shared_from_this();
  }
  // A silent step still puts its questions to the user, since the answer decides how the work goes
  // on.
  TAbortRetryIgnore QueryAbortRetryIgnore(const std::string& iMessage) override {
    return AskAbortRetryIgnore(iMessage);
  }
  void SetResult(const std::string&) override {}
  void SetError(const std::string&) override {}
  void SetCurrentItem(const std::string&) override {}
  void SetPosition(int64_t) override {}
  void StepIt() override {}
};

// Shows one progress in the form's status bar and disables the form meanwhile. The end is tied to
// the object's life: releasing the last pointer restores the form, also when the work ended with
// an exception.
class TStatusBarProgress final : public IProgressIndicator,
                                 public IProgressIndicatorAccess,
                                 public ISimpleProgressIndicatorAccess,
                                 public std::enable_shared_from_this<TStatusBarProgress> {
 public:
  TStatusBarProgress(QWidget* iForm, QProgressBar* iBar, QLabel* iStatus, std::string iTitle)
      : fForm(iForm), fBar(iBar), fStatus(iStatus), fTitle(std::move(iTitle)) {}
  // An indicator that never started has changed nothing to restore. The QPointers turn null when
  // Qt deletes a widget, so the form may be gone before this object.
  ~TStatusBarProgress() override {
    if (!fStarted) return;
    if (fBar) fBar->hide();
    if (fStatus) fStatus->setText(fSavedStatus);
    if (fForm) fForm->setEnabled(true);
  }
  IProgressIndicatorAccessPtr StartProgress() override { return Start(0); }
  IProgressIndicatorAccessPtr StartProgressWithCount(int64_t iCount, TProgressRateMode) override {
    return Start(iCount);
  }
  IProgressIndicatorAccessPtr StartProgressWithItems(const IStringsPtr& iItems) override {
    return Start(iItems ? iItems->GetCount() : 0);
  }
  ISimpleProgressIndicatorAccessPtr StartSimpleProgress(int64_t iMax, TProgressRateMode) override {
    Start(iMax);
    return shared_from_this();
  }
  IProgressIndicatorPtr CreateProgressIndicator(const std::string&, bool, TAutoClose) override {
    // A step counts when it is created, not when it is done: with a count of 4, the first one
    // already moves the bar to 250.
    StepIt();
    return std::make_shared<TSilentStep>();
  }
  TAbortRetryIgnore QueryAbortRetryIgnore(const std::string& iMessage) override {
    return AskAbortRetryIgnore(iMessage);
  }
  void SetResult(const std::string&) override {}
  void SetError(const std::string&) override {}
  void SetCurrentItem(const std::string&) override {}
  // Scales to 0 to 1000, adding half of fMax to round: 2 of 3 gives (2000 + 1) / 3 = 667. Negative
  // positions show as 0 and those beyond the maximum as 1000. The position is kept even without a
  // bar or a maximum, so that StepIt can count on from it.
  void SetPosition(int64_t iValue) override {
    fPosition = iValue;
    if (fMax <= 0 || !fBar) return;
    const int shown = static_cast<int>(
        std::min<int64_t>(1000, (std::max<int64_t>(iValue, 0) * 1000 + fMax / 2) / fMax));
    // With a million steps the shown value changes about once in a thousand, so most calls end
    // here without touching the bar.
    if (shown == fShown) return;
    fShown = shown;
    fBar->setValue(shown);
  }
  void StepIt() override { SetPosition(fPosition + 1); }

 private:
  IProgressIndicatorAccessPtr Start(int64_t iMax) {
    // A second start would save the title as the former status text, and the destructor could no
    // longer bring back the real one.
    if (fStarted) throw EAssertionFailed("The progress has started already");
    fStarted = true;
    fMax = iMax;
    // Without a known count the bar stays hidden and only the title tells of the work.
    if (fMax > 0 && fBar) {
      fBar->setValue(0);
      fBar->show();
    }
    if (fStatus) {
      fSavedStatus = fStatus->text();
      fStatus->setText(QString::fromStdString(fTitle));
      // Draws the title at once; an ordinary update would wait for the event loop, which the work
      // may not reach for a while.
      fStatus->repaint();
    }
    if (fForm) fForm->setEnabled(false);
    return shared_from_this();
  }

  QPointer<QWidget> fForm;
  QPointer<QProgressBar> fBar;
  QPointer<QLabel> fStatus;
  std::string fTitle;
  bool fStarted = false;
  QString fSavedStatus;
  int64_t fMax = 0;
  int64_t fPosition = 0;
  int fShown = 0;
};

}  // namespace

// Nothing shows until one of the start methods is called. The caller has to keep the pointer for
// as long as the progress is to show.
IProgressIndicatorPtr TDBMainForm::CreateProgressIndicator(const std::string& iTitle) {
  return std::make_shared<TStatusBarProgress>(this, fProgressBar, fStatus, Translate(iTitle));
}

}  // namespace skarvel
