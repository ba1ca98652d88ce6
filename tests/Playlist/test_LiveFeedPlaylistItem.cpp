// Live feed items: the input they name, how they are stored, and the record
// source they open on the device the routing assigns to that input.
#include <gtest/gtest.h>

#include "ItemKindDoubles.h"
#include "Playlist/InfiniteLiveFeedPlaylistItem.h"

namespace skarvel::test {
namespace {

// Checks finite and infinite live feed items from their defaults through storage to the source
// they open. A test makes items with New, sets or loads their fields and, where it plays them,
// calls BuildSource, which looks up the item's input number in Routing->Assigned and leaves what
// it opened in fFactory.Sources. The constructor gives inputs 1 to 16 fNoAudio, so a test
// reassigns just the input it uses, and must do that before building. Sources add up during a
// test, so InputSource gives the first input opened, not the latest.
class LiveFeedTest : public KindsTestBase {
 protected:
  LiveFeedTest() {
    fFactory.RegisterClass<TFiniteLiveFeedPlaylistItem>(IPlaylistItem::IID);
    fFactory.RegisterClass<TInfiniteLiveFeedPlaylistItem>(IPlaylistItem::IID);
    // Members are initialised before this body runs, so fNoAudio already exists here although it
    // is declared further down. The loop stops at 16, and the test of an unknown input relies on
    // 17 having no entry.
    for (int n = 1; n <= 16; ++n) fInstance.Routing->Assigned[LiveFeedNodeID(n)] = fNoAudio;
  }
  ILiveFeedPlaylistItemPtr New(bool iInfinite) {
    if (iInfinite) return CreateInstanceObject<TInfiniteLiveFeedPlaylistItem>(fInstance);
    return CreateInstanceObject<TFiniteLiveFeedPlaylistItem>(fInstance);
  }
  // Goes through the sources in the order they were opened and skips other kinds. The result is
  // null when no input was opened, so callers assert it before they look inside.
  std::shared_ptr<TRecordedInputSource> InputSource() {
    for (auto& source : fFactory.Sources)
      if (auto input = std::dynamic_pointer_cast<TRecordedInputSource>(source)) return input;
    return nullptr;
  }
  IRecordDevicePtr fNoAudio = CreateInstanceObject<TTestRecordDevice>(fInstance, "NOAUDIO");
  IRecordDevicePtr fMic = CreateInstanceObject<TTestRecordDevice>(fInstance, "Studio mic");
  IRecordDevicePtr fLine = CreateInstanceObject<TTestRecordDevice>(fInstance, "Line in");
};

TEST_F(LiveFeedTest, NewItemsReadInputOneWithTheBaseDefaults) {
  auto finite = New(false);
  auto infinite = New(true);
  EXPECT_EQ(finite->GetTitle(), "Live Feed");
  EXPECT_EQ(infinite->GetTitle(), "Live Feed (infinite)");
  for (const auto& item : {finite, infinite}) {
    EXPECT_EQ(item->GetRecordDeviceIndex(), 1);
    EXPECT_EQ(item->GetDelay(), 0);
    EXPECT_EQ(item->GetFadeIn(), 0);
    EXPECT_EQ(item->GetSilenceDetection(), 0);
    EXPECT_EQ(item->GetItemType(), pitUnknown);
    EXPECT_TRUE(std::dynamic_pointer_cast<IAddablePlaylistItem>(item));
    EXPECT_TRUE(std::dynamic_pointer_cast<IDBAddablePlaylistItem>(item));
  }
  EXPECT_TRUE(std::dynamic_pointer_cast<IFiniteLiveFeedPlaylistItem>(finite));
  EXPECT_TRUE(std::dynamic_pointer_cast<IInfiniteLiveFeedPlaylistItem>(infinite));
  EXPECT_FALSE(std::dynamic_pointer_cast<IInfiniteLiveFeedPlaylistItem>(finite));
  EXPECT_TRUE(finite->GetCapabilities().Contains(picCueable));
  EXPECT_TRUE(finite->GetCapabilities().Contains(picEditDuration));
  EXPECT_FALSE(infinite->GetCapabilities().Contains(picCueable));
  EXPECT_TRUE(infinite->GetCapabilities().Contains(picPlayable));

  finite->BuildSource(apOnAir);
  ASSERT_TRUE(InputSource());
  EXPECT_EQ(InputSource()->Device, fNoAudio) << "input 1 is the node ending in 1";
}

// ---------------------------------------------------------------- stored forms

struct TLiveFeedStoredCase {
  const char* Name;
  const char* Fields;  // child elements of the item element
  int Index;
  double Delay;
  int FadeIn;
  int Silence;
  // Compared as a whole with LoadProblems, so the wording, the number and the order of the entries
  // all count. Empty means a load without complaint.
  std::vector<std::string> Problems;
};

class LiveFeedStoredTest : public LiveFeedTest, public ::testing::WithParamInterface<TLiveFeedStoredCase> {};

TEST_P(LiveFeedStoredTest, XMLFormLoadsWhatItCanAndNamesTheRest) {
  const TLiveFeedStoredCase& c = GetParam();
  for (const char* cls : {"LiveFeed", "InfiniteLiveFeed"}) {
    auto item = New(std::string(cls) == "InfiniteLiveFeed");
    // No case expects 9, so an index that survived the load would show. In the Empty case the
    // missing element has to bring back 1.
    item->SetRecordDeviceIndex(9);  // loading replaces what was there
    item->LoadFromXML(Element(std::string("<PlaylistItem Class=\"") + cls + "\">" + c.Fields + "</PlaylistItem>"));
    EXPECT_EQ(item->GetRecordDeviceIndex(), c.Index) << cls;
    EXPECT_DOUBLE_EQ(item->GetDelay(), c.Delay) << cls;
    EXPECT_EQ(item->GetFadeIn(), c.FadeIn) << cls;
    EXPECT_EQ(item->GetSilenceDetection(), c.Silence) << cls;
    EXPECT_EQ(LoadProblems(item), c.Problems) << cls;
  }
}

// A malformed value costs only its own field: with the index "three" the item falls back to 1,
// still takes FadeIn 4 and reports the element together with the text it held. A delay may be
// plain seconds, 1.500, or a time, where 0:01.250 gives 1.25. An unknown element is reported and
// skipped, and the index after it still loads as 16. The lambda names the tests after Name, which
// therefore has to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LiveFeedStoredTest,
    ::testing::Values(TLiveFeedStoredCase{"Empty", "", 1, 0, 0, 0, {}},
                      TLiveFeedStoredCase{
                          "All",
                          "<RecordDeviceIndex>3</RecordDeviceIndex><RecordDelay>1.500</RecordDelay><FadeIn>2</FadeIn>"
                          "<SilenceDetection>15</SilenceDetection>",
                          3,
                          1.5,
                          2,
                          15,
                          {}},
                      TLiveFeedStoredCase{"DelayAsTime", "<RecordDelay>0:01.250</RecordDelay>", 1, 1.25, 0, 0, {}},
                      TLiveFeedStoredCase{"MalformedIndexKeepsTheOthers",
                                  "<RecordDeviceIndex>three</RecordDeviceIndex><FadeIn>4</FadeIn>",
                                  1,
                                  0,
                                  4,
                                  0,
                                  {"\"RecordDeviceIndex\": malformed value \"three\""}},
                      TLiveFeedStoredCase{"MalformedDelay",
                                  "<RecordDelay>soon</RecordDelay><SilenceDetection>5</SilenceDetection>",
                                  1,
                                  0,
                                  0,
                                  5,
                                  {"\"RecordDelay\": malformed value \"soon\""}},
                      TLiveFeedStoredCase{"UnknownElementSkipped",
                                  "<Device>Mic</Device><RecordDeviceIndex>16</RecordDeviceIndex>",
                                  16,
                                  0,
                                  0,
                                  0,
                                  {"\"Device\": unknown element"}}),
    [](const auto& i) { return std::string(i.param.Name); });

TEST_F(LiveFeedTest, BothFormsRoundTripEveryFieldAndWriteNoDefaults) {
  for (bool infinite : {false, true}) {
    auto item = New(infinite);
    // "Record" is the start of both RecordDeviceIndex and RecordDelay, so this one search covers
    // the two elements.
    EXPECT_EQ(item->GetXML(false).find("Record"), std::string::npos) << "defaults are not written";
    item->SetRecordDeviceIndex(12);
    item->SetDelay(1.5);
    item->SetFadeIn(3);
    item->SetSilenceDetection(20);
    item->SetDuration(300);
    const std::string xml = item->GetXML(false);
    EXPECT_NE(xml.find("<RecordDeviceIndex>12</RecordDeviceIndex>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<RecordDelay>1.500</RecordDelay>"), std::string::npos) << xml;
    EXPECT_LT(xml.find("<RecordDeviceIndex>"), xml.find("<RecordDelay>"));
    EXPECT_LT(xml.find("<RecordDelay>"), xml.find("<FadeIn>"));
    EXPECT_LT(xml.find("<FadeIn>"), xml.find("<SilenceDetection>"));

    auto fromXML = New(infinite);
    fromXML->LoadFromXML(Element(xml));
    auto fromTree = New(infinite);
    fromTree->Load(item->Save(0));
    // Three ways to copy an item have to agree: the XML text, the value tree from Save, and Clone.
    // Clone's result is cast to the live feed interface, and a cast that fails gives null, which
    // the assertion below stops on.
    for (const auto& copy : {fromXML, fromTree, std::dynamic_pointer_cast<ILiveFeedPlaylistItem>(item->Clone())}) {
      ASSERT_TRUE(copy);
      EXPECT_EQ(copy->GetRecordDeviceIndex(), 12);
      EXPECT_DOUBLE_EQ(copy->GetDelay(), 1.5);
      EXPECT_EQ(copy->GetFadeIn(), 3);
      EXPECT_EQ(copy->GetSilenceDetection(), 20);
      EXPECT_DOUBLE_EQ(copy->GetDuration(), 300);
      EXPECT_TRUE(LoadProblems(copy).empty());
    }
  }
}

TEST_F(LiveFeedTest, ValueTreeWithBadMembersLoadsTheRest) {
  auto item = New(false);
  // The index is text that is no number and keeps its default of 1, while the members after it
  // still load. Problems come in the order of the members, so the index is listed before Mood.
  item->Load(JSONToPersistentStorage(
      R"({"Class":"LiveFeed","RecordDeviceIndex":"four","RecordDelay":2.5,"FadeIn":1,"Mood":"x"})"));
  EXPECT_EQ(item->GetRecordDeviceIndex(), 1);
  EXPECT_DOUBLE_EQ(item->GetDelay(), 2.5);
  EXPECT_EQ(item->GetFadeIn(), 1);
  EXPECT_EQ(LoadProblems(item),
            (std::vector<std::string>{"\"RecordDeviceIndex\": malformed value \"four\"", "\"Mood\": unknown element"}));
  ASSERT_FALSE(Warnings().empty());
  EXPECT_NE(Warnings().back().Message.find("RecordDeviceIndex"), std::string::npos);
}

TEST_F(LiveFeedTest, SettingTheStoredValueMarksNoChange) {
  auto item = CreateInstanceObject<TFiniteLiveFeedPlaylistItem>(fInstance);
  int changes = 0;
  item->SetOnSyncChange([&](TUpdateObject*, TObjectID, TMessageType, uint32_t) { ++changes; });
  // These are the values a new item already holds, so no setter may send a change. Going from 1 to
  // 2 afterwards sends exactly one, which shows that the callback is connected.
  item->SetRecordDeviceIndex(1);
  item->SetDelay(0);
  item->SetFadeIn(0);
  item->SetSilenceDetection(0);
  EXPECT_EQ(changes, 0);
  item->SetRecordDeviceIndex(2);
  EXPECT_EQ(changes, 1);
}

// ---------------------------------------------------------------- playing

TEST_F(LiveFeedTest, FiniteFeedPlaysTheRoutedInputForItsDuration) {
  fInstance.Routing->Assigned[LiveFeedNodeID(3)] = fMic;
  auto item = CreateInstanceObject<TFiniteLiveFeedPlaylistItem>(fInstance);
  item->SetRecordDeviceIndex(3);
  item->SetDelay(1.5);
  item->SetFadeIn(2);
  item->SetSilenceDetection(20);
  item->SetDuration(120);
  IAudioSourcePtr source = item->BuildSource(apOnAir);
  auto input = InputSource();
  ASSERT_TRUE(input);
  EXPECT_EQ(input->Device, fMic);
  EXPECT_DOUBLE_EQ(input->Delay, 1.5);
  EXPECT_DOUBLE_EQ(input->FadeIn, 2);
  // Nothing in this test sets a timeout; the item hands over 10 by itself.
  EXPECT_EQ(input->Timeout, 10);
  EXPECT_DOUBLE_EQ(input->SilenceDetection, 20);
  // The input has no end of its own, so the item returns a second source around it: Slave is the
  // input, and the wrapper holds the 120 seconds. The delay and the fade in stay with the input.
  auto slave = std::dynamic_pointer_cast<TRecordingAudioSource>(source);
  ASSERT_TRUE(slave);
  EXPECT_NE(source, IAudioSourcePtr(input));
  EXPECT_EQ(slave->Slave, IAudioSourcePtr(input));
  EXPECT_DOUBLE_EQ(slave->Duration, 120) << "ends after the item's duration";
  EXPECT_TRUE(slave->DisableLoggingAndActions);
}

TEST_F(LiveFeedTest, InfiniteFeedPlaysTheInputItselfWithoutEnd) {
  fInstance.Routing->Assigned[LiveFeedNodeID(5)] = fLine;
  auto item = CreateInstanceObject<TInfiniteLiveFeedPlaylistItem>(fInstance);
  item->SetRecordDeviceIndex(5);
  // The infinite kind ignores this duration: it opens one source and returns that input without a
  // wrapper.
  item->SetDuration(30);
  IAudioSourcePtr source = item->BuildSource(apOnAir);
  ASSERT_EQ(fFactory.Sources.size(), 1u);
  EXPECT_EQ(source, IAudioSourcePtr(InputSource()));
  EXPECT_EQ(InputSource()->Device, fLine);
}

TEST_F(LiveFeedTest, ReassigningTheInputChangesWhatEveryItemOnItPlays) {
  auto first = CreateInstanceObject<TFiniteLiveFeedPlaylistItem>(fInstance);
  auto second = CreateInstanceObject<TInfiniteLiveFeedPlaylistItem>(fInstance);
  first->SetRecordDeviceIndex(2);
  first->SetDuration(10);
  second->SetRecordDeviceIndex(2);
  fInstance.Routing->Assigned[LiveFeedNodeID(2)] = fMic;
  first->BuildSource(apOnAir);
  second->BuildSource(apOnAir);
  // Items store an input number, not a device, so changing the table is enough to move both of
  // them. The sources already built keep the device they were opened on, which gives two on the
  // microphone followed by two on the line input.
  fInstance.Routing->Assigned[LiveFeedNodeID(2)] = fLine;
  const std::string before = first->GetXML(false);
  first->BuildSource(apOnAir);
  second->BuildSource(apOnAir);
  EXPECT_EQ(first->GetXML(false), before) << "the item is not touched";
  std::vector<IRecordDevicePtr> devices;
  for (auto& source : fFactory.Sources)
    if (auto input = std::dynamic_pointer_cast<TRecordedInputSource>(source)) devices.push_back(input->Device);
  EXPECT_EQ(devices, (std::vector<IRecordDevicePtr>{fMic, fMic, fLine, fLine}));
}

TEST_F(LiveFeedTest, AnInputTheRoutingDoesNotKnowFailsToOpen) {
  auto item = CreateInstanceObject<TInfiniteLiveFeedPlaylistItem>(fInstance);
  // One past the inputs the fixture assigned. The setter takes the number without complaint, and
  // the failure comes from BuildSource.
  item->SetRecordDeviceIndex(17);
  try {
    item->BuildSource(apOnAir);
    FAIL() << "opened an unknown input";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unknown audio routing node ID: LiveFeed_Input17");
  }
  // The lookup fails before a source is made, so nothing half opened is left behind.
  EXPECT_TRUE(fFactory.Sources.empty());
}

struct TLiveFeedCheckCase {
  const char* Name;
  bool Infinite;
  double Duration;
  std::vector<std::string> Problems;
};

class LiveFeedCheckTest : public LiveFeedTest, public ::testing::WithParamInterface<TLiveFeedCheckCase> {};

TEST_P(LiveFeedCheckTest, ConsistencyCheckWantsADurationOfTheFiniteFeed) {
  const TLiveFeedCheckCase& c = GetParam();
  auto item = New(c.Infinite);
  item->SetDuration(c.Duration);
  IStringsPtr problems = item->ConsistencyCheck();
  std::vector<std::string> lines;
  for (int i = 0; i < problems->GetCount(); ++i) lines.push_back(problems->GetItem(i));
  EXPECT_EQ(lines, c.Problems);
}

// A duration of 0 is a problem for the finite kind alone, and 60 gives no complaint. The infinite
// kind passes with 0 because it plays on whatever its duration.
INSTANTIATE_TEST_SUITE_P(
    Cases, LiveFeedCheckTest,
    ::testing::Values(TLiveFeedCheckCase{"FiniteWithDuration", false, 60, {}},
                      TLiveFeedCheckCase{"FiniteWithout", false, 0, {"Duration should be greater than 0 seconds."}},
                      TLiveFeedCheckCase{"InfiniteNeedsNone", true, 0, {}}),
    [](const auto& i) { return std::string(i.param.Name); });

}  // namespace
}  // namespace skarvel::test
