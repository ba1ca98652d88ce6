// The database actions against a database file: which hours they fetch,
// how they prepare them and where the result goes in the target playlist.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>

#include "DBObjectsTestSupport.h"
#include "Instance/actions/DatabaseActions.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/ToolTestDoubles.h"

namespace skarvel {
namespace {

// A playlist of the playout that records what the actions ask of it.
class TDatabaseTarget : public test::TFakePlaybackControl,
                        public virtual IPlaybackAutomation,
                        public virtual IDatabasePlaylistTarget {
  SKARVEL_CLASS(TDatabaseTarget, test::TFakePlaybackControl)

 public:
  using test::TFakePlaybackControl::TFakePlaybackControl;
  // Set by the tests to choose what the "and play" actions should do: AutomationNext when playing,
  // AutomationPlay when not.
  bool Playing = false;
  int NextIndex = -1;
  // Holds just the play and next requests, in call order. SetAutomation and AutomationStop leave
  // no trace here.
  std::vector<std::string> Calls;
  std::vector<std::pair<TDateTime, std::string>> Versions;
  // The slots ContainsSlot reports as present. Adding items does not fill it, so a test sets it by
  // hand.
  std::vector<TDateTime> LoadedSlots;
  IDatabasePtr Synced;

  bool IsPlaying() override { return Playing; }
  int GetNextIndex() override { return NextIndex; }
  void SetAutomation(bool) override {}
  void AutomationPlay() override { Calls.push_back("AutomationPlay"); }
  void AutomationNext() override { Calls.push_back("AutomationNext"); }
  void AutomationStop() override {}
  // Slots are fractions of a day in floating point, so a slot reached by adding hours may differ
  // in its last bits. The tolerance of 1e-6 day is about 0.09 seconds, far less than an hour.
  bool ContainsSlot(TDateTime iSlot) override {
    for (TDateTime s : LoadedSlots)
      if (std::abs(s - iSlot) < 1e-6) return true;
    return false;
  }
  void SetLastKnownDatabasePlaylistVersion(TDateTime iSlot, const std::string& iVersion) override {
    Versions.emplace_back(iSlot, iVersion);
  }
  void SyncDatabasePlaylists(const IDatabasePtr& iDatabase) override { Synced = iDatabase; }
  std::vector<std::string> Titles() {
    std::vector<std::string> titles;
    for (int i = 0; i < GetCount(); ++i) titles.push_back(GetItem(i)->GetTitle());
    return titles;
  }
};

// Builds an instance with a fake playout whose one control is the recording target, plus a
// database file holding the hours 11 and 12. The clock starts at 10:58 by default, so the next
// hour has two items, the one after it has one, and the current hour was never saved. Tests create
// an action, execute it and then look at the target, the log or the database.
class DatabaseActions : public ::testing::Test {
 protected:
  explicit DatabaseActions(TDateTime iStart = test::At(10, 58)) : fTest(iStart) {
    fTest.Instance.Provide<IModuleList>(fModules);
    auto playout = std::make_shared<test::TFakePlayoutModule>();
    fEngine = CreateInstanceObject<test::TFakePlayoutEngine>(fTest.Instance);
    playout->Engine = fEngine;
    fModules->Add(IPlayoutModule::IID, playout);
    fTarget = CreateInstanceObject<TDatabaseTarget>(fTest.Instance);
    fEngine->Controls.push_back(fTarget);

    const std::string file = fTest.Instance.GetRootFolder() + "hours.skdb";
    CreateSQLiteTestDatabase(file, "{H}");
    // The connection uses the same ID the file was created with. It must exist before SaveHour,
    // which writes through fDatabase.
    fDatabase = NewDatabase(file, "{H}");
    SaveHour(test::At(11, 0), {"11a", "11b"});
    SaveHour(test::At(12, 0), {"12a"});
  }
  ~DatabaseActions() override {
    // Drops the engine's reference to the target before the rest of the fixture is taken down.
    fEngine->Controls.clear();
    fTest.Instance.Databases->Clear();
    // The dispatch threads finish what the list's change sent before the instance goes.
    fTest.Clock->RunUntilIdle();
  }
  // ID and file are set before the connection is activated, and it joins the instance's list last,
  // when it is ready for use.
  std::shared_ptr<TLocalSQLDBConnection> NewDatabase(const std::string& iFile, const std::string& iID) {
    auto database = CreateInstanceObject<TLocalSQLDBConnection>(fTest.Instance);
    database->SetDatabaseID(iID);
    database->SetFilename(iFile);
    database->SetActiveSync();
    fTest.Instance.Databases->Add(database);
    return database;
  }
  IPlaylistItemPtr Dummy(const std::string& iTitle) {
    auto item = CreateInstanceObject<TDummyPlaylistItem>(fTest.Instance);
    item->SetTitle(iTitle);
    return item;
  }
  // Writes one hour straight through the database access, without any action. Reading it back
  // takes the same "1" and 0 that are passed here. The first save of an hour yields version "1",
  // which later tests compare against.
  void SaveHour(TDateTime iSlot, const std::vector<std::string>& iTitles) {
    auto hour = fTest.Instance.GetFactory().CreatePlaylist();
    for (const auto& t : iTitles) hour->Add(Dummy(t));
    std::dynamic_pointer_cast<TDBAccess>(fDatabase->CreateAccess(false))->SavePlaylist("1", iSlot, 0, hour);
  }
  // The extra options are added to those the action class starts with, so its own defaults stay in
  // force. A test can switch options on this way but not off.
  template <class T>
  std::shared_ptr<T> Action(int iHours, TDBPlaylistActionOptions iExtra = {}) {
    auto action = CreateInstanceObject<T>(fTest.Instance);
    action->SetHours(iHours);
    action->SetPlaylistOptions(action->GetPlaylistOptions() | iExtra);
    return action;
  }
  // Two items are enough to tell the placements apart: replaced, appended after both, or inserted
  // between them.
  void Prefill() {
    fTarget->Add(Dummy("old1"));
    fTarget->Add(Dummy("old2"));
  }

