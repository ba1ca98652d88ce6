// Advertising configuration and campaigns in their stored forms, the
// scheduling of blocks from campaigns, blocks built from a library in SQLite,
// the insertion of missing blocks, and the generator placing blocks.
#include <gtest/gtest.h>

#include <set>

#include "Classes/lists/DatabaseList.h"
#include "DB/DBAdBlockNames.h"
#include "DB/DBPlaylistGenerator.h"
#include "DBGeneratorTestSupport.h"
#include "DBObjectsTestSupport.h"
#include "Playlist/AdRegionContainerPlaylistItem.h"
#include "modules/DBAdvertising/DBAdvertisingModule.h"
#include "modules/DBAdvertising/DBAdvertisingScheduler.h"
#include "modules/DBAdvertising/DBCampaignChanges.h"

namespace skarvel {
namespace {

// ------------------------------------------------------------ configuration

class AdvertisingConfig : public ::testing::Test {
 protected:
  // GoogleTest builds the fixture anew for every test, so no configuration state passes from one
  // test to the next.
  TDBAccessTestInstance fInstance;
};

// Text that cannot be parsed must not throw: empty text, plain words and a cut-off array each end
// in the same four default blocks, so a station without a stored configuration still has blocks to
// schedule.
TEST_F(AdvertisingConfig, EmptyOrBrokenTextGivesFourDefaultBlocks) {
  for (const char* text : {"", "not json", "[1, 2"}) {
    TDBAdvertisingConfig config(fInstance, text);
    ASSERT_EQ(config.GetBlockCount(), 4) << text;
    // Block numbers start at 1 and index Blocks directly, so element 0 belongs to no block and
    // loops run from 1 to the count inclusive.
    for (int b = 1; b <= 4; ++b) {
      EXPECT_EQ(config.GetBlockName(b, false), "Block " + std::to_string(b));
      EXPECT_EQ(config.Blocks[b].Source, 0);
      EXPECT_EQ(config.Blocks[b].ContainerArtist, "Advertising");
      EXPECT_EQ(config.Blocks[b].ContainerItemType, pitAdvertising);
      EXPECT_TRUE(config.Blocks[b].AlwaysContainer);
      // Without an alias or a stored number, a block imports under its own position.
      EXPECT_EQ(config.Blocks[b].ImportBlockNumber, b);
    }
    // All four blocks have Source 0 here and all four count as internal. SavedBlocksLoadBackEqual
    // gives one of two blocks Source 3 and gets a count of 1.
    EXPECT_EQ(config.GetInternalBlockCount(), 4);
  }
}

// Three steps decide the number: a non-zero AliasNumber wins (7 over 3), an alias of 0 counts as
// not set and lets ImportBlockNumber through (3), and an empty object falls back to its position
// in the array (also 3, as the third block).
TEST_F(AdvertisingConfig, ImportBlockNumberComesFromTheAliasFirst) {
  TDBAdvertisingConfig config(fInstance, R"({"Blocks": [{"AliasNumber": 7, "ImportBlockNumber": 3},
      {"AliasNumber": 0, "ImportBlockNumber": 3}, {}]})");
  ASSERT_EQ(config.GetBlockCount(), 3);
  EXPECT_EQ(config.Blocks[1].ImportBlockNumber, 7);
  EXPECT_EQ(config.Blocks[2].ImportBlockNumber, 3);
  EXPECT_EQ(config.Blocks[3].ImportBlockNumber, 3);  // its own number
}

// Changes block 1 in many fields and block 2 in just one, saves them, and builds a second
// configuration from the text. A setting that Save or the loading drops makes the comparison below
// fail.
TEST_F(AdvertisingConfig, SavedBlocksLoadBackEqual) {
  TDBAdvertisingConfig config(fInstance, "");
  config.SetBlockCount(2);
  config.Blocks[1].Name = "Morning";
  config.Blocks[1].Source = 3;
  config.Blocks[1].RegionCount = 2;
  config.Blocks[1].Inliner = "12";
  config.Blocks[1].AlwaysContainer = false;
  config.Blocks[1].ContainerColor = 0x0000FF;
  config.Blocks[1].ContainerAutoFillMethod = afmFillerFadeIn;
  // Times are fractions of a day, and a day has 1440 minutes, so this is a quarter of an hour.
  config.Blocks[1].ProjectedTime = 15.0 / 1440;
  config.Blocks[2].ImportBlockNumber = 9;
  auto saved = config.Save();
  // The stored array counts from 0, so item 0 is block 1.
  auto first = saved->FindArrayOrEmpty("Blocks")->GetItem(0)->AsObject();
  EXPECT_EQ(first->FindString("ProjectedTime", ""), "00:15:00");
  // The number is written under both names with one value. The two defaults differ (0 and -1), so
  // the check also fails if both names are missing.
  EXPECT_EQ(first->FindInteger("AliasNumber", 0), first->FindInteger("ImportBlockNumber", -1));
  TDBAdvertisingConfig loaded(fInstance, saved->AsJSon(false, false));
  ASSERT_EQ(loaded.GetBlockCount(), 2);
  for (int b = 1; b <= 2; ++b) {
    // The time travels as hh:mm:ss text and may come back with a tiny rounding difference; 1e-9 of
    // a day is below a tenth of a millisecond.
    EXPECT_NEAR(loaded.Blocks[b].ProjectedTime, config.Blocks[b].ProjectedTime, 1e-9);
    // Taking over the original time after checking it lets the exact comparison in the next line
    // cover the other fields without failing on rounding.
    loaded.Blocks[b].ProjectedTime = config.Blocks[b].ProjectedTime;
    EXPECT_EQ(loaded.Blocks[b], config.Blocks[b]) << b;
  }
  EXPECT_EQ(loaded.GetBlockName(1, true), "1: Morning");
  EXPECT_EQ(loaded.GetBlockName(2, true), "2: Block 2");
  EXPECT_EQ(loaded.GetInternalBlockCount(), 1);
}

