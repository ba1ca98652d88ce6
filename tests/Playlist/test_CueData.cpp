// Cue data items and the cue data list: stored forms, defaults, change
// reports, order, the older "Marker" elements and the file readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <vector>

#include "../Classes/TestInstance.h"
#include "Classes/core/Exceptions.h"
#include "Classes/objects/GeneralTools.h"
#include "Playlist/FactoryImportSettings.h"
#include "Playlist/CueData.h"
#include "Playlist/MetaCueDataItem.h"

namespace skarvel::test {
namespace {

// A factory that also holds the import settings; the instance offers it as both.
class TCueTestFactory final : public TFactoryRegistry, public IFactoryImportSettings {
 public:
  // Of all these settings only the track marker type is backed by a field. The others answer empty
  // or unknown values and ignore what is set.
  TFileImportOptions GetFileImportOptions() override { return {}; }
  void SetFileImportOptions(TFileImportOptions) override {}
  TFileImportTasks GetDefaultImportTasks() override { return {}; }
  void SetDefaultImportTasks(TFileImportTasks) override {}
  TPlaylistItemType GetDefaultItemType() override { return pitUnknown; }
  void SetDefaultItemType(TPlaylistItemType) override {}
  TPlaylistItemType GetDefaultTrackCueDataItemType() override { return TrackType; }
  void SetDefaultTrackCueDataItemType(TPlaylistItemType iValue) override { TrackType = iValue; }
  std::vector<TAutoBackupCacheConfig> GetAutoBackupCacheConfig() override { return {}; }
  // Starts as the type a marker has by declaration, so tests that must tell the factory's type
  // from the declared one set it to pitNews first.
  TPlaylistItemType TrackType = pitUnknown;
};

class TCueTestInstance : public TTestInstance {
 public:
  // The factory is a member, so it is already constructed when this body runs and lives as long as
  // the instance. That is why it is offered without handing over ownership.
  TCueTestInstance() { ProvideUnowned<IFactory, IFactoryImportSettings>(CueFactory); }
  TCueTestFactory CueFactory;
};

// One seen report. Changes is filled only for posted messages that carry a list of changed
// objects; for direct change handlers it stays empty.
struct TCueDataChange {
  TMessageType Type;
  uint32_t Bits;
  TObjectChangesArray Changes;
};

class CueDataTestBase : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: the clock and its scope are in place
  // before the instance is created and outlast it.
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  TCueTestInstance fInstance;
  // Guards both record lists below, which the handlers fill and the Take methods empty.
  std::mutex fMutex;
  std::vector<TCueDataChange> fSyncChanges;
  std::vector<TCueDataChange> fMessages;

  // Has to happen before a test asks for a marker, since NewTrack looks its class up in the
  // factory.
  CueDataTestBase() { RegisterCueDataClasses(fInstance.CueFactory); }

  // A marker as the factory makes it.
  ITrackCueDataItemPtr NewTrack() {
    // Exactly one class may be registered as a cue data item, so the first one is the track
    // marker. With none, at() throws instead of reading past the end.
    auto classes = fInstance.CueFactory.GetClasses(ICueDataItem::IID);
    EXPECT_EQ(classes.size(), 1u);
    return std::dynamic_pointer_cast<ITrackCueDataItem>(classes.at(0)->CreateInstance(fInstance));
  }
  // The setters report changes, so tests attach their handler after this call to see only what
  // they do themselves.
  ITrackCueDataItemPtr Track(TTimeValue iPosition, const std::string& iTitle, const std::string& iArtist = {}) {
    auto track = NewTrack();
    track->SetPosition(iPosition);
    track->SetTitle(iTitle);
    track->SetArtist(iArtist);
    return track;
  }
  TCueDataPtr NewList(bool iOwns = true) { return CreateInstanceObject<TCueData>(fInstance, iOwns); }

