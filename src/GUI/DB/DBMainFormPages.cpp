/*
 * Joins the library and the playlist editor in one tab widget and links both to the form. A change
 * of tab goes through PageChanged, which moves the library panel, has the playlist page made if
 * need be and renews the status line. PlaylistPage is the one place where that page is made and
 * given its callbacks into the form; code that must not create it tests the pointer instead. The
 * View entries act through ApplyViewEntries, which stores them and hands them to the page, both on
 * a toggle and when the page is made. The form's close event passes through the event filter here.
 */
#include "GUI/DB/DBMainFormPages.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/DBTypes.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "DB/DBAccess.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBPlaylistPage.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "Playlist/FileNames.h"

namespace skarvel {

TDBMainFormPages::TDBMainFormPages(TDBMainForm& iForm, IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess,
                                   QWidget* iLibraryPanel)
    : QObject(&iForm), fForm(iForm), fInstance(iInstance), fAccess(std::move(iAccess)), fLibraryPanel(iLibraryPanel) {
  fTabs = new QTabWidget(&iForm);
  fTabs->setDocumentMode(true);
  fLibraryHome = new QWidget(fTabs);
  auto* libraryLayout = new QVBoxLayout(fLibraryHome);
  libraryLayout->setContentsMargins(0, 0, 0, 0);
  libraryLayout->addWidget(iLibraryPanel);
  // The order of the two addTab calls matters: elsewhere the library is page 0 and the playlist
  // page 1, as plain numbers.
  fTabs->addTab(fLibraryHome, QString::fromStdString(Translate("Library")));
  fPlaylistSplitter = new QSplitter(Qt::Vertical, fTabs);
  fPlaylistLibraryHome = new QWidget(fPlaylistSplitter);
  auto* lower = new QVBoxLayout(fPlaylistLibraryHome);
  lower->setContentsMargins(0, 0, 0, 0);
  fPlaylistSplitter->addWidget(fPlaylistLibraryHome);
  fTabs->addTab(fPlaylistSplitter, QString::fromStdString(Translate("Playlist")));
  // Connected only after both tabs are in, because adding the first tab already emits
  // currentChanged and would run PageChanged on a half-built object.
  connect(fTabs, &QTabWidget::currentChanged, this, [this](int iPage) { PageChanged(iPage); });
  iForm.installEventFilter(this);
  iForm.OnShowStatus = [this] { ShowStatus(); };
  // On the playlist page the status follows the focus between the hour and the library.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* iNow) {
    // Not while the window goes (it lets go of its status first).
    if (iNow && fForm.OnShowStatus && fTabs->currentIndex() == 1 && fForm.isAncestorOf(iNow)) ShowStatus();
  });
}

TDBMainFormPages* TDBMainFormPages::Of(const TDBMainForm& iForm) {
  // Searches by type, with no name, among the form's direct children. What makes the pages
  // findable is the parent passed to QObject in the constructor, so they must not be given another
  // one.
  return iForm.findChild<TDBMainFormPages*>(QString(), Qt::FindDirectChildrenOnly);
}

TDBPlaylistPage* TDBMainFormPages::PlaylistPage() {
  if (!fPlaylistPage) {
    fPlaylistPage = new TDBPlaylistPage(fInstance, fAccess, fForm.Station(), fForm.UserLevel() >= dbulDJ,
                                        fPlaylistSplitter);
    // Inserting at 0 pushes the library's home to index 1. The stretch factors below count on
    // this: 3 for the playlist page, 2 for the library beneath it.
    fPlaylistSplitter->insertWidget(0, fPlaylistPage);
    fPlaylistSplitter->setStretchFactor(0, 3);
    fPlaylistSplitter->setStretchFactor(1, 2);
    fPlaylistPage->OnStatusChange = [this] { ShowStatus(); };
    fPlaylistPage->SetProgressSource([this](const std::string& iTitle) { return fForm.CreateProgressIndicator(iTitle); });
    fPlaylistPage->SetOnGoTo([this] { fForm.OpenPlaylistCalendar(); });
    fPlaylistPage->SetOnMixEditor(
        [this](const IPlaylistPtr& iItems, bool iZoom) { fForm.OpenMixEditor(iItems, iZoom); });
    // Passes on what was chosen in the View menu before the page existed. fPlaylistPage must be
    // set by now, or the call would end before reaching it.
    ApplyViewEntries();
    // The scheduler action's visibility carries the user's level, so the Playlists menu has to be
    // built before the page is first made.
    if (fForm.SchedulerAction()->isVisible()) fPlaylistPage->SetOnScheduler([this] { fForm.RunScheduler(); });
    fForm.AddBatchPlaylistEntries(*fPlaylistPage);
  }
  return fPlaylistPage;
}