// The hour template grid names blocks from the stored text alone; it must
// name every block as the advertising configuration itself does.
TEST_F(AdvertisingConfig, StoredTextNamesTheBlocksAsTheConfigurationDoes) {
  // Block 2 stays unnamed on purpose, so the stored text holds a gap between two names.
  TDBAdvertisingConfig named(fInstance, "");
  named.SetBlockCount(3);
  named.Blocks[1].Name = "Quarter past break";
  named.Blocks[3].Name = "News opener";
  const std::string stored = named.Save()->AsJSon(false, true);
  // Besides the saved text, the two readers must agree on empty text, malformed text, an array
  // with a number where a block object belongs, an object without Blocks, and a list shorter than
  // the default four.
  for (const std::string& text :
       {stored, std::string(), std::string("{Blocks:"), std::string(R"({"Blocks":[{"Name":"A"},7]})"),
        std::string(R"({"Other":1})"), std::string(R"({"Blocks":[{"Name":"Only"}]})")}) {
    TDBAdvertisingConfig config(fInstance, text);
    const std::vector<std::string> names = DBAdBlockNames(text);
    // The range runs from 0 to 5, past both ends of the block lists, so the answers for numbers
    // without a block have to match too.
    for (int b = 0; b <= 5; ++b)
      for (bool prefix : {false, true})
        EXPECT_EQ(DBAdBlockName(names, b, prefix), config.GetBlockName(b, prefix))
            << text << " block " << b << (prefix ? " with its number" : "");
  }
  // The loop shows just that both sides agree; these fixed texts pin down what they agree on.
  const std::vector<std::string> names = DBAdBlockNames(stored);
  EXPECT_EQ(DBAdBlockName(names, 1, true), "1: Quarter past break");
  EXPECT_EQ(DBAdBlockName(names, 2, false), "Block 2");
  EXPECT_EQ(DBAdBlockName(names, 3, false), "News opener");
}

// Growing from 4 to 6 leaves block 3 alone and gives blocks 5 and 6 their own numbers as import
// numbers. Shrinking discards for good: after 2 and then 4 again, block 3 is a fresh default and
// its old name does not return.
TEST_F(AdvertisingConfig, GrowingAddsDefaultsShrinkingDrops) {
  TDBAdvertisingConfig config(fInstance, "");
  config.Blocks[3].Name = "Kept until dropped";
  config.SetBlockCount(6);
  EXPECT_EQ(config.Blocks[3].Name, "Kept until dropped");
  EXPECT_EQ(config.Blocks[5].ImportBlockNumber, 5);
  EXPECT_EQ(config.Blocks[6].ImportBlockNumber, 6);
  config.SetBlockCount(2);
  config.SetBlockCount(4);
  EXPECT_EQ(config.Blocks[3].Name, "");
  EXPECT_EQ(config.Blocks[3].ImportBlockNumber, 3);
}

TEST_F(AdvertisingConfig, ShrinkingKeepsEveryRemainingBlockAsItWas) {
  // From six named blocks down to each smaller count: the blocks that stay keep their settings.
  for (int count : {5, 4, 2, 1, 0}) {
    SCOPED_TRACE(count);
    TDBAdvertisingConfig config(fInstance, "");
    config.SetBlockCount(6);
    for (int b = 1; b <= 6; ++b) {
      config.Blocks[b].Name = "Block " + std::to_string(b) + " of six";
      // Import numbers 11 to 16 differ for each block, and names do too, so a block that slipped
      // into its neighbour's place would be noticed.
      config.Blocks[b].Source = b % 3;
      config.Blocks[b].ImportBlockNumber = 10 + b;
    }
    // A copy taken before the change; comparing with config.Blocks itself after SetBlockCount
    // would prove nothing.
    const std::vector<TAdBlockInfo> before = config.Blocks;
    config.SetBlockCount(count);
    ASSERT_EQ(config.GetBlockCount(), count);
    // For a count of 0 the loop has no pass, and the check of the count above is the whole test.
    for (int b = 1; b <= count; ++b) EXPECT_EQ(config.Blocks[b], before[static_cast<size_t>(b)]) << b;
  }
  // Setting the same count again changes nothing either.
  TDBAdvertisingConfig config(fInstance, "");
  config.Blocks[4].Name = "Last";
  config.SetBlockCount(4);
  EXPECT_EQ(config.Blocks[4].Name, "Last");
}

// ------------------------------------------------------------ campaigns

TEST(AdvertisingCampaign, WeeklyAndDateEntriesLoadBackTheSame) {
  // Sets one weekly entry and one dated entry, checks the stored form, then loads that form into
  // an empty campaign and compares the fields.
  TDBCampaign campaign;
  campaign.Item = "5";
  campaign.Position = cpEnd;
  campaign.Priority = 3;
  campaign.Reminder = "6";
  campaign.NotBefore = GeneratorTestSlot(2024, 4, 1, 0);
  campaign.Stations = {"1", "2"};
  campaign.Regions = {2, 4};
  // The arguments are weekday, hour and block, followed by whether the entry is set.
  campaign.SetEntry(1, 7, 2, true);
  TDateTime may1 = GeneratorTestSlot(2024, 5, 1, 0);
  // A dated entry holds a calendar day in place of the weekday and lives in a list of its own,
  // apart from the weekly entries.
  campaign.SetExtEntries({{may1, 7, 2}});
  auto saved = campaign.Save(true);
  auto entries = saved->FindArrayOrEmpty("Entries");
  ASSERT_EQ(entries->GetCount(), 2);
  // Both kinds share one stored array, weekly entries first. A dated entry puts its day number
  // into the Weekday field: 45413 is 2024-05-01. Loading tells the kinds apart by that value, so
  // small numbers stay weekdays.
  EXPECT_EQ(entries->GetItem(1)->AsObject()->FindInteger("Weekday", 0), 45413);
  EXPECT_EQ(saved->FindString("NotBefore", ""), "2024-04-01T00:00:00");
  // A limit that was not set is left out of the stored form instead of being written as a zero
  // date.
  EXPECT_FALSE(saved->HasName("NotAfter"));

  TDBCampaign loaded;
  // Goes through text and parses it again, so the test covers the JSON form as well as the storage
  // objects.
  loaded.Load(JSONToPersistentStorage(saved->AsJSon(false, false))->AsObject());
  EXPECT_EQ(loaded.Item, "5");
  EXPECT_EQ(loaded.Position, cpEnd);
  EXPECT_EQ(loaded.Priority, 3);
  EXPECT_EQ(loaded.Reminder, "6");
  EXPECT_EQ(loaded.Stations, campaign.Stations);
  EXPECT_EQ(loaded.Regions, campaign.Regions);
  EXPECT_TRUE(loaded.HasEntry(1, 7, 2));
  EXPECT_FALSE(loaded.HasEntry(2, 7, 2));
  EXPECT_TRUE(loaded.HasExtEntry(may1, 7, 2));
  EXPECT_FALSE(loaded.HasExtEntry(may1, 8, 2));
}