  // The handler is called directly by the object, so a marker's own setter can be checked without
  // running the clock. It records type and bits only.
  void WatchSync(IUpdateObject& iObject) {
    iObject.SetOnSyncChange([this](TUpdateObject*, TObjectID, TMessageType iType, uint32_t iBits) {
      std::lock_guard<std::mutex> guard(fMutex);
      fSyncChanges.push_back({iType, iBits, {}});
    });
  }
  std::vector<TCueDataChange> TakeSyncChanges() {
    std::lock_guard<std::mutex> guard(fMutex);
    // Hands the records over and leaves the list empty, so each call answers only what was seen
    // since the one before.
    return std::exchange(fSyncChanges, {});
  }
  // Records the messages the object posts to its observers.
  void WatchMessages(IUpdateObject& iObject) {
    iObject.AddObserver(fInstance.GetMessageDispatcher().CreateQueue(
        [this](const TMessageRec& m) {
          std::lock_guard<std::mutex> guard(fMutex);
          // The change bits travel in the message's first data entry.
          TCueDataChange seen{m.MessageType, m.DataAt(0).AsCardinal(), {}};
          // The cast gives null for messages without such a payload, and Changes then stays empty.
          if (auto p = std::dynamic_pointer_cast<IObjectsChangeMessagePayload>(m.ExtData))
            seen.Changes = p->GetChanges();
          fMessages.push_back(seen);
        },
        false));
  }
  std::vector<TCueDataChange> TakeMessages() {
    // The queue delivers only when the clock runs. This has to come before the lock: the handler
    // takes the same mutex, which is not recursive, and would block on it.
    fClock->RunUntilIdle();
    std::lock_guard<std::mutex> guard(fMutex);
    return std::exchange(fMessages, {});
  }
  static ISXMLNodePtr Element(const std::string& iXML) { return CreateXMLDocFromXML(iXML)->GetDocumentElement(); }
  // Reads the titles in enumeration order, which makes order and content comparable in one step.
  // Every item must be a track marker, as the cast is not checked.
  static std::vector<std::string> Titles(ICueData& iList) {
    std::vector<std::string> titles;
    for (auto e = iList.GetEnumerator(); e->MoveNext();)
      titles.push_back(std::dynamic_pointer_cast<ITrackCueDataItem>(e->GetCurrent())->GetTitle());
    return titles;
  }
};

// ---------------------------------------------------------------- track markers

using TrackMarkerDefaultsTest = CueDataTestBase;

TEST_F(TrackMarkerDefaultsTest, NewMarkerTakesTheFactoryTrackTypeAndNothingElse) {
  // Set before the marker is made, because the type is taken over at creation.
  fInstance.CueFactory.TrackType = pitNews;
  auto track = NewTrack();
  ASSERT_TRUE(track);
  EXPECT_EQ(track->GetPosition(), 0);
  EXPECT_EQ(track->GetTitle(), "");
  EXPECT_EQ(track->GetArtist(), "");
  EXPECT_EQ(track->GetFilename(), "");
  EXPECT_EQ(track->GetDatabaseID(), "");
  ASSERT_TRUE(track->GetAttributes());
  EXPECT_EQ(track->GetAttributes()->GetCount(), 0);
  EXPECT_EQ(track->GetItemType(), pitNews);
  EXPECT_EQ(track->GetDescription(), "Track Marker");
  EXPECT_EQ(track->GetObjectClassID(), "Track");
  EXPECT_TRUE(std::dynamic_pointer_cast<IAddableCueDataItem>(track));
}

TEST_F(TrackMarkerDefaultsTest, ConstructorPositionSurvivesTheDeclaredDefaults) {
  // Goes through the constructor and not the registry, as only this way a position can be given.
  // Applying the declared defaults afterwards would turn 12.5 back into 0.
  auto track = CreateInstanceObject<TTrackCueDataItem>(fInstance, 12.5);
  EXPECT_EQ(track->GetPosition(), 12.5);
  EXPECT_EQ(track->GetAttributes()->GetCount(), 0);
}

TEST_F(TrackMarkerDefaultsTest, RegisteredForAddingByHand) {
  // The marker class is found under two interface IDs: the general one used by NewTrack and this
  // one for kinds a user may add.
  auto addable = fInstance.CueFactory.GetClasses(IAddableCueDataItem::IID);
  ASSERT_EQ(addable.size(), 1u);
  EXPECT_TRUE(addable[0]->SupportsClassID("Track"));
}

TEST_F(TrackMarkerDefaultsTest, FactoryWithoutImportSettingsLeavesTypeUnset) {
  // This instance doesn't offer the import settings, so there is no type to take over and the
  // declared default stays.
  TTestInstance plain;
  RegisterCueDataClasses(plain.Factory());
  auto track = CreateInstanceObject<TTrackCueDataItem>(plain);
  EXPECT_EQ(track->GetItemType(), pitUnknown);
}

using TrackMarkerParametersTest = CueDataTestBase;

TEST_F(TrackMarkerParametersTest, ArtistDashTitleWithoutDanglingSeparators) {
  struct TCase {
    const char* Artist;
    const char* Title;
    const char* Expected;
  };
  // The separator appears only when both parts are there. One part alone stands by itself, and two
  // empty parts give an empty text.
  const TCase cases[] = {
      {"Band", "Intro", "Band - Intro"},
      {"", "Intro", "Intro"},
      {"Band", "", "Band"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // Names the failing case, for example "Band|" for the one without a title.
    SCOPED_TRACE(std::string(c.Artist) + "|" + c.Title);
    auto track = Track(0, c.Title, c.Artist);
    EXPECT_EQ(track->GetParameters(), c.Expected);
  }
}

TEST_F(TrackMarkerParametersTest, BaseMarkerHasNoParameters) {
  auto marker = CreateInstanceObject<TBaseCueDataItem>(fInstance, 3.0);
  EXPECT_EQ(marker->GetParameters(), "");
  EXPECT_EQ(marker->GetPosition(), 3.0);
}

// A marker that stands for another reads as that one and moves on its own.
TEST_F(TrackMarkerParametersTest, MetaMarkerReadsAsItsMarkerAndMovesAlone) {
  auto track = Track(2.0, "Intro", "Band");
  // The two positions, 2 and 32, are far enough apart to show whose is answered.
  auto meta = CreateInstanceObject<TMetaCueDataItem>(fInstance, track, 32.0);
  EXPECT_EQ(meta->GetItem(), track);
  EXPECT_EQ(meta->GetDescription(), "Track Marker");
  EXPECT_EQ(meta->GetParameters(), "Band - Intro");
  // Changed after the meta marker was made: the text must follow, so it is read from the marker
  // each time and not copied at creation.
  track->SetTitle("Outro");
  EXPECT_EQ(meta->GetParameters(), "Band - Outro");
  EXPECT_EQ(meta->GetPosition(), 32.0);
  meta->SetPosition(40.0);
  EXPECT_EQ(meta->GetPosition(), 40.0);
  EXPECT_EQ(track->GetPosition(), 2.0);
  // A meta marker without a marker behind it can't be created, so its methods may count on having
  // one.
  EXPECT_THROW(CreateInstanceObject<TMetaCueDataItem>(fInstance, nullptr, 1.0), Exception);
}

using TrackMarkerStoredFormTest = CueDataTestBase;

// Artist, filename, database ID, attributes and type are still at their defaults and appear in
// neither form. The XML writes the position with three decimals, the value tree as the plain
// number 75.5.
TEST_F(TrackMarkerStoredFormTest, OnlyFieldsAwayFromTheirDefaultsAreWritten) {
  auto track = Track(75.5, "Intro");
  EXPECT_EQ(track->GetXML(false),
            "<CueDataItem Class=\"Track\" Position=\"75.500\"><Title>Intro</Title></CueDataItem>");
  // The value tree names the kind's own fields before the base's.
  EXPECT_EQ(track->Save()->AsJSon(false, false), "{\"Title\":\"Intro\",\"Position\":75.5,\"Class\":\"Track\"}");
}

TEST_F(TrackMarkerStoredFormTest, FullMarkerInBothForms) {
  // More decimals than the XML keeps: 1.2345 is written as 1.234, which is why the comparison
  // after loading allows 0.001.
  auto track = Track(1.2345, "Intro", "Band");
  track->SetFilename("/music/mix.mp3");
  track->SetDatabaseID("42");
  // Two entries, so that their order in the stored form is checked too.
  auto attributes = fInstance.GetFactory().CreateStrings();
  attributes->SetValue("Mood", "calm");
  attributes->SetValue("Year", "1999");
  track->SetAttributes(attributes);
  track->SetItemType(pitJingle);

  const std::string xml = track->GetXML(false);
  EXPECT_EQ(xml,
            "<CueDataItem Class=\"Track\" Position=\"1.234\"><Title>Intro</Title><Artist>Band</Artist>"
            "<Filename>/music/mix.mp3</Filename><DatabaseID>42</DatabaseID>"
            "<Attributes><Item><Name>Mood</Name><Value>calm</Value></Item>"
            "<Item><Name>Year</Name><Value>1999</Value></Item></Attributes>"
            "<ItemType>Jingle</ItemType></CueDataItem>");

  struct TForm {
    const char* Name;
    std::function<void(const ITrackCueDataItemPtr&)> Load;
  };
  const TForm forms[] = {
      {"xml", [&](const ITrackCueDataItemPtr& t) { t->LoadFromXML(Element(xml)); }},
      {"value tree", [&](const ITrackCueDataItemPtr& t) { t->Load(track->Save()); }},
  };
  // Both forms must give back the same marker, so they share one set of checks.
  for (const auto& form : forms) {
    SCOPED_TRACE(form.Name);
    fInstance.CueFactory.TrackType = pitNews;  // a stored default type must not turn into the factory's
    // The new marker starts as pitNews; finding pitJingle afterwards proves that the stored type
    // replaced it.
    auto loaded = NewTrack();
    form.Load(loaded);
    EXPECT_NEAR(loaded->GetPosition(), 1.2345, 0.001);
    EXPECT_EQ(loaded->GetTitle(), "Intro");
    EXPECT_EQ(loaded->GetArtist(), "Band");
    EXPECT_EQ(loaded->GetFilename(), "/music/mix.mp3");
    EXPECT_EQ(loaded->GetDatabaseID(), "42");
    EXPECT_EQ(loaded->GetAttributes()->GetText(), attributes->GetText());
    EXPECT_EQ(loaded->GetItemType(), pitJingle);
  }
}

// Loading replaces the whole marker and doesn't merge. Position 9 and the title "Old" are missing
// in the XML and fall back to 0 and empty, while the stored artist is taken.
TEST_F(TrackMarkerStoredFormTest, MissingFieldsLoadAsDeclaredDefaults) {
  fInstance.CueFactory.TrackType = pitNews;
  auto track = Track(9, "Old", "Old");
  track->LoadFromXML(Element("<CueDataItem Class=\"Track\"><Artist>Band</Artist></CueDataItem>"));
  EXPECT_EQ(track->GetPosition(), 0);
  EXPECT_EQ(track->GetTitle(), "");
  EXPECT_EQ(track->GetArtist(), "Band");
  // The fallback is the declared default and not the factory's pitNews, which applies to new
  // markers only. A file without a type thus reads the same whatever the factory is set to.
  EXPECT_EQ(track->GetItemType(), pitUnknown);
}

TEST_F(TrackMarkerStoredFormTest, CloneIsEqualAndIndependent) {
  auto track = Track(5, "Intro", "Band");
  auto attributes = fInstance.GetFactory().CreateStrings();
  attributes->SetValue("Mood", "calm");
  track->SetAttributes(attributes);
  auto copy = std::dynamic_pointer_cast<ITrackCueDataItem>(track->Clone());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->Equals(track));
  // This is a copy, so the edit counts only once it is set back. The original keeps "calm", which
  // shows that the clone has attributes of its own.
  auto changed = copy->GetAttributes();
  changed->SetValue("Mood", "wild");
  copy->SetAttributes(changed);
  EXPECT_EQ(track->GetAttributes()->GetValue("Mood"), "calm");
  EXPECT_FALSE(copy->Equals(track));
}

using TrackMarkerChangeTest = CueDataTestBase;

TEST_F(TrackMarkerChangeTest, EverySetterReportsAllBitsOnlyForADifferingValue) {
  struct TCase {
    const char* Name;
    std::function<void(ITrackCueDataItem&)> Set;
  };
  // Each value differs from that of a new marker, so the first call must report and the second,
  // with the same value, must not.
  const TCase cases[] = {
      {"Position", [](ITrackCueDataItem& t) { t.SetPosition(4.25); }},
      {"Title", [](ITrackCueDataItem& t) { t.SetTitle("T"); }},
      {"Artist", [](ITrackCueDataItem& t) { t.SetArtist("A"); }},
      {"Filename", [](ITrackCueDataItem& t) { t.SetFilename("f.mp3"); }},
      {"DatabaseID", [](ITrackCueDataItem& t) { t.SetDatabaseID("7"); }},
      {"ItemType", [](ITrackCueDataItem& t) { t.SetItemType(pitMusic); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh marker for each case, watched only once it is complete, so that exactly one report
    // is expected.
    auto track = NewTrack();
    WatchSync(*track);
    c.Set(*track);
    auto changes = TakeSyncChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].Bits, CHANGE_ALL);
    c.Set(*track);
    EXPECT_TRUE(TakeSyncChanges().empty());
  }
}

TEST_F(TrackMarkerChangeTest, SettingEqualAttributesStillReportsAChange) {
  auto track = NewTrack();
  auto attributes = fInstance.GetFactory().CreateStrings();
  attributes->SetValue("Mood", "calm");
  track->SetAttributes(attributes);
  WatchSync(*track);
  // Unlike the other setters this one doesn't compare. Even an equal list gives a report, so
  // callers who want silence have to compare for themselves.
  track->SetAttributes(track->GetAttributes());
  auto changes = TakeSyncChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Bits, CHANGE_ALL);
  EXPECT_EQ(track->GetAttributes()->GetValue("Mood"), "calm");
}

