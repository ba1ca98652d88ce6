// The base of the now-playing outputs: delay, filters, the not-playing
// event, settings and text encoding, on the virtual clock.
#include <gtest/gtest.h>

#include "Classes/core/Exceptions.h"
#include "Classes/objects/ConfigValues.h"
#include "Instance/core/CoreModule.h"
#include "Instance/services/LogInterface.h"
#include "InstanceFixture.h"
#include "Playlist/PlayableItems.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// Feeds hand-made events to an output derived from TBaseLogInterface and checks which of them get
// as far as DoLog, and at which clock tick. Send adds running counts to an event and passes it to
// Log; the probe's DoLog stores a record under a mutex; the fixture's Calls and Scopes let the
// clock run idle before they read the records. Running idle does not carry time past a pending
// delay, so a test has to call Advance to let a delay or the not-playing timer run out. SetUp
// leaves the output active on a new instance.
struct TLogInterfaceCall {
  TLoggingScopeOption Scope;
  std::string Title;
  int64_t At;  // clock tick
  std::string Expanded;
  int ItemCount;
};

// Keeps every event DoLog is given; fails while told to.
class TLogInterfaceProbe : public TBaseLogInterface {
  SKARVEL_CLASS(TLogInterfaceProbe, TBaseLogInterface)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Probe").Description("Probe"); }
  using TBaseLogInterface::TBaseLogInterface;
  std::vector<TLogInterfaceCall> Calls() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fCalls;
  }
  // Read in DoLog before the lock is taken, so it has to be atomic by itself.
  std::atomic<bool> fFail{false};
  std::string fTemplate = "%a - %b";

protected:
  void DoLog(const TInternalLoggingEvent& iEvent) override {
    // Thrown before anything is stored, so a refused event leaves no record behind.
    if (fFail) throw Exception("refused");
    std::lock_guard<std::mutex> guard(fMutex);
    // A missing item list is recorded as -1, which keeps it apart from a list that exists but is
    // empty, recorded as 0.
    fCalls.push_back({iEvent.Event.Scope, iEvent.Event.Item ? iEvent.Event.Item->GetTitle() : "",
                      Clock().TickCount64(), ExpandEventVariables(fTemplate, iEvent),
                      iEvent.Items ? iEvent.Items->GetCount() : -1});
  }

private:
  std::mutex fMutex;
  std::vector<TLogInterfaceCall> fCalls;
};

class LogInterfaceTest : public InstanceFixture {
protected:
  // Built together with the fixture object, so the module list is in place before SetUp creates
  // the instance.
  TModuleClassListScope fModules{{MakeModuleClass<TCoreModule>()}};
  std::shared_ptr<TInstanceData> fInstance;
  std::shared_ptr<TLogInterfaceProbe> fOutput;
  TLoggingStats fStats{};

  void SetUp() override {
    InstanceFixture::SetUp();
    fInstance = NewInstance();
    fInstance->Initialize();
    fOutput = CreateInstanceObject<TLogInterfaceProbe>(*fInstance);
    fOutput->SetActive(true);
  }
  // Pending work runs while the output and the instance still exist. The output is released before
  // Finalize because it was created from that instance.
  void TearDown() override {
    fClock->RunUntilIdle();
    fOutput->SetActive(false);
    fOutput.reset();
    fInstance->Finalize();
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  IPlaylistItemPtr Item(const std::string& iTitle, TPlaylistItemType iType = pitMusic) {
    auto item = CreateInstanceObject<TDummyPlaylistItem>(*fInstance);
    item->SetTitle(iTitle);
    // With the probe's template "%a - %b", an item titled "Song" expands to "Artist of Song -
    // Song".
    item->SetArtist("Artist of " + iTitle);
    item->SetItemType(iType);
    return item;
  }
  // Hands an event to the output as the logger does: the counts follow starts and stops.
  void Send(TLoggingScopeOption iScope, const IPlaylistItemPtr& iItem, uint8_t iRegion = 0, bool iOnAir = true) {
    TLoggingEventAndStats e;
    e.Event.Scope = iScope;
    e.Event.Item = iItem;
    e.Event.Region = iRegion;
    e.Event.OnAir = iOnAir;
    e.Event.CurrentTimestamp = fInstance->FakeNow();
    // One counter per item type and region, kept in fStats from call to call. It is a reference,
    // so the copy sent with the event already includes the change: a first start carries 1, its
    // stop carries 0, and a stop at 0 stays at 0.
    auto& count = fStats[static_cast<size_t>(iItem->GetItemType())][iRegion];
    if (iScope == lsoOnStart) ++count;
    if (iScope == lsoOnStop && count > 0) --count;
    e.Stats = fStats;
    fOutput->Log(e);
  }
  std::vector<TLogInterfaceCall> Calls() {
    // Handles what is due now and no more: with a delay of 5000 ms, an event is still missing here
    // after 4999 ms.
    fClock->RunUntilIdle();
    return fOutput->Calls();
  }
  std::vector<TLoggingScopeOption> Scopes() {
    std::vector<TLoggingScopeOption> result;
    for (const auto& c : Calls()) result.push_back(c.Scope);
    return result;
  }
};

}  // namespace