  // Declared first, so it is built before the other members and destroyed after them. They hold
  // objects created from its instance.
  TDBObjectsTest fTest;
  std::shared_ptr<test::TFakeModuleList> fModules = std::make_shared<test::TFakeModuleList>();
  std::shared_ptr<test::TFakePlayoutEngine> fEngine;
  std::shared_ptr<TDatabaseTarget> fTarget;
  std::shared_ptr<TLocalSQLDBConnection> fDatabase;
};

TEST_F(DatabaseActions, AppendAtTwoToElevenFetchesTheNextHoursWithTheirVersions) {
  Prefill();
  // No extra option is needed here: at 10:58 append starts with 11:00, and two hours reach to
  // 12:00.
  Action<TDatabaseAppendPlaylistAction>(2)->Execute(0, 0);
  EXPECT_EQ(fTarget->Titles(), (std::vector<std::string>{"old1", "old2", "11a", "11b", "12a"}));
  // The target is told a version for each fetched hour, in the order of the hours, and not one for
  // the whole append.
  ASSERT_EQ(fTarget->Versions.size(), 2u);
  EXPECT_NEAR(fTarget->Versions[0].first, test::At(11, 0), 1e-7);
  EXPECT_NEAR(fTarget->Versions[1].first, test::At(12, 0), 1e-7);
  EXPECT_EQ(fTarget->Versions[0].second, "1");
}

TEST_F(DatabaseActions, EachPlacementPutsTheHourWhereItSays) {
  struct TCase {
    const char* Name;
    // The cases use different action classes, so each is wrapped in a function returning the
    // common interface. The action is then created inside the loop, after the target was reset.
    std::function<IActionPtr()> Make;
    bool Playing;
    std::vector<std::string> Titles;
    std::vector<std::string> Calls;
  } cases[] = {
      {"load", [&] { return Action<TDatabaseLoadPlaylistAction>(1, {paoNextPlaylist}); }, false, {"11a", "11b"}, {}},
      {"load and play", [&] { return Action<TDatabaseLoadAndPlayPlaylistAction>(1, {paoNextPlaylist}); }, true,
       {"11a", "11b"}, {"AutomationNext"}},
      {"insert", [&] { return Action<TDatabaseInsertPlaylistAction>(1, {paoNextPlaylist}); }, false,
       {"old1", "11a", "11b", "old2"}, {}},
      {"insert and play", [&] { return Action<TDatabaseInsertAndPlayPlaylistAction>(1, {paoNextPlaylist}); }, false,
       {"old1", "11a", "11b", "old2"}, {"AutomationPlay"}},
      // Without the next-hour option the current hour, which holds nothing.
      {"current hour", [&] { return Action<TDatabaseLoadPlaylistAction>(1); }, false, {}, {}},
  };
  for (const auto& c : cases) {
    // All cases share one target, so items and recorded calls of the previous case have to go
    // first.
    fTarget->Clear();
    fTarget->Calls.clear();
    Prefill();
    // Index 1 points at old2, so an insert has to land between old1 and old2. The load cases
    // replace the whole list regardless of it.
    fTarget->NextIndex = 1;
    fTarget->Playing = c.Playing;
    c.Make()->Execute(0, 0);
    // In the last case the empty hour still replaces old1 and old2, since loading an empty hour is
    // no error unless paoErrorIfEmpty is set.
    EXPECT_EQ(fTarget->Titles(), c.Titles) << c.Name;
    EXPECT_EQ(fTarget->Calls, c.Calls) << c.Name;
  }
}

// paoFixedTime alone makes the first element hard timed, and paoSoftFixedTime turns that into
// soft. With paoFixedTimeDummy the time goes to a separate item placed before the hour's own first
// element.
TEST_F(DatabaseActions, FixedTimePinsTheFirstElementOrADummyToTheHour) {
  struct TCase {
    TDBPlaylistActionOptions Options;
    std::string First;
    TTiming Timing;
  } cases[] = {
      {{paoNextPlaylist, paoFixedTime}, "11a", timHard},
      {{paoNextPlaylist, paoFixedTime, paoSoftFixedTime}, "11a", timSoft},
      {{paoNextPlaylist, paoFixedTime, paoFixedTimeDummy}, "Top of the hour", timHard},
  };
  for (const auto& c : cases) {
    fTarget->Clear();
    Action<TDatabaseLoadPlaylistAction>(1, c.Options)->Execute(0, 0);
    ASSERT_GT(fTarget->GetCount(), 0);
    auto first = fTarget->GetItem(0);
    EXPECT_EQ(first->GetTitle(), c.First);
    EXPECT_EQ(first->GetTiming(), c.Timing);
    // The fixed time is a time of day without a date: 11:00 is 11 / 24, about 0.458.
    EXPECT_NEAR(first->GetFixTime(), 11.0 / 24, 1e-7);
  }
}

TEST_F(DatabaseActions, HoursAlreadyInTheTargetAreSkipped) {
  Prefill();
  // The target claims to hold 11:00 already, so of the two hours just 12:00 is fetched and
  // appended.
  fTarget->LoadedSlots = {test::At(11, 0)};
  Action<TDatabaseAppendPlaylistAction>(2, {paoSkipExistingHours})->Execute(0, 0);
  EXPECT_EQ(fTarget->Titles(), (std::vector<std::string>{"old1", "old2", "12a"}));
  // With both hours present nothing is left to load. The target keeps its items and the action
  // writes a log line instead of throwing.
  fTarget->LoadedSlots = {test::At(11, 0), test::At(12, 0)};
  Action<TDatabaseAppendPlaylistAction>(2, {paoSkipExistingHours})->Execute(0, 0);
  EXPECT_EQ(fTarget->Titles(), (std::vector<std::string>{"old1", "old2", "12a"}));
  bool logged = false;
  for (const auto& e : fTest.Instance.Log().Entries()) logged = logged || e.Message == "No playlists were loaded";
  EXPECT_TRUE(logged);
}

TEST_F(DatabaseActions, FailuresLeaveTheTargetAlone) {
  Prefill();
  struct TCase {
    // A whole function and not just an action, because the first case has to change the database
    // ID between creating and executing it.
    std::function<void()> Run;
    std::string Message;
  } cases[] = {
      {[&] {
         auto action = Action<TDatabaseLoadPlaylistAction>(1, {paoNextPlaylist});
         action->SetDatabaseID("SkarvelDB:{nothing}");
         action->Execute(0, 0);
       },
       "Unknown database: SkarvelDB:{nothing}"},
      {[&] { Action<TDatabaseLoadPlaylistAction>(1, {paoErrorIfEmpty})->Execute(0, 0); },
       "The retrieved database playlist is empty."},
      {[&] {
         // The connection stays disabled for the rest of the test, so this case has to come last.
         // The empty-hour case before it still needs a working connection to get as far as its own
         // message.
         fDatabase->SetEnabled(false);
         Action<TDatabaseLoadPlaylistAction>(1, {paoNextPlaylist})->Execute(0, 0);
       },
       "No active database connection found."},
  };
  for (const auto& c : cases) {
    try {
      c.Run();
      // Reached only if nothing was thrown. Without it a case that wrongly succeeds could pass
      // unnoticed.
      ADD_FAILURE() << "no error, expected " << c.Message;
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), c.Message);
    }
    // The target is filled once before the loop, so any failing case that cleared or added items
    // would show up here.
    EXPECT_EQ(fTarget->Titles(), (std::vector<std::string>{"old1", "old2"}));
  }
}