TEST_F(TrackMarkerChangeTest, AttributesGoInAndOutAsCopies) {
  auto track = NewTrack();
  auto given = fInstance.GetFactory().CreateStrings();
  given->SetValue("Mood", "calm");
  track->SetAttributes(given);
  given->SetValue("Mood", "wild");  // the caller's list stays the caller's
  // The answered list is a copy as well: neither the added year nor the changed mood reaches the
  // marker.
  auto answered = track->GetAttributes();
  answered->SetValue("Year", "1999");
  answered->SetValue("Mood", "dark");
  // Watching starts here to show that merely reading the attributes reports nothing.
  WatchSync(*track);
  auto kept = track->GetAttributes();
  EXPECT_EQ(kept->GetCount(), 1);
  EXPECT_EQ(kept->GetValue("Mood"), "calm");
  EXPECT_TRUE(TakeSyncChanges().empty());
  // Null empties the attributes, and the marker still answers a list afterwards, one with no
  // entries.
  track->SetAttributes(nullptr);
  EXPECT_EQ(track->GetAttributes()->GetCount(), 0);
}

// ---------------------------------------------------------------- the list

using CueDataStoredFormTest = CueDataTestBase;

// The list never sorts by position: 30, 10, 20 stay as they were added, in both stored forms and
// after loading. Code that needs the markers in time order has to sort them itself.
TEST_F(CueDataStoredFormTest, ItemsKeepTheirOrderNotTheirPositions) {
  auto list = NewList();
  list->Add(Track(30, "Late"));
  list->Add(Track(10, "Early"));
  list->Add(Track(20, "Middle"));
  const std::string xml = list->GetXML(false);
  EXPECT_EQ(xml,
            "<CueData><CueDataItem Class=\"Track\" Position=\"30.000\"><Title>Late</Title></CueDataItem>"
            "<CueDataItem Class=\"Track\" Position=\"10.000\"><Title>Early</Title></CueDataItem>"
            "<CueDataItem Class=\"Track\" Position=\"20.000\"><Title>Middle</Title></CueDataItem></CueData>");
  const std::vector<std::string> order{"Late", "Early", "Middle"};
  EXPECT_EQ(Titles(*list), order);

  auto fromXML = NewList();
  fromXML->LoadFromXML(Element(xml));
  EXPECT_EQ(Titles(*fromXML), order);
  EXPECT_EQ(fromXML->GetItem(1)->GetPosition(), 10);
  // Writing the loaded list again must give the same text, so nothing is lost or added on the way.
  EXPECT_EQ(fromXML->GetXML(false), xml);

  auto fromTree = NewList();
  fromTree->Load(list->Save());
  EXPECT_EQ(Titles(*fromTree), order);
  EXPECT_EQ(fromTree->GetItem(0)->GetPosition(), 30);
  EXPECT_EQ(fromTree->GetXML(false), xml);
}

