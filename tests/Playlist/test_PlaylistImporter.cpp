/*
 * Checks how a playlist importer splits a loaded list into hours and blocks, caches the parts,
 * reads a time slot from a file name and reports files that give no item. A small importer takes
 * its lists from a map in place of the disk and counts its loads, so a test can tell a cached
 * answer from a new read. Split modes are tried directly through SplitPlaylist first, then through
 * the hour and block calls, which need their modes set beforehand.
 */
#include <gtest/gtest.h>

#include "PlaylistFixtures.h"
#include "Classes/core/SkarvelTypes.h"
#include "Playlist/ErrorPlaylistItem.h"
#include "Playlist/PlaylistImporter.h"

namespace skarvel::test {
namespace {

// Reads "files" from a table of titles; each title "@..." has a hard fixed time.
class TTableImporter : public TBasePlaylistImporter {
  SKARVEL_CLASS(TTableImporter, TBasePlaylistImporter)
 public:
  using TBasePlaylistImporter::TBasePlaylistImporter;
  // Keyed by the name passed to the load. A name that is not in the map raises std::out_of_range
  // through at().
  std::map<std::string, std::vector<std::string>> Files;
  // Rises by one with each real load and stays the same when a part is served from the cache.
  int Loads = 0;
  using TBasePlaylistImporter::CreateItemFromFile;

 protected:
  IPlaylistPtr DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr&) override {
    ++Loads;
    IPlaylistPtr list = Instance().GetFactory().CreatePlaylist();
    for (const std::string& title : Files.at(iFilename)) {
      auto item = CreateInstanceObject<TTimingItem>(Instance());
      item->SetTitle(title);
      // The duration split relies on this value: two items of 600 seconds fill the limit of 20:00.
      item->SetDuration(600);
      if (title[0] == '@') item->SetTiming(timHard);
      list->Add(item);
    }
    return list;
  }
};

class PlaylistImporter : public PlaylistTestBase {
 protected:
  PlaylistImporter() { fInstance.PlaylistFactory().RegisterClass<TErrorPlaylistItem>(IPlaylistItem::IID); }
  std::shared_ptr<TTableImporter> fImporter = CreateInstanceObject<TTableImporter>(fInstance);

