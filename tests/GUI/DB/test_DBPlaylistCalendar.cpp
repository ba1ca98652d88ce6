// "Select Playlist", the playlist calendar, on an SQLite database with a
// music folder and an hour template assigned to the station's hours: a week
// generated through its commands and read back from the database, the cells'
// texts and images, the error check, deleting ranges, navigation and the
// remembered view.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTableWidget>

#include <gtest/gtest.h>

#include "Classes/core/Clock.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "DB/DBPlaylistCalendar.h"
#include "DB/DBTemplateItems.h"
#include "DBManagerTestSupport.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBPlaylistCalendarForm.h"
#include "Instance/core/Modules.h"
#include "Playlist/StandardAttributes.h"
#include "support/DialogDoubles.h"

namespace skarvel::test {
namespace {

TDateTime Slot(int iYear, int iMonth, int iDay, int iHour) {
  TDateTime value = 0;
  TryEncodeDateTime({iYear, iMonth, iDay, iHour, 0, 0, 0}, value);
  return value;
}

// Monday 2 March 2026, 07:00.
const TDateTime cMonday = Slot(2026, 3, 2, 0);

class PlaylistCalendar : public TDBManagerFixture {
 protected:
  void SetUp() override {
    TDBManagerFixture::SetUp();
    TModuleDescription d;
    DescribeDBTemplateItemClasses(d);
    for (const auto& c : d.Classes) fInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
    // 60 songs of 200 seconds in one folder.
    Run("INSERT INTO folders (idx, name) VALUES (1, 'Music')");
    Run("INSERT INTO folders (idx, name) VALUES (2, 'Empty')");
    for (int i = 1; i <= 60; ++i) {
      Run("INSERT INTO items (idx, title, artist, type, duration, totalduration, xmltype) VALUES (" +
          std::to_string(i) + ", 'Song " + std::to_string(i) + "', 'Artist " + std::to_string(i) +
          "', 'Music', 200, 200, 'Dummy')");
      Run("INSERT INTO item_folders (item, folder) VALUES (" + std::to_string(i) + ", 1)");
    }
    fHourTemplate = StoreTemplate(R"({"Name":"Clock","Items":[{"Class":"RandomFill","Folder":"1","Infinite":true}]})");
    fOptions.Seed = 7;
  }
  void TearDown() override {
    fForm.reset();
    TDBManagerFixture::TearDown();
  }

  std::string StoreTemplate(const std::string& iJSON) {
    return fAccess
        ->ProcessRequestForStation("POST", "/templates/hour/items", "1", nullptr, JSONToPersistentStorage(iJSON))
        ->AsObject()
        ->FindString("ID", "");
  }
  // iTemplate assigned to every hour of the week but those listed.
  void Assign(const std::string& iTemplate, const std::vector<std::pair<int, int>>& iLeftOut = {}) {
    auto rows = CreatePersistentArray();
    for (int day = 1; day <= 7; ++day)
      for (int hour = 0; hour < 24; ++hour)
        if (std::find(iLeftOut.begin(), iLeftOut.end(), std::make_pair(day, hour)) == iLeftOut.end())
          rows->AddObject()
              ->SetString("Condition", "Default")
              ->SetNumber("Day", day)
              ->SetNumber("Hour", hour)
              ->SetString("Template", iTemplate);
    fAccess->ProcessRequestForStation("PUT", "/templates/hour/assignment/0", "1", nullptr, rows);
  }
  TDBSelectPlaylistForm& Open(TDateTime iSlot, int iSubPlaylist = 0) {
    fForm = std::make_unique<TDBSelectPlaylistForm>(nullptr, fInstance, fAccess, "1", iSubPlaylist, iSlot);
    fForm->SetGeneratorOptions(fOptions);
    fForm->show();
    return *fForm;
  }
  // A stored hour of iCount dummies of iSeconds each (their durations add up).
  void StoreHour(TDateTime iSlot, int iCount, double iSeconds, int iSubPlaylist = 0) {
    IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
    for (int i = 0; i < iCount; ++i) {
      auto item = fInstance.GetFactory().CreateDummyPlaylistItem();
      item->SetTitle("Item " + std::to_string(i));
      item->SetDuration(iSeconds);
      list->Add(item);
    }
    fAccess->SavePlaylist("1", iSlot, iSubPlaylist, list);
  }
  int StoredCount(TDateTime iSlot) {
    TDBPlaylistVersionInfo version;
    IPlaylistPtr list = fAccess->GetPlaylist(iSlot, "1", 0, version);
    return list ? list->GetCount() : 0;
  }
  std::string Version(TDateTime iSlot) { return fAccess->GetPlaylistVersionInfo("1", iSlot, 0).Version; }

