/*
 * Runs a pane that holds several browsers and shows one at a time. The base class owns the browser
 * list, the toolbar, the Add menu, the commands and the presets; the two derived classes present
 * the pages, one as tabs, the other as a stack with a header and buttons. AddBrowser and
 * DeleteBrowser are the way in and out: they change the list first and then call the page hooks,
 * so list indexes and page positions stay equal. Selections travel from a browser's OnInsert
 * through Insert to the host's own OnInsert.
 */
#include "GUI/Browsers/BrowserHost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/text/Tools.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/FileNames.h"

namespace fs = std::filesystem;

namespace skarvel {

namespace {
// A menu entry shows "&" as itself.
QString MenuText(const std::string& iText) { return QString::fromStdString(iText).replace("&", "&&"); }
}  // namespace

// ---------------------------------------------------------------- the base

TBaseBrowserHostForm::TBaseBrowserHostForm(QWidget* iOwner, IInstanceData& iInstance,
                                           const TBrowserHostOptions& iOptions)
    : QWidget(iOwner),
      TBaseInstanceForm(iInstance, QtMessageLoop()),
      fOptions(ReadBrowserOptions(iInstance)),
      fToolbar(new QToolBar(this)),
      fAddMenu(new QMenu(this)),
      fHeaderMenu(new QMenu(this)),
      fMainPanel(new QWidget(this)) {
  setWindowTitle(TranslatedText("Browser"));
  if (fOptions.Contains(boSeparateWindow)) {
    setWindowFlag(Qt::Window);
    if (fOptions.Contains(boAlwaysOnTop)) setWindowFlag(Qt::WindowStaysOnTopHint);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  fToolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // DoLoadSkin shows and hides these actions by position: 0 is Refresh, 1 Add, 2 Close. An action
  // added or moved among them has to be followed there.
  fToolbar->addAction(TranslatedText("Refresh"), this, [this] { RefreshClick(); });
  QAction* add = fToolbar->addAction(TranslatedText("Add"));
  add->setMenu(fAddMenu);
  if (auto* button = qobject_cast<QToolButton*>(fToolbar->widgetForAction(add)))
    button->setPopupMode(QToolButton::InstantPopup);
  fToolbar->addAction(TranslatedText("Close"), this, [this] { CloseClick(); });
  fToolbar->setObjectName("tbMain");
  layout->addWidget(fToolbar);
  auto* panelLayout = new QVBoxLayout(fMainPanel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fMainPanel, 1);
  fHeaderMenu->addAction(TranslatedText("Rename"), this, [this] { RenameBrowser(GetIndex()); });
  BuildAddMenu();
  FollowSkinChanges(*this);
  // Inside a base constructor a virtual call reaches this class's version, not a derived one. That
  // is why TNewBrowserHostForm calls DoLoadSkin again at the end of its own constructor.
  DoLoadSkin();
  // Commands are served when the options ask for it and the instance has a command router and the
  // host a message queue. Otherwise this step is skipped, and the host is still usable through its
  // toolbar and menus.
  if (iOptions.ServeCommands)
    if (auto router = iInstance.GetService<ICommandRouter>(); router && MessageQueue()) {
      fCommandSet = router->RegisterCommands(CommandSet());
      fCommandsServed = AttachCommandOwner(*fCommandSet, *this, GetMessageHandle());
    }
  resize(260, 420);
}

void TBaseBrowserHostForm::DetachChildSignals() {
  // Commands stop first, then the signals of the child widgets at any depth, so neither can call
  // into members that are being destroyed.
  fCommandsServed.reset();
  for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
}

TBaseBrowserHostForm::~TBaseBrowserHostForm() {
  // Cut before the forms go, as destroying pages can make Qt widgets emit signals. The forms are
  // deleted directly instead of through DeleteBrowser, because its RemoveBrowserPage belongs to
  // the derived part, which is already gone here.
  DetachChildSignals();
  for (TBaseBrowserForm* form : fBrowsers) delete form;
  fBrowsers.clear();
}

// Builds one "BROWSER ..." verb per command by walking the enumeration from 0, so the enumerators
// must run without gaps up to BROWSER_COMMAND_COUNT. Show, hide and their toggle get no verb here.
// The lambda copies the command, since the loop's variable is gone when the verb runs.
TCommandSet TBaseBrowserHostForm::CommandSet() {
  TCommandSetBuilder<TBaseBrowserHostForm> set("BROWSER");
  for (int i = 0; i < BROWSER_COMMAND_COUNT; ++i) {
    const auto command = static_cast<TBrowserCommand>(i);
    if (command == bcShow || command == bcHide || command == bcShowHide) continue;
    auto& verb = set.Verb("BROWSER " + BrowserCommandToString(command),
                          [command](TBaseBrowserHostForm& iHost, const TCommandCall&) { iHost.RunBrowserCommand(command); });
    switch (command) {
      case bcFocus: verb.WithHelp("Focuses the active browser"); break;
      case bcPrevious: verb.WithHelp("Activates the previous browser (the last after the first)"); break;
      case bcNext: verb.WithHelp("Activates the next browser (the first after the last)"); break;
      case bcReload: verb.WithHelp("Refreshes the active browser"); break;
      case bcInsert: verb.WithHelp("Inserts the active browser's selection where the playlist decides"); break;
      case bcInsertCursor: verb.WithHelp("Inserts the active browser's selection at the playlist's cursor"); break;
      case bcInsertNext: verb.WithHelp("Inserts the active browser's selection as the next item"); break;
      case bcInsertTop: verb.WithHelp("Inserts the active browser's selection at the top of the playlist"); break;
      case bcInsertBottom: verb.WithHelp("Inserts the active browser's selection at the end of the playlist"); break;
      case bcToggleSelect: verb.WithHelp("Selects or deselects the active browser's focused row"); break;
      default: verb.WithHelp("Passes the key to the active browser"); break;
    }
  }
  return set.Build();
}

// Fills the menu in this order: browser classes, hot folders, preset files, default preset. The
// class entries hold the index i, so fBrowserClasses must not be reordered or shortened once the
// menu stands. If the factory lookup fails, the menu comes without classes but keeps the rest.
void TBaseBrowserHostForm::BuildAddMenu() {
  try {
    fBrowserClasses = GetBrowserClasses(Instance());
  } catch (const std::exception&) {
    fBrowserClasses.clear();
  }
  for (size_t i = 0; i < fBrowserClasses.size(); ++i) {
    // A class with this ID serves as a divider in the menu. It keeps its place in fBrowserClasses,
    // so the indexes of the classes after it still fit.
    if (fBrowserClasses[i]->GetClassID() == "DummyObject") {
      fAddMenu->addSeparator();
      continue;
    }
    QAction* action = fAddMenu->addAction(MenuText(Translate(fBrowserClasses[i]->GetClassDescription())));
    connect(action, &QAction::triggered, this, [this, i] { AddClassClick(static_cast<int>(i)); });
  }
  fAddMenu->addSeparator();
  // Entries are read as Item0, Item1 and so on up to the first empty one, so a gap ends the list:
  // with Item0, Item1 and Item3 set, two folders appear. The leading "+" that asks for the folder
  // tree is hidden in the menu, but the slot keeps the full value.
  if (IConfigurationPtr config = Instance().GetConfig())
    for (int i = 0;; ++i) {
      const std::string value = config->ReadString("gui", "HotDirs", "Item" + std::to_string(i), "");
      if (value.empty()) break;
      fHotDirs.push_back(value);
      const std::string shown = value.front() == '+' ? value.substr(1) : value;
      QAction* action = fAddMenu->addAction(MenuText(shown));
      connect(action, &QAction::triggered, this, [this, value] {
        // An exception must not leave a slot and run through Qt's event loop, so it ends here as a
        // log line. The preset file entries below do the same.
        try {
          OpenHotDirectory(value);
        } catch (const std::exception& e) {
          LogWarning(e.what());
        }
      });
    }
  fAddMenu->addSeparator();
  fAddMenu->addAction(TranslatedText("Load Preset..."), this, [this] {
    TFileDialogRequest request;
    request.Title = Translate("Load Preset...");
    request.Filter = "Browser Preset (*.skb)|*.skb|All Files|*.*";
    request.DefaultExtension = "skb";
    const TFileDialogAnswer answer = RunFileDialog(request);
    if (!answer.Accepted || answer.Files.empty()) return;
    try {
      LoadFromFile(answer.Files.front());
    } catch (const std::exception& e) {
      LogWarning(e.what());
    }
  });
  fAddMenu->addAction(TranslatedText("Save Preset..."), this, [this] {
    TFileDialogRequest request;
    request.Save = true;
    request.Title = Translate("Save Preset...");
    request.Filter = "Browser Preset (*.skb)|*.skb|All Files|*.*";
    request.DefaultExtension = "skb";
    const TFileDialogAnswer answer = RunFileDialog(request);
    if (!answer.Accepted || answer.Files.empty()) return;
    try {
      SaveToFile(answer.Files.front());
    } catch (const std::exception& e) {
      LogWarning(e.what());
    }
  });
  fAddMenu->addSeparator();
  fAddMenu->addAction(TranslatedText("Load Default Preset"), this, [this] { LoadDefaultPreset(); });
  fAddMenu->addAction(TranslatedText("Save Default Preset"), this, [this] {
    if (!ConfirmYesNo(Translate("Save current browsers as default preset?"))) return;
    try {
      SaveToFile(DefaultPresetFile());
    } catch (const std::exception& e) {
      LogWarning(e.what());
    }
  });
}

// An index out of range, -1 included, gives null. CloseClick and the Rename entry pass on
// GetIndex() unchecked and rely on this when no browser is active.
TBaseBrowserForm* TBaseBrowserHostForm::GetBrowser(int iIndex) const {
  return iIndex >= 0 && iIndex < GetCount() ? fBrowsers[static_cast<size_t>(iIndex)] : nullptr;
}

// Takes ownership of the form. OnInsert is set and the form listed before AddBrowserPage runs,
// since that hook looks the newcomer up at the last index of the list to set its caption. A null
// form is ignored.
void TBaseBrowserHostForm::AddBrowser(TBaseBrowserForm* iForm) {
  if (!iForm) return;
  iForm->OnInsert = [this](QWidget*, const IPlaylistPtr& iItems, TInsertPosition iPosition) {
    Insert(this, iItems, iPosition);
  };
  fBrowsers.push_back(iForm);
  AddBrowserPage(iForm);
}

// The form leaves the list before its page goes, because the navigation pane's RemoveBrowserPage
// picks another page from the remaining list. The delete comes last, as the hook still uses the
// pointer to find the page and its buttons.
void TBaseBrowserHostForm::DeleteBrowser(int iIndex) {
  TBaseBrowserForm* form = GetBrowser(iIndex);
  if (!form) return;
  fBrowsers.erase(fBrowsers.begin() + iIndex);
  RemoveBrowserPage(form);
  delete form;
}

void TBaseBrowserHostForm::Clear() {
  while (GetCount() > 0) DeleteBrowser(0);
}

void TBaseBrowserHostForm::Insert(QWidget*, const IPlaylistPtr& iItems, TInsertPosition iPosition) {
  if (OnInsert && iItems && iItems->GetCount() > 0) OnInsert(this, iItems, iPosition);
}

void TBaseBrowserHostForm::LogWarning(const std::string& iText) {
  if (ISystemLogPtr log = Instance().GetSystemLog()) log->Log(lcWarning, "Browser: " + iText);
}

ISXMLDocumentPtr TBaseBrowserHostForm::SaveAsXML() {
  ISXMLDocumentPtr document = Instance().GetFactory().CreateXMLDocument();
  ISXMLNodePtr root = document->CreateElement("Browsers");
  document->SetDocumentElement(root);
  if (GetIndex() >= 0) root->SetAttribute("ActivePage", std::to_string(GetIndex()));
  for (TBaseBrowserForm* form : fBrowsers) root->AppendChild(form->SaveAsXML(document));
  return document;
}

// Replaces the current browsers, even when iRoot is null, which leaves the host empty. An element
// without a matching class, or whose browser cannot be made, is noted and passed over, so one bad
// entry does not cost the others. The notes are logged and returned.
std::vector<std::string> TBaseBrowserHostForm::LoadFromXML(const ISXMLNodePtr& iRoot) {
  std::vector<std::string> skipped;
  Clear();
  if (!iRoot) return skipped;
  for (const ISXMLNodePtr& element : iRoot->GetChildNodes()) {
    const std::string name = element->GetNodeName();
    if (name.empty() || name.front() == '#') continue;  // text and comments
    IBrowserClassPtr found;
    for (const auto& browserClass : fBrowserClasses)
      if (browserClass->GetClassID() == name) {
        found = browserClass;
        break;
      }
    if (!found) {
      skipped.push_back(name + ": no such browser");
      continue;
    }
    try {
      // Made without a parent; the page hook hands the form to the tab widget or page stack, which
      // takes it as a child.
      AddBrowser(found->CreateInstanceXML(nullptr, Instance(), element));
    } catch (const std::exception& e) {
      skipped.push_back(name + ": " + e.what());
    }
  }
  // Adding a page also activates it, so after the loop the last one is showing. A missing,
  // unreadable or out-of-range ActivePage leaves it so.
  int32_t active = -1;
  if (!TryStrToInt32(iRoot->GetAttribute("ActivePage"), active)) active = -1;
  if (active >= 0 && active < GetCount()) SetIndex(active);
  for (const auto& line : skipped) LogWarning("preset element skipped: " + line);
  return skipped;
}

std::vector<std::string> TBaseBrowserHostForm::LoadFromFile(const std::string& iFilename) {
  ISXMLDocumentPtr document = CreateXMLDocFromFile(iFilename);  // raises before the browsers go
  // Checked before LoadFromXML, which clears the host at once; a wrong file therefore leaves the
  // open browsers as they were.
  if (!document->GetDocumentElement() || document->GetDocumentElement()->GetNodeName() != "Browsers")
    throw Exception("Not a browser preset: " + iFilename);
  std::vector<std::string> skipped = LoadFromXML(document->GetDocumentElement());
  if (!skipped.empty()) LogWarning(iFilename + ": " + std::to_string(skipped.size()) + " browser(s) skipped");
  return skipped;
}

void TBaseBrowserHostForm::SaveToFile(const std::string& iFilename) {
  SaveBytesToFileAtomic(iFilename, SaveAsXML()->GetXMLUTF8(true));
}

std::string TBaseBrowserHostForm::DefaultPresetFile() const {
  return (fs::path(GetConfigFolder(Instance())) / "default.skb").string();
}

// A loaded preset is final, even one that yields no browsers. If the file is missing or raises,
// the recycle bin browser is added, but only to an empty host: a file that is no preset, met while
// two browsers are open, leaves just those two.
void TBaseBrowserHostForm::LoadDefaultPreset() {
  const std::string file = DefaultPresetFile();
  std::error_code error;
  if (fs::exists(file, error)) {
    try {
      LoadFromFile(file);
      return;
    } catch (const std::exception& e) {
      LogWarning(e.what());
    }
  }
  if (GetCount() == 0) AddRecycleBinBrowser();
}

void TBaseBrowserHostForm::AddRecycleBinBrowser() {
  // The cast asks the form itself, so a recycle bin browser that came from a preset counts too,
  // and a second one is not added.
  for (TBaseBrowserForm* form : fBrowsers)
    if (dynamic_cast<IRecycleBinBrowser*>(form)) return;
  // The class of the highest priority under the recycle bin's key.
  for (const auto& c : Instance().GetFactory().GetClasses(IRecycleBinBrowser::IID))
    if (auto browserClass = std::dynamic_pointer_cast<IBrowserClass>(c)) {
      AddBrowser(browserClass->CreateInstanceDefault(nullptr, Instance()));
      return;
    }
  LogWarning(Translate("No recycle bin browser class found."));
}

// A leading "+" picks the folder tree, otherwise the folder list opens: "+Music" opens the tree on
// "Music". The first class under the key that can be made for a folder is used. Finding none
// raises, and the menu slot turns that into a log line.
void TBaseBrowserHostForm::OpenHotDirectory(const std::string& iValue) {
  const bool tree = !iValue.empty() && iValue.front() == '+';
  const std::string folder = tree ? iValue.substr(1) : iValue;
  std::vector<IFactoryClassPtr> classes =
      Instance().GetFactory().GetClasses(tree ? DIRECTORY_TREE_BROWSER_KEY : DIRECTORY_BROWSER_KEY);
  for (const auto& c : classes)
    if (auto directoryClass = std::dynamic_pointer_cast<IDirectoryBrowserClass>(c)) {
      AddBrowser(directoryClass->CreateInstanceDirectory(nullptr, Instance(), folder));
      return;
    }
  throw Exception(Translate("No directory browser class found."));
}

// The host acts first, so after a page change the command reaches the newly active browser. That
// browser gets the host's own commands too and has to ignore the ones it does not handle, as
// TBaseVTBrowserForm does in its default case.
void TBaseBrowserHostForm::RunBrowserCommand(TBrowserCommand iCommand) {
  DoBrowserCommand(iCommand);
  if (TBaseBrowserForm* active = ActiveBrowser()) active->ExecuteBrowserCommand(iCommand);
}

void TBaseBrowserHostForm::DoBrowserCommand(TBrowserCommand iCommand) {
  static const std::map<TBrowserCommand, TInsertPosition> positions = {{bcInsert, ipAuto},
                                                                        {bcInsertCursor, ipCursor},
                                                                        {bcInsertNext, ipNext},
                                                                        {bcInsertTop, ipTop},
                                                                        {bcInsertBottom, ipBottom}};
  if (iCommand == bcReload) {
    RefreshClick();
  } else if (auto found = positions.find(iCommand); found != positions.end()) {
    // The browser hands its selection to this host (some read it on a worker first).
    if (TBaseBrowserForm* active = ActiveBrowser()) active->InsertSelection(found->second);
  } else if (GetCount() > 0 && (iCommand == bcPrevious || iCommand == bcNext)) {
    // The selection wraps at both ends. With three browsers, previous from 0 gives 2 and next from
    // 2 gives 0; with none active (-1), previous gives the last and next the first.
    const int index = GetIndex();
    if (iCommand == bcPrevious)
      SetIndex(index <= 0 ? GetCount() - 1 : index - 1);
    else
      SetIndex(index < 0 || index >= GetCount() - 1 ? 0 : index + 1);
  }
}

void TBaseBrowserHostForm::RenameBrowser(int iIndex) {
  TBaseBrowserForm* form = GetBrowser(iIndex);
  if (!form) return;
  std::string caption = form->GetCustomCaption();
  if (!RunInputBox(Translate("Rename browser"), Translate("Enter new name (blank=default):"), caption)) return;
  // A blank answer is stored as an empty caption, which makes GetCaption fall back to the class
  // description.
  form->SetCustomCaption(Trim(caption));
  UpdateBrowserCaption(iIndex);
}

void TBaseBrowserHostForm::RefreshClick() {
  if (TBaseBrowserForm* active = ActiveBrowser()) active->Reload();
}

void TBaseBrowserHostForm::CloseClick() { DeleteBrowser(GetIndex()); }

void TBaseBrowserHostForm::AddClassClick(int iClassIndex) {
  if (iClassIndex < 0 || iClassIndex >= static_cast<int>(fBrowserClasses.size())) return;
  try {
    if (TBaseBrowserForm* form =
            fBrowserClasses[static_cast<size_t>(iClassIndex)]->CreateInstanceInteractive(nullptr, Instance()))
      AddBrowser(form);
  } catch (const std::exception& e) {
    LogWarning(e.what());
  }
}

void TBaseBrowserHostForm::DoLoadSkin() {
  ApplySkinBackground(*this, BrowserSkinSection(Instance(), {"Browser"}), "WindowBackgroundColor", QPalette::Window);
  IConfigValuesPtr toolbar = BrowserSkinSection(Instance(), {"BrowserToolbar"});
  IConfigValuesPtr both = BrowserSkinSection(Instance(), {"BrowserToolbar", "Browser"});
  // Whether the toolbar shows is read from "BrowserToolbar" alone, the rest from a lookup that
  // names "Browser" as well. Where a lookup gives nothing, its part of the toolbar stays as it is.
  if (toolbar) fToolbar->setVisible(toolbar->ReadOnOff("Visible", true));
  if (both) {
    const bool captions = both->ReadOnOff("Captions", true);
    const bool list = both->ReadOnOff("List", false);
    fToolbar->setToolButtonStyle(!captions ? Qt::ToolButtonIconOnly
                                           : list ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextUnderIcon);
    const QList<QAction*> actions = fToolbar->actions();
    if (actions.size() >= 3) {
      actions[0]->setVisible(both->ReadOnOff("ShowRefresh", true));
      actions[1]->setVisible(both->ReadOnOff("ShowAdd", true));
      actions[2]->setVisible(both->ReadOnOff("ShowClose", true));
    }
  }
}

void TBaseBrowserHostForm::closeEvent(QCloseEvent* iEvent) {
  // A host that cannot be brought back by a toolbar button stays open.
  if (!fOptions.Contains(boToolbarButton)) {
    iEvent->ignore();
    return;
  }
  // The close is turned into hiding and the event refused, so the browsers and their state survive
  // until the host is shown again.
  hide();
  iEvent->ignore();
}

// ---------------------------------------------------------------- tabs

TOldBrowserHostForm::TOldBrowserHostForm(QWidget* iOwner, IInstanceData& iInstance, const TBrowserHostOptions& iOptions)
    : TBaseBrowserHostForm(iOwner, iInstance, iOptions), fTabs(new QTabWidget(MainPanel())) {
  fTabs->setDocumentMode(true);
  fTabs->setUsesScrollButtons(true);
  fTabs->setElideMode(Qt::ElideNone);
  fTabs->tabBar()->setExpanding(false);
  fTabs->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(fTabs->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint& iPos) {
    const int tab = fTabs->tabBar()->tabAt(iPos);
    // Rename works on the active browser, so the tab under the mouse is activated before the menu
    // opens. A click beside the tabs leaves the current one active.
    if (tab >= 0) fTabs->setCurrentIndex(tab);
    HeaderMenu()->popup(fTabs->tabBar()->mapToGlobal(iPos));
  });
  MainPanel()->layout()->addWidget(fTabs);
}

// The tab position doubles as the index into the browser list. Tabs are appended and removed
// together with list entries, and dragging them is not enabled, which keeps both in step.
int TOldBrowserHostForm::GetIndex() const { return fTabs->currentIndex(); }

void TOldBrowserHostForm::SetIndex(int iIndex) {
  if (iIndex >= 0 && iIndex < fTabs->count()) fTabs->setCurrentIndex(iIndex);
}

void TOldBrowserHostForm::UpdateBrowserCaption(int iIndex) {
  if (TBaseBrowserForm* form = GetBrowser(iIndex)) {
    fTabs->setTabText(iIndex, QString::fromStdString(form->GetCaption()).replace("&", "&&"));
    fTabs->setTabToolTip(iIndex, QString::fromStdString(form->GetHintCaption()));
  }
}

void TOldBrowserHostForm::AddBrowserPage(TBaseBrowserForm* iForm) {
  const int index = fTabs->addTab(iForm, BrowserImageIcon(iForm->GetImage()), QString());
  UpdateBrowserCaption(index);
  iForm->show();
  fTabs->setCurrentIndex(index);
}

void TOldBrowserHostForm::RemoveBrowserPage(TBaseBrowserForm* iForm) {
  const int index = fTabs->indexOf(iForm);
  // removeTab takes the page out but does not delete it; DeleteBrowser does that afterwards.
  if (index >= 0) fTabs->removeTab(index);
}

// ---------------------------------------------------------------- navigation pane

TNewBrowserHostForm::TNewBrowserHostForm(QWidget* iOwner, IInstanceData& iInstance, const TBrowserHostOptions& iOptions)
    : TBaseBrowserHostForm(iOwner, iInstance, iOptions),
      fHeader(new QLabel(MainPanel())),
      fPages(new QStackedWidget(MainPanel())),
      fButtonPanel(new QWidget(MainPanel())),
      fButtons(new QVBoxLayout(fButtonPanel)),
      fSplitter(new QFrame(MainPanel())),
      fIconPanel(new QWidget(MainPanel())),
      fIcons(new QHBoxLayout(fIconPanel)) {
  QFont headerFont("Arial");
  headerFont.setPointSize(12);
  headerFont.setBold(true);
  fHeader->setFont(headerFont);
  fHeader->setMargin(4);
  fHeader->setAutoFillBackground(true);
  fHeader->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(fHeader, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& iPos) { HeaderMenu()->popup(fHeader->mapToGlobal(iPos)); });
  fButtons->setContentsMargins(0, 0, 0, 0);
  fButtons->setSpacing(1);
  auto* layout = static_cast<QVBoxLayout*>(MainPanel()->layout());
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(1);
  layout->addWidget(fHeader);
  layout->addWidget(fPages, 1);
  // Dragging the splitter down takes large buttons off the stack, up puts them back.
  auto* splitter = static_cast<QFrame*>(fSplitter);
  splitter->setFrameShape(QFrame::HLine);
  splitter->setFixedHeight(6);
  splitter->setCursor(Qt::SizeVerCursor);
  splitter->installEventFilter(this);
  layout->addWidget(fSplitter);
  layout->addWidget(fButtonPanel);
  fIcons->setContentsMargins(0, 0, 0, 0);
  fIcons->setSpacing(1);
  fIcons->addStretch(1);
  layout->addWidget(fIconPanel);
  fSplitter->setVisible(Resizable());
  fIconPanel->setVisible(Resizable());
  // Runs once the widgets exist, and fills fColors before AddBrowserPage styles the first button
  // from it.
  DoLoadSkin();
}

