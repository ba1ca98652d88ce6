/*
 * Checks a playlist from the outside in three groups: storing it as XML and reading it back, with
 * the unique IDs that entails; queries on index, state, slots and counts; and skipping to a time
 * of day. Tests build a list through the factory, CreateInstanceObject or NewSteered, fill it in
 * order, act on it and compare what the getters report. Order matters throughout, since expected
 * indexes, start times and the survivor of an ID clash follow from the sequence of the Add calls.
 */
#include <gtest/gtest.h>

#include "PlaylistFixtures.h"

namespace skarvel::test {
namespace {

// Empty on purpose: it only names the suite. GoogleTest constructs a new fixture object for each
// TEST_F, so lists are not handed from one test to the next.
class PlaylistStorage : public PlaylistTestBase {};

TEST_F(PlaylistStorage, FactoryCreatesTheRegisteredPlaylistClasses) {
  IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->GetObjectClassID(), "TPlaylist");
  EXPECT_EQ(fInstance.GetFactory().CreateTemporaryPlaylist()->GetObjectClassID(), "TTemporaryPlaylist");
  EXPECT_EQ(list->GetClipboardFormatName(), "Skarvel Playlist");
}

TEST_F(PlaylistStorage, XMLRoundTripKeepsTitleBaseTimeItemsAndState) {
  IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
  list->SetTitle("Morning");
  list->SetBaseTime(TimeOfDay(6, 30));
  list->Add(Item(60));
  list->Add(Item(90));
  // One state that survives storage and one that does not: Played returns as Played, Playing
  // returns as Normal.
  list->GetMetadata(0)->SetState(pisPlayed);
  list->GetMetadata(1)->SetState(pisPlaying);
  const std::string xml = list->GetXML(false);
  EXPECT_NE(xml.find("<Playlist "), std::string::npos) << xml;
  EXPECT_NE(xml.find("Title=\"Morning\""), std::string::npos) << xml;

  IPlaylistPtr loaded = fInstance.GetFactory().CreatePlaylist();
  loaded->LoadFromXML(CreateXMLDocFromXML(xml)->GetDocumentElement());
  EXPECT_EQ(loaded->GetTitle(), "Morning");
  EXPECT_NEAR(loaded->GetBaseTime(), TimeOfDay(6, 30), 1e-9);
  ASSERT_EQ(loaded->GetCount(), 2);
  EXPECT_DOUBLE_EQ(loaded->GetItem(1)->GetDuration(), 90);
  EXPECT_EQ(loaded->GetMetadata(0)->GetState(), pisPlayed);
  // Nothing plays right after loading.
  EXPECT_EQ(loaded->GetMetadata(1)->GetState(), pisNormal);
  // The ID travels in the XML, so loading adopts it instead of making a new one.
  EXPECT_EQ(loaded->GetMetadata(0)->GetUniqueID(), list->GetMetadata(0)->GetUniqueID());
}

// The stored form read back and written again is the same text, byte for
// byte, for items with every kind of field set and fields left at defaults.
TEST_F(PlaylistStorage, StoredFormReadBackIsWrittenTheSameByteForByte) {
  IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
  list->BeginUpdate();
  list->SetTitle("Night & <Day>");
  list->SetBaseTime(TimeOfDay(23, 59, 59.5));
  for (int i = 0; i < 12; ++i) {
    // The remainders of i mix the fields. Item 5, for example, lasts 60.625 s with normal timing
    // at 05:15 and has an artist, a comment, frame 25 and both options, while item 2 has no
    // artist, comment or options. Steps of 0.125 are exact in binary, so the durations add no
    // rounding of their own.
    auto item = Item(60 + i * 0.125, i % 3 == 0 ? timHard : i % 3 == 1 ? timSoft : timNormal, TimeOfDay(i, 15));
    // Quotes need escaping in XML, and the last two bytes are one non-ASCII character in UTF-8.
    item->SetTitle("Title \"" + std::to_string(i) + "\" \xC3\xA4");
    if (i % 2) item->SetArtist("Artist " + std::to_string(i));
    // XML parsers turn a raw line break inside an attribute value into a space, so a break is a
    // case of its own.
    if (i % 4 == 1) item->SetComment("line one\nline two");
    item->SetFixTimeFrame(i * 5);
    if (i % 5 == 0) item->SetOptions(TPlaylistItemOptions{pioHourlyFixTime, pioPreventFloat});
    item->GetAttributes()->AddValue("Key" + std::to_string(i % 3), "Value " + std::to_string(i));
    list->Add(item);
  }
  list->Add(CreateInstanceObject<TTestBreakItem>(fInstance));
  list->Add(CreateInstanceObject<TDummyPlaylistItem>(fInstance));
  list->GetMetadata(2)->SetState(pisSkipped);
  list->GetMetadata(3)->SetFlags(TPlaylistItemFlags{pifDummy});
  list->EndUpdate();
  // Both layouts must load alike: the white space of the indented form may not turn into items or
  // text.
  for (bool indent : {false, true}) {
    SCOPED_TRACE(indent);
    const std::string stored = list->GetXML(indent);
    IPlaylistPtr loaded = fInstance.GetFactory().CreatePlaylist();
    loaded->LoadFromXML(CreateXMLDocFromXML(stored)->GetDocumentElement());
    ASSERT_EQ(loaded->GetCount(), list->GetCount());
    // Compares only what GetXML writes. A field it leaves out would be lost without failing here,
    // so such a field needs a direct check on the loaded list.
    EXPECT_EQ(loaded->GetXML(indent), stored);
  }
}

TEST_F(PlaylistStorage, DuplicateUniqueIDsGetANewIDForTheLaterItem) {
  const std::string xml =
      "<Playlist><PlaylistItem Class=\"TimingItem\" ID=\"{A}\" State=\"Normal\"/>"
      "<PlaylistItem Class=\"TimingItem\" ID=\"{A}\" State=\"Normal\"/>"
      "<PlaylistItem Class=\"TimingItem\" State=\"Normal\"/></Playlist>";
  IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
  list->LoadFromXML(CreateXMLDocFromXML(xml)->GetDocumentElement());
  ASSERT_EQ(list->GetCount(), 3);
  // The first holder keeps its ID exactly as stored, even though "{A}" is much shorter than a
  // generated one.
  EXPECT_EQ(list->GetMetadata(0)->GetUniqueID(), "{A}");
  const std::string second = list->GetMetadata(1)->GetUniqueID();
  const std::string third = list->GetMetadata(2)->GetUniqueID();
  EXPECT_NE(second, "{A}");
  // 38 characters: 32 hex digits, 4 hyphens and 2 braces.
  EXPECT_EQ(second.size(), 38u);
  EXPECT_EQ(second.front(), '{');
  EXPECT_NE(third, second);
  EXPECT_EQ(third.size(), 38u);
  EXPECT_EQ(list->IndexOfUniqueID(second), 1);
  // The lookup is case-sensitive: "{A}" is at index 0, yet "{a}" is not found.
  EXPECT_EQ(list->IndexOfUniqueID("{a}"), -1);
}

// The index of IDs is rebuilt once removals outweigh it; before and after,
// an ID in use is replaced and a freed one may be taken again.
TEST_F(PlaylistStorage, UniqueIDsStayUniqueAcrossManyRemovals) {
  auto list = CreateInstanceObject<TPlaylist>(fInstance);
  list->BeginUpdate();
  for (int i = 0; i < 1500; ++i) list->Add(Item(60));
  list->EndUpdate();
  const std::string firstGone = list->GetMetadata(0)->GetUniqueID();
  // Returns the ID the item ended up with: iID itself when it was free, another one when the list
  // already used it.
  const auto addWithID = [&](const std::string& iID) {
    auto md = CreateInstanceObject<TPlaylistItemMetadata>(fInstance);
    md->SetUniqueID(iID);
    return list->GetMetadata(list->AddWithMetadata(Item(60), md))->GetUniqueID();
  };
  // The first round leaves 1490 items and adds 2; the second cuts those 1492 to 292, by when 1210
  // have been removed in all. The rounds thus fall on either side of the rebuild.
  for (int removed : {10, 1200}) {
    SCOPED_TRACE(removed);
    list->BeginUpdate();
    for (int i = 0; i < removed; ++i) list->Delete(0);
    list->EndUpdate();
    const std::string kept = list->GetMetadata(0)->GetUniqueID();
    const std::string taken = addWithID(kept);
    EXPECT_NE(taken, kept);
    // The clash must not redirect the lookup to the newcomer: the older item still owns the ID.
    EXPECT_EQ(list->IndexOfUniqueID(kept), 0);
    EXPECT_EQ(addWithID(firstGone + std::to_string(removed)), firstGone + std::to_string(removed));
  }
  // Freed in the first round, this ID can be taken once; the next request finds it in use again.
  EXPECT_EQ(addWithID(firstGone), firstGone);
  EXPECT_NE(addWithID(firstGone), firstGone);
}

TEST_F(PlaylistStorage, LegacyFileClassNamesLoadAsFileItems) {
  // The class may stand in the Class attribute or be the element name itself. None of the cases
  // has an ID or a State, so loading has to cope without them.
  struct {
    const char* XML;
  } cases[] = {{"<Playlist><PlaylistItem Class=\"MP3File\"/></Playlist>"},
               {"<Playlist><FLACFile/></Playlist>"},
               {"<Playlist><NetworkFile/></Playlist>"},
               {"<Playlist><File/></Playlist>"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.XML);
    IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
    list->LoadFromXML(CreateXMLDocFromXML(c.XML)->GetDocumentElement());
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetItem(0)->GetObjectClassID(), "File");
  }
}