  std::string fHourTemplate;
  TDBGeneratorOptions fOptions;
  std::unique_ptr<TDBSelectPlaylistForm> fForm;
};

TEST_F(PlaylistCalendar, GeneratesAWeekFromTheAssignedTemplatesAndShowsWhatWasStored) {
  Assign(fHourTemplate, {{7, 15}});  // Sunday 15:00 has no template
  auto& form = Open(cMonday + 7 / 24.0);
  ASSERT_EQ(form.Calendar().Week(), cMonday);
  for (int d = 0; d < 7; ++d)
    for (int h = 0; h < 24; ++h) ASSERT_EQ(form.Calendar().Cell(d, h).Count, 0);

  form.RunCommand(TDBSelectPlaylistForm::ccGenerate, dcrWeek);
  // No stored hour in the week: nothing to ask, one note about the hour without template.
  EXPECT_TRUE(fDialogs->CommandLinks.empty());
  ASSERT_EQ(fDialogs->MessageTexts(), (std::vector<std::string>{
                                          "1 hours have no hour template assigned and were left empty."}));

  // The grid shows what the database holds now, hour by hour.
  int generated = 0;
  for (int d = 0; d < 7; ++d)
    for (int h = 0; h < 24; ++h) {
      const TDateTime slot = cMonday + d + h / 24.0;
      const TDBCalendarCell& cell = form.Calendar().Cell(d, h);
      ASSERT_EQ(cell.Count, StoredCount(slot)) << FormatDateTimeText("yyyy-mm-dd hh:nn", slot);
      if (d == 6 && h == 15) {
        EXPECT_EQ(cell.Count, 0);
        EXPECT_EQ(form.CellText(d, h).toStdString(), "");
        continue;
      }
      ++generated;
      // 18 songs of 200 s fill the hour.
      EXPECT_GE(cell.Count, 18);
      EXPECT_GE(cell.Duration, 3600);
      EXPECT_EQ(form.CellImage(d, h), TDBSelectPlaylistForm::ciOK);
    }
  EXPECT_EQ(generated, 167);

  // The week after is untouched, and a new window reads the same week again.
  fForm.reset();
  auto& again = Open(cMonday + 3);
  EXPECT_EQ(again.Calendar().Cell(2, 9).Count, StoredCount(cMonday + 2 + 9 / 24.0));
  again.NextWeek();
  EXPECT_EQ(again.Calendar().Week(), cMonday + 7);
  EXPECT_EQ(again.Calendar().Cell(0, 0).Count, 0);
}

TEST_F(PlaylistCalendar, GeneratingOverStoredHoursAsksWhetherToReplaceThem) {
  Assign(fHourTemplate);
  StoreHour(cMonday + 6 / 24.0, 2, 100);
  const std::string before = Version(cMonday + 6 / 24.0);
  auto& form = Open(cMonday + 6 / 24.0);

  struct TCase {
    TModalResult Answer;
    bool Replaced, OthersStored;
  } cases[] = {{mrCancel, false, false}, {mrNo, false, true}, {mrYes, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ModalResultName(c.Answer));
    fDialogs->MessageBoxes.clear();
    fDialogs->MessageBoxAnswers = {c.Answer};
    form.FocusCell(0, 6);
    form.RunCommand(TDBSelectPlaylistForm::ccGenerate, dcrDay);
    ASSERT_EQ(fDialogs->MessageTexts().size(), 1u);
    EXPECT_EQ(fDialogs->MessageTexts()[0], "Some of these hours already have playlists. Replace them with new ones?");
    EXPECT_EQ(Version(cMonday + 6 / 24.0) != before, c.Replaced);
    EXPECT_EQ(StoredCount(cMonday + 6 / 24.0) > 2, c.Replaced);
    EXPECT_EQ(StoredCount(cMonday + 5 / 24.0) > 0, c.OthersStored);
    // The next day stays as it was.
    EXPECT_EQ(StoredCount(cMonday + 1 + 6 / 24.0), 0);
  }
}

TEST_F(PlaylistCalendar, DurationViewJudgesEachHourAgainstTheTarget) {
  struct TCase {
    int Hour, Count;
    double Seconds;
    const char* Text;
    TDBSelectPlaylistForm::TCellImage Image;
  } cases[] = {
      {1, 1, 3590, "59:50", TDBSelectPlaylistForm::ciError},
      {2, 2, 1800, "1:00:00", TDBSelectPlaylistForm::ciOK},
      {3, 3, 1300, "1:05:00", TDBSelectPlaylistForm::ciOK},
      {4, 0, 0, "", TDBSelectPlaylistForm::ciNone},
  };
  for (const auto& c : cases)
    if (c.Count > 0) StoreHour(cMonday + 2 + c.Hour / 24.0, c.Count, c.Seconds);
  auto& form = Open(cMonday + 2);
  form.SetViewMode(TDBSelectPlaylistForm::vmDuration);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Hour);
    EXPECT_EQ(form.CellText(2, c.Hour).toStdString(), c.Text);
    EXPECT_EQ(form.CellImage(2, c.Hour), c.Image);
    EXPECT_EQ(form.Grid()->item(c.Hour, 3)->text().toStdString(), c.Text);
  }
  EXPECT_EQ(form.Grid()->item(5, 0)->text().toStdString(), "5:00");
}