// Stands in for the advertising module: marks the first item of the hours it
// is told to change, as a new block would replace it.
class TDatabaseActionsAdvertising : public IDBAdvertisingUpdate {
 public:
  std::set<std::string> ChangeHoursStarting;  // first titles of the hours to change
  // Works on the playlist it is handed, so a new title is visible to the caller without being
  // returned. The playlist needs at least one item. The result holds one inspected container, 1 or
  // 0 changed ones, and one message.
  TDBAdvertisingUpdateResult UpdateAdvertising(const IPlaylistPtr& iPlaylist) override {
    IPlaylistItemPtr first = iPlaylist->GetItem(0);
    // Decided before the title is touched. The message below is built afterwards and so carries
    // the new title, as in "block of 11a (new block)".
    const bool change = ChangeHoursStarting.count(first->GetTitle()) > 0;
    if (change) first->SetTitle(first->GetTitle() + " (new block)");
    return {1, change ? 1 : 0, {"block of " + first->GetTitle()}};
  }
};

// Copies the matching entries in log order. The log keeps growing during a test, so callers that
// run several cases compare the count before and after.
std::vector<test::TLogEntry> DatabaseActionsLinesWith(test::TRecordingSystemLog& iLog, const std::string& iPart) {
  std::vector<test::TLogEntry> lines;
  for (const auto& e : iLog.Entries())
    if (e.Message.find(iPart) != std::string::npos) lines.push_back(e);
  return lines;
}

