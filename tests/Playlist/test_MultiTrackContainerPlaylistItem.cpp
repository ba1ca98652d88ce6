// Multi-track containers: the stored layout, the durations taken from it,
// its stored forms, and playing from a copy of it.
#include <gtest/gtest.h>

#include "ItemKindDoubles.h"
#include "Playlist/MultiTrackContainerPlaylistItem.h"

namespace skarvel::test {
namespace {

// Checks a container whose content is a multi-playlist of its own, from editing through playing to
// storing. Lay fills the layout that GetPlaylist hands out, and Entries reduces a layout to plain
// values, so that the original, a playing copy and a loaded copy can be compared without regard to
// object identity. Edits are followed by a run of fClock before durations or copies are examined.
class MultiTrackTest : public KindsTestBase {
 protected:
  MultiTrackTest() { fFactory.RegisterClass<TMultiTrackContainerPlaylistItem>(IPlaylistItem::IID); }
  // a at 0 on track 0, b at 10 on track 1 in region 2.
  void Lay() {
    // This is the container's own layout and not a copy, so adding to it edits the container.
    IMultiPlaylistPtr layout = fTrack->GetPlaylist();
    layout->AddItem(File(30, "a"), 0, false, 0, 0, nullptr);
    // AddItem takes the region before the level: 2 is the region, 1 the level, which is the track.
    layout->AddItem(File(20, "b"), 10, false, 2, 1, nullptr);
    fClock->RunUntilIdle();
  }
  // Holds level before region, the reverse of AddItem's arguments, so b reads {"b", 10, 1, 2}
  // here. The defaulted comparison covers all four members.
  struct TEntry {
    std::string Title;
    double Offset;
    int Level;
    int Region;
    bool operator==(const TEntry&) const = default;
  };
  static std::vector<TEntry> Entries(const IMultiPlaylistPtr& iList) {
    std::vector<TEntry> result;
    for (int i = 0; i < iList->GetCount(); ++i) {
      auto meta = iList->GetMultiMetadata(i);
      result.push_back({iList->GetItem(i)->GetTitle(), meta->GetOffset(), meta->GetLevel(), meta->GetRegion()});
    }
    return result;
  }
  std::shared_ptr<TMultiTrackContainerPlaylistItem> fTrack =
      CreateInstanceObject<TMultiTrackContainerPlaylistItem>(fInstance);
};

TEST_F(MultiTrackTest, NewContainerIsEmptyAndCannotPlay) {
  EXPECT_EQ(fTrack->GetTitle(), "Multi-Track Container");
  EXPECT_EQ(fTrack->GetItemType(), pitContainer);
  EXPECT_EQ(fTrack->GetItemCategory(), picContainer);
  EXPECT_TRUE(fTrack->IsContentEmpty());
  EXPECT_EQ(fTrack->GetXML(false).find("Items"), std::string::npos) << "an empty layout is not written";
  try {
    // An empty layout throws here instead of giving a silent source; the FAIL below is reached
    // only if it does not.
    fTrack->BuildSource(apOnAir);
    FAIL() << "played an empty layout";
  } catch (const EContainerIsEmpty& e) {
    EXPECT_STREQ(e.what(), "Container is empty.");
  }
}

TEST_F(MultiTrackTest, EditingTheLayoutUpdatesTheDurations) {
  Lay();
  EXPECT_FALSE(fTrack->IsContentEmpty());
  // Both items end at 30 (0 + 30 and 10 + 20), so moving b later is enough to lengthen the whole.
  EXPECT_DOUBLE_EQ(fTrack->GetDuration(), 30);
  int changes = 0;
  // Set after Lay, so the changes made while filling the layout are not counted.
  fTrack->SetOnSyncChange([&](TUpdateObject*, TObjectID, TMessageType, uint32_t iBits) {
    if (iBits & ITEMCHANGE_CONTENT) ++changes;
  });
  fTrack->GetPlaylist()->GetMultiMetadata(1)->SetOffset(25);
  fClock->RunUntilIdle();
  EXPECT_DOUBLE_EQ(fTrack->GetDuration(), 45) << "b now ends at 25 + 20";
  EXPECT_DOUBLE_EQ(fTrack->GetEffectivePlaybackDuration(), 45);
  EXPECT_GE(changes, 1) << "observers see the content change";
}

TEST_F(MultiTrackTest, PlayingUsesACopyOfTheLayout) {
  Lay();
  auto source = std::dynamic_pointer_cast<TRecordingAudioSource>(fTrack->BuildSource(apOnAir));
  ASSERT_TRUE(source);
  const std::vector<TEntry> played{{"a", 0, 0, 0}, {"b", 10, 1, 2}};
  EXPECT_EQ(Entries(source->List), played);
  EXPECT_NE(source->List, fTrack->GetPlaylist());
  // Moving an entry and adding one are separate checks: the copy needs metadata of its own as well
  // as a list of its own.
  fTrack->GetPlaylist()->GetMultiMetadata(1)->SetOffset(40);
  fTrack->GetPlaylist()->AddItem(File(5, "c"), 0, false, 0, 0, nullptr);
  fClock->RunUntilIdle();
  EXPECT_EQ(Entries(source->List), played) << "the playing layout stays as it was";
}

TEST_F(MultiTrackTest, WalksTheItemsOfTheLayout) {
  Lay();
  std::vector<std::string> titles;
  // Passing true includes the container itself, ahead of its items in layout order.
  fTrack->Traverse([&](const IPlaylistItemPtr& iItem) { titles.push_back(iItem->GetTitle()); }, true);
  EXPECT_EQ(titles, (std::vector<std::string>{"Multi-Track Container", "a", "b"}));
}

TEST_F(MultiTrackTest, BothFormsAndCopiesKeepEveryEntryWithItsPlace) {
  Lay();
  const std::string xml = fTrack->GetXML(false);
  EXPECT_NE(xml.find("<Items"), std::string::npos) << xml;
  auto fromXML = CreateInstanceObject<TMultiTrackContainerPlaylistItem>(fInstance);
  fromXML->LoadFromXML(Element(xml));
  auto fromTree = CreateInstanceObject<TMultiTrackContainerPlaylistItem>(fInstance);
  fromTree->Load(fTrack->Save(0));
  auto clone = std::dynamic_pointer_cast<IMultiTrackContainerPlaylistItem>(fTrack->Clone());
  ASSERT_TRUE(clone);
  const std::vector<TEntry> stored{{"a", 0, 0, 0}, {"b", 10, 1, 2}};
  for (const IMultiTrackContainerPlaylistItemPtr& copy :
       {IMultiTrackContainerPlaylistItemPtr(fromXML), IMultiTrackContainerPlaylistItemPtr(fromTree), clone}) {
    EXPECT_EQ(Entries(copy->GetPlaylist()), stored);
    EXPECT_TRUE(LoadProblems(copy).empty());
  }
  // Must come after the loop, which still expects the clone to equal the stored entries. Offset
  // and title are both changed because one lives in the metadata and the other in the item.
  clone->GetPlaylist()->GetMultiMetadata(0)->SetOffset(5);
  clone->GetPlaylist()->GetItem(0)->SetTitle("changed");
  EXPECT_EQ(Entries(fTrack->GetPlaylist()), stored) << "a copy has entries of its own";
}

TEST_F(MultiTrackTest, StoredLayoutWithBadPartsLoadsTheRest) {
  auto item = CreateInstanceObject<TMultiTrackContainerPlaylistItem>(fInstance);
  // The unknown element is reported by name and does not stop the items after it from loading. No
  // region is stored, so the entry reads 0.
  item->LoadFromXML(Element(
      "<PlaylistItem Class=\"MultiTrackContainer\"><Speed>2</Speed><Items>"
      "<PlaylistItem Class=\"File\"><Title>a</Title><Duration>30</Duration><Offset>12.500</Offset><Level>1</Level>"
      "</PlaylistItem></Items></PlaylistItem>"));
  ASSERT_EQ(item->GetPlaylist()->GetCount(), 1);
  EXPECT_EQ(Entries(item->GetPlaylist()), (std::vector<TEntry>{{"a", 12.5, 1, 0}}));
  EXPECT_EQ(LoadProblems(item), (std::vector<std::string>{"\"Speed\": unknown element"}));
}

}  // namespace
}  // namespace skarvel::test