TEST_F(PlaylistCalendar, ErrorCheckFindsTheHoursWhoseItemsFailed) {
  // Picks from an empty folder fail: the generator leaves an error item.
  Assign(StoreTemplate(R"({"Name":"Broken","Items":[{"Class":"Random","Folder":"2"},{"Class":"RandomFill","Folder":"1","Infinite":true}]})"));
  auto& form = Open(cMonday + 3 + 10 / 24.0);
  form.RunCommand(TDBSelectPlaylistForm::ccGenerate, dcrHour);
  StoreHour(cMonday + 3 + 11 / 24.0, 3, 1200);
  form.Calendar().Reload();
  form.SetViewMode(TDBSelectPlaylistForm::vmErrorCheck);
  // Not checked yet: a question mark for stored hours, nothing for empty ones.
  EXPECT_EQ(form.CellImage(3, 10), TDBSelectPlaylistForm::ciQuestion);
  EXPECT_EQ(form.CellImage(3, 12), TDBSelectPlaylistForm::ciNone);

  form.FocusCell(3, 0);
  form.SetViewMode(TDBSelectPlaylistForm::vmDuration);
  form.RunCommand(TDBSelectPlaylistForm::ccCheck, dcrDay);
  EXPECT_EQ(form.ViewMode(), TDBSelectPlaylistForm::vmErrorCheck);
  EXPECT_EQ(form.CellText(3, 10).toStdString(), "1 errors");
  EXPECT_EQ(form.CellImage(3, 10), TDBSelectPlaylistForm::ciError);
  EXPECT_EQ(form.CellText(3, 11).toStdString(), "OK");
  EXPECT_EQ(form.CellImage(3, 11), TDBSelectPlaylistForm::ciOK);
  EXPECT_EQ(form.CellText(3, 12).toStdString(), "");
  // Other days were not checked.
  EXPECT_FALSE(form.Calendar().Cell(4, 10).Errors.has_value());

  // Double clicks in the error view tell what was found.
  fDialogs->MessageBoxes.clear();
  form.CellDoubleClicked(10, 4);
  form.CellDoubleClicked(11, 4);
  form.CellDoubleClicked(12, 4);
  const auto texts = fDialogs->MessageTexts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[0].find("Item marked as erroneous"), std::string::npos) << texts[0];
  EXPECT_EQ(texts[1], "There are no errors in this playlist.");
  EXPECT_EQ(texts[2], "The selected playlist is empty.");
}