bool TNewBrowserHostForm::Resizable() const { return Options().Contains(boResizablePanes); }

// A negative fLargeButtons means no limit, so the whole stack is large. A stored limit can exceed
// the number of pages after some were closed: a limit of 4 with 3 pages left gives 3.
int TNewBrowserHostForm::LargeButtonCount() const {
  const int count = static_cast<int>(fPageButtons.size());
  return fLargeButtons < 0 ? count : std::min(fLargeButtons, count);
}

void TNewBrowserHostForm::SetLargeButtonCount(int iCount) {
  if (!Resizable()) return;  // the stack keeps every button
  fLargeButtons = std::clamp(iCount, 0, static_cast<int>(fPageButtons.size()));
  ArrangeButtons();
}

QToolButton* TNewBrowserHostForm::IconButton(int iIndex) const {
  return iIndex >= 0 && iIndex < static_cast<int>(fIconButtons.size()) ? fIconButtons[static_cast<size_t>(iIndex)]
                                                                       : nullptr;
}

// With resizable panes a page shows exactly one of its two buttons: of five pages with three
// large, 0 to 2 have large buttons while 3 and 4 have icons. Without resizable panes the icons
// stay hidden.
void TNewBrowserHostForm::ArrangeButtons() {
  const int large = LargeButtonCount();
  for (size_t i = 0; i < fPageButtons.size(); ++i) {
    fPageButtons[i]->setVisible(static_cast<int>(i) < large);
    if (i < fIconButtons.size()) fIconButtons[i]->setVisible(Resizable() && static_cast<int>(i) >= large);
  }
}