TEST_F(LogInterfaceTest, DefaultsMatchTheStoredForm) {
  auto values = fOutput->GetConfig();
  EXPECT_EQ(values->ReadString("Scope", "?"), "OnStart");
  EXPECT_EQ(values->ReadString("IncludeItemTypes", "?"), "All");
  EXPECT_EQ(values->ReadString("Options", "?"), "All");
  EXPECT_EQ(values->ReadString("Delay", "?"), "0");
  EXPECT_EQ(values->ReadString("NotPlayingDelay", "?"), "10");
  EXPECT_EQ(values->ReadString("TextEncoding", "?"), "Default");
  EXPECT_EQ(values->IndexOfName("Regions"), -1);  // {0} is not written
  EXPECT_TRUE(fOutput->GetOptions().Contains(lioDisableOffAir));
  // The whole set of 32 type ordinals is included, which is what the stored word "All" stands for.
  EXPECT_EQ(fOutput->GetIncludeItemTypes().Count(), 32);
  EXPECT_EQ(fOutput->GetRegions(), TOrdinalSet{0});
}

TEST_F(LogInterfaceTest, RegionsAreWrittenAsRangesAndReadBack) {
  // 3, 4 and 5 are neighbours and collapse into "3-5", while 0 stands alone. The second probe
  // starts from the default {0}, so getting all four numbers back shows that SetConfig expands the
  // range.
  fOutput->SetRegions(TOrdinalSet{0, 3, 4, 5});
  auto values = fOutput->GetConfig();
  EXPECT_EQ(values->ReadString("Regions", ""), "0, 3-5");
  auto copy = CreateInstanceObject<TLogInterfaceProbe>(*fInstance);
  copy->SetConfig(values);
  EXPECT_EQ(copy->GetRegions(), (TOrdinalSet{0, 3, 4, 5}));
  values->WriteString("Regions", "");
  copy->SetConfig(values);
  EXPECT_TRUE(copy->GetRegions().Empty());
}

// Each case: one event that a filter stops before DoLog and before the
// not-playing bookkeeping (its stop would otherwise arm the timer).
struct TLogInterfaceFilterCase {
  // Becomes the last part of the gtest name, so it must be unique and made of letters and digits.
  const char* Name;
  bool Enabled;
  TPlaylistItemType Type;
  uint8_t Region;
  bool OnAir;
  // Turns the off-air filter on; with it off, an event with OnAir false passes. OffAir and
  // OffAirAllowed differ in no other input.
  bool DisableOffAir;
  bool Logged;
};

class LogInterfaceFilterTest : public LogInterfaceTest,
                               public ::testing::WithParamInterface<TLogInterfaceFilterCase> {};

TEST_P(LogInterfaceFilterTest, FiltersStopEventsBeforeAnyEffect) {
  const auto& c = GetParam();
  fOutput->SetScope({lsoOnStart, lsoOnStop, lsoNotPlaying});
  // pitNews and, on the next line, region 1 are left out; the blocked cases for type and region
  // depend on that.
  fOutput->SetIncludeItemTypes(TPlaylistItemTypes{pitMusic, pitJingle}.Ordinals());
  fOutput->SetRegions(TOrdinalSet{0, 2});
  fOutput->SetOptions(c.DisableOffAir ? TLogInterfaceOptions{lioDisableOffAir} : TLogInterfaceOptions{});
  fOutput->SetEnabled(c.Enabled);
  auto item = Item("x", c.Type);
  Send(lsoOnStart, item, c.Region, c.OnAir);
  Send(lsoOnStop, item, c.Region, c.OnAir);
  // Longer than the default not-playing delay of 10 seconds, so a timer armed by a stop that got
  // past the filter would show up as an extra call.
  fClock->Advance(11000);
  if (c.Logged)
    EXPECT_EQ(Scopes(), (std::vector<TLoggingScopeOption>{lsoOnStart, lsoOnStop, lsoNotPlaying}));
  else
    EXPECT_TRUE(Calls().empty());
}