TEST_F(PlaylistCalendar, DeletesTheFocusedHourItsDayOrTheWeekShown) {
  fAccess->SetConfigValue("FirstDayOfWeek", "7");
  fAccess->ReloadConfig();
  // Hours on Saturday 28 Feb, Sunday 1 March (first day of the week), Wednesday 4 and Saturday 7, Sunday 8 March.
  const TDateTime sunday = cMonday - 1;
  const std::vector<TDateTime> hours = {sunday - 1 + 23 / 24.0, sunday + 8 / 24.0, sunday + 3 + 8 / 24.0,
                                        sunday + 3 + 9 / 24.0, sunday + 6 + 23 / 24.0, sunday + 7};
  for (TDateTime slot : hours) StoreHour(slot, 1, 60);
  auto& form = Open(sunday + 3 + 8 / 24.0);
  ASSERT_EQ(form.Calendar().Week(), sunday);

  fDialogs->MessageBoxAnswer = mrYes;
  form.RunCommand(TDBSelectPlaylistForm::ccDelete, dcrHour);
  EXPECT_EQ(fDialogs->MessageTexts().back(), "Delete playlist for Wednesday 4/3/2026 08:00?");
  EXPECT_EQ(StoredCount(hours[2]), 0);
  EXPECT_EQ(StoredCount(hours[3]), 1);
  EXPECT_EQ(form.Calendar().Cell(3, 8).Count, 0);
  EXPECT_EQ(form.Calendar().Cell(3, 9).Count, 1);

  form.RunCommand(TDBSelectPlaylistForm::ccDelete, dcrDay);
  EXPECT_EQ(fDialogs->MessageTexts().back(), "Delete all playlists for Wednesday 4/3/2026?");
  EXPECT_EQ(StoredCount(hours[3]), 0);

  fDialogs->MessageBoxAnswer = mrNo;
  form.RunCommand(TDBSelectPlaylistForm::ccDelete, dcrWeek);
  EXPECT_EQ(StoredCount(hours[1]), 1);
  fDialogs->MessageBoxAnswer = mrYes;
  form.RunCommand(TDBSelectPlaylistForm::ccDelete, dcrWeek);
  EXPECT_EQ(fDialogs->MessageTexts().back(), "Delete all playlists for the current week?");
  // Sunday to Saturday of the week shown go; the hours on either side stay.
  EXPECT_EQ(StoredCount(hours[0]), 1);
  EXPECT_EQ(StoredCount(hours[1]), 0);
  EXPECT_EQ(StoredCount(hours[4]), 0);
  EXPECT_EQ(StoredCount(hours[5]), 1);
}

TEST_F(PlaylistCalendar, MovesByWeeksAndKeepsTheFocusOffTheHourColumn) {
  StoreHour(cMonday + 7 + 5 / 24.0, 1, 60);
  auto& form = Open(cMonday + 1 + 5 / 24.0);
  EXPECT_EQ(form.WeekLabel()->text().toStdString(), "Week 10/2026");
  EXPECT_EQ(form.Grid()->currentColumn(), 2);
  EXPECT_EQ(form.Grid()->currentRow(), 5);
  form.NextWeek();
  EXPECT_EQ(form.WeekLabel()->text().toStdString(), "Week 11/2026");
  EXPECT_EQ(form.SelectedSlot(), cMonday + 8 + 5 / 24.0);
  EXPECT_EQ(form.Calendar().Cell(0, 5).Count, 1);
  form.PreviousWeek();
  EXPECT_EQ(form.SelectedSlot(), cMonday + 1 + 5 / 24.0);

  // The hour column takes no focus, and a double click there does nothing.
  form.Grid()->setCurrentCell(9, 0);
  EXPECT_EQ(form.Grid()->currentColumn(), 2);
  EXPECT_EQ(form.SelectedSlot(), cMonday + 1 + 9 / 24.0);
  form.CellDoubleClicked(9, 0);
  EXPECT_FALSE(form.isHidden() && form.result() == QDialog::Accepted);
  // A day cell's double click picks that hour.
  form.Grid()->setCurrentCell(14, 5);
  form.CellDoubleClicked(14, 5);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.SelectedSlot(), cMonday + 4 + 14 / 24.0);
}