bool TNewBrowserHostForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  if (iWatched == fSplitter && Resizable()) {
    auto* mouse = dynamic_cast<QMouseEvent*>(iEvent);
    // One button height of movement is worth one button. The height is held to at least 1, as it
    // is the divisor below.
    const int step = fPageButtons.empty() ? 24 : std::max(fPageButtons.front()->sizeHint().height(), 1);
    switch (iEvent->type()) {
      case QEvent::MouseButtonPress:
        if (mouse && mouse->button() == Qt::LeftButton) {
          fDragging = true;
          // Global coordinates, because the splitter itself moves when buttons come or go and its
          // local ones would shift with it.
          fDragStartY = mouse->globalPosition().toPoint().y();
          fDragStartCount = LargeButtonCount();
          return true;
        }
        break;
      case QEvent::MouseMove:
        if (fDragging && mouse) {
          const int moved = mouse->globalPosition().toPoint().y() - fDragStartY;
          // Counted from where the drag began, so rounding does not add up over many moves. With 4
          // large buttons at the start and a step of 24, moving 50 down gives 4 - 2 = 2, and 50 up
          // gives 4 + 2 = 6, cut to the number of pages.
          SetLargeButtonCount(fDragStartCount - moved / step);
          return true;
        }
        break;
      case QEvent::MouseButtonRelease:
        if (fDragging) {
          fDragging = false;
          return true;
        }
        break;
      default:
        break;
    }
  }
  return TBaseBrowserHostForm::eventFilter(iWatched, iEvent);
}