void TDBMainFormPages::ShowStatus() {
  // The playlist page tells of its hour, unless the library below it has the focus.
  QWidget* focus = QApplication::focusWidget();
  const bool inLibrary = focus && (focus == fForm.ItemList() || fForm.ItemList()->isAncestorOf(focus) ||
                                   focus == fForm.Browser() || fForm.Browser()->isAncestorOf(focus));
  // With no focus widget at all the playlist page still counts as the one to tell of.
  if (fTabs->currentIndex() == 1 && fPlaylistPage && !inLibrary)
    fForm.StatusLabel()->setText(QString::fromStdString(fPlaylistPage->StatusText()));
  else
    fForm.StatusLabel()->setText(QString::fromStdString(fForm.LibraryStatusText()));
}

void TDBMainFormPages::PageChanged(int iPage) {
  QWidget* home = iPage == 1 ? fPlaylistLibraryHome : fLibraryHome;
  // Adding the panel to the other home's layout also reparents it, which takes it out of the
  // first. Nothing moves if it is already there.
  if (fLibraryPanel->parentWidget() != home) home->layout()->addWidget(fLibraryPanel);
  if (iPage == 1) PlaylistPage();
  ShowStatus();
}

void TDBMainFormPages::ShowPlaylistPage() {
  // Makes the page before the switch, so it is in place when currentChanged runs PageChanged.
  PlaylistPage();
  fTabs->setCurrentIndex(1);
}

void TDBMainFormPages::ShowLibraryPage() { fTabs->setCurrentIndex(0); }

// Without a page no hour can have been changed, so the answer is yes and no page is made for the
// question.
bool TDBMainFormPages::AskSavePlaylist() { return !fPlaylistPage || fPlaylistPage->AskSavePlaylist(); }

void TDBMainFormPages::SetStation(const std::string& iStation) {
  // A page made later asks the form for its station, so nothing has to be remembered here.
  if (fPlaylistPage) fPlaylistPage->SetStation(iStation);
}

void TDBMainFormPages::AddRunScriptEntry(QMenu* iDatabaseMenu) {
  QAction* before = nullptr;
  // The last separator found wins: in A, separator, B, separator, C the entry goes between B and
  // the second separator. With no separator, before stays null and insertAction appends.
  for (QAction* action : iDatabaseMenu->actions())
    if (action->isSeparator()) before = action;
  fRunScriptAction = new QAction(QString::fromStdString(Translate("Run Script...")), iDatabaseMenu);
  iDatabaseMenu->insertAction(before, fRunScriptAction);
  connect(fRunScriptAction, &QAction::triggered, this, [this] { RunScriptCommand(); });
  bool scripting = false;
  try {
    auto modules = fInstance.GetModules();
    // An absent module list, an absent module and an error all lead to a hidden entry; this is
    // decided once, when the menu is built.
    scripting = modules && modules->Find(IScriptingModule::IID, false) != nullptr;
  } catch (const std::exception&) {
    scripting = false;
  }
  fRunScriptAction->setVisible(scripting);
}

// The database ID is part of the section name, so each database keeps its own choices.
std::string TDBMainFormPages::PreferencesSection() const { return "DBMain " + fAccess->GetDatabaseID(); }

