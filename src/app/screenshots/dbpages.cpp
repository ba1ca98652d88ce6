// The item properties dialog on an item of a music library for the
// screenshot program: its "Scheduling" and "History" pages, the period of
// the history export, and the attribute page's database item field with the
// library's item picker open on it.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <chrono>
#include <memory>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/SQLDBAccess.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/DB/DBItemPropertiesPages.h"
#include "GUI/DB/DBItemPickers.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Item/ItemPages.h"
#include "Playlist/Playlist.h"
#include "Playlist/StandardAttributes.h"
#include "app/screenshots/Scenes.h"

namespace skarvel {

namespace {

// Polls the condition and pumps the event queue between checks, so work that reports back through
// queued events can finish. It gives up after 30 seconds without telling the caller, who therefore
// goes on either way and must cope with a condition that never came true.
void WaitForDBPagesShot(const std::function<bool()>& iDone) {
  // The steady clock keeps the limit at 30 seconds even if the system time is set meanwhile.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!iDone() && std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A small library with stations, folders, a song with its hour
// restrictions and a month of plays in two studios, and jingles.
void FillDBPagesLibrary(IInstanceData& iInstance, const ISQLConnectionPtr& iConnection, const std::string& iStorage) {
  // Only for statements whose text is put together from values in this function. Text from
  // elsewhere, like the storage path below, is bound as a parameter, because a quote in it would
  // end the SQL literal.
  auto run = [&](const std::string& iSQL) { iConnection->PrepareStatement(iSQL)->ExecuteUpdatePrepared(); };
  auto storage = iConnection->PrepareStatement("INSERT INTO storages (name, defaultLocation) VALUES ('Music', :l)");
  storage->SetStringByName("l", iStorage);
  storage->ExecuteUpdatePrepared();
  // Expects a station with idx 1 to exist already. An UPDATE that matches no row raises no error,
  // and the restriction and the plays below refer to this station by number.
  run("UPDATE stations SET name='Coast FM' WHERE idx=1");
  run("INSERT INTO stations (name) VALUES ('Coast FM North')");
  // The order of the folder inserts matters, since later statements use the row numbers as
  // literals. Starting from an empty table, Music, Jingles and News become 1 to 3, Rock, Pop, Jazz
  // and Evening 4 to 7, Classics 8 and Ballads 9.
  for (const char* folder : {"Music", "Jingles", "News"})
    run(std::string("INSERT INTO folders (name) VALUES ('") + folder + "')");
  for (const char* folder : {"Rock", "Pop", "Jazz", "Evening"})
    run(std::string("INSERT INTO folders (name, parent) VALUES ('") + folder + "', 1)");
  run("INSERT INTO folders (name, parent) VALUES ('Classics', 4)");
  run("INSERT INTO folders (name, parent) VALUES ('Ballads', 5)");
  struct TSong {
    const char* Title;
    const char* Artist;
    const char* Type;
    int Duration;
  };
  // The first song becomes item 1, which the folders, restrictions, attributes and plays below
  // refer to. "Morning Call" becomes item 2, the value of the intro jingle. Three titles contain
  // "Morning", the text searched for in the item picker.
  const TSong songs[] = {
      {"Harbour Lights", "Mara Lindqvist", "Music", 214},  {"Morning Call", "Station ID", "Jingle", 9},
      {"Morning Call (Long)", "Station ID", "Jingle", 14}, {"Evening Bell", "Station ID", "Jingle", 11},
      {"Top of the Hour", "Station ID", "Jingle", 8},      {"Paper Rain", "Ruby Kestrel", "Music", 231},
      {"Northern Coast", "Copper Sky", "Music", 198},      {"Morning Tide", "The Quiet Hours", "Music", 242},
  };
  // Prepared once and run for each song with new values. The name :duration stands twice, so one
  // binding fills both duration and totalduration.
  auto item = iConnection->PrepareStatement(
      "INSERT INTO items (title, artist, type, duration, totalduration, storage, filename, xmltype, comment) "
      "VALUES (:title, :artist, :type, :duration, :duration, 1, :filename, 'File', '')");
  for (const TSong& song : songs) {
    item->SetStringByName("title", song.Title);
    item->SetStringByName("artist", song.Artist);
    item->SetStringByName("type", song.Type);
    item->SetFloatByName("duration", song.Duration);
    item->SetStringByName("filename", std::string(song.Artist) + " - " + song.Title + ".mp3");
    item->ExecuteUpdatePrepared();
  }
  // The song: in Rock/Classics and Evening, not at night on weekdays, from March on.
  run("INSERT INTO item_folders (item, folder) VALUES (1, 8), (1, 7)");
  // One character per hour of the week at index day * 24 + hour, with '1' for open and '0' for
  // closed. The days start with Monday as 0, so Tuesday 5 o'clock is 1 * 24 + 5 = 29 and gets
  // closed by the loop below.
  std::string hours(168, '1');
  for (int day = 0; day < 5; ++day)
    for (int hour = 0; hour < 6; ++hour) hours[static_cast<size_t>(day * 24 + hour)] = '0';
  // The last day is closed from 8 up to but not including 12, which is index 152 to 155.
  for (int hour = 0; hour < 24; ++hour) hours[static_cast<size_t>(6 * 24 + hour)] = hour >= 8 && hour < 12 ? '0' : '1';
  run("INSERT INTO item_restrictions (item, station, hours, not_before) VALUES (1, 1, '" + hours +
      "', '2026-03-01 06:00:00')");
  run("INSERT INTO item_attributes (item, name, value) VALUES (1, 'Intro Jingle', '2')");
  run("INSERT INTO item_attributes (item, name, value) VALUES (1, 'Album', 'Coastline')");
  const char* studios[] = {"Studio A (Breakfast)", "Studio B (Drive Time)", "Voice Tracking"};
  // The plays are computed, not random, so each run gives the same history. For i = 3 the row is
  // 2026-11-04 07:51:00 in the first studio, with a duration of 207.3 and listeners going from
  // 1419 to 1426.
  for (int i = 0; i < 24; ++i) {
    char when[32];
    std::snprintf(when, sizeof when, "2026-11-%02d %02d:%02d:00", 1 + i, 6 + (i * 5) % 14, (i * 17) % 60);
    const int listeners = 1200 + (i * 373) % 900;
    run(std::string("INSERT INTO playlistlog (starttime, station, studio, item, uniqueid, duration, listeners_start, "
                    "listeners_stop) VALUES ('") +
        when + "', 1, '" + studios[i % 3] + "', 1, 'play" + std::to_string(i) + "', " +
        std::to_string(200 + (i * 7) % 14) + "." + std::to_string(i % 10) + ", " + std::to_string(listeners) + ", " +
        std::to_string(listeners + 40 - (i * 11) % 90) + ")");
  }
  // The library's own attribute definitions: the intro jingle is a library item.
  auto definitions = CreateInstanceObject<TStandardAttributeList>(iInstance, true);
  // The definition belongs to the attribute row of the same name written above, and the picker
  // step finds its field by that name too. All three must be spelled alike.
  auto intro = CreateInstanceObject<TStandardAttribute>(iInstance);
  intro->SetName("Intro Jingle");
  intro->SetKind(akDatabaseItem);
  definitions->Add(intro);
  auto album = CreateInstanceObject<TStandardAttribute>(iInstance);
  album->SetName("Album");
  album->SetKind(akSingleLine);
  definitions->Add(album);
  // The definitions are stored as XML in one config row. Binding the text keeps quotes in the XML
  // from breaking the statement.
  auto config = iConnection->PrepareStatement("INSERT INTO config (name, value) VALUES ('StandardAttributes', :v)");
  config->SetStringByName("v", definitions->GetXML(false));
  config->ExecuteUpdatePrepared();
}

}  // namespace

void SaveDBPagesScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  auto& factory = iInstance.GetFactory();
  // The pages as the GUI's core module registers them, where it did not yet.
  bool corePages = false, databasePages = false;
  // One class ID stands for its whole group of pages: "General" for the core pages, "DB" for the
  // database pages. A group found here is not registered a second time.
  for (const auto& c : factory.GetClasses(IEditPlaylistItemPageAdapter::IID)) {
    corePages = corePages || c->GetClassID() == "General";
    databasePages = databasePages || c->GetClassID() == "DB";
  }
  TModuleDescription pages;
  if (!databasePages) DescribeDBItemPages(pages);
  if (!corePages) DescribeItemPages(pages);
  for (const auto& c : pages.Classes) factory.RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);

