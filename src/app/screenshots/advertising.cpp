// The advertising and reports pages for the screenshot program: a library
// of spots and songs, three blocks an hour, campaigns of a local station's
// advertisers over the current week, and a day of play log.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

#include <cmath>

#include "Classes/core/Clock.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "DB/SQLDBAccess.h"
#include "Instance/core/Modules.h"
#include "Playlist/PlayableItems.h"
#include "app/screenshots/Scenes.h"
#include "modules/DBAdvertising/GUI/DBAdvertisingMainForm.h"
#include "modules/DBAdvertising/GUI/DBAdvertisingSettingsForm.h"
#include "modules/DBAdvertising/GUI/DBEditCampaignForm.h"
#include "modules/DBReports/GUI/DBReportsForm.h"

namespace skarvel {
namespace {

// Builds a small advertising library and renders the windows that work on it. The spots and songs
// go straight into the tables, while campaigns and plays go through the library's station
// requests. The scenes then open the advertising page, the campaign editor, the settings and the
// reports on the same access object. Data has to be in place before the window that shows it:
// block settings and bookings before the page, the play log before the report. Items are addressed
// by their id as text, and that id follows from the order of the spot table.
struct TShotsSpot {
  const char* Title;
  const char* Artist;
  const char* Type;
  double Duration;
};

// The position in this table is the item's id, counted from 1, and the scenes use these ids as
// literals: "1" to "5" are the booked spots, "6" the bakery's reminder, "7" the opener of the
// blocks, "8" to "10" the songs and the news in the play log. Add new rows at the end, or those
// literals point at other items.
const TShotsSpot kSpots[] = {
    {"Bakery Miller - Spring Offer", "Bakery Miller", "Advertising", 30},
    {"Car Dealer North - Service Weeks", "Car Dealer North", "Advertising", 25},
    {"Garden Centre - Easter Weekend", "Garden Centre Vale", "Advertising", 40},
    {"City Pharmacy - Open Sundays", "City Pharmacy", "Advertising", 20},
    {"Harbour Cinema - New Releases", "Harbour Cinema", "Advertising", 35},
    {"Tag: Bakery Miller", "Bakery Miller", "Advertising", 5},
    {"Ad Break Opener", "Radio North", "Jingle", 4},
    {"Harbour Lights", "The Northern Quay", "Music", 214},
    {"Paper Kites Over Fjord Road", "Liv Amundsen", "Music", 247},
    {"Weather and Traffic", "Studio A", "News", 95},
};

// Runs as the fill step of OpenShotsLibrary, on a new library. The literal folder 1 below and the
// station "1" used by the scenes stand for the two rows inserted first here.
void FillAdvertisingLibrary(const ISQLConnectionPtr& iConnection) {
  iConnection->PrepareStatement("INSERT INTO folders (name) VALUES ('Spots')")->ExecuteUpdatePrepared();
  iConnection->PrepareStatement("INSERT INTO stations (name) VALUES ('Radio North Coast')")->ExecuteUpdatePrepared();
  // The parameter :d occurs twice, so one binding fills both duration and totalduration. 'Dummy'
  // is the class id that SaveAdvertisingScreenshots looks for in the factory before it opens the
  // library.
  auto item = iConnection->PrepareInsertStatement(
      "idx", "INSERT INTO items (title, artist, type, duration, totalduration, xmltype) VALUES (:t, :a, :ty, :d, :d, 'Dummy')");
  auto filed = iConnection->PrepareStatement("INSERT INTO item_folders (item, folder) VALUES (:i, 1)");
  for (const TShotsSpot& spot : kSpots) {
    item->SetStringByName("t", spot.Title);
    item->SetStringByName("a", spot.Artist);
    item->SetStringByName("ty", spot.Type);
    item->SetFloatByName("d", spot.Duration);
    // ExecuteInsert gives back the id of the new item, which the folder row needs, so the item has
    // to be inserted before it can be filed.
    filed->SetIntByName("i", item->ExecuteInsert());
    filed->ExecuteUpdatePrepared();
  }
}

// Sends the campaigns of one spot as an array in a single request for station "1". A spot with
// several campaigns passes them together, as the car dealer does with its running and its old one.
void Book(TBaseSQLDBAccess& iAccess, const std::string& iSpot, const std::vector<TDBCampaign>& iCampaigns) {
  auto list = CreatePersistentArray();
  for (const TDBCampaign& campaign : iCampaigns) list->Add(campaign.Save(false));
  iAccess.ProcessRequestForStation("PUT", "/items/" + iSpot + "/campaigns", "1", nullptr, list);
}

// Fills in what the campaigns here have in common; the hours, the reminder and the position are
// set by the caller afterwards. Campaigns without a period pass 0 for both dates.
TDBCampaign Campaign(const std::string& iDescription, int iPriority, TDateTime iStart, TDateTime iEnd) {
  TDBCampaign campaign;
  campaign.Description = iDescription;
  campaign.Priority = iPriority;
  campaign.NotBefore = iStart;
  campaign.NotAfter = iEnd;
  campaign.Stations = {"1"};
  return campaign;
}

// Logs one play as a start and a stop request. The stop carries no item or time, just the
// PlaybackID, so iNumber must differ for each play and the start has to go first. Play 5 becomes
// "shot-5" and, being divisible by five, is logged in Studio B.
void Play(TBaseSQLDBAccess& iAccess, int iNumber, TDateTime iTime, const std::string& iItem, double iSeconds,
          int iListeners) {
  const std::string playback = "shot-" + std::to_string(iNumber);
  auto start = CreatePersistentObject();
  start->SetString("Station", "1")
      ->SetString("Time", DateTimeToISO8601(iTime, false, false))
      ->SetString("Studio", iNumber % 5 == 0 ? "Studio B" : "Studio A")
      ->SetString("Item", iItem)
      ->SetString("PlaybackID", playback)
      ->SetNumber("Listeners", iListeners);
  iAccess.ProcessRequestForStation("POST", "/playlistlog/start", "1", nullptr, start);
  auto stop = CreatePersistentObject();
  stop->SetString("PlaybackID", playback)->SetNumber("Duration", iSeconds)->SetNumber("Listeners", iListeners + 7);
  iAccess.ProcessRequestForStation("POST", "/playlistlog/stop", "1", nullptr, stop);
}

}  // namespace

void SaveAdvertisingScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  bool haveDummies = false;
  for (const auto& c : iInstance.GetFactory().GetClasses(IPlaylistItem::IID)) haveDummies |= c->GetClassID() == "Dummy";
  if (!haveDummies) {
    // The registry is a detour to get a class entry for the dummy item: it is registered here by
    // type, then the entry is copied into the instance's factory. This is skipped when the factory
    // has a "Dummy" class, so the class is not entered twice.
    TFactoryRegistry dummies;
    dummies.RegisterClass<TDummyPlaylistItem>(IPlaylistItem::IID);
    for (const auto& c : dummies.GetClasses(IPlaylistItem::IID)) iInstance.GetFactory().RegisterClass(IPlaylistItem::IID, c, 0);
  }
  auto access = OpenShotsLibrary(iInstance, "advertising.skdb", FillAdvertisingLibrary);
  // Kept so that the service can be put back at the end; until then messages are answered with
  // their defaults and no box waits for a user.
  auto previous = GetMessageDialogService();
  SetMessageDialogService(ShotsSilentDialogs());