TEST_F(PlaylistStorage, SavingWithoutAnExporterReportsTheExtensionOrFilter) {
  IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
  try {
    list->SaveToFile(fInstance.GetRootFolder() + "list.abc");
    // FAIL records the failure and returns from the test; it is not an exception the handler below
    // would catch.
    FAIL() << "no exporter, no save";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Error saving playlist: Unknown file extension: .abc");
  }
  try {
    // An explicit filter decides here, so the message names M3U and not the file's extension.
    list->SaveToFileWithFilter(fInstance.GetRootFolder() + "list.abc", "M3U");
    FAIL() << "no exporter, no save";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Error saving playlist: Unknown file filter: M3U");
  }
}

class PlaylistQueries : public PlaylistTestBase {};

TEST_F(PlaylistQueries, HistoryCountStopsAtTheFirstItemNotPlayed) {
  struct {
    std::vector<TPlaylistItemState> States;
    // Length of the leading run of played or skipped items. In the first case the Normal item ends
    // it at 2.
    int History;
    // Counts played and skipped items anywhere in the list, so the first case's last item makes it
    // 3. A playing item counts in neither.
    int TotalHistory;
  } cases[] = {{{pisPlayed, pisSkipped, pisNormal, pisPlayed}, 2, 3},
               {{pisNormal, pisPlayed, pisPlayed}, 0, 2},
               {{pisPlayed, pisPlaying}, 1, 1},
               {{}, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.History);
    auto list = CreateInstanceObject<TPlaylist>(fInstance);
    for (auto state : c.States) {
      list->Add(Item(10));
      list->GetMetadata(list->GetCount() - 1)->SetState(state);
    }
    EXPECT_EQ(list->GetHistoryCount(), c.History);
    EXPECT_EQ(list->GetTotalHistoryCount(), c.TotalHistory);
  }
}

