/*
 * Exercises the playlist operations that act on several items at once: inserting files and
 * folders, checking for errors, automixing and refreshing dynamic content. Each group has a
 * fixture that builds a small list from test items, runs one operation and then reads back titles,
 * flags, snapshots or call counts. The doubles record what the playlist asks of them, and a few
 * switches make them fail or report a change. Snapshots serve as the probe for automix, because a
 * run removes them from unlocked items. The last test makes a change handler throw and checks that
 * the list can still be used afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <future>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Classes/objects/GeneralTools.h"
#include "Classes/UpdateTestSupport.h"
#include "PlaylistFixtures.h"

namespace skarvel::test {
namespace {

// ---------------------------------------------------------------- inserting files

struct TFileRequest {
  std::string Filename;
  TFileImportTasks Tasks;
};

// Makes a timing item titled with the file name; records every request.
class TFileTestFactory : public TPlaylistTestFactory, public virtual IPlaylistItemFileFactory {
 public:
  explicit TFileTestFactory(IInstanceData& iInstance) : TPlaylistTestFactory(iInstance), fOwner(iInstance) {}
  IPlaylistItemPtr CreatePlaylistItemFromFile(const std::string& iFilename, TFileImportTasks iTasks) override {
    // The request is stored before the failure check, so a file that fails to open is recorded as
    // well.
    Requests.push_back({iFilename, iTasks});
    if (iFilename == FailOn) throw EFileError("Cannot open " + iFilename);
    auto item = CreateInstanceObject<TTimingItem>(fOwner);
    item->SetTitle(iFilename);
    return item;
  }
  // The suffix test is case sensitive and looks at the name alone, so the file need not exist.
  bool IsAudioFile(const std::string& iFilename) override { return iFilename.ends_with(".mp3"); }
  std::vector<TFileRequest> Requests;
  std::string FailOn;

 private:
  IInstanceData& fOwner;
};

class TFileTestInstance : public TTestInstance {
 public:
  // fFiles has a default initialiser, so it is fully built before this body hands it out. It is
  // provided unowned and stays a member of the instance, which therefore decides its lifetime.
  TFileTestInstance() { ProvideUnowned<IFactory, IPlaylistItemFileFactory>(fFiles); }
  TFileTestFactory& Files() { return fFiles; }

 private:
  TFileTestFactory fFiles{*this};
};

class PlaylistInsertFiles : public ::testing::Test {
 protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>(At(9, 0));
  TClockScope fScope{fClock};
  TFileTestInstance fInstance;
  IPlaylistPtr fList;

  // Every test starts with the two items "first" and "last", so an insert at index 1 lands between
  // them and shows both neighbours.
  PlaylistInsertFiles() {
    RegisterPlaylistClasses(fInstance.Files());
    fInstance.Files().RegisterClass<TTimingItem>(IPlaylistItem::IID);
    fList = fInstance.GetFactory().CreatePlaylist();
    for (const char* title : {"first", "last"}) {
      auto item = CreateInstanceObject<TTimingItem>(fInstance);
      item->SetTitle(title);
      fList->Add(item);
    }
  }
  std::vector<std::string> Titles() {
    std::vector<std::string> result;
    for (int i = 0; i < fList->GetCount(); ++i) result.push_back(fList->GetItem(i)->GetTitle());
    return result;
  }
  static IStringsPtr Names(std::initializer_list<std::string> iNames) {
    IStringsPtr result = TStringsAdapter::Create();
    for (const auto& name : iNames) result->Add(name);
    return result;
  }
};

// The return value 1 is the number of items added, which here happens to equal the index. The
// recorded request shows that the name and the tasks reach the factory unchanged.
TEST_F(PlaylistInsertFiles, InsertFileCreatesOneItemAtTheIndexWithTheTasks) {
  const TFileImportTasks tasks{fitTags, fitDuration};
  EXPECT_EQ(fList->InsertFile(1, "/music/a.mp3", tasks), 1);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"first", "/music/a.mp3", "last"}));
  ASSERT_EQ(fInstance.Files().Requests.size(), 1u);
  EXPECT_EQ(fInstance.Files().Requests[0].Filename, "/music/a.mp3");
  EXPECT_TRUE(fInstance.Files().Requests[0].Tasks == tasks);
  // The new item gets metadata of its own like any inserted item.
  EXPECT_FALSE(fList->GetMetadata(1)->GetUniqueID().empty());
}

TEST_F(PlaylistInsertFiles, InsertFilesKeepsTheOrderAndCountsTheNames) {
  const TFileImportTasks tasks{fitSMD, fitAutoCue};
  // "b.wav" is not an audio file to the test factory, yet it is inserted: names given directly are
  // not filtered, unlike the contents of a folder. The names are deliberately not in alphabetical
  // order, so sorting them would fail the title check.
  EXPECT_EQ(fList->InsertFiles(1, Names({"c.mp3", "a.mp3", "b.wav"}), tasks), 3);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"first", "c.mp3", "a.mp3", "b.wav", "last"}));
  ASSERT_EQ(fInstance.Files().Requests.size(), 3u);
  for (const auto& request : fInstance.Files().Requests) {
    SCOPED_TRACE(request.Filename);
    EXPECT_TRUE(request.Tasks == tasks);
  }
  // At the end of the list too.
  EXPECT_EQ(fList->InsertFiles(fList->GetCount(), Names({"z.mp3"}), tasks), 1);
  EXPECT_EQ(fList->GetItem(fList->GetCount() - 1)->GetTitle(), "z.mp3");
}

TEST_F(PlaylistInsertFiles, AFolderContributesOnlyItsAudioFiles) {
  // The folder holds two .mp3 files, one of them in a subfolder, and one .txt file. With
  // "lead.mp3" that makes 1 + 2 = 3 inserted items, and 5 in the list with the two from the
  // fixture.
  const std::filesystem::path folder = std::filesystem::path(fInstance.GetRootFolder()) / "drop";
  std::filesystem::create_directories(folder / "sub");
  for (const char* name : {"one.mp3", "notes.txt", "sub/two.mp3"}) std::ofstream(folder / name) << "x";
  const int count = fList->InsertFiles(0, Names({"lead.mp3", folder.string()}), {});
  EXPECT_EQ(count, 3);
  ASSERT_EQ(fList->GetCount(), 5);
  EXPECT_EQ(fList->GetItem(0)->GetTitle(), "lead.mp3");
  std::vector<std::string> found{fList->GetItem(1)->GetTitle(), fList->GetItem(2)->GetTitle()};
  // The order in which a directory is listed is not specified, so the two found titles are sorted
  // before comparing. Their place in the list, after "lead.mp3" and before "first", is still
  // checked.
  std::sort(found.begin(), found.end());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_TRUE(found[0].ends_with("one.mp3")) << found[0];
  EXPECT_TRUE(found[1].ends_with("two.mp3")) << found[1];
  EXPECT_EQ(fList->GetItem(3)->GetTitle(), "first");
}

TEST_F(PlaylistInsertFiles, AFailingFileLeavesThePlaylistUnchanged) {
  fInstance.Files().FailOn = "bad.mp3";
  // "good.mp3" comes before the failing name, so its item could already have been created when the
  // error is raised. The list must still hold just its two original items: a batch is inserted
  // completely or not at all.
  EXPECT_THROW(fList->InsertFiles(1, Names({"good.mp3", "bad.mp3", "late.mp3"}), {}), EFileError);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"first", "last"}));
  EXPECT_THROW(fList->InsertFile(0, "bad.mp3", {}), EFileError);
  EXPECT_EQ(fList->GetCount(), 2);
}

class PlaylistInsertWithoutFileFactory : public PlaylistTestBase {};

// This fixture's instance offers no file factory. Both insert calls must raise the cast error and
// leave the single existing item alone.
TEST_F(PlaylistInsertWithoutFileFactory, RaisesInterfaceNotSupported) {
  IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
  list->Add(Item(10));
  try {
    list->InsertFile(0, "a.mp3", {});
    FAIL() << "no error";
  } catch (const EIntfCastError& e) {
    EXPECT_STREQ(e.what(), "Interface not supported");
  }
  IStringsPtr names = TStringsAdapter::Create();
  names->Add("a.mp3");
  EXPECT_THROW(list->InsertFiles(0, names, {}), EIntfCastError);
  EXPECT_EQ(list->GetCount(), 1);
}

// ---------------------------------------------------------------- error check

class PlaylistErrorCheck : public PlaylistTestBase {};

TEST_F(PlaylistErrorCheck, CountsReportsAndFlagsEveryErroneousItem) {
  struct TCase {
    const char* Title;
    TPlaylistItemOptions Options;
    const char* SourceFailure;
    bool FlaggedBefore;
    const char* Expected;  // the item's error text
  };
  // The table crosses the item's options with a source failure and an earlier flag. "broken",
  // "marked" and "again" are erroneous, which gives the count of 3. "fine" and "ignored" start out
  // flagged and must lose the flag, and the ignore option wins over a source that fails.
  const TCase cases[] = {
      {"fine", {}, "", true, ""},
      {"broken", {}, "Cannot open file", false, "Cannot open file"},
      {"marked", {pioErrorCheckError}, "", false, "Item marked as erroneous in options"},
      {"ignored", {pioErrorCheckIgnore}, "Cannot open file", true, ""},
      {"again", {}, "Decoder missing", true, "Decoder missing"},
  };
  IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
  for (const auto& c : cases) {
    auto item = CreateInstanceObject<TTestPlayableItem>(fInstance);
    item->SetTitle(c.Title);
    item->SetOptions(c.Options);
    item->Answer.Failure = c.SourceFailure;
    list->Add(item);
    // The flag lives in the metadata the list keeps for an item, so it can be set only after Add,
    // at the last index.
    if (c.FlaggedBefore) list->GetMetadata(list->GetCount() - 1)->SetStatusFlags({pisfError});
  }

  IStringsPtr messages = TStringsAdapter::Create();
  EXPECT_EQ(list->ErrorCheck(messages, nullptr), 3);
  std::vector<std::string> expectedMessages;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.Title);
    // An empty expected text stands for an item without an error.
    const bool erroneous = *c.Expected != 0;
    EXPECT_EQ(list->GetMetadata(static_cast<int>(i))->GetStatusFlags().Contains(pisfError), erroneous);
    // Collected messages carry the item's description in front, as in "Playable (broken): Cannot
    // open file", while ErrorCheckItem returns the bare text. They are gathered in list order.
    if (erroneous) expectedMessages.push_back(std::string("Playable (") + c.Title + "): " + c.Expected);
    EXPECT_EQ(list->ErrorCheckItem(static_cast<int>(i)), c.Expected);
  }
  std::vector<std::string> got;
  for (int i = 0; i < messages->GetCount(); ++i) got.push_back(messages->GetItem(i));
  EXPECT_EQ(got, expectedMessages);
  // Without a message list the count is the same.
  EXPECT_EQ(list->ErrorCheck(nullptr, nullptr), 3);
}

TEST_F(PlaylistErrorCheck, ErrorCheckItemSetsAndClearsTheFlag) {
  IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
  auto item = CreateInstanceObject<TTestPlayableItem>(fInstance);
  list->Add(item);
  // The test keeps its own pointer to the item in the list, so changing the answer here affects
  // the next check without adding the item again.
  item->Answer.Failure = "gone";
  EXPECT_EQ(list->ErrorCheckItem(0), "gone");
  EXPECT_TRUE(list->GetMetadata(0)->GetStatusFlags().Contains(pisfError));
  item->Answer.Failure.clear();
  EXPECT_EQ(list->ErrorCheckItem(0), "");
  EXPECT_FALSE(list->GetMetadata(0)->GetStatusFlags().Contains(pisfError));
  // With one item in the list, index 1 is the first one out of range.
  EXPECT_THROW(list->ErrorCheckItem(1), EArgumentOutOfRange);
}

TEST_F(PlaylistErrorCheck, AnEmptyPlaylistHasNoErrors) {
  IStringsPtr messages = TStringsAdapter::Create();
  EXPECT_EQ(fInstance.GetFactory().CreatePlaylist()->ErrorCheck(messages, TDummyProgressIndicator::Create()), 0);
  EXPECT_EQ(messages->GetCount(), 0);
}

// ---------------------------------------------------------------- automix

class PlaylistAutoMix : public PlaylistTestBase {
 protected:
  // An item whose padding 5 is kept in a snapshot, then changed to 1.
  std::shared_ptr<TTimingItem> Mixed(bool iLocked) {
    auto item = Item(60);
    item->SetPadding(5);
    // The snapshot must be taken between the two padding changes: it keeps 5, and a revert is then
    // visible as 1 going back to 5.
    item->CreateSnapshot(false);
    item->SetPadding(1);
    item->SetAutoMixLocked(iLocked);
    return item;
  }
};

TEST_F(PlaylistAutoMix, WithoutRulesRevertsTheUnlockedItemsOnly) {
  // The result depends on there being no automix rules, so this is asserted before anything else.
  ASSERT_EQ(fInstance.GetAutoMixRules(), nullptr);
  IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
  const bool locks[] = {false, true, false};
  for (bool locked : locks) list->Add(Mixed(locked));
  list->AutoMix();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    IPlaylistItemPtr item = list->GetItem(i);
    // The locked item in the middle keeps its snapshot and padding 1. The others lose the snapshot
    // and return to 5.
    EXPECT_EQ(item->HasSnapshot(), locks[i]);
    EXPECT_DOUBLE_EQ(item->GetPadding(), locks[i] ? 1 : 5);
  }
}

TEST_F(PlaylistAutoMix, AutoAutoMixRunsWhenTheListChanges) {
  IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
  auto first = Mixed(false);
  list->Add(first);
  EXPECT_TRUE(first->HasSnapshot());
  // Switching the option on mixes at once, without waiting for the next change to the list.
  list->SetAutoAutoMix(true);
  EXPECT_FALSE(first->HasSnapshot());

  auto second = Mixed(false);
  list->Add(second);
  EXPECT_FALSE(second->HasSnapshot());
  EXPECT_DOUBLE_EQ(second->GetPadding(), 5);
}

// ---------------------------------------------------------------- dynamic content

class TDynamicItem : public TTimingItem {
  SKARVEL_CLASS(TDynamicItem, TTimingItem)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DynamicItem").Description("Dynamic"); }
  using TTimingItem::TTimingItem;
  // Counts each call and reports whatever the test has set, so being asked and having changed can
  // be checked separately.
  bool UpdateDynamicContent() override {
    ++Updates;
    return Changes;
  }
  bool Changes = false;
  int Updates = 0;
};

class TDynamicPlaylist : public TPlaylist {
  SKARVEL_CLASS(TDynamicPlaylist, TPlaylist)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TDynamicPlaylist"); }
  using TPlaylist::TPlaylist;
  std::vector<int> Updated;

 protected:
  // Collects the indexes for which the playlist announces a change, in order of arrival.
  void DoDynamicContentUpdated(int iIndex) override { Updated.push_back(iIndex); }
};

class PlaylistDynamicContent : public PlaylistTestBase {
 protected:
  std::shared_ptr<TDynamicPlaylist> fList = CreateInstanceObject<TDynamicPlaylist>(fInstance);
  std::vector<std::shared_ptr<TDynamicItem>> fItems;

  // dynamic+changing, static+changing, dynamic+unchanged
  PlaylistDynamicContent() {
    const std::pair<bool, bool> setup[] = {{true, true}, {false, true}, {true, false}};
    for (auto [dynamic, changes] : setup) {
      auto item = CreateInstanceObject<TDynamicItem>(fInstance);
      if (dynamic) item->SetOptions({pioDynamicContent});
      item->Changes = changes;
      fItems.push_back(item);
      fList->Add(item);
    }
  }
  std::vector<int> Updates() {
    std::vector<int> result;
    for (const auto& item : fItems) result.push_back(item->Updates);
    return result;
  }
};

TEST_F(PlaylistDynamicContent, UpdatesTheDynamicItemsAndReportsTheChangedOnes) {
  EXPECT_FALSE(fList->HandleDynamicContent(false));
  // Item 1 is not dynamic, so it is not asked although it would report a change. Item 2 is asked
  // but reports none, which leaves index 0 as the sole entry in Updated.
  EXPECT_EQ(Updates(), (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(fList->Updated, (std::vector<int>{0}));
}

TEST_F(PlaylistDynamicContent, AllItemsUpdatesEveryItem) {
  // Reports False even though items changed.
  EXPECT_FALSE(fList->HandleDynamicContent(true));
  EXPECT_EQ(Updates(), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(fList->Updated, (std::vector<int>{0, 1}));
}

TEST_F(PlaylistDynamicContent, AutoMixRunsOnlyAfterAChange) {
  // The option goes on before the snapshots are taken, since switching it on runs automix and
  // would remove them.
  fList->SetAutoAutoMix(true);
  for (const auto& item : fItems) item->CreateSnapshot(false);
  ASSERT_TRUE(fItems[1]->HasSnapshot());

  // Item 2 reports no change from the start, so with these two cleared all three are asked and
  // none has changed. The surviving snapshot shows that no automix ran.
  fItems[0]->Changes = false;
  fItems[1]->Changes = false;
  EXPECT_FALSE(fList->HandleDynamicContent(true));
  EXPECT_TRUE(fList->Updated.empty());
  EXPECT_TRUE(fItems[1]->HasSnapshot());

  // Item 2 is dynamic and now reports a change. Item 1 is neither asked nor changed here, yet it
  // loses its snapshot, because the automix that follows covers the whole list.
  fItems[2]->Changes = true;
  EXPECT_FALSE(fList->HandleDynamicContent(false));
  EXPECT_EQ(fList->Updated, (std::vector<int>{2}));
  EXPECT_FALSE(fItems[1]->HasSnapshot());
}

}  // namespace
}  // namespace skarvel::test

namespace skarvel::test {

// A playlist operation's bracket closes where its change leaves: an error of a
// change handler there reaches the caller, and the list stays usable.
TEST_F(PlaylistAutoMix, AnErrorWhileAPlaylistBracketClosesReachesTheCallerAndUnlocks) {
  IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
  // The change handler is set through TUpdateObject, so the list is cast to it first.
  auto object = std::dynamic_pointer_cast<TUpdateObject>(list);
  ASSERT_TRUE(object);
  list->Add(Mixed(false));
  bool fail = false;
  int changes = 0;
  object->SetOnSyncChange([&](TUpdateObject*, TObjectID, TMessageType, uint32_t) {
    ++changes;
    if (fail) throw std::runtime_error("handler failed");
  });
  // Backtiming always has a change to announce when its own bracket closes.
  fail = true;
  EXPECT_THROW(list->UpdateBacktiming(), std::runtime_error);
  // If the error had left the lock held, other threads would be shut out of the list from here on.
  EXPECT_TRUE(FreeForOtherThreads(*object));
  // Later changes notify again.
  fail = false;
  // The counter is reset so that calls made during the failed operation cannot satisfy the check
  // below. One Add may notify more than once, hence the lower bound instead of an exact number.
  changes = 0;
  list->Add(Mixed(false));
  EXPECT_GE(changes, 1);
}

}  // namespace skarvel::test
