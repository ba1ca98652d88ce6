// The playlist generator on a library in SQLite: hours from templates, picks
// under the separation rules, music blocks, transitions, the log, and an
// independent check of the rules over a generated day.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "Classes/core/Clock.h"
#include "Classes/objects/ConfigObject.h"
#include "DB/DBItemCache.h"
#include "DB/DBPlaylistGenerator.h"
#include "DBGeneratorTestSupport.h"
#include "Instance/core/Factory.h"
#include "Playlist/ImportSettings.h"
#include "Playlist/PlaylistServices.h"
#include "support/ExtImporterDoubles.h"

namespace skarvel {
namespace {

// Builds small libraries and in-memory templates, runs the playlist generator over them, and
// checks the items, picks and log lines that come out. The fixture owns the library, the template
// store, the slot and the log file name; a test fills folders, puts templates into the store under
// an ID, and then asks a generator for an hour or for a single pick. Playlists are flattened to
// plain values before they are compared. A log is read back after its generator has been
// destroyed. Derived fixtures add stored sub-playlists, music blocks and transition rules to the
// same base.
struct TGenPlaced {
  std::string ID, Title, Artist;
  TPlaylistItemType Type;
  double Duration;
  bool Error;
  TTiming Timing;
};

// Looks at the top level of the playlist and does not descend into containers, so a test that
// cares about packed items passes the container's own playlist in. An error item is recognised by
// its interface, not by its title, which lets tests tell a generator message from a real item that
// happens to have the same text.
std::vector<TGenPlaced> GenItems(const IPlaylistPtr& iPlaylist) {
  std::vector<TGenPlaced> result;
  for (int i = 0; i < iPlaylist->GetCount(); ++i) {
    auto item = iPlaylist->GetItem(i);
    // The values fill the struct by position, so this list has to stay in the order in which
    // TGenPlaced declares its fields.
    result.push_back({item->GetDatabaseID(), item->GetTitle(), item->GetArtist(), item->GetItemType(),
                      item->GetEffectivePlaybackDuration(),
                      std::dynamic_pointer_cast<IErrorPlaylistItem>(item) != nullptr, item->GetTiming()});
  }
  return result;
}

std::vector<std::string> GenTitles(const IPlaylistPtr& iPlaylist) {
  std::vector<std::string> result;
  for (const auto& placed : GenItems(iPlaylist)) result.push_back(placed.Title);
  return result;
}

// Splits the log strictly at CR LF. The stream is binary so that no platform translates line ends
// before the check sees them, and a lone line feed stays inside its line. A missing or empty file
// gives no lines. For example "a\r\nb" gives "a" and "b<no CR LF>".
std::vector<std::string> GenReadLines(const std::string& iFile) {
  std::ifstream in(iFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> lines;
  std::string all = text.str();
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find("\r\n", start);
    // A last line without its CR LF is kept but marked, so that an exact or an ends_with
    // comparison on it fails instead of passing unnoticed.
    if (end == std::string::npos) {
      lines.push_back(all.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(all.substr(start, end - start));
    // Steps over both characters of the line end. When the text ends in CR LF, start then equals
    // the size and the loop stops, so no empty line is added at the end.
    start = end + 2;
  }
  return lines;
}

class PlaylistGenerator : public ::testing::Test {
 protected:
  void SetUp() override {
    fTemplates = std::make_shared<TGeneratorTemplateStore>();
    // The process ID and the address of the fixture go into the name, so test processes running at
    // the same time do not write to or delete each other's log.
    fLogFile = (std::filesystem::temp_directory_path() / ("skarvel_genlog_" + std::to_string(::getpid()) + "_" +
                                                          std::to_string(reinterpret_cast<uintptr_t>(this)) + ".txt"))
                   .string();
  }
  // Removing a path that does not exist is no error for std::filesystem::remove, so tests that
  // never write a log pass through here as well.
  void TearDown() override { std::filesystem::remove(fLogFile); }

  // The fixed default seed makes picks repeatable from run to run; nullopt leaves the seed unset
  // for tests whose result must not depend on it. The log file name is handed over only when iLog
  // is set. The generator shares the fixture's template store, while a caller that needs further
  // options, such as a script hook, builds its generator directly.
  std::unique_ptr<TDBPlaylistGenerator> Generator(std::optional<uint64_t> iSeed = 7, bool iLog = false) {
    TDBGeneratorOptions options;
    options.Seed = iSeed;
    options.Templates = fTemplates;
    return std::make_unique<TDBPlaylistGenerator>(fLibrary.fInstance, fLibrary.Access(), "1", fSlot,
                                                  iLog ? fLogFile : "", options);
  }

  // Songs with distinct artists and titles.
  std::vector<std::string> AddSongs(const std::string& iFolder, int iCount, double iDuration = 200,
                                    const std::string& iPrefix = "Song") {
    // Both artist and title carry the index, so no two songs of one call share either, and an
    // artist or title rule cannot link them. A second call into the same library needs another
    // prefix to keep that true. The returned IDs follow the order of the items: the first belongs
    // to "Song 0".
    std::vector<TGeneratorTestItem> items;
    for (int i = 0; i < iCount; ++i)
      items.push_back(
          {iPrefix + " " + std::to_string(i), iPrefix + " Artist " + std::to_string(i), pitMusic, iDuration});
    return fLibrary.AddItems(items, {iFolder});
  }

  // Stores the hour under its ID and replaces one already there, which is how several tests run
  // one layout after another as hour "1". Anything set on the stored hour afterwards, such as a
  // script, is lost with the next call for that ID.
  void AddHour(const std::string& iID, std::vector<TDBGeneratorTemplateItem> iItems) {
    TDBGeneratorHourTemplate hour;
    hour.ID = iID;
    hour.Name = "Hour " + iID;
    hour.Items = std::move(iItems);
    fTemplates->Hours[iID] = hour;
  }

  TGeneratorTestLibrary fLibrary;
  std::shared_ptr<TGeneratorTemplateStore> fTemplates;
  // Times are counted in days: 1.0 / 24 is an hour, 1.0 / 1440 a minute, and fSlot + 1 the same
  // hour on Tuesday. The weekday and the hour both matter to the restriction and placeholder
  // tests, so moving this slot changes their expected results.
  TDateTime fSlot = GeneratorTestSlot(2026, 3, 2, 10);  // a Monday
  std::string fLogFile;
};

// ------------------------------------------------------------ helpers of the rules

TEST(GeneratorRules, ArtistNamesSplitAtEverySeparatorAndUpperCase) {
  std::vector<std::string> separators(DefaultArtistSeparators.begin(), DefaultArtistSeparators.end());
  // Names come back trimmed and in upper case, in the order they are written. The three names
  // joined by "&" and "feat." become three separate keys, so a song can match on each of its
  // artists.
  EXPECT_EQ(DBSplitArtistNames("Ann & Bob feat. Cy", separators), (std::vector<std::string>{"ANN", "BOB", "CY"}));
  EXPECT_EQ(DBSplitArtistNames("  Solo  ", separators), (std::vector<std::string>{"SOLO"}));
  EXPECT_EQ(DBSplitArtistNames("A;B, C x D and E", separators), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
  EXPECT_TRUE(DBSplitArtistNames("", separators).empty());
}

// The cut begins at the first square bracket that has white space before it and takes the rest of
// the title, so "A [x] B [y]" leaves just "A". Round brackets stay. The first two lines therefore
// give one key: a remastered release counts as the same title as the plain one.
TEST(GeneratorRules, TitleKeysDropTheFirstBracketRun) {
  EXPECT_EQ(DBNormalizeTitle("Song (Live) [Remastered 2009]"), "SONG (LIVE)");
  EXPECT_EQ(DBNormalizeTitle("SONG (LIVE)"), "SONG (LIVE)");
  EXPECT_EQ(DBNormalizeTitle("A [x] B [y]"), "A");
  EXPECT_EQ(DBNormalizeTitle("[Intro]"), "[INTRO]");  // no white space before the bracket
}

TEST(GeneratorRules, SeparationHoursRoundHalfToEvenAndNeverNegative) {
  const TDateTime slot = GeneratorTestSlot(2026, 3, 2, 10);
  struct {
    double MinutesBefore;
    int Hours;
  } cases[] = {{90, 2}, {30, 0}, {150, 2}, {210, 4}, {-60, 0}, {0, 0}, {61, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(DBSeparationHours(slot, slot - c.MinutesBefore / 1440.0), c.Hours) << c.MinutesBefore;
}

TEST(GeneratorRules, RestrictionGridAndWeekdays) {
  // Twenty-four zeros cover just the first day of the grid, which is Monday. The hours the string
  // does not reach are allowed here, as the check on Tuesday at midnight, the very next hour of
  // the grid, shows.
  TWeekdayHourFilter noMonday = StringToWeekdayHourFilter(std::string(24, '0'), true);
  const TDateTime monday = GeneratorTestSlot(2026, 3, 2, 10), tuesday = GeneratorTestSlot(2026, 3, 3, 0);
  EXPECT_EQ(DBISOWeekday(monday), 1);
  EXPECT_EQ(DBISOWeekday(GeneratorTestSlot(2026, 3, 8, 23)), 7);
  EXPECT_FALSE(DBWeekdayHourAllows(noMonday, monday));
  EXPECT_TRUE(DBWeekdayHourAllows(noMonday, tuesday));
}

// Values are trimmed and empty ones dropped, so neither the CR LF pair nor the doubled semicolon
// with the blank after it produces an empty entry.
TEST(GeneratorRules, ValueListsSplitAtSemicolonsAndLineEnds) {
  EXPECT_EQ(DBSplitValueList(" A ;B\r\nC;; "), (std::vector<std::string>{"A", "B", "C"}));
}

// Two generators with one seed are drawn in step and must agree on each draw. Over 7000 draws each
// of the seven values is expected about 1000 times; the standard deviation is roughly 29, so the
// tolerance of 150 is some five times that. With the seed fixed, the counts do not vary between
// runs.
TEST(GeneratorRules, SeededRandomIsRepeatableAndStaysInRange) {
  TDBGeneratorRandom a, b;
  a.Seed(42);
  b.Seed(42);
  std::vector<int> counts(7, 0);
  for (int i = 0; i < 7000; ++i) {
    int value = a.Uniform(7);
    ASSERT_EQ(value, b.Uniform(7));
    // These two checks stop the test before the value is used as an index into the seven counters.
    ASSERT_GE(value, 0);
    ASSERT_LT(value, 7);
    ++counts[value];
  }
  for (int count : counts) EXPECT_NEAR(count, 1000, 150);
}

// ------------------------------------------------------------ the item cache

TEST_F(PlaylistGenerator, ItemCacheAsksOnceAndHandsOutCopies) {
  std::string folder = fLibrary.AddFolder("Music");
  auto ids = AddSongs(folder, 1);
  TDBItemCache cache(fLibrary.fInstance, fLibrary.Access());
  IPlaylistItemPtr first, second;
  EXPECT_TRUE(cache.CreatePlaylistItemEx(ids[0], first));
  EXPECT_TRUE(cache.CreatePlaylistItemEx(ids[0], second));
  // Two items were created with a single request, so the second came from the cache. They must
  // still be different objects, since a playlist may change its item.
  EXPECT_EQ(cache.GetRequestCount(), 1);
  ASSERT_NE(first, second);
  // Changing one copy must reach neither the other copy nor what the cache keeps; the third item,
  // created after the change, proves the latter.
  first->SetTitle("Changed");
  EXPECT_EQ(second->GetTitle(), "Song 0");
  EXPECT_EQ(cache.CreatePlaylistItem(ids[0])->GetTitle(), "Song 0");
}

TEST_F(PlaylistGenerator, ItemCacheFailuresGoToTheHandlerAndAreNotKept) {
  TDBItemCache cache(fLibrary.fInstance, fLibrary.Access());
  EXPECT_ANY_THROW(cache.CreatePlaylistItem("999"));
  std::vector<std::string> messages;
  cache.SetOnInvalidItem([&](const std::string& iID, const std::string& iMessage) -> IPlaylistItemPtr {
    messages.push_back(iID + ": " + iMessage);
    auto item = fLibrary.fInstance.GetFactory().CreateDummyPlaylistItem();
    item->SetTitle("stand-in");
    return item;
  });
  IPlaylistItemPtr item;
  EXPECT_FALSE(cache.CreatePlaylistItemEx("999", item));
  EXPECT_EQ(item->GetTitle(), "stand-in");
  EXPECT_FALSE(cache.CreatePlaylistItemEx("999", item));
  EXPECT_EQ(messages.size(), 2u);
  // One request comes from the call that threw before a handler was set, and one from each of the
  // two handled calls. Failures are not remembered, so an item that becomes available later can
  // still be found.
  EXPECT_EQ(cache.GetRequestCount(), 3);
}

// A handler may decline by returning null. The original failure is then raised, and the output
// pointer is left null, so a caller does not receive a null item as if it were a result.
TEST_F(PlaylistGenerator, ItemCacheHandlerThatSuppliesNothingRaisesTheFailure) {
  TDBItemCache cache(fLibrary.fInstance, fLibrary.Access());
  cache.SetOnInvalidItem([](const std::string&, const std::string&) { return IPlaylistItemPtr(); });
  IPlaylistItemPtr item;
  EXPECT_ANY_THROW(cache.CreatePlaylistItemEx("999", item));
  EXPECT_EQ(item, nullptr);
}

// ------------------------------------------------------------ hours

TEST_F(PlaylistGenerator, FillPlacedLastFillsTheHour) {
  std::string music = fLibrary.AddFolder("Music");
  AddSongs(music, 100, 200);
  auto fill = GeneratorTemplateItem("RandomFill", music);
  fill.Infinite = true;
  AddHour("1", {GeneratorTemplateItem("Random", music), fill});
  // The three strings are the IDs of the hour template, the music template and the transition
  // template, followed by the slot and the length of the hour in seconds. An empty music or
  // transition ID means the hour is built without one, while an empty hour ID throws.
  auto playlist = Generator()->GenerateSinglePlaylist("1", "", "", fSlot, 3600);
  auto items = GenItems(playlist);
  double total = 0;
  for (const auto& placed : items) {
    total += placed.Duration;
    EXPECT_FALSE(placed.Error) << placed.Title;
  }
  // Songs of 200 s: the fill stops at the first song that reaches the hour.
  EXPECT_EQ(items.size(), 18u);
  // 18 songs of 200 seconds are exactly 3600. The single random song before the fill already
  // counts towards the hour, so the fill itself adds 17.
  EXPECT_DOUBLE_EQ(total, 3600);
  // With 100 songs for 18 places the generator has no need to repeat one, so a duplicate ID would
  // mean that songs placed earlier in the same hour were not taken into account.
  std::set<std::string> distinct;
  for (const auto& placed : items) distinct.insert(placed.ID);
  EXPECT_EQ(distinct.size(), items.size()) << "a song repeated within the hour";
}

TEST_F(PlaylistGenerator, FillBeforeAHardTimedItemFillsUpToIt) {
  std::string music = fLibrary.AddFolder("Music");
  AddSongs(music, 50, 100);
  auto fill = GeneratorTemplateItem("RandomFill", music);
  fill.Infinite = true;
  auto news = GeneratorTemplateItem("Dummy");
  news.ItemTitle = "News";
  news.ItemType = pitNews;
  news.Duration = 120;
  news.Timing = timHard;
  // The fixed time is given as a fraction of a day from the start of the hour. The fill therefore
  // aims at 1800 seconds; the news and the song after it lie behind that point and do not shorten
  // it.
  news.FixTime = 30.0 / 1440;  // half past
  AddHour("1", {fill, news, GeneratorTemplateItem("Random", music)});
  auto items = GenItems(Generator()->GenerateSinglePlaylist("1", "", "", fSlot, 3600));
  ASSERT_EQ(items.size(), 20u);  // 18 songs of 100 s fill 30 minutes, then the news and one song
  EXPECT_EQ(items[18].Title, "News");
  EXPECT_EQ(items[18].Timing, timHard);
}

TEST_F(PlaylistGenerator, FillWithDurationZeroProducesNothing) {
  std::string music = fLibrary.AddFolder("Music");
  AddSongs(music, 5);
  auto fill = GeneratorTemplateItem("RandomFill", music);
  // A duration of zero is a real target that is already met, not a missing value that would fall
  // back to the length of the hour. The single item counted below comes from the random entry
  // after the fill.
  fill.Duration = 0;
  AddHour("1", {fill, GeneratorTemplateItem("Random", music)});
  EXPECT_EQ(Generator()->GenerateSinglePlaylist("1", "", "", fSlot, 3600)->GetCount(), 1);
}

TEST_F(PlaylistGenerator, FillThatCannotProgressGivesUpAfterTheLimit) {
  std::string empty = fLibrary.AddFolder("Empty");
  auto fill = GeneratorTemplateItem("RandomFill", empty);
  fill.Duration = 600;
  AddHour("1", {fill});
  auto items = GenItems(Generator()->GenerateSinglePlaylist("1", "", "", fSlot, 3600));
  // Each attempt on the empty folder adds an error item but brings the fill no closer to its 600
  // seconds. After 240 such items the fill adds one last message and stops, which makes 241;
  // without a limit this loop would not end.
  ASSERT_EQ(items.size(), 241u);
  EXPECT_EQ(items[0].Title, "Folder \"Empty\" (" + empty + ") is empty.");
  EXPECT_EQ(items.back().Title, "Fill limit reached, giving up");
}

TEST_F(PlaylistGenerator, ErrorsBecomeErrorItemsUnlessIgnored) {
  std::string empty = fLibrary.AddFolder("Empty");
  auto failing = GeneratorTemplateItem("Unknown");
  // Copied before the option is set, so the two entries fail in the same way and differ only in
  // whether the error may show. The three entries therefore leave two items.
  auto ignored = failing;
  ignored.Options.Include(tioIgnoreErrors);
  AddHour("1", {failing, ignored, GeneratorTemplateItem("Random", empty)});
  auto items = GenItems(Generator()->GenerateSinglePlaylist("1", "", "", fSlot, 3600));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(items[0].Error);
  EXPECT_EQ(items[0].Title, "Invalid template item type: Unknown");
  EXPECT_TRUE(items[1].Error);
  EXPECT_EQ(items[1].Title, "Folder \"Empty\" (" + empty + ") is empty.");
}

TEST_F(PlaylistGenerator, IncludesGenerateTheOtherTemplateAndRefuseRecursion) {
  auto jingle = GeneratorTemplateItem("Dummy");
  jingle.ItemTitle = "Inner";
  auto include = [](const std::string& iID) {
    auto item = GeneratorTemplateItem("Include");
    item.TemplateID = iID;
    return item;
  };
  AddHour("inner", {jingle});
  // Including one template twice in a row is allowed; only a template that is still being
  // generated may not be entered again. That is why "twice" gives two items, while "self" fails at
  // once and "a" fails when "b" leads back to it.
  AddHour("twice", {include("inner"), include("inner")});
  AddHour("self", {include("self")});
  AddHour("a", {include("b")});
  AddHour("b", {include("a")});
  auto generator = Generator();
  EXPECT_EQ(GenTitles(generator->GenerateSinglePlaylist("twice", "", "", fSlot, 3600)),
            (std::vector<std::string>{"Inner", "Inner"}));
  for (const char* id : {"self", "a"}) {
    auto items = GenItems(generator->GenerateSinglePlaylist(id, "", "", fSlot, 3600));
    ASSERT_EQ(items.size(), 1u) << id;
    EXPECT_EQ(items[0].Title, "Recursion detected during include") << id;
  }
  // Without an hour template there is nowhere to place an error item, so this case throws instead.
  EXPECT_THROW(generator->GenerateSinglePlaylist("", "", "", fSlot, 3600), Exception);
}

TEST_F(PlaylistGenerator, ReplaceTitleReplacesExactTitlesEverywhere) {
  auto dummy = [](const std::string& iTitle) {
    auto item = GeneratorTemplateItem("Dummy");
    item.ItemTitle = iTitle;
    return item;
  };
  auto replacement = dummy("Bulletin");
  replacement.ReplaceTitle = "NEWS";
  // The replacing entry adds nothing at its own place, so four entries give three items. It
  // reaches the "NEWS" before it and the one after it, while "News" stays because the comparison
  // respects letter case.
  AddHour("1", {dummy("NEWS"), dummy("News"), replacement, dummy("NEWS")});
  EXPECT_EQ(GenTitles(Generator()->GenerateSinglePlaylist("1", "", "", fSlot, 3600)),
            (std::vector<std::string>{"Bulletin", "News", "Bulletin"}));
}

TEST_F(PlaylistGenerator, HourRestrictionsSkipTheItemAndSayWhy) {
  auto allowed = GeneratorTemplateItem("Dummy");
  allowed.ItemTitle = "Always";
  auto mondayOff = allowed;
  mondayOff.ItemTitle = "Not on Monday";
  // Twenty-four zeros close the whole of Monday and leave the later days open, so the same layout
  // skips the item at fSlot and keeps it one day later.
  mondayOff.HourRestrictions = std::string(24, '0');
  AddHour("1", {allowed, mondayOff});
  auto generator = Generator(7, true);
  EXPECT_EQ(GenTitles(generator->GenerateSinglePlaylist("1", "", "", fSlot, 3600)),
            (std::vector<std::string>{"Always"}));
  EXPECT_EQ(GenTitles(generator->GenerateSinglePlaylist("1", "", "", fSlot + 1, 3600)),
            (std::vector<std::string>{"Always", "Not on Monday"}));
  // The generator is destroyed before its log is read, so that all lines have reached the file.
  // Both hours wrote to this log, and only the Monday one skipped an item, hence the single match.
  generator.reset();
  auto lines = GenReadLines(fLogFile);
  EXPECT_EQ(std::count_if(
                lines.begin(), lines.end(),
                [](const std::string& l) { return l.ends_with("  Item skipped due to weekday/hour restrictions"); }),
            1);
}

TEST_F(PlaylistGenerator, PostprocessingPacksTimesAndAddsOpenerAndCloser) {
  std::string music = fLibrary.AddFolder("Music");
  auto ids = AddSongs(music, 3);
  auto specific = [&](int i) {
    auto item = GeneratorTemplateItem("Specific");
    item.Item = ids[i];
    return item;
  };
  auto packed = specific(0);
  // The opener brings the entry to two items, opener first, which is enough for tioContainerIfMany
  // to pack them. The closer "0" stands for none; taken as an ID it would add a third item.
  packed.Opener = ids[1];
  packed.Closer = "0";  // no closer
  packed.Options.Include(tioContainerIfMany);
  auto single = specific(2);
  // The same option on an entry that yields one item leaves that item unpacked, so its timing and
  // float option are found on the song itself.
  single.Options.Include(tioContainerIfMany).Include(tioPreventFloat);
  single.Timing = timHard;
  single.FixTime = 15.0 / 1440;
  AddHour("1", {packed, single});
  auto playlist = Generator()->GenerateSinglePlaylist("1", "", "", fSlot, 3600);
  ASSERT_EQ(playlist->GetCount(), 2);
  auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(playlist->GetItem(0));
  ASSERT_TRUE(container);
  EXPECT_EQ(GenTitles(container->GetPlaylist()), (std::vector<std::string>{"Song 1", "Song 0"}));
  auto last = playlist->GetItem(1);
  EXPECT_EQ(last->GetTitle(), "Song 2");
  EXPECT_EQ(last->GetTiming(), timHard);
  // The template holds a quarter past relative to the hour; the placed item holds the time of day,
  // so 15 minutes in the slot at ten become 10 * 60 + 15 = 615 minutes of 1440.
  EXPECT_NEAR(last->GetFixTime(), (10 * 60 + 15) / 1440.0, 1e-9);
  EXPECT_TRUE(last->GetOptions().Contains(pioPreventFloat));
}

TEST_F(PlaylistGenerator, PostProcessingScriptsRunThroughTheHookOrFail) {
  auto dummy = GeneratorTemplateItem("Dummy");
  dummy.ItemTitle = "Item";
  AddHour("1", {dummy});
  fTemplates->Hours["1"].PostprocessingScript = "tidy.skscript";
  // A template that names a script cannot be honoured without a RunScript hook. The generator
  // refuses the hour rather than returning it without the postprocessing.
  EXPECT_THROW(Generator()->GenerateSinglePlaylist("1", "", "", fSlot, 3600), Exception);
  TDBGeneratorOptions options;
  options.Templates = fTemplates;
  std::string ran;
  options.RunScript = [&](const std::string& iFile, const IPlaylistPtr& iPlaylist) {
    // Records the item count as well as the name, which shows that the hook is called once the
    // playlist has its content.
    ran = iFile + " on " + std::to_string(iPlaylist->GetCount());
  };
  TDBPlaylistGenerator generator(fLibrary.fInstance, fLibrary.Access(), "1", fSlot, "", options);
  generator.GenerateSinglePlaylist("1", "", "", fSlot, 3600);
  EXPECT_EQ(ran, "tidy.skscript on 1");
}

// ------------------------------------------------------------ selection from a folder

TEST_F(PlaylistGenerator, SmartPickPrefersTheArtistNotHeardRecently) {
  std::string music = fLibrary.AddFolder("Music");
  auto ids = fLibrary.AddItems({{"Old", "Heard", pitMusic, 200}, {"New", "Fresh", pitMusic, 200}}, {music});
  fLibrary.AddHistory(ids[0], fSlot - 1.0 / 24);
  fLibrary.SetFolderConfig(music, "SchedulerSettingsOverride", "on");
  // With no variance the penalties alone decide, and the artist heard an hour ago must lose each
  // time. The five rounds with an unset seed are there to expose a result that still depends on
  // chance.
  fLibrary.SetFolderConfig(music, "Variance", "0");
  auto generator = Generator(std::nullopt);  // clock-seeded: the choice must not depend on chance
  IPlaylistItemPtr item, opener, closer;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(
        generator->PickFromFolder(music, false, pitUnknown, {}, {}, "", false, 0, 0, fSlot, item, opener, closer));
    EXPECT_EQ(item->GetTitle(), "New");
  }
}

// The penalty of one rule at a time: separation S hours with penalty P per
// hour, the item (its artist, its title) last played s hours before the slot
// (to the nearest hour): (S - s) * P while s <= S, 0 beyond. The overall
// penalty the log shows is that rule's alone (the other two rules are 0 hours
// apart). A play at the slot itself is no history yet: "0 hours" is a few
// minutes before it.
TEST_F(PlaylistGenerator, SeparationPenaltyGrowsWithEachHourMissingUpToTheSeparation) {
  struct TCase {
    const char* Rule;  // "Track", "Artist" or "Title"
    int Separation, Penalty;
    int MinutesAgo;  // -1: never played
    int Expected;
  };
  // The pairs around a half hour pin the rounding: 149 minutes count as 2 hours and leave (3 - 2)
  // * 2 = 2, while 151 count as 3 and leave 0. The last row takes the largest step, (168 - 0) *
  // 1000 = 168000, and "Track 0, 9" shows that a separation of 0 switches a rule off.
  const TCase cases[] = {
      {"Track", 3, 2, 10, 6},    {"Track", 3, 2, 60, 4},    {"Track", 3, 2, 120, 2},    {"Track", 3, 2, 149, 2},
      {"Track", 3, 2, 151, 0},   {"Track", 3, 2, 180, 0},   {"Track", 3, 2, 240, 0},    {"Track", 3, 2, 6000, 0},
      {"Track", 3, 2, -1, 0},    {"Track", 0, 9, 10, 0},    {"Artist", 2, 5, 10, 10},   {"Artist", 2, 5, 60, 5},
      {"Artist", 2, 5, 120, 0},  {"Artist", 2, 5, 180, 0},  {"Artist", 2, 5, -1, 0},    {"Title", 4, 1, 60, 3},
      {"Title", 4, 1, 240, 0},   {"Title", 4, 1, 300, 0},   {"Track", 168, 1000, 10, 168000},
  };
  int row = 0;
  for (const auto& c : cases) {
    const std::string name = std::string(c.Rule) + " S=" + std::to_string(c.Separation) + " P=" +
                             std::to_string(c.Penalty) + " played " + std::to_string(c.MinutesAgo) + " min ago";
    SCOPED_TRACE(name);
    // All rows share one library, so each gets its own folder, title and artist. Otherwise the
    // history of an earlier row would count against the artist or title of a later one and change
    // its penalty.
    const int position = row++;
    const std::string suffix = std::to_string(position);
    std::string folder = fLibrary.AddFolder("Rule " + suffix);
    auto ids = fLibrary.AddItems({{"Title " + suffix, "Artist " + suffix, pitMusic, 200}}, {folder});
    if (c.MinutesAgo >= 0) fLibrary.AddHistory(ids[0], fSlot - c.MinutesAgo / 1440.0, position);
    fLibrary.SetFolderConfig(folder, "SchedulerSettingsOverride", "on");
    for (const char* rule : {"Track", "Artist", "Title"}) {
      const bool mine = c.Rule == std::string(rule);
      // The one history entry hits track, artist and title alike. The rules not under test keep
      // their penalty but get a separation of 0, where (0 - 0) * P adds nothing to the overall
      // figure.
      fLibrary.SetFolderConfig(folder, std::string(rule) + "Separation", mine ? std::to_string(c.Separation) : "0");
      fLibrary.SetFolderConfig(folder, std::string(rule) + "SeparationPenalty", std::to_string(c.Penalty));
    }
    // Each row begins without a log, so the lines collected below belong to this row alone. With a
    // single candidate in the folder there must be exactly one overall penalty.
    std::filesystem::remove(fLogFile);
    auto generator = Generator(7, true);
    IPlaylistItemPtr item, opener, closer;
    ASSERT_TRUE(
        generator->PickFromFolder(folder, false, pitUnknown, {}, {}, "", false, 0, 0, fSlot, item, opener, closer));
    EXPECT_EQ(item->GetTitle(), "Title " + suffix);
    generator.reset();
    std::vector<std::string> overall;
    for (const auto& line : GenReadLines(fLogFile))
      if (line.find("Overall penalty is ") != std::string::npos) overall.push_back(line.substr(line.find("is ") + 3));
    EXPECT_EQ(overall, std::vector<std::string>{std::to_string(c.Expected)});
  }
}

TEST_F(PlaylistGenerator, MaxPenaltyTurnsTheOnlyCandidateIntoAnError) {
  std::string music = fLibrary.AddFolder("Music");
  auto ids = fLibrary.AddItems({{"Only", "Band", pitMusic, 200}}, {music});
  fLibrary.AddHistory(ids[0], fSlot - 1.0 / 24);
  IPlaylistItemPtr item, opener, closer;
  // Without a limit a penalty only ranks candidates, so the song heard an hour ago is still picked
  // when it is the only one there.
  EXPECT_TRUE(
      Generator()->PickFromFolder(music, false, pitUnknown, {}, {}, "", false, 0, 0, fSlot, item, opener, closer));
  EXPECT_EQ(item->GetTitle(), "Only");
  fLibrary.SetFolderConfig(music, "SchedulerSettingsOverride", "on");
  fLibrary.SetFolderConfig(music, "MaxPenalty", "1");
  EXPECT_FALSE(
      Generator()->PickFromFolder(music, false, pitUnknown, {}, {}, "", false, 0, 0, fSlot, item, opener, closer));
  // A failed pick returns false and still fills the item, with an error item whose title is the
  // message. Other tests rely on this when they compare just the title.
  EXPECT_EQ(item->GetTitle(), "Did not find any item that matches all filters.");
}

TEST_F(PlaylistGenerator, HardFiltersExcludeByTypeArtistDurationAndAttributes) {
  std::string music = fLibrary.AddFolder("Music");
  fLibrary.AddItems({{"Jingle", "Station", pitJingle, 10},
                     {"Long", "Band", pitMusic, 400},
                     {"Tagged", "Band", pitMusic, 200, {{"Mood", "calm"}}},
                     {"Untagged", "Band", pitMusic, 200}},
                    {music});
  // Each filter leaves exactly one item, so the seed has no influence. In "negated" the type
  // removes the jingle, the limit of 300 seconds removes "Long", and "!calm" removes "Tagged";
  // "Untagged" passes because a missing attribute is not "calm". In "regex not empty" the same
  // missing attribute counts as empty. A maximum duration of 0 sets no limit.
  struct {
    const char* Name;
    TPlaylistItemType Type;
    TDBAttributeFilter Attributes;
    std::string Artist;
    double MaxDuration;
    std::string Expected;
  } cases[] = {
      {"type", pitJingle, {}, "", 0, "Jingle"},
      {"artist", pitUnknown, {}, "Station", 0, "Jingle"},
      {"attribute", pitUnknown, {{"Mood", "calm"}}, "", 0, "Tagged"},
      {"regex not empty", pitMusic, {{"Mood", "!~^$"}}, "", 0, "Tagged"},
      {"negated", pitMusic, {{"Mood", "!calm"}}, "", 300, "Untagged"},
      {"nothing", pitNews, {}, "", 0, "Did not find any item that matches all filters."},
  };
  for (const auto& c : cases) {
    auto generator = Generator();
    IPlaylistItemPtr item, opener, closer;
    generator->PickFromFolder(music, false, c.Type, c.Attributes, {}, c.Artist, !c.Artist.empty(), 0, c.MaxDuration,
                              fSlot, item, opener, closer);
    EXPECT_EQ(item->GetTitle(), c.Expected) << c.Name;
  }
}

TEST_F(PlaylistGenerator, ItemRestrictionsExcludeHoursAndPeriods) {
  std::string music = fLibrary.AddFolder("Music");
  auto ids =
      fLibrary.AddItems({{"Night", "A", pitMusic, 200}, {"Expired", "B", pitMusic, 200}, {"Fine", "C"}}, {music});
  // Ten ones and fourteen zeros allow Monday from midnight up to the hour that starts at nine. The
  // slot at ten is the first one forbidden, so the boundary itself is tested.
  fLibrary.Run("INSERT INTO item_restrictions (item, station, hours) VALUES (" + ids[0] + ", 1, '" +
               std::string(10, '1') + std::string(14, '0') + "')");
  // No hours are given here, so the item is excluded by its end date alone, which lies two months
  // before the slot.
  fLibrary.Run("INSERT INTO item_restrictions (item, station, hours, not_after) VALUES (" + ids[1] +
               ", 1, NULL, '2026-01-01 00:00:00')");
  auto generator = Generator();
  for (int i = 0; i < 3; ++i) {
    IPlaylistItemPtr item, opener, closer;
    ASSERT_TRUE(
        generator->PickFromFolder(music, false, pitUnknown, {}, {}, "", false, 0, 0, fSlot, item, opener, closer));
    EXPECT_EQ(item->GetTitle(), "Fine");
  }
}

TEST_F(PlaylistGenerator, AdvancedRotationWalksTheSortedListAndIsWrittenBack) {
  std::string music = fLibrary.AddFolder("Music");
  fLibrary.AddItems({{"B", "x"}, {"C", "y"}, {"A", "z"}}, {music});
  fLibrary.SetFolderConfig(music, "SchedulerSettingsOverride", "on");
  fLibrary.SetFolderConfig(music, "SelectionMode", "AdvancedRotation");
  fLibrary.SetFolderConfig(music, "AdvancedRotationSortOrder", "Title");
  std::vector<std::string> titles;
  {
    // The generator lives in a block of its own because the position of the rotation is read from
    // the folder's configuration after it has been destroyed.
    auto generator = Generator();
    for (int i = 0; i < 4; ++i) {
      IPlaylistItemPtr item, opener, closer;
      generator->PickFromFolder(music, false, pitUnknown, {}, {}, "", false, 0, 0, fSlot, item, opener, closer);
      titles.push_back(item->GetTitle());
    }
  }
  // The items were added as B, C, A but come in title order, and the fourth pick wraps round to
  // the first. The next position is then index 1, counted from 0, and that is the value found in
  // the configuration.
  EXPECT_EQ(titles, (std::vector<std::string>{"A", "B", "C", "A"}));
  EXPECT_EQ(fLibrary.FolderConfig(music, "AdvancedRotationNextIndex"), "1");
}

TEST_F(PlaylistGenerator, AdvancedRotationIndexBeyondTheFolderIsClampedAndWrittenBack) {
  std::string music = fLibrary.AddFolder("Music");
  AddSongs(music, 100);
  fLibrary.SetFolderConfig(music, "SchedulerSettingsOverride", "on");
  fLibrary.SetFolderConfig(music, "SelectionMode", "AdvancedRotation");
  fLibrary.SetFolderConfig(music, "AdvancedRotationNextIndex", "500");
  {
    auto generator = Generator();
    IPlaylistItemPtr item, opener, closer;
    // A normal pick would move the position on and hide the clamped value. This call loads the
    // folder's settings and leaves the position where clamping put it: 99, the last index of 100
    // songs.
    generator->PickMostRecentFromFolder(music, false, fSlot, item, opener, closer);  // loads, picks nothing
  }
  EXPECT_EQ(fLibrary.FolderConfig(music, "AdvancedRotationNextIndex"), "99");
}

TEST_F(PlaylistGenerator, SoftFilterValueUsedTooOftenIsSkipped) {
  std::string music = fLibrary.AddFolder("Music");
  std::vector<TGeneratorTestItem> items;
  for (int i = 0; i < 20; ++i)
    items.push_back(
        {"S" + std::to_string(i), "A" + std::to_string(i), pitMusic, 200, {{"Tempo", i % 2 ? "fast" : "slow"}}});
  fLibrary.AddItems(items, {music});
  // Each value carries its text, its modifier, how often it may come in a row, and its weight. The
  // folder holds ten items of each tempo, so a preference for "fast" comes from the weights and
  // not from the stock.
  TSoftAttributeFilter tempo{"Tempo", 1, 0, {{"fast", "", 2, 100}, {"slow", "", 0, 1}}};
  // One generator serves all six picks, because the number of times a value came in a row has to
  // be carried from pick to pick.
  auto generator = Generator();
  std::vector<std::string> drawn;
  for (int i = 0; i < 6; ++i) {
    IPlaylistItemPtr item, opener, closer;
    ASSERT_TRUE(
        generator->PickFromFolder(music, false, pitUnknown, {}, {tempo}, "", false, 0, 0, fSlot, item, opener, closer));
    drawn.push_back(item->GetAttributes()->GetValue("Tempo"));
  }
  // "fast" weighs 100 to 1 but may come at most twice in a row.
  for (size_t i = 2; i < drawn.size(); ++i)
    EXPECT_FALSE(drawn[i] == "fast" && drawn[i - 1] == "fast" && drawn[i - 2] == "fast") << i;
  // Following the weights up to the limit gives fast, fast, slow, fast, fast, slow, which is four.
  // Fewer would mean that "slow" came more often than the limit forces it to.
  EXPECT_GE(std::count(drawn.begin(), drawn.end(), "fast"), 4);
}

TEST_F(PlaylistGenerator, HardSoftFilterIsDroppedWhenNothingMatches) {
  std::string music = fLibrary.AddFolder("Music");
  fLibrary.AddItems({{"Rock song", "A", pitMusic, 200, {{"Genre", "Rock"}}}}, {music});
  // The folder has no "Jazz", so the first pass finds nothing. The pick is then repeated without
  // this filter and still counts as a success; the log is the one place that tells the two passes
  // apart.
  TSoftAttributeFilter jazz{"Genre", 1, 0, {{"Jazz", "", 0, 1}}};
  auto generator = Generator(7, true);
  IPlaylistItemPtr item, opener, closer;
  EXPECT_TRUE(
      generator->PickFromFolder(music, false, pitUnknown, {}, {jazz}, "", false, 0, 0, fSlot, item, opener, closer));
  EXPECT_EQ(item->GetTitle(), "Rock song");
  generator.reset();
  auto lines = GenReadLines(fLogFile);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.ends_with("No matching items found, retrying without soft attribute filter Genre");
  }));
}

TEST_F(PlaylistGenerator, SoftFilterModifiersDecideWhichItemsMatch) {
  std::string music = fLibrary.AddFolder("Music");
  fLibrary.AddItems({{"r", "A", pitMusic, 200, {{"Genre", "rock"}}},
                     {"p", "B", pitMusic, 200, {{"Genre", "Pop"}}},
                     {"R", "C", pitMusic, 200, {{"Genre", "Rock"}}},
                     {"ra", "D", pitMusic, 200, {{"Genre", "Rockabilly"}}}},
                    {music});
  // The four genres differ in case and in length so that the forms can be told apart. "Ro" with
  // "^" is a prefix and takes "Rock" and "Rockabilly" but not "rock"; with "!" added it takes the
  // other two. "rock" with "i" ignores case but still compares the whole value, so "Rockabilly" is
  // out.
  struct {
    const char* Value;
    const char* Modifier;
    std::set<std::string> Allowed;
  } cases[] = {{"Rock", "i!", {"p"}},     {"^(Pop|Rock)$", "~", {"p", "R"}}, {"Rock", "", {"R"}},
               {"rock", "i", {"r", "R"}}, {"Ro", "^", {"R", "ra"}},          {"Ro", "^!", {"r", "p"}}};
  for (const auto& c : cases) {
    // Penalty 0: a hard filter, so nothing else may come.
    TSoftAttributeFilter genre{"Genre", 1, 0, {{c.Value, c.Modifier, 0, 1}}};
    std::set<std::string> picked;
    // Several seeds give several chances of drawing an item that should be excluded. Which of the
    // allowed items turn up is left to chance, so the check asks only that each picked title is an
    // allowed one.
    for (uint64_t seed = 0; seed < 8; ++seed) {
      auto generator = Generator(seed);
      IPlaylistItemPtr item, opener, closer;
      ASSERT_TRUE(generator->PickFromFolder(music, false, pitUnknown, {}, {genre}, "", false, 0, 0, fSlot, item, opener,
                                            closer));
      picked.insert(item->GetTitle());
    }
    for (const auto& title : picked) EXPECT_TRUE(c.Allowed.contains(title)) << c.Modifier << c.Value << " " << title;
  }
}

// What a station writes into its filters: placeholders for the hour being
// scheduled, Perl-compatible expressions and letter case of any alphabet.
TEST_F(PlaylistGenerator, FilterFormsSelectWhatTheirWritersMean) {
  std::string music = fLibrary.AddFolder("Music");
  fLibrary.AddItems({{"Ten", "A", pitMusic, 200, {{"Hour", "10"}, {"Mood", "Calm"}}},
                     {"Eleven", "B", pitMusic, 200, {{"Hour", "11"}, {"Mood", "calm"}}},
                     {"Umlaut", "C", pitMusic, 200, {{"Mood", "Ärger"}}},
                     {"Untagged", "D", pitMusic, 200}},
                    {music});
  struct {
    const char* Name;
    // Hard filters write their operators into the value itself, "!" for not and "~" for an
    // expression, while soft filters keep them in a separate modifier field. The slot is at ten,
    // so "%h" becomes "10" and matches "Ten"; negated, it also takes the items that have no "Hour"
    // at all.
    TDBAttributeFilter Hard;
    std::vector<TSoftAttributeFilterValue> Soft;  // one hard-acting soft filter on "Mood" when given
    std::set<std::string> Allowed;
  } cases[] = {
      {"placeholder of the slot's hour", {{"Hour", "%h"}}, {}, {"Ten"}},
      {"negated placeholder", {{"Hour", "!%h"}}, {}, {"Eleven", "Umlaut", "Untagged"}},
      {"plain value", {{"Mood", "calm"}}, {}, {"Eleven"}},
      {"expression with an inline modifier", {{"Mood", "~(?i)^calm$"}}, {}, {"Ten", "Eleven"}},
      {"expression with a Unicode class", {{"Mood", "~^\\p{Lu}"}}, {}, {"Ten", "Umlaut"}},
      {"expression for not empty", {{"Mood", "!~^$"}}, {}, {"Ten", "Eleven", "Umlaut"}},
      {"soft value in any case of any alphabet", {}, {{"äRGER", "i", 0, 1}}, {"Umlaut"}},
      {"soft value in any case, negated", {}, {{"ärger", "i!", 0, 1}}, {"Ten", "Eleven", "Untagged"}},
      {"soft expression", {}, {{"(?i)^CALM$", "~", 0, 1}}, {"Ten", "Eleven"}},
  };
  for (const auto& c : cases) {
    std::vector<TSoftAttributeFilter> soft;
    // The penalty of 0 makes the soft filter exclude items instead of merely ranking them down;
    // without that, a title outside the allowed set could legitimately be picked.
    if (!c.Soft.empty()) soft.push_back({"Mood", 1, 0, c.Soft});
    std::set<std::string> picked;
    for (uint64_t seed = 0; seed < 12; ++seed) {
      IPlaylistItemPtr item, opener, closer;
      Generator(seed)->PickFromFolder(music, false, pitUnknown, c.Hard, soft, "", false, 0, 0, fSlot, item, opener,
                                      closer);
      picked.insert(item->GetTitle());
    }
    // A pick that finds nothing puts its error text into the title. That text is in none of the
    // allowed sets, so such a failure shows up here too although the return value is not looked
    // at.
    for (const auto& title : picked) EXPECT_TRUE(c.Allowed.contains(title)) << c.Name << ": " << title;
  }
}

// ------------------------------------------------------------ sub-playlists

class PlaylistGeneratorSubPlaylists : public PlaylistGenerator {
 protected:
  // Sub-playlist 1 of the slot: dummies with these titles.
  void SaveSub(TDateTime iSlot, const std::vector<std::string>& iTitles, int iSubPlaylist = 1) {
    auto hour = fLibrary.fInstance.GetFactory().CreatePlaylist();
    for (const auto& title : iTitles) {
      auto item = fLibrary.fInstance.GetFactory().CreateDummyPlaylistItem();
      item->SetTitle(title);
      hour->Add(item);
    }
    fLibrary.Access()->SavePlaylist("1", iSlot, iSubPlaylist, hour);
  }
  // Describes an entry that reads sub-playlist 1. The offset moves the hour it reads from relative
  // to the slot, so -1 reads what was saved for nine o'clock, and iReset makes a "next" entry
  // start again at the first item.
  static TDBGeneratorTemplateItem Sub(const std::string& iClass, bool iReset = false, int iOffset = 0) {
    auto item = GeneratorTemplateItem(iClass);
    item.SubPlaylist = 1;
    item.Reset = iReset;
    item.HourOffset = iOffset;
    return item;
  }
  std::vector<std::string> Titles() { return GenTitles(Generator()->GenerateSinglePlaylist("1", "", "", fSlot, 3600)); }
};

TEST_F(PlaylistGeneratorSubPlaylists, NextItemsConsumeTheSubPlaylistUnlessReset) {
  SaveSub(fSlot, {"First", "Second"});
  SaveSub(fSlot - 1.0 / 24, {"Earlier"});
  AddHour("1", {Sub("NextFromSubPlaylist"), Sub("NextFromSubPlaylist"), Sub("NextFromSubPlaylist")});
  // Each plain "next" entry takes the item after the one before it, so the third finds the
  // two-item hour used up. With reset, as in the next layout, the same first item comes twice.
  EXPECT_EQ(Titles(), (std::vector<std::string>{"First", "Second", "Sub-playlist 1 is empty."}));
  AddHour("1", {Sub("NextFromSubPlaylist", true), Sub("NextFromSubPlaylist", true)});
  EXPECT_EQ(Titles(), (std::vector<std::string>{"First", "First"}));
  AddHour("1", {Sub("NextFromSubPlaylist", false, -1), Sub("AllFromSubPlaylist"), Sub("AllFromSubPlaylist")});
  // The first entry reads the hour before the slot. The two "all" entries each deliver the
  // complete hour, so taking all items this way does not use them up.
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Earlier", "First", "Second", "First", "Second"}));
}

TEST_F(PlaylistGeneratorSubPlaylists, ContainerTakesTheWholeSubPlaylist) {
  SaveSub(fSlot, {"First", "Second"});
  auto container = Sub("SubPlaylistContainer");
  container.Title = "Show";
  AddHour("1", {container, Sub("NextFromSubPlaylist")});
  auto playlist = Generator()->GenerateSinglePlaylist("1", "", "", fSlot, 3600);
  ASSERT_EQ(playlist->GetCount(), 2);
  auto packed = std::dynamic_pointer_cast<IContainerPlaylistItem>(playlist->GetItem(0));
  ASSERT_TRUE(packed);
  EXPECT_EQ(packed->GetTitle(), "Show");
  EXPECT_EQ(GenTitles(packed->GetPlaylist()), (std::vector<std::string>{"First", "Second"}));
  // Unlike the "all" entry, the container does consume the sub-playlist, and the "next" entry
  // after it finds nothing left.
  EXPECT_EQ(playlist->GetItem(1)->GetTitle(), "Sub-playlist 1 is empty.");
}

TEST_F(PlaylistGeneratorSubPlaylists, RegionMappingPicksOrSwapsRegions) {
  auto hour = fLibrary.fInstance.GetFactory().CreatePlaylist();
  auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(
      fLibrary.fInstance.GetFactory().CreateRegionContainerPlaylistItem());
  ASSERT_TRUE(regions);
  for (int r = 1; r <= 3; ++r) {
    auto item = fLibrary.fInstance.GetFactory().CreateDummyPlaylistItem();
    item->SetTitle("Region " + std::to_string(r));
    regions->GetContent(static_cast<uint8_t>(r))->Add(item);
  }
  regions->SetTitle("Local news");
  hour->Add(regions);
  fLibrary.Access()->SavePlaylist("1", fSlot, 1, hour);
  // Replaces hour "1" and generates it anew for each mapping, reading the same stored region
  // container. The title has to survive in both forms, whether or not the result is still a region
  // container.
  auto mapped = [&](const std::string& iMapping) {
    auto item = Sub("AllFromSubPlaylist");
    item.RegionMapping = iMapping;
    AddHour("1", {item});
    auto playlist = Generator()->GenerateSinglePlaylist("1", "", "", fSlot, 3600);
    EXPECT_EQ(playlist->GetCount(), 1);
    EXPECT_EQ(playlist->GetItem(0)->GetTitle(), "Local news");
    return playlist->GetItem(0);
  };
  auto plain = std::dynamic_pointer_cast<IContainerPlaylistItem>(mapped("2"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(GenTitles(plain->GetPlaylist()), (std::vector<std::string>{"Region 2"}));
  // The place in the list is the target region and the number there is the source, so "2,1" puts
  // region 2 into region 1 and the reverse. A list of one number, as above, leaves nothing to
  // split, and an ordinary container comes back. Region 3 is not in the list and may be absent or
  // empty.
  auto swapped = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(mapped("2,1"));
  ASSERT_TRUE(swapped);
  EXPECT_EQ(GenTitles(swapped->GetContent(1)), (std::vector<std::string>{"Region 2"}));
  EXPECT_EQ(GenTitles(swapped->GetContent(2)), (std::vector<std::string>{"Region 1"}));
  EXPECT_FALSE(swapped->HasContent(3) && swapped->GetContent(3)->GetCount() > 0);
}

TEST_F(PlaylistGeneratorSubPlaylists, RegionFillerReachesRegionContainersInsideContainers) {
  std::string fillers = fLibrary.AddFolder("Fillers");
  fLibrary.AddItems({{"Bed", "", pitBed, 600}}, {fillers});
  auto hour = fLibrary.fInstance.GetFactory().CreatePlaylist();
  auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(
      fLibrary.fInstance.GetFactory().CreateRegionContainerPlaylistItem());
  ASSERT_TRUE(regions);
  // The first region container has a fill method of its own and the second has none. Both must
  // receive the filler, but only the second may be given the default method; the stored choice of
  // the first has to stay.
  regions->SetAutoFillMethod(afmFillerFadeIn);
  hour->Add(regions);
  hour->Add(fLibrary.fInstance.GetFactory().CreateRegionContainerPlaylistItem());
  fLibrary.Access()->SavePlaylist("1", fSlot, 1, hour);
  auto item = Sub("SubPlaylistContainer");
  item.RegionContainerFillerFolder = fillers;
  AddHour("1", {item});
  auto playlist = Generator()->GenerateSinglePlaylist("1", "", "", fSlot, 3600);
  auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(playlist->GetItem(0));
  ASSERT_TRUE(container);
  auto inner = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(container->GetPlaylist()->GetItem(0));
  ASSERT_TRUE(inner);
  ASSERT_TRUE(inner->GetFiller());
  EXPECT_EQ(inner->GetFiller()->GetTitle(), "Bed");
  EXPECT_EQ(inner->GetAutoFillMethod(), afmFillerFadeIn);  // kept
  auto second = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(container->GetPlaylist()->GetItem(1));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->GetAutoFillMethod(), afmFillerFadeOut);
  EXPECT_EQ(second->GetFiller()->GetTitle(), "Bed");
}

// ------------------------------------------------------------ music templates

class PlaylistGeneratorMusic : public PlaylistGenerator {
 protected:
  void SetUp() override {
    // The base has to run first, since it creates the template store that SetBlock and AddHour
    // write to.
    PlaylistGenerator::SetUp();
    fMusic = fLibrary.AddFolder("Music");
    fSongs = AddSongs(fMusic, 3, 100);
  }
  // Block 1 of template "m" with the three songs as specific entries.
  void SetBlock(TDBMusicBlockMode iMode) {
    TDBGeneratorMusicTemplate music;
    music.ID = "m";
    music.Name = "M";
    // Blocks are numbered from 1 in templates and messages, but the array starts at 0, so block 1
    // is Blocks[0]. The assignment at the end replaces the whole template "m", including changes a
    // test made to it before.
    music.Blocks[0].Mode = iMode;
    for (const auto& id : fSongs) {
      TDBMusicBlockEntry entry;
      entry.Mode = imSpecificItem;
      entry.Item = id;
      music.Blocks[0].Entries.push_back(entry);
    }
    fTemplates->Music["m"] = music;
  }
  static TDBGeneratorTemplateItem Music(const std::string& iClass, int iBlock = 1, double iDuration = 0) {
    auto item = GeneratorTemplateItem(iClass);
    item.Block = iBlock;
    item.Duration = iDuration;
    return item;
  }
  std::vector<std::string> Titles(const std::string& iMusicTemplate = "m") {
    return GenTitles(Generator()->GenerateSinglePlaylist("1", iMusicTemplate, "", fSlot, 3600));
  }

  std::string fMusic;
  std::vector<std::string> fSongs;
};

TEST_F(PlaylistGeneratorMusic, OneSongItemsWalkTheBlockByMode) {
  const std::string noneLeft = "Music template \"M\", block 1, has no items left.";
  // Four entries over a block of three songs make the end of the block visible: in exact mode the
  // fourth has nothing left, and in repeating mode it starts over with "Song 0".
  AddHour("1", std::vector<TDBGeneratorTemplateItem>(4, Music("MusicOneSong")));
  SetBlock(mbmExact);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Song 0", "Song 1", "Song 2", noneLeft}));
  SetBlock(mbmExactRepeat);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Song 0", "Song 1", "Song 2", "Song 0"}));
}

TEST_F(PlaylistGeneratorMusic, BlockItemsPlayTheUnusedEntriesInOrder) {
  SetBlock(mbmExact);
  // The single song takes the first entry of the block, and the block entry then plays just the
  // two that remain. If the two kept separate positions, "Song 0" would come twice.
  AddHour("1", {Music("MusicOneSong"), Music("MusicBlock")});
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Song 0", "Song 1", "Song 2"}));
}

TEST_F(PlaylistGeneratorMusic, FillOverExactRepeatCyclesThroughTheBlock) {
  SetBlock(mbmExactRepeat);
  // Six songs of 100 seconds reach 600, which is short of 650, so a seventh is added and the fill
  // runs over its target rather than ending early.
  AddHour("1", {Music("MusicFill", 1, 650)});
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Song 0", "Song 1", "Song 2", "Song 0", "Song 1", "Song 2", "Song 0"}));
}

TEST_F(PlaylistGeneratorMusic, RandomModeSuitsFillsButNotBlocks) {
  SetBlock(mbmRandom);
  AddHour("1", {Music("MusicBlock")});
  EXPECT_EQ(Titles(), (std::vector<std::string>{
                          "Mode \"Random\" and \"Music block\" are not compatible. Use \"Fill with music\" instead."}));
  // For 250 seconds the fill needs three songs, exactly one round of the block. The order is
  // random, so the check asks only that each song comes once before one is repeated.
  AddHour("1", {Music("MusicFill", 1, 250)});
  auto titles = Titles();
  ASSERT_EQ(titles.size(), 3u);
  EXPECT_EQ(std::set<std::string>(titles.begin(), titles.end()).size(), 3u);  // one cycle: each song once
}

TEST_F(PlaylistGeneratorMusic, BlockNumbersAndMissingTemplatesFailWhereUsed) {
  SetBlock(mbmExact);
  auto dummy = GeneratorTemplateItem("Dummy");
  dummy.ItemTitle = "Talk";
  AddHour("1", {dummy});
  EXPECT_EQ(Titles(""), (std::vector<std::string>{"Talk"}));
  // The entry with the invalid number leaves an error item and uses up no song, so the entry after
  // it still starts with "Song 0".
  AddHour("1", {dummy, Music("MusicOneSong", 17), Music("MusicOneSong")});
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Talk", "Invalid block number: 17", "Song 0"}));
  // The template is loaded before the block number is looked at.
  EXPECT_EQ(Titles(""),
            (std::vector<std::string>{"Talk", "No music template was specified", "No music template was specified"}));
}

TEST_F(PlaylistGeneratorMusic, NoOverrunEntriesNeverExceedTheTimeLeft) {
  std::string mixed = fLibrary.AddFolder("Mixed");
  std::vector<TGeneratorTestItem> items;
  // The durations run from 60 to 553 seconds in steps of 17, so the choice narrows as the time is
  // used up. After the longest, 447 seconds remain and nothing above 434 fits.
  for (int i = 0; i < 30; ++i)
    items.emplace_back("Mixed " + std::to_string(i), "Mixed Artist " + std::to_string(i), pitMusic, 60 + 17 * i);
  fLibrary.AddItems(items, {mixed});
  TDBGeneratorMusicTemplate music;
  music.ID = "m";
  music.Name = "M";
  music.Blocks[0].Mode = mbmExactRepeat;
  TDBMusicBlockEntry entry;
  entry.Folder = mixed;
  entry.NoOverrun = true;
  music.Blocks[0].Entries.push_back(entry);
  fTemplates->Music["m"] = music;
  AddHour("1", {Music("MusicFill", 1, 1000)});
  auto items2 = GenItems(Generator()->GenerateSinglePlaylist("1", "m", "", fSlot, 3600));
  double total = 0;
  for (const auto& placed : items2) {
    // The fill ends in error items once no song is short enough. What comes after the first of
    // them says nothing about overrun, so the sum stops there.
    if (placed.Error) break;  // nothing short enough is left
    EXPECT_LE(placed.Duration, 1000 - total) << placed.Title;
    total += placed.Duration;
  }
  EXPECT_GT(total, 0);
  EXPECT_LE(total, 1000);
}

TEST_F(PlaylistGeneratorMusic, FillPlaceholdersDoNotCountAsPlayedTitles) {
  SetBlock(mbmExactRepeat);
  std::string other = fLibrary.AddFolder("Other");
  // The two candidates compete in the second hour. "Zzz" carries a penalty through the artist of
  // "Song 0"; "Dummy" has the title of a placeholder item and would carry one as well if the
  // fill's placeholders were recorded as played.
  fLibrary.AddItems({{"Dummy", "Elsewhere"}, {"Zzz", "Song Artist 0"}}, {other});
  fLibrary.SetFolderConfig(other, "SchedulerSettingsOverride", "on");
  fLibrary.SetFolderConfig(other, "Variance", "0");
  AddHour("1", {Music("MusicFill", 1, 100)});
  AddHour("2", {GeneratorTemplateItem("Random", other)});
  // Both hours come from one generator and nothing is saved in between, so the second can know
  // what the first placed only through the generator itself.
  auto generator = Generator();
  EXPECT_EQ(GenTitles(generator->GenerateSinglePlaylist("1", "m", "", fSlot, 3600)),
            (std::vector<std::string>{"Song 0"}));
  // "Zzz" shares the artist heard an hour ago; nothing titled "Dummy" was placed.
  EXPECT_EQ(GenTitles(generator->GenerateSinglePlaylist("2", "m", "", fSlot + 1.0 / 24, 3600)),
            (std::vector<std::string>{"Dummy"}));
}

// An outside scheduler: block 1 has two songs, every other block fails.
class TGenFakeScheduler : public test::TTitlingExtImporter {
  SKARVEL_CLASS(TGenFakeScheduler, test::TTitlingExtImporter)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("GenFakeScheduler"); }
  using test::TTitlingExtImporter::TTitlingExtImporter;
  IPlaylistPtr GetPlaylist(TDateTime, int iBlock, int, const IItemLookupPtr&, TFileImportTasks) override {
    // The text of this exception becomes the title of the error item when a block has no other
    // source, so the expected list below depends on its wording.
    if (iBlock != 1) throw Exception("no schedule for block " + std::to_string(iBlock));
    IPlaylistPtr list = Instance().GetFactory().CreatePlaylist();
    for (const char* title : {"Outside 1", "Outside 2"}) {
      auto item = Instance().GetFactory().CreateDummyPlaylistItem();
      item->SetTitle(title);
      item->SetItemType(pitMusic);
      list->Add(item);
    }
    return list;
  }
};

TEST_F(PlaylistGeneratorMusic, OutsideSchedulesFeedExternalAndHybridBlocks) {
  TFactoryRegistry classes;
  classes.RegisterClass<TGenFakeScheduler>(IExtPlaylistImporter::IID);
  // RegisterClass is called on the concrete factory. The cast to a reference throws std::bad_cast
  // if the library should use another implementation, so the test fails here and not later with an
  // unknown importer.
  auto& factory = dynamic_cast<TFactory&>(fLibrary.fInstance.GetFactory());
  for (const auto& c : classes.GetClasses(IExtPlaylistImporter::IID))
    factory.RegisterClass(IExtPlaylistImporter::IID, c, 0);
  SetBlock(mbmExactRepeat);
  auto& music = fTemplates->Music["m"];
  music.ImportSettings = JSONToPersistentStorage(R"({"ExtSource": "GenFakeScheduler"})");
  // The blocks are copied before their sources are set, so all three hold the same three songs.
  // That makes the difference clear: the hybrid block falls back to its songs, while the external
  // one reports the failed import although it has entries too.
  music.Blocks[1] = music.Blocks[0];
  music.Blocks[2] = music.Blocks[0];
  music.Blocks[0].Source = msExternal;  // block 1: imported
  music.Blocks[1].Source = msHybrid;    // block 2: the import fails, the entries stand in
  music.Blocks[2].Source = msExternal;  // block 3: the import fails
  AddHour("1", {Music("MusicOneSong", 1), Music("MusicOneSong", 1), Music("MusicOneSong", 1), Music("MusicOneSong", 2),
                Music("MusicOneSong", 3)});
  // The import for block 1 has two items, so its third entry is told that none are left. The songs
  // stored in that block are not used even then, because its source is external only.
  EXPECT_EQ(Titles(),
            (std::vector<std::string>{"Outside 1", "Outside 2", "Music template \"M\", block 1, has no items left.",
                                      "Song 0", "no schedule for block 3"}));
}

// ------------------------------------------------------------ transitions

class PlaylistGeneratorTransitions : public PlaylistGenerator {
 protected:
  void SetUp() override {
    PlaylistGenerator::SetUp();
    fMusic = fLibrary.AddFolder("Music");
    fJingles = fLibrary.AddFolder("Jingles");
    std::vector<TGeneratorTestItem> jingles;
    // All jingles share the title "J", which is how Pattern recognises a transition no matter
    // which one was picked.
    for (int i = 0; i < 4; ++i) jingles.emplace_back("J", "Station", pitJingle, 5);
    fLibrary.AddItems(jingles, {fJingles});
    fSongs = AddSongs(fMusic, 6, 100);
  }
  TDBGeneratorTemplateItem Song(int i, TTiming iTiming = timNormal) {
    auto item = GeneratorTemplateItem("Specific");
    item.Item = fSongs[i];
    item.Timing = iTiming;
    return item;
  }
  TDBGeneratorTemplateItem Talk() {
    auto item = GeneratorTemplateItem("Dummy");
    item.ItemTitle = "Talk";
    item.ItemType = pitVoice;
    return item;
  }
  TDBGeneratorTransitionRule Rule(int iCount) {
    TDBGeneratorTransitionRule rule;
    rule.MusicItemCount = iCount;
    rule.Folder = fJingles;
    return rule;
  }
  // The hour's items as S (song), J (jingle), T (talk), E (error).
  std::string Pattern(const std::vector<TDBGeneratorTransitionRule>& iRules) {
    // Sets the rules as transition template "t" and writes one letter per item. Errors are tested
    // before titles, and whatever is neither an error, "J" nor "Talk" counts as a song, so a
    // transition drawn from the music folder shows as S.
    fTemplates->Transitions["t"] = {"t", "T", iRules};
    std::string result;
    for (const auto& placed : GenItems(Generator()->GenerateSinglePlaylist("1", "", "t", fSlot, 3600)))
      result += placed.Error ? 'E' : placed.Title == "J" ? 'J' : placed.Title == "Talk" ? 'T' : 'S';
    return result;
  }

  std::string fMusic, fJingles;
  std::vector<std::string> fSongs;
};

TEST_F(PlaylistGeneratorTransitions, CountsSongsSinceTheRunStartOrTheLastTransition) {
  AddHour("1", {Song(0), Song(1), Song(2), Song(3), Song(4), Talk(), Song(5)});
  // A transition stands only between two songs: none appears beside the talk or at the end of the
  // hour. With a count of 2 the first needs two songs before it, the next two more after it, and
  // the talk starts the count again, so the last song has none.
  EXPECT_EQ(Pattern({Rule(1)}), "SJSJSJSJSTS");
  EXPECT_EQ(Pattern({Rule(2)}), "SSJSSJSTS");
}

TEST_F(PlaylistGeneratorTransitions, ErrorItemsNeitherCountNorBreakARun) {
  auto broken = GeneratorTemplateItem("Unknown");
  AddHour("1", {Song(0), broken, Song(1)});
  // The song before the error still counts, so the transition is due, and it is placed directly in
  // front of the next song, after the error item.
  EXPECT_EQ(Pattern({Rule(1)}), "SEJS");
}

TEST_F(PlaylistGeneratorTransitions, MinAheadCountNeedsEnoughSongsAhead) {
  auto rule = Rule(1);
  rule.MinAheadCount = 3;
  AddHour("1", {Song(0), Song(1), Song(2), Song(3), Talk(), Song(4), Song(5)});
  // After the first song three more follow before the talk, so a transition is allowed. After the
  // second only two are left, and the talk ends the run, so the songs behind it do not help to
  // reach three.
  EXPECT_EQ(Pattern({rule}), "SJSSSTSS");
}

TEST_F(PlaylistGeneratorTransitions, ArtistMatchFallsBackToTheNextRule) {
  auto matching = Rule(1);
  matching.MatchArtist = true;
  matching.Folder = fMusic;  // has no item by the artist of the next song except that song itself
  auto plain = Rule(1);
  AddHour("1", {Song(0), Song(1)});
  // Song 1's artist has exactly one song: the pick finds it, so the first rule applies.
  EXPECT_EQ(Pattern({matching, plain}), "SSS");
  // The rename touches items of type Music only, so the jingles keep the artist "Station". The
  // matching rule now looks among the jingles, finds none by the next song's artist, and the plain
  // rule supplies the J.
  fLibrary.Run("UPDATE items SET artist='Nobody' WHERE type='Music'");
  fTemplates->Transitions.clear();
  matching.Folder = fJingles;
  EXPECT_EQ(Pattern({matching, plain}), "SJS");
}

TEST_F(PlaylistGeneratorTransitions, TransitionTimingFollowsItsNeighbours) {
  // Four songs with a transition in each gap give seven items, the transitions at the odd
  // positions. The second stands between a hard-timed and a fixed song and follows the one after
  // it.
  AddHour("1", {Song(0), Song(1, timHard), Song(2, timFixed), Song(3)});
  fTemplates->Transitions["t"] = {"t", "T", {Rule(1)}};
  auto items = GenItems(Generator()->GenerateSinglePlaylist("1", "", "t", fSlot, 3600));
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[1].Timing, timBacktimed);  // before a hard-timed song
  EXPECT_EQ(items[3].Timing, timFixed);      // before a fixed song
  EXPECT_EQ(items[5].Timing, timFixed);      // after a fixed song
}

// ------------------------------------------------------------ log and reproducibility

TEST_F(PlaylistGenerator, LogLinesCarryTheTimeAndSayWhyEachPickWasMade) {
  // A library of its own, made and dropped while the virtual clock rules its
  // threads, beside the fixture's library whose threads began on the real clock.
  auto clock = std::make_shared<TVirtualClock>(GeneratorTestSlot(2026, 3, 1, 12));
  // Declared before the library and the generator, so that they are destroyed first, while the
  // virtual clock is still in force.
  TClockScope scope(clock);
  TGeneratorTestLibrary library;
  std::string music = library.AddFolder("Music");
  auto ids = library.AddItems({{"Heard", "Band", pitMusic, 200}, {"Fresh", "Other", pitMusic, 200}}, {music});
  library.AddHistory(ids[0], fSlot - 2.0 / 24);
  TDBGeneratorOptions options;
  options.Seed = 7;
  auto generator =
      std::make_unique<TDBPlaylistGenerator>(library.fInstance, library.Access(), "1", fSlot, fLogFile, options);
  // The clock moves only when told to. The first line of the log therefore has the stamp 000000,
  // and the lines of the pick carry 001500, counted from when the generator began.
  clock->Advance(1500);
  IPlaylistItemPtr item, opener, closer;
  generator->PickFromFolder(music, false, pitUnknown, {}, {}, "", false, 0, 0, fSlot, item, opener, closer);
  generator.reset();
  auto lines = GenReadLines(fLogFile);
  // A stamp has at least six digits and is followed by two spaces; the second form admits a line
  // with no text after it.
  const std::regex format("^\\d{6,}  .*$|^\\d{6,}  $");
  for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, format)) << line;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "000000  Scheduler initializing");
  auto has = [&](const std::string& iText) {
    // Cuts off six digits and two spaces before comparing. A stamp of seven digits would shift the
    // text, and a line of fewer than eight characters would make substr throw.
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.substr(8) == iText; });
  };
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("001500  "); }));
  EXPECT_TRUE(has("Track separation penalty is 2"));  // heard two hours ago, separation 3, penalty 2 per hour
  EXPECT_TRUE(has("Artist separation for \"BAND\" is 2"));
  EXPECT_TRUE(has("Picked: ID " + ids[1] + ", artist \"Other\", title \"Fresh\""));
}