TEST_F(PlaylistQueries, IndexOutsideTheListIsAnArgumentError) {
  IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
  // Only index 0 is valid now; 1 equals the count and is the nearest index past the end.
  list->Add(Item(10));
  EXPECT_THROW(list->GetItem(1), EArgumentOutOfRange);
  EXPECT_THROW(list->GetMetadata(-1), EArgumentOutOfRange);
  EXPECT_THROW(list->GetStartTime(3, sttCalculated), EArgumentOutOfRange);
  EXPECT_THROW(list->ErrorCheckItem(1), EArgumentOutOfRange);
}

TEST_F(PlaylistQueries, NextAndSlotsAndEnumeration) {
  IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
  auto a = Item(10), b = Item(20), outside = Item(5);
  list->Add(a);
  list->Add(b);
  EXPECT_EQ(list->GetNext(a), b);
  EXPECT_EQ(list->GetNext(b), nullptr);
  // Null means either "last item" or "not in this list"; the result alone does not tell which.
  EXPECT_EQ(list->GetNext(outside), nullptr);

  TDateTime slot;
  ASSERT_TRUE(TryEncodeDateTime({2025, 3, 4, 5, 6, 7, 890}, slot));
  b->GetAttributes()->SetValue("$PLAYLISTSLOT", "2025-03-04T05:06:07");
  // Slots match by whole second with the fraction cut off, not rounded: 05:06:07.890 matches the
  // stored 05:06:07, while 05:06:08.000 does not.
  EXPECT_TRUE(list->ContainsSlot(slot));
  ASSERT_TRUE(TryEncodeDateTime({2025, 3, 4, 5, 6, 8, 0}, slot));
  EXPECT_FALSE(list->ContainsSlot(slot));

  std::vector<IPlaylistItemPtr> seen;
  // The enumerator starts before the first item, so MoveNext has to come before each GetCurrent.
  for (auto e = list->GetEnumerator(); e->MoveNext();) seen.push_back(e->GetCurrent());
  EXPECT_EQ(seen, (std::vector<IPlaylistItemPtr>{a, b}));
}

