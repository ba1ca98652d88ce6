// Hour playlists by the batch: items of imported playlists spread over hours
// by each split rule, and a stored week written to files and read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "Classes/core/TimeValues.h"
#include "DB/DBBatchPlaylists.h"
#include "DBAccessTestSupport.h"
#include "Playlist/PlaylistFiles.h"

namespace skarvel {
namespace {

// Times of December 2026, the month the batch tests play in. A helper that returns a value cannot
// use ASSERT, so a day or hour that does not encode is reported by EXPECT_TRUE and 0 goes back to
// the caller.
TDateTime BatchTestTime(int iDay, int iHour, int iMinute = 0) {
  TDateTime result = 0;
  EXPECT_TRUE(TryEncodeDateTime({2026, 12, iDay, iHour, iMinute, 0, 0}, result));
  return result;
}

// Made through the instance's factory under the class name "File", so that class has to be
// registered there. The duration is in seconds: callers pass 25 * 60 for 25 minutes.
IFilePlaylistItemPtr BatchTestItem(IInstanceData& iInstance, const std::string& iTitle, TTimeValue iDuration) {
  auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(
      iInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
  item->SetFilename("/music/" + iTitle + ".mp3");
  item->SetTitle(iTitle);
  item->SetDuration(iDuration);
  return item;
}

// An input written as words: "title" of 25 minutes; "title@14:00H" with a
// hard fixed time, "title@14:30S" with a soft one.
IPlaylistPtr BatchTestInput(IInstanceData& iInstance, const std::string& iWords) {
  IPlaylistPtr list = iInstance.GetFactory().CreatePlaylist();
  std::istringstream words(iWords);
  std::string word;
  // The stream splits at white space, so a title cannot hold a space here; it is written with
  // underscores instead.
  while (words >> word) {
    std::string fixed;
    // The time is cut off before the title is used: "x@14:00H" leaves "x" as the word and "14:00H"
    // as the fixed time.
    if (const auto at = word.find('@'); at != std::string::npos) {
      fixed = word.substr(at + 1);
      word.resize(at);
    }
    // Puts the spaces back: "NEWS_at_9" becomes "NEWS at 9".
    for (char& c : word)
      if (c == '_') c = ' ';
    auto item = BatchTestItem(iInstance, word, 25 * 60);
    if (!fixed.empty()) {
      // The last letter decides: H is hard, and whatever else stands there counts as soft.
      item->SetTiming(fixed.back() == 'H' ? timHard : timSoft);
      // A fixed time is a fraction of a day without a date: 14:30 gives 14/24 + 30/1440, about
      // 0.604. The substrings need two digits for the hour and two for the minute.
      item->SetFixTime(std::stoi(fixed.substr(0, 2)) / 24.0 + std::stoi(fixed.substr(3, 2)) / 1440.0);
    }
    list->Add(item);
  }
  return list;
}

// "hh:nn title title | hh:nn ..." with "!" after an item that kept a fixed time.
std::string BatchTestHours(const std::vector<TOutputPlaylistInfo>& iOutputs) {
  std::string result;
  for (const auto& output : iOutputs) {
    // The day stands before the hour, so a slot carried past midnight shows: the hour after "14
    // 23:00" reads "15 00:00".
    result += (result.empty() ? "" : " | ") + FormatDateTimeText("dd hh:nn", output.Slot);
    for (int i = 0; i < output.Playlist->GetCount(); ++i) {
      auto item = output.Playlist->GetItem(i);
      result += " " + item->GetTitle() + (item->GetTiming() != timNormal ? "!" : "");
    }
  }
  return result;
}

// One split rule with its inputs. Each text in Inputs becomes a playlist of its own through
// BatchTestInput, and Hours is the expected result in the notation of BatchTestHours.
struct TBatchSplitCase {
  const char* Name;
  TPlaylistSplitMode Mode;
  int FirstHour;
  const char* Text;
  std::vector<std::string> Inputs;
  const char* Hours;
};

// GoogleTest prints a parameter with this operator, so a failing case shows its name instead of
// the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const TBatchSplitCase& c) { return os << c.Name; }

class BatchPlaylistSplit : public ::testing::TestWithParam<TBatchSplitCase> {
protected:
  TDBAccessTestInstance fInstance;
};

TEST_P(BatchPlaylistSplit, SpreadsTheItemsOverHours) {
  const auto& c = GetParam();
  std::vector<IPlaylistPtr> inputs;
  for (const std::string& words : c.Inputs) inputs.push_back(BatchTestInput(fInstance, words));
  TBatchPlaylistSplit split;
  split.Mode = c.Mode;
  // Every case begins on the 14th, so a "15" in the expected text means the split moved on to the
  // next day.
  split.FirstSlot = BatchTestTime(14, c.FirstHour);
  split.Text = c.Text;
  const auto hours = SplitPlaylistsIntoHours(fInstance, inputs, split);
  EXPECT_EQ(BatchTestHours(hours), c.Hours);
  // Copies: the inputs keep their items and fixed times.
  ASSERT_FALSE(inputs.empty());
  // Compares pointers, not contents: an item taken over from an input instead of copied would be
  // found here.
  for (const auto& hour : hours)
    for (int i = 0; i < hour.Playlist->GetCount(); ++i)
      for (const auto& input : inputs)
        for (int j = 0; j < input->GetCount(); ++j) EXPECT_NE(hour.Playlist->GetItem(i), input->GetItem(j));
  // With a split rule, the base time of an hour's playlist has to be its slot. The case without a
  // split is left out of this check.
  if (c.Mode != smNone) {
    for (const auto& hour : hours) EXPECT_EQ(hour.Playlist->GetBaseTime(), hour.Slot);
  }
}

// The inputs run on as one row: in the first case "d e" of one input and "f" of the next share
// 11:00. In the second, x at 14:00 and w at 16:00 open hours and lose their fixed times, while z
// at 14:30 is not on a full hour, stays in the hour of x and keeps its time, hence "z!". An item
// without a fixed time joins the hour before it, as v does.
INSTANTIATE_TEST_SUITE_P(
    Rules, BatchPlaylistSplit,
    ::testing::Values(
        // 25-minute items: three make 75 minutes, the fourth opens the next hour.
        TBatchSplitCase{"Duration", smDuration, 10, "", {"a b c d e", "f"}, "14 10:00 a b c | 14 11:00 d e f"},
        TBatchSplitCase{"FixedTimeOnFullHours", smFixedTime, 10, "", {"x@14:00H y z@14:30S w@16:00S v"},
                        "14 14:00 x y z! | 14 16:00 w v"},
        TBatchSplitCase{"ItemsBeforeTheFirstFixedTime", smFixedTime, 10, "", {"p x@11:00H"},
                        "14 10:00 p | 14 11:00 x"},
        TBatchSplitCase{"FixedTimeEarlierThanTheHourGoesToTheNextDay", smFixedTime, 10, "", {"p x@09:00H"},
                        "14 10:00 p | 15 09:00 x"},
        TBatchSplitCase{"TitleContainsTextCaseIgnored", smTitle, 10, "news", {"a NEWS_at_9 b Evening_News c"},
                        "14 10:00 a | 14 11:00 NEWS at 9 b | 14 12:00 Evening News c"},
        TBatchSplitCase{"ExactTitle", smExactTitle, 10, "news", {"a news NEWS Evening_news b"},
                        "14 10:00 a | 14 11:00 news NEWS Evening news b"},
        TBatchSplitCase{"NoSplitOneHourPerInput", smNone, 23, "", {"a b", "c"}, "14 23:00 a b | 15 00:00 c"},
        TBatchSplitCase{"AutomaticMakesNothing", smAutomatic, 10, "", {"a b"}, ""}),
    [](const ::testing::TestParamInfo<TBatchSplitCase>& i) { return std::string(i.param.Name); });

TEST(BatchPlaylistChecks, SayWhatIsMissingBeforeAnythingIsDone) {
  TDBAccessTestInstance instance;
  std::vector<IPlaylistPtr> inputs{BatchTestInput(instance, "a")};
  TBatchPlaylistSplit split;
  // Both title rules need a text, and split.Text is left empty here. ADD_FAILURE does not end the
  // test, so the second rule is tried even if the first one lets the empty text pass.
  for (TPlaylistSplitMode mode : {smTitle, smExactTitle}) {
    split.Mode = mode;
    try {
      SplitPlaylistsIntoHours(instance, inputs, split);
      ADD_FAILURE() << "split without a text";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Please enter some text to be used for splitting.");
    }
  }
}

// ---------------------------------------------------------------- a week to files and back

class DBBatchPlaylistsOnEngine : public DBAccessOnEngine {
protected:
  // The folder ends with a slash because callers put file names straight behind it. Asking for the
  // same folder again is fine, since create_directories accepts one that exists.
  std::string Folder(const char* iName) {
    std::string folder = fInstance.GetRootFolder() + iName + "/";
    std::filesystem::create_directories(folder);
    return folder;
  }
  // Monday 14 December to Sunday 20 December 2026, three items an hour.
  void StoreWeek(TDBAccess& iAccess) {
    // 168 is 7 days of 24 hours, counted on from midnight of the 14th, so hour 30 is the 15th at
    // 06:00.
    for (int hour = 0; hour < 168; ++hour) {
      IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
      for (int i = 0; i < 3; ++i) {
        // Title and duration differ from item to item, so swapped rows or hours show up: hour 30
        // has "h30-0" to "h30-2" with 210 to 212 seconds.
        auto item = BatchTestItem(fInstance, "h" + std::to_string(hour) + "-" + std::to_string(i), 180 + hour + i);
        if (i == 0) {
          item->SetTiming(timHard);
          // The time of day alone, without the date: hour 30 gives 6/24 = 0.25, which is 06:00.
          item->SetFixTime((hour % 24) / 24.0);
        }
        // One value for a whole day: hours 24 to 47 carry "Show 1".
        item->GetAttributes()->SetValue("Show", "Show " + std::to_string(hour / 24));
        list->Add(item);
      }
      iAccess.SavePlaylist("1", BatchTestTime(14, 0) + hour / 24.0, 0, list);
    }
  }
  // A complete export of the stored week, which the tests then change in single settings. The
  // filename format stays at its default, the one that gives names such as "2026-12-14-00".
  TBatchPlaylistExport WeekExport(const std::string& iFolder) {
    TBatchPlaylistExport e;
    e.Station = "1";
    e.FirstDay = BatchTestTime(14, 0);
    // The last day is exported too: the 14th to the 20th are seven days, and with all hours set
    // that makes 168 files.
    e.LastDay = BatchTestTime(20, 0);
    e.Hours.set();
    e.OutputFolder = iFolder;
    e.Exporter = CreateInstanceObject<TSKPPlaylistExporter>(fInstance);
    e.Extension = "skp";
    return e;
  }
};

// Takes the first two entries of DBTestEngines, not the whole list.
INSTANTIATE_TEST_SUITE_P(Engines, DBBatchPlaylistsOnEngine, ::testing::Values(DBTestEngines[0], DBTestEngines[1]),
                         DBTestEngineName);

TEST_P(DBBatchPlaylistsOnEngine, AWeekExportedAndImportedBackIsUnchanged) {
  auto access = AdminAccess();
  StoreWeek(*access);
  const std::string folder = Folder("week");
  const auto files = ExportBatchPlaylists(fInstance, *access, WeekExport(folder), nullptr);
  // An assertion, because front() and back() below must not be called on an empty list.
  ASSERT_EQ(files.size(), 168u);
  EXPECT_EQ(files.front(), folder + "2026-12-14-00.skp");
  EXPECT_EQ(files.back(), folder + "2026-12-20-23.skp");

  auto importer = CreateInstanceObject<TSKPPlaylistImporter>(fInstance);
  std::vector<IPlaylistPtr> inputs;
  // The order of the files matters: without a split rule the input at position k becomes the hour
  // k after FirstSlot.
  for (const std::string& file : files) inputs.push_back(importer->LoadPlaylist(file, nullptr));
  TBatchPlaylistSplit split;
  split.Mode = smNone;
  split.FirstSlot = BatchTestTime(14, 0);
  // Stored under station "2", so the originals of station "1" stay as they were for the comparison
  // below.
  SaveBatchPlaylists(*access, "2", 0, SplitPlaylistsIntoHours(fInstance, inputs, split), nullptr);

  for (int hour = 0; hour < 168; ++hour) {
    SCOPED_TRACE("hour " + std::to_string(hour));
    const TDateTime slot = BatchTestTime(14, 0) + hour / 24.0;
    TDBPlaylistVersionInfo version;
    IPlaylistPtr original = access->GetPlaylist(slot, "1", 0, version);
    IPlaylistPtr imported = access->GetPlaylist(slot, "2", 0, version);
    // The original is counted first; two empty playlists would otherwise pass as equal.
    ASSERT_EQ(original->GetCount(), 3);
    ASSERT_EQ(imported->GetCount(), original->GetCount());
    for (int i = 0; i < original->GetCount(); ++i) {
      EXPECT_EQ(imported->GetItem(i)->GetHash(0), original->GetItem(i)->GetHash(0)) << "row " << i;
      // Checked against the text StoreWeek wrote and not only against the original, so an hour
      // that landed in the wrong slot is noticed.
      EXPECT_EQ(imported->GetItem(i)->GetTitle(), "h" + std::to_string(hour) + "-" + std::to_string(i));
      EXPECT_EQ(imported->GetItem(i)->GetAttributes()->GetValue("Show"), "Show " + std::to_string(hour / 24));
    }
  }
}

TEST_P(DBBatchPlaylistsOnEngine, ExportsTheCheckedHoursOfTheDaysOnly) {
  auto access = AdminAccess();
  IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
  list->Add(BatchTestItem(fInstance, "six", 60));
  // The one stored hour, the 15th at 06:00.
  access->SavePlaylist("1", BatchTestTime(15, 6), 0, list);

  TBatchPlaylistExport e = WeekExport(Folder("two"));
  // WeekExport has set all hours, so they are cleared before the two wanted ones are switched on.
  e.Hours.reset();
  e.Hours.set(6);
  e.Hours.set(18);
  e.FilenameFormat = "%D-%h";
  const auto files = ExportBatchPlaylists(fInstance, *access, e, nullptr);
  // Seven days with two hours each. The files go by day and then by hour, so index 2 is the 15th
  // at 06:00 and index 13 the 20th at 18:00.
  ASSERT_EQ(files.size(), 14u);
  EXPECT_EQ(files[0], e.OutputFolder + "14-06.skp");
  EXPECT_EQ(files[1], e.OutputFolder + "14-18.skp");
  EXPECT_EQ(files[13], e.OutputFolder + "20-18.skp");
  // A stored hour comes out with its items; an hour with nothing stored as an empty playlist.
  auto importer = CreateInstanceObject<TSKPPlaylistImporter>(fInstance);
  EXPECT_EQ(importer->LoadPlaylist(files[2], nullptr)->GetCount(), 1);
  EXPECT_EQ(importer->LoadPlaylist(files[0], nullptr)->GetCount(), 0);

  // A last day before the first exports nothing.
  e.OutputFolder = Folder("none");
  // One day is 1 in a TDateTime, so the range ends on the 13th, before it begins.
  e.LastDay = e.FirstDay - 1;
  EXPECT_TRUE(ExportBatchPlaylists(fInstance, *access, e, nullptr).empty());
  EXPECT_TRUE(std::filesystem::is_empty(e.OutputFolder));

  // One setting taken away from a complete export, and the message that has to name it.
  struct TMissing {
    std::function<void(TBatchPlaylistExport&)> Clear;
    const char* Message;
  };
  for (const TMissing& m : {TMissing{[](auto& x) { x.OutputFolder.clear(); }, "Please choose an output folder."},
                            TMissing{[](auto& x) { x.FilenameFormat.clear(); }, "Please enter a filename format."},
                            TMissing{[](auto& x) { x.Hours.reset(); }, "Please select at least one hour."}}) {
    // Starts from a complete export each time, so the message can come from the one setting that
    // was cleared.
    TBatchPlaylistExport missing = WeekExport(Folder("missing"));
    m.Clear(missing);
    try {
      ExportBatchPlaylists(fInstance, *access, missing, nullptr);
      ADD_FAILURE() << "exported without: " << m.Message;
    } catch (const Exception& ex) {
      EXPECT_STREQ(ex.what(), m.Message);
    }
  }
  // Looked at after the loop: none of the refused exports may have left a file in the folder they
  // share.
  EXPECT_TRUE(std::filesystem::is_empty(fInstance.GetRootFolder() + "missing/"));
}

}  // namespace
}  // namespace skarvel