QToolButton* TNewBrowserHostForm::PageButton(int iIndex) const {
  return iIndex >= 0 && iIndex < static_cast<int>(fPageButtons.size()) ? fPageButtons[static_cast<size_t>(iIndex)]
                                                                       : nullptr;
}

// The button slots keep the form and look its index up at the click, since indexes shift when an
// earlier page is closed. SetIndex ignores the -1 given for a form not listed.
int TNewBrowserHostForm::IndexOfPage(QWidget* iForm) const {
  for (int i = 0; i < GetCount(); ++i)
    if (GetBrowser(i) == iForm) return i;
  return -1;
}

void TNewBrowserHostForm::SetIndex(int iIndex) {
  if (iIndex < 0 || iIndex >= GetCount()) return;
  fActive = iIndex;
  fPages->setCurrentWidget(GetBrowser(iIndex));
  // The buttons are checkable one by one, with no exclusive group. Setting them all here keeps
  // exactly one pressed in each row, also after a click on the active button, which Qt has just
  // unchecked.
  for (size_t i = 0; i < fPageButtons.size(); ++i) fPageButtons[i]->setChecked(static_cast<int>(i) == iIndex);
  for (size_t i = 0; i < fIconButtons.size(); ++i) fIconButtons[i]->setChecked(static_cast<int>(i) == iIndex);
  fHeader->setText(QString::fromStdString(GetBrowser(iIndex)->GetCaption()));
}