TEST_F(PlaylistQueries, ErrorAndUnderrunCountsFollowEveryChange) {
  IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
  list->Add(CreateInstanceObject<TTestErrorItem>(fInstance));
  list->Add(CreateInstanceObject<TTestErrorItem>(fInstance));
  EXPECT_EQ(list->GetErrorCount(), 2);
  list->Delete(0);
  EXPECT_EQ(list->GetErrorCount(), 1);

  list->SetBaseTime(TimeOfDay(9, 0));
  list->Add(Item(60, timHard, TimeOfDay(9, 5)));
  // The hard item waits four minutes after the error item's minute.
  EXPECT_EQ(list->GetUnderrunCount(), 1);
}

class PlaylistSkipToTime : public PlaylistTestBase {};

TEST_F(PlaylistSkipToTime, DropsEarlierItemsAndCuesIntoTheCurrentOne) {
  auto list = NewSteered();
  list->SetBaseTime(TimeOfDay(9, 0));
  for (double d : {60.0, 120.0, 180.0}) list->Add(Item(d));
  // Held before the skip so that the item left over can be recognised as the same object.
  auto third = std::dynamic_pointer_cast<TTimingItem>(list->GetItem(2));
  // 09:00, 09:01, 09:03; skipping to 09:04:30 lands 90 s into the third.
  list->SkipToTime(At(9, 4, 30));
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_EQ(list->GetItem(0), third);
  EXPECT_NEAR(third->GetCuePosition(ptCueIn), 90, 1e-3);
}

TEST_F(PlaylistSkipToTime, BeforeTheFirstStartChangesNothing) {
  auto list = NewSteered();
  list->SetBaseTime(TimeOfDay(9, 0));
  for (double d : {60.0, 120.0}) list->Add(Item(d));
  // 08:59 precedes the first start at 09:00, so no item is current: none is dropped and the first
  // cue-in stays 0.
  list->SkipToTime(At(8, 59));
  EXPECT_EQ(list->GetCount(), 2);
  EXPECT_DOUBLE_EQ(std::dynamic_pointer_cast<TTimingItem>(list->GetItem(0))->GetCuePosition(ptCueIn), 0);
}

TEST_F(PlaylistSkipToTime, AnItemWithoutStartStopsTheSearchAndKeepsItsCueIn) {
  auto list = NewSteered();
  list->SetBaseTime(TimeOfDay(9, 0));
  list->Add(Stream(60));
  list->Add(Item(60));  // no start after the stream
  list->Add(Item(60));
  list->SkipToTime(At(9, 0, 30));
  ASSERT_EQ(list->GetCount(), 1);
  // The cue-in stays 0 instead of becoming the 30 s since 09:00, because an offset can only be
  // measured from a known start.
  EXPECT_DOUBLE_EQ(std::dynamic_pointer_cast<TTimingItem>(list->GetItem(0))->GetCuePosition(ptCueIn), 0);
}

}  // namespace
}  // namespace skarvel::test