// Five entries go in and three remain. Weekday 0 and a missing weekday (read as -1) are no
// weekdays and become dated entries; hour 24 and block 129 are out of range and are dropped; block
// 128 is the highest one kept. Of the regions 0, 3 and 256, just 3 survives.
TEST(AdvertisingCampaign, LoadingFillsDefaultsAndSortsEntries) {
  TDBCampaign campaign;
  campaign.Load(JSONToPersistentStorage(R"({"Item": "1", "Regions": [0, 3, 256],
      "Entries": [{"Weekday": 0, "Hour": 5, "Block": 1}, {"Hour": 6, "Block": 2}, {"Weekday": 2, "Hour": 24, "Block": 1},
                  {"Weekday": 2, "Hour": 1, "Block": 129}, {"Weekday": 3, "Hour": 1, "Block": 128}]})")
                    ->AsObject());
  EXPECT_TRUE(campaign.Enabled);
  EXPECT_EQ(campaign.Position, cpAnywhere);
  EXPECT_EQ(campaign.Regions, (std::set<int>{3}));
  EXPECT_TRUE(campaign.HasExtEntry(0, 5, 1));
  EXPECT_TRUE(campaign.HasExtEntry(-1, 6, 2));
  EXPECT_TRUE(campaign.HasEntry(3, 1, 128));
  // Two dated entries, from the stored weekday 0 and the missing one. The dropped entries must not
  // turn up here either.
  EXPECT_EQ(campaign.GetExtEntries().size(), 2u);
  // Each triple has one value outside weekdays 1 to 7, hours 0 to 23 or blocks 1 to 128. The
  // question must be answered with false, not fail.
  for (auto [w, h, b] : {std::tuple{8, 1, 1}, {1, 24, 1}, {1, 1, 129}, {0, 1, 1}, {1, -1, 1}})
    EXPECT_FALSE(campaign.HasEntry(w, h, b)) << w << " " << h << " " << b;
}

// ------------------------------------------------------------ scheduling one block

class AdvertisingSchedule : public ::testing::Test {
 protected:
  // A campaign for station 1 in every hour of Monday 2026-03-02, block 1.
  TDBCampaignPtr Campaign(const std::string& iItem, TDBCampaignPosition iPosition = cpAnywhere, int iPriority = 0) {
    auto campaign = std::make_shared<TDBCampaign>();
    campaign->Item = iItem;
    campaign->Position = iPosition;
    campaign->Priority = iPriority;
    campaign->Stations = {"1"};
    for (int h = 0; h < 24; ++h) campaign->SetEntry(1, h, 1, true);
    // The list and the caller share one campaign, so a change made through the returned pointer,
    // such as another station, is seen by the next scheduling call.
    fCampaigns.push_back(campaign);
    return campaign;
  }
  // Schedules anew on each call from the current fBlock and fCampaigns, and returns the IDs in
  // play order. Region 0 stands for the content of a block that is not split into regions.
  std::vector<std::string> Scheduled(TDateTime iSlot, int iRegion = 0, int iBlock = 1) {
    std::vector<std::string> ids;
    auto result = TDBAdvertisingScheduler::ScheduleBlock(fBlock, "1", fCampaigns, iSlot, iBlock);
    for (const auto& entry : result.GetItemsForRegion(iRegion)) ids.push_back(entry.ID);
    return ids;
  }

  TAdBlockInfo fBlock;
  std::vector<TDBCampaignPtr> fCampaigns;
  // Seven o'clock on the Monday that the weekly entries of Campaign cover.
  TDateTime fSlot = GeneratorTestSlot(2026, 3, 2, 7);
};

// The campaigns are added out of order. "first" leads despite priority 50 and "end" closes despite
// priority 1, because position is compared before priority. Between them the lower number plays
// earlier: 2 before 99.
TEST_F(AdvertisingSchedule, PositionBeatsPriorityAndPriorityOrdersTheRest) {
  Campaign("end", cpEnd, 1);
  Campaign("late", cpAnywhere, 99);
  Campaign("early", cpAnywhere, 2);
  Campaign("first", cpBeginning, 50);
  EXPECT_EQ(Scheduled(fSlot), (std::vector<std::string>{"first", "early", "late", "end"}));
}

// Twelve spots and two reminders give 14 entries, as nothing is cut for length. Reminders follow
// after the last spot, in the order of their spots: tag1 precedes tag3 although it was set later.
TEST_F(AdvertisingSchedule, OverbookedBlockTakesEverySpotAndRemindersLast) {
  for (int i = 0; i < 12; ++i) Campaign("spot" + std::to_string(i), cpAnywhere, i);
  fCampaigns[3]->Reminder = "tag3";
  fCampaigns[1]->Reminder = "tag1";
  auto ids = Scheduled(fSlot);
  ASSERT_EQ(ids.size(), 14u);
  EXPECT_EQ(ids[0], "spot0");
  EXPECT_EQ(ids[11], "spot11");
  EXPECT_EQ(ids[12], "tag1");
  EXPECT_EQ(ids[13], "tag3");
}

TEST_F(AdvertisingSchedule, EqualCampaignsRotateByHourButNotWithinASlot) {
  Campaign("a");
  Campaign("b");
  std::set<std::vector<std::string>> orders;
  for (int h = 0; h < 24; ++h) {
    auto order = Scheduled(GeneratorTestSlot(2026, 3, 2, h));
    // Scheduling the same slot again must repeat the order. Otherwise rebuilding a block would
    // shuffle its spots, and comparing it with a stored one would report a change where no booking
    // changed.
    EXPECT_EQ(Scheduled(GeneratorTestSlot(2026, 3, 2, h)), order);
    orders.insert(order);
  }
  // Two campaigns have two possible orders, and both must occur within the day, so neither
  // campaign always plays first.
  EXPECT_EQ(orders.size(), 2u);
}

TEST_F(AdvertisingSchedule, ValidityWindowStationsAndEnabledSelect) {
  // NotBefore includes its own moment, while NotAfter excludes it: of two campaigns with a limit
  // exactly at the slot, the starting one runs and the ended one does not.
  Campaign("starts now")->NotBefore = fSlot;
  Campaign("ended now")->NotAfter = fSlot;
  Campaign("other station")->Stations = {"2"};
  Campaign("disabled")->Enabled = false;
  Campaign("other block");
  // Moves the seven o'clock booking from block 1 to block 2. It must vanish from the first query
  // below and be the sole result for block 2.
  fCampaigns.back()->SetEntry(1, 7, 1, false);
  fCampaigns.back()->SetEntry(1, 7, 2, true);
  auto dated = Campaign("dated, outside its window");
  // The window ended ten days before the slot. The campaign is still chosen, because a dated entry
  // applies on its day regardless of the window.
  dated->NotAfter = fSlot - 10;
  // Takes away the weekly entries, so that just the dated one can bring this campaign in.
  for (int h = 0; h < 24; ++h) dated->SetEntry(1, h, 1, false);
  // A dated entry needs the whole day, hence the floor; the hour stands in its own field.
  dated->SetExtEntries({{std::floor(fSlot), 7, 1}});
  // Compared as a set, since two campaigns of equal rank may come in either order.
  auto ids = Scheduled(fSlot);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()),
            (std::set<std::string>{"starts now", "dated, outside its window"}));
  EXPECT_EQ(Scheduled(fSlot, 0, 2), (std::vector<std::string>{"other block"}));
}

