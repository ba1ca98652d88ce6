// The three-way merge of an hour playlist: which side's change wins per row,
// where conflicts are, and what the merged playlist holds once resolved.
#include <gtest/gtest.h>

#include <sstream>

#include "DB/PlaylistMerger.h"
#include "DBAccessTestSupport.h"

namespace skarvel {
namespace {

// A side of the merge written as words: "b" is the file b.mp3 titled b with
// the unique ID b; each "'" edits its title (its content changes, not its
// identity); "#2" gives it another unique ID (the same song entered again);
// "+P" or "+S" marks it played or skipped.
class PlaylistMergerTest : public ::testing::Test {
protected:
  IPlaylistPtr Side(const std::string& iWords) {
    IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
    std::istringstream words(iWords);
    std::string word;
    while (words >> word) {
      TPlaylistItemState state = pisNormal;
      if (const auto plus = word.find('+'); plus != std::string::npos) {
        state = word.substr(plus + 1) == "P" ? pisPlayed : pisSkipped;
        word.resize(plus);
      }
      std::string id = word;
      if (const auto hash = word.find('#'); hash != std::string::npos) word.resize(hash);
      std::string name = word.substr(0, word.find('\''));
      if (id.find('#') == std::string::npos) id = name;
      auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(
          fInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
      item->SetFilename("/music/" + name + ".mp3");
      item->SetTitle(word);
      const int index = list->Add(item);
      list->GetMetadata(index)->SetUniqueID(id);
      list->GetMetadata(index)->SetState(state);
    }
    return list;
  }
  // Titles of the merged list, with "+P"/"+S", and "@id" where the entry
  // carries a "#" unique ID (a list gives a taken ID a new one).
  static std::string Words(const IPlaylistPtr& iList) {
    std::string result;
    for (int i = 0; i < iList->GetCount(); ++i) {
      const std::string title = iList->GetItem(i)->GetTitle();
      const std::string id = iList->GetMetadata(i)->GetUniqueID();
      result += (i ? " " : "") + title;
      if (id.find('#') != std::string::npos) result += "@" + id;
      const TPlaylistItemState state = iList->GetMetadata(i)->GetState();
      if (state == pisPlayed) result += "+P";
      if (state == pisSkipped) result += "+S";
    }
    return result;
  }
  std::unique_ptr<TPlaylistMerger> Merger(const std::string& iBase, const std::string& iOurs,
                                          const std::string& iTheirs) {
    auto merger = std::make_unique<TPlaylistMerger>(fInstance, 3);
    merger->SetPlaylist(msBase, Side(iBase));
    merger->SetPlaylist(msOurs, Side(iOurs));
    merger->SetPlaylist(msTheirs, Side(iTheirs));
    merger->Diff();
    return merger;
  }

  TDBAccessTestInstance fInstance;
};

struct TMergeCase {
  const char* Name;
  const char* Base;
  const char* Ours;
  const char* Theirs;
  int ItemConflicts, StateConflicts;
  TConflictResolution ItemResolution, StateResolution;
  const char* Merged;  // nullptr: the merge fails
};

std::ostream& operator<<(std::ostream& os, const TMergeCase& c) { return os << c.Name; }

class PlaylistMergeCases : public PlaylistMergerTest, public ::testing::WithParamInterface<TMergeCase> {};

TEST_P(PlaylistMergeCases, ResolvesAsTheRulesSay) {
  const TMergeCase& c = GetParam();
  auto merger = Merger(c.Base, c.Ours, c.Theirs);
  EXPECT_EQ(merger->ConflictCount(icItem), c.ItemConflicts);
  EXPECT_EQ(merger->ConflictCount(icState), c.StateConflicts);
  IPlaylistPtr merged;
  if (c.ItemConflicts > 0 || c.StateConflicts > 0) {
    EXPECT_FALSE(merger->TryMerge(merged)) << "merged with an unresolved conflict";
    EXPECT_FALSE(merged);
  }
  merger->AutoResolve(icItem, c.ItemResolution);
  merger->AutoResolve(icState, c.StateResolution);
  const bool ok = merger->TryMerge(merged);
  ASSERT_EQ(ok, c.Merged != nullptr);
  if (!ok) {
    EXPECT_FALSE(merged);
    return;
  }
  EXPECT_EQ(Words(merged), c.Merged);
  // The merge changes no row: a second try gives the same list.
  IPlaylistPtr again;
  ASSERT_TRUE(merger->TryMerge(again));
  EXPECT_EQ(Words(again), c.Merged);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PlaylistMergeCases,
    ::testing::Values(
        TMergeCase{"NothingChanged", "a b c", "a b c", "a b c", 0, 0, crUnknown, crUnknown, "a b c"},
        TMergeCase{"EachChangedAnotherRow", "a b c", "a' b c", "a b c'", 0, 0, crUnknown, crUnknown, "a' b c'"},
        TMergeCase{"BothMadeTheSameChange", "a b c", "a b' c", "a b' c", 0, 0, crUnknown, crUnknown, "a b' c"},
        TMergeCase{"BothChangedOneRowUnresolved", "a b c", "a b' c", "a b'' c", 1, 0, crUnknown, crUnknown, nullptr},
        TMergeCase{"BothChangedOneRowKeepLocal", "a b c", "a b' c", "a b'' c", 1, 0, crOurs, crUnknown, "a b' c"},
        TMergeCase{"BothChangedOneRowKeepRemote", "a b c", "a b' c", "a b'' c", 1, 0, crTheirs, crUnknown, "a b'' c"},
        // Local first, the remote version directly after it.
        TMergeCase{"BothChangedOneRowKeepBoth", "a b c", "a b' c", "a b'' c", 1, 0, crBoth, crUnknown,
                   "a b' b'' c"},
        TMergeCase{"LocalDeletedAnUntouchedRow", "a b c", "a c", "a b c", 0, 0, crUnknown, crUnknown, "a c"},
        TMergeCase{"RemoteDeletedAnUntouchedRow", "a b c", "a b c", "a c", 0, 0, crUnknown, crUnknown, "a c"},
        TMergeCase{"LocalDeletedWhatRemoteEditedKeepRemote", "a b c", "a c", "a b' c", 1, 0, crTheirs, crUnknown,
                   "a b' c"},
        TMergeCase{"LocalDeletedWhatRemoteEditedKeepLocal", "a b c", "a c", "a b' c", 1, 0, crOurs, crUnknown, "a c"},
        TMergeCase{"LocalDeletedWhatRemoteEditedKeepBoth", "a b c", "a c", "a b' c", 1, 0, crBoth, crUnknown,
                   "a b' c"},
        TMergeCase{"RemoteDeletedWhatLocalEditedKeepLocal", "a b c", "a b' c", "a c", 1, 0, crOurs, crUnknown,
                   "a b' c"},
        TMergeCase{"RemoteDeletedWhatLocalEditedKeepRemote", "a b c", "a b' c", "a c", 1, 0, crTheirs, crUnknown,
                   "a c"},
        TMergeCase{"RemoteDeletedWhatLocalEditedKeepBoth", "a b c", "a b' c", "a c", 1, 0, crBoth, crUnknown,
                   "a b' c"},
        TMergeCase{"BothDeletedTheSameRow", "a b c", "a c", "a c", 0, 0, crUnknown, crUnknown, "a c"},
        TMergeCase{"BothAppendedTheSameItem", "a", "a x", "a x", 0, 0, crUnknown, crUnknown, "a x"},
        // The item and its play state are decided apart.
        TMergeCase{"LocalEditedWhatRemotePlayed", "a b", "a' b", "a+P b", 0, 0, crUnknown, crUnknown, "a'+P b"},
        TMergeCase{"BothEditedKeepRemoteWithTheLocalPlayState", "a b", "a'+P b", "a'' b", 1, 0, crTheirs, crUnknown,
                   "a''+P b"},
        TMergeCase{"BothEditedAndBothChangedTheState", "a b", "a'+P b", "a''+S b", 1, 1, crOurs, crTheirs,
                   "a'+S b"},
        // The moved item is new at its new place; its old row is gone on both sides.
        TMergeCase{"LocalDeletedWhatRemoteMoved", "a b c d", "a c d", "a c d b", 0, 0, crUnknown, crUnknown,
                   "a c d b"},
        TMergeCase{"RemoteDeletedWhatLocalMoved", "a b c d", "b a c d", "a c d", 0, 0, crUnknown, crUnknown,
                   "b a c d"},
        // Between two common items the local insertion comes first...
        TMergeCase{"BothInsertedAtOnePlace", "a c", "a x c", "a y c", 0, 0, crUnknown, crUnknown, "a x y c"},
        // ...after the last common item the remote one does.
        TMergeCase{"BothAppended", "a b", "a b x", "a b y", 0, 0, crUnknown, crUnknown, "a b y x"},
        TMergeCase{"BothInsertedTheSameItemAtOnePlace", "a c", "a x c", "a x c", 0, 0, crUnknown, crUnknown,
                   "a x c"},
        TMergeCase{"BothInsertedIntoAnEmptyHour", "", "x", "y", 0, 0, crUnknown, crUnknown, "y x"},
        TMergeCase{"RemoteEmptiedTheHour", "a b", "a b", "", 0, 0, crUnknown, crUnknown, ""},
        TMergeCase{"LocalEmptiedAnHourRemoteEdited", "a b", "", "a b'", 1, 0, crTheirs, crUnknown, "b'"},
        // The same song entered again under another ID aligns by its summary;
        // entry data follows the stored version.
        TMergeCase{"SameSongUnderAnotherID", "a b", "a b", "a b#2", 0, 0, crUnknown, crUnknown, "a b@b#2"},
        TMergeCase{"BothMarkedItPlayed", "a b", "a+P b", "a+P b", 0, 0, crUnknown, crUnknown, "a+P b"},
        TMergeCase{"RemoteMarkedItPlayed", "a b", "a b'", "a+P b", 0, 0, crUnknown, crUnknown, "a+P b'"},
        TMergeCase{"PlayedAgainstSkippedTakesRemote", "a b", "a+P b", "a+S b", 0, 1, crUnknown, crTheirs, "a+S b"},
        TMergeCase{"PlayedAgainstSkippedTakesLocal", "a b", "a+P b", "a+S b", 0, 1, crUnknown, crOurs, "a+P b"},
        TMergeCase{"AStateConflictCannotKeepBoth", "a b", "a+P b", "a+S b", 0, 1, crUnknown, crBoth, nullptr},
        // A play state is only seen where both compared sides have the item.
        TMergeCase{"StateOfADeletedItemIsNoConflict", "a b", "a+P", "a b+S", 0, 0, crUnknown, crUnknown, "a+P"}),
    [](const ::testing::TestParamInfo<TMergeCase>& i) { return std::string(i.param.Name); });

TEST_F(PlaylistMergerTest, RowsTellEachSidesStateAgainstTheOthers) {
  auto merger = Merger("a b c", "a c x", "a b' c");
  ASSERT_EQ(merger->GetCount(), 4);  // a, b, c, x
  const TDiffItem& b = merger->GetRow(1);
  EXPECT_EQ(b.SideInfo[msOurs].DiffState[msBase], dsRemoved);
  EXPECT_EQ(b.SideInfo[msTheirs].DiffState[msBase], dsModified);
  EXPECT_EQ(b.SideInfo[msBase].DiffState[msOurs], dsAdded);
  EXPECT_TRUE(b.Conflict[icItem]);
  EXPECT_EQ(b.PreferSide[icItem], msBase);
  const TDiffItem& x = merger->GetRow(3);
  EXPECT_EQ(x.SideInfo[msOurs].DiffState[msTheirs], dsAdded);
  EXPECT_FALSE(x.Conflict[icItem]);
  EXPECT_EQ(x.PreferSide[icItem], msOurs);
  // A later choice replaces an earlier one; rows without a conflict keep theirs.
  merger->AutoResolve(icItem, crOurs);
  merger->AutoResolve(icItem, crTheirs);
  EXPECT_EQ(merger->GetRow(1).Resolution[icItem], crTheirs);
  EXPECT_EQ(merger->GetRow(0).Resolution[icItem], crUnknown);
  // The merger works on copies: the playlists handed in stay as they were.
  IPlaylistPtr merged;
  ASSERT_TRUE(merger->TryMerge(merged));
  EXPECT_EQ(Words(merged), "a b' c x");
  EXPECT_EQ(Words(merger->GetOrigPlaylist(msOurs)), "a c x");
}

TEST(PlaylistMergerSides, NeedsTwoOrThreeSidesAndAllThreeToDiff) {
  TDBAccessTestInstance instance;
  EXPECT_THROW(TPlaylistMerger(instance, 1), std::logic_error);
  EXPECT_THROW(TPlaylistMerger(instance, 4), std::logic_error);
  TPlaylistMerger merger(instance, 3);
  merger.SetPlaylist(msBase, instance.GetFactory().CreatePlaylist());
  EXPECT_THROW(merger.Diff(), std::logic_error);
}

struct TLCSCase {
  const char* Name;
  std::string First, Second, Common;
};

std::ostream& operator<<(std::ostream& os, const TLCSCase& c) { return os << c.Name; }

class LongestCommonSubsequence : public ::testing::TestWithParam<TLCSCase> {};

TEST_P(LongestCommonSubsequence, TakesItsElementsFromTheFirstList) {
  const auto& c = GetParam();
  std::vector<char> first(c.First.begin(), c.First.end()), second(c.Second.begin(), c.Second.end());
  std::vector<char> result;
  TLCS<char>::LongestCommonSubsequence(first, second, result);
  EXPECT_EQ(std::string(result.begin(), result.end()), c.Common);
  // Letters equal regardless of case: the result's letters are the first list's.
  std::vector<char> upper(c.Second.begin(), c.Second.end());
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const auto sameLetter = [](const char& a, const char& b) { return std::toupper(a) == std::toupper(b); };
  const auto folded = TLCS<char>::LongestCommonSubsequenceArray(first, upper, sameLetter);
  EXPECT_EQ(std::string(folded.begin(), folded.end()), c.Common);
}

INSTANTIATE_TEST_SUITE_P(Lists, LongestCommonSubsequence,
                         ::testing::Values(TLCSCase{"PrefixAndSuffix", "abc", "ac", "ac"},
                                           TLCSCase{"TieStepsTheSecondListBack", "xy", "yx", "y"},
                                           TLCSCase{"Middle", "axbycz", "aybxcz", "aycz"},
                                           TLCSCase{"NothingCommon", "abc", "xyz", ""},
                                           TLCSCase{"OneEmpty", "", "abc", ""}),
                         [](const ::testing::TestParamInfo<TLCSCase>& i) { return std::string(i.param.Name); });

}  // namespace
}  // namespace skarvel