void TDBMainFormPages::AddViewEntries(QMenu* iViewMenu) {
  iViewMenu->addSeparator();
  auto config = fInstance.GetConfig();
  auto add = [&](const char* iCaption, const char* iKey) {
    QAction* action = iViewMenu->addAction(QString::fromStdString(Translate(iCaption)));
    action->setCheckable(true);
    // Set before the signal is connected. Otherwise a stored "on" would call ApplyViewEntries
    // while the later actions are still null, and it checks only the first of them.
    action->setChecked(config && config->ReadOnOff("preferences", PreferencesSection(), iKey, false));
    connect(action, &QAction::toggled, this, [this] { ApplyViewEntries(); });
    return action;
  };
  fWaitHardAction = add("Wait for hard fixed time items", "FixedTimeHardWait");
  fWaitSoftAction = add("Wait for soft fixed time items", "FixedTimeSoftWait");
  fAutoSaveAction = add("Auto Save Playlist", "PlaylistAutoSave");
  // The playlist page's panels, shown until hidden here.
  auto panel = [&](const char* iCaption, QWidget* (TDBPlaylistPage::*iPanel)() const) {
    QAction* action = iViewMenu->addAction(QString::fromStdString(Translate(iCaption)));
    action->setCheckable(true);
    action->setChecked(true);
    connect(action, &QAction::toggled, this, [this, iPanel](bool iShown) {
      // Toggling a panel makes the playlist page if there is none yet, so that the choice has a
      // widget to act on.
      if (QWidget* widget = (PlaylistPage()->*iPanel)()) widget->setVisible(iShown);
    });
    connect(iViewMenu, &QMenu::aboutToShow, action, [this, action, iPanel] {
      // Opening the menu must not create the page, hence the test of the pointer. isHidden is
      // asked because isVisible would also be false for a shown panel while the library tab is in
      // front.
      if (fPlaylistPage)
        if (QWidget* widget = (fPlaylistPage->*iPanel)()) action->setChecked(!widget->isHidden());
    });
    return action;
  };
  fAttributesPanelAction = panel("Playlist Attributes", &TDBPlaylistPage::AttributesPanel);
  fHourButtonsPanelAction = panel("Hour Navigation Buttons", &TDBPlaylistPage::HourButtonsPanel);
}

void TDBMainFormPages::ApplyViewEntries() {
  // The page can be made without AddViewEntries having run; there is then nothing to store or pass
  // on.
  if (!fWaitHardAction) return;
  try {
    if (auto config = fInstance.GetConfig()) {
      // Whichever entry was toggled, all three are written and handed on together.
      config->WriteOnOff("preferences", PreferencesSection(), "FixedTimeHardWait", fWaitHardAction->isChecked());
      config->WriteOnOff("preferences", PreferencesSection(), "FixedTimeSoftWait", fWaitSoftAction->isChecked());
      config->WriteOnOff("preferences", PreferencesSection(), "PlaylistAutoSave", fAutoSaveAction->isChecked());
    }
  } catch (const std::exception& e) {
    // The choice holds for this window all the same.
    if (auto log = fInstance.GetSystemLog()) log->Log(lcWarning, e.what());
  }
  if (!fPlaylistPage) return;
  fPlaylistPage->SetFixedTimeWaits(fWaitHardAction->isChecked(), fWaitSoftAction->isChecked());
  fPlaylistPage->SetAutoSave(fAutoSaveAction->isChecked());
}

void TDBMainFormPages::RunScriptCommand() {
  try {
    TFileDialogRequest request;
    request.Title = Translate("Run Script");
    request.Filter = GetScriptFileFilter();
    request.Folder = GetDefaultDirectory(fInstance.GetConfig(), ddRunScript, "");
    const TFileDialogAnswer answer = RunFileDialog(request);
    // A cancelled dialog ends here, before PlaylistPage could make a page for nothing.
    if (!answer.Accepted || answer.Files.empty()) return;
    PlaylistPage()->RunScript(answer.Files.front());
  } catch (const std::exception& e) {
    if (auto log = fInstance.GetSystemLog()) log->Log(lcError, e.what());
    ShowOKMessage(e.what(), mbiError, false);
  }
}

bool TDBMainFormPages::eventFilter(QObject* iWatched, QEvent* iEvent) {
  if (iWatched != &fForm || iEvent->type() != QEvent::Close) return QObject::eventFilter(iWatched, iEvent);
  // No error of the question or its save leaves the handler; the window then stays.
  bool mayClose = false;
  try {
    mayClose = AskSavePlaylist();
  } catch (const std::exception& e) {
    if (auto log = fInstance.GetSystemLog()) log->Log(lcError, e.what());
  }
  // False lets the close event go on to the form. True stops it, and as the event is ignored as
  // well, the window stays open; an error in the question counts as a no.
  if (mayClose) return false;
  iEvent->ignore();
  return true;
}

}  // namespace skarvel
