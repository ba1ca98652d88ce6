/*
 * Checks the list classes in layers: the plain list's order and deletions, the observable list's
 * change messages and look-ups by ID, and the serializable list's saving, copying and locking.
 * Most tests build small lists of titled items and compare titles, or the objects themselves where
 * identity matters. Messages are gathered from the objects a test watches, and running the virtual
 * clock until idle delivers what is still queued. A test therefore has to start watching after its
 * set-up, or the messages of the set-up are counted too.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <future>

#include "Classes/interfaces/Clipboard.h"
#include "Classes/objects/PersistentStorage.h"
#include "ListFixtures.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {
class BaseListTest : public ListTestBase {};
class ObservableListTest : public ListTestBase {
protected:
  // A list of two items whose messages the test sees.
  std::shared_ptr<TTestList> WatchedListOf(const std::shared_ptr<TTestItem>& iFirst, const std::shared_ptr<TTestItem>& iSecond) {
    auto list = NewList();
    list->Add(iFirst);
    list->Add(iSecond);
    // The messages caused by the two adds are delivered before the watching starts, so a test sees
    // only what it causes itself.
    fClock->RunUntilIdle();
    Watch(*list);
    return list;
  }
};
class SerializableListTest : public ListTestBase {};

// Searches from the newest message backwards, passing over other message types. The result 0 means
// that no list change was seen.
uint32_t LastListBits(const std::vector<TSeen>& iSeen) {
  for (auto it = iSeen.rbegin(); it != iSeen.rend(); ++it)
    if (it->Type == MSG_LIST_CHANGE) return it->Bits;
  return 0;
}
}  // namespace

TEST_F(BaseListTest, PlainListKeepsNoMetadata) {
  auto list = CreateInstanceObject<TBaseList>(fInstance);
  auto md = CreateInstanceObject<TTestMetadata>(fInstance);
  list->AddWithMetadata(NewItem("a"), md);
  // The metadata handed in is dropped: this class accepts the call but has nothing to give back
  // for the entry.
  EXPECT_EQ(list->GetListItemMetadata(0), nullptr);
  EXPECT_THROW(list->GetListItem(1), EArgumentOutOfRange);
}

TEST_F(BaseListTest, MoveClampsItsTarget) {
  auto list = NewList();
  for (auto t : {"a", "b", "c", "d"}) list->Add(NewItem(t));
  // The target is limited to the last place, so b goes to the end. The next move takes d from
  // place 2, and its target of -3 becomes 0. Only the target is treated this way: a source of 4 in
  // a list of four raises.
  list->Move(1, 100);
  EXPECT_EQ(Titles(*list), (std::vector<std::string>{"a", "c", "d", "b"}));
  list->Move(2, -3);
  EXPECT_EQ(Titles(*list), (std::vector<std::string>{"d", "a", "c", "b"}));
  EXPECT_THROW(list->Move(4, 0), EArgumentOutOfRange);
}

TEST_F(BaseListTest, DeletionsRespectRefusingHooks) {
  auto list = NewList();
  for (auto t : {"a", "keep", "b", "c"}) list->Add(NewItem(t));
  list->RefusedTitle = "keep";
  list->DeleteRange(2, 1);  // end before start: nothing
  EXPECT_EQ(list->GetCount(), 4);
  // Both ends belong to the range, so 0 to 3 covers all four items. The refused one stays, and the
  // deletion goes on with the others.
  list->DeleteRange(0, 3);
  EXPECT_EQ(Titles(*list), std::vector<std::string>{"keep"});
  auto same = NewItem("x");
  list->RefusedTitle = "";
  list->Add(same);
  list->Add(NewItem("y"));
  list->Add(same);
  list->Add(same);
  // The item stands in three places, two of them next to each other. All have to go, including the
  // neighbour that moves up when an entry before it is removed.
  list->Remove(same);
  EXPECT_EQ(Titles(*list), (std::vector<std::string>{"keep", "y"}));
}

TEST_F(BaseListTest, ClearSetsTheItemsBitOnlyWhenSomethingLeft) {
  auto list = NewList();
  Watch(*list);
  list->Clear();
  // Clearing an empty list sends no message at all.
  EXPECT_TRUE(Seen().empty());
  list->Add(NewItem("only"));
  list->RefusedTitle = "only";
  list->Clear();
  EXPECT_EQ(Seen().size(), 1u);  // the add; the refused clear changed nothing
  list->RefusedTitle = "";
  list->Clear();
  ASSERT_EQ(Seen().size(), 2u);
  EXPECT_EQ(LastListBits(Seen()), CHANGE_LIST_ITEMS);
}

// Clearing tells every hook where the entry stands at that moment, leaves
// refused entries in their order, and keeps an item reachable by its ID as
// long as one of its places stays.
TEST_F(BaseListTest, ClearLeavesRefusedEntriesAndTellsTheHooksTheRightPlaces) {
  auto list = NewList();
  auto twice = NewItem("twice");
  auto kept = NewItem("keep");
  // "keep2" differs from the refused title only by its ending, so it must go. "twice" stands at
  // places 1 and 4, with the refused item between them.
  for (const auto& item : {NewItem("a"), twice, kept, NewItem("b"), twice, NewItem("keep2")}) list->Add(item);
  list->Add(NewItem("c"));
  list->RefusedTitle = "keep";
  list->Clear();
  EXPECT_EQ(Titles(*list), std::vector<std::string>{"keep"});
  EXPECT_EQ(list->MisplacedNotices, 0);
  std::vector<std::string> removed = list->Removed;
  // Sorting leaves the order in which the entries are removed open and checks only which ones
  // went, with "twice" counted once for each place.
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (std::vector<std::string>{"a", "b", "c", "keep2", "twice", "twice"}));
  // The item has several bases, so its pointer is cast to IObservable before the comparison.
  EXPECT_EQ(list->FindByID(kept->GetObjectID()).get(), static_cast<IObservable*>(kept.get()));
  EXPECT_EQ(list->FindByID(twice->GetObjectID()), nullptr);
  EXPECT_EQ(list->IndexOf(kept), 0);
}

TEST_F(ObservableListTest, AnItemInTwoPlacesStaysFoundByIDUntilBothLeave) {
  auto list = NewList();
  auto twice = NewItem("twice");
  for (const auto& item : {twice, NewItem("a"), twice}) list->Add(item);
  // The list goes from twice, a, twice to twice, a. After the next add, deleting place 0 leaves a,
  // twice, and deleting place 1 leaves only a. The ID must be found after the first two deletions,
  // whichever place was removed, and be gone after the third.
  list->Delete(2);
  EXPECT_EQ(list->FindByID(twice->GetObjectID()).get(), static_cast<IObservable*>(twice.get()));
  list->Add(twice);
  list->Delete(0);
  EXPECT_EQ(list->FindByID(twice->GetObjectID()).get(), static_cast<IObservable*>(twice.get()));
  list->Delete(1);
  EXPECT_EQ(list->FindByID(twice->GetObjectID()), nullptr);
}

TEST_F(BaseListTest, IndexWithAndWithoutTheLookupTableAgree) {
  auto plain = NewList();
  auto indexed = NewList();
  indexed->SetUseIndex(true);
  std::vector<std::shared_ptr<TTestItem>> items;
  for (int i = 0; i < 8; ++i) items.push_back(NewItem("i" + std::to_string(i)));
  auto check = [&] {
    // ASSERT_EQ leaves only the lambda when it fails, not the test around it.
    for (auto& item : items) ASSERT_EQ(plain->IndexOf(item), indexed->IndexOf(item));
  };
  for (auto& item : items) {
    plain->Add(item);
    indexed->Add(item);
  }
  check();
  // The same steps run on both lists. Moving i0 to place 5 shifts the five items it passes, then
  // i3 goes from place 2 to place 1. A lookup table that missed one of these shifts would disagree
  // with the plain search.
  for (auto* l : {plain.get(), indexed.get()}) {
    l->Move(0, 5);
    auto removed = l->GetListItem(2);
    l->Delete(2);
    l->Insert(1, removed);
  }
  check();
  EXPECT_EQ(indexed->IndexOf(NewItem("other")), -1);
}

TEST_F(BaseListTest, UniqueListsRefuseDuplicatesAndStayUnchanged) {
  auto list = NewList();
  list->SetUnique(true);
  auto item = NewItem("a");
  list->Add(item);
  // The exception is caught by hand because its text is checked too; FAIL is reached only if the
  // duplicate was accepted.
  try {
    list->Add(item);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "Item is not unique");
  }
  EXPECT_EQ(list->GetCount(), 1);
}

TEST_F(BaseListTest, FindItemByInterfaceCountsOnlySupportingItems) {
  auto list = CreateInstanceObject<TBaseList>(fInstance);
  list->Add(CreateInstanceObject<TTestMetadata>(fInstance));
  list->Add(NewItem("first"));
  list->Add(NewItem("second"));
  // The metadata object at place 0 doesn't offer ITestItem and isn't counted. Index 1 is therefore
  // the second supporting item, which stands at place 2, and index 2 is past the end although the
  // list has three entries.
  EXPECT_EQ(std::dynamic_pointer_cast<TTestItem>(list->FindItemByGUID<ITestItem>(1))->fTitle, "second");
  EXPECT_THROW(list->FindItemByGUID<ITestItem>(2), Exception);
}

TEST_F(BaseListTest, InsertListAtTheEndAppendsWithMetadata) {
  auto list = NewList();
  list->Add(NewItem("a"));
  auto other = NewList();
  other->Add(NewItem("b"));
  std::dynamic_pointer_cast<TTestMetadata>(other->GetListItemMetadata(0))->SetPlayed(true);
  // Inserting at the count appends, and the new entry carries the played flag of the other list's
  // metadata. The same call at place 0 below gives an entry whose flag is not set.
  list->InsertList(list->GetCount(), other, false);
  EXPECT_EQ(Titles(*list), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(std::dynamic_pointer_cast<TTestMetadata>(list->GetListItemMetadata(1))->fPlayed);
  list->InsertList(0, other, false);
  EXPECT_FALSE(std::dynamic_pointer_cast<TTestMetadata>(list->GetListItemMetadata(0))->fPlayed);
}

TEST_F(BaseListTest, SyncKeepsCommonItems) {
  auto list = NewList();
  auto a = NewItem("a"), b = NewItem("b"), c = NewItem("c"), d = NewItem("d");
  for (auto& i : {a, b, c}) list->Add(i);
  auto same = NewList();
  for (auto& i : {a, b, c}) same->Add(i);
  Watch(*list);
  // The second list holds the same objects in the same order, so the sync must not send a single
  // message.
  list->Sync(same, false);
  EXPECT_TRUE(Seen().empty());  // identical: no change at all
  auto other = NewList();
  for (auto& i : {b, d, c}) other->Add(i);
  list->Sync(other, false);
  // Whole arrays of references are compared: the list must hold the other list's objects in its
  // order, with a gone, d added and b and c kept.
  EXPECT_EQ(list->ToArray(), other->ToArray());
  list->Sync(NewList(), false);
  EXPECT_EQ(list->GetCount(), 0);
}

TEST_F(BaseListTest, SyncGivesNewItemsTheOtherListsMetadataWhenAsked) {
  auto a = NewItem("a"), b = NewItem("b"), c = NewItem("c"), d = NewItem("d"), e = NewItem("e");
  auto played = [](const IBaseListPtr& iList, int iIndex) {
    return std::dynamic_pointer_cast<TTestMetadata>(iList->GetListItemMetadata(iIndex))->fPlayed;
  };
  auto setPlayed = [](const IBaseListPtr& iList, int iIndex, bool iValue) {
    std::dynamic_pointer_cast<TTestMetadata>(iList->GetListItemMetadata(iIndex))->SetPlayed(iValue);
  };
  auto other = NewList();
  for (auto& i : {c, b, d, e}) other->Add(i);
  for (int k : {2, 3}) setPlayed(other, k, true);  // d, e
  // The list starts as a, b, e with only b played, while the other list has d and e played. Entry
  // d is new, so its flag comes from the other list only when metadata is asked for. Entry e was
  // there before and keeps its unplayed state in both cases, and c is unplayed everywhere.
  struct TCase {
    bool WithMetadata;
    std::vector<bool> Played;  // c, b, d, e after the sync
  } cases[] = {
      // Kept items (b, e) keep their own metadata either way.
      {true, {false, true, true, false}},
      {false, {false, true, false, false}},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.WithMetadata ? "with metadata" : "without metadata");
    auto list = NewList();
    for (auto& i : {a, b, e}) list->Add(i);
    setPlayed(list, 1, true);  // b
    list->Sync(other, t.WithMetadata);
    ASSERT_EQ(list->ToArray(), other->ToArray());
    std::vector<bool> seen;
    for (int k = 0; k < list->GetCount(); ++k) seen.push_back(played(list, k));
    EXPECT_EQ(seen, t.Played);
    // The list holds copies: its metadata stays its own.
    EXPECT_NE(list->GetListItemMetadata(2), other->GetListItemMetadata(2));
    // Turning the flag of d over in the synced list must leave the other list's d played.
    setPlayed(list, 2, !played(list, 2));
    EXPECT_TRUE(played(other, 2));
  }
}

TEST_F(BaseListTest, SnapshotsAndSlices) {
  auto list = NewList();
  for (auto t : {"a", "b", "c", "d"}) list->Add(NewItem(t));
  auto snapshot = list->ToArray();
  // The snapshot holds its own references, so clearing the list neither shortens it nor takes its
  // items away.
  list->Clear();
  EXPECT_EQ(snapshot.size(), 4u);
  for (auto t : {"a", "b", "c", "d"}) list->Add(NewItem(t));
  // The second argument is the last place, not a count, and is limited to the end of the list: 2
  // to 10 gives places 2 and 3. An end before the start, as in 3 to 1, gives an empty list, while
  // a negative start raises.
  auto slice = list->Slice(2, 10);
  EXPECT_EQ(Titles(*slice), (std::vector<std::string>{"c", "d"}));
  // A slice has the class of the list it was taken from, not that of the base list.
  EXPECT_TRUE(std::dynamic_pointer_cast<TTestList>(slice));
  EXPECT_EQ(list->Slice(3, 1)->GetCount(), 0);
  EXPECT_THROW(list->Slice(-1, 1), ERangeError);
  list->ShuffleFrom(1);
  // Places before the start keep their items; the sorted titles then show that the shuffle lost
  // and doubled nothing.
  EXPECT_EQ(Titles(*list)[0], "a");
  auto titles = Titles(*list);
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(BaseListTest, ShuffleFromANegativeStartShufflesTheWholeListInPlace) {
  auto list = NewList();
  constexpr int kCount = 200;
  for (int i = 0; i < kCount; ++i) list->Add(NewItem(std::to_string(i)));
  // Each round moves some item to the front with near certainty, which a
  // start before the list turned into a move to -1.
  for (int round = 0; round < 3; ++round) list->ShuffleFrom(-1);
  // One round makes one move fewer than there are items, so three rounds over 200 items make 597
  // moves.
  EXPECT_EQ(list->Moves.size(), 3u * (kCount - 1));
  for (const auto& [from, to] : list->Moves) {
    EXPECT_TRUE(from >= 0 && from < kCount) << from;
    EXPECT_TRUE(to >= 0 && to < kCount) << to;
  }
  auto titles = Titles(*list);
  std::sort(titles.begin(), titles.end());
  std::vector<std::string> all;
  for (int i = 0; i < kCount; ++i) all.push_back(std::to_string(i));
  // The titles are sorted as text, where "10" comes before "2", so the expected ones need the same
  // sort.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(titles, all);
}

TEST_F(ObservableListTest, ItemChangesOfOneBatchAreForwardedOnce) {
  auto item = NewItem("a");
  auto other = NewItem("b");
  auto list = WatchedListOf(item, other);
  // Hold the shared thread so that the item's messages form one batch.
  auto blocker = NewList();
  std::promise<void> gate, entered;
  auto gateFuture = gate.get_future().share();
  blocker->SetOnSyncChange([&, gateFuture](TUpdateObject*, TObjectID, TMessageType, uint32_t) {});
  struct TBlock : TTestItem {
    using TTestItem::TTestItem;
  };
  auto holdQueue = CreateMessageQueue(mqtDefault, fInstance, "THold", false);
  // The handler first tells the test that it is running and then waits at the gate, which keeps
  // the thread that delivers the messages busy.
  holdQueue->SetOnMessage([&, gateFuture](const TMessageRec&) {
    entered.set_value();
    gateFuture.wait();
  });
  fInstance.GetMessageDispatcher().PostMessage(holdQueue->Handle(), 0, MSG_NONE);
  // Without this wait the changes below could be made before the thread is held, and their
  // messages could then be handled in more than one batch.
  entered.get_future().wait();
  item->SetTitle("a1");  // 1
  item->SetCount(3);     // 4
  item->SetTitle("a2");  // 1
  other->SetCount(9);    // 4
  // Opening the gate lets the four gathered messages through together.
  gate.set_value();
  fClock->RunUntilIdle();
  auto seen = Seen();
  std::vector<TObjectChangesArray> forwarded;
  for (auto& s : seen)
    if (s.Type == MSG_LIST_ITEMCHANGE) forwarded.push_back(s.Changes);
  ASSERT_EQ(forwarded.size(), 1u);
  ASSERT_EQ(forwarded[0].size(), 2u);
  // The details of one object are combined by OR: 1, 4 and 1 give 5 for the item, and the other
  // has only its 4. The order of the two entries is left open, so each is told by its ID.
  for (auto& c : forwarded[0]) {
    if (c.ObjectID == item->GetObjectID()) EXPECT_EQ(c.ChangedDetails, 5u);
    else EXPECT_EQ(c.ChangedDetails, 4u);
  }
  EXPECT_EQ(LastListBits(seen), CHANGE_LIST_ITEMCHANGED);
  holdQueue.reset();
}

// A run of messages announced from outside spans many batches: the changes
// of all of them leave as one forward when the outermost run ends.
TEST_F(ObservableListTest, ItemChangesOfAnAnnouncedMessageRunAreForwardedOnceWhenItEnds) {
  auto item = NewItem("a");
  auto other = NewItem("b");
  auto list = WatchedListOf(item, other);
  auto forwards = [&] {
    std::vector<TObjectChangesArray> forwarded;
    for (auto& s : Seen())
      if (s.Type == MSG_LIST_ITEMCHANGE) forwarded.push_back(s.Changes);
    return forwarded;
  };
  INotifiedMessageReceiver& receiver = *list;
  receiver.BeginProcessMessages();
  item->SetTitle("a1");  // 1
  fClock->RunUntilIdle();
  receiver.BeginProcessMessages();
  other->SetCount(9);  // 4
  fClock->RunUntilIdle();
  // This ends only the inner run. The outer one is still open, so the changes gathered so far must
  // stay back, as must the next one.
  receiver.EndProcessMessages();
  item->SetCount(2);  // 4
  fClock->RunUntilIdle();
  EXPECT_TRUE(forwards().empty()) << "forwarded while a run is open";
  receiver.EndProcessMessages();
  fClock->RunUntilIdle();
  auto forwarded = forwards();
  ASSERT_EQ(forwarded.size(), 1u);
  ASSERT_EQ(forwarded[0].size(), 2u);
  // The title change from before the inner run and the count change from after it are joined: 1
  // and 4 give 5.
  for (auto& c : forwarded[0]) EXPECT_EQ(c.ChangedDetails, c.ObjectID == item->GetObjectID() ? 5u : 4u);
  // Begin and end calls are counted, and an end without a matching begin raises instead of passing
  // unnoticed.
  EXPECT_THROW(receiver.EndProcessMessages(), ELockError);
  // with the run over, a batch forwards on its own again
  other->SetTitle("b1");
  fClock->RunUntilIdle();
  EXPECT_EQ(forwards().size(), 2u);
}

TEST_F(ObservableListTest, LookupsByID) {
  auto list = NewList();
  auto item = NewItem("a");
  list->Add(item);
  auto md = list->GetSerializableListMetadata(0);
  EXPECT_EQ(list->FindByID(item->GetObjectID()).get(), static_cast<IObservable*>(item.get()));
  // Looking up by the metadata's ID gives the item of that entry, not the metadata.
  EXPECT_EQ(list->FindByMetadataID(md->GetObjectID()).get(), static_cast<IObservable*>(item.get()));
  EXPECT_EQ(list->IndexOfID(item->GetObjectID()), 0);
  list->Delete(0);
  EXPECT_EQ(list->FindByID(item->GetObjectID()), nullptr);
  EXPECT_EQ(list->IndexOfID(item->GetObjectID()), -1);
}

TEST_F(ObservableListTest, DirectMetadataChangeIsForwardedAtOnce) {
  auto list = NewList();
  auto item = NewItem("a");
  list->Add(item);
  Watch(*list);
  auto md = std::dynamic_pointer_cast<TTestMetadata>(list->GetListItemMetadata(0));
  md->SetPlayed(true);
  // The clock isn't run in between, so the message must have been sent within the call that
  // changed the metadata. It names the changed object by the item's ID.
  auto seen = Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].Type, MSG_LIST_METADATACHANGE);
  ASSERT_EQ(seen[0].Changes.size(), 1u);
  EXPECT_EQ(seen[0].Changes[0].ObjectID, item->GetObjectID());
  EXPECT_EQ(seen[0].Changes[0].ChangedDetails, 0x10u);
}

TEST_F(ObservableListTest, MetadataChangesOfOneBracketLeaveOnceEachInIDOrder) {
  auto list = NewList();
  std::vector<std::shared_ptr<TTestItem>> items;
  for (const char* title : {"a", "b", "c"}) {
    items.push_back(NewItem(title));
    list->Add(items.back());
  }
  Watch(*list);
  const auto metadata = [&](int i) { return std::dynamic_pointer_cast<TTestMetadata>(list->GetListItemMetadata(i)); };
  list->BeginUpdate();
  // Repeats that are not next to each other, in falling order.
  for (int i : {2, 0, 2, 1, 0}) {
    metadata(i)->SetPlayed(true);
    // The flag ends with the value it began with, yet the change is still reported: what counts is
    // that it was set, not whether the final value differs.
    metadata(i)->SetPlayed(false);
  }
  list->EndUpdate();
  auto seen = Seen();
  std::vector<TObjectChangesArray> forwarded;
  for (auto& s : seen)
    if (s.Type == MSG_LIST_METADATACHANGE) forwarded.push_back(s.Changes);
  // Five passes with two changes each shrink to one message with three entries, one for each item.
  ASSERT_EQ(forwarded.size(), 1u);
  std::vector<TObjectID> expected;
  for (auto& item : items) expected.push_back(item->GetObjectID());
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(forwarded[0].size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(forwarded[0][k].ObjectID, expected[k]);
    EXPECT_EQ(forwarded[0][k].ChangedDetails, 0x10u);
  }
}

TEST_F(ObservableListTest, PayloadCarriesTheOrOfAllBits) {
  TObjectsChangeMessagePayload payload({{1, 1}, {2, 8}, {3, 0x8000000}});
  // 1, 8 and 0x8000000 have no bit in common, so their OR is 0x8000009.
  EXPECT_EQ(payload.GetAllChangedDetails(), 0x8000009u);
}

TEST_F(SerializableListTest, XMLAndValueTreeKeepOrderAndMetadata) {
  auto list = NewList();
  list->fName = "Morning";
  for (auto t : {"a", "b", "c"}) list->Add(NewItem(t, 2));
  // Only the middle entry has its flag set, so it alone may show "Played" in the outputs.
  std::dynamic_pointer_cast<TTestMetadata>(list->GetListItemMetadata(1))->SetPlayed(true);
  // An entry's metadata is written inside the item's own element, after the item's members, and a
  // flag that isn't set is left out.
  EXPECT_EQ(list->GetXML(false),
            "<Items Name=\"Morning\"><Item Class=\"Item\"><Title>a</Title><Count>2</Count></Item>"
            "<Item Class=\"Item\"><Title>b</Title><Count>2</Count><Played>on</Played></Item>"
            "<Item Class=\"Item\"><Title>c</Title><Count>2</Count></Item></Items>");
  auto fromXML = NewList();
  fromXML->LoadFromXML(CreateXMLDocFromXML(list->GetXML(true))->GetDocumentElement());
  // Loading is checked by writing the list out again, which covers name, order, item values and
  // metadata in one comparison.
  EXPECT_EQ(fromXML->GetXML(false), list->GetXML(false));
  auto fromTree = NewList();
  fromTree->Load(JSONToPersistentStorage(list->Save()->AsJSon(false, true)));
  EXPECT_EQ(fromTree->GetXML(false), list->GetXML(false));
  // The class name follows the members the item saves itself, and the metadata comes after it.
  EXPECT_EQ(list->Save()->AsJSon(false, true),
            "{\"Name\":\"Morning\",\"Items\":[{\"Title\":\"a\",\"Count\":2.0,\"Class\":\"Item\"},"
            "{\"Title\":\"b\",\"Count\":2.0,\"Class\":\"Item\",\"Played\":true},"
            "{\"Title\":\"c\",\"Count\":2.0,\"Class\":\"Item\"}]}");
}

// For writers that write the items themselves: the list's own members with
// an empty "Items" at its place; the next whole save has its items again.
TEST_F(SerializableListTest, SaveWithoutItemEntriesKeepsTheItemsPlace) {
  auto list = NewList();
  list->fName = "Morning";
  for (auto t : {"a", "b"}) list->Add(NewItem(t, 2));
  EXPECT_EQ(list->SaveWithoutItemEntries(0)->AsJSon(false, true), "{\"Name\":\"Morning\",\"Items\":[]}");
  EXPECT_EQ(list->Save()->AsJSon(false, true),
            "{\"Name\":\"Morning\",\"Items\":[{\"Title\":\"a\",\"Count\":2.0,\"Class\":\"Item\"},"
            "{\"Title\":\"b\",\"Count\":2.0,\"Class\":\"Item\"}]}");
}

TEST_F(SerializableListTest, UnknownClassStopsTheLoadAndKeepsWhatWasRead) {
  auto list = NewList();
  try {
    // The first class name is accepted and the comment is passed over. The unknown class then
    // raises before the third element is read, so one item remains.
    list->LoadFromXML(CreateXMLDocFromXML("<Items><Item Class=\"OldItem\"><Title>a</Title></Item><!-- note -->"
                                          "<Item Class=\"Bogus\"/><Item Class=\"Item\"/></Items>")
                          ->GetDocumentElement());
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unknown class: Bogus");
  }
  EXPECT_EQ(Titles(*list), std::vector<std::string>{"a"});
  // A tree without "Items" loads as an empty list and doesn't leave the earlier item in place.
  list->Load(JSONToPersistentStorage("{\"Name\":\"x\"}"));
  EXPECT_EQ(list->GetCount(), 0);
  // An entry without a class name can't be created, so it raises.
  EXPECT_THROW(list->Load(JSONToPersistentStorage("{\"Items\":[{\"Title\":\"t\"}]}")), Exception);
}

TEST_F(SerializableListTest, ItemHashesFollowContentAndMetadata) {
  auto list = NewList();
  list->Add(NewItem("same", 1));
  list->Add(NewItem("same", 1));
  // The two items are different objects with equal content, so the hash can't depend on the
  // object's identity or place.
  EXPECT_EQ(list->GetItemHash(0, 0, true), list->GetItemHash(1, 0, true));
  std::dynamic_pointer_cast<TTestMetadata>(list->GetListItemMetadata(1))->SetPlayed(true);
  EXPECT_NE(list->GetItemHash(0, 0, true), list->GetItemHash(1, 0, true));
  // With the last argument false the metadata is left out, and the two entries are equal again.
  EXPECT_EQ(list->GetItemHash(0, 0, false), list->GetItemHash(1, 0, false));
}

TEST_F(SerializableListTest, SyncPartReplacesOnlyWhatChanged) {
  auto list = NewList();
  for (auto t : {"a", "b", "c", "d", "e", "f"}) list->Add(NewItem(t));
  auto keptD = list->GetListItem(3);
  auto other = NewList();
  for (auto t : {"x", "d", "e"}) other->Add(NewItem(t));
  // Places 2 to 4, both included, hold c, d and e and are to become x, d, e. The other list has
  // new objects for d and e, so entries must be matched by content for the old ones to stay.
  list->SyncPart(2, 4, other);
  EXPECT_EQ(Titles(*list), (std::vector<std::string>{"a", "b", "x", "d", "e", "f"}));
  EXPECT_EQ(list->GetListItem(3), keptD);  // unchanged items stay the same objects
  // An end before the start raises here, unlike in DeleteRange, where it does nothing.
  EXPECT_THROW(list->SyncPart(4, 2, other), EAssertionFailed);
  // Syncing a part with an empty list removes it: b and x at places 1 and 2 go.
  list->SyncPart(1, 2, NewList());
  EXPECT_EQ(Titles(*list), (std::vector<std::string>{"a", "d", "e", "f"}));
}

TEST_F(SerializableListTest, CloneOfAnOwningListOwnsNewItems) {
  auto list = NewList(true);
  list->Add(NewItem("a"));
  auto original = std::dynamic_pointer_cast<TTestItem>(list->GetListItem(0));
  // The interface is reached through more than one base, so the cast names TInstanceObject to pick
  // the one that the owner pointer refers to.
  EXPECT_EQ(original->GetOwner().get(), static_cast<IInterface*>(static_cast<TInstanceObject*>(list.get())));
  auto clone = std::dynamic_pointer_cast<TTestList>(list->CloneList());
  ASSERT_TRUE(clone);
  auto copy = std::dynamic_pointer_cast<TTestItem>(clone->GetListItem(0));
  // An owning list can't share its items with its clone, because an item has one owner. The clone
  // therefore gets new items with the same content, which use the clone's lock.
  EXPECT_NE(copy.get(), original.get());
  EXPECT_EQ(copy->fTitle, "a");
  EXPECT_EQ(copy->GetOwner().get(), static_cast<IInterface*>(static_cast<TInstanceObject*>(clone.get())));
  EXPECT_EQ(copy->MutexPtr(), clone->MutexPtr());
  // The local pointer keeps the copy alive after the deletion, so it can be seen that leaving the
  // list clears its owner.
  clone->Delete(0);
  EXPECT_EQ(copy->GetOwner(), nullptr);
}

TEST_F(SerializableListTest, ASharedLockReachesTheItemsAndTheirMetadata) {
  auto list = NewList(true);
  list->Add(NewItem("a"));
  list->Add(NewItem("b"));
  IMutexPtr shared = CreateMutex();
  // The lock is set after the items are added, so it has to be passed on to entries that are
  // already there, not only to later ones.
  list->SetSharedLock(shared);
  EXPECT_EQ(list->MutexPtr(), shared);
  for (int i = 0; i < list->GetCount(); ++i) {
    EXPECT_EQ(std::dynamic_pointer_cast<TTestItem>(list->GetListItem(i))->MutexPtr(), shared) << i;
    auto md = std::dynamic_pointer_cast<TTestMetadata>(list->GetSerializableListMetadata(i));
    ASSERT_TRUE(md);
    EXPECT_EQ(md->MutexPtr(), shared) << i;
  }
}

TEST_F(SerializableListTest, FilesAndClipboardFormat) {
  auto list = NewList();
  // The title has characters outside ASCII and characters with a meaning in XML, so both the
  // encoding and the escaping have to survive the file.
  list->Add(NewItem("Ünïcode & <markup>"));
  const std::string file = fInstance.GetRootFolder() + "list.xml";
  list->SaveToFile(file);
  auto loaded = NewList();
  loaded->LoadFromFile(file);
  EXPECT_EQ(Titles(*loaded), std::vector<std::string>{"Ünïcode & <markup>"});
  EXPECT_EQ(list->GetClipboardFormatName(), "Skarvel Items");
  // A bare TSerializableList has no item GUID to give, and the error names the class so that the
  // type in question can be recognised.
  auto noGuids = CreateInstanceObject<TSerializableList>(fInstance);
  try {
    noGuids->GetItemGUID();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Cannot determine PersistentList GUIDs for TSerializableList");
  }
}

TEST_F(SerializableListTest, MetadataOnItsOwn) {
  auto md = CreateInstanceObject<TTestMetadata>(fInstance);
  Watch(*md);
  md->SetPlayed(true);
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_EQ(Seen()[0].Type, MSG_METADATA_CHANGE);
  auto list = NewList();
  list->Add(NewItem("a"));
  auto listed = std::dynamic_pointer_cast<TTestMetadata>(list->GetListItemMetadata(0));
  list->Delete(0);  // releases the owner
  Watch(*listed);
  Watch(*list);
  listed->SetPlayed(true);
  auto seen = Seen();
  // The seen messages add up over the whole test: one from the first metadata object and one from
  // the removed entry's. The list is watched too, but it gets no report from metadata that has
  // left it.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].Type, MSG_METADATA_CHANGE);
}

// Entries made ready beforehand replace the list's as Assign would: the
// metadata made then, filled from the source's, becomes the list's own (its
// lock, its change reports, its look-ups); an entry whose item left its
// place in the source since is made as Assign makes it.
TEST_F(SerializableListTest, PreparedEntriesReplaceTheListAsAssignWould) {
  for (const bool prepareMetadata : {true, false}) {
    SCOPED_TRACE(prepareMetadata ? "metadata made beforehand" : "metadata made when taken in");
    auto source = NewList();
    for (const char* title : {"a", "b", "c"}) source->Add(NewItem(title));
    std::dynamic_pointer_cast<TTestMetadata>(source->GetListItemMetadata(1))->SetPlayed(true);
    auto list = NewList();
    list->Add(NewItem("old"));
    list->PrepareMetadata = prepareMetadata;
    TBaseList::TPreparedEntries prepared = list->PrepareAssign(source);
    ASSERT_EQ(prepared.Metadata.size(), 3u);
    // Kept for comparison, because the list must take in this very object and not another copy of
    // it.
    const IInterfacePtr madeBefore = prepared.Metadata[0];
    EXPECT_EQ(madeBefore != nullptr, prepareMetadata);
    // The source changes after the preparing: its last place holds another item.
    source->Delete(2);
    // The last place now holds d, while the prepared third entry was made for c. That entry can't
    // be used, so d has to get metadata made at the time of the assignment.
    source->Add(NewItem("d"));
    list->AssignPrepared(source, prepared);
    EXPECT_EQ(Titles(*list), (std::vector<std::string>{"a", "b", "d"}));
    if (prepareMetadata) {
      EXPECT_EQ(list->GetListItemMetadata(0), madeBefore);
    }
    for (int i = 0; i < 3; ++i) {
      auto md = std::dynamic_pointer_cast<TTestMetadata>(list->GetListItemMetadata(i));
      ASSERT_TRUE(md) << i;
      EXPECT_NE(md, source->GetListItemMetadata(i)) << i;
      // Only b at place 1 was played in the source, whether its metadata was made before or during
      // the assignment.
      EXPECT_EQ(md->fPlayed, i == 1) << i;
      EXPECT_EQ(md->MutexPtr(), list->MutexPtr()) << i;
      EXPECT_EQ(list->FindByMetadataID(md->GetObjectID()), list->FindByID(list->DoGetObservable(i)->GetObjectID()));
    }
    // Messages of the assignment are delivered first, so that the one counted below comes from the
    // metadata change alone.
    fClock->RunUntilIdle();
    Watch(*list);
    std::dynamic_pointer_cast<TTestMetadata>(list->GetListItemMetadata(0))->SetPlayed(true);
    auto seen = Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Type, MSG_LIST_METADATACHANGE);
    ASSERT_EQ(seen[0].Changes.size(), 1u);
    EXPECT_EQ(seen[0].Changes[0].ObjectID, list->DoGetObservable(0)->GetObjectID());
    fClock->RunUntilIdle();
    {
      // The loop runs twice over the same fixture, so the gathered messages are emptied, under the
      // mutex that guards them, before the next pass counts again.
      std::lock_guard<std::mutex> g(fMutex);
      fSeen.clear();
    }
  }
}

// Making the entries ready takes nothing of the list's: another thread may hold it meanwhile.
TEST_F(SerializableListTest, PreparingEntriesLeavesTheListsLockAlone) {
  auto source = NewList();
  for (const char* title : {"a", "b"}) source->Add(NewItem(title));
  auto list = NewList();
  list->PrepareMetadata = true;
  // The update bracket holds the list's lock on this thread while the other thread prepares.
  list->BeginUpdate();
  auto preparing = std::async(std::launch::async, [&] { return list->PrepareAssign(source).Metadata.size(); });
  // Real time: a preparation that waits for the lock would never end while it is held.
  const bool done = preparing.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // The bracket must end before the result is fetched or the future destroyed. Both wait for the
  // other thread, which would hang the test if that thread were waiting for the lock.
  list->EndUpdate();
  EXPECT_TRUE(done) << "preparing the entries waited for the list's lock";
  EXPECT_EQ(preparing.get(), 2u);
}

TEST(UserData, ReadsTheOlderItemForm) {
  TUserDataStringList list;
  int begins = 0, ends = 0;
  list.OnBeginUpdate = [&](TStringListEx&) { ++begins; };
  list.OnEndUpdate = [&](TStringListEx&) { ++ends; };
  auto doc = CreateXMLDocFromXML(
      "<UserData><Item><Name>Genre</Name><Value>Jazz</Value></Item><Item><Name></Name><Value>x</Value></Item>"
      "<Item><Name>a</Name><Name>Mood</Name><Value/></Item><Other/></UserData>");
  list.LoadFromXML(doc->GetDocumentElement());
  // The item with an empty name is left out, and so is the unknown element. Where an item has two
  // names the last one counts, so a gives way to Mood, and its empty value still leaves a line.
  EXPECT_EQ(list.GetText(), "Genre=Jazz\r\nMood=\r\n");
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(ends, 1);
  // Loading an empty element replaces the earlier content, and it goes through the update bracket
  // as well.
  list.LoadFromXML(CreateXMLDocFromXML("<UserData/>")->GetDocumentElement());
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(begins, 2);
}

TEST(UserData, AnErrorOfTheEndHandlerReachesTheReader) {
  TUserDataStringList list;
  list.OnEndUpdate = [](TStringListEx&) { throw std::runtime_error("end handler failed"); };
  auto doc = CreateXMLDocFromXML("<UserData><Item><Name>Genre</Name><Value>Jazz</Value></Item></UserData>");
  // The exception comes from the end of the update, when the lines are already in the list. The
  // update count must still be back at 0, or later changes would stay inside an open update, and
  // the loaded text remains.
  EXPECT_THROW(list.LoadFromXML(doc->GetDocumentElement()), std::runtime_error);
  EXPECT_EQ(list.UpdateCount(), 0);
  EXPECT_EQ(list.GetText(), "Genre=Jazz\r\n");
}

TEST_F(SerializableListTest, CopyAndPasteThroughTheClipboard) {
  TInProcessClipboard clipboard;
  auto list = NewList();
  list->Add(NewItem("a", 1));
  list->Add(NewItem("b", 2));
  // The list is offered under its own format name, which is how the paste recognises a list of the
  // same kind.
  CopyListToClipboard(*list, clipboard);
  EXPECT_TRUE(clipboard.HasFormat("Skarvel Items"));
  auto pasted = NewList();
  ASSERT_TRUE(PasteListFromClipboard(*pasted, clipboard));
  EXPECT_EQ(Titles(*pasted), (std::vector<std::string>{"a", "b"}));
  clipboard.SetText("Skarvel Playlist", "<Playlist/>");
  EXPECT_FALSE(PasteListFromClipboard(*pasted, clipboard));  // another kind of list: nothing pasted
  // A refused paste must not clear the list first, so the two items from the earlier paste are
  // still there.
  EXPECT_EQ(pasted->GetCount(), 2);
}