// A campaign without regions runs in all of them, and {1, 2, 3} covers both regions of this block,
// so one common list is enough. Adding "north" for region 1 alone forces the split: three spots in
// region 1, two in region 2.
TEST_F(AdvertisingSchedule, RegionsSplitTheBlockOnlyWhenACampaignLeavesOneOut) {
  fBlock.RegionCount = 2;
  Campaign("everywhere");
  Campaign("both")->Regions = {1, 2, 3};
  auto result = TDBAdvertisingScheduler::ScheduleBlock(fBlock, "1", fCampaigns, fSlot, 1);
  EXPECT_FALSE(result.IsRegionalized);
  // An undivided block answers for any of its regions with the common list.
  EXPECT_EQ(result.GetItemsForRegion(2).size(), 2u);
  Campaign("north")->Regions = {1};
  result = TDBAdvertisingScheduler::ScheduleBlock(fBlock, "1", fCampaigns, fSlot, 1);
  ASSERT_TRUE(result.IsRegionalized);
  EXPECT_EQ(result.GetItemsForRegion(1).size(), 3u);
  EXPECT_EQ(result.GetItemsForRegion(2).size(), 2u);
  // Once the block is split there is no common list, so asking for region 0 yields nothing.
  // Callers have to look at IsRegionalized first.
  EXPECT_TRUE(result.GetItemsForRegion(0).empty());
}

// Any campaign would otherwise fit here; the block's Source alone, being other than 0, keeps it
// out.
TEST_F(AdvertisingSchedule, ImportedBlocksAreNotScheduledFromCampaigns) {
  fBlock.Source = 2;
  Campaign("spot");
  EXPECT_TRUE(Scheduled(fSlot).empty());
}

// ------------------------------------------------------------ blocks from the database

class AdvertisingBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    fFolder = fLibrary.AddFolder("Spots");
    std::vector<TGeneratorTestItem> items;
    for (const char* title : {"Spot A", "Spot B", "Spot C", "Tag A", "Tag B", "Opener", "Closer", "Inliner"})
      items.emplace_back(title, "", pitAdvertising, 30);
    auto ids = fLibrary.AddItems(items, {fFolder});
    // The IDs come back in the order of the items, which ties each title to its ID. The tests then
    // refer to items by title.
    for (size_t i = 0; i < ids.size(); ++i) fIDs[items[i].Title] = ids[i];
  }
  // Books one spot for Mondays at seven in block 1 of station 1. The request carries the spot's
  // whole campaign list, here a single campaign. Titles must be among those added in SetUp,
  // because looking up an unknown one yields an empty ID.
  void Book(const std::string& iSpot, int iPriority, const std::string& iReminder = "") {
    TDBCampaign campaign;
    campaign.Priority = iPriority;
    campaign.Reminder = iReminder.empty() ? "" : fIDs[iReminder];
    campaign.Stations = {"1"};
    campaign.SetEntry(1, 7, 1, true);
    auto list = CreatePersistentArray();
    list->Add(campaign.Save(false));
    fLibrary.Access()->ProcessRequestForStation("PUT", "/items/" + fIDs[iSpot] + "/campaigns", "1", nullptr, list);
  }
  // Starts from the default four blocks on each call, applies the change and stores the result as
  // the configuration of station 1. Settings from an earlier call are therefore not carried over.
  void Configure(const std::function<void(TDBAdvertisingConfig&)>& iChange) {
    TDBAdvertisingConfig config(fLibrary.fInstance, "");
    iChange(config);
    fLibrary.Access()->SetStationConfigValue("1", "AdvertisingConfig", config.Save()->AsJSon(false, false));
  }
  // Lists the top level of the playlist. The spots inside a container need a call with the
  // container's own playlist.
  std::vector<std::string> Titles(const IPlaylistPtr& iPlaylist) {
    std::vector<std::string> titles;
    for (int i = 0; i < iPlaylist->GetCount(); ++i) titles.push_back(iPlaylist->GetItem(i)->GetTitle());
    return titles;
  }

  TGeneratorTestLibrary fLibrary;
  std::string fFolder;
  std::map<std::string, std::string> fIDs;
  TDateTime fSlot = GeneratorTestSlot(2026, 3, 2, 7);
};

// Three spots and two reminders make five entries, so the inliner plays four times, between
// neighbours. It follows neither the opener nor precedes the closer.
TEST_F(AdvertisingBlocks, SpotsRemindersAndImagingInPlayOrder) {
  Book("Spot A", 1, "Tag A");
  Book("Spot B", 2, "Tag B");
  Book("Spot C", 3);
  Configure([&](TDBAdvertisingConfig& c) {
    c.Blocks[1].Opener = fIDs["Opener"];
    c.Blocks[1].Closer = fIDs["Closer"];
    c.Blocks[1].Inliner = fIDs["Inliner"];
    // With an empty container title the container takes the block's name, here "Breakfast".
    c.Blocks[1].ContainerTitle = "";
    c.Blocks[1].Name = "Breakfast";
  });
  TDBAdvertisingScheduler scheduler(fLibrary.fInstance, "1", fLibrary.Access());
  auto block = scheduler.GetAdBlock(1, fSlot);
  ASSERT_EQ(block->GetCount(), 1);
  auto container = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(block->GetItem(0));
  ASSERT_TRUE(container);
  EXPECT_EQ(container->GetTitle(), "Breakfast");
  EXPECT_EQ(container->GetArtist(), "Advertising");
  EXPECT_EQ(container->GetAdBlock(), 1);
  EXPECT_EQ(container->GetAdSlot(), fSlot);
  EXPECT_EQ(container->GetAdStation(), "1");
  EXPECT_EQ(Titles(container->GetPlaylist()),
            (std::vector<std::string>{"Opener", "Spot A", "Inliner", "Spot B", "Inliner", "Spot C", "Inliner", "Tag A",
                                      "Inliner", "Tag B", "Closer"}));
  // Another hour without bookings: an empty container, no imaging.
  auto empty = scheduler.GetAdBlock(1, fSlot + 1.0 / 24);
  // The container remains even with nothing booked at eight, so the place of the block in the hour
  // is kept. Opener and closer are left out, as they would frame nothing.
  ASSERT_EQ(empty->GetCount(), 1);
  EXPECT_EQ(std::dynamic_pointer_cast<IAdContainerPlaylistItem>(empty->GetItem(0))->GetPlaylist()->GetCount(), 0);
  // The configuration has four blocks, so number 5 is an error and not an empty block.
  EXPECT_THROW(scheduler.GetAdBlock(5, fSlot), EMessage);
}

