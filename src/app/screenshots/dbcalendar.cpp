// The playlist calendar and the scheduler's windows for the screenshot
// program: a library of songs, jingles and news, two hour templates assigned
// to the station's week, and a month of hours generated from them.
#include <QApplication>
#include <QItemSelectionModel>
#include <QTableWidget>

#include <cmath>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/DBSchedulerRun.h"
#include "DB/DBTemplateItems.h"
#include "DB/SQLDBAccess.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBMainFormPages.h"
#include "GUI/DB/DBPlaylistCalendarForm.h"
#include "GUI/DB/DBPlaylistPage.h"
#include "GUI/DB/DBPlaylistTreeView.h"
#include "GUI/DB/DBSchedulerParametersForm.h"
#include "Classes/objects/UpdateObject.h"
#include "Instance/core/Modules.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/StandardAttributes.h"
#include "app/screenshots/Scenes.h"
#include "GUI/Main/MainWindowParts.h"
#include "modules/VoiceTracking/GUI/VTGUIModule.h"

namespace skarvel {
namespace {

// Fills a library, stores two hour templates and their weekly assignment, generates a month of
// playlists from them and takes pictures of the calendar, the playlist page and the scheduler
// windows. The steps feed one another: the templates name folders by row number, the assignment
// names the templates by the IDs they got when stored, the generator reads the assignment, and the
// windows show the saved hours. The classes for template items and dummy songs must be registered
// before the library's rows are turned into items.
const char* const CalendarArtists[] = {"Mara Lindqvist", "The Harbour Lights", "Jonas Feld", "Ruby Kestrel",
                                       "Northbound Trio", "Elena Sorrow", "Copper Sky", "Dean Alvarado"};
const char* const CalendarTitles[] = {"Midnight Road", "Golden Coast", "Paper Heart", "Silver Rain", "Velvet Sky",
                                      "Open Letters", "Northern Lights", "River Train", "Electric Garden",
                                      "Summer Radio"};

void FillCalendarLibrary(const ISQLConnectionPtr& iConnection) {
  auto run = [&](const std::string& iSQL) { iConnection->PrepareStatement(iSQL)->ExecuteUpdatePrepared(); };
  // The insertion order gives the numbers used further on: Music is 1, Jingles 2 and News 3. The
  // rows below and the "Folder" values of the templates rely on it, so a new folder belongs at the
  // end.
  for (const char* folder : {"Music", "Jingles", "News"}) run(std::string("INSERT INTO folders (name) VALUES ('") + folder + "')");
  auto item = iConnection->PrepareInsertStatement(
      "idx", "INSERT INTO items (title, artist, type, duration, totalduration, xmltype) VALUES (:t, :a, :ty, :d, :d, 'Dummy')");
  auto filed = iConnection->PrepareStatement("INSERT INTO item_folders (item, folder) VALUES (:i, :f)");
  iConnection->BeginTransaction();
  for (int i = 0; i < 160; ++i) {
    // Of the 160 rows, ten are jingles (15, 31 and so on up to 159) and 150 are songs.
    const bool jingle = i % 16 == 15;
    // From the second ten on, a number keeps the song titles apart: row 3 is "Silver Rain", row 13
    // "Silver Rain (1)", row 23 "Silver Rain (2)".
    item->SetStringByName("t", jingle ? "Station ID " + std::to_string(i / 16 + 1)
                                      : std::string(CalendarTitles[i % 10]) + (i >= 10 ? " (" + std::to_string(i / 10) + ")" : ""));
    item->SetStringByName("a", jingle ? "Station ID" : CalendarArtists[(i * 3) % 8]);
    item->SetStringByName("ty", jingle ? "Jingle" : "Music");
    item->SetFloatByName("d", jingle ? 9 : 170 + (i * 29) % 90);
    // The insert returns the new row's number, which ties the item to its folder in the next
    // statement.
    const int64_t id = item->ExecuteInsert();
    filed->SetIntByName("i", id);
    filed->SetIntByName("f", jingle ? 2 : 1);
    filed->ExecuteUpdatePrepared();
  }
  iConnection->CommitTransaction();
}

}  // namespace

void SaveDBCalendarScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  TModuleDescription d;
  DescribeDBTemplateItemClasses(d);
  // Trying to create an object shows whether the template classes are already there; if they are,
  // nothing is registered a second time.
  if (!iInstance.GetFactory().TryCreateObject(IDBTemplateItem::IID, 0))
    for (const auto& c : d.Classes) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  // The library's songs here are dummies of the given durations.
  bool haveDummies = false;
  // The test is for the class ID and not for an empty list, since other playlist item classes may
  // be present without this one. The rows above carry 'Dummy' as their xmltype and need it.
  for (const auto& c : iInstance.GetFactory().GetClasses(IPlaylistItem::IID)) haveDummies |= c->GetClassID() == "Dummy";
  if (!haveDummies) {
    TFactoryRegistry dummies;
    dummies.RegisterClass<TDummyPlaylistItem>(IPlaylistItem::IID);
    for (const auto& c : dummies.GetClasses(IPlaylistItem::IID)) iInstance.GetFactory().RegisterClass(IPlaylistItem::IID, c, 0);
  }
  auto access = OpenShotsLibrary(iInstance, "calendar.skdb", FillCalendarLibrary);
  auto previous = GetMessageDialogService();
  SetMessageDialogService(ShotsSilentDialogs());