TEST_F(PlaylistGenerator, SameSeedSameLibrarySameHours) {
  std::string music = fLibrary.AddFolder("Music");
  std::vector<TGeneratorTestItem> items;
  for (int i = 0; i < 300; ++i)
    items.emplace_back("T" + std::to_string(i), "A" + std::to_string(i % 60), pitMusic, 150 + i % 90);
  fLibrary.AddItems(items, {music});
  auto fill = GeneratorTemplateItem("RandomFill", music);
  fill.Infinite = true;
  AddHour("1", {GeneratorTemplateItem("Random", music), fill});
  auto day = [&](std::optional<uint64_t> iSeed) {
    // One generator runs through all six hours, so each hour depends on the picks before it, and a
    // single deviation would spread through the rest of the list. Nothing is saved to the library,
    // so a second run starts from the same state as the first.
    auto generator = Generator(iSeed);
    std::vector<std::string> ids;
    for (int h = 0; h < 6; ++h)
      for (const auto& placed : GenItems(generator->GenerateSinglePlaylist("1", "", "", fSlot + h / 24.0, 3600)))
        ids.push_back(placed.ID);
    return ids;
  };
  auto first = day(11);
  EXPECT_EQ(day(11), first);
  // Guards against a seed that is ignored, which would satisfy the check above just as well. With
  // 300 songs to choose from over six hours, two seeds agreeing by chance is practically ruled
  // out.
  EXPECT_NE(day(12), first);
}

}  // namespace
}  // namespace skarvel
