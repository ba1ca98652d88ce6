// The cue data list of a cueable item: owned by the item, sharing its lock,
// stored with it, copied with it, and reporting marker edits to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "Classes/objects/PersistentStorage.h"
#include "ItemFixtures.h"
#include "Playlist/CueData.h"
#include "Playlist/CueableItem.h"

namespace skarvel::test {
namespace {

// Adds a class description and the inherited constructors to the abstract-level cueable item, so
// the behaviour seen in these tests comes from TCueablePlaylistItem itself.
class TCueDataTestItem : public TCueablePlaylistItem {
  SKARVEL_CLASS(TCueDataTestItem, TCueablePlaylistItem)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TestCueDataItem").Description("Cueable"); }
  using TCueablePlaylistItem::TCueablePlaylistItem;
};

class CueableCueDataTest : public ItemTestBase {
 protected:
  // Registering in the constructor puts the item class and the cue data classes in the factory
  // before a test body runs; the load tests then name markers by class, as in Class="Track".
  CueableCueDataTest() {
    fInstance.Factory().RegisterClass<TCueDataTestItem>(IPlaylistItem::IID);
    RegisterCueDataClasses(fInstance.Factory());
  }
  ITrackCueDataItemPtr Track(TTimeValue iPosition, const std::string& iTitle) {
    auto track = CreateInstanceObject<TTrackCueDataItem>(fInstance, iPosition);
    track->SetTitle(iTitle);
    return track;
  }
  // An item whose list holds one track marker per title, a second apart.
  std::shared_ptr<TCueDataTestItem> ItemWith(std::initializer_list<const char*> iTitles) {
    auto item = New<TCueDataTestItem>();
    // The first title sits at 10 and the next at 11. The XML test relies on these numbers when it
    // looks for "10.000" and for 11 at index 1.
    TTimeValue position = 10;
    for (const char* title : iTitles) item->GetCueData()->Add(Track(position++, title));
    return item;
  }
  // Returns the titles in list order, so comparing the result checks order and count together. Use
  // it on lists of track markers only: for another kind of marker the cast gives null, which is
  // then dereferenced.
  static std::vector<std::string> Titles(const ICueDataPtr& iList) {
    std::vector<std::string> titles;
    for (auto e = iList->GetEnumerator(); e->MoveNext();)
      titles.push_back(std::dynamic_pointer_cast<ITrackCueDataItem>(e->GetCurrent())->GetTitle());
    return titles;
  }
  // Gives null when the marker at the index is not a track; the callers here dereference the
  // result directly.
  static ITrackCueDataItemPtr TrackAt(const ICueDataPtr& iList, int iIndex) {
    return std::dynamic_pointer_cast<ITrackCueDataItem>(iList->GetItem(iIndex));
  }
  static ISXMLNodePtr Element(const std::string& iXML) { return CreateXMLDocFromXML(iXML)->GetDocumentElement(); }
  // The item change bits seen since the last call, after all queued messages ran.
  uint32_t TakeItemBits() {
    // Marker and list edits reach the item through queued messages, so the queue has to run before
    // the changes are collected, or the bits would turn up in a later call.
    fClock->RunUntilIdle();
    // The bits are merged with OR, which hides how many messages came. A test that needs the count
    // calls TakeChanges itself, as the copy test does.
    uint32_t bits = 0;
    for (const TChange& c : TakeChanges())
      if (c.Type == MSG_PLAYLISTITEM_CHANGE) bits |= c.Bits;
    return bits;
  }
};

// ---------------------------------------------------------------- the list itself

using CueableCueDataList = CueableCueDataTest;

// Two items must never share a list, and a list handed out before the item changes its lock must
// follow it to the new one. The list is therefore fetched first and the shared lock set
// afterwards.
TEST_F(CueableCueDataList, EachItemHasItsOwnListUnderItsLock) {
  auto item = New<TCueDataTestItem>();
  auto other = New<TCueDataTestItem>();
  ICueDataPtr list = item->GetCueData();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_NE(list, other->GetCueData());

  IMutexPtr shared = CreateMutex();
  item->SetSharedLock(shared);
  // Reading the list must hold the mutex just given to the item. The scope stays open to the end
  // of the test, so it still holds when the other thread tries.
  TReadScope read(*list);
  bool taken = true;
  // The attempt comes from a second thread because a mutex that its owner may lock again would let
  // this thread through and prove nothing.
  std::thread thread([&] {
    taken = shared->TryLock();
    // If the lock was free after all, it is released again, so that the failing test does not
    // leave a mutex held by a finished thread.
    if (taken) shared->Unlock();
  });
  // Joining comes before the check because the thread writes to the captured flag without any
  // other synchronisation.
  thread.join();
  EXPECT_FALSE(taken);
}

// A cloned list is an ordinary cue data list, not one embedded in an item. Its markers are clones
// too, so edits on either level neither change the item's list nor report to the item.
TEST_F(CueableCueDataList, CopiesOfTheListAreFreeStanding) {
  auto item = ItemWith({"a"});
  // Watching starts after the list was filled, so the addition made by the helper is not mistaken
  // for a report from the copy.
  Watch(*item);
  ISerializableListPtr copy = item->GetCueData()->CloneList();
  EXPECT_FALSE(std::dynamic_pointer_cast<TEmbeddedCueData>(copy));
  auto cueCopy = std::dynamic_pointer_cast<ICueData>(copy);
  ASSERT_TRUE(cueCopy);
  EXPECT_EQ(Titles(cueCopy), std::vector<std::string>{"a"});
  EXPECT_NE(cueCopy->GetItem(0), item->GetCueData()->GetItem(0));
  cueCopy->Add(Track(30, "b"));
  TrackAt(cueCopy, 0)->SetTitle("changed");
  EXPECT_EQ(TakeItemBits(), 0u);
  EXPECT_EQ(Titles(item->GetCueData()), std::vector<std::string>{"a"});
}

// A caller may keep the list and a marker after the last reference to the item is gone. Both must
// stay editable.
TEST_F(CueableCueDataList, AListThatOutlivesItsItemStillWorks) {
  auto item = ItemWith({"a"});
  ICueDataPtr list = item->GetCueData();
  ITrackCueDataItemPtr track = TrackAt(list, 0);
  item.reset();
  list->Add(Track(20, "b"));
  track->SetTitle("still here");
  // Runs whatever the two edits queued after the item was destroyed; delivery must cope with a
  // receiver that no longer exists.
  fClock->RunUntilIdle();
  EXPECT_EQ(Titles(list), (std::vector<std::string>{"still here", "b"}));
}

// ---------------------------------------------------------------- change reports

using CueableCueDataChange = CueableCueDataTest;

// The cases run in order on one list and build on each other: "b" is added at index 1, the edits
// to "a" follow, Delete(1) takes "b" out again, and Clear removes "a".
TEST_F(CueableCueDataChange, ListAndMarkerEditsReachTheItemAsCueDataChange) {
  auto item = ItemWith({"a"});
  ITrackCueDataItemPtr track = TrackAt(item->GetCueData(), 0);
  Watch(*item);
  struct TCase {
    const char* Name;
    std::function<void()> Edit;
  } cases[] = {
      {"marker added", [&] { item->GetCueData()->Add(Track(40, "b")); }},
      {"marker title", [&] { track->SetTitle("retitled"); }},
      {"marker position", [&] { track->SetPosition(12.5); }},
      {"marker removed", [&] { item->GetCueData()->Delete(1); }},
      {"list cleared", [&] { item->GetCueData()->Clear(); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Edit();
    // The comparison is exact, so a stray extra bit fails the case just as a missing report does.
    EXPECT_EQ(TakeItemBits(), ITEMCHANGE_CUEDATA);
  }
  // The test's own pointer keeps the marker alive after Clear, but its link to the list must be
  // cut, so this edit reaches no item.
  track->SetTitle("no longer in the list");
  EXPECT_EQ(TakeItemBits(), 0u);
}

// Posts hand-made messages straight to the item, without editing a list, to show that it checks
// both sender and message type before it reports a cue data change.
TEST_F(CueableCueDataChange, ListChangeMessageCountsOnlyFromTheItemsOwnList) {
  auto item = New<TCueDataTestItem>();
  auto other = New<TCueDataTestItem>();
  Watch(*item);
  struct TCase {
    const char* Name;
    TObjectID Sender;
    TMessageType Type;
    uint32_t Expected;
  } cases[] = {
      {"own list", item->GetCueData()->GetObjectID(), MSG_LIST_CHANGE, ITEMCHANGE_CUEDATA},
      {"another item's list", other->GetCueData()->GetObjectID(), MSG_LIST_CHANGE, 0},
      {"own list, other message", item->GetCueData()->GetObjectID(), MSG_LIST_ITEMCHANGE, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Receiver and payload are the same in each case; only the sender and the type vary, so they
    // alone decide the result.
    fInstance.GetMessageDispatcher().PostMessage(
        item->GetMessageHandle(), TMessageRec::Create(c.Sender, c.Type, MakeVariantArray({CHANGE_ALL}), nullptr));
    EXPECT_EQ(TakeItemBits(), c.Expected);
  }
}

// ---------------------------------------------------------------- stored forms

using CueableCueDataStorage = CueableCueDataTest;

// The titles are deliberately not in alphabetical order: "b" at 10 and "a" at 11 must come back in
// list order.
TEST_F(CueableCueDataStorage, XMLKeepsTheMarkersInOrderAndFilterLeavesThemOut) {
  auto item = ItemWith({"b", "a"});
  const std::string xml = item->GetFilteredXML(0);
  EXPECT_NE(xml.find("<CueData><CueDataItem Class=\"Track\" Position=\"10.000\">"), std::string::npos) << xml;
  EXPECT_EQ(New<TCueDataTestItem>()->GetFilteredXML(0).find("<CueData"), std::string::npos);  // empty: left out
  EXPECT_EQ(item->GetFilteredXML(ITEMFILTER_CUEDATA).find("<CueData"), std::string::npos);

  // The target starts with a marker of its own, which must be gone after loading: stored markers
  // replace the list and are not appended to it.
  auto loaded = ItemWith({"old"});
  loaded->LoadFromXML(Element(xml));
  EXPECT_TRUE(loaded->GetLoadProblems().empty());
  EXPECT_EQ(Titles(loaded->GetCueData()), (std::vector<std::string>{"b", "a"}));
  EXPECT_DOUBLE_EQ(loaded->GetCueData()->GetItem(1)->GetPosition(), 11);
  EXPECT_NE(loaded->GetCueData()->GetItem(0), item->GetCueData()->GetItem(0));

  loaded->LoadFromXML(Element(item->GetFilteredXML(ITEMFILTER_CUEDATA)));
  EXPECT_EQ(loaded->GetCueData()->GetCount(), 0);  // absent: emptied
}

// A marker of class "Marker" stores a cue position, not a list entry. Here FadeOut 150 goes to the
// item's positions, which leaves the track as the single entry at index 0.
TEST_F(CueableCueDataStorage, OlderMarkersInTheListBecomePositionsOnly) {
  auto item = New<TCueDataTestItem>();
  item->LoadFromXML(Element(
      R"(<PlaylistItem><CueData><CueDataItem Class="Marker" Type="FadeOut" Position="150"/>)"
      R"(<CueDataItem Class="Track" Position="20.500"><Title>Intro</Title></CueDataItem></CueData></PlaylistItem>)"));
  EXPECT_TRUE(item->GetLoadProblems().empty());
  EXPECT_DOUBLE_EQ(item->GetCuePosition(ptFadeOut), 150);
  ASSERT_EQ(item->GetCueData()->GetCount(), 1);
  EXPECT_EQ(TrackAt(item->GetCueData(), 0)->GetTitle(), "Intro");
  EXPECT_DOUBLE_EQ(item->GetCueData()->GetItem(0)->GetPosition(), 20.5);
}

// The value tree follows the same rules as the XML: an empty or filtered list writes no name at
// all, and loading a tree without that name empties the list.
TEST_F(CueableCueDataStorage, ValueTreeKeepsTheMarkersAndFilterLeavesThemOut) {
  auto item = ItemWith({"b", "a"});
  IPersistentObjectPtr saved = item->Save(0);
  EXPECT_TRUE(saved->HasName("CueData"));
  EXPECT_FALSE(item->Save(ITEMFILTER_CUEDATA)->HasName("CueData"));
  EXPECT_FALSE(New<TCueDataTestItem>()->Save(0)->HasName("CueData"));

  auto loaded = ItemWith({"old"});
  loaded->Load(saved);
  EXPECT_TRUE(loaded->GetLoadProblems().empty());
  EXPECT_EQ(Titles(loaded->GetCueData()), (std::vector<std::string>{"b", "a"}));
  loaded->Load(item->Save(ITEMFILTER_CUEDATA));
  EXPECT_EQ(loaded->GetCueData()->GetCount(), 0);
}

// ---------------------------------------------------------------- copies

using CueableCueDataCopy = CueableCueDataTest;

// Both ways of copying must fill the copy's own embedded list with new markers. Sharing a list or
// a marker would make an edit in one item show up in the other.
TEST_F(CueableCueDataCopy, AssignAndCloneGiveMarkersOfTheirOwn) {
  auto source = ItemWith({"a", "b"});
  auto assigned = ItemWith({"old"});
  assigned->Assign(source);
  auto cloned = std::dynamic_pointer_cast<TCueDataTestItem>(source->Clone());
  ASSERT_TRUE(cloned);
  for (const auto& copy : {assigned, cloned}) {
    SCOPED_TRACE(copy == assigned ? "assigned" : "cloned");
    EXPECT_NE(copy->GetCueData(), source->GetCueData());
    EXPECT_TRUE(std::dynamic_pointer_cast<TEmbeddedCueData>(copy->GetCueData()));
    EXPECT_EQ(Titles(copy->GetCueData()), (std::vector<std::string>{"a", "b"}));
    EXPECT_NE(copy->GetCueData()->GetItem(0), source->GetCueData()->GetItem(0));
    // The copy reports to its own item, not to the source.
    Watch(*source);
    // Source and copy are both watched, so one edit that reported to both would give two changes
    // where the check allows one.
    Watch(*copy);
    TrackAt(copy->GetCueData(), 0)->SetTitle("copy " + std::to_string(copy->GetObjectID()));
    fClock->RunUntilIdle();
    const auto changes = TakeChanges();
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(TrackAt(source->GetCueData(), 0)->GetTitle(), "a");
    // The callbacks are removed because the source is watched again on the next pass.
    copy->SetOnSyncChange(nullptr);
    source->SetOnSyncChange(nullptr);
  }

  // An empty source is copied as well: its list clears the markers taken over before.
  assigned->Assign(New<TCueDataTestItem>());
  EXPECT_EQ(assigned->GetCueData()->GetCount(), 0);
}

}  // namespace
}  // namespace skarvel::test