TEST_F(PlaylistCalendar, SubPlaylistTabsViewsAndCommandsFollowTheDatabase) {
  // One sub-playlist: no tabs; the advertising commands need the advertising service; the administrator deletes.
  {
    auto& form = Open(cMonday);
    EXPECT_TRUE(form.SubPlaylistTabs()->isHidden());
    EXPECT_EQ(form.ViewCount(), 2);
    for (int r = 0; r < 3; ++r) {
      const auto range = static_cast<TDBCalendarRange>(r);
      EXPECT_FALSE(form.CommandAction(TDBSelectPlaylistForm::ccUpdateAdvertising, range)->isVisible());
      EXPECT_TRUE(form.CommandAction(TDBSelectPlaylistForm::ccDelete, range)->isVisible());
      EXPECT_TRUE(form.CommandAction(TDBSelectPlaylistForm::ccCheck, range)->isVisible());
    }
    EXPECT_EQ(form.CommandAction(TDBSelectPlaylistForm::ccCheck, dcrDay)->text().toStdString(),
              "Check for Errors (entire day)");
    form.SetViewMode(1);
    form.reject();
    fForm.reset();
  }
  EXPECT_EQ(fInstance.Config->ReadInteger("preferences", "DBSelectPlaylist " + fAccess->GetDatabaseID(), "ViewMode", 0),
            1);

  // Two sub-playlists and a check-box attribute of the hours; a stored view beyond the tabs opens the last one.
  auto subs = CreatePersistentArray();
  subs->AddObject()->SetString("Name", "Master Playlist")->SetNumber("TargetDuration", 3600);
  subs->AddObject()->SetString("Name", "News")->SetNumber("TargetDuration", 300);
  fAccess->ProcessRequest("PUT", "/subplaylists", nullptr, subs);
  auto definitions = CreateInstanceObject<TStandardAttributeList>(fInstance, true);
  auto live = CreateInstanceObject<TStandardAttribute>(fInstance);
  live->SetName("Live");
  live->SetKind(akCheck);
  definitions->Add(live);
  fAccess->SetConfigValue("PlaylistAttributes", definitions->GetXML(false));
  fInstance.Config->WriteInteger("preferences", "DBSelectPlaylist " + fAccess->GetDatabaseID(), "ViewMode", 9);
  StoreHour(cMonday + 8 / 24.0, 1, 300, 1);
  fAccess->SavePlaylistAttributes("1", cMonday + 8 / 24.0, {{"Live", "on"}});
  fAccess->ReloadConfig();
  auto access = TBaseSQLDBAccess::Create(fInstance, TDBAccessConfig{}, stSQLite, fDatabase.ConnectionString(),
                                         TDBAuthData::NewCredentials(DB_ADMIN_USER, DB_ADMIN_PASSWORD), true);
  fAccess = access;
  auto& form = Open(cMonday + 8 / 24.0, 5);
  ASSERT_FALSE(form.SubPlaylistTabs()->isHidden());
  EXPECT_EQ(form.SubPlaylistTabs()->count(), 2);
  EXPECT_EQ(form.SubPlaylist(), 1);
  EXPECT_EQ(form.ViewCount(), 3);
  EXPECT_EQ(form.ViewMode(), 2);
  EXPECT_EQ(form.CellText(0, 8).toStdString(), "Live");
  EXPECT_EQ(form.CellImage(0, 8), TDBSelectPlaylistForm::ciOK);
  form.SetViewMode(0);
  EXPECT_EQ(form.CellImage(0, 8), TDBSelectPlaylistForm::ciOK);  // 300 s of a 300 s target
  form.SubPlaylistTabs()->setCurrentIndex(0);
  EXPECT_EQ(form.Calendar().Cell(0, 8).Count, 0);
}