TEST_F(DatabaseActions, AdvertisingIsUpdatedThroughTheModulesServiceAndChangedHoursAreSaved) {
  auto advertising = std::make_shared<TDatabaseActionsAdvertising>();
  advertising->ChangeHoursStarting = {"11a"};
  // The action is not given the service directly. It has to find it through the instance by its
  // interface.
  fTest.Instance.Provide<IDBAdvertisingUpdate>(advertising);
  // Updating and saving are separate options. The second one is what lets the changed hour reach
  // the database.
  Action<TDatabaseAppendPlaylistAction>(2, {paoUpdateAdvertising, paoUpdateAdvertisingSave})->Execute(0, 0);

  EXPECT_EQ(fTarget->Titles(), (std::vector<std::string>{"11a (new block)", "11b", "12a"}));
  auto messages = DatabaseActionsLinesWith(fTest.Instance.Log(), "block of ");
  ASSERT_EQ(messages.size(), 2u);
  // Messages returned by the update are logged as errors, even when the update itself went
  // through.
  EXPECT_EQ(messages[0].Category, lcError);
  EXPECT_EQ(messages[0].Message, "block of 11a (new block)");
  auto counts = DatabaseActionsLinesWith(fTest.Instance.Log(), "Advertising containers inspected");
  // The counts are logged once per hour, also for the hour in which nothing changed.
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[0].Message, "Advertising containers inspected: 1, changed: 1");
  EXPECT_EQ(counts[1].Message, "Advertising containers inspected: 1, changed: 0");

  // Only the changed hour went back to the database.
  auto access = std::dynamic_pointer_cast<TDBAccess>(fDatabase->CreateAccess(false));
  // GetPlaylist fills these with the version it found. Saving again moves 11:00 away from "1",
  // while an untouched "1" shows that 12:00 was not written a second time.
  TDBPlaylistVersionInfo eleven, twelve;
  EXPECT_EQ(access->GetPlaylist(test::At(11, 0), "1", 0, eleven)->GetItem(0)->GetTitle(), "11a (new block)");
  EXPECT_EQ(access->GetPlaylist(test::At(12, 0), "1", 0, twelve)->GetItem(0)->GetTitle(), "12a");
  EXPECT_NE(eleven.Version, "1");
  EXPECT_EQ(twelve.Version, "1");
}