  // A music hour with a jingle at the top, and a night hour of the same shape
  // from its own template (both fill their hour).
  auto store = [&](const std::string& iJSON) {
    // Stores the template by the same kind of request as the assignment below and returns the ID
    // from the answer, or an empty string if the answer has none.
    return access->ProcessRequestForStation("POST", "/templates/hour/items", "1", nullptr, JSONToPersistentStorage(iJSON))
        ->AsObject()
        ->FindString("ID", "");
  };
  const std::string day = store(
      R"({"Name":"Day","Items":[{"Class":"Random","Folder":"2"},{"Class":"RandomFill","Folder":"1","Infinite":true}]})");
  const std::string night = store(
      R"({"Name":"Night","Items":[{"Class":"Random","Folder":"2"},{"Class":"RandomFill","Folder":"1","Infinite":true}]})");
  auto rows = CreatePersistentArray();
  // Seven days of 24 hours make 168 slots; without 18, 19 and 20 o'clock on day 7 there are 165
  // rows. Hours 0 to 4 get the night template, hours 5 to 23 the day template.
  for (int weekday = 1; weekday <= 7; ++weekday)
    for (int hour = 0; hour < 24; ++hour)
      // Sunday evenings are left to the live show.
      if (weekday != 7 || hour < 18 || hour > 20)
        rows->AddObject()
            ->SetString("Condition", "Default")
            ->SetNumber("Day", weekday)
            ->SetNumber("Hour", hour)
            ->SetString("Template", hour < 5 ? night : day);
  access->ProcessRequestForStation("PUT", "/templates/hour/assignment/0", "1", nullptr, rows);

  // A month of hours: March 2026.
  TDateTime first = 0;
  TryEncodeDateTime({2026, 3, 1, 0, 0, 0, 0}, first);
  // Created after the assignment was stored, so that it finds the rows just sent.
  TDBTemplateAssignmentLookup lookup(*access, "1", 0);
  TDBGeneratorOptions options;
  // A fixed seed keeps the random choice of songs, and with it the picture, the same from run to
  // run.
  options.Seed = 2026;
  // first + 30 is the 31st day, the last of the month.
  const auto hourSlots = DBSchedulerSlots(first, first + 30, DBSchedulerAllHours());
  const auto entries = GenerateDBSlotPlaylists(iInstance, access, "1", 0, DBSchedulerAssignments(lookup, hourSlots, false),
                                               first, "", options, nullptr);
  // One night hour was cut by hand after it was made (12 March, 03:00): the
  // calendar's one short hour of the month.
  for (auto& entry : entries)
    if (std::abs(entry.Slot - (first + 11 + 3 / 24.0)) < 1 / 1440.0)
      while (entry.Playlist->GetCount() > 4) entry.Playlist->Delete(entry.Playlist->GetCount() - 1);
  // Saved after the cut above, so the short hour is what reaches the library. The cut finds its
  // slot within one minute (1/1440 of a day), because times are fractions of a day and sums of
  // them may not compare equal, and it deletes from the end until the first four items remain.
  SaveDBSlotPlaylists(*access, 0, entries, true, nullptr, nullptr);
  // Marks the hours 6 to 9 on 31 days, 124 slots. Dividing by 24.0 matters: h / 24 in whole
  // numbers would be 0 for each of them. The loop's d hides the module description of the same
  // name.
  for (int d = 0; d < 31; ++d)
    for (int h = 6; h < 10; ++h) access->SavePlaylistAttributes("1", first + d + h / 24.0, {{"Show", "Morning Drive"}});

