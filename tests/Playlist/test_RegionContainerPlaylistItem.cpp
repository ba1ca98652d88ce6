// Region containers: regions by the instance's mapping, auto-fill methods,
// emptiness, durations, copying and both stored forms.
#include <gtest/gtest.h>

#include "ItemServiceDoubles.h"
#include "Classes/text/Tools.h"
#include "Playlist/RegionContainerPlaylistItem.h"

namespace skarvel::test {
namespace {

// Fixture with two active regions: unless a test sets its own mapping, contents 1 and 2 are the
// ones laid out, while the container may hold content for other regions too.
class RegionContainerTest : public ItemsTestBase {
 protected:
  RegionContainerTest() {
    fFactory.RegisterClass<TRegionContainerPlaylistItem>(IPlaylistItem::IID);
    fInstance.ActiveRegions = 2;
    fInstance.FileManager->Enabled = false;
  }
  // A member initialiser runs before the constructor body, so the container is created before
  // ActiveRegions becomes 2. The tests rely on it consulting the instance's region settings when
  // it is asked for a layout or a source, not when it is created.
  std::shared_ptr<TRegionContainerPlaylistItem> fContainer = CreateInstanceObject<TRegionContainerPlaylistItem>(fInstance);

  // Titles are built as r<region>-<index>, with the index starting at 0 in every call, so a second
  // call for the same region would repeat titles. Running the clock until idle lets posted work
  // finish before a test reads durations or offsets.
  void Fill(uint8_t iRegion, std::initializer_list<double> iDurations) {
    int n = 0;
    for (double d : iDurations) fContainer->GetContent(iRegion)->Add(File(d, "r" + std::to_string(iRegion) + "-" + std::to_string(n++)));
    fClock->RunUntilIdle();
  }
  // Offsets, titles and output regions of the laid-out entries of an output region.
  struct TEntry {
    std::string Title;
    double Offset;
  };
  // Filters the flat list by the output region in each entry's metadata and keeps list order.
  // iRegion is the output, not the content's number; under a mapping the two differ, and a
  // single-region layout uses output 0.
  std::vector<TEntry> Entries(const IMultiPlaylistPtr& iList, int iRegion) {
    std::vector<TEntry> result;
    for (int i = 0; i < iList->GetCount(); ++i)
      if (iList->GetMultiMetadata(i)->GetRegion() == iRegion)
        result.push_back({iList->GetItem(i)->GetTitle(), iList->GetMultiMetadata(i)->GetOffset()});
    return result;
  }
  // Asks the container anew on each call, so a change of mapping, fill method or content between
  // two calls shows in the next result. The error count is dropped.
  IMultiPlaylistPtr Layout() {
    int errors = 0;
    return fContainer->GetMultiPlaylist(nullptr, errors);
  }
  // Returns the item that was set, so that a test can compare it by identity with what ends up in
  // a layout or a copy.
  std::shared_ptr<TFilePlaylistItem> Filler(double iDuration) {
    auto filler = File(iDuration, "filler");
    fContainer->SetFiller(filler);
    return filler;
  }
};

// Region numbers start at 1, and 0 throws from both accessors. Asking for the content of an unused
// region yields an empty playlist instead of null, so HasContent has to look at the items and not
// at whether a playlist exists.
TEST_F(RegionContainerTest, NewContainer) {
  EXPECT_EQ(fContainer->GetTitle(), "Region Container");
  EXPECT_EQ(fContainer->GetItemType(), pitContainer);
  EXPECT_EQ(fContainer->GetAutoFillMethod(), afmSilence);
  EXPECT_FALSE(fContainer->HasContent(1));
  EXPECT_THROW(fContainer->HasContent(0), ERangeError);
  EXPECT_THROW(fContainer->GetContent(0), ERangeError);
  EXPECT_TRUE(fContainer->GetContent(5));
  EXPECT_FALSE(fContainer->HasContent(5)) << "an empty content playlist is no content";
}

// Region 2 lasts 60 + 60 + 50 = 170 s against 180 s in region 1. The missing 10 s are split over
// the two gaps, 5 s each: the items start at 0, 65 and 130, and the last one ends at 180 together
// with region 1.
TEST_F(RegionContainerTest, SilenceSpreadsTheMissingTimeBetweenTheItems) {
  Fill(1, {180});
  Fill(2, {60, 60, 50});
  IMultiPlaylistPtr list = Layout();
  ASSERT_EQ(Entries(list, 1).size(), 1u);
  EXPECT_EQ(Entries(list, 1)[0].Offset, 0);
  const auto region2 = Entries(list, 2);
  ASSERT_EQ(region2.size(), 3u);
  EXPECT_DOUBLE_EQ(region2[1].Offset, 65);
  EXPECT_DOUBLE_EQ(region2[2].Offset, 130);
  EXPECT_DOUBLE_EQ(fContainer->GetDuration(), 180);
  EXPECT_DOUBLE_EQ(fContainer->GetEffectiveCuePosition(ptStartNext), 180);
}

// The 10 s gap takes copies of the 4 s filler at 170, 174 and 178. The third would run to 182, so
// its fade-out is set at 180 - 178 = 2 s into the copy.
TEST_F(RegionContainerTest, FillerFadeOutAppendsWholeCopiesThenACutOne) {
  Fill(1, {180});
  Fill(2, {60, 60, 50});
  fContainer->SetAutoFillMethod(afmFillerFadeOut);
  auto filler = Filler(4);
  const auto region2 = Entries(Layout(), 2);
  ASSERT_EQ(region2.size(), 6u);
  EXPECT_DOUBLE_EQ(region2[3].Offset, 170);
  EXPECT_DOUBLE_EQ(region2[4].Offset, 174);
  EXPECT_DOUBLE_EQ(region2[5].Offset, 178);
  IMultiPlaylistPtr list = Layout();
  // Taking the last entry of the whole list works because the fill copies of region 2 come after
  // everything else in this layout.
  IPlaylistItemPtr last = list->GetItem(list->GetCount() - 1);
  EXPECT_NE(last, filler) << "copies, never the filler itself";
  EXPECT_DOUBLE_EQ(last->GetCuePosition(ptFadeOut), 2);
  // The cut belongs to the copy. Were it set on the filler itself, the next layout would start
  // from an already shortened item.
  EXPECT_EQ(filler->GetCuePosition(ptFadeOut), 0);
}

// A 30 s filler for a 10 s gap is entered at 30 - 10 = 20 s, so that it plays to its natural end.
// The offset refers to the copy's own zero, hence 170 - 20 = 150; it becomes audible at 150 + 20 =
// 170 and ends at 150 + 30 = 180. The fade-in point lies 2 s behind the cue-in.
TEST_F(RegionContainerTest, FillerFadeInCutsTheCopyFromItsEnd) {
  Fill(1, {180});
  Fill(2, {60, 60, 50});
  fContainer->SetAutoFillMethod(afmFillerFadeIn);
  Filler(30);
  IMultiPlaylistPtr list = Layout();
  const auto region2 = Entries(list, 2);
  ASSERT_EQ(region2.size(), 4u);
  IPlaylistItemPtr copy = list->GetItem(list->GetCount() - 1);
  EXPECT_DOUBLE_EQ(copy->GetCuePosition(ptCueIn), 20);
  EXPECT_DOUBLE_EQ(copy->GetCuePosition(ptFadeIn), 22);
  EXPECT_DOUBLE_EQ(region2[3].Offset, 170 - 20) << "its cue-in sits where region 2 ended";
}

TEST_F(RegionContainerTest, TinyGapsAndMissingFillersFillNothing) {
  Fill(1, {180});
  Fill(2, {90, 90 - 1e-13});
  // The comparison tolerates about 6e-14 at this size, less than the gap of 1e-13, so it would
  // notice if the gap were added to the second item's offset.
  EXPECT_DOUBLE_EQ(Entries(Layout(), 2)[1].Offset, 90);
  fContainer->SetAutoFillMethod(afmFillerFadeOut);  // no filler set
  // Removing the second item opens a real gap of 90 s. What keeps it unfilled is first the missing
  // filler and then, once a filler is set, the method afmNone.
  fContainer->GetContent(2)->Delete(1);
  EXPECT_EQ(Entries(Layout(), 2).size(), 1u);
  fContainer->SetAutoFillMethod(afmNone);
  Filler(4);
  EXPECT_EQ(Entries(Layout(), 2).size(), 1u);
}

// The position in the mapping is the output and the value there is the content it plays: with "2,
// 1" output 1 plays content 2.
TEST_F(RegionContainerTest, MappingDecidesWhichContentEachOutputPlays) {
  Fill(1, {100});
  Fill(2, {50});
  Fill(3, {30, 20});
  fInstance.RegionMapping = ParseRegionMapping("2, 1");
  IMultiPlaylistPtr swapped = Layout();
  EXPECT_EQ(Entries(swapped, 1)[0].Title, "r2-0");
  EXPECT_EQ(Entries(swapped, 2)[0].Title, "r1-0");

  // A mapping with one entry gives a plain sequence in output region 0. There is no second region
  // to level with, so the items follow each other directly, at 0 and 30.
  fInstance.RegionMapping = ParseRegionMapping("3");
  IMultiPlaylistPtr single = Layout();
  ASSERT_EQ(single->GetCount(), 2);
  EXPECT_EQ(Entries(single, 0).size(), 2u);
  EXPECT_DOUBLE_EQ(Entries(single, 0)[1].Offset, 30) << "no filling";

  fInstance.RegionMapping = ParseRegionMapping("1, 1");
  IMultiPlaylistPtr twice = Layout();
  EXPECT_EQ(Entries(twice, 1).size(), 1u);
  EXPECT_EQ(Entries(twice, 2).size(), 1u);
  EXPECT_EQ(twice->GetItem(0), twice->GetItem(1)) << "one content in two outputs shares its items";
}

// IsEmpty looks at the regions named by the mapping, IsContentEmpty at whatever is stored. Content
// in region 7 therefore leaves the container empty for an instance mapped to 1 and 2, and
// BuildSource throws.
TEST_F(RegionContainerTest, EmptinessCountsTheRegionsThisInstancePlays) {
  Fill(7, {10});
  fInstance.RegionMapping = ParseRegionMapping("1, 2");
  EXPECT_TRUE(fContainer->IsEmpty());
  EXPECT_FALSE(fContainer->IsContentEmpty());
  EXPECT_THROW(fContainer->BuildSource(apOnAir), EContainerIsEmpty);
  fInstance.RegionMapping = ParseRegionMapping("");
  EXPECT_FALSE(fContainer->IsEmpty()) << "all 256 mapping entries count";
  // Not being empty by the mapping is not enough to play: with two active regions the content of
  // region 7 is still out of reach and BuildSource throws. Raising ActiveRegions to 7 below makes
  // the same call succeed. The try block is there to check the message text as well as the type.
  try {
    fContainer->BuildSource(apOnAir);
    FAIL();
  } catch (const EContainerIsEmpty& e) {
    EXPECT_STREQ(e.what(), "Container is empty.");
  }
  fInstance.ActiveRegions = 7;
  EXPECT_TRUE(fContainer->BuildSource(apOnAir));
}

TEST_F(RegionContainerTest, DurationIsTheLongestOfAllRegions) {
  Fill(1, {100});
  Fill(9, {150});  // not played by this instance, yet counted
  EXPECT_DOUBLE_EQ(fContainer->GetDuration(), 150);
  // Shortening the item to 120 s keeps region 9 the longest, ahead of the 100 s in region 1, so
  // the result shows that the duration was worked out again and not kept at 150.
  fContainer->GetContent(9)->GetItem(0)->SetDuration(120);
  fClock->RunUntilIdle();
  EXPECT_DOUBLE_EQ(fContainer->GetDuration(), 120);
}

// Regions are visited in ascending order and the filler comes last. The errors of the failing
// items are joined with a comma, each led by its item's title. Regions 3 and above lie outside the
// two active ones, so region 4 shows that neither walk is limited to what is played.
TEST_F(RegionContainerTest, ErrorCheckAndWalksCoverEveryRegionAndTheFiller) {
  Fill(1, {10});
  Fill(4, {10});
  fFactory.FailingFiles = {"r1-0", "r4-0"};
  EXPECT_EQ(fContainer->ErrorCheck(), "r1-0: cannot open r1-0, r4-0: cannot open r4-0");
  Filler(3);
  std::vector<std::string> seen;
  fContainer->Traverse([&](const IPlaylistItemPtr& i) { seen.push_back(i->GetTitle()); }, false);
  EXPECT_EQ(seen, (std::vector<std::string>{"r1-0", "r4-0", "filler"}));
  EXPECT_EQ(fContainer->GetRegions(0), (TSetOfByte{1, 4}));
}

// The XML form obeys the filter: 0 writes contents and filler, ITEMFILTER_PLAYLIST leaves both
// out. The value tree ignores the same filter and stores them regardless, with region numbers as
// the names inside "Content".
TEST_F(RegionContainerTest, StoredFormsKeepRegionsAndFiller) {
  Fill(2, {10, 20});
  Fill(200, {5});
  Filler(4);
  fContainer->SetAutoFillMethod(afmFillerFadeIn);
  const std::string xml = fContainer->GetFilteredXML(0);
  EXPECT_NE(xml.find("<RegionContent Region=\"2\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Filler"), std::string::npos);
  EXPECT_NE(xml.find("<AutoFill>FillerFadeIn</AutoFill>"), std::string::npos);

  auto loaded = CreateInstanceObject<TRegionContainerPlaylistItem>(fInstance);
  loaded->LoadFromXML(CreateXMLDocFromXML(xml)->GetDocumentElement());
  fClock->RunUntilIdle();
  EXPECT_EQ(loaded->GetContent(2)->GetCount(), 2);
  EXPECT_EQ(loaded->GetContent(200)->GetCount(), 1);
  ASSERT_TRUE(loaded->GetFiller());
  EXPECT_EQ(loaded->GetFiller()->GetTitle(), "filler");
  EXPECT_EQ(loaded->GetAutoFillMethod(), afmFillerFadeIn);
  // Region 2 holds 10 + 20 = 30 s and region 200 holds 5 s; the longer one is the duration, also
  // after loading.
  EXPECT_DOUBLE_EQ(loaded->GetDuration(), 30);

  const std::string filtered = fContainer->GetFilteredXML(ITEMFILTER_PLAYLIST);
  EXPECT_EQ(filtered.find("RegionContent"), std::string::npos);
  EXPECT_EQ(filtered.find("<Filler"), std::string::npos);

  IPersistentObjectPtr tree = fContainer->Save(ITEMFILTER_PLAYLIST);
  IPersistentObjectPtr content;
  ASSERT_TRUE(tree->FindObject("Content", content) && content) << "the filter does not act on the value tree";
  EXPECT_TRUE(content->HasName("2"));
  EXPECT_TRUE(content->HasName("200"));
  auto fromTree = CreateInstanceObject<TRegionContainerPlaylistItem>(fInstance);
  fromTree->Load(tree);
  EXPECT_EQ(fromTree->GetContent(2)->GetCount(), 2);
  ASSERT_TRUE(fromTree->GetFiller());
  EXPECT_EQ(fromTree->GetFiller()->GetTitle(), "filler");
}

// Each bad number costs its own element, and loading goes on to region 3. The problem list differs
// by kind: 300 is reported, while 0 and "abc" are skipped without an entry, hence exactly one
// problem.
TEST_F(RegionContainerTest, BadRegionNumbersLoseOnlyTheirRegion) {
  auto loaded = CreateInstanceObject<TRegionContainerPlaylistItem>(fInstance);
  loaded->LoadFromXML(CreateXMLDocFromXML("<PlaylistItem Class=\"RegionContainer\">"
                                          "<RegionContent Region=\"0\"><PlaylistItem Class=\"File\"/></RegionContent>"
                                          "<RegionContent Region=\"abc\"><PlaylistItem Class=\"File\"/></RegionContent>"
                                          "<RegionContent Region=\"300\"><PlaylistItem Class=\"File\"/></RegionContent>"
                                          "<RegionContent Region=\"3\"><PlaylistItem Class=\"File\"/></RegionContent>"
                                          "</PlaylistItem>")
                          ->GetDocumentElement());
  EXPECT_TRUE(loaded->HasContent(3));
  EXPECT_FALSE(loaded->IsContentEmpty());
  const auto problems = loaded->GetLoadProblems();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("300"), std::string::npos);
}

// AssignCopy replaces the target's content, so its former region 5 is gone. Items and filler are
// duplicated, which the identity checks prove, and changing a copy's item does not touch the
// original's object. Assigning from an item that is no region container throws a cast error.
TEST_F(RegionContainerTest, CopiesTakeContentAndACopyOfTheFiller) {
  Fill(1, {10});
  auto filler = Filler(3);
  auto copy = CreateInstanceObject<TRegionContainerPlaylistItem>(fInstance);
  copy->GetContent(5)->Add(File(1));
  copy->AssignCopy(fContainer);
  EXPECT_TRUE(copy->HasContent(1));
  EXPECT_FALSE(copy->HasContent(5));
  EXPECT_NE(copy->GetContent(1)->GetItem(0), fContainer->GetContent(1)->GetItem(0));
  ASSERT_TRUE(copy->GetFiller());
  EXPECT_NE(copy->GetFiller(), filler);
  auto notRegion = CreateInstanceObject<TFilePlaylistItem>(fInstance);
  EXPECT_THROW(copy->Assign(notRegion), EIntfCastError);
}

}  // namespace
}  // namespace skarvel::test
