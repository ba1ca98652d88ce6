#pragma once
// The browser host: the window that holds the browsers, lets the presenter
// add, rename, close and refresh them, keeps sets of them as presets
// (".skb"), serves the "BROWSER" commands and hands the items a browser
// gives out to its own owner (OnInsert). Two looks: one tab per browser
// ("OldStyle") or a navigation pane with one page per browser.
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GUI/Browsers/BaseBrowser.h"
#include "Instance/services/CommandInterfaces.h"

class QMenu;
class QStackedWidget;
class QTabWidget;
class QToolBar;
class QToolButton;
class QLabel;
class QVBoxLayout;
class QHBoxLayout;

namespace skarvel {

// What the owner decides for a host it makes.
struct TBrowserHostOptions {
  // Serve the "BROWSER" commands of the router (the main window's host does;
  // the tagger's does not).
  bool ServeCommands = true;
  // The host's look; unset: the option "OldStyle" of "gui"/"Browser" decides.
  enum TStyle { hsFromOptions, hsTabs, hsNavigationPane } Style = hsFromOptions;
};

class TBaseBrowserHostForm : public QWidget, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseBrowserHostForm, TBaseInstanceForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("BrowserHost").Description("Browser"); }
  TBaseBrowserHostForm(QWidget* iOwner, IInstanceData& iInstance, const TBrowserHostOptions& iOptions);
  ~TBaseBrowserHostForm() override;

  // The verbs of "BROWSER" that the host serves ("SHOW", "HIDE" and
  // "SHOW/HIDE" belong to the window that places the host).
  static TCommandSet CommandSet();

  int GetCount() const { return static_cast<int>(fBrowsers.size()); }
  TBaseBrowserForm* GetBrowser(int iIndex) const;
  // The active browser's index, -1 when none.
  virtual int GetIndex() const = 0;
  virtual void SetIndex(int iIndex) = 0;
  TBaseBrowserForm* ActiveBrowser() const { return GetBrowser(GetIndex()); }
  // Takes the browser (the host owns it from now on) and makes it active.
  void AddBrowser(TBaseBrowserForm* iForm);
  void DeleteBrowser(int iIndex);
  void Clear();
  virtual void UpdateBrowserCaption(int iIndex) = 0;

  // The preset: root "Browsers" with "ActivePage", one element per browser.
  ISXMLDocumentPtr SaveAsXML();
  // Replaces the browsers by the preset's; the names of the elements that
  // made no browser (with the reason), which the log names too.
  std::vector<std::string> LoadFromXML(const ISXMLNodePtr& iRoot);
  // A file that cannot be read or parsed raises before anything changes.
  std::vector<std::string> LoadFromFile(const std::string& iFilename);
  // Written whole or not at all.
  void SaveToFile(const std::string& iFilename);
  std::string DefaultPresetFile() const;
  // "default.skb" of the configuration folder; without it an empty host gets the recycle bin.
  void LoadDefaultPreset();
  void AddRecycleBinBrowser();
  // Opens a folder browser on a hot folder's value ("+" first: a folder tree).
  void OpenHotDirectory(const std::string& iValue);

  // Runs a browser command as the "BROWSER" commands do.
  void RunBrowserCommand(TBrowserCommand iCommand);
  // Asks for a browser's new caption ("Rename").
  void RenameBrowser(int iIndex);
  // "Refresh", "Close" and a class of "Add" (by its index in the classes).
  void RefreshClick();
  void CloseClick();
  void AddClassClick(int iClassIndex);

  const std::vector<IBrowserClassPtr>& BrowserClasses() const { return fBrowserClasses; }
  const std::vector<std::string>& HotDirs() const { return fHotDirs; }
  QMenu* AddMenu() const { return fAddMenu; }
  QMenu* HeaderMenu() const { return fHeaderMenu; }
  QToolBar* Toolbar() const { return fToolbar; }
  TBrowserOptions Options() const { return fOptions; }
  bool ServesCommands() const { return fCommandsServed != nullptr; }

  TBrowserInsertEvent OnInsert;

protected:
  virtual void AddBrowserPage(TBaseBrowserForm* iForm) = 0;
  virtual void RemoveBrowserPage(TBaseBrowserForm* iForm) = 0;
  virtual void DoBrowserCommand(TBrowserCommand iCommand);
  void DoLoadSkin() override;
  void closeEvent(QCloseEvent* iEvent) override;
  QWidget* MainPanel() const { return fMainPanel; }
  // First in the destructors: the children's signals must not reach members that went.
  void DetachChildSignals();

private:
  void BuildAddMenu();
  void Insert(QWidget* iSender, const IPlaylistPtr& iItems, TInsertPosition iPosition);
  void LogWarning(const std::string& iText);

  TBrowserOptions fOptions;
  std::vector<IBrowserClassPtr> fBrowserClasses;
  std::vector<std::string> fHotDirs;
  std::vector<TBaseBrowserForm*> fBrowsers;
  QToolBar* fToolbar;
  QMenu* fAddMenu;
  QMenu* fHeaderMenu;
  QWidget* fMainPanel;
  ICommandSetRegistrationPtr fCommandSet;
  TCommandToken fCommandsServed;
};

