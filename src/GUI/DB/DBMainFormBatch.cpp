// The playlist page's batch entries: many playlist files spread over hours,
// schedule files stored by the hours their names give, and the stored hours
// of days written to files.
#include <QAction>
#include <QMenu>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/text/PathTools.h"
#include "DB/DBAccess.h"
#include "DB/DBSchedulerRun.h"
#include "GUI/DB/DBBatchPlaylistForms.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBMainFormPages.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/DB/DBPlaylistPage.h"
#include "GUI/DB/DBSchedulerParametersForm.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Templates/DBSchedulerPreviewForm.h"

namespace skarvel {

namespace {

// The menu an entry of the page sits in; null when it is in none.
QMenu* MenuOf(QAction* iAction) {
  if (!iAction) return nullptr;
  for (QObject* object : iAction->associatedObjects())
    if (auto* menu = qobject_cast<QMenu*>(object)) return menu;
  return nullptr;
}

}  // namespace

void TDBMainForm::AddBatchPlaylistEntries(TDBPlaylistPage& ioPage) {
  const bool mayEdit = fUserLevel >= dbulDJ;
  if (QMenu* import = MenuOf(ioPage.ImportSingleAction())) {
    fImportMultipleAction = import->addAction(DBText("Multiple Playlists..."), this,
                                              [this] { Guarded([this] { ImportMultiplePlaylists(); }); });
    fImportContentsAction = import->addAction(DBText("Playlist Contents..."), this,
                                              [this] { Guarded([this] { ImportPlaylistContents(); }); });
    fImportMultipleAction->setVisible(mayEdit);
    fImportContentsAction->setVisible(mayEdit);
  }
  if (QMenu* exportMenu = MenuOf(ioPage.ExportThisAction()))
    fExportMultipleAction = exportMenu->addAction(DBText("Multiple Playlists..."), this,
                                                  [this] { Guarded([this] { ExportMultiplePlaylists(); }); });
}

bool TDBMainForm::ImportMultiplePlaylists() {
  TDBMainFormPages* pages = TDBMainFormPages::Of(*this);
  if (!pages || fUserLevel < dbulDJ || !pages->AskSavePlaylist()) return false;
  TDBPlaylistPage* page = pages->PlaylistPage();
  TImportedPlaylistInfoArray infos;
  {
    // The status bar shows the reading; the form is disabled meanwhile.
    IProgressIndicatorPtr progress = CreateProgressIndicator("Import Playlists");
    if (!SelectAndImportPlaylists(fInstance, Translate("Import Playlists"), true, fAccess, progress, infos))
      return false;
  }
  std::vector<IPlaylistPtr> playlists;
  std::vector<TPlaylistFileDamage> damages;
  for (const TImportedPlaylistInfo& info : infos) {
    if (info.Playlist) playlists.push_back(info.Playlist);
    if (info.Damage) damages.push_back(*info.Damage);
  }
  ShowPlaylistFileDamage(damages);
  int result = QDialog::Rejected;
  {
    TDBBatchPlaylistImportForm form(this, fInstance, fAccess, fStation, playlists, page->Slot(), page->SubPlaylist());
    result = RunDBDialog(form);
  }
  // What was saved shows at once, also after a save that stopped halfway.
  Guarded([page] { page->LoadSlot(page->SubPlaylist(), true, page->Slot()); });
  return result == QDialog::Accepted;
}

bool TDBMainForm::ImportPlaylistContents() {
  TDBMainFormPages* pages = TDBMainFormPages::Of(*this);
  if (!pages || fUserLevel < dbulDJ || !pages->AskSavePlaylist()) return false;
  TDBPlaylistPage* page = pages->PlaylistPage();
  std::vector<std::string> files;
  IPlaylistImporterPtr importer;
  TPlaylistImportStyle style = isDay;
  {
    TDBPlaylistImportSelectFilesForm form(this, fInstance);
    if (RunDBDialog(form) != QDialog::Accepted) return false;
    files = form.GetFilenames();
    importer = form.GetImporter();
    style = form.GetImportStyle();
  }
  importer->SetItemLookup(fAccess);
  if (style == isBlock) {
    ShowOKMessage(Translate("Block-level import is not supported."), mbiWarning);
    return false;
  }
  TDBSlotPlaylists entries;
  {
    auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Import Playlists"), acNoErrors);
    auto count = progress->StartProgressWithCount(static_cast<int64_t>(files.size()), rmNumber);
    for (const std::string& file : files) {
      // The file's line shows while it is read, whether or not its importer reports steps; an
      // importer that does gets an indicator of its own under the line, one per call.
      const std::string name = ExtractFileNameAnySeparator(file);
      IProgressIndicatorAccessPtr fileLine =
          count->CreateProgressIndicator(name, true, acAlways)->StartProgress();
      const auto line = [&] { return fileLine->CreateProgressIndicator(name, false, acAlways); };
      TDateTime slot = 0;
      int block = 0;
      // A name that gives no hour, or one that is no date (a 13th month), says so about the file.
      bool named = false;
      try {
        named = importer->FilenameToSlot(file, style, slot, block);
      } catch (const EConvertError&) {
        named = false;
      }
      if (!named) throw Exception(TranslateFmt("Cannot determine date/time from filename: %s", {file}));
      if (style == isHour) {
        entries.push_back({fStation, slot, importer->LoadPlaylist(file, line())});
      } else {
        for (int hour = 0; hour < 24; ++hour)
          entries.push_back({fStation, slot + hour / 24.0, importer->LoadPlaylistHour(file, hour, line())});
      }
    }
  }
  if (entries.empty()) return false;
  {
    // The hours as read, to look through before anything is stored.
    TDBSchedulerPreviewForm preview(this, entries, fAccess, fInstance);
    if (RunDBDialog(preview) != QDialog::Accepted) return false;
  }
  TDBSavePlaylistsResult saved;
  {
    auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Saving playlists..."), acNoErrors);
    saved = SaveDBSlotPlaylists(*fAccess, page->SubPlaylist(), entries, false, AskOverwriteStoredPlaylist, progress);
  }
  Guarded([page] { page->LoadSlot(page->SubPlaylist(), true, page->Slot()); });
  return saved.Stored > 0;
}

bool TDBMainForm::ExportMultiplePlaylists() {
  TDBMainFormPages* pages = TDBMainFormPages::Of(*this);
  if (!pages) return false;
  TDBPlaylistPage* page = pages->PlaylistPage();
  TDBBatchPlaylistExportForm form(this, fInstance, fAccess, fStation, page->Slot(), page->SubPlaylist());
  return RunDBDialog(form) == QDialog::Accepted;
}

}  // namespace skarvel