  TDBAdvertisingConfig config(iInstance, "");
  config.SetBlockCount(3);
  const char* const names[] = {"", "Quarter past", "Half past", "Before the news"};
  const int minutes[] = {0, 15, 30, 56};
  for (int b = 1; b <= 3; ++b) {
    config.Blocks[static_cast<size_t>(b)].Name = names[b];
    // A block's time is its minute within the hour as a fraction of a day: minute 30 gives 30 /
    // 1440, about 0.0208. Blocks are numbered from 1, which is why the names and minutes have an
    // unused entry 0.
    config.Blocks[static_cast<size_t>(b)].ProjectedTime = minutes[b] / 1440.0;
    config.Blocks[static_cast<size_t>(b)].Opener = "7";
  }
  config.Blocks[3].ContainerColor = 0x3C14DC;
  // Stored in the library because the page and the settings form get just the access and the
  // station; the campaign editor is handed the config object itself.
  access->SetStationConfigValue("1", "AdvertisingConfig", config.Save()->AsJSon(false, true));

  // The whole part of the time is today's midnight, so adding whole numbers moves by days and the
  // campaigns lie around the current date whenever the program runs.
  const TDateTime today = std::floor(Now());
  // The bakery every morning in the first block, the car dealer in the drive times, the
  // garden centre on the weekend, the pharmacy on Sundays; the cinema starts next week.
  TDBCampaign bakery = Campaign("Spring offer", 60, today - 10, today + 20);
  bakery.Reminder = "6";
  // SetEntry takes the weekday, the hour and the block. Seven days with the hours 6 to 10 make 35
  // bookings of block 1.
  for (int d = 1; d <= 7; ++d)
    for (int h = 6; h <= 10; ++h) bakery.SetEntry(d, h, 1, true);
  TDBCampaign dealer = Campaign("Service weeks", 40, 0, 0);
  for (int d = 1; d <= 5; ++d)
    for (int h : {7, 8, 16, 17, 18}) dealer.SetEntry(d, h, 2, true);
  TDBCampaign garden = Campaign("Easter weekend", 50, today - 3, today + 11);
  for (int d = 5; d <= 7; ++d)
    for (int h = 8; h <= 18; h += 2) garden.SetEntry(d, h, 3, true);
  garden.Position = cpBeginning;
  TDBCampaign pharmacy = Campaign("", 20, 0, 0);
  for (int h = 9; h <= 19; ++h) pharmacy.SetEntry(7, h, 2, true);
  TDBCampaign cinema = Campaign("New releases", 30, today + 8, today + 30);
  for (int d = 4; d <= 7; ++d) cinema.SetEntry(d, 19, 3, true);
  TDBCampaign oldDealer = Campaign("Winter tyres", 40, today - 120, today - 60);
  oldDealer.Enabled = false;
  Book(*access, "1", {bakery});
  Book(*access, "2", {dealer, oldDealer});
  Book(*access, "3", {garden});
  Book(*access, "4", {pharmacy});
  Book(*access, "5", {cinema});

