/*
 * Builds and runs the cartwall window: a toolbar with the current cart's waveform, the page tabs
 * and below them the view of the active page. Pages, on-air mode and options live in the cartwall
 * control; buttons, menus, tab moves and drops change them by calling it, and its change messages
 * come back through DoProcessMessage, which brings tabs, toolbar and page view up to date. Page
 * and preset files go through TryLoad and TrySave, which turn an exception into a log entry and a
 * false result. UseSkinManager chooses the colours, loads the looks and makes the page view anew.
 */
#include "modules/Cartwall/GUI/CartwallForm.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QLayoutItem>
#include <QActionGroup>
#include <QDropEvent>
#include <QMenu>
#include <QCursor>
#include <QPainter>
#include <QTabBar>
#include <QVBoxLayout>

#include <filesystem>
#include <optional>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/interfaces/UserTypes.h"
#include "GUI/Framework/DrawingTools.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/ButtonSkin.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Player/PreListenOnAirMark.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/Translate.h"
#include "Instance/services/UserSession.h"
#include "Playlist/FactoryImportSettings.h"
#include "Playlist/FileNames.h"
#include "Playlist/CartwallPagePlaylistItem.h"
#include "Playlist/ItemSourceServices.h"
#include "GUI/Waveform/WaveformDisplay.h"
#include "modules/Cartwall/GUI/CartwallPageItemPage.h"
#include "modules/Cartwall/GUI/EditCartwallPageForm.h"

namespace skarvel {

namespace fs = std::filesystem;

namespace {

// The carts' item properties through the dialog the GUI's core module offers.
class TCartItemPropertiesService final : public ICartItemPropertiesWindows {
public:
  // The calls below use fWindows without a check, so the service passed in must not be null. The
  // form makes this object after GetService returned one and otherwise leaves fItemProperties
  // null.
  TCartItemPropertiesService(IInstanceData& iInstance, IItemPropertiesWindowsPtr iWindows)
      : fInstance(iInstance), fWindows(std::move(iWindows)) {}
  bool IsOpen(const IPlaylistItemPtr& iItem) override { return fWindows->IsOpen(iItem); }
  void Open(const IPlaylistItemPtr& iItem, bool iMonitorEnd) override { fWindows->Open(iItem, iMonitorEnd); }
  void Close(const IPlaylistItemPtr& iItem) override { fWindows->Close(iItem); }
  // Unlike the three calls above, this one does not go through fWindows: it makes a dialog of its
  // own on the stack and runs it modally.
  void Edit(const IPlaylistItemPtr& iItem) override {
    TEditPlaylistItemForm dialog(nullptr, fInstance, iItem, omDefault, false, false, false);
    RunModalItemDialog(dialog);
  }

private:
  // Held by reference, so the instance has to outlive this service.
  IInstanceData& fInstance;
  IItemPropertiesWindowsPtr fWindows;
};

}  // namespace

// A toolbar button with room around it; a hidden button gives its room up too.
class TCartwallToolbarButtonItem : public QWidgetItem {
 public:
  using QWidgetItem::QWidgetItem;
  // DoLoadSkin writes these directly and the size functions add them. The layout does not notice
  // such a write, so ApplyToolbarLayout has to invalidate it afterwards.
  QMargins Margins;

  // A hidden widget makes the item empty, and the zero size then drops the margins too. A visible
  // button 40 wide with a right margin of 4 asks for 44.
  QSize sizeHint() const override { return isEmpty() ? QSize(0, 0) : QWidgetItem::sizeHint().grownBy(Margins); }
  QSize minimumSize() const override { return isEmpty() ? QSize(0, 0) : QWidgetItem::minimumSize().grownBy(Margins); }
  // A button without a limit already reports QWIDGETSIZE_MAX, so the sum with the margins is
  // capped there. A button limited to 100 with a right margin of 4 gives 104.
  QSize maximumSize() const override {
    const QSize inner = QWidgetItem::maximumSize();
    return {std::min(QWIDGETSIZE_MAX, inner.width() + Margins.left() + Margins.right()),
            std::min(QWIDGETSIZE_MAX, inner.height() + Margins.top() + Margins.bottom())};
  }
  // The layout hands over the outer rectangle and the button gets what the margins leave.
  // geometry() adds them back, so both functions speak of the outer rectangle and must change
  // together.
  void setGeometry(const QRect& iRect) override { QWidgetItem::setGeometry(iRect.marginsRemoved(Margins)); }
  QRect geometry() const override { return QWidgetItem::geometry().marginsAdded(Margins); }
};

// The page tabs, each with an outline in the colour of its state: active,
// under the mouse, or neither.
class TCartwallTabBar : public QTabBar {
 public:
  using QTabBar::QTabBar;
  // Set by ApplyTabSkin from the tab skin; until then they are invalid colours.
  QColor OutActive, OutHot, OutInActive;

  // iHot: the tab under the pointer, -1 for none.
  QColor OutlineOf(int iIndex, int iHot) const {
    // The active tab is tested first, so it keeps its own outline under the pointer too.
    if (iIndex == currentIndex()) return OutActive;
    if (iIndex == iHot) return OutHot;
    return OutInActive;
  }
  // tabAt also gives -1 beside the tabs, so the paint loop needs no extra case: no tab has that
  // index.
  int HotTab() const { return underMouse() ? tabAt(mapFromGlobal(QCursor::pos())) : -1; }