// Each blocked case breaks one condition and meets the others, so the name of a failing case
// points at a single filter.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogInterfaceFilterTest,
    ::testing::Values(TLogInterfaceFilterCase{"Passes", true, pitMusic, 2, true, true, true},
                      TLogInterfaceFilterCase{"Disabled", false, pitMusic, 0, true, true, false},
                      TLogInterfaceFilterCase{"TypeNotIncluded", true, pitNews, 0, true, true, false},
                      TLogInterfaceFilterCase{"RegionNotIncluded", true, pitJingle, 1, true, true, false},
                      TLogInterfaceFilterCase{"OffAir", true, pitMusic, 0, false, true, false},
                      TLogInterfaceFilterCase{"OffAirAllowed", true, pitMusic, 0, false, false, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(LogInterfaceTest, AnInactiveOutputIgnoresEvents) {
  fOutput->SetActive(false);
  Send(lsoOnStart, Item("x"));
  EXPECT_TRUE(Calls().empty());
}

TEST_F(LogInterfaceTest, DelayHoldsEveryEventBackWholeSeconds) {
  fOutput->SetDelay(5);
  const int64_t start = Clock().TickCount64();
  Send(lsoOnStart, Item("Song"));
  // A delay of 5 means 5000 ms. One millisecond short of it nothing has arrived, and the next
  // millisecond lets the event through.
  fClock->Advance(4999);
  EXPECT_TRUE(Calls().empty());
  fClock->Advance(1);
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].At - start, 5000);
  EXPECT_EQ(calls[0].Expanded, "Artist of Song - Song");
  EXPECT_EQ(calls[0].ItemCount, 1);  // the item itself, no playout to follow
}

TEST_F(LogInterfaceTest, OnlyEventsOfTheScopeReachTheOutput) {
  fOutput->SetScope({lsoOnStop, lsoCurrentTitle});
  auto item = Item("x");
  Send(lsoOnStart, item);
  Send(lsoCurrentTitle, item);
  Send(lsoOnStop, item);
  EXPECT_EQ(Scopes(), (std::vector<TLoggingScopeOption>{lsoCurrentTitle, lsoOnStop}));
}

TEST_F(LogInterfaceTest, NotPlayingFollowsTheLastStopAfterItsDelay) {
  fOutput->SetScope({lsoNotPlaying});  // starts count without OnStart in the scope
  fOutput->SetNotPlayingDelay(3);
  auto a = Item("a");
  auto b = Item("b", pitJingle);
  Send(lsoOnStart, a);
  Send(lsoOnStart, b);
  Send(lsoOnStop, a);  // b still plays
  // Two starts and one stop leave one item playing, so no timer may be armed. Waiting 5000 ms,
  // more than the 3000 ms delay, would reveal one that was.
  fClock->Advance(5000);
  EXPECT_TRUE(Calls().empty());
  const int64_t stop = Clock().TickCount64();
  Send(lsoOnStop, b);
  fClock->Advance(2999);
  EXPECT_TRUE(Calls().empty());
  fClock->Advance(1);
  auto calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Scope, lsoNotPlaying);
  EXPECT_EQ(calls[0].At - stop, 3000);
  EXPECT_EQ(calls[0].Title, fInstance->GetFactory().CreateDummyPlaylistItem()->GetTitle());  // a new empty dummy
  // The list exists but is empty, unlike the single entry that comes with an ordinary item's
  // event.
  EXPECT_EQ(calls[0].ItemCount, 0);
}

TEST_F(LogInterfaceTest, AStartWithinTheDelayCancelsNotPlaying) {
  fOutput->SetScope({lsoNotPlaying});
  fOutput->SetNotPlayingDelay(3);
  auto a = Item("a");
  Send(lsoOnStart, a);
  Send(lsoOnStop, a);
  // 2000 of the 3000 ms have passed when the next start arrives. The 10000 ms after it would be
  // ample for a timer that was not cancelled.
  fClock->Advance(2000);
  Send(lsoOnStart, a);
  fClock->Advance(10000);
  EXPECT_TRUE(Calls().empty());
  // A start after the event does not undo it.
  Send(lsoOnStop, a);
  // This time the full delay runs out first, so the event is already written when the start comes,
  // and exactly one remains on record.
  fClock->Advance(3000);
  Send(lsoOnStart, a);
  EXPECT_EQ(Scopes(), (std::vector<TLoggingScopeOption>{lsoNotPlaying}));
}

