// The advertising script functions: a script refreshes the advertising
// containers of a generated hour from the bookings in a SQLite library, as the
// advertising module's own update does, and gets the counts logged or back.
#include <gtest/gtest.h>

#include <set>

#include "ScriptApiTestSupport.h"
#include "Classes/lists/DatabaseList.h"
#include "DB/DBSchema.h"
#include "DB/DBTools.h"
#include "DB/SQLDBConnection.h"
#include "Playlist/AdRegionContainerPlaylistItem.h"
#include "modules/DBAdvertising/DBAdvertisingModule.h"
#include "modules/DBAdvertising/DBAdvertisingScheduler.h"
#include "modules/DBAdvertising/DBAdvertisingTools.h"

namespace skarvel::test {
namespace {

// Two handles share one SQLite file: fSQL creates the schema and the two spots, while fDatabase is
// the database registered with the instance, and fAccess comes from it. The bookings go in through
// Book, and GeneratedHour fills an hour from whatever is booked at that moment. A booking made
// after that leaves the hour stale, which gives the script's refresh something to change. The
// tests then compare the logged or returned counts with the titles that Spots finds in the first
// block.
class AdvertisingScriptTest : public ScriptApiFixture {
protected:
  TModuleClassListScope fAdModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                    MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                    MakeModuleClass<TScriptingModule>(), MakeModuleClass<TDBAdvertisingModule>()}};

  void SetUp() override {
    ScriptApiFixture::SetUp();
    const std::string file = (fRoot / "ads.skdb").string();
    fSQL = TLocalSQLDBConnection::CreateConnection(file, "OFF", "");
    CreateDatabaseSchema(fSQL, stSQLite);
    // The ID stored in the file is made the same {ADS} that fDatabase is given below, so the file
    // and the registered database agree on their identity.
    fSQL->PrepareStatement("UPDATE config SET value='{ADS}' WHERE name='dbid'")->ExecuteUpdatePrepared();
    for (const char* title : {"Spot A", "Spot B"}) {
      auto insert = fSQL->PrepareInsertStatement(
          "idx", "INSERT INTO items (title, type, duration, xmltype) VALUES (:t, 'Advertising', 30, 'Dummy')");
      insert->SetStringByName("t", title);
      // The keys are kept as text because Book puts them into a request path. The loop order fixes
      // their meaning: fIDs[0] is Spot A and fIDs[1] is Spot B.
      fIDs.push_back(std::to_string(insert->ExecuteInsert()));
    }
    fDatabase = CreateInstanceObject<TLocalSQLDBConnection>(Instance());
    fDatabase->SetDatabaseID("{ADS}");
    fDatabase->SetFilename(file);
    fDatabase->SetActiveSync();
    Instance().GetDatabases()->Add(fDatabase);
    fAccess = std::dynamic_pointer_cast<TDBAccess>(fDatabase->CreateAccess(true));
  }
  void TearDown() override {
    // The list's reference, the access and the member are dropped before the base fixture tears
    // down, in the reverse order of SetUp.
    Instance().GetDatabases()->Clear();
    fAccess.reset();
    fDatabase.reset();
    ScriptApiFixture::TearDown();
  }
  // Sends a PUT whose body is an array with one saved campaign for station 1. The entry has to
  // match fSlot, in weekday as well as in the literal hour 7, or the spot would not turn up in the
  // generated hour.
  void Book(const std::string& iID) {
    TDBCampaign campaign;
    campaign.Stations = {"1"};
    campaign.SetEntry(DBISOWeekday(fSlot), 7, 1, true);
    auto list = CreatePersistentArray();
    list->Add(campaign.Save(false));
    fAccess->ProcessRequestForStation("PUT", "/items/" + iID + "/campaigns", "1", nullptr, list);
  }
  // An hour as the generator leaves it: the four blocks at its start, then a song.
  IPlaylistPtr GeneratedHour() {
    IPlaylistPtr hour = Instance().GetFactory().CreatePlaylist();
    hour->SetBaseTime(fSlot);
    auto song = Instance().GetFactory().CreateDummyPlaylistItem();
    song->SetTitle("Song");
    hour->Add(song);
    // The song is already in the list here, and the containers go in ahead of it. That makes five
    // items, and item 0 is the block that Spots reads.
    InsertAdvertising(Instance(), hour, fAccess, fSlot, "1");
    return hour;
  }
  // Block 1's spots.
  static std::set<std::string> Spots(const IPlaylistPtr& iHour) {
    // A set drops order and repetition, so the tests compare which spots are in the block and not
    // how often or in what sequence they appear.
    std::set<std::string> titles;
    auto content = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(iHour->GetItem(0))->GetPlaylist();
    for (int i = 0; i < content->GetCount(); ++i) titles.insert(content->GetItem(i)->GetTitle());
    return titles;
  }
  ISQLConnectionPtr fSQL;
  std::shared_ptr<TLocalSQLDBConnection> fDatabase;
  std::shared_ptr<TDBAccess> fAccess;
  std::vector<std::string> fIDs;
  // Monday, 2 March 2026, 07:00. Moving the hour means changing the 7 in Book as well; the weekday
  // there is computed from this value.
  TDateTime fSlot = [] {
    TDateTime slot = 0;
    TryEncodeDateTime({2026, 3, 2, 7, 0, 0, 0}, slot);
    return slot;
  }();
};