  {
    TDBSelectPlaylistForm calendar(nullptr, iInstance, access, "1", 0, first + 10 + 8 / 24.0);
    calendar.SetGeneratorOptions(options);
    calendar.show();
    QApplication::processEvents();
    iSave(calendar, "database-manager-playlist-calendar");
    calendar.FocusCell(2, 3);
    calendar.RunCommand(TDBSelectPlaylistForm::ccCheck, dcrDay);
    iSave(calendar, "database-manager-playlist-calendar-error-check");
    calendar.SetViewMode(TDBSelectPlaylistForm::vmDuration);
    // The calendar opened on the eleventh day. Three weeks on is day 32, so this week holds the
    // month's last generated days beside days of the next month, which have no playlists.
    calendar.NextWeek();
    calendar.NextWeek();
    calendar.NextWeek();
    iSave(calendar, "database-manager-playlist-calendar-month-end");
  }
  {
    // The manager's playlist page on a generated morning hour, two songs
    // selected: the top of the hour played, a song moved to a hard fixed
    // time, the moods of the songs and the cue-in column shown.
    auto moods = CreateInstanceObject<TStandardAttributeList>(iInstance, true);
    auto mood = CreateInstanceObject<TStandardAttribute>(iInstance);
    mood->SetName("Mood");
    moods->Add(mood);
    // The definition is stored and the configuration read again before the main form is created,
    // so the form starts out knowing "Mood".
    access->SetConfigValue("StandardAttributes", moods->GetXML(false));
    access->ReloadConfig();
    // With voice tracking, as the program has it: the page offers "VT".
    {
      TModuleDescription vt;
      // The description lists the module's classes, but just the recorder window's adapter is
      // registered from it.
      TVTGUIModule::DescribeModule(vt);
      for (const auto& c : vt.Classes)
        if (c.GUID == IVTRecorderWindowAdapter::IID)
          iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
    }
    TDBMainForm form(iInstance, access);
    form.resize(1200, 860);
    form.show();
    TDBMainFormPages* pages = TDBMainFormPages::Of(form);
    pages->ShowPlaylistPage();
    TDBPlaylistPage* page = pages->PlaylistPage();
    page->LoadSlot(0, true, first + 10 + 8 / 24.0);
    {
      IPlaylistPtr hour = page->Content();
      const char* const feelings[] = {"bright", "mellow", "driving", "dreamy"};
      // Brackets the changes to the hour as one update; End() closes it once the loop is through.
      TUpdateScope update(*hour);
      for (int i = 0; i < hour->GetCount(); ++i) {
        IPlaylistItemPtr item = hour->GetItem(i);
        // The mood follows the row and not a count of songs: a song in row 1 is "mellow", one in
        // row 4 "bright", and a jingle in between uses up its turn.
        if (item->GetItemType() == pitMusic) item->GetAttributes()->SetValue("Mood", feelings[i % 4]);
        if (i < 2) hour->GetMetadata(i)->SetState(pisPlayed);
        if (i == 4) {
          item->SetTiming(timHard);
          item->SetCustomized(true);
        }
      }
      update.End();
    }
    // The position columns come after the text columns, so ptCueIn is counted from the number of
    // those.
    page->View()->setColumnHidden(TEXT_PLAYLIST_COLUMN_COUNT + ptCueIn, false);
    for (int i = 0; i < 50; ++i) QApplication::processEvents();
    // Brings the view's rows up to date after the edits, before the model is asked for rows 2 and
    // 3.
    page->View()->Rows().Sync();
    QAbstractItemModel* rows = page->View()->model();
    // Select adds to the selection; with ClearAndSelect row 2 would be dropped when row 3 is
    // chosen.
    for (int row : {2, 3})
      page->View()->selectionModel()->select(rows->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    page->View()->expandAll();
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
    iSave(form, "database-manager-playlist-page");
  }
  {
    TDBSchedulerParametersForm scheduler(nullptr, iInstance, access, 0, "1");
    scheduler.SelectPreset(sppNextWeek);
    scheduler.SetHours(StringToByteSet("6-18"));
    scheduler.SetOption(dbsroJumpToFirstHour, true);
    iSave(scheduler, "database-manager-mini-scheduler");
    TSelectHoursForm hours(nullptr);
    hours.SetHours(StringToByteSet("6-18"));
    iSave(hours, "database-manager-select-hours");
  }
  SetMessageDialogService(previous);
}

}  // namespace skarvel