// The items land directly in the playlist. One spot has no neighbour, so the configured inliner
// does not play, and an hour without bookings gives an empty playlist without the opener.
TEST_F(AdvertisingBlocks, WithoutContainerTheSpotsStandAlone) {
  Book("Spot A", 1);
  Configure([&](TDBAdvertisingConfig& c) {
    c.Blocks[1].AlwaysContainer = false;
    c.Blocks[1].Opener = fIDs["Opener"];
    c.Blocks[1].Inliner = fIDs["Inliner"];
  });
  TDBAdvertisingScheduler scheduler(fLibrary.fInstance, "1", fLibrary.Access());
  EXPECT_EQ(Titles(scheduler.GetAdBlock(1, fSlot)), (std::vector<std::string>{"Opener", "Spot A"}));
  EXPECT_TRUE(Titles(scheduler.GetAdBlock(1, fSlot + 1.0 / 24)).empty());
}

TEST_F(AdvertisingBlocks, MissingSpotBecomesAnErrorItemAndIsLogged) {
  Book("Spot A", 1);
  // No item in the library has this ID, so the closer cannot be loaded.
  Configure([&](TDBAdvertisingConfig& c) { c.Blocks[1].Closer = "99999"; });
  TDBAdvertisingScheduler scheduler(fLibrary.fInstance, "1", fLibrary.Access());
  std::vector<std::string> log;
  // The handler has to be set before the block is built, because the message comes while items are
  // loaded.
  scheduler.SetOnLog([&](const std::string& iLine) { log.push_back(iLine); });
  auto container = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(scheduler.GetAdBlock(1, fSlot)->GetItem(0));
  auto content = container->GetPlaylist();
  ASSERT_EQ(content->GetCount(), 2);
  // The error item takes the closer's place behind the spot. One missing item neither fails the
  // block nor disappears silently.
  EXPECT_TRUE(std::dynamic_pointer_cast<IErrorPlaylistItem>(content->GetItem(1)));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("Error: "));
}

TEST_F(AdvertisingBlocks, InsertingTwiceAddsTheBlocksOnce) {
  Book("Spot A", 1);
  Configure([&](TDBAdvertisingConfig& c) {
    c.SetBlockCount(2);
    // Half past the hour. Four songs of 900 seconds start at 0, 15, 30 and 45 minutes, so block 1
    // belongs before Song 2, while block 2 goes to the very start although its number is higher.
    c.Blocks[1].ProjectedTime = 30.0 / 1440;
    c.Blocks[2].ProjectedTime = 0;
  });
  IPlaylistPtr playlist = fLibrary.fInstance.GetFactory().CreatePlaylist();
  // The base time places the songs on the clock, which the projected times of the blocks are
  // measured against.
  playlist->SetBaseTime(fSlot);
  for (int i = 0; i < 4; ++i) {
    auto song = fLibrary.fInstance.GetFactory().CreateDummyPlaylistItem();
    song->SetTitle("Song " + std::to_string(i));
    song->SetDuration(900);
    playlist->Add(song);
  }
  InsertAdvertising(fLibrary.fInstance, playlist, fLibrary.Access(), fSlot, "1");
  EXPECT_EQ(Titles(playlist), (std::vector<std::string>{"Block 2", "Song 0", "Song 1", "Block 1", "Song 2", "Song 3"}));
  InsertAdvertising(fLibrary.fInstance, playlist, fLibrary.Access(), fSlot, "1");
  // Still four songs and two blocks: the second run recognises the containers already present for
  // this slot.
  EXPECT_EQ(playlist->GetCount(), 6);
  InsertAdvertising(fLibrary.fInstance, playlist, fLibrary.Access(), fSlot + 1.0 / 24, "1");
  EXPECT_EQ(playlist->GetCount(), 8);  // another slot's blocks are not these
}

// Block 1 would be fit for insertion, yet the playlist must stay empty. The configuration is
// checked before the first block is added, so a refusal leaves no half-done result.
TEST_F(AdvertisingBlocks, InsertingRefusesBlocksWithoutContainer) {
  Configure([&](TDBAdvertisingConfig& c) { c.Blocks[2].AlwaysContainer = false; });
  IPlaylistPtr playlist = fLibrary.fInstance.GetFactory().CreatePlaylist();
  try {
    InsertAdvertising(fLibrary.fInstance, playlist, fLibrary.Access(), fSlot, "1");
    FAIL() << "no refusal";
  } catch (const EMessage& e) {
    EXPECT_STREQ(e.what(), "Cannot execute Insert Advertising because block 2 is not configured as container");
  }
  EXPECT_EQ(playlist->GetCount(), 0);
}

TEST_F(AdvertisingBlocks, GeneratorPlacesBlocksThroughTheModule) {
  Book("Spot A", 1);
  Book("Spot B", 2);
  Configure([](TDBAdvertisingConfig&) {});
  // The options below carry no GetAdBlock function, so the block can reach the generator just
  // through this module, which has to be initialized before the generator is used.
  auto module = CreateInstanceObject<TDBAdvertisingModule>(fLibrary.fInstance);
  module->Initialize();
  auto templates = std::make_shared<TGeneratorTemplateStore>();
  TDBGeneratorTemplateItem ad;
  ad.ClassID = "Advertising";
  ad.Block = 1;
  // The key is the template ID that GenerateSinglePlaylist receives below; the template holds the
  // advertising item alone.
  templates->Hours["1"] = {"1", "Hour", {}, "", {ad}};
  TDBGeneratorOptions options;
  options.Templates = templates;
  {
    // The inner scope ends the lives of the generator and its playlist before the module is
    // finalized.
    TDBPlaylistGenerator generator(fLibrary.fInstance, fLibrary.Access(), "1", fSlot, "", options);
    auto playlist = generator.GenerateSinglePlaylist("1", "", "", fSlot, 3600);
    ASSERT_EQ(playlist->GetCount(), 1);
    auto container = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(playlist->GetItem(0));
    ASSERT_TRUE(container);
    EXPECT_EQ(Titles(container->GetPlaylist()), (std::vector<std::string>{"Spot A", "Spot B"}));
  }
  module->Finalize();
}

