// The database manager's "Playlists" menu: the playlist calendar and the
// scheduler of hour playlists on demand.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "DB/DBAccess.h"
#include "DB/DBGeneratePlaylistsAction.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/DB/DBPlaylistCalendarForm.h"
#include "GUI/DB/DBMainFormPages.h"
#include "GUI/DB/DBPlaylistPage.h"
#include "GUI/DB/DBSchedulerParametersForm.h"
#include "GUI/Framework/Translate.h"
#include "GUI/MixEditor/MixEditorForm.h"

namespace skarvel {

void TDBMainForm::BuildPlaylistsMenu() {
  // The calendar and the scheduler both take these options, so either way of generating has the
  // same script hook.
  fGeneratorOptions.RunScript = DBPostprocessingScriptHook(fInstance);
  fPlaylistsMenu = menuBar()->addMenu(DBText("&Playlists"));
  fGoToAction = fPlaylistsMenu->addAction(DBText("Go To..."));
  connect(fGoToAction, &QAction::triggered, this, &TDBMainForm::OpenPlaylistCalendar);
  fSchedulerAction = fPlaylistsMenu->addAction(DBText("Scheduler..."));
  connect(fSchedulerAction, &QAction::triggered, this, &TDBMainForm::RunScheduler);
  // Storing hour playlists takes a DJ.
  fSchedulerAction->setVisible(fUserLevel >= dbulDJ);
}

void TDBMainForm::OpenPlaylistCalendar() {
  TDBMainFormPages* pages = TDBMainFormPages::Of(*this);
  // A changed hour is saved or dropped before another is chosen.
  if (pages && !pages->AskSavePlaylist()) return;
  TDBPlaylistPage* page = pages ? pages->ExistingPlaylistPage() : nullptr;
  // Slot 0 means that the page shows no hour; the last chosen slot then stands, and if that is 0
  // too the current hour is used.
  if (page && page->Slot() != 0) {
    fChosenSlot = page->Slot();
    fChosenSubPlaylist = page->SubPlaylist();
  }
  if (fChosenSlot == 0) fChosenSlot = TruncateToHour(Now());
  TDBSelectPlaylistForm calendar(this, fInstance, fAccess, fStation, fChosenSubPlaylist, fChosenSlot);
  calendar.SetGeneratorOptions(fGeneratorOptions);
  if (RunDBDialog(calendar) != QDialog::Accepted) {
    // What the calendar changed meanwhile (generated, deleted) shows in the page.
    if (page) Guarded([page] { page->LoadSlot(page->SubPlaylist(), true, page->Slot()); });
    return;
  }
  fChosenSlot = calendar.SelectedSlot();
  fChosenSubPlaylist = calendar.SubPlaylist();
  // The chosen hour opens in the playlist page.
  if (!pages) return;
  pages->ShowPlaylistPage();
  // The page is loaded after the tab switch, with the slot and sub-playlist just taken over from
  // the calendar.
  Guarded([this, pages] { pages->PlaylistPage()->LoadSlot(fChosenSubPlaylist, true, fChosenSlot); });
}

void TDBMainForm::RunScheduler() {
  // The menu entry is hidden below DJ level, but the level is tested again because the function
  // can be called by other ways than the menu.
  if (fUserLevel < dbulDJ) return;
  TDBMainFormPages* pages = TDBMainFormPages::Of(*this);
  if (pages && !pages->AskSavePlaylist()) return;
  TDBPlaylistPage* page = pages ? pages->ExistingPlaylistPage() : nullptr;
  // Without a playlist page the sub-playlist last chosen in the calendar is used.
  const int subPlaylist = page ? page->SubPlaylist() : fChosenSubPlaylist;
  const TDBMiniSchedulerResult result =
      RunDBMiniScheduler(this, fInstance, fAccess, subPlaylist, fStation, fGeneratorOptions,
                         page ? page->OpenLogFile : std::function<void(const std::string&)>{});
  // A FirstSlot of 0 means no hour to go to: the chosen slot is kept, and the page, if generating
  // was started, reloads the hour it already has.
  if (result.FirstSlot != 0) fChosenSlot = result.FirstSlot;
  // The page shows the first generated hour when asked to, else the hour it showed, as stored now.
  if (page && result.Started)
    Guarded([&] { page->LoadSlot(subPlaylist, true, result.FirstSlot != 0 ? result.FirstSlot : page->Slot()); });
}

void TDBMainForm::OpenMixEditor(const IPlaylistPtr& iItems, bool iZoomToFirstMixpoint) {
  Guarded([&] {
    TMixEditorForm* editor = MixEditor();
    // One editor serves the form: it is made on first use and taken up again afterwards.
    if (!editor) {
      editor = new TMixEditorForm(this, fInstance);
      // Although a child of the form, the editor becomes a window of its own through this flag.
      editor->setWindowFlag(Qt::Window);
      editor->SetCustomizedFlag = true;
      fMixEditor = editor;
    }
    // A null or empty list leaves the editor's present content alone. The zoom comes after, so
    // that it works on the new items.
    if (iItems && iItems->GetCount() > 0) editor->SetPlaylist(iItems);
    if (iZoomToFirstMixpoint) editor->ZoomToFirstMixPoint();
    editor->show();
    // An editor that is already open may lie behind the form, and show alone would not bring it
    // forward.
    editor->raise();
    editor->activateWindow();
  });
}

TMixEditorForm* TDBMainForm::MixEditor() const { return qobject_cast<TMixEditorForm*>(fMixEditor.data()); }

void TDBMainForm::OpenVoiceTracking() {
  TDBMainFormPages* pages = TDBMainFormPages::Of(*this);
  // Unlike OpenMixEditor this does not run inside Guarded, so the exception goes to the caller,
  // which has to deal with it.
  if (!pages) throw EMessage(Translate("There is no playlist to record a voice track in."));
  pages->ShowPlaylistPage();
  pages->PlaylistPage()->OpenVoiceTracking();
}

}  // namespace skarvel