 protected:
  void paintEvent(QPaintEvent* iEvent) override {
    // The base paints the styled tabs first, so that the outlines drawn afterwards lie on top of
    // their borders.
    QTabBar::paintEvent(iEvent);
    QPainter painter(this);
    const int hot = HotTab();
    for (int t = 0; t < count(); ++t) {
      painter.setPen(OutlineOf(t, hot));
      painter.setBrush(Qt::NoBrush);
      // With a one pixel pen drawRect covers one pixel more than the given width and height. A tab
      // of 80 by 24 is therefore passed as 79 by 23, which keeps the line inside the tab.
      painter.drawRect(tabRect(t).adjusted(0, 0, -1, -1));
    }
  }
};

namespace {

// Width 0 leaves the choice to the constructor: 40 when Image is set, otherwise the caption's
// width plus 24. MarginRight is the value DoLoadSkin starts from before it reads the skin's
// margins.
struct TToolbarButtonInfo {
  const char* Caption;
  bool Right;
  int Width;
  bool Image = true;  // an icon in place of the caption
  int MarginRight = 0;
};

// The rows must stand in the order of TCartwallToolbarButton: the row number is cast to that enum
// and also indexes fButtons, fButtonItems, fButtonSkins and the widths.
constexpr std::array<TToolbarButtonInfo, CARTWALL_TOOLBAR_BUTTONS> kToolbarButtons = {{
    {"Menu", false, 0, true, 4},
    {"Favorites", false, 0, true, 4},
    {"New Page", false, 0},
    {"Open...", false, 0},
    {"Save...", false, 0},
    {"Close Page", false, 0, true, 4},
    {"Design Mode", false, 0, true, 4},
    {"Color", false, 0, false, 4},
    {"ON", true, 100, false},
    {"PFL", true, 100, false, 4},
    {"NEXT", true, 80},
}};

// Every option but the two toolbar buttons, which the Options menu leaves alone.
constexpr uint32_t kOptionsMenuFilter = 0x3FFFE7;

const char* kPageFilter = "Cartwall Page|*.scp|All Files|*";
const char* kPresetFilter = "Cartwall Preset|*.scpx|All Files|*";

QString WindowText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

TModalResult Ask(const std::string& iText, std::vector<TModalResult> iButtons, TModalResult iDefault) {
  return GetMessageDialogService()->ShowMessageBox(
      {Translate("Confirmation"), iText, mbiQuestion, std::move(iButtons), iDefault, true});
}

}  // namespace

// The caption wins over the file name, and the star marks a modified page: no caption,
// "/srv/carts/jingles.scp" and modified give "*jingles". With neither caption nor file the text is
// "(Untitled)", modified or not.
std::string CartwallTabCaption(const std::string& iCaption, const std::string& iFilename, bool iModified) {
  std::string caption = iCaption;
  if (caption.empty() && !iFilename.empty()) caption = fs::path(iFilename).stem().string();
  if (caption.empty()) return "(Untitled)";
  return iModified ? "*" + caption : caption;
}

// Turns the configured lines into a flat list of files. A line that names a directory is replaced
// by the page files directly inside it, other lines stay as they are, and empty lines fall out;
// the order of the lines is kept.
std::vector<std::string> ExpandCartwallFavorites(const std::vector<std::string>& iLines) {
  std::vector<std::string> result;
  for (const std::string& line : iLines) {
    std::error_code error;
    // A path that does not exist is no directory either, so it stays in the list and shows its
    // failure when it is opened. The error code keeps is_directory from throwing.
    if (line.empty() || !fs::is_directory(line, error)) {
      if (!line.empty()) result.push_back(line);
      continue;
    }
    // One pass per extension puts the .scp files of a directory before its .skc files, each group
    // sorted by path: b.scp, a.skc and a.scp become a.scp, b.scp, a.skc.
    for (const char* extension : {".scp", ".skc"}) {
      std::vector<std::string> files;
      for (const auto& entry : fs::directory_iterator(line, error))
        if (entry.is_regular_file(error) && entry.path().extension() == extension) files.push_back(entry.path().string());
      std::sort(files.begin(), files.end());
      result.insert(result.end(), files.begin(), files.end());
    }
  }
  return result;
}

// Builds the command table without touching a form: each handler is given the form when its
// command runs. iPlayerCount sets the numbered targets, so 3 players give SELECTED, 1, 2 and 3
// with three states each, twelve EXTRAPFL verbs.
TCommandSet TCartwallForm::CommandSet(int iPlayerCount) {
  using TForm = TCartwallForm;
  TCommandSetBuilder<TForm> set("CARTWALL WINDOW");
  set.Verb("CARTWALL SHOW", [](TForm& f, const TCommandCall&) { f.show(); }).WithHelp("Shows the cartwall window");
  set.Verb("CARTWALL HIDE", [](TForm& f, const TCommandCall&) { f.hide(); }).WithHelp("Hides the cartwall window");
  set.Verb("CARTWALL SHOW/HIDE", [](TForm& f, const TCommandCall&) { f.setVisible(!f.isVisible()); })
      .WithHelp("Shows the cartwall window when hidden, else hides it");
  set.Verb("CARTWALL LOAD PAGE", TCommandShape::Text("<file>"),
           [](TForm& f, const TCommandCall& iCall) {
             // The result of TryLoad is dropped here, so a page that fails to load by command is
             // logged without a message box.
             f.TryLoad("page", iCall.Group(0), [&] { f.OpenPage(iCall.Group(0)); });
           })
      .WithHelp("Opens a cartwall page file, or shows it when it is open", "/srv/carts/jingles.scp");
  set.Verb("CARTWALL LOAD PRESET", TCommandShape::Text("<file>"),
           [](TForm& f, const TCommandCall& iCall) {
             f.TryLoad("preset", iCall.Group(0), [&] { f.fCartwall->LoadPageListFromFile(iCall.Group(0)); });
           })
      .WithHelp("Loads a cartwall preset", "/srv/carts/morning.scpx");
  auto extraPFL = [&](const std::string& iTarget, bool iListed) {
    // Target and state are copied into the handler, because it runs long after this loop and its
    // locals are gone.
    for (const char* state : {"ON", "OFF", "ON/OFF"}) {
      auto& verb = set.Verb("CARTWALL " + iTarget + " EXTRAPFL " + state,
                            [iTarget, s = std::string(state)](TForm& f, const TCommandCall&) { f.ExtraPFL(iTarget, s); })
                       .WithHelp("Opens or closes the item properties window of the cart");
      if (!iListed) verb.Unlisted();
    }
  };
  extraPFL("SELECTED", true);
  for (int n = 1; n <= iPlayerCount; ++n) extraPFL(std::to_string(n), true);
  return set.Build();
}

// The order of the steps matters. UseSkinManager works on the waveform, the buttons and the tabs,
// so they are all made before it, and it creates the first page view itself. Observing the
// cartwall and serving commands follow when the widgets stand. Throws when no cartwall is given.
TCartwallForm::TCartwallForm(QWidget* iOwner, bool iStandalone, ICartwallControlPtr iCartwall,
                             IInstanceData& iInstance)
    : QWidget(iOwner),
      TBaseInstanceForm(iInstance, QtMessageLoop()),
      fStandalone(iStandalone),
      fPlacement(*this),
      fCartwall(std::move(iCartwall)),
      fOwnColors(std::make_shared<TSkinPalette>()),
      fColors(fOwnColors) {
  if (!fCartwall) throw Exception("No cartwall");
  setWindowTitle(WindowText("Cartwall"));
  if (fStandalone) setWindowFlag(Qt::Window);
  // Without a skin manager: the built-in skin colours, the cartwall's among them.
  fOwnColors->Table = DefaultSkinColorTable();
  // Added on top of the default table, because UseSkinManager falls back on this palette when a
  // skin has no cartwall colours.
  AddCartwallSkinColors(fOwnColors->Table);
  // Without that service fItemProperties stays null, and ExtraPFL and OpenItemProperties log a
  // warning instead of opening a window.
  if (auto windows = Instance().GetService<IItemPropertiesWindows>())
    fItemProperties = std::make_shared<TCartItemPropertiesService>(Instance(), std::move(windows));
  // Drops on the toolbar and the tabs make a new page; the page view takes
  // its own.
  fDropHandler = new TPlaylistDropHandler(Instance(), this);
  fDropHandler->OnCanDrop = [this](const IPlaylistPtr& iItems, bool& ioAccept) {
    ioAccept = TakesDropAt(fDropHandler->Position()) && CartwallItemsPlaceable(iItems);
  };
  fDropHandler->OnDrop = [this](const IPlaylistPtr& iItems) { ItemsDropped(iItems, fDropHandler->Position()); };
  fLayout = new QVBoxLayout(this);
  fLayout->setContentsMargins(0, 0, 0, 0);
  fLayout->setSpacing(0);
  fToolbarImages = new TImageList(22, 22, this);
  auto* toolbar = new QWidget(this);
  fToolbar = toolbar;
  toolbar->setMinimumHeight(40);
  toolbar->setAutoFillBackground(true);
  auto* toolbarLayout = new QHBoxLayout(toolbar);
  toolbarLayout->setContentsMargins(2, 2, 2, 2);
  toolbarLayout->setSpacing(0);
  for (int b = 0; b < CARTWALL_TOOLBAR_BUTTONS; ++b) {
    const auto button = static_cast<TCartwallToolbarButton>(b);
    // The buttons are added in enum order, so inserting the waveform just before ON moves ON, PFL
    // and NEXT to its right. Its stretch of 1 gives it the spare width while the buttons have
    // none.
    if (b == ctbOnAir) {
      // The current cart's waveform fills what the buttons leave.
      fWaveform = new TWaveformDisplay(toolbar, Instance());
      TWaveformOptions options = {woVisible, woCurrentPositionLine, woCurrentPositionColor, woCueData,
                                  woMouseNavigation};
      if (IConfigurationPtr config = Instance().GetConfig())
        options = TEnumSet<TWaveformOptions>::FromConfig(config, "gui", "Cartwall", options, "Waveform");
      fWaveform->SetOptions(options);
      fWaveform->setMinimumSize(120, 34);
      fWaveform->setVisible(options.Contains(woVisible));
      // Both callbacks look up fCurrentPlayerControl at each call, so UpdateCurrentItem switches
      // carts by replacing that pointer. With no player, no source or a source that cannot be cued
      // the position is 0 and a new position is ignored.
      fWaveform->OnGetPosition = [this]() -> double {
        ISourceControlPtr source = fCurrentPlayerControl ? fCurrentPlayerControl->GetCurrentSourceControl() : nullptr;
        return source && source->IsCueable() ? source->GetPosition() : 0;
      };
      fWaveform->OnSetPosition = [this](double iPosition) {
        ISourceControlPtr source = fCurrentPlayerControl ? fCurrentPlayerControl->GetCurrentSourceControl() : nullptr;
        if (source && source->IsCueable()) source->SetPosition(iPosition);
      };
      toolbarLayout->addWidget(fWaveform, 1);
    }
    auto* widget = new TSKCustomButton(toolbar);
    const QString caption = WindowText(kToolbarButtons[b].Caption);
    widget->setMinimumHeight(34);
    widget->setToolTip(caption);
    int width = kToolbarButtons[b].Width;
    if (kToolbarButtons[b].Image) {
      // The icon "cartwall\<the button's key>" in place of the caption.
      const std::string key = LowerCaseASCII(TEnum<TCartwallToolbarButton>::ToKey(button));
      try {
        fToolbarImages->Add(TSVGCache::Instance().GetSVG("cartwall", key, false)->Pixmap(22));
        widget->SetGlyph(fToolbarImages);
        // The last index of the image list is used, not b, because buttons without an icon add
        // nothing to the list. With all icons found, NEXT is button 10 but has glyph 7.
        widget->SetGlyphIndex(fToolbarImages->Count() - 1);
        widget->setAccessibleName(caption);
      } catch (const std::exception&) {
        widget->SetCaption(caption);  // a site without the icon reads the caption
      }
      if (width == 0) width = 40;
    } else {
      widget->SetCaption(caption);
      if (width == 0) width = widget->fontMetrics().horizontalAdvance(caption) + 24;
    }
    // Kept as the built-in width, so that each DoLoadSkin starts from it again and not from the
    // widths of the skin before.
    fButtonWidths[b] = width;
    connect(widget, &TSKCustomButtonBase::clicked, this, [this, button] { ButtonClick(button); });
    // addWidget would wrap the button in a plain item without margins. The layout takes this item
    // over; fButtonItems keeps a pointer to it so that its margins can be changed.
    fButtonItems[b] = new TCartwallToolbarButtonItem(widget);
    toolbarLayout->addItem(fButtonItems[b]);
    fButtons[b] = widget;
    if (b == ctbPFL) {
      // Whether the carts' pre-listen reaches the listeners, whichever cart plays it.
      fOnAirMark = new TPreListenOnAirMark(toolbar, Instance(), {});
      fOnAirMark->SetNodeFilter([](const std::string& iNodeID) {
        return iNodeID.rfind("Cartwall_", 0) == 0 && iNodeID.size() > 4 && iNodeID.ends_with("_PFL");
      });
      toolbarLayout->addWidget(fOnAirMark);
    }
  }
  // Read before LoadFavorites is called below, which compares the number of files with this limit.
  // The menu must exist by then as well, since LoadFavorites clears and fills it.
  if (IConfigurationPtr config = Instance().GetConfig())
    fFavoritesMaxDropdown = config->ReadInteger("gui", "Cartwall", "FavoritesMaxDropdown", fFavoritesMaxDropdown);
  fFavoritesMenu = new QMenu(this);
  fButtons[ctbFavorites]->setVisible(!LoadFavorites().empty());
  fButtons[ctbColor]->hide();
  fLayout->addWidget(toolbar);
  fTabs = new TCartwallTabBar(this);
  fTabs->setMouseTracking(true);
  // The order counts: RebuildTabs takes icon 0, green, for an idle page and icon 1, red, for one
  // with active items.
  for (const char* name : {"record_2x_green", "record_2x_red"})
    fTabIcons.push_back(TSVGCache::Instance().GetSVG("icons8", name, false)->Icon(16));
  fTabs->setMovable(true);
  fTabs->setTabsClosable(true);
  fTabs->setExpanding(false);
  fLayout->addWidget(fTabs);
  // Adding and removing tabs in RebuildTabs emits this signal too; fDontUpdate keeps that from
  // switching the cartwall's page. The index is -1 when no tab is left.
  connect(fTabs, &QTabBar::currentChanged, this, [this](int iIndex) {
    if (!fDontUpdate && iIndex >= 0) fCartwall->SetActivePageIndex(iIndex);
  });
  connect(fTabs, &QTabBar::tabMoved, this, [this](int iFrom, int iTo) {
    if (!fDontUpdate) fCartwall->MovePage(iFrom, iTo);
  });
  connect(fTabs, &QTabBar::tabCloseRequested, this, [this](int iIndex) {
    // The tab goes when the page list lets the page go.
    ClosePage(iIndex);
    // Run whether or not ClosePage agreed, so the tabs match the page list after a refusal as
    // well.
    RebuildTabs();
  });
  BuildMenus();
  try {
    fSkinManager = GetInstanceSkinManager(Instance());
  } catch (const std::exception&) {
    fSkinManager = nullptr;  // a program without windows' core module draws with the built-in colours
  }
  // Called with a null manager too, because this call makes the button skins, loads the looks and
  // creates the page view.
  UseSkinManager(fSkinManager);
  // A change of the skin or of its mode (dark or light) reaches the faces, the tabs and the toolbar.
  FollowSkinChanges(*this);
  // The page and player messages handled in DoProcessMessage depend on this; the destructor ends
  // the observation under the same two conditions.
  if (TMessageQueue* queue = MessageQueue())
    if (auto control = std::dynamic_pointer_cast<IObservable>(fCartwall)) queue->BeginObserve(control);
  if (auto router = Instance().GetService<ICommandRouter>(); router && MessageQueue()) {
    fCommandSet = router->RegisterCommands(CommandSet(fCartwall->GetPlayerCount()));
    fCommandsServed = AttachCommandOwner(*fCommandSet, *this, GetMessageHandle());
  }
  // UseSkinManager has already made the page view, so this call keeps it as long as the active
  // page is the same, and brings tabs and toolbar up to date.
  RefreshPageView();
  resize(900, 0);
  // Keeps the width of 900 set above and replaces the height of 0 with the one the grid needs.
  ResizeVertically();
}

TCartwallForm::~TCartwallForm() {
  // The attachment was made with this form as the owner of the commands, so it is given up before
  // anything the handlers use goes away.
  fCommandsServed.reset();
  // fFirstShow is still set when the window never appeared. Its position was not restored then, so
  // it is not written over the saved one.
  if (fStandalone && !fFirstShow)
    if (IConfigurationPtr config = Instance().GetConfig()) SaveFormPosition(*config, "CartwallForm", fPlacement);
  if (TMessageQueue* queue = MessageQueue())
    if (auto control = std::dynamic_pointer_cast<IObservable>(fCartwall)) queue->EndObserve(control);
  // The view was given fSkin and the colours of this form. Left to QWidget's destructor it would
  // outlive them, because child widgets are deleted after the members of this class.
  delete fPageForm;
  fPageForm = nullptr;
}

// Makes the popup, open and save menus. Entries that depend on the state of the cartwall are
// brought up to date in aboutToShow, so nothing else has to keep them current.
void TCartwallForm::BuildMenus() {
  fPopup = new QMenu(this);
  fPopup->addAction(WindowText("Open audio files..."), this, [this] {
    const std::vector<std::string> files = ChooseFiles("Insert Files", GetAudioFileFilter(Instance()), ddInsertFiles);
    if (files.empty()) return;
    IPlaylistPtr items = Instance().GetFactory().CreatePlaylist();
    auto creator = Instance().GetService<IFilePlaylistItemFactory>();
    auto settings = Instance().GetService<IFactoryImportSettings>();
    if (!creator) return;
    for (const std::string& file : files)
      if (auto item = creator->CreateFilePlaylistItem(file, settings ? settings->GetDefaultImportTasks() : TFileImportTasks()))
        items->Add(item);
    // With a page view the items go to the place under the pointer at this moment, after the
    // dialog has closed; without one the cartwall itself takes them.
    if (fPageForm) fPageForm->AudioItemsDroppedAt(fPageForm->mapFromGlobal(QCursor::pos()), items);
    else fCartwall->AddPlaylistItems(items);
  });
  fPopup->addSeparator();
  QAction* rename = fPopup->addAction(WindowText("Rename Page"), this, [this] {
    ICartwallPageControlPtr page = fCartwall->GetActivePage();
    if (!page) return;
    bool ok = false;
    const QString caption = QInputDialog::getText(this, WindowText("Rename Page"), WindowText("Page title"), QLineEdit::Normal,
                                                  QString::fromStdString(page->GetCaption()), &ok);
    // The flag decides, not the text, since a cancelled dialog also returns an empty text. A title
    // emptied on purpose is set, and the tab then shows the file's name or "(Untitled)".
    if (ok) page->SetCaption(caption.toStdString());
  });
  QAction* settings = fPopup->addAction(WindowText("Page Settings..."), this, [this] {
    if (ICartwallPageControlPtr page = fCartwall->GetActivePage()) {
      TEditCartwallPageForm dialog(this, page, Instance());
      dialog.exec();
    }
  });
  fPopup->addSeparator();
  QMenu* numbering = fPopup->addMenu(WindowText("Numbering"));
  QMenu* options = fPopup->addMenu(WindowText("Options"));
  // Both submenus are filled anew each time, so that their check marks show the cartwall's
  // numbering and options at that moment.
  connect(fPopup, &QMenu::aboutToShow, this, [this, rename, settings, numbering, options] {
    rename->setVisible(fPageForm != nullptr);
    settings->setVisible(fPageForm != nullptr);
    numbering->clear();
    auto* group = new QActionGroup(numbering);
    for (int n = 0; n < TEnum<TCartwallNumbering>::Count(); ++n) {
      const auto value = static_cast<TCartwallNumbering>(n);
      QAction* action = numbering->addAction(QString::fromStdString(TEnum<TCartwallNumbering>::ToCaption(value)));
      action->setCheckable(true);
      action->setChecked(fCartwall->GetNumbering() == value);
      group->addAction(action);
      connect(action, &QAction::triggered, this, [this, value] { fCartwall->SetNumbering(value); });
    }
    options->clear();
    for (int o = 0; o < TEnum<TCartwallOption>::Count(); ++o) {
      // Bit o of the filter stands for option o. The low byte E7 is 1110 0111 in binary, so
      // options 3 and 4 get no entry.
      if (!(kOptionsMenuFilter & (1u << o))) continue;
      const auto option = static_cast<TCartwallOption>(o);
      QAction* action = options->addAction(QString::fromStdString(TEnum<TCartwallOption>::ToCaption(option)));
      action->setCheckable(true);
      action->setChecked(fCartwall->GetOptions().Contains(option));
      // Connected after setChecked, which emits toggled for an option that is on; connected
      // earlier, filling the menu would already write the options back.
      connect(action, &QAction::toggled, this, [this, option](bool iOn) {
        // The options are read again at the click, so that one option changes and the others keep
        // the value they have by then.
        TCartwallOptions value = fCartwall->GetOptions();
        if (iOn)
          value.Include(option);
        else
          value.Exclude(option);
        fCartwall->SetOptions(value);
      });
    }
  });
  fOpenMenu = new QMenu(this);
  fOpenMenu->addAction(WindowText("Open Page..."), this, [this] {
    const std::string file = Choose("Open Page", kCartwallPageFileFilter, ddCartwallPages, false);
    // The first condition keeps a cancelled dialog quiet: for an empty name TryLoad is not called
    // and no message appears.
    if (!file.empty() && !TryLoad("page", file, [&] { OpenPage(file); }))
      ShowMessage(TranslateFmt("Cartwall page \"%s\" could not be loaded.", {file}));
  });
  fOpenMenu->addSeparator();
  fOpenMenu->addAction(WindowText("Load Preset..."), this, [this] {
    // Asked before the file dialog: a single cancelled question ends the action and the open pages
    // stay.
    if (!SaveConfirmation()) return;
    const std::string file = Choose("Load Preset...", kPresetFilter, ddCartwallPresets, false);
    if (!file.empty() && !TryLoad("preset", file, [&] { fCartwall->LoadPageListFromFile(file); }))
      ShowMessage(TranslateFmt("Cartwall preset \"%s\" could not be loaded.", {file}));
  });
  fOpenMenu->addAction(WindowText("Load Default Preset"), this, [this] {
    if (SaveConfirmation()) LoadDefaultPreset();
  });
  fSaveMenu = new QMenu(this);
  QAction* savePage = fSaveMenu->addAction(WindowText("Save Page..."), this, [this] {
    if (ICartwallPageControlPtr page = fCartwall->GetActivePage()) SavePageAs(page);
  });
  connect(fSaveMenu, &QMenu::aboutToShow, this, [this, savePage] { savePage->setEnabled(fPageForm != nullptr); });
  fSaveMenu->addSeparator();
  fSaveMenu->addAction(WindowText("Save Preset..."), this, [this] {
    if (!SaveConfirmation()) return;
    const std::string file = Choose("Save Preset...", kPresetFilter, ddCartwallPresets, true, "", "scpx");
    if (!file.empty()) TrySave("preset", file, [&] { fCartwall->SavePageListToFile(file); });
  });
  fSaveMenu->addAction(WindowText("Save Default Preset"), this, [this] {
    if (!SaveConfirmation()) return;
    if (Ask(Translate("Save current cartwall pages as default preset?"), {mrYes, mrNo}, mrYes) != mrYes) return;
    const std::string file = DefaultPresetFile();
    TrySave("preset", file, [&] { fCartwall->SavePageListToFile(file); });
  });
}

// Reads the favourites on the first call and then answers from fFavorites, unless
// coAutoReloadFavorites asks for a fresh read each time. The menu is filled in the same step, so
// it matches the list returned.
const std::vector<std::string>& TCartwallForm::LoadFavorites() {
  if (fFavoritesLoaded && !fCartwall->GetOptions().Contains(coAutoReloadFavorites)) return fFavorites;
  std::vector<std::string> lines;
  if (IConfigurationPtr config = Instance().GetConfig())
    if (IStringsPtr items = config->ReadSectionItems("gui", "Cartwall Favorites")) lines = items->ToStringArray();
  fFavorites = ExpandCartwallFavorites(lines);
  fFavoritesLoaded = true;
  fFavoritesMenu->clear();
  // A list longer than the limit leaves the menu empty, and ButtonClick, with the same comparison,
  // offers a list to choose from instead. With a limit of 20, 20 files make a menu and 21 do not.
  // Each entry copies its file name, since a reload replaces fFavorites.
  if (static_cast<int>(fFavorites.size()) <= fFavoritesMaxDropdown)
    for (const std::string& file : fFavorites)
      fFavoritesMenu->addAction(QString::fromStdString(fs::path(file).stem().string()), this,
                                [this, file] { TryLoad("page", file, [&] { OpenPage(file); }); });
  return fFavorites;
}

void TCartwallForm::ShowMessage(const std::string& iText) {
  GetMessageDialogService()->ShowMessageBox({Translate("Cartwall"), iText, mbiError, {mrOK}, mrOK, true});
}

TFileDialogRequest TCartwallForm::DialogRequest(const std::string& iTitle, const std::string& iFilter,
                                               TDefaultDirectory iFolder) {
  TFileDialogRequest request;
  request.Title = Translate(iTitle);
  request.Filter = iFilter;
  request.Folder = GetDefaultDirectory(Instance().GetConfig(), iFolder, "");
  return request;
}

// Returns the first chosen file or an empty string when the dialog was cancelled or named none;
// callers take the empty string as a cancel.
std::string TCartwallForm::Choose(const std::string& iTitle, const std::string& iFilter, TDefaultDirectory iFolder,
                                  bool iSave, const std::string& iDefaultName, const std::string& iDefaultExtension) {
  TFileDialogRequest request = DialogRequest(iTitle, iFilter, iFolder);
  request.Save = iSave;
  request.DefaultName = iDefaultName;
  request.DefaultExtension = iDefaultExtension;
  const TFileDialogAnswer answer = RunFileDialog(request);
  return answer.Accepted && !answer.Files.empty() ? answer.Files.front() : std::string();
}

std::vector<std::string> TCartwallForm::ChooseFiles(const std::string& iTitle, const std::string& iFilter,
                                                    TDefaultDirectory iFolder) {
  TFileDialogRequest request = DialogRequest(iTitle, iFilter, iFolder);
  request.MultiSelect = true;
  const TFileDialogAnswer answer = RunFileDialog(request);
  return answer.Accepted ? answer.Files : std::vector<std::string>();
}

std::string TCartwallForm::DefaultPresetFile() { return (fs::path(GetConfigFolder(Instance())) / "default.scpx").string(); }

// A missing default preset is no error and does nothing. One that exists but fails to load is
// logged without a message box.
void TCartwallForm::LoadDefaultPreset() {
  const std::string file = DefaultPresetFile();
  std::error_code error;
  if (fs::exists(file, error)) TryLoad("preset", file, [&] { fCartwall->LoadPageListFromFile(file); });
}

// Each grid row counts 96 pixels, and the tab font shifts the total by its distance from 10
// points. A grid 5 high with a 10 point font gives 480 + 73 + 10 - 10 = 553. The width stays.
void TCartwallForm::ResizeVertically() {
  const int height = fCartwall->GetGridHeight() * 96 + 73 + fTabs->font().pointSize() - 10;
  resize(width(), height);
}

// A file that is already open is not loaded twice: its page becomes the active one. The names are
// compared as text, so the same file written in another way counts as a different one. Throws when
// loading fails, so callers wrap it in TryLoad.
void TCartwallForm::OpenPage(const std::string& iFilename) {
  ICartwallPageControlListPtr pages = fCartwall->GetPages();
  for (int i = 0; i < pages->GetCount(); ++i)
    if (pages->GetItem(i)->GetFilename() == iFilename) {
      fCartwall->SetActivePageIndex(i);
      return;
    }
  ICartwallPageControlPtr page = fCartwall->AddPage(true);
  try {
    page->LoadFromFile(iFilename);
  } catch (...) {
    // The page made for a file that cannot be read goes again.
    const int index = fCartwall->GetPages()->IndexOf(page);
    // The index is looked up now and not remembered from AddPage; -1 means the page is no longer
    // in the list and there is nothing to delete.
    if (index >= 0) fCartwall->DeletePage(index);
    throw;
  }
}

// Runs the work and returns nothing on success, or the exception's text after logging it. The
// words make the log line: "page" and "loaded" give: Cartwall page "a.scp" could not be loaded.
// Exceptions not derived from std::exception pass through.
std::optional<std::string> TCartwallForm::RunFileWork(const std::string& iWhat, const std::string& iDone,
                                                      const std::string& iFilename,
                                                      const std::function<void()>& iWork) {
  try {
    iWork();
    return std::nullopt;
  } catch (const std::exception& e) {
    if (ISystemLogPtr log = Instance().GetSystemLog())
      log->Log(lcError, "Cartwall " + iWhat + " \"" + iFilename + "\" could not be " + iDone + ": " + e.what());
    return std::string(e.what());
  }
}

// Tells the user about a failure itself, so callers just look at the result. TryLoad below leaves
// the message to its caller.
bool TCartwallForm::TrySave(const std::string& iWhat, const std::string& iFilename,
                            const std::function<void()>& iSave) {
  const std::optional<std::string> error = RunFileWork(iWhat, "saved", iFilename, iSave);
  if (error)
    ShowMessage(TranslateFmt(iWhat == "page" ? "Cartwall page \"%s\" could not be saved: %s"
                                             : "Cartwall preset \"%s\" could not be saved: %s",
                             {iFilename, *error}));
  return !error;
}

bool TCartwallForm::TryLoad(const std::string& iWhat, const std::string& iFilename,
                            const std::function<void()>& iLoad) {
  // An empty optional means that the work went through, hence the negation.
  return !RunFileWork(iWhat, "loaded", iFilename, iLoad);
}

void TCartwallForm::NewPageClick() { fCartwall->AddPage(true); }

// Returns true when the page was deleted. An index outside the list, a page with active items or a
// user who wants to stay leaves the page where it is.
bool TCartwallForm::ClosePage(int iIndex) {
  ICartwallPageControlListPtr pages = fCartwall->GetPages();
  if (iIndex < 0 || iIndex >= pages->GetCount()) return false;
  // The toolbar's button is disabled for such a page, but the close button on the tab still gets
  // here.
  if (pages->GetItem(iIndex)->GetActiveItemCount() > 0) return false;
  if (!PageMayBeLeft(iIndex, true)) return false;
  fCartwall->DeletePage(iIndex);
  return true;
}

bool TCartwallForm::SavePageAs(const ICartwallPageControlPtr& iPage) {
  // Pre-filled with the page's file, or its caption for a page never saved.
  const std::string current = iPage->GetFilename();
  std::string file = Choose("Save Cartwall Page", kPageFilter, ddCartwallPages, true,
                            current.empty() ? iPage->GetCaption() : current, "scp");
  if (file.empty()) return false;
  // Added when the name has no extension at all: "jingles" becomes "jingles.scp", while
  // "jingles.txt" stays.
  if (fs::path(file).extension().empty()) file += ".scp";
  // A page that could not be saved is not left: the user was told why.
  return TrySave("page", file, [&] { iPage->SaveToFile(file); });
}

// True when the page may be closed or replaced. Without coSaveConfirmation no question is put. Yes
// leads to saving, and a cancelled file dialog or a failed save then keeps the page; No gives its
// changes up; Cancel keeps it.
bool TCartwallForm::PageMayBeLeft(int iIndex, bool iClosing) {
  if (!fCartwall->GetOptions().Contains(coSaveConfirmation)) return true;
  ICartwallPageControlPtr page = fCartwall->GetPages()->GetItem(iIndex);
  if (page->GetModified()) {
    const std::string file = page->GetFilename();
    const std::string question = file.empty() ? Translate("Cartwall page has been modified. Save it?")
                                              : TranslateFmt("Save changes to %s?", {file});
    switch (Ask(question, {mrYes, mrNo, mrCancel}, mrYes)) {
      case mrCancel:
        return false;
      case mrNo:
        return true;
      default:
        return SavePageAs(page);
    }
  }
  // Reached by unmodified pages, so a user who has just answered the save question is not asked a
  // second time. Empty pages close without a question.
  if (iClosing && page->GetItems()->GetCount() > 0 && fCartwall->GetOptions().Contains(coPageCloseConfirmation))
    return Ask(Translate("Close page?"), {mrYes, mrNo}, mrNo) == mrYes;
  return true;
}

// Asks for each modified page in turn and stops at the first one the user wants to keep open.
// Pages saved before that stay saved.
bool TCartwallForm::SaveConfirmation() {
  for (int i = 0; i < fCartwall->GetPages()->GetCount(); ++i)
    if (!PageMayBeLeft(i, false)) return false;
  return true;
}

// The form keeps the mode itself, so it outlasts the page view: RefreshPageView hands it to the
// next one.
void TCartwallForm::SetDesignMode(bool iValue) {
  fDesignMode = iValue;
  if (fPageForm) fPageForm->SetDesignMode(iValue);
  RefreshToolbar();
}

void TCartwallForm::ButtonClick(TCartwallToolbarButton iButton) {
  const TCartwallOnAirMode mode = fCartwall->GetOnAirMode();
  // Opens the menu with its corner at the button's lower left: for a button 34 high that is its
  // point (0, 34) in screen coordinates.
  auto drop = [this, iButton](QMenu* iMenu) {
    iMenu->popup(fButtons[iButton]->mapToGlobal(QPoint(0, fButtons[iButton]->height())));
  };
  switch (iButton) {
    case ctbMenu:
      drop(fPopup);
      break;
    case ctbNewPage:
      NewPageClick();
      break;
    case ctbFavorites: {
      const std::vector<std::string>& favorites = LoadFavorites();
      // The same limit as in LoadFavorites, which left the menu empty for a longer list.
      if (static_cast<int>(favorites.size()) <= fFavoritesMaxDropdown) {
        drop(fFavoritesMenu);
        break;
      }
      std::vector<std::string> names;
      for (const std::string& file : favorites) names.push_back(fs::path(file).stem().string());
      int chosen = -1;
      // A chooser set from outside takes the place of the input dialog; it answers with an index
      // into the names.
      if (ChooseFromList) {
        chosen = ChooseFromList(names);
      } else {
        QStringList items;
        for (const std::string& name : names) items << QString::fromStdString(name);
        bool ok = false;
        const QString item = QInputDialog::getItem(this, WindowText("Open..."), QString(), items, 0, false, &ok);
        if (ok) chosen = static_cast<int>(items.indexOf(item));
      }
      // -1 stands for a cancelled choice, and an index beyond the list is ignored as well.
      if (chosen >= 0 && chosen < static_cast<int>(favorites.size())) {
        const std::string file = favorites[static_cast<size_t>(chosen)];
        TryLoad("page", file, [&] { OpenPage(file); });
      }
      break;
    }
    case ctbOpenPage:
      drop(fOpenMenu);
      break;
    case ctbSavePage:
      drop(fSaveMenu);
      break;
    case ctbClosePage:
      ClosePage(fCartwall->GetActivePageIndex());
      break;
    case ctbDesignMode:
      SetDesignMode(!fDesignMode);
      break;
    case ctbColor:
      if (fPageForm && fPageForm->SelectedItemInfo())
        if (auto audio = std::dynamic_pointer_cast<IAudioCartwallItem>(fPageForm->SelectedItemInfo()->Item()))
          if (IPlaylistItemPtr item = audio->GetPlaylistItem()) {
            item->SetColor(SelectColor(this, item->GetColor()));
            // The button wears the cart's colour, so it has to be drawn again after the change.
            RefreshToolbar();
          }
      break;
    case ctbOnAir:
      // A second click on ON goes off air, and from PFL it goes straight on air. PFL below mirrors
      // this. In oamVT neither branch applies, so the mode stays.
      if (mode == oamOnAir)
        fCartwall->SetOnAirMode(oamOffAir);
      else if (mode == oamOffAir || mode == oamPFL)
        fCartwall->SetOnAirMode(oamOnAir);
      break;
    case ctbPFL:
      if (mode == oamPFL)
        fCartwall->SetOnAirMode(oamOffAir);
      else if (mode == oamOnAir || mode == oamOffAir)
        fCartwall->SetOnAirMode(oamPFL);
      break;
    case ctbNext:
      if (ICartwallPageControlPtr page = fCartwall->GetActivePage()) page->StartNext();
      break;
    default:
      break;
  }
}

// Makes the page view fit the active page. The view is replaced when the page is a different one
// and kept otherwise, so it can be called after every change; tabs and toolbar are refreshed in
// both cases. Without an active page fPageForm stays null, and its users check for that.
void TCartwallForm::RefreshPageView() {
  ICartwallPageControlPtr page = fCartwall->GetActivePage();
  if (!fPageForm || fPageForm->Page() != page) {
    delete fPageForm;
    fPageForm = nullptr;
    if (page) {
      fPageForm = new TCartwallPageForm(this, fSkin, *fColors, page, fCartwall, Instance());
      // A new view starts out of this form's mode, so switching pages while designing would
      // otherwise leave the button checked over a page that is not in design mode.
      fPageForm->SetDesignMode(fDesignMode);
      fPageForm->OnToggleDesignMode = [this] { SetDesignMode(!fDesignMode); };
      fPageForm->OnSelectionChange = [this] { RefreshToolbar(); };
      fPageForm->OnItemProperties = [this](TCartPlayerForm& iFace, bool iPreview) {
        OpenItemProperties(iFace, iPreview);
      };
      fPageForm->OnCartwallPageItemDropped = [this](const IPlaylistItemPtr& iItem) { OpenDroppedPage(iItem); };
      fLayout->addWidget(fPageForm, 1);
      fPageForm->show();
    }
  }
  RebuildTabs();
  RefreshToolbar();
}

// Items of other kinds are ignored. The page is opened from its file, so one that is already open
// is just brought to the front.
void TCartwallForm::OpenDroppedPage(const IPlaylistItemPtr& iItem) {
  auto page = std::dynamic_pointer_cast<ICartwallPagePlaylistItem>(iItem);
  if (!page) return;
  const std::string file = page->GetFilename();
  TryLoad("page", file, [&] { OpenPage(file); });
}

// Handles a drop on the toolbar or the tabs. Page items are opened at once, while all others are
// gathered and go together onto one new page, which is added after the dropped pages were opened.
void TCartwallForm::ItemsDropped(const IPlaylistPtr& iItems, const QPoint& iPoint) {
  if (!iItems) return;
  IPlaylistPtr audio = Instance().GetFactory().CreateTemporaryPlaylist();
  for (int i = 0; i < iItems->GetCount(); ++i) {
    IPlaylistItemPtr item = iItems->GetItem(i);
    if (std::dynamic_pointer_cast<ICartwallPagePlaylistItem>(item))
      OpenDroppedPage(item);
    else
      audio->Add(item);
  }
  // Only pages dropped: no empty page is made.
  if (audio->GetCount() == 0) return;
  fCartwall->AddPage(true);
  // Called directly so that fPageForm already belongs to the new page when the items are handed
  // over below.
  RefreshPageView();
  if (!fPageForm) return;
  const QPoint at = fPageForm->mapFrom(this, iPoint);
  // A point outside the new view, such as one on the toolbar, becomes its top left corner.
  fPageForm->AudioItemsDroppedAt(fPageForm->rect().contains(at) ? at : QPoint(0, 0), audio);
}

// The point and the view's geometry are both in this form's coordinates. With no page view, drops
// are taken everywhere.
bool TCartwallForm::TakesDropAt(const QPoint& iPoint) const {
  // What the page view refused comes up here: it stays refused.
  return !(fPageForm && fPageForm->geometry().contains(iPoint));
}

void TCartwallForm::RebuildTabs() {
  // Removing the tabs, adding them and setting the current one all emit signals that would
  // otherwise reach the cartwall as page changes. The flag is cleared after setCurrentIndex for
  // the same reason.
  fDontUpdate = true;
  while (fTabs->count() > 0) fTabs->removeTab(0);
  {
    ICartwallPageControlListPtr pages = fCartwall->GetPages();
    TReadScope read(*pages);
    for (int i = 0; i < pages->GetCount(); ++i) {
      ICartwallPageControlPtr page = pages->GetItem(i);
      const int tab = fTabs->addTab(
          QString::fromStdString(CartwallTabCaption(page->GetCaption(), page->GetFilename(), page->GetModified())));
      // Red while a cart of the page plays, green otherwise.
      fTabs->setTabIcon(tab, fTabIcons[page->GetActiveItemCount() > 0 ? 1 : 0]);
    }
  }
  // Set after the block has ended the read scope, so the scope is not held while the cartwall is
  // asked for the active page.
  fTabs->setCurrentIndex(fCartwall->GetActivePageIndex());
  fDontUpdate = false;
}

// Derives captions, check marks, visibility and enabled state from the cartwall and the page view.
// It keeps no state of its own, so it may be called at any time once the widgets exist.
void TCartwallForm::RefreshToolbar() {
  const TCartwallOnAirMode mode = fCartwall->GetOnAirMode();
  const TCartwallOptions options = fCartwall->GetOptions();
  UpdateCurrentItem();
  // In oamVT the ON button reads "VT" and is shown checked but disabled; PFL is disabled too.
  fButtons[ctbOnAir]->SetCaption(WindowText(mode == oamVT ? "VT" : "ON"));
  fButtons[ctbOnAir]->setEnabled(mode != oamVT);
  fButtons[ctbPFL]->setEnabled(mode != oamVT);
  fButtons[ctbOnAir]->SetChecked(mode == oamOnAir || mode == oamVT);
  fButtons[ctbPFL]->SetChecked(mode == oamPFL);
  fButtons[ctbDesignMode]->SetChecked(fDesignMode);
  fButtons[ctbOnAir]->setVisible(options.Contains(coOnAirButton));
  fButtons[ctbPFL]->setVisible(options.Contains(coPFLButton));
  ICartwallPageControlPtr page = fCartwall->GetActivePage();
  fButtons[ctbClosePage]->setEnabled(page && page->GetActiveItemCount() == 0);
  fButtons[ctbColor]->setVisible(fDesignMode);
  fButtons[ctbColor]->setEnabled(fPageForm && fPageForm->SelectedItemInfo());
  // NEXT needs a page, a mode in which carts are heard on air or in PFL, and a cart that is
  // current or next in the page's sequence.
  fButtons[ctbNext]->setEnabled(page && (mode == oamOnAir || mode == oamPFL) &&
                                (page->GetCurrentInSequence() || page->GetNextInSequence()));
  // Runs after the check marks and the enabled state were set, because the skin is applied for the
  // state each button has now.
  for (int b = 0; b < CARTWALL_TOOLBAR_BUTTONS && b < static_cast<int>(fButtonSkins.size()); ++b) {
    fButtonSkins[static_cast<size_t>(b)]->HandleButton(*fButtons[b], fButtons[b]->Checked());
    fButtons[b]->update();
  }
  // The Color button wears the selected cart's colour (none: the button face).
  TCartwallItemInfo* selected = fPageForm ? fPageForm->SelectedItemInfo() : nullptr;
  auto audio = selected ? std::dynamic_pointer_cast<IAudioCartwallItem>(selected->Item()) : nullptr;
  IPlaylistItemPtr item = audio ? audio->GetPlaylistItem() : nullptr;
  // Comes after the loop over the skins, so the cart's colour has the last word on this button.
  if (item && item->GetColor() != clNone) fButtons[ctbColor]->Color = item->GetColor();
}

// Finds the cart with the highest tick across all pages, not just the active one, and shows it in
// the waveform. With ticks 500, 900 and 900 on three pages the third page's cart is taken.
void TCartwallForm::UpdateCurrentItem() {
  IAudioCartwallItemPtr latest;
  ICartPlayerControlPtr player;
  int64_t latestTick = 0;
  {
    ICartwallPageControlListPtr pages = fCartwall->GetPages();
    TReadScope read(*pages);
    for (int i = 0; i < pages->GetCount(); ++i) {
      ICartwallPageControlPtr page = pages->GetItem(i);
      ICartwallItemPtr item;
      int64_t tick = 0;
      // A page without a current cart leaves the item null, the cast below then gives null and the
      // page is skipped.
      page->GetCurrentItemEx(item, tick);
      auto audio = std::dynamic_pointer_cast<IAudioCartwallItem>(item);
      // On equal ticks the later page wins.
      if (!audio || (latest && tick < latestTick)) continue;
      latest = audio;
      latestTick = tick;
      player = page->GetPlayerControlOfItem(audio);
    }
  }
  // Item and player are replaced together, also by null when no page has a current cart, which
  // empties the waveform.
  fCurrentItem = latest;
  fCurrentPlayerControl = player;
  if (fWaveform) fWaveform->SetItem(latest ? latest->GetPlaylistItem() : nullptr);
}

// Opens or closes the item properties for carts on the page in view; carts on other pages are not
// looked at. SELECTED may match several carts, and each is handled in turn.
void TCartwallForm::ExtraPFL(const std::string& iTarget, const std::string& iSwitch) {
  if (!fPageForm) return;
  for (const auto& info : fPageForm->Items()) {
    const ICartwallItemPtr& slot = info->Item();
    // The number is compared as text, so the target "7" matches the slot whose index is 7.
    const bool matches = iTarget == "SELECTED" ? slot->GetSelected() : std::to_string(slot->GetIndex()) == iTarget;
    if (!matches) continue;
    auto audio = std::dynamic_pointer_cast<IAudioCartwallItem>(slot);
    IPlaylistItemPtr item = audio ? audio->GetPlaylistItem() : nullptr;
    if (!item) continue;
    if (!fItemProperties) {
      if (ISystemLogPtr log = Instance().GetSystemLog())
        log->Log(lcWarning, "CARTWALL " + iTarget + " EXTRAPFL " + iSwitch + ": no item properties window in this program");
      // Leaves the loop, so several selected carts make one warning and not one each.
      return;
    }
    const bool open = fItemProperties->IsOpen(item);
    // OFF closes an open window and does nothing to a closed one, and ON/OFF closes an open one.
    // The rest goes on to open it: ON in either case, and ON/OFF when it is closed.
    if (iSwitch == "OFF" || (iSwitch == "ON/OFF" && open)) {
      if (open) fItemProperties->Close(item);
      continue;
    }
    OpenItemProperties(*info->Face(), true);
  }
}

// Opens the window for pre-listening with iPreview, else the modal editor. The user's right is
// checked here, so the command and the cart's menu obey the same rule, while closing in ExtraPFL
// needs no right.
void TCartwallForm::OpenItemProperties(TCartPlayerForm& iFace, bool iPreview) {
  IPlaylistItemPtr item = iFace.Item() ? iFace.Item()->GetPlaylistItem() : nullptr;
  if (!item) return;
  if (!fItemProperties) {
    if (ISystemLogPtr log = Instance().GetSystemLog())
      log->Log(lcWarning, "Item properties of \"" + item->GetTitle() + "\": no item properties window in this program");
    return;
  }
  // Opening needs the user's right to item properties.
  auto session = Instance().GetService<IUserSession>();
  // A program without a user session has no rights to check, so the properties open.
  if (session && !session->UserCanPerformTask(utItemProperties)) return;
  if (!iPreview) {
    fItemProperties->Edit(item);
    return;
  }
  const ICartPlayerControlPtr& player = iFace.Player();
  // Passed on as iMonitorEnd. A fading cart counts as playing too.
  const bool playing = player && (player->GetState() == psPlaying || player->GetState() == psFading);
  fItemProperties->Open(item, playing);
}

// Applies the looks in layers: built-in defaults first, then what the skin's sections set. It
// starts from the defaults each time, so values of the last skin do not remain in the button
// skins, the tab skin or the margins.
void TCartwallForm::DoLoadSkin() {
  // The toolbar: ON red with white text while active, PFL yellow.
  for (auto& skin : fButtonSkins) skin->LoadDefaults();
  if (fButtonSkins.size() == CARTWALL_TOOLBAR_BUTTONS) {
    // In oamVT the ON button is checked and disabled at once, so the disabled active state is made
    // red as well.
    for (TButtonState state : {bsActive, bsDisabledActive}) {
      fButtonSkins[ctbOnAir]->GetStateConfig(state).Color = TColorConfig(pcRed);
      fButtonSkins[ctbOnAir]->GetStateConfig(state).GradientColor = TColorConfig(pcRed);
    }
    fButtonSkins[ctbOnAir]->GetStateConfig(bsActive).FontColor = TColorConfig(pcWhite);
    fButtonSkins[ctbPFL]->GetStateConfig(bsActive).Color = TColorConfig(pcYellow);
    fButtonSkins[ctbPFL]->GetStateConfig(bsActive).GradientColor = TColorConfig(pcYellow);
    fButtonSkins[ctbPFL]->GetStateConfig(bsActive).FontColor = TColorConfig(pcBlack);
  }
  for (auto& skin : fButtonSkins)
    for (int s = 0; s < BUTTON_STATE_COUNT; ++s) {
      skin->GetStateConfig(static_cast<TButtonState>(s)).FontSize = 12;
      skin->GetStateConfig(static_cast<TButtonState>(s)).FontStyle = fsBold;
    }
  fTabSkin.LoadDefaults(fSkinManager ? fSkinManager->GetMode() : smLight);
  bool toolbarVisible = true;
  bool fullWidth = false;
  // A copy of the built-in widths: the skin changes the copy, and the next load starts from the
  // original again.
  std::array<int, CARTWALL_TOOLBAR_BUTTONS> widths = fButtonWidths;
  for (int b = 0; b < CARTWALL_TOOLBAR_BUTTONS; ++b)
    fButtonItems[b]->Margins = QMargins(0, 0, kToolbarButtons[b].MarginRight, 0);
  QColor toolbarBackground = ColorToQColor(fColors->GetEffectiveColor(TColorConfig(scButtonInactiveBackground)));
  if (fSkinManager) {
    if (IConfigValuesPtr cartwall = SkinSection("Cartwall")) {
      toolbarVisible = cartwall->ReadOnOff("ToolbarVisible", true);
      fTabSkin.LoadSkin(cartwall, "Tab");
    }
    if (IConfigValuesPtr toolbar = SkinSection("CartwallToolbar")) {
      toolbarBackground = ColorToQColor(fColors->GetEffectiveColor(
          TColorConfig::NewFromString(toolbar->ReadString("BackgroundColor", ""), TColorConfig(scButtonInactiveBackground))));
      if (const int height = toolbar->ReadInteger("Height", 0); height > 0) fToolbar->setFixedHeight(height);
      fullWidth = toolbar->ReadOnOff("FullWidth", false);
      for (int b = 0; b < CARTWALL_TOOLBAR_BUTTONS && b < static_cast<int>(fButtonSkins.size()); ++b) {
        const std::string key = TEnum<TCartwallToolbarButton>::ToKey(static_cast<TCartwallToolbarButton>(b));
        // Each layout key holds for every button, and the button's own key before it for that one.
        auto read = [&](const std::string& iName, int iDefault) {
          // Asks for the button's own key first, then the shared one, then the default. With just
          // ButtonWidth=60 in the skin each button becomes 60 wide, and a button with its own
          // width key keeps that one.
          return toolbar->ReadInteger(key + iName, toolbar->ReadInteger(iName, iDefault));
        };
        QMargins& margins = fButtonItems[b]->Margins;
        margins = QMargins(read("ButtonMarginLeft", margins.left()), read("ButtonMarginTop", margins.top()),
                           read("ButtonMarginRight", margins.right()), read("ButtonMarginBottom", margins.bottom()));
        widths[b] = std::max(0, read("ButtonWidth", widths[b]));
        fButtonSkins[static_cast<size_t>(b)]->LoadSkinWithPrefixes(toolbar, {"Button", key + "Button"});
        const std::string caption = toolbar->ReadString(key + "ButtonCaption", "");
        if (!caption.empty()) fButtons[b]->SetCaption(QString::fromStdString(caption));
        // Hidden by a width of 0 and not by setVisible, since RefreshToolbar sets the visibility
        // of some buttons itself and would show them again.
        if (!toolbar->ReadOnOff(key + "ButtonVisible", true)) widths[b] = 0;
      }
    }
  }
  // Follows the loop above, as it needs the final widths and makes the layout notice the new
  // margins.
  ApplyToolbarLayout(widths, fullWidth);
  fToolbar->setVisible(toolbarVisible);
  QPalette palette = fToolbar->palette();
  palette.setColor(QPalette::Window, toolbarBackground);
  fToolbar->setPalette(palette);
  ApplyTabSkin();
  // The faces refer to this same object, so loading into it reaches them, and UpdateControls below
  // makes them show it.
  fSkin.LoadDefaults();
  fWaveform->Skin().LoadDefaults();
  if (fSkinManager) {
    fSkin.LoadSkin(SkinSection("Cartwall"));
    if (IConfigValuesPtr waveform = SkinSection("Waveform")) fWaveform->Skin().LoadSkin(*waveform, "");
    // Read last, so that Waveform keys in the Cartwall section override the general Waveform
    // section for this window.
    if (IConfigValuesPtr cartwall = SkinSection("Cartwall"))
      fWaveform->Skin().LoadSkin(*cartwall, "Waveform");
  }
  // Null while UseSkinManager runs, which deletes the view first and makes a new one after this
  // function.
  if (fPageForm) fPageForm->UpdateControls();
  RefreshToolbar();
}

// A width of 0 collapses a button, as its minimum and maximum both become 0. A button of 100 is
// fixed at 100 normally; in a full-width toolbar 100 is its minimum and it may grow.
void TCartwallForm::ApplyToolbarLayout(const std::array<int, CARTWALL_TOOLBAR_BUTTONS>& iWidths, bool iFullWidth) {
  auto* layout = static_cast<QBoxLayout*>(fToolbar->layout());
  for (int b = 0; b < CARTWALL_TOOLBAR_BUTTONS; ++b) {
    TSKCustomButton* button = fButtons[b];
    // A full-width toolbar shares its width among the buttons; otherwise each
    // keeps its own width.
    button->setMinimumWidth(iWidths[b]);
    // The test for a width above 0 keeps collapsed buttons closed in a full-width toolbar,
    // although they get a stretch there too.
    button->setMaximumWidth(iFullWidth && iWidths[b] > 0 ? QWIDGETSIZE_MAX : iWidths[b]);
    const int index = layout->indexOf(button);
    if (index >= 0) layout->setStretch(index, iFullWidth ? 1 : 0);
  }
  // The margins were written past the layout, which may still hold sizes worked out with the old
  // ones.
  layout->invalidate();
}

// Switches the source of the colours. Waveform, button skins and page view are each tied to a
// colour object, so they are given the new one or made again before the looks are loaded. A null
// manager is allowed and leads to the built-in palette.
void TCartwallForm::UseSkinManager(ISkinManagerPtr iSkinManager) {
  fSkinManager = std::move(iSkinManager);
  // A skin that brings no cartwall colours draws with the built-in ones.
  fColors = fOwnColors;
  // A pair of zeros for the inactive player is taken to mean that the skin has no cartwall
  // colours. The sections of such a skin are still read, since fSkinManager stays set.
  if (fSkinManager && fSkinManager->GetEffectiveColors(TColorConfig(scCartwallPlayerInactive)) != TColorPair{0, 0})
    fColors = fSkinManager;
  fWaveform->SetSkinColors(fColors);
  // A button skin gets its colours when it is made, so the old ones cannot be kept.
  fButtonSkins.clear();
  for (int b = 0; b < CARTWALL_TOOLBAR_BUTTONS; ++b) fButtonSkins.push_back(std::make_unique<TSKButtonSkin>(fColors));
  if (fPageForm) {
    // The page view and its faces hold the colours they were made with.
    delete fPageForm;
    fPageForm = nullptr;
  }
  // The looks are loaded before the new page view is made, so its faces start with the finished
  // skin.
  DoLoadSkin();
  RefreshPageView();
}

// Null without a skin manager, so callers can treat that like a section that yields nothing.
IConfigValuesPtr TCartwallForm::SkinSection(const std::string& iSection) const {
  return fSkinManager ? fSkinManager->GetSectionValues(iSection) : nullptr;
}

// Turns the tab skin into a font and a style sheet. Colours go in as text, since a style sheet
// takes them by name in the form #rrggbb.
void TCartwallForm::ApplyTabSkin() {
  auto color = [this](TCartwallTabColor iColor) {
    return ColorToQColor(fColors->GetEffectiveColor(fTabSkin.Colors[iColor])).name();
  };
  QFont font = fTabs->font();
  // An empty name or a size of 0 leaves that part of the font as the tabs have it now; bold and
  // italic are set either way.
  if (!fTabSkin.Font.Name.empty()) font.setFamily(QString::fromStdString(fTabSkin.Font.Name));
  if (fTabSkin.Font.Size > 0) font.setPointSize(fTabSkin.Font.Size);
  font.setBold((fTabSkin.Font.Style & fsBold) != 0);
  font.setItalic((fTabSkin.Font.Style & fsItalic) != 0);
  fTabs->setFont(font);
  // Without a height in the skin the rule is left out, and font and padding decide how tall a tab
  // is.
  const QString height = fTabSkin.Height > 0 ? QStringLiteral("height: %1px;").arg(fTabSkin.Height) : QString();
  // The hover rule leaves out the selected tab, which therefore keeps its active colours under the
  // pointer, as it does with its outline.
  fTabs->setStyleSheet(
      QStringLiteral("QTabBar { background: %1; border-bottom: 1px solid %2; }"
                     "QTabBar::tab { background: %3; color: %4; border: 1px solid %5; margin: 1px; padding: 3px 10px; %6 }"
                     "QTabBar::tab:selected { background: %7; color: %8; border-color: %9; }")
          .arg(color(ctcBackground), color(ctcBrdBottom), color(ctcTabInActive), color(ctcTxtInActive),
               color(ctcBrdInActive), height, color(ctcTabActive), color(ctcTxtActive), color(ctcBrdActive)) +
      QStringLiteral("QTabBar::tab:hover:!selected { background: %1; color: %2; border-color: %3; }")
          .arg(color(ctcTabHot), color(ctcTxtHot), color(ctcBrdHot)));
  // The outlines go around the borders, which the style sheet cannot draw.
  auto* tabs = static_cast<TCartwallTabBar*>(fTabs);
  // The cast holds because the constructor makes fTabs as a TCartwallTabBar. update() below is
  // needed, since writing these members repaints nothing.
  tabs->OutActive = QColor(color(ctcOutActive));
  tabs->OutHot = QColor(color(ctcOutHot));
  tabs->OutInActive = QColor(color(ctcOutInActive));
  fTabs->update();
}

// Brings the window up to date after changes in the cartwall, whoever made them, including those
// this form asked for itself.
void TCartwallForm::DoProcessMessage(const TMessageRec& iMessage) {
  // The base runs the routed commands.
  inherited::DoProcessMessage(iMessage);
  switch (iMessage.MessageType) {
    case MSG_CARTWALLCONTROL_PAGELISTCHANGE:
    case MSG_CARTWALLCONTROL_ACTIVEPAGECHANGE:
    case MSG_CARTWALLCONTROL_CHANGE:
      RefreshPageView();
      break;
    case MSG_CARTWALLCONTROL_PLAYERSTATECHANGE:
      // The page stays the same, so the view is left alone. Tabs and toolbar follow, because
      // active items decide the tab icon and whether the page may be closed.
      RebuildTabs();
      RefreshToolbar();
      break;
    default:
      break;
  }
}

void TCartwallForm::showEvent(QShowEvent* iEvent) {
  QWidget::showEvent(iEvent);
  FormShow();
  // A window of its own starts with the default preset; a main window that
  // holds the cartwall loads it when it is first shown itself.
  if (fFirstShow && fStandalone) {
    if (IConfigurationPtr config = Instance().GetConfig()) RestoreFormPosition(*config, "CartwallForm", fPlacement);
    LoadDefaultPreset();
  }
  // Cleared for an embedded form too; the destructor reads it together with fStandalone to decide
  // whether there is a position to save.
  fFirstShow = false;
  // Sent at each show, not just the first, and matched by MSG_CARTWALL_HIDE in hideEvent.
  BroadcastMessage(MSG_CARTWALL_SHOW);
}

void TCartwallForm::hideEvent(QHideEvent* iEvent) {
  QWidget::hideEvent(iEvent);
  BroadcastMessage(MSG_CARTWALL_HIDE);
}

}  // namespace skarvel