// Deleting and generating change the hours: users above the studio level
// get those commands; below, a command called all the same is refused by
// the database and the hour stays.
TEST_F(PlaylistCalendar, OnlyUsersAboveTheStudioLevelMayDeleteOrGenerate) {
  struct TCase {
    const char* User;
    const char* Level;
    bool MayChange;
  };
  const TCase cases[] = {{"reader", "ReadOnly", false}, {"studio", "Studio", false}, {"dj", "DJ", true}};
  const TDateTime slot = cMonday + 2 + 8 / 24.0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.User);
    StoreHour(slot, 2, 200);
    AddDBTestUser(fInstance, fConnection, c.User, "pw",
                  std::string(R"({"UserLevel":")") + c.Level + R"(","LibraryPermissions":"All"})");
    TDBAccessConfig config;
    config.DefaultStation = "1";
    auto access = TBaseSQLDBAccess::Create(fInstance, config, stSQLite, fDatabase.ConnectionString(),
                                           TDBAuthData::NewCredentials(c.User, "pw"), true);
    TDBSelectPlaylistForm form(nullptr, fInstance, access, "1", 0, slot);
    form.show();
    EXPECT_EQ(form.Calendar().Cell(2, 8).Count, 2);
    for (int r = 0; r < 3; ++r) {
      const auto range = static_cast<TDBCalendarRange>(r);
      EXPECT_TRUE(form.CommandAction(TDBSelectPlaylistForm::ccCheck, range)->isVisible());
      EXPECT_EQ(form.CommandAction(TDBSelectPlaylistForm::ccDelete, range)->isVisible(), c.MayChange);
      EXPECT_EQ(form.CommandAction(TDBSelectPlaylistForm::ccGenerate, range)->isVisible(), c.MayChange);
    }
    fDialogs->MessageBoxes.clear();
    fDialogs->MessageBoxAnswer = mrYes;
    form.RunCommand(TDBSelectPlaylistForm::ccDelete, dcrHour);
    EXPECT_EQ(StoredCount(slot), c.MayChange ? 0 : 2);
    EXPECT_EQ(form.Calendar().Cell(2, 8).Count, c.MayChange ? 0 : 2);
    // The question, then for a refused delete the database's reason.
    EXPECT_EQ(fDialogs->MessageBoxes.size(), c.MayChange ? 1u : 2u);
  }
}

// An advertising update that puts a spot into every hour of exactly two
// items and refuses hours of four; it notes the hours it was given.
class TSpotAdvertisingUpdate : public IDBAdvertisingUpdate {
 public:
  explicit TSpotAdvertisingUpdate(IInstanceData& iInstance) : fInstance(iInstance) {}
  std::vector<int> Given;  // item counts of the hours given, in order
  TDBAdvertisingUpdateResult UpdateAdvertising(const IPlaylistPtr& iPlaylist) override {
    Given.push_back(iPlaylist->GetCount());
    if (iPlaylist->GetCount() == 4) return {1, 0, {"Block 1 has errors"}};
    if (iPlaylist->GetCount() != 2) return {1, 0, {}};
    auto spot = fInstance.GetFactory().CreateDummyPlaylistItem();
    spot->SetTitle("Spot");
    spot->SetDuration(30);
    iPlaylist->Add(spot);
    return {2, 1, {}};
  }

 private:
  IInstanceData& fInstance;
};

