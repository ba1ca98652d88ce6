// Playlists bound to a database: their own fixed-time waits, the station's
// automix rules before the program's, copies that keep database and
// station, and the editor's refresh of dynamic content on the clock.
#include <gtest/gtest.h>

#include "DB/DBPlaylists.h"
#include "DBObjectsTestSupport.h"
#include "Playlist/AutoMix/AutoMixRules.h"

namespace skarvel {
namespace {

// A dummy whose content changes each time it is asked to refresh it.
class TDBPlaylistsDynamicItem : public TDummyPlaylistItem {
  SKARVEL_CLASS(TDBPlaylistsDynamicItem, TDummyPlaylistItem)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DBPlaylistsDynamicItem"); }
  using TDummyPlaylistItem::TDummyPlaylistItem;
  // Reports a change on each call, and the refresh test relies on that: it expects the customized
  // flag to turn on together with the first update.
  bool UpdateDynamicContent() override {
    ++Updates;
    return true;
  }
  std::atomic<int> Updates{0};
};

// Counts the changes it announces.
class TDBPlaylistsAnnounced : public TDatabasePlaylist {
  SKARVEL_CLASS(TDBPlaylistsAnnounced, TDatabasePlaylist)
public:
  using TDatabasePlaylist::TDatabasePlaylist;
  std::atomic<int> Announced{0};

protected:
  void NotifyChange() override {
    // fChanged is looked at before the base method runs, so the count reflects the state the
    // notification arrived with. A call while fChanged is 0 is passed on but not counted.
    if (fChanged != 0) ++Announced;
    TDatabasePlaylist::NotifyChange();
  }
};

class TDBPlaylistsAutoMix : public TDBPlaylist {
  SKARVEL_CLASS(TDBPlaylistsAutoMix, TDBPlaylist)
public:
  using TDBPlaylist::TDBPlaylist;
  // DoAutoMix receives an empty pointer and sets it, so a test sees the rules in exactly the order
  // they were put together.
  IAutoMixRuleListPtr Rules() {
    IAutoMixRuleListPtr rules;
    DoAutoMix(rules);
    return rules;
  }
};

class DBPlaylists : public ::testing::Test {
protected:
  DBPlaylists() {
    fTest.Instance.ItemsFactory().RegisterClass<TRampOverlayAutoMixRule>(IAutoMixRule::IID);
    CreateSQLiteTestDatabase(File("p.skdb"), "{P}");
    // Adds a second station through a short-lived connection of its own. The tests address it as
    // "2", next to the station "1".
    TLocalSQLDBConnection::CreateConnection(File("p.skdb"), "OFF", "")
        ->PrepareStatement("INSERT INTO stations (name) VALUES ('Two')")
        ->ExecuteUpdatePrepared();
    // The connection is only described here, not opened. A test that needs it open calls
    // SetActiveSync itself; the automix test does so after its rules have been written to the
    // configuration.
    fConnection = CreateInstanceObject<TLocalSQLDBConnection>(fTest.Instance);
    fConnection->SetDatabaseID("{P}");
    fConnection->SetFilename(File("p.skdb"));
  }
  // The body runs before the members are destroyed, so the connection is closed while the instance
  // in fTest still exists.
  ~DBPlaylists() override { fConnection->SetActive(false); }
  std::string File(const char* iName) { return fTest.Instance.GetRootFolder() + iName; }
  std::shared_ptr<TDBAccess> Access() { return std::dynamic_pointer_cast<TDBAccess>(fConnection->CreateAccess(false)); }
  // Makes one ramp rule for each duck level, in the given order, and returns the list as JSON, the
  // form in which the configuration values hold it. {-12, -9} gives a list of two rules.
  std::string RulesOf(std::initializer_list<int> iDuckLevels) {
    auto list = CreateInstanceObject<TAutoMixRuleList>(fTest.Instance);
    for (int level : iDuckLevels) {
      auto rule = CreateInstanceObject<TRampOverlayAutoMixRule>(fTest.Instance);
      rule->SetDuckLevel(level);
      list->Add(rule);
    }
    return list->Save()->AsJSon(false, false);
  }
  // Reduces a list to its duck levels, so that one comparison checks both content and order. The
  // list must hold overlay rules only, as the result of the cast is used unchecked.
  static std::vector<int> DuckLevels(const IAutoMixRuleListPtr& iRules) {
    std::vector<int> levels;
    for (int i = 0; i < iRules->GetCount(); ++i)
      levels.push_back(std::dynamic_pointer_cast<IOverlayAutoMixRule>(iRules->GetItem(i))->GetDuckLevel());
    return levels;
  }

