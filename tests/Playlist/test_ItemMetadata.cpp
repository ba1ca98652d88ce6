/*
 * Checks the metadata that a playlist keeps for an item: its stored form, its change messages and
 * its copies. The ID, the state and the flags are persistent and go into the item's own element,
 * while start times, durations and status flags exist only at run time. The change tests attach a
 * watcher first, then change a value and take the recorded messages, whose bits say which part
 * changed. The copying tests show which run-time values a copy takes over.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Classes/objects/PersistentStorage.h"
#include "ItemFixtures.h"
#include "Playlist/PlaylistItemMetadata.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// The three fixtures add nothing to their base; they only group the tests by name.
class MetadataStoredForm : public ItemTestBase {};
class MetadataChangeBits : public ItemTestBase {};
class MetadataCopy : public ItemTestBase {};

TEST_F(MetadataStoredForm, StateIsAlwaysWrittenAndIDOnlyWhenSet) {
  auto list = CreateInstanceObject<TTestItemList>(fInstance);
  list->Add(New<TDummyPlaylistItem>());
  // The flags are left out when empty, like the ID. The state is written even at its normal value,
  // so a reader finds it in each stored item.
  EXPECT_EQ(list->GetXML(false),
            "<Items><PlaylistItem Class=\"Dummy\" State=\"Normal\"><Title>Dummy</Title><Type>Dummy</Type>"
            "</PlaylistItem></Items>");
  auto md = list->Metadata(0);
  md->SetUniqueID("x7");
  md->SetState(pisPlaying);
  md->SetFlags({pifDummy});
  EXPECT_EQ(list->GetXML(false),
            "<Items><PlaylistItem Class=\"Dummy\" ID=\"x7\" State=\"Playing\"><Title>Dummy</Title><Type>Dummy</Type>"
            "<Flags><Flag Name=\"Dummy\" Value=\"on\"/></Flags></PlaylistItem></Items>");
  // JSON holds the flags as a plain array of names, whereas the XML form uses elements with a name
  // and a value.
  const std::string json = list->Save(0)->AsJSon(false, true);
  EXPECT_NE(json.find("\"ID\":\"x7\",\"State\":\"Playing\",\"Flags\":[\"Dummy\"]"), std::string::npos) << json;
}

TEST_F(MetadataStoredForm, MetadataBitLeavesOutAllThree) {
  auto list = CreateInstanceObject<TTestItemList>(fInstance);
  list->Add(New<TDummyPlaylistItem>());
  auto md = list->Metadata(0);
  // The ID and the flags are set on purpose: only values that would otherwise be written can show
  // that the filter leaves them out.
  md->SetUniqueID("x7");
  md->SetFlags({pifDummy});
  // The document has to exist first, since the elements are created for it; the finished list then
  // becomes its root.
  auto document = CreateXMLDoc();
  document->SetDocumentElement(list->SaveAsXML(document, ITEMFILTER_METADATA));
  EXPECT_EQ(document->GetXML(false),
            "<Items><PlaylistItem Class=\"Dummy\"><Title>Dummy</Title><Type>Dummy</Type></PlaylistItem></Items>");
  const std::string json = list->Save(ITEMFILTER_METADATA)->AsJSon(false, true);
  EXPECT_EQ(json.find("\"ID\""), std::string::npos);
  EXPECT_EQ(json.find("\"State\""), std::string::npos);
  EXPECT_EQ(json.find("\"Flags\""), std::string::npos);
}

TEST_F(MetadataStoredForm, ReadingTakesTheAttributesAndFlagsOfTheItemsElement) {
  auto md = New<TPlaylistItemMetadata>();
  md->LoadFromXML(
      Element("<PlaylistItem Class=\"Dummy\" ID=\"q\" State=\"Skipped\"><Title>t</Title>"
              "<Flags><Flag Name=\"Dummy\" Value=\"on\"/></Flags></PlaylistItem>"));
  EXPECT_EQ(md->GetUniqueID(), "q");
  EXPECT_EQ(md->GetState(), pisSkipped);
  EXPECT_EQ(md->GetFlags(), TPlaylistItemFlags{pifDummy});
  // Missing or unknown parts read as a new metadata's values.
  md->LoadFromXML(Element("<PlaylistItem Class=\"Dummy\" State=\"Lost\"/>"));
  // The same object was loaded before with ID q and a flag. Loading must therefore reset what the
  // new element lacks instead of keeping the old values.
  EXPECT_EQ(md->GetUniqueID(), "");
  EXPECT_EQ(md->GetState(), pisNormal);
  EXPECT_TRUE(md->GetFlags().Empty());
}

TEST_F(MetadataStoredForm, NewMetadataHasUnknownTimesAndNoStatus) {
  auto md = New<TPlaylistItemMetadata>();
  // A start time of -1 means unknown. Zero would not do, because it is itself a valid date value;
  // durations below do start at 0.
  for (int t = sttStarted; t <= sttExpected; ++t) EXPECT_EQ(md->GetStartTime(static_cast<TStartTimeType>(t)), -1);
  for (int d = cdtTotal; d <= cdtOffset; ++d)
    EXPECT_EQ(md->GetCalculatedDuration(static_cast<TCalculatedDurationType>(d)), 0);
  EXPECT_TRUE(md->GetStatusFlags().Empty());
  EXPECT_EQ(md->GetState(), pisNormal);
  // An index outside the enumeration is refused at both ends, when reading as well as when
  // writing, so it never reaches the stored values.
  EXPECT_THROW(md->GetStartTime(static_cast<TStartTimeType>(5)), ERangeError);
  EXPECT_THROW(md->SetCalculatedDuration(static_cast<TCalculatedDurationType>(-1), 1), ERangeError);
}

// ---------------------------------------------------------------- change bits

TEST_F(MetadataChangeBits, PersistentSettersMarkTheirBits) {
  // The bits tell a listener what to look at again: ID, state and flags have one each, and all
  // run-time values share 0x40. The tag has no bit of its own and reports everything as changed.
  struct TCase {
    const char* Name;
    std::function<void(TPlaylistItemMetadata&)> Change;
    uint32_t Bits;
  };
  const std::vector<TCase> cases = {
      {"ID", [](TPlaylistItemMetadata& m) { m.SetUniqueID("a"); }, 0x1},
      {"State", [](TPlaylistItemMetadata& m) { m.SetState(pisPlayed); }, 0x4},
      {"Flags", [](TPlaylistItemMetadata& m) { m.SetFlags({pifDummy}); }, 0x10},
      {"Tag", [](TPlaylistItemMetadata& m) { m.SetTag(3); }, 0xFFFFFFFF},
      {"status flags", [](TPlaylistItemMetadata& m) { m.SetStatusFlags({pisfError}); }, 0x40},
      {"one start time", [](TPlaylistItemMetadata& m) { m.SetStartTime(sttExpected, 46000.5); }, 0x40},
      {"one duration", [](TPlaylistItemMetadata& m) { m.SetCalculatedDuration(cdtRemaining, 12); }, 0x40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets new metadata, so a value set by an earlier case cannot hide or add a change.
    auto md = New<TPlaylistItemMetadata>();
    Watch(*md);
    c.Change(*md);
    auto changes = TakeChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].Type, MSG_METADATA_CHANGE);
    EXPECT_EQ(changes[0].Bits, c.Bits);
    // Setting the same value a second time must send nothing, or listeners would do their work
    // again for no reason.
    c.Change(*md);
    EXPECT_TRUE(TakeChanges().empty());
  }
}

TEST_F(MetadataChangeBits, ABracketThatEndsWhereItBeganSendsNothing) {
  auto md = New<TPlaylistItemMetadata>();
  md->SetStartTime(sttCalculated, 46000.25);
  Watch(*md);
  // Between BeginUpdate and EndUpdate the messages are held back. At the end the values are
  // compared with those at the beginning, so 46000.25 to 46000.5 and back is no change, although
  // six setters ran.
  md->BeginUpdate();
  md->SetStartTime(sttCalculated, 46000.5);
  md->SetStatusFlags({pisfOverflow});
  md->SetCalculatedDuration(cdtTotal, 30);
  md->SetStartTime(sttCalculated, 46000.25);
  md->SetStatusFlags({});
  md->SetCalculatedDuration(cdtTotal, 0);
  md->EndUpdate();
  EXPECT_TRUE(TakeChanges().empty());
}

TEST_F(MetadataChangeBits, TimesWithinTheRoundingNoiseCountAsUnchanged) {
  auto md = New<TPlaylistItemMetadata>();
  md->SetStartTime(sttCalculated, 46000.25);
  md->SetCalculatedDuration(cdtTotal, 0);
  Watch(*md);
  // The difference is about 4.6e-9, yet it counts as noise because the tolerance grows with the
  // value.
  md->SetStartTime(sttCalculated, 46000.25 * (1 + 1e-13));
  md->SetCalculatedDuration(cdtTotal, 5e-13);
  EXPECT_TRUE(TakeChanges().empty());
  // Against a duration of 0 even 1e-9 is a real change. It is smaller than the ignored difference
  // of the start time above, which a single absolute tolerance could not allow.
  md->SetCalculatedDuration(cdtTotal, 1e-9);
  auto changes = TakeChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].Bits, 0x40u);
}

TEST_F(MetadataChangeBits, TheListHearsOfItsMetadataChanges) {
  auto list = CreateInstanceObject<TTestItemList>(fInstance);
  list->Add(New<TDummyPlaylistItem>());
  auto md = list->Metadata(0);
  // The metadata locks with its list.
  EXPECT_EQ(md->MutexPtr(), list->MutexPtr());
  Watch(*md);
  md->SetState(pisPlaying);
  auto changes = TakeChanges();
  ASSERT_EQ(changes.size(), 1u);
  // Metadata that belongs to a list reports a state change with the same bit as metadata on its
  // own.
  EXPECT_EQ(changes[0].Bits, 0x4u);
}

// ---------------------------------------------------------------- copying

TEST_F(MetadataCopy, CopiesThePersistentPartAndTheStartOfPlaybackOnly) {
  auto source = New<TPlaylistItemMetadata>();
  source->SetUniqueID("id9");
  source->SetState(pisPlayed);
  source->SetFlags({pifDummy});
  source->SetStatusFlags({pisfWasStarted});
  // Two start times are set so that the copy can be seen to choose: the actual start is taken
  // over, and the calculated one stays unknown at -1.
  source->SetStartTime(sttStarted, 46000.5);
  source->SetStartTime(sttCalculated, 46000.4);
  source->SetCalculatedDuration(cdtTotal, 30);
  auto target = New<TPlaylistItemMetadata>();
  target->Assign(source);
  EXPECT_EQ(target->GetUniqueID(), "id9");
  EXPECT_EQ(target->GetState(), pisPlayed);
  EXPECT_EQ(target->GetFlags(), TPlaylistItemFlags{pifDummy});
  EXPECT_EQ(target->GetStartTime(sttStarted), 46000.5);
  // Calculated times, durations and status follow from an item's place in its list, so a copy
  // begins without them.
  EXPECT_EQ(target->GetStartTime(sttCalculated), -1);
  EXPECT_EQ(target->GetCalculatedDuration(cdtTotal), 0);
  EXPECT_TRUE(target->GetStatusFlags().Empty());
  auto clone = std::dynamic_pointer_cast<TPlaylistItemMetadata>(source->Clone());
  ASSERT_TRUE(clone);
  EXPECT_EQ(clone->GetStartTime(sttStarted), 46000.5);
  EXPECT_EQ(clone->GetHash(), source->GetHash());
}

TEST_F(MetadataCopy, OnlyFromItemMetadata) {
  auto target = New<TPlaylistItemMetadata>();
  // This type has only the persistent part, without the start of playback that Assign also copies,
  // so it is refused as a source.
  auto persistentOnly = New<TPersistentPlaylistItemMetadata>();
  persistentOnly->SetUniqueID("p");
  EXPECT_THROW(target->Assign(persistentOnly), EIntfCastError);
  // The refusal comes before anything is copied: the ID "p" must not have reached the target.
  EXPECT_EQ(target->GetUniqueID(), "");
}

}  // namespace