// "Update Advertising": only the range's stored hours are given to the
// update, an hour is saved only when a container changed, and the messages
// come before the totals.
TEST_F(PlaylistCalendar, AdvertisingUpdateSavesOnlyTheHoursThatChanged) {
  auto update = std::make_shared<TSpotAdvertisingUpdate>(fInstance);
  fInstance.GetServices().RegisterService<IDBAdvertisingUpdate>(update);
  const TDateTime wednesday = cMonday + 2;
  StoreHour(wednesday + 8 / 24.0, 2, 200);
  StoreHour(wednesday + 9 / 24.0, 3, 200);
  StoreHour(wednesday + 11 / 24.0, 4, 200);
  StoreHour(wednesday + 1 + 8 / 24.0, 2, 200);  // Thursday
  const std::string unchanged = Version(wednesday + 9 / 24.0);
  auto& form = Open(wednesday + 8 / 24.0);
  for (int r = 0; r < 3; ++r)
    EXPECT_TRUE(form.CommandAction(TDBSelectPlaylistForm::ccUpdateAdvertising, static_cast<TDBCalendarRange>(r))
                    ->isVisible());

  struct TCase {
    TDBCalendarRange Range;
    std::vector<int> Given;
    std::vector<std::string> Texts;
    int Wednesday8, Thursday8;  // stored items afterwards
  };
  const TCase cases[] = {
      {dcrHour, {2}, {"Advertising containers inspected: 2, changed: 1"}, 3, 2},
      {dcrDay,
       {3, 3, 4},
       {"Block 1 has errors", "Advertising containers inspected: 3, changed: 0"},
       3,
       2},
      {dcrWeek,
       {3, 3, 4, 2},
       {"Block 1 has errors", "Advertising containers inspected: 5, changed: 1"},
       3,
       3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Range));
    update->Given.clear();
    fDialogs->MessageBoxes.clear();
    form.Calendar().Reload();
    form.RunCommand(TDBSelectPlaylistForm::ccUpdateAdvertising, c.Range);
    EXPECT_EQ(update->Given, c.Given);
    EXPECT_EQ(fDialogs->MessageTexts(), c.Texts);
    EXPECT_EQ(StoredCount(wednesday + 8 / 24.0), c.Wednesday8);
    EXPECT_EQ(StoredCount(wednesday + 1 + 8 / 24.0), c.Thursday8);
  }
  EXPECT_EQ(Version(wednesday + 9 / 24.0), unchanged);
}

// The manager's "Playlists" menu: "Go To..." opens the calendar on the
// current hour and keeps the hour picked there for the next opening.
TEST_F(PlaylistCalendar, TheManagerOpensTheCalendarOnTheCurrentHourAndKeepsThePick) {
  TClockScope clock(std::make_shared<TVirtualClock>(cMonday + 2 + 14.5 / 24));
  StoreHour(cMonday + 3 + 9 / 24.0, 2, 60);
  TDBMainForm form(fInstance, fAccess);
  EXPECT_TRUE(form.GoToAction()->isVisible());
  EXPECT_TRUE(form.SchedulerAction()->isVisible());
  std::vector<TDateTime> opened;
  Answer({[&](QDialog& ioDialog) {
            auto& calendar = dynamic_cast<TDBSelectPlaylistForm&>(ioDialog);
            opened.push_back(calendar.SelectedSlot());
            EXPECT_EQ(calendar.Calendar().Cell(3, 9).Count, 2);
            calendar.Grid()->setCurrentCell(9, 4);
            return static_cast<int>(QDialog::Accepted);
          },
          [&](QDialog& ioDialog) {
            auto& calendar = dynamic_cast<TDBSelectPlaylistForm&>(ioDialog);
            opened.push_back(calendar.SelectedSlot());
            calendar.Grid()->setCurrentCell(1, 1);
            return static_cast<int>(QDialog::Rejected);
          }});
  form.OpenPlaylistCalendar();
  EXPECT_NEAR(form.ChosenSlot(), cMonday + 3 + 9 / 24.0, 1e-7);
  form.OpenPlaylistCalendar();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_NEAR(opened[0], cMonday + 2 + 14 / 24.0, 1e-7);
  EXPECT_NEAR(opened[1], cMonday + 3 + 9 / 24.0, 1e-7);
  // Cancel keeps the earlier pick.
  EXPECT_NEAR(form.ChosenSlot(), cMonday + 3 + 9 / 24.0, 1e-7);
  EXPECT_TRUE(fUnexpected.empty());
}

}  // namespace
}  // namespace skarvel::test