  {
    TDBAdvertisingMainForm page(nullptr, iInstance, access, "1");
    page.resize(1500, 820);
    page.show();
    // The bakery's campaign selected: its blocks and spots are highlighted.
    for (const TDBCampaignPtr& campaign : page.Campaigns())
      if (campaign->Item == "1") page.SelectCampaign(campaign);
    // Scrolls to hour 6, block 1, the first block the bakery has booked. A row that does not exist
    // gives null and the list stays where it is.
    if (QTreeWidgetItem* row = page.BlockRow(6, 1)) page.Preview()->scrollToItem(row, QAbstractItemView::PositionAtTop);
    QApplication::processEvents();
    iSave(page, "database-manager-advertising");
    page.SetFilter(cfAll);
    QApplication::processEvents();
    iSave(page, "database-manager-advertising-all-campaigns");
  }
  {
    TDBEditCampaignForm editor(nullptr, iInstance, access, config, bakery, false);
    // Campaign() leaves the item unset, so the editor has to be told which spot the bakery's
    // campaign belongs to.
    editor.SetSpot("1");
    editor.SetReminder("6");
    editor.Pages()->setCurrentIndex(0);
    editor.show();
    iSave(editor, "campaign-editor-general");
    editor.Pages()->setCurrentIndex(3);
    editor.WeeklyGrid()->scrollToItem(editor.WeeklyGrid()->item(editor.RowOf(6, 1), 0),
                                      QAbstractItemView::PositionAtTop);
    QApplication::processEvents();
    iSave(editor, "campaign-editor-blocks");
    editor.Pages()->setCurrentIndex(4);
    // Clicks the columns 3, 6, 9 and 12 of the row for hour 12, block 2. The view is then scrolled
    // to hour 11, so that the clicked rows lie below the top edge.
    for (int d = 3; d <= 12; d += 3) editor.ClickDateCell(editor.RowOf(12, 2), d);
    editor.ClickDateCell(editor.RowOf(13, 2), 0);
    editor.DateGrid()->scrollToItem(editor.DateGrid()->item(editor.RowOf(11, 1), 0), QAbstractItemView::PositionAtTop);
    QApplication::processEvents();
    iSave(editor, "campaign-editor-manual-blocks");
  }
  {
    TDBAdvertisingSettingsForm settings(nullptr, iInstance, access, "1");
    // Block 3 is the one that was given a container colour above, so the form is shown with that
    // setting filled in.
    settings.FocusBlock(3);
    settings.show();
    QApplication::processEvents();
    iSave(settings, "advertising-settings");
  }
  {
    // Yesterday's play log: songs, the news, and the ad breaks.
    const TDateTime day = today - 1;
    int number = 0;
    // Minutes are added as fractions of a day. The break begins at minute 15 with the 4 second
    // opener; 15.1 is six seconds later, and the 30 second spot from there ends at 15.6, where the
    // second spot starts in even hours. Six hours with five plays and three extra ones make 33
    // numbers.
    for (int h = 6; h <= 11; ++h) {
      Play(*access, ++number, day + h / 24.0 + 1 / 1440.0, "8", 214, 1200 + h * 40);
      Play(*access, ++number, day + h / 24.0 + 5 / 1440.0, "9", 247, 1230 + h * 40);
      Play(*access, ++number, day + h / 24.0 + 15 / 1440.0, "7", 4, 1250 + h * 40);
      Play(*access, ++number, day + h / 24.0 + 15.1 / 1440.0, "1", 30, 1250 + h * 40);
      if (h % 2 == 0) Play(*access, ++number, day + h / 24.0 + 15.6 / 1440.0, "2", 25, 1251 + h * 40);
      Play(*access, ++number, day + h / 24.0 + 56 / 1440.0, "10", 95, 1300 + h * 40);
    }
    TDBReportsForm reports(nullptr, iInstance, access, "1");
    reports.resize(1500, 720);
    reports.SetPeriod(ppYesterday);
    reports.GenerateReport();
    reports.show();
    QApplication::processEvents();
    iSave(reports, "database-manager-reports");
    // The box is indexed by the report type. Changing it is followed by a new GenerateReport, so
    // that the second picture has the statistics in it.
    reports.ReportTypeBox()->setCurrentIndex(rtItemStats);
    reports.GenerateReport();
    QApplication::processEvents();
    iSave(reports, "database-manager-reports-item-statistics");
  }
  // The forms were closed with their blocks, so none of them is open when the former service
  // returns.
  SetMessageDialogService(previous);
}

}  // namespace skarvel