TEST_F(CueDataStoredFormTest, EmptyListIsABareElement) {
  auto list = NewList();
  EXPECT_EQ(list->GetXML(false), "<CueData/>");
  EXPECT_TRUE(list->IsEmpty());
  list->Add(Track(1, "x"));
  // Loading replaces the content, so an empty element removes the marker added before.
  list->LoadFromXML(Element("<CueData/>"));
  EXPECT_EQ(list->GetCount(), 0);
}

TEST_F(CueDataStoredFormTest, OlderMarkerElementsAreLeftOut) {
  auto list = NewList();
  // Elements of the class "Marker" are skipped without an error, whether they have content or not.
  // They stand before and after the track to show that reading goes on past them. Any gap closes,
  // so the track ends up at index 0.
  list->LoadFromXML(
      Element("<CueData><CueDataItem Class=\"Marker\" Position=\"1.000\"><Type>CueIn</Type></CueDataItem>"
              "<CueDataItem Class=\"Track\" Position=\"75.500\"><Title>Intro</Title></CueDataItem>"
              "<CueDataItem Class=\"Marker\" Position=\"99.000\"/></CueData>"));
  ASSERT_EQ(list->GetCount(), 1);
  auto track = std::dynamic_pointer_cast<ITrackCueDataItem>(list->GetItem(0));
  ASSERT_TRUE(track);
  EXPECT_EQ(track->GetTitle(), "Intro");
  EXPECT_EQ(track->GetPosition(), 75.5);
}

