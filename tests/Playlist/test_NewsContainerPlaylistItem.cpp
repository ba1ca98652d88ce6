// News containers: how content, bumpers, bed, opener and closer are laid out
// on one time line, and how the role items are stored.
#include <gtest/gtest.h>

#include <functional>

#include "ItemKindDoubles.h"
#include "Playlist/ContainerPlaylistItem.h"
#include "Playlist/NewsContainerPlaylistItem.h"

namespace skarvel::test {
namespace {

using TPlaced = std::pair<std::string, double>;  // title, offset

// Checks how a news container turns content and role items into one time line, and how both are
// stored and loaded. Content and Role fill fNews, Layout asks it for the multi-playlist, and
// Placed reduces that to titles and offsets for comparison. Role items are kept one per role,
// apart from the content list, and do not count as content. The members are public because the
// setup functions in the layout table are free lambdas that work on the fixture from outside.
class NewsTest : public KindsTestBase {
 public:
  NewsTest() {
    fFactory.RegisterClass<TNewsContainerPlaylistItem>(IPlaylistItem::IID);
    fFactory.RegisterClass<TContainerPlaylistItem>(IPlaylistItem::IID);
    // Makes the factory double answer with the item's own duration, so the lengths given to File
    // are the ones the expected offsets are counted from.
    fFactory.DurationOf = [](const IPlaylistItemPtr& iItem) { return iItem->GetDuration(); };
  }
  // Returns the item so that a test can still set cue positions on it or put it on a blacklist.
  TFilePlaylistItemPtr Content(const std::string& iTitle, double iDuration) {
    auto item = File(iDuration, iTitle);
    fNews->GetContent()->Add(item);
    return item;
  }
  // A role holds one item, so a second call for the same role replaces the first.
  TFilePlaylistItemPtr Role(TNewsContainerItemRole iRole, const std::string& iTitle, double iDuration) {
    auto item = File(iDuration, iTitle);
    fNews->SetItem(iRole, item);
    return item;
  }
  // The title "parts" belongs to the container alone. It appears in no expected layout, which
  // shows that the container is replaced there by its parts.
  std::shared_ptr<TContainerPlaylistItem> ContainerOf(const std::vector<std::string>& iTitles, double iDuration) {
    auto container = CreateInstanceObject<TContainerPlaylistItem>(fInstance);
    container->SetTitle("parts");
    for (const auto& title : iTitles) container->GetPlaylist()->Add(File(iDuration, title));
    return container;
  }
  static std::vector<TPlaced> Placed(const IMultiPlaylistPtr& iList) {
    std::vector<TPlaced> result;
    for (int i = 0; i < iList->GetCount(); ++i)
      result.emplace_back(iList->GetItem(i)->GetTitle(), iList->GetMultiMetadata(i)->GetOffset());
    return result;
  }
  IPlaylistPtr Blacklist() { return fInstance.GetFactory().CreateTemporaryPlaylist(); }
  // GetMultiPlaylist needs a variable for its error count; the value is dropped here, since these
  // tests judge the layout alone.
  IMultiPlaylistPtr Layout(const IPlaylistPtr& iBlacklist = nullptr) {
    int errors = 0;
    return fNews->GetMultiPlaylist(iBlacklist, errors);
  }