  TDBObjectsTest fTest;
  std::shared_ptr<TLocalSQLDBConnection> fConnection;
};

// A minute of song, then an item with a hard fixed time at 10:05 after a base time of 10:00.
TEST_F(DBPlaylists, WaitsForFixedTimesOnlyWhenAskedAndRecalculatesOnlyOnAChange) {
  auto playlist = CreateInstanceObject<TDBPlaylistsAnnounced>(fTest.Instance, "SkarvelDB:{P}");
  EXPECT_EQ(playlist->GetBacktimingOptions(), TBacktimingOptions{});
  const TDateTime ten = test::At(10, 0);
  playlist->SetBaseTime(ten);
  auto song = fTest.DatabaseItem("", "");
  song->SetDuration(60);
  auto news = fTest.DatabaseItem("", "");
  news->SetDuration(60);
  news->SetTiming(timHard);
  // Subtracting the whole days leaves the time of day, since the fixed time carries no date: 10/24
  // plus 5/1440 of a day is 10:05.
  news->SetFixTime(ten - std::floor(ten) + 5.0 / 1440);
  playlist->Add(song);
  playlist->Add(news);
  // Asked anew on each call, because the calculated start moves with the backtiming options.
  const auto startOfNews = [&] { return playlist->GetStartTime(1, sttCalculated); };
  const double second = 1.0 / 86400;
  // The song ends at 10:01, and without waiting the news follows at once. Half a second of
  // tolerance absorbs the rounding of times kept as fractions of a day.
  EXPECT_NEAR(startOfNews(), ten + 60 * second, 0.5 * second);  // no waiting

  // Lets the announcements caused by adding the items run out first, so that the counter
  // afterwards rises only through the change of options.
  fTest.Clock->RunUntilIdle();
  int announced = playlist->Announced;
  playlist->SetBacktimingOptions(TBacktimingOptions{btoWaitHard});
  // Now the news holds its fixed time, 300 s after the base time, which leaves four minutes empty
  // after the song.
  EXPECT_NEAR(startOfNews(), ten + 300 * second, 0.5 * second);
  fTest.Clock->RunUntilIdle();
  EXPECT_GT(playlist->Announced, announced);
  announced = playlist->Announced;
  playlist->SetBacktimingOptions(TBacktimingOptions{btoWaitHard});
  fTest.Clock->RunUntilIdle();
  EXPECT_EQ(playlist->Announced, announced);  // the same value: nothing announced
  playlist->SetBacktimingOptions({});
  EXPECT_NEAR(startOfNews(), ten + 60 * second, 0.5 * second);

  // The options are not part of the content, and a copy starts without them.
  playlist->SetBacktimingOptions(TBacktimingOptions{btoWaitSoft});
  auto copy = std::dynamic_pointer_cast<TDatabasePlaylist>(playlist->Clone());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetDatabase(), "SkarvelDB:{P}");
  EXPECT_EQ(copy->GetBacktimingOptions(), TBacktimingOptions{});
  EXPECT_EQ(copy->GetCount(), 2);
  EXPECT_EQ(playlist->Save(0)->AsJSon(false, false).find("Backtiming"), std::string::npos);
}

TEST_F(DBPlaylists, MixesWithTheStationsRulesBeforeTheProgramsOwn) {
  auto admin = Access();
  admin->SetConfigValue("AutoMixRules", RulesOf({-6}));
  // Only station 2 has rules of its own. Its list is expected first, then the database-wide -6,
  // then the program's three; station 1 starts with -6.
  admin->SetStationConfigValue("2", "AutoMixRules", RulesOf({-12, -9}));
  auto own = CreateInstanceObject<TAutoMixRuleList>(fTest.Instance);
  own->Load(JSONToPersistentStorage(RulesOf({-1, -2, -3})));
  fTest.Instance.Provide<IAutoMixRuleList>(own);
  fConnection->SetActiveSync();

  auto playlist = CreateInstanceObject<TDBPlaylistsAutoMix>(fTest.Instance, Access());
  EXPECT_EQ(playlist->GetDatabase(), Access()->GetDatabaseUniqueID());
  playlist->SetCurrentStation("2");
  EXPECT_EQ(DuckLevels(playlist->Rules()), (std::vector<int>{-12, -9, -6, -1, -2, -3}));
  playlist->SetCurrentStation("1");
  EXPECT_EQ(DuckLevels(playlist->Rules()), (std::vector<int>{-6, -1, -2, -3}));
  playlist->Rules()->Clear();  // copies: the program keeps its own
  EXPECT_EQ(own->GetCount(), 3);

  // A copy reads for the same station.
  playlist->SetCurrentStation("2");
  auto copy = std::dynamic_pointer_cast<TDBPlaylist>(playlist->Clone());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetCurrentStation(), "2");
  EXPECT_EQ(copy->GetDatabase(), playlist->GetDatabase());
}

TEST_F(DBPlaylists, TheEditorsPlaylistRefreshesDynamicContentEveryInterval) {
  fConnection->SetActiveSync();
  struct TCase {
    int Seconds;
    int Interval;
  };
  // Zero and negative seconds both give the interval 0, which means no refresh at all; 60 seconds
  // become 60000 milliseconds.
  for (const TCase& c : {TCase{0, 0}, TCase{-5, 0}, TCase{60, 60000}}) {
    SCOPED_TRACE(c.Seconds);
    // Written before the playlist is created, so that each round's playlist starts under its own
    // setting.
    fTest.Instance.Config->WriteInteger("Skarvel", "DynamicContent", "UpdateInterval", c.Seconds);
    auto playlist = CreateInstanceObject<TDBMainPlaylist>(fTest.Instance, Access());
    EXPECT_EQ(playlist->GetDynamicContentInterval(), c.Interval);
    auto dynamic = CreateInstanceObject<TDBPlaylistsDynamicItem>(fTest.Instance);
    dynamic->SetOptions({pioDynamicContent});
    auto still = CreateInstanceObject<TDBPlaylistsDynamicItem>(fTest.Instance);
    playlist->Add(still);
    playlist->Add(dynamic);
    // One second short of the interval nothing may have happened; the next 1000 ms reach exactly
    // 60000 and bring the first refresh.
    fTest.Clock->Advance(59000);
    EXPECT_EQ(dynamic->Updates, 0);
    fTest.Clock->Advance(1000);
    EXPECT_EQ(dynamic->Updates, c.Interval ? 1 : 0);
    EXPECT_EQ(dynamic->GetCustomized(), c.Interval != 0);
    EXPECT_EQ(still->Updates, 0);  // only dynamic items are asked
    EXPECT_FALSE(still->GetCustomized());
    // A second full interval shows that the refresh repeats instead of running once.
    fTest.Clock->Advance(60000);
    EXPECT_EQ(dynamic->Updates, c.Interval ? 2 : 0);
  }
}

}  // namespace
}  // namespace skarvel
