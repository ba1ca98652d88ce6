// The item classes as the factory registers them: a playlist holding one of
// each kind survives saving and loading through the class IDs.
#include <gtest/gtest.h>

#include "ItemServiceDoubles.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/ItemTools.h"

namespace skarvel::test {
namespace {

// The members are built in declaration order: the virtual clock exists before the scope that takes
// it, and the scope exists before the instance. Moving a member changes what is in force while the
// instance is being built.
class PlaylistItemClassesTest : public ::testing::Test {
 protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>(At(9, 0));
  TClockScope fScope{fClock};
  TItemsTestInstance fInstance;

  PlaylistItemClassesTest() {
    RegisterPlaylistClasses(fInstance.ItemsFactory());
    RegisterPlaylistItemClasses(fInstance.ItemsFactory());
    // The lambda captures the fixture and is stored in a factory that belongs to the fixture's own
    // instance, so the captured pointer stays valid for as long as the fixture does.
    fInstance.ItemsFactory().MakeMultiPlaylist = [this] { return CreateInstanceObject<TMultiPlaylist>(fInstance); };
  }
};

TEST_F(PlaylistItemClassesTest, EveryKindLoadsBackUnderItsClassID) {
  // The list serves twice, as the order of creation and as the expected class IDs after loading,
  // so its order must match the order of adding.
  const std::vector<std::string> ids{"File", "Break", "Command", "Error", "EmbeddedPlaylist", "Container",
                                     "HookContainer", "AutoHookContainer", "AutoHookContainerMarker",
                                     "AdContainer", "RegionContainer", "Silence", "InfiniteSilence",
                                     "Stream", "InfiniteStream", "AdRegionContainer", "LiveFeed",
                                     "InfiniteLiveFeed", "AutoFileContainer", "MultiTrackContainer",
                                     "NewsContainer"};
  IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
  for (const auto& id : ids) {
    // The pointer stays null when no registered class has this ID, and the assertion then stops
    // the test and names the missing ID.
    IInterfacePtr object;
    for (const auto& itemClass : fInstance.GetFactory().GetClasses(IPlaylistItem::IID))
      if (itemClass->GetClassID() == id) object = itemClass->CreateInstance(fInstance);
    ASSERT_TRUE(object) << id;
    list->Add(object);
  }
  IPlaylistPtr loaded = fInstance.GetFactory().CreatePlaylist();
  loaded->LoadFromXML(list->SaveAsXML(CreateXMLDoc(), 0));
  // The count is asserted first because the loop below uses each loaded position as an index into
  // ids.
  ASSERT_EQ(loaded->GetCount(), static_cast<int>(ids.size()));
  for (int i = 0; i < loaded->GetCount(); ++i)
    EXPECT_EQ(loaded->GetItem(i)->GetObjectClassID(), ids[static_cast<size_t>(i)]);
  // Taking the front entry relies on the file class being registered first under this key.
  auto fileClass = std::dynamic_pointer_cast<IFilePlaylistItemClass>(
      fInstance.GetFactory().GetClasses(IPlaylistItem::IID).front());
  ASSERT_TRUE(fileClass) << "file items come with their own adapter";
  EXPECT_TRUE(fileClass->SupportsExtension("mp3"));
}

TEST_F(PlaylistItemClassesTest, SilenceAndStreamsAreOfferedForPlaylistsAndTheLibrary) {
  // The vectors are compared whole, so order of registration counts as well as membership, and
  // both keys must give the same nine IDs.
  const std::vector<std::string> expected{"Silence",  "InfiniteSilence",   "Stream",
                                          "InfiniteStream", "LiveFeed", "InfiniteLiveFeed",
                                          "AutoFileContainer", "MultiTrackContainer", "NewsContainer"};
  for (const TGUID& key : {IAddablePlaylistItem::IID, IDBAddablePlaylistItem::IID}) {
    std::vector<std::string> ids;
    for (const auto& itemClass : fInstance.GetFactory().GetClasses(key)) ids.push_back(itemClass->GetClassID());
    EXPECT_EQ(ids, expected);
  }
}

}  // namespace
}  // namespace skarvel::test