// One tab per browser.
class TOldBrowserHostForm : public TBaseBrowserHostForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TOldBrowserHostForm, TBaseBrowserHostForm)

public:
  TOldBrowserHostForm(QWidget* iOwner, IInstanceData& iInstance, const TBrowserHostOptions& iOptions);
  ~TOldBrowserHostForm() override { DetachChildSignals(); }
  int GetIndex() const override;
  void SetIndex(int iIndex) override;
  void UpdateBrowserCaption(int iIndex) override;
  QTabWidget* Tabs() const { return fTabs; }

protected:
  void AddBrowserPage(TBaseBrowserForm* iForm) override;
  void RemoveBrowserPage(TBaseBrowserForm* iForm) override;

private:
  QTabWidget* fTabs;
};

class ISkinManager;

// The colours of the navigation pane (0xBBGGRR as the skin stores them);
// a gradient has a "from" and a "to" end.
struct TNavPaneColors {
  TColor ButtonFrom = 0, ButtonTo = 0;
  TColor ButtonHotFrom = 0, ButtonHotTo = 0;
  TColor ButtonSelectedFrom = 0, ButtonSelectedTo = 0;
  TColor ButtonSeparator = 0;
  TColor SplitterFrom = 0, SplitterTo = 0;
  TColor DividerFrom = 0, DividerTo = 0;
  TColor HeaderFrom = 0, HeaderTo = 0;
  TColor Frame = 0;
  TColor ToolPanelFrom = 0, ToolPanelTo = 0;
  TColor ToolPanelHeaderFrom = 0, ToolPanelHeaderTo = 0;
  TColor HeaderFont = 0, NavPanelFont = 0, NavPanelHotTrackFont = 0, DividerFont = 0;
};
// The light or dark defaults, then the keys of the skin's section "Browser"
// in the skin's colour notation ("ButtonColor" sets both ends, then the
// single ends; a later key wins). iWindow and iWindowText are the window's
// own colours, which some defaults take.
TNavPaneColors NavPaneColors(ISkinManager& iSkin, TColor iWindow, TColor iWindowText);

// A navigation pane: the active page with its header above, one button per page below.
// With "ResizablePanes" a splitter above the buttons lets the presenter shrink
// the stack: the pages whose buttons left it keep a small icon button in the
// icon panel at the bottom.
class TNewBrowserHostForm : public TBaseBrowserHostForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TNewBrowserHostForm, TBaseBrowserHostForm)

public:
  TNewBrowserHostForm(QWidget* iOwner, IInstanceData& iInstance, const TBrowserHostOptions& iOptions);
  ~TNewBrowserHostForm() override { DetachChildSignals(); }
  int GetIndex() const override { return fActive; }
  void SetIndex(int iIndex) override;
  void UpdateBrowserCaption(int iIndex) override;
  QLabel* Header() const { return fHeader; }
  QToolButton* PageButton(int iIndex) const;
  // The colours the pane shows now.
  const TNavPaneColors& Colors() const { return fColors; }
  // How many pages show their large button (the rest their small icon button).
  int LargeButtonCount() const;
  void SetLargeButtonCount(int iCount);
  QWidget* Splitter() const { return fSplitter; }
  QWidget* IconPanel() const { return fIconPanel; }
  QToolButton* IconButton(int iIndex) const;

protected:
  void AddBrowserPage(TBaseBrowserForm* iForm) override;
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;
  void RemoveBrowserPage(TBaseBrowserForm* iForm) override;
  void DoLoadSkin() override;

private:
  int IndexOfPage(QWidget* iForm) const;
  void StylePageButton(QToolButton& ioButton) const;
  TNavPaneColors fColors;
  QLabel* fHeader;
  QStackedWidget* fPages;
  QWidget* fButtonPanel;
  QVBoxLayout* fButtons;
  std::vector<QToolButton*> fPageButtons;
  int fActive = -1;
  // The stack's splitter and the icon panel ("ResizablePanes" only).
  void ArrangeButtons();
  bool Resizable() const;
  QWidget* fSplitter;
  QWidget* fIconPanel;
  QHBoxLayout* fIcons;
  std::vector<QToolButton*> fIconButtons;
  int fLargeButtons = -1;  // -1: all
  int fDragStartY = 0;
  int fDragStartCount = 0;
  bool fDragging = false;
};

// The host the main form places: the tabbed one when "OldStyle" is set, else the navigation pane.
TBaseBrowserHostForm* CreateBrowserHost(QWidget* iParent, IInstanceData& iInstance,
                                        const TBrowserHostOptions& iOptions = {});

}  // namespace skarvel