TEST_F(DatabaseActions, AdvertisingUpdateFailuresAreLoggedAndTheHourGoesOn) {
  struct TCase {
    const char* Name;
    bool WithService;
    TDBPlaylistActionOptions Options;
    // Null means that no warning is expected.
    const char* Warning;
  } cases[] = {
      {"no advertising module", false, {paoUpdateAdvertising}, "Error updating advertising: Advertising update is not available"},
      {"changed, not asked to save", true, {paoUpdateAdvertising}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fTarget->Clear();
    auto advertising = std::make_shared<TDatabaseActionsAdvertising>();
    advertising->ChangeHoursStarting = {"11a"};
    // The instance is shared by the cases, so the service is set anew each time. Providing null
    // leaves the action without one, as if the module were absent.
    fTest.Instance.Provide<IDBAdvertisingUpdate>(c.WithService ? advertising : nullptr);
    // Warnings of earlier cases remain in the log, so the check below compares with this count and
    // not with zero.
    const size_t warningsBefore = DatabaseActionsLinesWith(fTest.Instance.Log(), "Error updating advertising").size();
    Action<TDatabaseAppendPlaylistAction>(1, c.Options)->Execute(0, 0);

    // Both items of the hour arrive whether or not the update worked. Titles are not compared,
    // since the second case renames the first item.
    EXPECT_EQ(fTarget->GetCount(), 2);
    auto warnings = DatabaseActionsLinesWith(fTest.Instance.Log(), "Error updating advertising");
    if (c.Warning) {
      ASSERT_EQ(warnings.size(), warningsBefore + 1);
      EXPECT_EQ(warnings.back().Message, c.Warning);
      EXPECT_EQ(warnings.back().Category, lcWarning);
    } else {
      EXPECT_EQ(warnings.size(), warningsBefore);
    }
    auto access = std::dynamic_pointer_cast<TDBAccess>(fDatabase->CreateAccess(false));
    TDBPlaylistVersionInfo version;
    // Without paoUpdateAdvertisingSave the new title stays in the target, and the database still
    // returns the old one.
    EXPECT_EQ(access->GetPlaylist(test::At(11, 0), "1", 0, version)->GetItem(0)->GetTitle(), "11a");
  }
}

TEST_F(DatabaseActions, SyncHandsTheDatabaseToTheTarget) {
  auto action = CreateInstanceObject<TDatabaseSyncAction>(fTest.Instance);
  // The action names the database by the prefix "SkarvelDB:" followed by the connection's own ID.
  action->SetDatabaseID("SkarvelDB:{H}");
  action->Execute(0, 0);
  // Compares pointers: the target must receive the very connection from the instance's list.
  EXPECT_EQ(fTarget->Synced, fDatabase);
}

// The night the clocks go forward skips the hour that does not exist.
class DatabaseActionsOnClockChange : public DatabaseActions {
 protected:
  // Half an hour before the change: in Berlin the clocks go from 2:00 straight to 3:00 that night.
  static TDateTime SpringNight() {
    TDateTime value = 0;
    TryEncodeDateTime({2025, 3, 30, 1, 30, 0, 0}, value);
    return value;
  }
  // The base constructor runs before SetUp, so the fixture is built in the machine's own time zone
  // and the test body runs in Berlin's.
  DatabaseActionsOnClockChange() : DatabaseActions(SpringNight()) {}
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    fOldZone = zone ? zone : "";
    // Tells an unset TZ from an empty one, so that TearDown can remove the variable instead of
    // leaving it empty.
    fHadZone = zone != nullptr;
    setenv("TZ", "Europe/Berlin", 1);
    // Makes the C library read the changed TZ. TearDown needs the same call after restoring it, or
    // later tests would keep Berlin time.
    tzset();
  }
  void TearDown() override {
    fHadZone ? setenv("TZ", fOldZone.c_str(), 1) : unsetenv("TZ");
    tzset();
  }
  std::string fOldZone;
  bool fHadZone = false;
};

TEST_F(DatabaseActionsOnClockChange, TheMissingHourDoesNotCount) {
  // From 1:30 the next hours would be 2:00 and 3:00. As 2:00 does not exist, two hours have to
  // mean 3:00 and 4:00.
  Action<TDatabaseAppendPlaylistAction>(2)->Execute(0, 0);
  ASSERT_EQ(fTarget->Versions.size(), 2u);
  // Adds about a millisecond, because a slot stored a hair below 3:00 would otherwise decode as
  // hour 2.
  EXPECT_EQ(DecodeDateTime(fTarget->Versions[0].first + 1e-8).Hour, 3);
  EXPECT_EQ(DecodeDateTime(fTarget->Versions[1].first + 1e-8).Hour, 4);
}

}  // namespace
}  // namespace skarvel