  static std::vector<std::string> Titles(const IPlaylistPtr& iList) {
    std::vector<std::string> result;
    for (int i = 0; i < iList->GetCount(); ++i) result.push_back(iList->GetItem(i)->GetTitle());
    return result;
  }
  // Stores the titles under "x", loads them through the importer and returns the titles by part
  // key. iFirstKey is the number of the first part. Keys without a part are simply missing from
  // the map.
  std::map<int, std::vector<std::string>> Split(const std::vector<std::string>& iTitles, TPlaylistSplitMode iMode,
                                                const std::string& iParameter, int iFirstKey = 0) {
    fImporter->Files["x"] = iTitles;
    TPlaylistParts parts;
    SplitPlaylist(fInstance, fImporter->LoadPlaylist("x", nullptr), iMode, iFirstKey, parts, iParameter);
    std::map<int, std::vector<std::string>> result;
    for (auto& [key, part] : parts) result[key] = Titles(part);
    return result;
  }
};

using TParts = std::map<int, std::vector<std::string>>;

TEST_F(PlaylistImporter, SplitModesCutWhereTheirRuleSays) {
  // The leading NEWS opens no part, so "a" has key 0. The two NEWS in a row use up key 1 without
  // giving it an item, so "b" gets key 2 and key 1 is missing.
  EXPECT_EQ(Split({"NEWS", "a", "NEWS", "NEWS", "b"}, smTitleRemove, "NEWS"), (TParts{{0, {"a"}}, {2, {"b"}}}));
  EXPECT_EQ(Split({"a NEWS", "b", "NEWS", "c"}, smExactTitleRemove, "NEWS"), (TParts{{0, {"a NEWS", "b"}}, {1, {"c"}}}));
  // In the modes that do not remove, the matching item stays and becomes the first of the new
  // part. "NEWS 9" matches here, but not in the exact mode below.
  EXPECT_EQ(Split({"a", "NEWS 9", "b"}, smTitle, "NEWS"), (TParts{{0, {"a"}}, {1, {"NEWS 9", "b"}}}));
  EXPECT_EQ(Split({"a", "NEWS 9", "NEWS"}, smExactTitle, "NEWS", 1), (TParts{{1, {"a", "NEWS 9"}}, {2, {"NEWS"}}}));
  EXPECT_EQ(Split({"@a", "b", "@c", "d"}, smFixedTime, ""), (TParts{{0, {"@a", "b"}}, {1, {"@c", "d"}}}))
      << "a fixed first item opens no empty part";
  // a and b add up to 1200 seconds, which is just 20:00, so c is the first item that no longer
  // fits.
  EXPECT_EQ(Split({"a", "b", "c"}, smDuration, "20:00"), (TParts{{0, {"a", "b"}}, {1, {"c"}}}));
  EXPECT_EQ(Split({"a", "b"}, smNone, ""), (TParts{{0, {"a", "b"}}}));
}

TEST_F(PlaylistImporter, InvalidSplitParametersAreRefused) {
  // The inner catch checks the text and raises again. Without that the outer check would see no
  // exception and fail.
  EXPECT_THROW(
      {
        try {
          Split({"a"}, smDuration, "0:00");
        } catch (const std::exception& e) {
          EXPECT_STREQ(e.what(), "When splitting by duration, a valid duration must be specified.");
          throw;
        }
      },
      std::exception);
  for (TPlaylistSplitMode mode : {smTitle, smExactTitle, smTitleRemove, smExactTitleRemove})
    EXPECT_THROW(Split({"a"}, mode, ""), std::exception);
}

TEST_F(PlaylistImporter, HoursAndBlocksAreCutOncePerFileAndHour) {
  // The fixed times cut the day into hour 0 with @h0, x and hour 1 with the rest. BLOCK then cuts
  // hour 1 into block 1 with @h1, block 2 with y and block 3 with z. Hours count from 0 here and
  // blocks from 1.
  fImporter->Files["day"] = {"@h0", "x", "@h1", "BLOCK", "y", "BLOCK", "z"};
  fImporter->Files["other"] = {"@o"};
  fImporter->SetHourSplitMode(smFixedTime);
  fImporter->SetBlockSplitMode(smExactTitleRemove);
  fImporter->SetBlockSplitParameter("BLOCK");

  IPlaylistPtr hour1 = fImporter->LoadPlaylistHour("day", 1, nullptr);
  EXPECT_EQ(Titles(hour1), (std::vector<std::string>{"@h1", "BLOCK", "y", "BLOCK", "z"}));
  EXPECT_EQ(fImporter->LoadPlaylistHour("day", 1, nullptr), hour1) << "a cached part is the same object";
  EXPECT_EQ(fImporter->LoadPlaylistHour("day", 5, nullptr)->GetCount(), 0);
  EXPECT_EQ(fImporter->Loads, 1);

  EXPECT_EQ(Titles(fImporter->LoadPlaylistBlock("day", 1, 2, nullptr)), (std::vector<std::string>{"y"}));
  EXPECT_EQ(Titles(fImporter->LoadPlaylistBlock("day", 1, 3, nullptr)), (std::vector<std::string>{"z"}));
  EXPECT_EQ(Titles(fImporter->LoadPlaylistBlock("day", 0, 1, nullptr)), (std::vector<std::string>{"@h0", "x"}));
  // Blocks of two different hours were cut from the single load made above.
  EXPECT_EQ(fImporter->Loads, 1);
  // Hour -1 asks for blocks of the undivided file, so block 1 runs across the hour border up to
  // the first BLOCK.
  EXPECT_EQ(Titles(fImporter->LoadPlaylistBlock("day", -1, 1, nullptr)),
            (std::vector<std::string>{"@h0", "x", "@h1"}));
  EXPECT_EQ(fImporter->Loads, 2) << "blocks of the whole file load it again";

  EXPECT_EQ(Titles(fImporter->LoadPlaylistHour("other", 0, nullptr)), (std::vector<std::string>{"@o"}));
  EXPECT_EQ(fImporter->Loads, 3);
}

TEST_F(PlaylistImporter, AutomaticSplitNeedsAnImporterThatFiltersItself) {
  // The file exists in the map, so the errors below come from the split modes that were not set.
  // The load count of 0 shows that the refusal comes before reading.
  fImporter->Files["day"] = {"a"};
  try {
    fImporter->LoadPlaylistHour("day", 0, nullptr);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Automatic splitting of hours is not supported for this file type.");
  }
  try {
    fImporter->LoadPlaylistBlock("day", 0, 1, nullptr);
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Automatic splitting of blocks is not supported for this file type.");
  }
  EXPECT_EQ(fImporter->Loads, 0);
}

TEST_F(PlaylistImporter, ScheduleFileNamesGiveTheirSlot) {
  // The style decides how digits are read: eight digits are year, month and day in 20240517 as a
  // day, but a two-digit year, month, day and hour in 24051700 as an hour. Two-digit years fall in
  // this century, so 20 gives 2020.
  struct TCase {
    std::string Name;
    TPlaylistImportStyle Style;
    bool Fits;
    TDateTimeParts Slot;
    int Block;
  } cases[] = {
      {R"(C:\plans\2024-05-17-08-2.csv)", isBlock, true, {2024, 5, 17, 8}, 2},
      {"/plans/2024051708-12.txt", isBlock, true, {2024, 5, 17, 8}, 12},
      {"/plans/24-05-17-23-1.csv", isBlock, true, {2024, 5, 17, 23}, 1},
      {"/plans/240517.csv", isDay, true, {2024, 5, 17}, 0},
      {"/plans/20240517.csv", isDay, true, {2024, 5, 17}, 0},
      {"/plans/2024-05-17.csv", isDay, true, {2024, 5, 17}, 0},
      {"/plans/24-05-17.csv", isDay, true, {2024, 5, 17}, 0},
      {"/plans/200517.csv", isDay, true, {2020, 5, 17}, 0},
      {"/plans/2024051713.csv", isHour, true, {2024, 5, 17, 13}, 0},
      {"/plans/2024-05-17-13.csv", isHour, true, {2024, 5, 17, 13}, 0},
      {"/plans/24051700.csv", isHour, true, {2024, 5, 17, 0}, 0},
      // A day's name is no hour's: its last part is the day, not an hour.
      {"/plans/2024-05-17.csv", isHour, false, {}, 0},
      {"/plans/240517.csv", isHour, false, {}, 0},
      {"/plans/2024-05-17-08.csv", isDay, false, {}, 0},
      {"/plans/2024-05-17-08.csv", isBlock, false, {}, 0},
      {"/plans/2024-0517.csv", isDay, false, {}, 0},
      {"/plans/2024-05-17 copy.csv", isDay, false, {}, 0},
      {"/plans/news.csv", isDay, false, {}, 0},
  };
  for (const TCase& c : cases) {
    // Start values that no slot can have. When the name does not fit, slot must still be -1.
    TDateTime slot = -1;
    int block = -1;
    ASSERT_EQ(fImporter->FilenameToSlot(c.Name, c.Style, slot, block), c.Fits) << c.Name;
    if (!c.Fits) {
      EXPECT_EQ(slot, -1);
      continue;
    }
    TDateTime expected;
    // Parts left out of a row, such as the hour of a day's name, count as zero in the expected
    // slot.
    ASSERT_TRUE(TryEncodeDateTime(c.Slot, expected));
    EXPECT_NEAR(slot, expected, 1e-9) << c.Name;
    EXPECT_EQ(block, c.Block) << c.Name;
  }
  TDateTime slot;
  int block;
  // A name of the right shape with an impossible date is an error, not another name.
  EXPECT_THROW(fImporter->FilenameToSlot("/plans/241317.csv", isDay, slot, block), std::exception);
  // The shape fits, but February 2024 ends on the 29th, so the date cannot be encoded.
  EXPECT_THROW(fImporter->FilenameToSlot("/plans/2024-02-30-08.csv", isHour, slot, block), std::exception);
}

TEST_F(PlaylistImporter, AFileThatGivesNoItemBecomesAnErrorItemAndAWarning) {
  // The test factory makes no items from files.
  IPlaylistItemPtr item = fImporter->CreateItemFromFile("song.mp3");
  // The failure does not leave the call as an exception. Its text becomes both the title of the
  // error item and the one warning of the importer.
  ASSERT_TRUE(std::dynamic_pointer_cast<IErrorPlaylistItem>(item));
  EXPECT_EQ(item->GetTitle(), "Interface not supported");
  EXPECT_EQ(fImporter->GetWarnings()->ToStringArray(), (std::vector<std::string>{"Interface not supported"}));
}

}  // namespace
}  // namespace skarvel::test