// A class nobody registered is an error, unlike the older "Marker" elements, which are passed
// over. The message names the class in both forms.
TEST_F(CueDataStoredFormTest, UnknownKindFailsTheRead) {
  struct TCase {
    const char* Name;
    std::function<void(TCueData&)> Read;
  };
  const TCase cases[] = {
      {"xml",
       [](TCueData& l) {
         // The first element is valid, so the read has to fail on the second one and may not stop
         // at what it could understand.
         l.LoadFromXML(Element("<CueData><CueDataItem Class=\"Track\"/><CueDataItem Class=\"Laser\"/></CueData>"));
       }},
      {"value tree",
       [this](TCueData& l) {
         // A valid tree is saved first and only the stored class name is changed, so nothing but
         // the unknown name can make the load fail.
         auto tree = NewList();
         tree->Add(Track(1, "x"));
         auto saved = tree->Save();
         IPersistentArrayPtr items;
         ASSERT_TRUE(saved->FindArray("Items", items));
         items->GetItem(0)->AsObject()->SetString("Class", "Laser");
         l.Load(saved);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto list = NewList();
    try {
      c.Read(*list);
      // Reached only when nothing was thrown; the loop then still goes on to the other form.
      ADD_FAILURE() << "read did not fail";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Unknown class: Laser");
    }
  }
}

using CueDataAccessTest = CueDataTestBase;

TEST_F(CueDataAccessTest, EmptyListEnumeratesNothingAndHasNoFirstItem) {
  auto list = NewList();
  auto e = list->GetEnumerator();
  EXPECT_FALSE(e->MoveNext());
  // Asking again past the end is allowed and answers the same.
  EXPECT_FALSE(e->MoveNext());
  EXPECT_THROW(list->GetItem(0), EArgumentOutOfRange);
}

TEST_F(CueDataAccessTest, IndexOutsideTheListIsOutOfRange) {
  auto list = NewList();
  list->Add(Track(1, "a"));
  list->Add(Track(2, "b"));
  // With two markers the valid indexes are 0 and 1, so 2 is the first one beyond the end. Negative
  // indexes are refused in the same way.
  for (int index : {-1, 2, 100}) {
    SCOPED_TRACE(index);
    EXPECT_THROW(list->GetItem(index), EArgumentOutOfRange);
  }
  EXPECT_EQ(std::dynamic_pointer_cast<ITrackCueDataItem>(list->GetItem(1))->GetTitle(), "b");
}

TEST_F(CueDataAccessTest, EnumeratorWalksASnapshot) {
  auto list = NewList();
  list->Add(Track(1, "a"));
  list->Add(Track(2, "b"));
  // Taken before the deletion, the enumerator still walks both markers, so a loop may delete from
  // the list without skipping or losing its place.
  auto e = list->GetEnumerator();
  list->Delete(0);
  std::vector<TTimeValue> positions;
  while (e->MoveNext()) positions.push_back(e->GetCurrent()->GetPosition());
  EXPECT_EQ(positions, (std::vector<TTimeValue>{1, 2}));
  // After the last item there is no current one, and asking for it throws.
  EXPECT_THROW(e->GetCurrent(), EArgumentOutOfRange);
}

TEST_F(CueDataAccessTest, OnlyMarkersCanBeAdded) {
  auto list = NewList();
  list->Add(Track(1, "a"));
  // A list is an object of the same framework but no marker, so Add has to find out at run time
  // and refuse it.
  auto notAMarker = CreateInstanceObject<TCueData>(fInstance, false);
  try {
    list->Add(notAMarker);
    ADD_FAILURE() << "a list was taken as a marker";
  } catch (const EIntfCastError& e) {
    EXPECT_STREQ(e.what(), "Interface not supported");
  }
  // Null fails with the same error. Neither attempt may leave an entry behind, so the count stays
  // at 1.
  EXPECT_THROW(list->Insert(0, nullptr), EIntfCastError);
  EXPECT_EQ(list->GetCount(), 1);
  EXPECT_TRUE(list->GetItem(0));
}

using CueDataChangeTest = CueDataTestBase;

TEST_F(CueDataChangeTest, AddingAndEditingMarkersReachTheListObservers) {
  auto list = NewList();
  auto track = Track(1, "a");
  // Watching begins before the marker is added, as adding is the first thing to be reported.
  WatchMessages(*list);
  list->Add(track);
  auto added = TakeMessages();
  // Other messages may come along with this one, so any position in the sequence will do.
  EXPECT_TRUE(std::any_of(added.begin(), added.end(),
                          [](const TCueDataChange& m) { return m.Type == MSG_LIST_CHANGE && (m.Bits & CHANGE_LIST_ITEMS); }));

  track->SetPosition(2.5);
  auto edited = TakeMessages();
  std::vector<TCueDataChange> forwarded;
  // Editing a marker reaches the list's observers as one item change. It names the marker by its
  // object ID and passes on the marker's own change bits, so an observer can tell which item
  // changed.
  for (const auto& m : edited)
    if (m.Type == MSG_LIST_ITEMCHANGE) forwarded.push_back(m);
  ASSERT_EQ(forwarded.size(), 1u);
  ASSERT_EQ(forwarded[0].Changes.size(), 1u);
  EXPECT_EQ(forwarded[0].Changes[0].ObjectID, track->GetObjectID());
  EXPECT_EQ(forwarded[0].Changes[0].ChangedDetails, CHANGE_ALL);

  track->SetPosition(2.5);  // same value: nothing to forward
  for (const auto& m : TakeMessages()) EXPECT_NE(m.Type, MSG_LIST_ITEMCHANGE);

  list->Delete(0);
  // Throws away what the deletion itself posted. Anything seen after the next edit would then come
  // from the removed marker.
  TakeMessages();
  track->SetTitle("gone");  // no longer observed
  EXPECT_TRUE(TakeMessages().empty());
}

// ---------------------------------------------------------------- marker files

class CueDataFileTest : public CueDataTestBase {
 protected:
  std::string Write(const std::string& iName, const std::string& iText) {
    // The name is appended directly, so the root folder has to end with a separator.
    const std::string path = fInstance.GetRootFolder() + iName;
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // its path is returned. Binary mode keeps the line ends exactly as the test gives them.
    std::ofstream(path, std::ios::binary) << iText;
    return path;
  }
};

TEST_F(CueDataFileTest, FilesReplaceTheContentInOneChange) {
  const std::string sheet = Write("show.cue", "FILE \"show.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"One\"\n"
                                              "    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    TITLE \"Two\"\n"
                                              "    INDEX 01 03:00:00\n");
  auto list = NewList();
  list->Add(Track(1, "old"));
  fClock->RunUntilIdle();  // what adding set off is handled before we watch
  WatchSync(*list);
  list->LoadFromCueSheet(sheet);
  EXPECT_EQ(Titles(*list), (std::vector<std::string>{"One", "Two"}));
  // The markers' own reports (their new owner) arrive later through the
  // queue; the exchange of the content itself is one change.
  fClock->RunUntilIdle();
  const auto changes = TakeSyncChanges();
  // Counts only reports about the items as a whole. Removing "old" and adding "One" and "Two" one
  // by one would give several, and observers would see half-filled lists in between.
  EXPECT_EQ(std::count_if(changes.begin(), changes.end(),
                          [](const TCueDataChange& c) { return (c.Bits & CHANGE_LIST_ITEMS) != 0; }),
            1);
  list->LoadFromAuditionCSV(Write("markers.csv", "Name\tStart\nCsv\t0:05.000\n"));
  EXPECT_EQ(Titles(*list), (std::vector<std::string>{"Csv"}));
  // With no markers to read, the load leaves "Csv" in place and doesn't empty the list. This
  // differs from loading an empty XML element, which does.
  list->LoadFromAuditionCSV(Write("header.csv", "Name\tStart\n"));
  EXPECT_EQ(Titles(*list), (std::vector<std::string>{"Csv"})) << "a header alone changes nothing";
}

// The three failures are a missing file, an index time of 00:61:00, and a header that begins with
// "Title" instead of "Name". In each case the file has to be read in full before the content is
// exchanged, or "kept" would be lost.
TEST_F(CueDataFileTest, AFileThatFailsLeavesTheMarkers) {
  auto list = NewList();
  list->Add(Track(1, "kept"));
  EXPECT_THROW(list->LoadFromCueSheet(fInstance.GetRootFolder() + "missing.cue"), EFileError);
  EXPECT_THROW(list->LoadFromCueSheet(Write("bad.cue", "  TRACK 01 AUDIO\n    INDEX 01 00:61:00\n")), Exception);
  EXPECT_THROW(list->LoadFromAuditionCSV(Write("bad.csv", "Title\tStart\nx\t0:01.000\n")), Exception);
  EXPECT_EQ(Titles(*list), (std::vector<std::string>{"kept"}));
}

}  // namespace
}  // namespace skarvel::test
