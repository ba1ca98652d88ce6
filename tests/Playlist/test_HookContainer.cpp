// Hook containers, automatic hook containers and their marker.
#include <gtest/gtest.h>

#include "ItemServiceDoubles.h"
#include "Playlist/ContainerPlaylistItem.h"

namespace skarvel::test {
namespace {

// Both container classes are registered as playlist item classes, so the factory can create them
// by class. Tests fill a container through Hooks and then look at the list it has laid out.
class HookContainerTest : public ItemsTestBase {
 protected:
  HookContainerTest() {
    fFactory.RegisterClass<THookContainerPlaylistItem>(IPlaylistItem::IID);
    fFactory.RegisterClass<TAutoHookContainerPlaylistItem>(IPlaylistItem::IID);
    fInstance.FileManager->Enabled = false;
  }
  void Frame() {
    // The durations 3, 1 and 2 s differ, so a frame item that is missing or out of place shows up
    // in the offsets and the total.
    fInstance.Repository = {{riHookOpener, File(3, "O")}, {riHookSweeper, File(1, "S")}, {riHookCloser, File(2, "E")}};
  }
  TFilePlaylistItemPtr Song(const std::string& iTitle) {
    auto song = File(200, iTitle);
    // The hook starts 62 s into a 200 s file, so a layout that used the start of the file instead
    // would give different offsets.
    song->SetCuePosition(ptHookIn, 62);
    return song;
  }
  template <class C>
  std::shared_ptr<C> Hooks(std::initializer_list<IPlaylistItemPtr> iSongs) {
    auto container = CreateInstanceObject<C>(fInstance);
    for (const auto& song : iSongs) container->GetPlaylist()->Add(song);
    // Content changes are handled through messages on the virtual clock. Without running it until
    // idle, a test would look at the container before it has reacted to the added songs.
    fClock->RunUntilIdle();
    return container;
  }
  static std::vector<std::string> Titles(const IMultiPlaylistPtr& iList) {
    std::vector<std::string> result;
    for (int i = 0; i < iList->GetCount(); ++i) result.push_back(iList->GetItem(i)->GetTitle());
    return result;
  }
};

TEST_F(HookContainerTest, HooksAreFramedByOpenerSweepersAndCloser) {
  Frame();
  auto container = Hooks<THookContainerPlaylistItem>({Song("A"), Song("B"), Song("C")});
  IMultiPlaylistPtr list = container->GetCachedMultiPlaylist();
  // The sweeper goes between two hooks only: three hooks take two sweepers, and the closer follows
  // the last hook directly.
  EXPECT_EQ(Titles(list), (std::vector<std::string>{"O", "[HOOK] A", "S", "[HOOK] B", "S", "[HOOK] C", "E"}));
  EXPECT_NE(list->GetItem(0), fInstance.Repository[riHookOpener]) << "copies of the frame items";
  // Each starts where the one before ends: a hook plays from 62 s to its fade-out at 72 s.
  EXPECT_DOUBLE_EQ(list->GetMultiMetadata(1)->GetOffset(), 3 - 62);
  // The opener's 3 s plus the first hook's 10 s put the sweeper at 13. The hook's own offset is
  // -59, because its position 62 has to fall on second 3.
  EXPECT_DOUBLE_EQ(list->GetMultiMetadata(2)->GetOffset(), 13);
  EXPECT_DOUBLE_EQ(container->GetEffectiveCuePosition(ptStartNext), 3 + 10 + 1 + 10 + 1 + 10 + 2);
  // The comment lists the songs by their plain titles, without the hook prefix and without the
  // frame items.
  EXPECT_EQ(container->GetComment(), "A\r\nB\r\nC\r\n");
}

TEST_F(HookContainerTest, ReverseOrderAndNoFrameItems) {
  fInstance.SetOptions({goReverseHookContainers});
  auto reversed = Hooks<THookContainerPlaylistItem>({Song("A"), Song("B"), Song("C")});
  // Frame() was not called, so the repository supplies no opener, sweeper or closer and the hooks
  // stand alone.
  EXPECT_EQ(Titles(reversed->GetCachedMultiPlaylist()),
            (std::vector<std::string>{"[HOOK] C", "[HOOK] B", "[HOOK] A"}));
  EXPECT_EQ(reversed->GetComment(), "C\r\nB\r\nA\r\n");
}

TEST_F(HookContainerTest, NewHookContainerDiffersFromAPlainOne) {
  auto container = CreateInstanceObject<THookContainerPlaylistItem>(fInstance);
  EXPECT_EQ(container->GetTitle(), "Hook Container");
  EXPECT_TRUE(container->GetOptions().Contains(pioNoLogging));
  EXPECT_NE(container->GetFilteredXML(0).find("<InnerFadeDuration>1.000</InnerFadeDuration>"), std::string::npos);
  auto marker = CreateInstanceObject<TAutoHookContainerMarkerPlaylistItem>(fInstance);
  EXPECT_EQ(marker->GetTitle(), "Automatic Hook Container Marker");
  EXPECT_EQ(marker->GetItemType(), pitDummy);
  EXPECT_FALSE(marker->IsPlayable());
}

TEST_F(HookContainerTest, BuildingLeavesOutSongsThatCannotPlay) {
  auto container = Hooks<THookContainerPlaylistItem>({Song("A"), CreateInstanceObject<TDummyPlaylistItem>(fInstance)});
  // The layout without blacklist fails on the dummy and is logged; how often
  // depends on how the content's change messages were batched.
  const auto warnings = Warnings();
  // This has to stop the test when there is no warning, since front() below needs at least one
  // element.
  ASSERT_FALSE(warnings.empty());
  for (const auto& warning : warnings) EXPECT_EQ(warning.Message, warnings.front().Message);
  auto source = std::dynamic_pointer_cast<TRecordingAudioSource>(container->BuildSource(apOnAir));
  ASSERT_TRUE(source);
  // Building the source leaves the dummy out and still plays the remaining song, instead of
  // failing as a whole.
  EXPECT_EQ(Titles(source->List), (std::vector<std::string>{"[HOOK] A"}));
}

TEST_F(HookContainerTest, AutomaticContainerTakesCopiesOnlyOfNewSongObjects) {
  auto container = CreateInstanceObject<TAutoHookContainerPlaylistItem>(fInstance);
  EXPECT_EQ(container->GetTitle(), "Automatic Hook Container");
  EXPECT_EQ(container->GetCount(), 3);
  auto a = Song("A"), b = Song("B");
  IPlaylistPtr songs = fFactory.CreatePlaylist();
  songs->Add(a);
  songs->Add(b);
  container->SetCurrentItems(songs);
  fClock->RunUntilIdle();
  ASSERT_EQ(container->GetPlaylist()->GetCount(), 2);
  // The items are compared as pointers: the container must hold an object of its own, not the song
  // that was passed in.
  EXPECT_NE(container->GetPlaylist()->GetItem(0), a) << "copies in the content";
  const IPlaylistItemPtr firstCopy = container->GetPlaylist()->GetItem(0);

  int changes = 0;
  // The counter is attached after the first update has settled, so it sees only what the later
  // calls cause.
  container->SetOnSyncChange([&](TUpdateObject*, TObjectID, TMessageType, uint32_t) { ++changes; });
  // A different list object with the same two song objects counts as no news: no change is sent
  // and the earlier copy stays.
  IPlaylistPtr same = fFactory.CreatePlaylist();
  same->Add(a);
  same->Add(b);
  container->SetCurrentItems(same);
  fClock->RunUntilIdle();
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(container->GetPlaylist()->GetItem(0), firstCopy);

  IPlaylistPtr reloaded = fFactory.CreatePlaylist();
  // This song has the same title but is a new object, and that alone is enough for a new copy.
  reloaded->Add(Song("A"));
  reloaded->Add(b);
  container->SetCurrentItems(reloaded);
  fClock->RunUntilIdle();
  EXPECT_GT(changes, 0);
  EXPECT_NE(container->GetPlaylist()->GetItem(0), firstCopy);
  // The count is moved away from its initial 3, so the loaded container can only get 2 from the
  // stored XML.
  container->SetCount(2);
  auto loaded = CreateInstanceObject<TAutoHookContainerPlaylistItem>(fInstance);
  loaded->LoadFromXML(CreateXMLDocFromXML(container->GetFilteredXML(0))->GetDocumentElement());
  EXPECT_EQ(loaded->GetCount(), 2);
  EXPECT_EQ(loaded->GetPlaylist()->GetCount(), 2);
}

}  // namespace
}  // namespace skarvel::test