TEST_F(AdvertisingScriptTest, UpdateAdvertisingFillsTheBreaksWithTheNewBookingsAndLogsTheCounts) {
  Book(fIDs[0]);
  IPlaylistPtr hour = GeneratedHour();
  ASSERT_EQ(hour->GetCount(), 5);
  EXPECT_EQ(Spots(hour), (std::set<std::string>{"Spot A"}));

  // The same script runs twice on the same hour. Nothing was booked since generation the first
  // time, so 4 containers are inspected and 0 changed; after Spot B is booked, 1 of the 4 differs.
  const std::string script = "begin UpdateAdvertising(Hour); end.";
  Run(script, [&](TSkarvelScript& host) { Offer(host, "Hour", "IPlaylist", hour); });
  EXPECT_EQ(CountLogged(lcInfo, "Advertising containers inspected: 4, changed: 0"), 1);
  Book(fIDs[1]);
  Run(script, [&](TSkarvelScript& host) { Offer(host, "Hour", "IPlaylist", hour); });
  EXPECT_EQ(CountLogged(lcInfo, "Advertising containers inspected: 4, changed: 1"), 1);
  EXPECT_EQ(Spots(hour), (std::set<std::string>{"Spot A", "Spot B"}));
  EXPECT_EQ(LogLines(lcError), std::vector<std::string>{});
}

TEST_F(AdvertisingScriptTest, UpdateAdvertisingExHandsTheCountsToTheScriptAndLogsNothing) {
  Book(fIDs[0]);
  IPlaylistPtr hour = GeneratedHour();
  Book(fIDs[1]);
  // The starting values -1, -1 and nil show that the call really writes its three results. The
  // first call prints "4 1 0" for the late booking of Spot B; the second prints "4 0" because the
  // hour is already up to date.
  const std::string printed = Run(
      "var Inspected, Changed: integer; Errors: IStrings;\n"
      "begin\n"
      "  Inspected := -1; Changed := -1; Errors := nil;\n"
      "  UpdateAdvertisingEx(Hour, Inspected, Changed, Errors);\n"
      "  Print(IntToStr(Inspected) + ' ' + IntToStr(Changed) + ' ' + IntToStr(Errors.GetCount));\n"
      "  UpdateAdvertisingEx(Hour, Inspected, Changed, Errors);\n"
      "  Print(IntToStr(Inspected) + ' ' + IntToStr(Changed));\n"
      "end.",
      [&](TSkarvelScript& host) { Offer(host, "Hour", "IPlaylist", hour); });
  EXPECT_EQ(printed, "4 1 0\n4 0\n");
  EXPECT_EQ(Spots(hour), (std::set<std::string>{"Spot A", "Spot B"}));
  EXPECT_EQ(CountLogged(lcInfo, "Advertising containers inspected"), 0);
}

TEST_F(AdvertisingScriptTest, AHourWithoutContainersLogsZeroCountsAndSchedulerErrorsReachTheScript) {
  IPlaylistPtr empty = Instance().GetFactory().CreatePlaylist();
  auto offerEmpty = [&](TSkarvelScript& host) { Offer(host, "Hour", "IPlaylist", empty); };
  Run("begin UpdateAdvertising(Hour); end.", offerEmpty);
  EXPECT_EQ(CountLogged(lcInfo, "Advertising containers inspected: 0, changed: 0"), 1);

  auto orphan = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(Instance().GetFactory().CreateAdContainerPlaylistItem());
  ASSERT_TRUE(orphan);
  // No database with this ID is registered in the instance, so the refresh raises an exception.
  // The script catches it and prints its message, and 'updated' is never reached.
  orphan->SetAdDatabase("SkarvelDB:{elsewhere}");
  empty->Add(orphan);
  const std::string printed = Run(
      "begin\n"
      "  try UpdateAdvertising(Hour); Print('updated'); except Print(GetExceptionMessage); end;\n"
      "end.",
      offerEmpty);
  EXPECT_EQ(printed, "Unknown database: SkarvelDB:{elsewhere}\n");
  // no summary for the failed run
  EXPECT_EQ(CountLogged(lcInfo, "Advertising containers inspected"), 1);
}

}  // namespace
}  // namespace skarvel::test
