// Advertising region containers: a region container that records which
// break it holds, stored as attributes of its element.
#include <gtest/gtest.h>

#include "ItemKindDoubles.h"
#include "Playlist/AdRegionContainerPlaylistItem.h"

namespace skarvel::test {
namespace {

class AdRegionTest : public KindsTestBase {
 protected:
  AdRegionTest() { fFactory.RegisterClass<TAdRegionContainerPlaylistItem>(IPlaylistItem::IID); }
  // Gives each field a value that differs from its default, so a field lost on the way shows up.
  // Both regions get a spot of their own, which lets a test tell region 2 from region 1.
  void Fill() {
    fAd->SetAdDatabase("db-7");
    fAd->SetAdStation("North FM");
    fAd->SetAdSlot(At(10, 30));
    fAd->SetAdBlock(2);
    fAd->SetRegionMapping("1=2,2=1");
    fAd->GetContent(1)->Add(File(30, "spot north"));
    fAd->GetContent(2)->Add(File(20, "spot south"));
  }
  std::shared_ptr<TAdRegionContainerPlaylistItem> fAd = CreateInstanceObject<TAdRegionContainerPlaylistItem>(fInstance);
};

TEST_F(AdRegionTest, NewContainerIsAFailsafeAdvertisingBreakWithNothingStored) {
  EXPECT_EQ(fAd->GetTitle(), "Advertising");
  EXPECT_EQ(fAd->GetItemType(), pitAdvertising);
  EXPECT_TRUE(fAd->GetOptions().Contains(pioFailsafeContainerPlayback));
  EXPECT_EQ(fAd->GetAdDatabase(), "");
  EXPECT_EQ(fAd->GetAdStation(), "");
  EXPECT_EQ(fAd->GetAdSlot(), 0);
  EXPECT_EQ(fAd->GetAdBlock(), 0);
  EXPECT_EQ(fAd->GetRegionMapping(), "");
  const std::string xml = fAd->GetXML(false);
  for (const char* key : {"AdDatabase", "AdStation", "AdSlot", "AdBlock", "RegionMapping"})
    EXPECT_EQ(xml.find(key), std::string::npos) << key;
  // Writes through the interface shared with the plain advertising container and reads back
  // through the region container's own interface. If the two kept separate fields, the second
  // would still return 0.
  IAdContainer* common = fAd.get();
  common->SetAdBlock(3);
  EXPECT_EQ(std::dynamic_pointer_cast<IAdRegionContainerPlaylistItem>(fAd)->GetAdBlock(), 3)
      << "both interfaces reach the same field";
}

TEST_F(AdRegionTest, FieldsAreAttributesOfTheElementAndRoundTripInBothForms) {
  Fill();
  // The parsed element serves twice: its attributes are checked here, and the same element is
  // loaded into a new container below.
  ISXMLNodePtr element = Element(fAd->GetXML(false));
  EXPECT_EQ(element->GetAttribute("AdDatabase"), "db-7");
  EXPECT_EQ(element->GetAttribute("AdStation"), "North FM");
  EXPECT_EQ(element->GetAttribute("AdSlot"), "2025-12-09T10:30:00");
  EXPECT_EQ(element->GetAttribute("AdBlock"), "2");
  EXPECT_EQ(element->GetAttribute("RegionMapping"), "1=2,2=1");
  // Searching for "<AdDatabase" finds a child element but not the attribute, which has no angle
  // bracket before its name.
  for (const char* key : {"AdDatabase", "AdBlock"})
    EXPECT_EQ(fAd->GetXML(false).find(std::string("<") + key), std::string::npos) << "no child element " << key;

  auto fromXML = CreateInstanceObject<TAdRegionContainerPlaylistItem>(fInstance);
  fromXML->LoadFromXML(element);
  auto fromTree = CreateInstanceObject<TAdRegionContainerPlaylistItem>(fInstance);
  IPersistentObjectPtr tree = fAd->Save(0);
  EXPECT_EQ(tree->FindString("AdStation", ""), "North FM");
  fromTree->Load(tree);
  auto clone = std::dynamic_pointer_cast<IAdRegionContainerPlaylistItem>(fAd->Clone());
  ASSERT_TRUE(clone);
  // The three copies come from the XML element, the value tree and Clone. Held by their common
  // interface, they go through the same checks, so no route may lose a field that another keeps.
  for (const IAdRegionContainerPlaylistItemPtr& copy :
       {IAdRegionContainerPlaylistItemPtr(fromXML), IAdRegionContainerPlaylistItemPtr(fromTree), clone}) {
    EXPECT_EQ(copy->GetAdDatabase(), "db-7");
    EXPECT_EQ(copy->GetAdStation(), "North FM");
    EXPECT_NEAR(copy->GetAdSlot(), At(10, 30), 1e-8);
    EXPECT_EQ(copy->GetAdBlock(), 2);
    EXPECT_EQ(copy->GetRegionMapping(), "1=2,2=1");
    // Ends the test if region 2 is absent, before its first item is read.
    ASSERT_TRUE(copy->HasContent(2));
    EXPECT_EQ(copy->GetContent(2)->GetItem(0)->GetTitle(), "spot south");
    EXPECT_TRUE(LoadProblems(copy).empty());
  }
}

// One stored element and what must come of it. Attributes is pasted into the element as written,
// and Problems lists the expected messages in order.
struct TAdRegionStoredCase {
  const char* Name;
  const char* Attributes;
  std::string Station;
  int Block;
  TDateTime Slot;
  std::vector<std::string> Problems;
};

class AdRegionStoredTest : public AdRegionTest, public ::testing::WithParamInterface<TAdRegionStoredCase> {};

TEST_P(AdRegionStoredTest, MalformedAttributesLoadTheirDefaultAndAreNamed) {
  const TAdRegionStoredCase& c = GetParam();
  fAd->LoadFromXML(Element(std::string("<PlaylistItem Class=\"AdRegionContainer\" ") + c.Attributes + "/>"));
  EXPECT_EQ(fAd->GetAdStation(), c.Station);
  EXPECT_EQ(fAd->GetAdBlock(), c.Block);
  EXPECT_NEAR(fAd->GetAdSlot(), c.Slot, 1e-8);
  EXPECT_EQ(LoadProblems(fAd), c.Problems);
}

// A bad value costs only its own field. In "BadBlock" the text "second" is no number, so the block
// stays 0 and one problem is named, while the station "S" is still loaded.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdRegionStoredTest,
    ::testing::Values(
        TAdRegionStoredCase{"Good", "AdStation=\"S\" AdBlock=\"4\" AdSlot=\"2025-12-09T10:30:00\"", "S", 4, At(10, 30), {}},
        TAdRegionStoredCase{
            "BadBlock", "AdStation=\"S\" AdBlock=\"second\"", "S", 0, 0, {"\"AdBlock\": malformed value \"second\""}},
        TAdRegionStoredCase{
            "BadSlot", "AdSlot=\"yesterday\" AdBlock=\"1\"", "", 1, 0, {"\"AdSlot\": malformed value \"yesterday\""}}),
    [](const auto& i) { return std::string(i.param.Name); });

TEST_F(AdRegionTest, SettingTheStoredValueMarksNoChange) {
  Fill();
  // Setup and whatever it queued on the clock are finished before the handler is attached, so only
  // the calls below can be counted.
  fClock->RunUntilIdle();
  int changes = 0;
  fAd->SetOnSyncChange([&](TUpdateObject*, TObjectID, TMessageType, uint32_t) { ++changes; });
  fAd->SetAdDatabase("db-7");
  fAd->SetAdStation("North FM");
  fAd->SetAdSlot(At(10, 30));
  fAd->SetAdBlock(2);
  fAd->SetRegionMapping("1=2,2=1");
  EXPECT_EQ(changes, 0);
  // A real change must be reported once. This also proves that the handler is connected, without
  // which the 0 above would mean nothing.
  fAd->SetAdBlock(3);
  EXPECT_EQ(changes, 1);
}

}  // namespace
}  // namespace skarvel::test

namespace skarvel::test {
namespace {

// The tree form is strict about types: "AdBlock":"2" is text, not a number, so it is reported and
// the block stays 0, whereas the XML attribute form reads its numbers from text. The problems name
// AdSlot first although AdBlock comes first in the JSON, so their order is not that of the input.
TEST_F(AdRegionTest, ValueTreeWithBadMembersLoadsTheRest) {
  fAd->Load(JSONToPersistentStorage(
      R"({"Class":"AdRegionContainer","AdStation":"S","AdBlock":"2","AdSlot":"soon","RegionMapping":"1=1"})"));
  EXPECT_EQ(fAd->GetAdStation(), "S");
  EXPECT_EQ(fAd->GetAdBlock(), 0);
  EXPECT_EQ(fAd->GetAdSlot(), 0);
  EXPECT_EQ(fAd->GetRegionMapping(), "1=1");
  EXPECT_EQ(LoadProblems(fAd),
            (std::vector<std::string>{"\"AdSlot\": malformed value \"soon\"", "\"AdBlock\": malformed value \"2\""}));
}

}  // namespace
}  // namespace skarvel::test
