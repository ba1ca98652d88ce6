#pragma once
// The database manager's pages "Library" and "Playlist". The library's
// tree, search and list are one panel that moves to the lower part of the
// playlist page while that page is shown, so both pages share one library.
// The playlist page is made when first asked for; closing the window or
// switching the station puts a changed hour to the save question first.
#include <QObject>

#include <memory>
#include <string>

class QAction;
class QEvent;
class QMenu;
class QSplitter;
class QTabWidget;
class QWidget;

namespace skarvel {

class IInstanceData;
class TDBAccess;
class TDBMainForm;
class TDBPlaylistPage;

class TDBMainFormPages : public QObject {
  Q_OBJECT
public:
  // Made by the form around its library panel; a child of the form.
  TDBMainFormPages(TDBMainForm& iForm, IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess,
                   QWidget* iLibraryPanel);
  // The form's pages; null for none.
  static TDBMainFormPages* Of(const TDBMainForm& iForm);

  QTabWidget* Tabs() const { return fTabs; }
  TDBPlaylistPage* PlaylistPage();
  TDBPlaylistPage* ExistingPlaylistPage() const { return fPlaylistPage; }
  void ShowPlaylistPage();
  void ShowLibraryPage();
  // True when there is no changed hour or the save question let it go.
  bool AskSavePlaylist();
  void SetStation(const std::string& iStation);
  // "Run Script..." (with the scripting module) before the menu's last
  // separator: the chosen script runs with the playlist page's hour as its
  // playlist; its error is shown as "Error running script: %s".
  void AddRunScriptEntry(QMenu* iDatabaseMenu);
  void RunScriptCommand();
  // The View menu's "Wait for hard fixed time items", "Wait for soft fixed
  // time items" and "Auto Save Playlist", kept in the manager's preferences
  // ("FixedTimeHardWait", "FixedTimeSoftWait", "PlaylistAutoSave").
  void AddViewEntries(QMenu* iViewMenu);
  QAction* WaitHardAction() const { return fWaitHardAction; }
  QAction* WaitSoftAction() const { return fWaitSoftAction; }
  QAction* AutoSaveAction() const { return fAutoSaveAction; }
  // View: "Playlist Attributes" and "Hour Navigation Buttons" show or hide the page's panels.
  QAction* AttributesPanelAction() const { return fAttributesPanelAction; }
  QAction* HourButtonsPanelAction() const { return fHourButtonsPanelAction; }
  QAction* RunScriptAction() const { return fRunScriptAction; }

protected:
  // The form's close waits for the save question.
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;

private:
  void PageChanged(int iPage);
  void ShowStatus();

  TDBMainForm& fForm;
  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fAccess;
  QWidget* fLibraryPanel;
  QTabWidget* fTabs = nullptr;
  QWidget* fLibraryHome = nullptr;
  QWidget* fPlaylistLibraryHome = nullptr;
  QSplitter* fPlaylistSplitter = nullptr;
  TDBPlaylistPage* fPlaylistPage = nullptr;
  QAction* fRunScriptAction = nullptr;
  QAction* fWaitHardAction = nullptr;
  QAction* fWaitSoftAction = nullptr;
  QAction* fAutoSaveAction = nullptr;
  QAction* fAttributesPanelAction = nullptr;
  QAction* fHourButtonsPanelAction = nullptr;
  std::string PreferencesSection() const;
  // The view entries' state on the page and in the preferences.
  void ApplyViewEntries();
};

}  // namespace skarvel
