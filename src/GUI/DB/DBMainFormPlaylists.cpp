// The database manager's "Playlists" menu: the playlist calendar and the
// scheduler of hour playlists on demand.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "Classes/core/Clock.h"
#include "Classes/core/TimeValues.h"
#include "DB/DBAccess.h"
#include "DB/DBGeneratePlaylistsAction.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/DB/DBPlaylistCalendarForm.h"
#include "GUI/DB/DBSchedulerParametersForm.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

void TDBMainForm::BuildPlaylistsMenu() {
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
  if (fChosenSlot == 0) fChosenSlot = TruncateToHour(Now());
  TDBSelectPlaylistForm calendar(this, fInstance, fAccess, fStation, fChosenSubPlaylist, fChosenSlot);
  calendar.SetGeneratorOptions(fGeneratorOptions);
  if (RunDBDialog(calendar) != QDialog::Accepted) return;
  fChosenSlot = calendar.SelectedSlot();
  fChosenSubPlaylist = calendar.SubPlaylist();
}

void TDBMainForm::RunScheduler() {
  if (fUserLevel < dbulDJ) return;
  const TDBMiniSchedulerResult result =
      RunDBMiniScheduler(this, fInstance, fAccess, fChosenSubPlaylist, fStation, fGeneratorOptions);
  if (result.FirstSlot != 0) fChosenSlot = result.FirstSlot;
}

}  // namespace skarvel
