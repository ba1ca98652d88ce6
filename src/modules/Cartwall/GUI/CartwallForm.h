#pragma once
// TCartwallForm: the presenter's cartwall window ("Cartwall"): a toolbar, a
// tab per page and the view of the active page. It shows the cartwall
// control and acts only through it: pages are made, opened, saved, closed
// and reordered, presets loaded and saved, the on-air mode switched and the
// NEXT cart started there. It serves the window's own commands ("CARTWALL
// SHOW", "CARTWALL HIDE", "CARTWALL SHOW/HIDE", "CARTWALL LOAD PAGE",
// "CARTWALL LOAD PRESET") and the carts' "EXTRAPFL" commands.
#include <QIcon>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GUI/Framework/ColorConfig.h"
#include "GUI/Framework/GUIForm.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/WindowPlacement.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "Instance/services/CommandInterfaces.h"
#include "Playlist/FileNames.h"
#include "modules/Cartwall/GUI/CartwallPageForm.h"
#include "modules/Cartwall/GUI/CartwallSkin.h"

class QMenu;
class QMimeData;
class QTabBar;
class QVBoxLayout;

namespace skarvel {

class TImageList;
class TCartwallToolbarButtonItem;
class TSKButtonSkin;
class TSKCustomButton;
class TWaveformDisplay;
class TPreListenOnAirMark;
class TPlaylistDropHandler;

enum TCartwallToolbarButton {
  ctbMenu,
  ctbFavorites,
  ctbNewPage,
  ctbOpenPage,
  ctbSavePage,
  ctbClosePage,
  ctbDesignMode,
  ctbColor,
  ctbOnAir,
  ctbPFL,
  ctbNext
};
SKARVEL_DESCRIBE_ENUM(TCartwallToolbarButton, "ctb", (ctbMenu), (ctbFavorites), (ctbNewPage), (ctbOpenPage),
                      (ctbSavePage), (ctbClosePage), (ctbDesignMode), (ctbColor), (ctbOnAir), (ctbPFL), (ctbNext))
constexpr int CARTWALL_TOOLBAR_BUTTONS = ctbNext + 1;

// The item properties windows a cart's "EXTRAPFL" opens and closes; a
// program without them logs that the command found none.
class ICartItemPropertiesWindows {
 public:
  virtual ~ICartItemPropertiesWindows() = default;
  virtual bool IsOpen(const IPlaylistItemPtr& iItem) = 0;
  // iMonitorEnd: the cart plays, so the window follows its end.
  virtual void Open(const IPlaylistItemPtr& iItem, bool iMonitorEnd) = 0;
  virtual void Close(const IPlaylistItemPtr& iItem) = 0;
  // The modal dialog to edit the item, without a preview.
  virtual void Edit(const IPlaylistItemPtr& iItem) = 0;
};

// A page's tab caption: its caption, else its file name without folder and
// extension, else "(Untitled)"; "*" in front of a named page that changed.
std::string CartwallTabCaption(const std::string& iCaption, const std::string& iFilename, bool iModified);

// The favourite pages from the lines of [Cartwall Favorites]: a folder gives
// its "*.scp" files and then its "*.skc" files, each sorted by name (no
// subfolders); any other line stands as it is.
std::vector<std::string> ExpandCartwallFavorites(const std::vector<std::string>& iLines);

class TCartwallForm : public QWidget, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TCartwallForm, TBaseInstanceForm)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("CartwallForm").Description("Cartwall"); }
  TCartwallForm(QWidget* iOwner, bool iStandalone, ICartwallControlPtr iCartwall, IInstanceData& iInstance);
  ~TCartwallForm() override;

  // The window's commands and the carts' EXTRAPFL commands for iPlayerCount numbered carts.
  static TCommandSet CommandSet(int iPlayerCount);

  // "default.scpx" of the configuration folder, when there is one.
  void LoadDefaultPreset();
  std::string DefaultPresetFile();
  void ResizeVertically();
  // Raises when the file cannot be read; the page made for it goes again.
  void OpenPage(const std::string& iFilename);
  // Runs a load of iWhat ("page", "preset"); a failure is logged with the file name: false.
  bool TryLoad(const std::string& iWhat, const std::string& iFilename, const std::function<void()>& iLoad);
  // Runs a save of iWhat ("page", "preset"); a failure is logged and told the user with the file name: false.
  bool TrySave(const std::string& iWhat, const std::string& iFilename, const std::function<void()>& iSave);
  void NewPageClick();
  // Dropped items: cartwall pages open, the others become carts of a new
  // page, placed from the cell under iPoint (this window's coordinates).
  void ItemsDropped(const IPlaylistPtr& iItems, const QPoint& iPoint);
  bool ClosePage(int iIndex);
  bool SaveConfirmation();
  void SetDesignMode(bool iValue);
  bool DesignMode() const { return fDesignMode; }
  void ButtonClick(TCartwallToolbarButton iButton);
  void SetItemPropertiesWindows(std::shared_ptr<ICartItemPropertiesWindows> iWindows) {
    fItemProperties = std::move(iWindows);
  }
  // The favourites, read again unless read before and "Auto-reload Favorites" is off.
  const std::vector<std::string>& LoadFavorites();
  QMenu* FavoritesMenu() const { return fFavoritesMenu; }
  // Replaces the list of favourites shown above "FavoritesMaxDropdown" (tests):
  // the chosen index or -1.
  std::function<int(const std::vector<std::string>& iNames)> ChooseFromList;

  TCartwallPageForm* PageForm() const { return fPageForm; }
  // Takes drops on the toolbar and the tabs: they make a new page.
  TPlaylistDropHandler& DropHandler() const { return *fDropHandler; }
  QTabBar* Tabs() const { return fTabs; }
  TSKCustomButton* Button(TCartwallToolbarButton iButton) const { return fButtons[iButton]; }
  QMenu* PopupMenu() const { return fPopup; }
  QMenu* OpenMenu() const { return fOpenMenu; }
  QMenu* SaveMenu() const { return fSaveMenu; }
  TWaveformDisplay* Waveform() const { return fWaveform; }
  // Beside the PFL button: shown while a cart's pre-listen reaches the listeners.
  TPreListenOnAirMark* PreListenOnAirMark() const { return fOnAirMark; }
  // The cart started last on any page, and its player; none when no page has one.
  const IAudioCartwallItemPtr& CurrentItem() const { return fCurrentItem; }
  const ICartwallControlPtr& Cartwall() const { return fCartwall; }
  const TCartwallSkin& Skin() const { return fSkin; }
  const TCartwallTabSkin& TabSkin() const { return fTabSkin; }
  // Draws with this skin from now on (the instance's at creation, when it has one).
  void UseSkinManager(ISkinManagerPtr iSkinManager);
  QWidget* Toolbar() const { return fToolbar; }
  // The look of a toolbar button, from the skin's section "CartwallToolbar".
  const TSKButtonSkin& ButtonSkin(TCartwallToolbarButton iButton) const { return *fButtonSkins[iButton]; }

 protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void DoLoadSkin() override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  void RefreshPageView();
  void RebuildTabs();
  void ApplyTabSkin();
  IConfigValuesPtr SkinSection(const std::string& iSection) const;
  void RefreshToolbar();
  void ApplyToolbarLayout(const std::array<int, CARTWALL_TOOLBAR_BUTTONS>& iWidths, bool iFullWidth);
  void ExtraPFL(const std::string& iTarget, const std::string& iSwitch);
  // Opens the item properties of a cart's item: pre-listening it (iPreview),
  // following its end while it plays, or for editing, modally.
  void OpenItemProperties(TCartPlayerForm& iFace, bool iPreview);
  // A dropped cartwall page item: its file opens as a page (a failure is logged).
  void OpenDroppedPage(const IPlaylistItemPtr& iItem);
  bool TakesDropAt(const QPoint& iPoint) const;
  // Runs iWork on a file of iWhat ("page", "preset"); a failure is logged as
  // not iDone ("loaded", "saved") and its reason answered.
  std::optional<std::string> RunFileWork(const std::string& iWhat, const std::string& iDone,
                                         const std::string& iFilename, const std::function<void()>& iWork);
  bool PageMayBeLeft(int iIndex, bool iClosing);
  bool SavePageAs(const ICartwallPageControlPtr& iPage);
  // The program's file dialog, started in the configured folder of its kind
  // (see RunFileDialog); the chosen file, or empty for Cancel.
  std::string Choose(const std::string& iTitle, const std::string& iFilter, TDefaultDirectory iFolder, bool iSave,
                     const std::string& iDefaultName = "", const std::string& iDefaultExtension = "");
  std::vector<std::string> ChooseFiles(const std::string& iTitle, const std::string& iFilter, TDefaultDirectory iFolder);
  TFileDialogRequest DialogRequest(const std::string& iTitle, const std::string& iFilter, TDefaultDirectory iFolder);
  void BuildMenus();
  void ShowMessage(const std::string& iText);
  void UpdateCurrentItem();

  bool fStandalone;
  // A window of its own keeps its place under the section "CartwallForm".
  TQtFormPlacement fPlacement;
  ICartwallControlPtr fCartwall;
  TCartwallSkin fSkin;
  TCartwallTabSkin fTabSkin;
  std::vector<std::unique_ptr<TSKButtonSkin>> fButtonSkins;
  TImageList* fToolbarImages = nullptr;
  QWidget* fToolbar = nullptr;
  std::vector<QIcon> fTabIcons;
  std::shared_ptr<TSkinPalette> fOwnColors;
  ISkinManagerPtr fSkinManager;
  ISkinColorsPtr fColors;
  TWaveformDisplay* fWaveform = nullptr;
  TPreListenOnAirMark* fOnAirMark = nullptr;
  IAudioCartwallItemPtr fCurrentItem;
  ICartPlayerControlPtr fCurrentPlayerControl;
  bool fDesignMode = false;
  bool fDontUpdate = false;
  bool fFirstShow = true;
  std::array<TSKCustomButton*, CARTWALL_TOOLBAR_BUTTONS> fButtons{};
  // Where each button sits in the toolbar, with the room around it.
  std::array<TCartwallToolbarButtonItem*, CARTWALL_TOOLBAR_BUTTONS> fButtonItems{};
  // Each button's own width, before the skin's keys.
  std::array<int, CARTWALL_TOOLBAR_BUTTONS> fButtonWidths{};
  QMenu* fPopup = nullptr;
  QMenu* fOpenMenu = nullptr;
  QMenu* fSaveMenu = nullptr;
  QMenu* fFavoritesMenu = nullptr;
  std::vector<std::string> fFavorites;
  bool fFavoritesLoaded = false;
  int fFavoritesMaxDropdown = 15;
  QTabBar* fTabs;
  QVBoxLayout* fLayout;
  TCartwallPageForm* fPageForm = nullptr;
  TPlaylistDropHandler* fDropHandler = nullptr;
  std::shared_ptr<ICartItemPropertiesWindows> fItemProperties;
  ICommandSetRegistrationPtr fCommandSet;
  TCommandToken fCommandsServed;
};

}  // namespace skarvel