TEST_F(AdvertisingBlocks, TemplateItemsStandForTheirBlockAndDefaultToTheFirst) {
  TModuleDescription d;
  TDBAdvertisingModule::DescribeModule(d);
  // Registers the classes the module describes, so that "Advertising" in the stored template can
  // be turned into an item.
  fLibrary.RegisterModuleClasses(d);
  // The first item is stored without a block number and the second with 3, which covers the
  // default and an explicit value in one template.
  auto stored = fLibrary.Access()->ProcessRequestForStation(
      "POST", "/templates/hour/items", "1", nullptr,
      JSONToPersistentStorage(R"({"Name":"Ads","Items":[{"Class":"Advertising"},{"Class":"Advertising","Block":3}]})"));
  const std::string hour = stored->AsObject()->FindString("ID", "");
  ASSERT_FALSE(hour.empty());

  std::vector<int> blocks;
  TDBGeneratorOptions options;
  // Stands in for the scheduler: it records which block is asked for, checks the slot and returns
  // no playlist. The list it writes to is declared before the generator and so outlives it.
  options.GetAdBlock = [&](int iBlock, TDateTime iSlot) {
    EXPECT_EQ(iSlot, fSlot);
    blocks.push_back(iBlock);
    return IPlaylistPtr();
  };
  TDBPlaylistGenerator generator(fLibrary.fInstance, fLibrary.Access(), "1", fSlot, "", options);
  generator.GenerateSinglePlaylist(hour, "", "", fSlot, 3600);
  EXPECT_EQ(blocks, (std::vector<int>{1, 3}));

  // Block 1 is the default: not written, and read back when missing.
  auto item = CreateInstanceObject<TAdvertisingDBTemplateItem>(fLibrary.fInstance);
  EXPECT_EQ(item->GetXML(false), R"(<DBTemplateItem Class="Advertising"/>)");
  item->SetBlock(5);
  EXPECT_EQ(item->GetXML(false), R"(<DBTemplateItem Class="Advertising" Block="5"/>)");
  EXPECT_EQ(item->GetSummary(), "Advertising");
}

// ------------------------------------------------------------ updating stored playlists

class TAdUpdateInstance : public TDBAccessTestInstance {
 public:
  // UpdateAdvertising gets no database access as an argument, and a container names its database
  // as text. The instance therefore has to provide a list in which that database can be found.
  std::shared_ptr<TDatabaseList> Databases = Provide<IDatabaseList>(CreateInstanceObject<TDatabaseList>(*this, true));
};

class AdvertisingUpdate : public ::testing::Test {
 protected:
  AdvertisingUpdate() {
    const std::string file = fInstance.GetRootFolder() + "ads.skdb";
    CreateSQLiteTestDatabase(file, "{A}");
    // A second connection to the same file, used to insert the spots directly with SQL.
    fSQL = TLocalSQLDBConnection::CreateConnection(file, "OFF", "");
    fDatabase = CreateInstanceObject<TLocalSQLDBConnection>(fInstance);
    fDatabase->SetDatabaseID("{A}");
    fDatabase->SetFilename(file);
    fDatabase->SetActiveSync();
    // Puts the database in the instance's list, where the update finds it by its ID.
    fInstance.Databases->Add(fDatabase);
    fAccess = std::dynamic_pointer_cast<TDBAccess>(fDatabase->CreateAccess(true));
    for (const char* title : {"Spot A", "Spot B"}) {
      auto insert = fSQL->PrepareInsertStatement(
          "idx", "INSERT INTO items (title, type, duration, xmltype) VALUES (:t, 'Advertising', 30, 'Dummy')");
      insert->SetStringByName("t", title);
      // Keeps the row IDs in insertion order: fIDs[0] is Spot A and fIDs[1] is Spot B.
      fIDs.push_back(std::to_string(insert->ExecuteInsert()));
    }
  }
  // The body of a destructor runs before the members are destroyed, so the clock and the instance
  // still exist while the pending work is finished.
  ~AdvertisingUpdate() override {
    fInstance.Databases->Clear();
    // The dispatch threads finish what the list's change sent before the instance goes.
    fClock->RunUntilIdle();
  }

  void Book(const std::string& iID) {
    TDBCampaign campaign;
    campaign.Stations = {"1"};
    // Takes the weekday from the slot itself, so that the booking always matches the hour under
    // test.
    campaign.SetEntry(DBISOWeekday(fSlot), 7, 1, true);
    auto list = CreatePersistentArray();
    list->Add(campaign.Save(false));
    fAccess->ProcessRequestForStation("PUT", "/items/" + iID + "/campaigns", "1", nullptr, list);
  }
  // Block 1's spots.
  std::vector<std::string> Content(const IPlaylistPtr& iHour) {
    std::vector<std::string> titles;
    // Expects the container of block 1 as the first item of the hour. With something else in
    // front, the cast gives a null pointer.
    auto content = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(iHour->GetItem(0))->GetPlaylist();
    for (int i = 0; i < content->GetCount(); ++i) titles.push_back(content->GetItem(i)->GetTitle());
    return titles;
  }

  // Stands at six, one hour before the slot. Members are destroyed in reverse order, so the clock
  // and its scope have to be declared before the instance that runs under them.
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>(GeneratorTestSlot(2026, 3, 2, 6));
  TClockScope fScope{fClock};
  TAdUpdateInstance fInstance;
  ISQLConnectionPtr fSQL;
  std::shared_ptr<TLocalSQLDBConnection> fDatabase;
  std::shared_ptr<TDBAccess> fAccess;
  std::vector<std::string> fIDs;
  TDateTime fSlot = GeneratorTestSlot(2026, 3, 2, 7);
};

TEST_F(AdvertisingUpdate, ChangedBookingsReachTheStoredContainerOnce) {
  Book(fIDs[0]);
  IPlaylistPtr hour = fInstance.GetFactory().CreatePlaylist();
  hour->SetBaseTime(fSlot);
  auto song = fInstance.GetFactory().CreateDummyPlaylistItem();
  song->SetTitle("Song");
  hour->Add(song);
  InsertAdvertising(fInstance, hour, fAccess, fSlot, "1");
  ASSERT_EQ(hour->GetCount(), 5);  // four blocks at 0:00, before the song
  EXPECT_EQ(Content(hour), (std::vector<std::string>{"Spot A"}));

  // With unchanged bookings the freshly built blocks equal the stored ones: four containers are
  // looked at and none is replaced.
  TAdUpdateResult unchanged = UpdateAdvertising(fInstance, hour);
  EXPECT_EQ(unchanged.Inspected, 4);
  EXPECT_EQ(unchanged.Changed, 0);
  Book(fIDs[1]);
  TAdUpdateResult changed = UpdateAdvertising(fInstance, hour);
  EXPECT_EQ(changed.Inspected, 4);
  // The new booking concerns block 1; the three empty blocks are inspected but not counted as
  // changed.
  EXPECT_EQ(changed.Changed, 1);
  auto content = Content(hour);
  // Both spots have the same priority, so their order is left open.
  EXPECT_EQ(std::set<std::string>(content.begin(), content.end()), (std::set<std::string>{"Spot A", "Spot B"}));
  // The previous run wrote the new content into the playlist, so a further run finds nothing to
  // do.
  EXPECT_EQ(UpdateAdvertising(fInstance, hour).Changed, 0);
  EXPECT_TRUE(changed.Messages.empty());
}