void TNewBrowserHostForm::UpdateBrowserCaption(int iIndex) {
  TBaseBrowserForm* form = GetBrowser(iIndex);
  QToolButton* button = PageButton(iIndex);
  if (!form || !button) return;
  // A tool button reads a single "&" as a shortcut mark, so it is doubled here. The header and the
  // tooltips take the text unchanged.
  button->setText(QString::fromStdString(form->GetCaption()).replace("&", "&&"));
  button->setToolTip(QString::fromStdString(form->GetHintCaption()));
  if (QToolButton* icon = IconButton(iIndex)) icon->setToolTip(QString::fromStdString(form->GetCaption()));
  if (iIndex == fActive) fHeader->setText(QString::fromStdString(form->GetCaption()));
}

// Appends the form to fPages and one button each to fPageButtons and fIconButtons, so one index
// fits all three and the browser list. AddBrowser has listed the form already, which makes
// GetCount() - 1 its index. ArrangeButtons comes last, when both buttons exist, and decides which
// of them shows.
void TNewBrowserHostForm::AddBrowserPage(TBaseBrowserForm* iForm) {
  fPages->addWidget(iForm);
  auto* button = new QToolButton(fButtonPanel);
  button->setCheckable(true);
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  button->setMinimumHeight(24);
  button->setIcon(BrowserImageIcon(iForm->GetImage()));
  QFont font("Segoe UI");
  font.setPointSize(9);
  font.setBold(true);
  button->setFont(font);
  StylePageButton(*button);
  button->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(button, &QToolButton::clicked, this, [this, iForm] { SetIndex(IndexOfPage(iForm)); });
  connect(button, &QWidget::customContextMenuRequested, this, [this, iForm, button](const QPoint& iPos) {
    SetIndex(IndexOfPage(iForm));
    HeaderMenu()->popup(button->mapToGlobal(iPos));
  });
  fButtons->addWidget(button);
  fPageButtons.push_back(button);
  // Its small button in the icon panel, for when its large one left the stack.
  auto* icon = new QToolButton(fIconPanel);
  icon->setCheckable(true);
  icon->setAutoRaise(true);
  icon->setToolButtonStyle(Qt::ToolButtonIconOnly);
  icon->setIcon(BrowserImageIcon(iForm->GetImage()));
  connect(icon, &QToolButton::clicked, this, [this, iForm] { SetIndex(IndexOfPage(iForm)); });
  fIcons->addWidget(icon);
  fIconButtons.push_back(icon);
  UpdateBrowserCaption(GetCount() - 1);
  SetIndex(GetCount() - 1);
  ArrangeButtons();
}

