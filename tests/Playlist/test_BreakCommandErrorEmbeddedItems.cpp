// Break, command, error and embedded-playlist items.
#include <gtest/gtest.h>

#include "ItemServiceDoubles.h"
#include "Playlist/BreakPlaylistItem.h"
#include "Playlist/CommandPlaylistItem.h"
#include "Playlist/EmbeddedPlaylistPlaylistItem.h"
#include "Playlist/ErrorPlaylistItem.h"

namespace skarvel::test {
namespace {

// Looks for the opening tag as plain text, with the character after the name deciding the match:
// "Playlist" is found in "<Playlist>", "<Playlist " and "<Playlist/>", but not in "<PlaylistItem
// Class=...", where an "I" follows. That lets the tests ask for the playlist element inside a
// stored playlist item.
bool HasElement(const std::string& iXML, const std::string& iName) {
  return iXML.find("<" + iName + ">") != std::string::npos || iXML.find("<" + iName + " ") != std::string::npos ||
         iXML.find("<" + iName + "/>") != std::string::npos;
}

// Each test gets its own fixture and with it a fresh instance and factory, so nothing registered
// or added here carries over to the next test.
class SpecialItemTest : public PlaylistTestBase {
 protected:
  SpecialItemTest() {
    TFactoryRegistry& factory = fInstance.PlaylistFactory();
    factory.RegisterClass<TTestPlayableItem>(IPlaylistItem::IID);
    factory.RegisterClass<TBreakPlaylistItem>(IPlaylistItem::IID);
    factory.RegisterClass<TCommandPlaylistItem>(IPlaylistItem::IID);
    factory.RegisterClass<TErrorPlaylistItem>(IPlaylistItem::IID);
    factory.RegisterClass<TEmbeddedPlaylistPlaylistItem>(IPlaylistItem::IID);
  }
  // Makes an item whose own error check answers iError. Together with the title this gives the
  // embedded item's check something to name; an item made without a failure adds nothing to that
  // check.
  std::shared_ptr<TTestPlayableItem> Failing(const std::string& iTitle, const std::string& iError) {
    auto item = CreateInstanceObject<TTestPlayableItem>(fInstance);
    item->SetTitle(iTitle);
    item->Answer.Failure = iError;
    return item;
  }
};

TEST_F(SpecialItemTest, NewItemsOfEachKind) {
  auto breakItem = CreateInstanceObject<TBreakPlaylistItem>(fInstance);
  EXPECT_EQ(breakItem->GetTitle(), "BREAK");
  EXPECT_EQ(breakItem->GetItemType(), pitBreak);
  EXPECT_EQ(breakItem->GetDuration(), 0);
  // A break has no capabilities and no length, so it takes up no time in a playlist.
  EXPECT_TRUE(breakItem->GetCapabilities().Empty());
  EXPECT_EQ(breakItem->GetItemCategory(), picBreak);

  auto command = CreateInstanceObject<TCommandPlaylistItem>(fInstance);
  EXPECT_EQ(command->GetTitle(), "COMMAND");
  EXPECT_EQ(command->GetItemType(), pitCommand);
  // A command is excluded from timing from the start. The stored form must keep this as well,
  // which the load in the command test below checks.
  EXPECT_EQ(command->GetTiming(), timExcluded);
  EXPECT_EQ(command->GetCommand(), "");
  EXPECT_TRUE(command->GetCapabilities().Empty());
  EXPECT_EQ(command->GetItemCategory(), picCommand);

  auto embedded = CreateInstanceObject<TEmbeddedPlaylistPlaylistItem>(fInstance);
  EXPECT_EQ(embedded->GetTitle(), "Embedded Playlist");
  EXPECT_EQ(embedded->GetItemType(), pitPlaylist);
  EXPECT_FALSE(embedded->IsPlayable());
  EXPECT_EQ(embedded->GetItemCategory(), picOther);
}

// The message travels in the title, while the error check answers a fixed text about the option.
// Code that wants to show what went wrong therefore has to read the title and not the check's
// result.
TEST_F(SpecialItemTest, ErrorItemCarriesItsMessageAndAlwaysFailsTheCheck) {
  auto error = TErrorPlaylistItem::CreateWithMessage(fInstance, "File not found: a.mp3");
  EXPECT_EQ(error->GetTitle(), "File not found: a.mp3");
  EXPECT_EQ(error->GetArtist(), "ERROR");
  EXPECT_EQ(error->GetItemType(), pitError);
  EXPECT_TRUE(error->GetOptions().Contains(pioErrorCheckError));
  EXPECT_TRUE(error->GetCapabilities().Contains(picEditDuration));
  EXPECT_EQ(error->ErrorCheck(), "Item marked as erroneous in options");
  auto list = NewSteered();
  list->Add(error);
  // The count is read directly after adding, with no clock run between the two calls, so it may
  // not depend on messages still waiting in the queue.
  EXPECT_EQ(list->GetErrorCount(), 1);
}

TEST_F(SpecialItemTest, CommandIsStoredAndChangesOnlyWhenDifferent) {
  auto command = CreateInstanceObject<TCommandPlaylistItem>(fInstance);
  int changes = 0;
  // The handler runs inside the setter, so the counter can be read without running the clock.
  command->SetOnSyncChange([&](TUpdateObject*, TObjectID, TMessageType, uint32_t) { ++changes; });
  command->SetCommand("PLAYLIST 1 NEXT");
  // The same text again is no change: two calls, one report.
  command->SetCommand("PLAYLIST 1 NEXT");
  EXPECT_EQ(changes, 1);
  const std::string xml = command->GetFilteredXML(0);
  EXPECT_NE(xml.find("<Command>PLAYLIST 1 NEXT</Command>"), std::string::npos) << xml;
  // A second item, whose command starts out empty, shows that the text really comes from the XML.
  auto loaded = CreateInstanceObject<TCommandPlaylistItem>(fInstance);
  loaded->LoadFromXML(CreateXMLDocFromXML(xml)->GetDocumentElement());
  EXPECT_EQ(loaded->GetCommand(), "PLAYLIST 1 NEXT");
  EXPECT_EQ(loaded->GetTiming(), timExcluded);
}

// The result joins "summary: error" for the failing items with ", " and puts no separator at the
// end. The item at index 0 is healthy and leaves no trace, so the failing ones are found at 1 and
// 2.
TEST_F(SpecialItemTest, EmbeddedErrorCheckNamesEachFailingItem) {
  auto embedded = CreateInstanceObject<TEmbeddedPlaylistPlaylistItem>(fInstance);
  embedded->GetPlaylist()->Add(CreateInstanceObject<TTestPlayableItem>(fInstance));
  embedded->GetPlaylist()->Add(Failing("One", "x"));
  // The summary is asked from the item instead of being spelled out, so the test holds whatever
  // form a summary takes.
  const std::string summary = embedded->GetPlaylist()->GetItem(1)->GetSummary();
  EXPECT_EQ(embedded->ErrorCheck(), summary + ": x");
  embedded->GetPlaylist()->Add(Failing("Two", "y"));
  EXPECT_EQ(embedded->ErrorCheck(), summary + ": x, " + embedded->GetPlaylist()->GetItem(2)->GetSummary() + ": y");
}

// The item learns of its playlist's changes through queued messages. Each step runs the clock
// until idle before reading the duration; without that the old sum could still be seen. The sums
// are 60, then 60 + 30 = 90, then 60 + 40 = 100.
TEST_F(SpecialItemTest, EmbeddedDurationFollowsThePlaylist) {
  auto embedded = CreateInstanceObject<TEmbeddedPlaylistPlaylistItem>(fInstance);
  embedded->GetPlaylist()->Add(Item(60));
  fClock->RunUntilIdle();
  EXPECT_EQ(embedded->GetDuration(), 60);
  auto second = Item(30);
  embedded->GetPlaylist()->Add(second);
  fClock->RunUntilIdle();
  EXPECT_EQ(embedded->GetDuration(), 90);
  second->SetDuration(40);  // an item of the playlist changes
  fClock->RunUntilIdle();
  EXPECT_EQ(embedded->GetDuration(), 100);
}

TEST_F(SpecialItemTest, EmbeddedPlaylistIsStoredUnlessFilteredOrEmpty) {
  auto embedded = CreateInstanceObject<TEmbeddedPlaylistPlaylistItem>(fInstance);
  // An empty playlist is left out entirely, not written as an empty element.
  EXPECT_FALSE(HasElement(embedded->GetFilteredXML(0), "Playlist"));
  auto item = Item(12);
  item->SetTitle("Inner");
  embedded->GetPlaylist()->Add(item);
  const std::string xml = embedded->GetFilteredXML(0);
  EXPECT_TRUE(HasElement(xml, "Playlist")) << xml;
  // The filter flag suppresses the playlist even though it now holds an item.
  EXPECT_FALSE(HasElement(embedded->GetFilteredXML(ITEMFILTER_PLAYLIST), "Playlist"));

  auto loaded = CreateInstanceObject<TEmbeddedPlaylistPlaylistItem>(fInstance);
  // The pointer is taken before loading, so the comparison below shows that code already holding
  // the playlist keeps seeing the item's content.
  IPlaylistPtr own = loaded->GetPlaylist();
  loaded->LoadFromXML(CreateXMLDocFromXML(xml)->GetDocumentElement());
  EXPECT_EQ(loaded->GetPlaylist(), own) << "loading fills the item's own playlist";
  ASSERT_EQ(own->GetCount(), 1);
  EXPECT_EQ(own->GetItem(0)->GetTitle(), "Inner");

  // The value tree is the second way to store an item. The loaded entry must be a new object, as
  // sharing it would let edits to one playlist show up in the other.
  auto fromTree = CreateInstanceObject<TEmbeddedPlaylistPlaylistItem>(fInstance);
  fromTree->Load(embedded->Save(0));
  ASSERT_EQ(fromTree->GetPlaylist()->GetCount(), 1);
  EXPECT_NE(fromTree->GetPlaylist()->GetItem(0), item);
}

TEST_F(SpecialItemTest, TraversalReachesTheEmbeddedItems) {
  auto embedded = CreateInstanceObject<TEmbeddedPlaylistPlaylistItem>(fInstance);
  auto a = Item(1), b = Item(2);
  embedded->GetPlaylist()->Add(a);
  embedded->GetPlaylist()->Add(b);
  std::vector<IPlaylistItemPtr> seen;
  // The visitor is called once more than there are items in the playlist: two items give three
  // calls, and the items follow at 1 and 2 in playlist order. The size is asserted first because
  // the indexes below rely on it.
  embedded->Traverse([&](const IPlaylistItemPtr& i) { seen.push_back(i); }, true);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], a);
  EXPECT_EQ(seen[2], b);
}

}  // namespace
}  // namespace skarvel::test