TEST_F(AdvertisingUpdate, ContainersWithoutDatabaseStopTheRun) {
  IPlaylistPtr hour = fInstance.GetFactory().CreatePlaylist();
  // A playlist without containers is no error, just a run with nothing to inspect.
  EXPECT_EQ(UpdateAdvertising(fInstance, hour).Inspected, 0);
  auto orphan =
      std::dynamic_pointer_cast<IAdContainerPlaylistItem>(fInstance.GetFactory().CreateAdContainerPlaylistItem());
  ASSERT_TRUE(orphan);
  hour->Add(orphan);
  // A container that names no database cannot be rebuilt, so the run ends with an exception
  // instead of skipping it.
  EXPECT_THROW(UpdateAdvertising(fInstance, hour), EMessage);
  orphan->SetAdDatabase("SkarvelDB:{elsewhere}");
  try {
    UpdateAdvertising(fInstance, hour);
    FAIL() << "no error";
  } catch (const EMessage& e) {
    // The message repeats the stored database text, which tells the user which database is absent
    // from the list.
    EXPECT_STREQ(e.what(), "Unknown database: SkarvelDB:{elsewhere}");
  }
}

// ------------------------------------------------------------ two users, one spot

// An access that reaches the database through the request language alone, as
// one over the network does: its backend is no SQL backend.
class TRequestsOnlyBackend : public TBaseDBBackend {
 public:
  explicit TRequestsOnlyBackend(IDBBackendPtr iInner) : fInner(std::move(iInner)) {}
  // Passes on the permissions of the wrapped backend, so that an access of this kind has the same
  // rights as a direct one.
  TDBPermissionsPtr GetPermissions() override { return fInner->GetPermissions(); }

 protected:
  IPersistentStoragePtr DoProcessRequest(const TDBRequest& iRequest,
                                         const IProgressIndicatorPtr& iProgressIndicator) override {
    return fInner->ProcessRequest(iRequest, iProgressIndicator);
  }

 private:
  IDBBackendPtr fInner;
};

class TRequestsOnlyAccess : public TBaseSQLDBAccess {
 public:
  static std::shared_ptr<TRequestsOnlyAccess> Create(IInstanceData& iInstance, TDBSQLServerType iServerType,
                                                     const std::string& iConnectionString) {
    TDBAccessConfig config;
    config.DefaultStation = "1";
    // Uses new because the constructor is private, where std::make_shared cannot reach it.
    std::shared_ptr<TRequestsOnlyAccess> access(
        new TRequestsOnlyAccess(iInstance, config, iServerType, iConnectionString,
                                TDBAuthData::NewCredentials(DB_ADMIN_USER, DB_ADMIN_PASSWORD)));
    // Comes after construction: within the base constructor a virtual call would not reach this
    // class's CreateBackend, and the wrapper would be bypassed.
    access->LoadConfig();
    return access;
  }
  IDBBackendPtr CreateBackend() override {
    return std::make_shared<TRequestsOnlyBackend>(TBaseSQLDBAccess::CreateBackend());
  }

 private:
  TRequestsOnlyAccess(IInstanceData& iInstance, const TDBAccessConfig& iConfig, TDBSQLServerType iServerType,
                      const std::string& iConnectionString, const TDBAuthData& iAuthData)
      : TBaseSQLDBAccess(iInstance, iConfig, iServerType, iConnectionString, iAuthData, true) {}
};

// Users A and B on one database, each with an access of their own. A loads the
// spots' campaigns, B changes them, then A stores a change of its own: only
// A's change may reach the stored lists, and none over a campaign B changed.
class AdvertisingTwoUsers : public DBAccessOnEngine {
 protected:
  void SetUp() override {
    DBAccessOnEngine::SetUp();
    // A skip in the base SetUp ends that function alone, so this one must return as well, before
    // it touches a connection that may not exist.
    if (IsSkipped()) return;
    for (const char* title : {"Spot One", "Spot Two"}) {
      auto insert = fConnection->PrepareStatement(
          "INSERT INTO items (title, type, duration, xmltype) VALUES (:t, 'Advertising', 30, 'Dummy')");
      insert->SetStringByName("t", title);
      insert->ExecuteUpdatePrepared();
      // Reads the ID back by title, which works alike on each engine as long as the two titles are
      // unique in the table.
      auto select = fConnection->PrepareStatement("SELECT idx FROM items WHERE title=:t");
      select->SetStringByName("t", title);
      auto rows = select->ExecuteQueryPrepared();
      ASSERT_TRUE(rows->Next());
      fSpots.push_back(std::to_string(rows->GetInt(1)));
    }
    fA = AdminAccess();
    fB = AdminAccess();
    fAOverRequests = TRequestsOnlyAccess::Create(fInstance, GetParam().ServerType, fDatabase->ConnectionString());
  }

  // Sets both a weekly and a dated entry, so that comparing stored campaigns covers both lists.
  // Day 46100 is 2026-03-19.
  static TDBCampaign Campaign(const std::string& iDescription) {
    TDBCampaign campaign;
    campaign.Description = iDescription;
    campaign.Stations = {"1"};
    campaign.Priority = 2;
    campaign.SetEntry(1, 7, 1, true);
    campaign.SetExtEntries({{46100, 8, 2}});
    return campaign;
  }
  // Replaces the spot's whole list. Adding or deleting one campaign thus means reading the list,
  // changing it and sending all of it back, which is how one user could overwrite another.
  void Put(TDBAccess& iAccess, const std::string& iSpot, const std::vector<TDBCampaign>& iCampaigns) {
    auto list = CreatePersistentArray();
    for (const TDBCampaign& campaign : iCampaigns) list->Add(campaign.Save(false));
    iAccess.ProcessRequestForStation("PUT", "/items/" + iSpot + "/campaigns", "1", nullptr, list);
  }
  std::vector<TDBCampaign> Get(TDBAccess& iAccess, const std::string& iSpot) {
    std::vector<TDBCampaign> campaigns;
    auto answer = iAccess.ProcessRequestForStation("GET", "/items/" + iSpot + "/campaigns", "1")->AsArray();
    for (const auto& element : *answer) campaigns.emplace_back().Load(element->AsObject());
    return campaigns;
  }
  // Reads through B's access, so that the result is what reached the database and not what A may
  // still hold.
  std::vector<std::string> Descriptions(const std::string& iSpot) {
    std::vector<std::string> texts;
    for (const TDBCampaign& campaign : Get(*fB, iSpot)) texts.push_back(campaign.Description);
    return texts;
  }