  std::shared_ptr<TNewsContainerPlaylistItem> fNews = CreateInstanceObject<TNewsContainerPlaylistItem>(fInstance);
};

TEST_F(NewsTest, NewContainerIsNewsWithoutContent) {
  EXPECT_EQ(fNews->GetTitle(), "News");
  EXPECT_EQ(fNews->GetItemType(), pitNews);
  EXPECT_TRUE(fNews->IsContentEmpty());
  for (int role = 0; role < NEWS_ROLE_COUNT; ++role)
    EXPECT_FALSE(fNews->GetItem(static_cast<TNewsContainerItemRole>(role)));
  Role(ncirOpener, "opener", 5);
  EXPECT_TRUE(fNews->IsContentEmpty()) << "role items alone make no content";
  EXPECT_EQ(Placed(Layout()), (std::vector<TPlaced>{{"opener", 0}})) << "but they are still laid out";
}

// ---------------------------------------------------------------- layouts

struct TLayoutCase {
  // Becomes part of the test's name through the lambda at the end of the table, so it must be
  // unique and hold only letters, digits and underscores.
  const char* Name;
  std::function<IPlaylistPtr(NewsTest&)> Setup;  // answers the blacklist, or none
  std::vector<TPlaced> Expected;
};

// NewsTest is already a gtest fixture, so only the parameter interface is added; TestWithParam
// would bring in the Test base a second time.
class NewsLayoutTableTest : public NewsTest, public ::testing::WithParamInterface<TLayoutCase> {};

TEST_P(NewsLayoutTableTest, LaysTheRolesAndContentOnOneTimeLine) {
  // Setup has to run before Layout, because it fills fNews as well as answering the blacklist.
  IPlaylistPtr blacklist = GetParam().Setup(*this);
  EXPECT_EQ(Placed(Layout(blacklist)), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NewsLayoutTableTest,
    ::testing::Values(
        TLayoutCase{"ContentOnly",
                    [](NewsTest& t) {
                      // Without roles the content simply runs back to back: y starts at 10, where
                      // x ends.
                      t.Content("x", 10);
                      t.Content("y", 20);
                      return IPlaylistPtr();
                    },
                    {{"x", 0}, {"y", 10}}},
        TLayoutCase{"BumpersOnlyBetweenItems",
                    [](NewsTest& t) {
                      // Three content items get two bumpers, none next to the opener or closer.
                      // The offsets add up as 5 + 10 = 15, + 2 = 17, + 20 = 37, + 2 = 39, + 15 =
                      // 54.
                      t.Role(ncirOpener, "opener", 5);
                      t.Role(ncirBumper, "bumper", 2);
                      t.Role(ncirCloser, "closer", 4);
                      t.Content("x", 10);
                      t.Content("y", 20);
                      t.Content("z", 15);
                      return IPlaylistPtr();
                    },
                    {{"opener", 0}, {"x", 5}, {"bumper", 15}, {"y", 17}, {"bumper", 37}, {"z", 39}, {"closer", 54}}},
        TLayoutCase{"StoredEndMarksOfContentAreIgnored",
                    [](NewsTest& t) {
                      // Content plays to its full length here: y starts at 10 and not at 4, and
                      // the closer at 10 + 20 = 30 and not at 22.
                      t.Content("x", 10)->SetCuePosition(ptStartNext, 4);
                      t.Content("y", 20)->SetCuePosition(ptCueOut, 12);
                      t.Role(ncirCloser, "closer", 4);
                      return IPlaylistPtr();
                    },
                    {{"x", 0}, {"y", 10}, {"closer", 30}}},
        TLayoutCase{"OpenerCuedInAndStartingNextEarly",
                    [](NewsTest& t) {
                      // The offset of -2 puts the opener's cue-in at 0. Its start-next point then
                      // falls at -2 + 7 = 5, where x begins while the opener still has 3 s to run.
                      auto opener = t.Role(ncirOpener, "opener", 10);
                      opener->SetCuePosition(ptCueIn, 2);
                      opener->SetCuePosition(ptStartNext, 7);
                      t.Content("x", 10);
                      return IPlaylistPtr();
                    },
                    {{"opener", -2}, {"x", 5}}},
        TLayoutCase{"BedWithStartNextLeadsIn",
                    [](NewsTest& t) {
                      // The start-next point of the bed sets the lead-in, so x begins at 5. The
                      // closer follows the content at 5 + 60 = 65 and does not wait for the 100 s
                      // of the bed.
                      t.Role(ncirMusicBed, "bed", 100)->SetCuePosition(ptStartNext, 5);
                      t.Content("x", 60);
                      t.Role(ncirCloser, "closer", 4);
                      return IPlaylistPtr();
                    },
                    {{"bed", 0}, {"x", 5}, {"closer", 65}}},
        TLayoutCase{"BedWithoutStartNextRunsUnderTheContent",
                    [](NewsTest& t) {
                      // With no start-next point the bed has no lead-in and begins together with
                      // the content. Its offset is 5 - 3 = 2, so its cue-in at 3 meets the start
                      // of x at 5.
                      t.Role(ncirOpener, "opener", 5);
                      t.Role(ncirMusicBed, "bed", 100)->SetCuePosition(ptCueIn, 3);
                      t.Content("x", 60);
                      return IPlaylistPtr();
                    },
                    {{"opener", 0}, {"bed", 2}, {"x", 5}}},
        TLayoutCase{
            "ContainerPartsGetTheirOwnBumper",
            [](NewsTest& t) {
              // The container counts as one content item for the normal bumper, placed once before
              // it at 10. Between its parts the part bumper is used: p ends at 22, q starts at 23,
              // ends at 33, and r starts at 34.
              t.Role(ncirBumper, "bumper", 2);
              t.Role(ncirContainerContentBumper, "part bumper", 1);
              t.Content("x", 10);
              t.fNews->GetContent()->Add(t.ContainerOf({"p", "q", "r"}, 10));
              return IPlaylistPtr();
            },
            {{"x", 0}, {"bumper", 10}, {"p", 12}, {"part bumper", 22}, {"q", 23}, {"part bumper", 33}, {"r", 34}}},
        TLayoutCase{"ContainerWithoutPartBumperStaysOneItem",
                    [](NewsTest& t) {
                      // Here p and q still appear as separate entries, but with nothing between
                      // them. The normal bumper waits for the end of the whole container at 20.
                      t.Role(ncirBumper, "bumper", 2);
                      t.fNews->GetContent()->Add(t.ContainerOf({"p", "q"}, 10));
                      t.Content("x", 10);
                      return IPlaylistPtr();
                    },
                    {{"p", 0}, {"q", 10}, {"bumper", 20}, {"x", 22}}},
        TLayoutCase{"BlacklistedItemsAreLeftOutAndBumpersCloseUp",
                    [](NewsTest& t) {
                      // Bumpers are set between the items that remain: with y gone there is one
                      // between x and z, not two in a row. A blacklisted role item is left out in
                      // the same way.
                      IPlaylistPtr blacklist = t.Blacklist();
                      t.Role(ncirBumper, "bumper", 2);
                      blacklist->Add(t.Role(ncirCloser, "closer", 4));
                      t.Content("x", 10);
                      blacklist->Add(t.Content("y", 20));
                      t.Content("z", 15);
                      return blacklist;
                    },
                    {{"x", 0}, {"bumper", 10}, {"z", 12}}}),
    [](const auto& i) { return std::string(i.param.Name); });

TEST_F(NewsTest, TheBedFadesOutWhereTheContentEnds) {
  // Runs once with a start-next point and once with 0, which counts as not set.
  for (double startNext : {5.0, 0.0}) {
    fNews->SetItem(ncirMusicBed, nullptr);
    // Both rounds share one fixture. Without this the content of the first round would stay, and
    // the second would be 120 s long instead of 60.
    fNews->GetContent()->Clear();
    auto bed = Role(ncirMusicBed, "bed", 100);
    bed->SetCuePosition(ptCueIn, 3);
    bed->SetCuePosition(ptStartNext, startNext);
    bed->SetCuePosition(ptCueOut, 90);
    Content("x", 20);
    Content("y", 40);
    IMultiPlaylistPtr layout = Layout();
    ASSERT_EQ(layout->GetItem(0)->GetTitle(), "bed");
    IPlaylistItemPtr placed = layout->GetItem(0);
    EXPECT_NE(placed, IPlaylistItemPtr(bed)) << "the layout holds a clone";
    // The fade-out is a position within the bed. Content starts when the bed is at its start-next
    // point, or else at its cue-in, and lasts 20 + 40 = 60 s, so the fade lies at 5 + 60 = 65 or 3
    // + 60 = 63.
    EXPECT_DOUBLE_EQ(placed->GetCuePosition(ptFadeOut), (startNext != 0 ? startNext : 3) + 60);
    // The stored cue-out of 90 is cleared in the clone, leaving the fade to end the bed.
    EXPECT_DOUBLE_EQ(placed->GetCuePosition(ptCueOut), 0);
    EXPECT_DOUBLE_EQ(bed->GetCuePosition(ptCueOut), 90) << "the stored bed is untouched";
    EXPECT_DOUBLE_EQ(bed->GetCuePosition(ptFadeOut), 0);
  }
}

TEST_F(NewsTest, PlayingLeavesOutContentThatIsNotCueable) {
  Role(ncirBumper, "bumper", 2);
  Content("x", 10);
  auto command = CreateInstanceObject<TTestPlayableItem>(fInstance);
  command->SetTitle("command");
  fNews->GetContent()->Add(command);
  Content("y", 20);
  fClock->RunUntilIdle();
  // Goes through BuildSource and not Layout, to see the list that reaches the audio source. The
  // command is left out and the bumpers close up around it, as they do for a blacklisted item.
  auto source = std::dynamic_pointer_cast<TRecordingAudioSource>(fNews->BuildSource(apOnAir));
  ASSERT_TRUE(source);
  EXPECT_EQ(Placed(source->List), (std::vector<TPlaced>{{"x", 0}, {"bumper", 10}, {"y", 12}}));
  // x, one bumper and y: 10 + 2 + 20 = 32. The next item is due at that same point.
  EXPECT_DOUBLE_EQ(fNews->GetDuration(), 32);
  EXPECT_DOUBLE_EQ(fNews->GetEffectiveCuePosition(ptStartNext), 32);
}

TEST_F(NewsTest, AnEmptyLayoutCannotPlay) {
  try {
    fNews->BuildSource(apOnAir);
    FAIL() << "played nothing";
  } catch (const EContainerIsEmpty& e) {
    EXPECT_STREQ(e.what(), "Container is empty.");
  }
}

TEST_F(NewsTest, SettingARoleMarksAContentChangeOnlyForAnotherItem) {
  auto bumper = Role(ncirBumper, "bumper", 2);
  std::vector<uint32_t> changes;
  // Set after the first Role call, so that the change made there is not recorded.
  fNews->SetOnSyncChange([&](TUpdateObject*, TObjectID, TMessageType, uint32_t iBits) { changes.push_back(iBits); });
  // Setting the item that is already in place must stay silent; taking it out below gives exactly
  // one notice.
  fNews->SetItem(ncirBumper, bumper);
  EXPECT_TRUE(changes.empty());
  fNews->SetItem(ncirBumper, nullptr);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_TRUE(changes[0] & ITEMCHANGE_CONTENT);
  EXPECT_FALSE(fNews->GetItem(ncirBumper));
}

TEST_F(NewsTest, WalksContentThenRoleItems) {
  Role(ncirCloser, "closer", 4);
  Role(ncirOpener, "opener", 5);
  Content("x", 10);
  std::vector<std::string> titles;
  // Passing false leaves the container itself out. The roles were set closer first, yet come out
  // in the order of their ordinals, after the content.
  fNews->Traverse([&](const IPlaylistItemPtr& iItem) { titles.push_back(iItem->GetTitle()); }, false);
  EXPECT_EQ(titles, (std::vector<std::string>{"x", "opener", "closer"}));
}

// ---------------------------------------------------------------- stored forms

TEST_F(NewsTest, BothFormsAndCopiesKeepContentAndRoles) {
  Role(ncirOpener, "opener", 5);
  Role(ncirMusicBed, "bed", 100)->SetCuePosition(ptStartNext, 5);
  Role(ncirCloser, "closer", 4);
  Content("x", 10);
  Content("y", 20);
  const std::string xml = fNews->GetXML(false);
  EXPECT_NE(xml.find("Role=\"MusicBed\""), std::string::npos) << xml;
  EXPECT_LT(xml.find("Role=\"Opener\""), xml.find("Role=\"Closer\"")) << "roles in their order";
  auto fromXML = CreateInstanceObject<TNewsContainerPlaylistItem>(fInstance);
  fromXML->LoadFromXML(Element(xml));
  auto fromTree = CreateInstanceObject<TNewsContainerPlaylistItem>(fInstance);
  // The tree saved with this filter still carries content, roles and the bed's start-next point,
  // since the loop below expects them in each of the three copies.
  fromTree->Load(fNews->Save(ITEMFILTER_ATTRIBUTES));
  auto clone = std::dynamic_pointer_cast<INewsContainerPlaylistItem>(fNews->Clone());
  ASSERT_TRUE(clone);
  for (const INewsContainerPlaylistItemPtr& copy :
       {INewsContainerPlaylistItemPtr(fromXML), INewsContainerPlaylistItemPtr(fromTree), clone}) {
    EXPECT_TRUE(LoadProblems(copy).empty());
    ASSERT_EQ(copy->GetContent()->GetCount(), 2);
    EXPECT_EQ(copy->GetContent()->GetItem(1)->GetTitle(), "y");
    ASSERT_TRUE(copy->GetItem(ncirMusicBed));
    EXPECT_EQ(copy->GetItem(ncirMusicBed)->GetTitle(), "bed");
    EXPECT_DOUBLE_EQ(copy->GetItem(ncirMusicBed)->GetCuePosition(ptStartNext), 5);
    // Same title but another object: a copy must not share its role items with the original.
    EXPECT_NE(copy->GetItem(ncirMusicBed), fNews->GetItem(ncirMusicBed));
    EXPECT_FALSE(copy->GetItem(ncirBumper));
    EXPECT_EQ(copy->GetItem(ncirCloser)->GetTitle(), "closer");
  }
}

TEST_F(NewsTest, WithoutRolesAnEmptyItemsListIsStillWritten) {
  // "Items" holds the role items here, not the content. It is written even when empty, in XML as
  // well as in the value tree.
  ISXMLNodePtr items = Element(fNews->GetXML(false))->SelectNode("Items");
  ASSERT_TRUE(items);
  EXPECT_EQ(items->GetChildNodes()->GetCount(), 0);
  IPersistentObjectPtr tree = fNews->Save(0);
  IPersistentArrayPtr array;
  ASSERT_TRUE(tree->FindArray("Items", array));
  EXPECT_EQ(array->GetCount(), 0);
}

struct TStoredCase {
  const char* Name;
  // Placed as it stands between the "Items" tags, so it must be well-formed XML by itself.
  const char* Items;           // the children of "Items"
  std::vector<TPlaced> Roles;  // title of each set role, role ordinal as offset
  std::vector<std::string> Problems;
};

class NewsStoredTest : public NewsTest, public ::testing::WithParamInterface<TStoredCase> {};

TEST_P(NewsStoredTest, XMLFormLoadsTheGoodRolesAndNamesTheRest) {
  const TStoredCase& c = GetParam();
  // If loading left old roles in place, this one would turn up at ordinal 2 in the cases that
  // expect no bumper.
  fNews->SetItem(ncirBumper, File(1, "old"));  // loading replaces every role
  fNews->LoadFromXML(Element(std::string("<PlaylistItem Class=\"NewsContainer\"><Items>") + c.Items +
                             "</Items><Content><PlaylistItem Class=\"File\"><Title>x</Title></PlaylistItem>"
                             "</Content></PlaylistItem>"));
  std::vector<TPlaced> roles;
  // Walks the ordinals, so the result does not depend on the stored order: "Two" stores the closer
  // first but expects the opener at 0 before the closer at 4.
  for (int role = 0; role < NEWS_ROLE_COUNT; ++role)
    if (auto item = fNews->GetItem(static_cast<TNewsContainerItemRole>(role)))
      roles.emplace_back(item->GetTitle(), role);
  EXPECT_EQ(roles, c.Roles);
  EXPECT_EQ(fNews->GetContent()->GetCount(), 1) << "the content loads whatever the roles hold";
  EXPECT_EQ(LoadProblems(fNews), c.Problems);
}

// Covers which roles survive and what is reported. A repeated role keeps its last item without a
// problem noted, an absent role reads as the unknown role "", and an item of an unknown class
// leaves its role unset while the items after it still load.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewsStoredTest,
    ::testing::Values(
        TStoredCase{"None", "", {}, {}},
        TStoredCase{"Two",
                    "<PlaylistItem Class=\"File\" Role=\"Closer\"><Title>c</Title></PlaylistItem>"
                    "<PlaylistItem Class=\"File\" Role=\"Opener\"><Title>o</Title></PlaylistItem>",
                    {{"o", 0}, {"c", 4}},
                    {}},
        TStoredCase{"LaterReplacesEarlier",
                    "<PlaylistItem Class=\"File\" Role=\"Bumper\"><Title>b1</Title></PlaylistItem>"
                    "<PlaylistItem Class=\"File\" Role=\"Bumper\"><Title>b2</Title></PlaylistItem>",
                    {{"b2", 2}},
                    {}},
        TStoredCase{"UnknownAndMissingRolesSkipped",
                    "<PlaylistItem Class=\"File\" Role=\"Intro\"><Title>i</Title></PlaylistItem>"
                    "<PlaylistItem Class=\"File\"><Title>n</Title></PlaylistItem>"
                    "<PlaylistItem Class=\"File\" Role=\"ContainerContentBumper\"><Title>k</Title></PlaylistItem>",
                    {{"k", 3}},
                    {"\"Items\": unknown role \"Intro\"", "\"Items\": unknown role \"\""}},
        TStoredCase{"UnknownClassSkipped",
                    "<PlaylistItem Class=\"Hologram\" Role=\"Opener\"/>"
                    "<PlaylistItem Class=\"MP3File\" Role=\"MusicBed\"><Title>bed</Title></PlaylistItem>",
                    {{"bed", 1}},
                    {"\"Items\": unknown class \"Hologram\""}}),
    [](const auto& i) { return std::string(i.param.Name); });

TEST_F(NewsTest, ValueTreeWithBadEntriesLoadsTheRest) {
  // Of the five entries one is good, the closer. The others give one problem each: an opener
  // without an item, a bare number, the unknown role "Outro" and the unknown class "Nope". The
  // closer stands behind three bad entries, so it loads only if reading goes on past them.
  fNews->Load(JSONToPersistentStorage(
      R"({"Class":"NewsContainer","Items":[{"Role":"Opener"},5,{"Role":"Outro","Item":{"Class":"File"}},)"
      R"({"Role":"Closer","Item":{"Class":"File","Title":"c"}},{"Role":"Bumper","Item":{"Class":"Nope"}}]})"));
  ASSERT_TRUE(fNews->GetItem(ncirCloser));
  EXPECT_EQ(fNews->GetItem(ncirCloser)->GetTitle(), "c");
  EXPECT_FALSE(fNews->GetItem(ncirOpener));
  EXPECT_FALSE(fNews->GetItem(ncirBumper));
  EXPECT_EQ(LoadProblems(fNews).size(), 4u);
  ASSERT_FALSE(Warnings().empty());
  EXPECT_NE(Warnings().back().Message.find("\"Items\": unknown class \"Nope\""), std::string::npos);
}

}  // namespace
}  // namespace skarvel::test