void TNewBrowserHostForm::RemoveBrowserPage(TBaseBrowserForm* iForm) {
  // The form has left the browser list already; its button is the one whose page it is.
  const int page = fPages->indexOf(iForm);
  if (page < 0) return;
  fPages->removeWidget(iForm);
  // Deleting a button also takes it out of its layout and ends its connections, so its slots are
  // gone before DeleteBrowser deletes the form they hold.
  delete fPageButtons[static_cast<size_t>(page)];
  fPageButtons.erase(fPageButtons.begin() + page);
  delete fIconButtons[static_cast<size_t>(page)];
  fIconButtons.erase(fIconButtons.begin() + page);
  ArrangeButtons();
  if (fActive == page) {
    fActive = -1;
    fHeader->clear();
    if (GetCount() > 0) SetIndex(0);  // the first page when none is active
  } else if (fActive > page) {
    // The pages after the closed one moved up by one: with page 3 active and page 1 closed, the
    // same browser is now page 2.
    --fActive;
  }
  update();
}

namespace {
// A gradient from top to bottom for a style sheet.
QString NavPaneGradient(TColor iFrom, TColor iTo) {
  return QString("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2)")
      .arg(ColorToQColor(iFrom).name(), ColorToQColor(iTo).name());
}
}  // namespace

