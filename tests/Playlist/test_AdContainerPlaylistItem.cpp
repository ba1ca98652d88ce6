// Advertising containers: their block identity, stored as attributes, and
// failsafe playback of the spots.
#include <gtest/gtest.h>

#include "ItemServiceDoubles.h"
#include "Playlist/AdContainerPlaylistItem.h"

namespace skarvel::test {
namespace {

class AdContainerTest : public ItemsTestBase {
 protected:
  // The container member is created before this body runs, so fAd itself does not depend on the
  // registration; it is made directly from its class.
  AdContainerTest() {
    fFactory.RegisterClass<TAdContainerPlaylistItem>(IPlaylistItem::IID);
    fInstance.FileManager->Enabled = false;
  }
  std::shared_ptr<TAdContainerPlaylistItem> fAd = CreateInstanceObject<TAdContainerPlaylistItem>(fInstance);
};

TEST_F(AdContainerTest, NewContainerStoresNoneOfItsDefaults) {
  EXPECT_EQ(fAd->GetTitle(), "Advertising");
  EXPECT_EQ(fAd->GetItemType(), pitAdvertising);
  EXPECT_TRUE(fAd->GetOptions().Contains(pioFailsafeContainerPlayback));
  // A setting still at its default must leave no trace in the XML, so the bare key names are
  // searched for, not a particular value.
  const std::string xml = fAd->GetFilteredXML(0);
  for (const char* key : {"AdDatabase", "AdStation", "AdSlot", "AdBlock", "RegionMapping"})
    EXPECT_EQ(xml.find(key), std::string::npos) << key;
  EXPECT_TRUE(std::dynamic_pointer_cast<IAdContainer>(fAd));
}

TEST_F(AdContainerTest, BlockIdentityIsStoredAsAttributes) {
  fAd->SetAdDatabase("db-1");
  fAd->SetAdStation("North");
  fAd->SetAdSlot(At(10, 30));
  fAd->SetAdBlock(2);
  fAd->SetRegionMapping("3");
  fAd->GetPlaylist()->Add(File(30, "spot"));
  const std::string xml = fAd->GetFilteredXML(0);
  EXPECT_NE(xml.find("AdBlock=\"2\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("AdStation=\"North\""), std::string::npos);
  // A fresh container holds only defaults, so each value found in it afterwards was read from the
  // XML.
  auto loaded = CreateInstanceObject<TAdContainerPlaylistItem>(fInstance);
  loaded->LoadFromXML(CreateXMLDocFromXML(xml)->GetDocumentElement());
  EXPECT_EQ(loaded->GetAdDatabase(), "db-1");
  EXPECT_EQ(loaded->GetAdStation(), "North");
  // The slot has been through text and back, so it is compared with a tolerance instead of
  // exactly.
  EXPECT_NEAR(loaded->GetAdSlot(), At(10, 30), 1e-8);
  EXPECT_EQ(loaded->GetAdBlock(), 2);
  EXPECT_EQ(loaded->GetRegionMapping(), "3");
  EXPECT_EQ(loaded->GetPlaylist()->GetCount(), 1);
  auto fromTree = CreateInstanceObject<TAdContainerPlaylistItem>(fInstance);
  // The second stored form, a value tree, is written and read without going through XML.
  fromTree->Load(fAd->Save(0));
  EXPECT_EQ(fromTree->GetAdBlock(), 2);
  auto copy = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(fAd->Clone());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetRegionMapping(), "3");
}

TEST_F(AdContainerTest, SettingTheSameValueSendsNothing) {
  fAd->SetAdStation("North");
  int changes = 0;
  // The handler is attached after the first SetAdStation, so that real change is not counted.
  fAd->SetOnSyncChange([&](TUpdateObject*, TObjectID, TMessageType, uint32_t) { ++changes; });
  fAd->SetAdStation("North");
  // 0 is the block number a new container already has, so this must count as no change.
  fAd->SetAdBlock(0);
  EXPECT_EQ(changes, 0);
  fAd->SetAdBlock(1);
  EXPECT_EQ(changes, 1);
}

TEST_F(AdContainerTest, ASpotThatCannotBeOpenedIsLeftOutOfTheBlock) {
  // Opening the item named "broken" will fail. Of the three spots two remain, and "spot2" moves up
  // from index 2 to index 1.
  fFactory.FailingFiles = {"broken"};
  fAd->GetPlaylist()->Add(File(30, "spot1"));
  fAd->GetPlaylist()->Add(File(30, "broken"));
  fAd->GetPlaylist()->Add(File(30, "spot2"));
  fClock->RunUntilIdle();
  auto source = std::dynamic_pointer_cast<TRecordingAudioSource>(fAd->BuildSource(apOnAir));
  ASSERT_TRUE(source);
  EXPECT_TRUE(source->Failsafe);
  ASSERT_EQ(source->List->GetCount(), 2);
  EXPECT_EQ(source->List->GetItem(1)->GetTitle(), "spot2");
  // Stops the test here unless there is exactly one warning, since the next line reads the first
  // element.
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_EQ(Warnings()[0].Message, "Error opening broken: cannot open broken");
}

}  // namespace
}  // namespace skarvel::test
