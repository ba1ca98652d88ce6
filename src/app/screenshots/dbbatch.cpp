// The batch playlist windows of the database manager for the screenshot
// program: a library of songs and station IDs, two playlists read from
// files spread over the hours of a morning, the export of a week's
// breakfast hours and the choice of a week of schedule files.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/SQLDBAccess.h"
#include "GUI/DB/DBBatchPlaylistForms.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "Playlist/FileStorageClass.h"
#include "Playlist/PlaylistFiles.h"
#include "app/screenshots/Scenes.h"

namespace skarvel {
namespace {

// Fills a library with 36 rows and takes pictures of three forms over it: the batch import before
// and after it generates, the batch export, and the choice of files to import. FillBatchLibrary
// runs inside OpenShotsLibrary, and the two input playlists then fetch their items by row number.
// A silent message dialog service and a ready file dialog answer replace the user. Both are set
// outside the instance, so the scene puts them back before it returns.
const char* const BatchArtists[] = {"Mara Lindqvist", "The Harbour Lights", "Jonas Feld",   "Ruby Kestrel",
                                    "Northbound Trio", "Elena Sorrow",      "Copper Sky",   "Dean Alvarado"};
const char* const BatchTitles[] = {"Midnight Road", "Golden Coast",    "Paper Heart",     "Silver Rain",
                                   "Velvet Sky",    "Open Letters",    "Northern Lights", "River Train",
                                   "Electric Garden", "Summer Radio", "Harbour Bells",   "Long Way Home"};

void FillBatchLibrary(const ISQLConnectionPtr& iConnection) {
  auto item = iConnection->PrepareInsertStatement(
      "idx", "INSERT INTO items (title, artist, type, duration, totalduration, xmltype) VALUES (:t, :a, :ty, :d, :d, 'Dummy')");
  // One transaction for the 36 inserts; without it SQLite would commit after each row.
  iConnection->BeginTransaction();
  for (int i = 0; i < 36; ++i) {
    const bool jingle = i % 6 == 5;
    // Rows 5, 11, 17 and so on become "Station ID 1" to "Station ID 6". A song title comes back
    // after twelve rows with the artist four places on: row 0 is "Midnight Road" by Mara
    // Lindqvist, row 12 the same title by Northbound Trio.
    item->SetStringByName("t", jingle ? "Station ID " + std::to_string(i / 6 + 1) : std::string(BatchTitles[i % 12]));
    item->SetStringByName("a", jingle ? "Station ID" : BatchArtists[(i * 3) % 8]);
    item->SetStringByName("ty", jingle ? "Jingle" : "Music");
    item->SetFloatByName("d", jingle ? 12 : 185 + (i * 37) % 95);
    item->ExecuteInsert();
  }
  iConnection->CommitTransaction();
}

}  // namespace

void SaveDBBatchScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  RegisterShotsLibraryClasses(iInstance);
  // The formats go into a registry of their own first, and just the exporters are copied over. An
  // instance that already has exporters is left alone, so none is entered twice.
  if (iInstance.GetFactory().GetClasses(IPlaylistExporter::IID).empty()) {
    TFactoryRegistry formats;
    RegisterOwnPlaylistFormats(formats);
    for (const auto& c : formats.GetClasses(IPlaylistExporter::IID))
      iInstance.GetFactory().RegisterClass(IPlaylistExporter::IID, c, 0);
  }
  auto access = OpenShotsLibrary(iInstance, "batch.skdb", FillBatchLibrary);
  auto previous = GetMessageDialogService();
  SetMessageDialogService(ShotsSilentDialogs());
  TDateTime monday = 0;
  TryEncodeDateTime({2026, 3, 2, 6, 0, 0, 0}, monday);

  {
    // Two playlists of the morning show read from files, split into hours by duration.
    std::vector<IPlaylistPtr> inputs;
    for (int list = 0; list < 2; ++list) {
      IPlaylistPtr playlist = iInstance.GetFactory().CreatePlaylist();
      // List 0 takes rows 1 to 18 and list 1 rows 19 to 36. This counts on the new table numbering
      // its rows from 1.
      for (int i = 0; i < 18; ++i) playlist->Add(access->CreatePlaylistItem(std::to_string(list * 18 + i + 1), false));
      inputs.push_back(playlist);
    }
    TDBBatchPlaylistImportForm form(nullptr, iInstance, access, "1", inputs, monday, 0);
    form.resize(900, 640);
    form.SplitType()->setCurrentIndex(smDuration);
    // 58 minutes are 3480 seconds. The rows of the two lists add up to 3451 and 3466 seconds, so
    // either one just fits.
    form.SplitDuration()->setTime(QTime(0, 58, 0));
    form.show();
    QApplication::processEvents();
    iSave(form, "database-manager-batch-import-input");
    form.Generate();
    form.ShowOutput(1);
    form.Pages()->setCurrentIndex(1);
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    iSave(form, "database-manager-batch-import-output");
  }
  {
    TDBBatchPlaylistExportForm form(nullptr, iInstance, access, "1", monday, 0);
    form.SetLastDay(monday + 6);
    form.SetCheckedHours(StringToByteSet("6-9"));
    form.OutputFolder()->setText("/srv/radio/exports/breakfast");
    form.FilenameFormat()->setText("%Y-%M-%D-%h");
    form.show();
    QApplication::processEvents();
    iSave(form, "database-manager-batch-export");
  }
  {
    // A week of day files from the traffic system.
    SetFileDialogRunner([](const TFileDialogRequest&) {
      TFileDialogAnswer answer;
      answer.Accepted = true;
      // The "0" before the day is fixed text, which gives a proper name for one-digit days; day 10
      // would come out as "010".
      for (int day = 2; day <= 8; ++day)
        answer.Files.push_back("/srv/radio/traffic/2026-03-0" + std::to_string(day) + ".skp");
      answer.FilterIndex = 1;
      return answer;
    });
    TDBPlaylistImportSelectFilesForm form(nullptr, iInstance);
    form.SelectFiles();
    form.ImportStyle()->setCurrentIndex(isDay);
    form.HourSplitMode()->setCurrentIndex(smTitle);
    form.HourSplitParameter()->setText("Top of the hour");
    form.show();
    QApplication::processEvents();
    iSave(form, "database-manager-import-playlist-contents");
    // The runner would otherwise go on answering file dialogs after this scene.
    SetFileDialogRunner(nullptr);
  }
  SetMessageDialogService(previous);
}

}  // namespace skarvel