// Colours are settled in three layers: defaults for the skin's mode, then flat gradients made by
// copying the start colours to the ends, then the keys of the skin's "Browser" section. Without
// that section the defaults are the result.
TNavPaneColors NavPaneColors(ISkinManager& iSkin, TColor iWindow, TColor iWindowText) {
  const TSkinMode mode = iSkin.GetMode();
  const auto& defaults = DefaultSkinColorTable().SkinColors;
  auto skinDefault = [&](TSkinColor iColor) { return defaults[static_cast<size_t>(iColor)][static_cast<size_t>(mode)]; };
  TNavPaneColors c;
  const TColor button = skinDefault(scButtonInactiveBackground);
  const TColor selected = skinDefault(scButtonActiveBackground);
  c.ButtonFrom = button;
  c.ButtonSelectedFrom = selected;
  c.ButtonSeparator = 0x808080;
  c.SplitterFrom = button;
  c.DividerFrom = 0xEFF3EF;
  c.ToolPanelFrom = iWindow;
  c.ToolPanelHeaderFrom = 0xFFFFFF;
  if (mode == smDark) {
    c.ButtonHotFrom = 0xC68284;
    c.Frame = 0x848484;
    c.HeaderFrom = selected;
    c.HeaderFont = iWindow;
    c.NavPanelHotTrackFont = iWindow;
    c.NavPanelFont = iWindowText;
    c.DividerFont = iWindowText;
  } else {
    c.ButtonHotFrom = selected;
    c.Frame = PredefinedColorToColor(pcGray3);
    c.HeaderFrom = PredefinedColorToColor(pcGray4);
    c.HeaderFont = PredefinedColorToColor(pcWhite);
    c.NavPanelFont = c.NavPanelHotTrackFont = c.DividerFont = skinDefault(scButtonInactiveText);
  }
  // Every gradient starts flat.
  c.ButtonTo = c.ButtonFrom;
  // These copies have to follow the mode branch, which still sets start colours.
  c.ButtonHotTo = c.ButtonHotFrom;
  c.ButtonSelectedTo = c.ButtonSelectedFrom;
  c.SplitterTo = c.SplitterFrom;
  c.DividerTo = c.DividerFrom;
  c.HeaderTo = c.HeaderFrom;
  c.ToolPanelTo = c.ToolPanelFrom;
  c.ToolPanelHeaderTo = c.ToolPanelHeaderFrom;

  IConfigValuesPtr values = iSkin.GetSectionValues("Browser");
  if (!values) return c;
  auto read = [&](const char* iKey, std::initializer_list<TColor*> iTargets) {
    const std::string text = values->ReadString(iKey, "");
    if (text.empty()) return;
    const TColor color = iSkin.GetEffectiveColorFromString(text, **iTargets.begin());
    for (TColor* target : iTargets) *target = color;
  };
  read("ButtonColor", {&c.ButtonFrom, &c.ButtonTo});
  read("ButtonHotColor", {&c.ButtonHotFrom, &c.ButtonHotTo});
  read("ButtonSelectedColor", {&c.ButtonSelectedFrom, &c.ButtonSelectedTo});
  read("ButtonSeparatorColor", {&c.ButtonSeparator});
  read("SplitterColor", {&c.SplitterFrom, &c.SplitterTo});
  read("DividerColor", {&c.DividerFrom, &c.DividerTo});
  read("HeaderColor", {&c.HeaderFrom, &c.HeaderTo});
  read("FrameColor", {&c.Frame});
  read("ToolPanelColor", {&c.ToolPanelFrom, &c.ToolPanelTo});
  read("ToolPanelHeaderColor", {&c.ToolPanelHeaderFrom, &c.ToolPanelHeaderTo});
  // The From and To keys are read after the plain ones so that they win for their own end:
  // ButtonColor red with ButtonColorTo blue gives a gradient from red to blue.
  read("ButtonColorFrom", {&c.ButtonFrom});
  read("ButtonColorTo", {&c.ButtonTo});
  read("ButtonHotColorFrom", {&c.ButtonHotFrom});
  read("ButtonHotColorTo", {&c.ButtonHotTo});
  read("ButtonSelectedColorFrom", {&c.ButtonSelectedFrom});
  read("ButtonSelectedColorTo", {&c.ButtonSelectedTo});
  read("SplitterColorFrom", {&c.SplitterFrom});
  read("SplitterColorTo", {&c.SplitterTo});
  read("DividerColorFrom", {&c.DividerFrom});
  read("DividerColorTo", {&c.DividerTo});
  read("HeaderColorFrom", {&c.HeaderFrom});
  read("HeaderColorTo", {&c.HeaderTo});
  read("ToolPanelColorFrom", {&c.ToolPanelFrom});
  read("ToolPanelColorTo", {&c.ToolPanelTo});
  read("ToolPanelHeaderColorFrom", {&c.ToolPanelHeaderFrom});
  read("ToolPanelHeaderColorTo", {&c.ToolPanelHeaderTo});
  read("HeaderFontColor", {&c.HeaderFont});
  read("NavPanelFontColor", {&c.NavPanelFont});
  read("NavPanelHotTrackFontColor", {&c.NavPanelHotTrackFont});
  read("DividerFontColor", {&c.DividerFont});
  return c;
}