  std::vector<std::string> fSpots;
  std::shared_ptr<TBaseSQLDBAccess> fA, fB;
  std::shared_ptr<TBaseSQLDBAccess> fAOverRequests;  // A without the database's transaction
};

TEST_P(AdvertisingTwoUsers, OnlyThisUsersChangeIsStoredAndNeverOverAnotherUsersChange) {
  using TList = std::vector<std::string>;
  struct TCase {
    const char* Name;
    // What B does after A loaded "Edited" and "Other" of spot one (spot two is empty).
    std::function<void()> ByB;
    bool AEdits, AMoves;  // A's change of "Edited": changed (to "Edited by A", moved to spot two) or deleted
    bool Refused;
    TList One, Two;
  };
  // These steps of B read the list when they are called, after A has loaded its copy, and so act
  // on the current state.
  const auto addsToOne = [this] {
    auto list = Get(*fB, fSpots[0]);
    list.push_back(Campaign("Added by B"));
    Put(*fB, fSpots[0], list);
  };
  const auto addsToTwo = [this] { Put(*fB, fSpots[1], {Campaign("Added by B")}); };
  const auto changesEdited = [this] {
    auto list = Get(*fB, fSpots[0]);
    list[0].Description = "Edited by B";
    Put(*fB, fSpots[0], list);
  };
  // The description stays "Edited" and just the bookings differ, so this conflict is found only if
  // the entries are compared too.
  const auto booksEditedElsewhere = [this] {
    auto list = Get(*fB, fSpots[0]);
    list[0].SetEntry(3, 12, 1, true);
    Put(*fB, fSpots[0], list);
  };
  // Sends back the second campaign alone, which deletes "Edited"; the next step does the reverse.
  const auto deletesEdited = [this] { Put(*fB, fSpots[0], {Get(*fB, fSpots[0])[1]}); };
  const auto deletesOther = [this] { Put(*fB, fSpots[0], {Get(*fB, fSpots[0])[0]}); };
  const TCase cases[] = {
      {"edit while B adds", addsToOne, true, false, false, {"Edited by A", "Other", "Added by B"}, {}},
      {"edit while B deletes another", deletesOther, true, false, false, {"Edited by A"}, {}},
      {"edit of what B changed", changesEdited, true, false, true, {"Edited by B", "Other"}, {}},
      {"edit of what B booked anew", booksEditedElsewhere, true, false, true, {"Edited", "Other"}, {}},
      {"edit of what B deleted", deletesEdited, true, false, true, {"Other"}, {}},
      {"delete while B adds", addsToOne, false, false, false, {"Other", "Added by B"}, {}},
      {"delete of what B changed", changesEdited, false, false, true, {"Edited by B", "Other"}, {}},
      {"move while B adds to the new spot", addsToTwo, true, true, false, {"Other"}, {"Added by B", "Edited by A"}},
      {"move while B adds to the old spot", addsToOne, true, true, false, {"Other", "Added by B"}, {"Edited by A"}},
      {"move of what B changed", changesEdited, true, true, true, {"Edited by B", "Other"}, {}},
  };
  // Runs the cases on a direct access and on one that has requests alone, as the outcome must not
  // depend on the database's own transaction.
  for (const auto& a : {fA, fAOverRequests}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (a == fA ? "" : ", over requests"));
      // Resets both spots, so that no case builds on what the one before it left behind.
      Put(*fA, fSpots[0], {Campaign("Edited"), Campaign("Other")});
      Put(*fA, fSpots[1], {});
      const std::vector<TDBCampaign> loaded = Get(*fA, fSpots[0]);
      ASSERT_EQ(loaded.size(), 2u);
      c.ByB();
      TDBCampaign edited = loaded[0];
      edited.Description = "Edited by A";
      // A change names the spot, the campaign as loaded and the campaign to store. No loaded
      // campaign means adding, none to store means deleting. The pointers refer to local objects,
      // which must live until the changes are stored.
      std::vector<TDBCampaignChange> changes;
      // A move is an addition to the new spot plus a deletion from the old one. The addition comes
      // first, yet in "move of what B changed" spot two must stay empty: when one change is
      // refused, none of them is kept.
      if (c.AMoves) changes.push_back({fSpots[1], nullptr, &edited});
      changes.push_back({fSpots[0], &loaded[0], c.AEdits && !c.AMoves ? &edited : nullptr});
      if (c.Refused)
        EXPECT_THROW(StoreCampaignChanges(*a, "1", changes), ECampaignChangedElsewhere);
      else
        EXPECT_NO_THROW(StoreCampaignChanges(*a, "1", changes));
      // The expected lists also fix the order: an edited campaign keeps its place, and an added
      // one goes to the end.
      EXPECT_EQ(Descriptions(fSpots[0]), c.One);
      EXPECT_EQ(Descriptions(fSpots[1]), c.Two);
    }
  }
  // Whatever B stored stays as B stored it, lists and dates included.
  Put(*fA, fSpots[0], {Campaign("Edited")});
  const std::vector<TDBCampaign> loaded = Get(*fA, fSpots[0]);
  addsToOne();
  TDBCampaign edited = loaded[0];
  edited.Priority = 9;
  // The loaded campaign is still as A read it, so the edit goes through, although the list has
  // grown since then.
  StoreCampaignChanges(*fA, "1", {{fSpots[0], &loaded[0], &edited}});
  const std::vector<TDBCampaign> stored = Get(*fB, fSpots[0]);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].Priority, 9);
  // Compares the whole campaign where the cases above compare descriptions, so lost entries or
  // dates of B's would show.
  EXPECT_TRUE(SameStoredCampaign(stored[1], Campaign("Added by B")));
}

TEST_P(AdvertisingTwoUsers, ABelowManagerChangesNothing) {
  // General and library permissions are granted in full, which leaves the user level as the reason
  // for the refusal.
  AddUser("dj", "pw", R"({"UserLevel":"DJ","GeneralPermissions":"All","LibraryPermissions":"All"})");
  auto dj = Access(TDBAuthData::NewCredentials("dj", "pw"));
  const TDBCampaign added = Campaign("By the DJ");
  EXPECT_ANY_THROW(StoreCampaignChanges(*dj, "1", {{fSpots[0], nullptr, &added}}));
  EXPECT_TRUE(Descriptions(fSpots[0]).empty());
}

// Each test of this suite runs once per listed engine, with DBTestEngineName supplying the suffix
// that tells the runs apart.
INSTANTIATE_TEST_SUITE_P(Engines, AdvertisingTwoUsers, ::testing::Values(DBTestEngines[0], DBTestEngines[1]),
                         DBTestEngineName);

}  // namespace
}  // namespace skarvel