  auto access = OpenShotsLibrary(iInstance, "dbpages.skdb", [&](const ISQLConnectionPtr& iConnection) {
    FillDBPagesLibrary(iInstance, iConnection, iInstance.GetRootFolder() + "Music/");
  });
  // Kept so that the last line can put it back once both dialogs are gone.
  auto previous = GetMessageDialogService();
  SetMessageDialogService(ShotsSilentDialogs());
  {
    IPlaylistItemPtr item = access->CreatePlaylistItem("1", false);
    TEditPlaylistItemForm dialog(nullptr, iInstance, item, omFirst, false, false, false, access, "1");
    // The first showing opens the first page; the pages are chosen after it.
    dialog.show();
    QCoreApplication::processEvents();
    dialog.SetActivePage("DB");
    // Monday 22 o'clock closed by hand, not yet saved.
    if (auto* scheduling = dynamic_cast<TDBEditPlaylistItemPageForm*>(dialog.FindPage("DB")))
      scheduling->ClickDayCell(1, 22);
    iSave(dialog, "item-properties-scheduling-page");
    dialog.SetActivePage("DBHistory");
    iSave(dialog, "item-properties-history-page");
    dialog.SetActivePage("Attributes");
    iSave(dialog, "item-properties-attributes-page-database-item");
    // The field's click opens the library's item picker, here with a search made.
    auto* attributes = dynamic_cast<TAttributesEditPlaylistItemPageForm*>(dialog.FindPage("Attributes"));
    if (attributes && attributes->Editor()) {
      // While this scope lives, a dialog opened through the runner is handed to the function
      // below, whose return value is the dialog's result. It must exist before SelectDatabaseItem
      // is called. Returning Rejected ends the picker as if cancelled.
      TDBDialogRunnerScope runner([&](QDialog& ioDialog) {
        if (auto* picker = dynamic_cast<TDBSelectItemForm*>(&ioDialog)) {
          picker->SearchEdit()->setText("Morning");
          picker->Search();
          // Row 0 can only be selected once the model has loaded it. After a timeout the picture
          // is taken all the same.
          WaitForDBPagesShot([&] { return picker->Model().Ready() && picker->Model().RowObject(0) != nullptr; });
          picker->List()->selectRow(0);
          iSave(*picker, "item-properties-attributes-item-picker");
        }
        return static_cast<int>(QDialog::Rejected);
      });
      const auto& fields = attributes->Editor()->Attributes();
      for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].Name == "Intro Jingle") attributes->Editor()->SelectDatabaseItem(i);
    }
  }
  {
    TSelectPeriodForm period(nullptr);
    // The enum value serves directly as the box's index, so the entries must stand in the order of
    // the enum.
    period.PeriodBox()->setCurrentIndex(TSelectPeriodForm::spLastMonth);
    iSave(period, "item-properties-history-select-period");
  }
  SetMessageDialogService(previous);
}

}  // namespace skarvel