void TNewBrowserHostForm::StylePageButton(QToolButton& ioButton) const {
  // The texts are filled in by one arg() call, which puts %2 in both places and does not look for
  // markers inside inserted text. The checked rule stands last, so it wins over hover and the
  // active button keeps its colours under the mouse.
  ioButton.setStyleSheet(
      QString("QToolButton { background: %1; color: %2; border: none; padding: 2px 6px; text-align: left; }"
              "QToolButton:hover { background: %3; color: %4; }"
              "QToolButton:checked { background: %5; color: %2; }")
          .arg(NavPaneGradient(fColors.ButtonFrom, fColors.ButtonTo), ColorToQColor(fColors.NavPanelFont).name(),
               NavPaneGradient(fColors.ButtonHotFrom, fColors.ButtonHotTo),
               ColorToQColor(fColors.NavPanelHotTrackFont).name(),
               NavPaneGradient(fColors.ButtonSelectedFrom, fColors.ButtonSelectedTo)));
}

void TNewBrowserHostForm::DoLoadSkin() {
  TBaseBrowserHostForm::DoLoadSkin();
  if (!fHeader) return;
  ISkinManagerPtr skin;
  try {
    skin = GetInstanceSkinManager(Instance());
  } catch (const std::exception&) {
    skin = nullptr;
  }
  // Without a skin manager the pane keeps the light defaults of a skin of its own.
  TSkinManager builtIn;
  ISkinManager& colors = skin ? *skin : static_cast<ISkinManager&>(builtIn);
  // The window colours of the skin's mode: the application's palette may not have followed a switch yet.
  fColors = NavPaneColors(colors, colors.GetEffectiveColor(TColorConfig(syscolWindow)),
                          colors.GetEffectiveColor(TColorConfig(syscolWindowText)));
  fHeader->setStyleSheet(QString("QLabel { background: %1; color: %2; }")
                             .arg(NavPaneGradient(fColors.HeaderFrom, fColors.HeaderTo),
                                  ColorToQColor(fColors.HeaderFont).name()));
  // The separators are the panel showing between the buttons.
  QPalette buttons = fButtonPanel->palette();
  buttons.setColor(QPalette::Window, ColorToQColor(fColors.ButtonSeparator));
  fButtonPanel->setAutoFillBackground(true);
  fButtonPanel->setPalette(buttons);
  for (QToolButton* button : fPageButtons) StylePageButton(*button);
  // The frame is the main panel showing around the pane.
  QPalette frame = MainPanel()->palette();
  frame.setColor(QPalette::Window, ColorToQColor(fColors.Frame));
  MainPanel()->setAutoFillBackground(true);
  MainPanel()->setPalette(frame);
  fButtonPanel->setVisible(true);
}

// An explicit style in iOptions decides; hsFromOptions defers to the instance's browser options,
// where boOldStyle picks the tabs. The caller gets a plain pointer, and Qt deletes the host
// together with iParent if there is one.
TBaseBrowserHostForm* CreateBrowserHost(QWidget* iParent, IInstanceData& iInstance,
                                        const TBrowserHostOptions& iOptions) {
  bool tabs = iOptions.Style == TBrowserHostOptions::hsTabs;
  if (iOptions.Style == TBrowserHostOptions::hsFromOptions) tabs = ReadBrowserOptions(iInstance).Contains(boOldStyle);
  if (tabs) return new TOldBrowserHostForm(iParent, iInstance, iOptions);
  return new TNewBrowserHostForm(iParent, iInstance, iOptions);
}

}  // namespace skarvel
