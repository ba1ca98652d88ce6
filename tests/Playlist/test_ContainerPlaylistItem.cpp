// Aggregated items and plain containers: content, durations, storage, error
// check, expansion in multi-playlists and building the audio source,
// failsafe or not.
#include <gtest/gtest.h>

#include "ItemServiceDoubles.h"
#include "Playlist/BreakPlaylistItem.h"
#include "Playlist/ContainerPlaylistItem.h"
#include "Playlist/ErrorPlaylistItem.h"
#include "Playlist/ItemTools.h"

namespace skarvel::test {
namespace {

// Matches a tag that is closed at once or followed by attributes; the bare form "<Name/>" does not
// count. The character after the name keeps "Playlist" from matching "<PlaylistItem".
bool ContainerHasElement(const std::string& iXML, const std::string& iName) {
  return iXML.find("<" + iName + ">") != std::string::npos || iXML.find("<" + iName + " ") != std::string::npos;
}

class ContainerTest : public ItemsTestBase {
 protected:
  ContainerTest() {
    fFactory.RegisterClass<TContainerPlaylistItem>(IPlaylistItem::IID);
    fFactory.RegisterClass<TBreakPlaylistItem>(IPlaylistItem::IID);
    fFactory.RegisterClass<TErrorPlaylistItem>(IPlaylistItem::IID);
    // Containers the factory makes come from the same method the tests use, so both are of the
    // same class and belong to the same instance.
    fFactory.MakeContainer = [this] { return NewContainer(); };
    // The length a source reports once it is opened. It differs from the 10 seconds many tests
    // give their files, so a duration of 30 or 90 shows that the source was opened and its length
    // taken over.
    fFactory.DurationOf = [](const IPlaylistItemPtr& iItem) { return iItem->GetTitle() == "long" ? 90.0 : 30.0; };
    fInstance.FileManager->Enabled = false;  // sources open local names directly
  }
  std::shared_ptr<TContainerPlaylistItem> NewContainer() {
    return CreateInstanceObject<TContainerPlaylistItem>(fInstance);
  }
  // Fills a container in the given order and runs the clock, so its duration already covers the
  // content when the caller gets it.
  std::shared_ptr<TContainerPlaylistItem> Container(std::initializer_list<IPlaylistItemPtr> iItems) {
    auto container = NewContainer();
    for (const auto& item : iItems) container->GetPlaylist()->Add(item);
    fClock->RunUntilIdle();
    return container;
  }
};

TEST_F(ContainerTest, NewContainerIsEmptyAndStoresNoneOfItsDefaults) {
  auto container = NewContainer();
  EXPECT_EQ(container->GetTitle(), "Container");
  EXPECT_EQ(container->GetItemType(), pitContainer);
  EXPECT_EQ(container->GetItemCategory(), picContainer);
  EXPECT_EQ(container->GetInnerFadeDuration(), 2.0);
  EXPECT_TRUE(container->IsContentEmpty());
  EXPECT_TRUE(container->IsEmpty());
  const std::string xml = container->GetFilteredXML(0);
  EXPECT_FALSE(ContainerHasElement(xml, "Playlist")) << xml;
  EXPECT_FALSE(ContainerHasElement(xml, "InnerFadeDuration"));
  // Caught by hand because the text matters as well as the type; FAIL covers the case that nothing
  // is thrown.
  try {
    container->BuildSource(apOnAir);
    FAIL();
  } catch (const EContainerIsEmpty& e) {
    EXPECT_STREQ(e.what(), "Container is empty.");
  }
}

// The sum follows a changed item as well as a removed one: 60 + 40 = 100, 70 + 40 = 110, then 40
// alone. The clock has to run after each step, since the container hears of the change through
// messages.
TEST_F(ContainerTest, DurationFollowsEveryContentChange) {
  auto a = File(60, "a"), b = File(40, "b");
  auto container = Container({a, b});
  EXPECT_DOUBLE_EQ(container->GetDuration(), 100);
  a->SetDuration(70);
  fClock->RunUntilIdle();
  EXPECT_DOUBLE_EQ(container->GetDuration(), 110);
  container->GetPlaylist()->Delete(0);
  fClock->RunUntilIdle();
  EXPECT_DOUBLE_EQ(container->GetDuration(), 40);
  // The next item starts when the content has played out, unless set.
  EXPECT_DOUBLE_EQ(container->GetEffectiveCuePosition(ptStartNext), 40);
  // A position set by hand wins over the one derived from the content, here 5 instead of 40.
  container->SetCuePosition(ptStartNext, 5);
  EXPECT_DOUBLE_EQ(container->GetEffectiveCuePosition(ptStartNext), 5);
}

TEST_F(ContainerTest, ContentIsStoredWithoutMetadataAndFilterable) {
  auto a = File(60, "a");
  auto container = Container({a, File(40, "b")});
  // A state other than the default is set so that its absence from the XML below means something.
  container->GetPlaylist()->GetMetadata(0)->SetState(pisPlayed);
  const std::string id = container->GetPlaylist()->GetMetadata(0)->GetUniqueID();
  container->SetInnerFadeDuration(1.5);
  const std::string xml = container->GetFilteredXML(0);
  EXPECT_TRUE(ContainerHasElement(xml, "Playlist")) << xml;
  EXPECT_NE(xml.find("<InnerFadeDuration>1.500</InnerFadeDuration>"), std::string::npos);
  EXPECT_EQ(xml.find("Played"), std::string::npos) << "no play states in a container";
  EXPECT_FALSE(ContainerHasElement(container->GetFilteredXML(ITEMFILTER_PLAYLIST), "Playlist"));

  auto loaded = NewContainer();
  // Held from before the load, to show that the container fills this playlist and does not swap it
  // for another.
  IPlaylistPtr own = loaded->GetPlaylist();
  loaded->LoadFromXML(CreateXMLDocFromXML(xml)->GetDocumentElement());
  fClock->RunUntilIdle();
  ASSERT_EQ(own->GetCount(), 2);
  EXPECT_EQ(loaded->GetPlaylist(), own);
  EXPECT_EQ(own->GetMetadata(0)->GetState(), pisNormal);
  // Metadata is not stored, so the loaded entries get their own: the normal state and a new unique
  // ID.
  EXPECT_NE(own->GetMetadata(0)->GetUniqueID(), id);
  EXPECT_DOUBLE_EQ(loaded->GetDuration(), 100) << "the loaded content still reaches the container";
  EXPECT_EQ(loaded->GetInnerFadeDuration(), 1.5);

  // Loading a form without content empties it.
  loaded->LoadFromXML(CreateXMLDocFromXML("<PlaylistItem Class=\"Container\"/>")->GetDocumentElement());
  EXPECT_EQ(own->GetCount(), 0);

  auto fromTree = NewContainer();
  fromTree->Load(container->Save(0));
  EXPECT_EQ(fromTree->GetPlaylist()->GetCount(), 2);
}

TEST_F(ContainerTest, ErrorCheckGivesOneLinePerFaultyItem) {
  auto container = Container({File(10, "ok"), File(10, "bad1"), File(10, "bad2")});
  // The files start to fail only after the container is built, so the check has to try them when
  // it is called. Each line ends in a line break, the last one too, and "ok" has none.
  fFactory.FailingFiles = {"bad1", "bad2"};
  EXPECT_EQ(container->ErrorCheck(), "bad1: cannot open bad1\r\nbad2: cannot open bad2\r\n") << "the message list's text";
}

// The inner container is replaced by its items, which gives four entries and not five. They start
// at 0, 10, 10 + 20 = 30 and 30 + 30 = 60, and the last one ends at 65. Items of the inner
// container are at level 1, those around it at level 0.
TEST_F(ContainerTest, NestedContainersExpandOneLevelDeeper) {
  auto inner = Container({File(20, "i1"), File(30, "i2")});
  auto outer = Container({File(10, "o1"), inner, File(5, "o2")});
  IMultiPlaylistPtr list = outer->GetCachedMultiPlaylist();
  ASSERT_EQ(list->GetCount(), 4);
  EXPECT_EQ(list->GetItem(1)->GetTitle(), "i1");
  EXPECT_EQ(list->GetMultiMetadata(1)->GetLevel(), 1);
  EXPECT_EQ(list->GetMultiMetadata(2)->GetOffset(), 30);
  EXPECT_EQ(list->GetMultiMetadata(3)->GetOffset(), 60);
  EXPECT_EQ(list->GetMultiMetadata(3)->GetLevel(), 0);
  EXPECT_DOUBLE_EQ(outer->GetDuration(), 65);

  auto multi = CreateInstanceObject<TMultiPlaylist>(fInstance);
  // Adding the container at offset 100 moves its content along, so the second item starts at 100 +
  // 20 = 120. The region given here is handed on to the sub-items.
  multi->AddItem(inner, 100, true, 2, 0, nullptr);
  ASSERT_EQ(multi->GetCount(), 2);
  EXPECT_EQ(multi->GetMultiMetadata(1)->GetOffset(), 120);
  EXPECT_EQ(multi->GetMultiMetadata(1)->GetLevel(), 1);
  EXPECT_EQ(multi->GetMultiMetadata(1)->GetRegion(), 2);
}

// Opening the sources corrects the durations before the layout is made: "a" goes from 10 to 30 and
// "long" from 10 to 90. The second entry therefore starts at 30 and the total is 120. With the old
// lengths it would start at 10.
TEST_F(ContainerTest, BuildSourceOpensEachSubItemAndLaysOutTheRest) {
  auto a = File(10, "a"), b = File(10, "long");
  auto container = Container({a, CreateInstanceObject<TBreakPlaylistItem>(fInstance), b});
  IAudioSourcePtr source = container->BuildSource(apPFL);
  auto multi = std::dynamic_pointer_cast<TRecordingAudioSource>(source);
  ASSERT_TRUE(multi && multi->List);
  EXPECT_EQ(multi->Purpose, apPFL);
  EXPECT_FALSE(multi->Failsafe);
  EXPECT_EQ(multi->Regions, ALL_REGIONS);
  EXPECT_EQ(a->GetDuration(), 30) << "sub-item durations follow their sources";
  EXPECT_EQ(b->GetDuration(), 90);
  // Three items went in, but the break has nothing to play and is left out.
  ASSERT_EQ(multi->List->GetCount(), 2);
  EXPECT_EQ(multi->List->GetMultiMetadata(1)->GetOffset(), 30);
  EXPECT_DOUBLE_EQ(container->GetDuration(), 120);
  EXPECT_FALSE(source->GetOptions().Contains(asoWarning));
}

// The two notions of empty differ: a break counts as content, yet leaves nothing to build a source
// from. A caller can't rely on IsContentEmpty to rule out the exception.
TEST_F(ContainerTest, OnlyUncueableContentIsEmpty) {
  auto container = Container({CreateInstanceObject<TBreakPlaylistItem>(fInstance)});
  EXPECT_FALSE(container->IsContentEmpty());
  EXPECT_THROW(container->BuildSource(apOnAir), EContainerIsEmpty);
}

TEST_F(ContainerTest, FailsafePlaybackLeavesOutWhatCannotBeOpened) {
  fFactory.FailingFiles = {"bad"};
  // "good" already has the length its source reports: opening it changes
  // nothing that would rebuild the cache afterwards.
  auto container = Container({File(30, "good"), File(10, "bad")});
  EXPECT_THROW(container->BuildSource(apOnAir), Exception) << "without failsafe mode the error passes";
  EXPECT_TRUE(Warnings().empty());

  // Either switch alone is enough. The first round sets only the item's option, the second only
  // the global one, and each round clears the other so that it can't hide a failure.
  for (bool global : {false, true}) {
    SCOPED_TRACE(global);
    fInstance.SetOptions(global ? TGlobalOptions{goFailsafeContainers} : TGlobalOptions{});
    container->SetOptions(global ? TPlaylistItemOptions{} : TPlaylistItemOptions{pioFailsafeContainerPlayback});
    fClock->RunUntilIdle();
    auto source = std::dynamic_pointer_cast<TRecordingAudioSource>(container->BuildSource(apOnAir));
    ASSERT_TRUE(source);
    EXPECT_TRUE(source->Failsafe);
    ASSERT_EQ(source->List->GetCount(), 1);
    EXPECT_EQ(source->List->GetItem(0)->GetTitle(), "good");
    // Messages still waiting are handled first, to show that they don't bring the failed item back
    // into the cached list.
    fClock->RunUntilIdle();
    EXPECT_EQ(container->GetCachedMultiPlaylist()->GetCount(), 1);
  }
  // One warning for each round. The strict attempt before the loop added none.
  ASSERT_EQ(Warnings().size(), 2u);
  EXPECT_EQ(Warnings()[0].Message, "Error opening bad: cannot open bad");

  // Failsafe mode is still on from the last round, but with every file failing nothing remains to
  // play, so the build fails after all.
  fFactory.FailingFiles = {"good", "bad"};
  EXPECT_THROW(container->BuildSource(apOnAir), EContainerIsEmpty);
}

// An error item doesn't stop the build, even without failsafe mode; it only marks the source with
// a warning. A container without one gives a source without the mark, as checked further up.
TEST_F(ContainerTest, ErrorItemsInTheContentMarkTheSource) {
  auto container = Container({File(10, "a"), TErrorPlaylistItem::CreateWithMessage(fInstance, "lost")});
  IAudioSourcePtr source = container->BuildSource(apOnAir);
  EXPECT_TRUE(source->GetOptions().Contains(asoWarning));
}

// With false the container holds the very same item object as the list, so a change to it shows in
// both. With true it holds a clone that has the same title but is a separate object.
TEST_F(ContainerTest, ContainerFromAPlaylistCopiesOrShares) {
  auto a = File(10, "a");
  IPlaylistPtr list = fFactory.CreatePlaylist();
  list->Add(a);
  IContainerPlaylistItemPtr shared = CreateContainerFromPlaylist(fInstance, list, false);
  IContainerPlaylistItemPtr copied = CreateContainerFromPlaylist(fInstance, list, true);
  EXPECT_EQ(shared->GetTitle(), "Container");
  ASSERT_EQ(shared->GetPlaylist()->GetCount(), 1);
  EXPECT_EQ(shared->GetPlaylist()->GetItem(0), a);
  ASSERT_EQ(copied->GetPlaylist()->GetCount(), 1);
  EXPECT_NE(copied->GetPlaylist()->GetItem(0), a);
  EXPECT_EQ(copied->GetPlaylist()->GetItem(0)->GetTitle(), "a");
}

}  // namespace
}  // namespace skarvel::test