TEST_F(LogInterfaceTest, AStopWithoutAnAcceptedStartReportsNothing) {
  fOutput->SetScope({lsoNotPlaying});
  fOutput->SetNotPlayingDelay(1);
  auto a = Item("a");
  // The start is refused here, although Send counts it in the Stats it passes along. The later
  // stop therefore brings those counts from 1 to 0 and still must not arm the timer: what matters
  // is the starts the output accepted itself.
  fOutput->SetEnabled(false);
  Send(lsoOnStart, a);
  // Settles the start while the output is still disabled, before it is enabled again.
  fClock->RunUntilIdle();
  fOutput->SetEnabled(true);
  Send(lsoOnStop, a);
  fClock->Advance(2000);
  EXPECT_TRUE(Calls().empty());
}

TEST_F(LogInterfaceTest, NotPlayingIsWrittenEvenWhenDisabledAfterArming) {
  fOutput->SetScope({lsoNotPlaying});
  fOutput->SetNotPlayingDelay(2);
  auto a = Item("a");
  Send(lsoOnStart, a);
  Send(lsoOnStop, a);
  // Makes sure the stop has been handled and the timer armed before the output is disabled.
  // Disabling turns away new events but does not withdraw the pending one.
  fClock->RunUntilIdle();
  fOutput->SetEnabled(false);
  fClock->Advance(2000);
  EXPECT_EQ(Scopes(), (std::vector<TLoggingScopeOption>{lsoNotPlaying}));
}

TEST_F(LogInterfaceTest, AFailedWriteSkipsThatEventsBookkeeping) {
  fOutput->SetScope({lsoOnStart, lsoNotPlaying});
  fOutput->SetNotPlayingDelay(1);
  auto a = Item("a");
  fOutput->fFail = true;
  Send(lsoOnStart, a);  // fails in DoLog: not counted as a start
  // The start must be handled while fFail is still set; clearing the flag first could let it
  // succeed and be counted.
  fClock->RunUntilIdle();
  fOutput->fFail = false;
  Send(lsoOnStop, a);
  fClock->Advance(2000);
  EXPECT_TRUE(Calls().empty());
  // The output goes on with the next events.
  Send(lsoOnStart, a);
  EXPECT_EQ(Scopes(), (std::vector<TLoggingScopeOption>{lsoOnStart}));
}

TEST_F(LogInterfaceTest, DelaysBeyondTheDispatchersRangeAreRefused) {
  // Negative delays count as none. Milliseconds must fit in 32 unsigned bits, at most 4294967295:
  // 4294967 seconds give 4294967000 and fit, one second more gives 4294968000 and throws.
  EXPECT_EQ(TBaseLogInterface::DelayMilliseconds(-3), 0u);
  EXPECT_EQ(TBaseLogInterface::DelayMilliseconds(4294967), 4294967000u);
  EXPECT_THROW(TBaseLogInterface::DelayMilliseconds(4294968), EIntOverflow);
}

TEST_F(LogInterfaceTest, EncodeTextFollowsTheTextEncoding) {
  const std::string text = "Caf\xC3\xA9 \xE2\x82\xAC";  // "Café €"
  fOutput->SetTextEncoding(lteDefault);
  const std::string byDefault = fOutput->EncodeText(text);
  // The two-byte é becomes the single byte E9 and the three-byte euro sign becomes 80, as in
  // Windows-1252.
  EXPECT_EQ(byDefault, "Caf\xE9 \x80");
  fOutput->SetTextEncoding(lteANSI);
  EXPECT_EQ(fOutput->EncodeText(text), byDefault);
  fOutput->SetTextEncoding(lteUTF8);
  EXPECT_EQ(fOutput->EncodeText(text), text);
  fOutput->SetTextEncoding(lteEBULatin);
  EXPECT_EQ(fOutput->EncodeText(text), StrToEBULatin(text));
  // Guards against a conversion that quietly falls back to the default encoding.
  EXPECT_NE(fOutput->EncodeText(text), byDefault);
}
