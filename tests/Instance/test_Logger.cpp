// The now-playing logger: tickets, events, counts and outputs.
#include <gtest/gtest.h>

#include "Classes/objects/ConfigObject.h"
#include "Classes/core/Exceptions.h"
#include "Instance/services/LogInterface.h"
#include "Instance/services/Logger.h"
#include "Instance/services/SystemLog.h"
#include "InstanceFixture.h"
#include "Playlist/PlayableItems.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// Runs the logger with two outputs loaded from configuration, one that throws on each event and
// one that records it. Starting a log sends a start event and returns a ticket; letting go of the
// last reference to that ticket sends the stop. The instance creates the outputs itself, so the
// recorded events go into a global list guarded by this mutex instead of into the fixture.
// Delivered and Lines run the clock idle first, so they see whatever was still queued.
std::mutex gOutputMutex;
std::vector<TLoggingEventAndStats> gDelivered;

// An output that keeps what it is given, at once, or fails when told to.
class TRecordingOutput : public TBaseLogInterface {
  SKARVEL_CLASS(TRecordingOutput, TBaseLogInterface)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("RecordingOutput");
    TFieldDeclarer<TRecordingOutput> f(d);
    // Lets the configuration decide which output fails: LogInterface0 sets Fail=on, LogInterface1
    // leaves it off.
    f.OnOff("Fail", &TRecordingOutput::fFail);
  }
  using TBaseLogInterface::TBaseLogInterface;
  void DoLog(const TInternalLoggingEvent&) override {}
  // Replaces the base's Log, so events arrive here without its delay, scope or filters, and DoLog
  // has nothing to do.
  void Log(const TLoggingEventAndStats& iEvent) override {
    if (fFail) throw Exception("disk full");
    std::lock_guard<std::mutex> guard(gOutputMutex);
    gDelivered.push_back(iEvent);
  }
  // This caption is what the logger puts in brackets in "Logging error (Recorder): disk full".
  std::string DoGetCaption() override { return "Recorder"; }
  bool fFail = false;
};

class TOutputModule : public TModule {
  SKARVEL_CLASS(TOutputModule, TModule)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Outputs"); }
  // Registers the class as a log interface; its ClassID is the name that Type= refers to in the
  // configuration.
  static void DescribeModule(TModuleDescription& d) { d.ProvidesClass<TRecordingOutput>(ILogInterface::IID); }
  using TModule::TModule;
};

class LoggerTest : public InstanceFixture {
protected:
  TModuleClassListScope fModules{{MakeModuleClass<TOutputModule>()}};
  std::shared_ptr<TInstanceData> fInstance;
  std::shared_ptr<TLogger> fLogger;
  std::unique_ptr<TMessageRecorder> fRecorder;

  void SetUp() override {
    InstanceFixture::SetUp();
    // Written before the instance is created, so the outputs are there once it is initialized. The
    // failing one comes first, which makes the second depend on the logger surviving the
    // exception.
    WriteConfig("logging", "[LogInterface0]\nType=RecordingOutput\nFail=on\n[LogInterface1]\nType=RecordingOutput\n");
    fInstance = NewInstance();
    fInstance->Initialize();
    fLogger = std::dynamic_pointer_cast<TLogger>(fInstance->GetLogger());
    fRecorder = std::make_unique<TMessageRecorder>(*fInstance, fLogger->Ref<IObservable>());
    std::lock_guard<std::mutex> guard(gOutputMutex);
    // The list is global and outlives each fixture, so every test has to begin with it empty.
    gDelivered.clear();
  }
  void TearDown() override {
    fClock->RunUntilIdle();
    {
      // The events hold items, which must go before their instance.
      std::lock_guard<std::mutex> guard(gOutputMutex);
      gDelivered.clear();
    }
    // The recorder observes the logger and goes before it; both are released before the instance
    // is finalized.
    fRecorder.reset();
    fLogger.reset();
    fInstance->Finalize();
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  IPlaylistItemPtr Item(const std::string& iTitle, TPlaylistItemType iType = pitMusic, bool iNoLogging = false) {
    auto item = CreateInstanceObject<TDummyPlaylistItem>(*fInstance);
    item->SetTitle(iTitle);
    item->SetItemType(iType);
    if (iNoLogging) item->SetOptions(TPlaylistItemOptions{pioNoLogging});
    return item;
  }
  std::vector<TLoggingEventAndStats> Delivered() {
    fClock->RunUntilIdle();
    std::lock_guard<std::mutex> guard(gOutputMutex);
    return gDelivered;
  }
  // Keeps playlist entries and logging errors and leaves out other system log messages, so
  // unrelated entries do not disturb the comparisons.
  std::vector<std::string> Lines() {
    fClock->RunUntilIdle();
    std::vector<std::string> result;
    for (const auto& e : std::dynamic_pointer_cast<TSystemLog>(fInstance->GetSystemLog())->GetEntries(0))
      if (e.LogLevel == lcPlaylist || e.LogMessage.rfind("Logging error", 0) == 0) result.push_back(e.LogMessage);
    return result;
  }
};

}  // namespace

TEST_F(LoggerTest, APlayMakesStartTitleAndStopEvents) {
  const auto song = Item("Song");
  const std::string summary = song->GetSummary();
  std::string id;
  {
    auto ticket = fLogger->StartLogEx(song, 2, true, false);
    // Copied now because the ticket ends with this block, and its end is what produces the stop
    // event.
    id = ticket->GetUniqueID();
    ticket->SetCurrentTitle("Live now");
    fClock->Advance(83900);
  }
  auto delivered = Delivered();
  ASSERT_EQ(delivered.size(), 3u);  // the failing output did not stop the other one
  EXPECT_EQ(delivered[0].Event.Scope, lsoOnStart);
  EXPECT_EQ(delivered[1].Event.Scope, lsoCurrentTitle);
  EXPECT_EQ(delivered[1].Event.CurrentTitle, "Live now");
  EXPECT_EQ(delivered[2].Event.Scope, lsoOnStop);
  // The clock moved 83900 ms between start and stop, so the event carries 83.9 seconds. The log
  // line further down drops the fraction and says 83, not 84.
  EXPECT_DOUBLE_EQ(delivered[2].Event.ActualDuration, 83.9);
  for (const auto& d : delivered) {
    EXPECT_EQ(d.Event.UniqueID, id);
    EXPECT_EQ(d.Event.Region, 2);
    EXPECT_TRUE(d.Event.OnAir);
  }
  // The counts already include the event they travel with: 1 on the start, back to 0 on the stop.
  EXPECT_EQ(delivered[0].Stats[pitMusic][2], 1);
  EXPECT_EQ(delivered[2].Stats[pitMusic][2], 0);

  const auto lines = Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Start: " + summary), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Stop: " + summary + " (83 seconds)"), 1);
  // One error for each of the start, title and stop events: a failure does not take the output out
  // of use.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Logging error (Recorder): disk full"), 3);
  auto stops = fRecorder->Of(MSG_ITEM_STOP);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].Data[3].AsString(), id);
  EXPECT_DOUBLE_EQ(stops[0].Data[4].AsDouble(), 83.9);
  EXPECT_EQ(stops[0].ExtData, song);
  // Observers are told once per event, not once per output; otherwise two outputs would make this
  // 6.
  EXPECT_EQ(fRecorder->Of(MSG_LOG_EVENT).size(), 3u);
}

TEST_F(LoggerTest, CountsFollowStartsAndStopsButNeverGoBelowZero) {
  auto a = fLogger->StartLog(Item("a"), 0, false);
  auto b = fLogger->StartLog(Item("b"), 0, false);
  auto news = fLogger->StartLog(Item("n", pitNews), 0, false);
  // Two music items are playing, so ending one leaves 1. Ending the other gives 0, and the
  // injected stop after that must leave 0. The news item has its own counter, which stays at 1
  // throughout.
  a.reset();
  EXPECT_EQ(Delivered().back().Stats[pitMusic][0], 1);
  b.reset();
  TLoggingEvent extraStop;
  extraStop.Scope = lsoOnStop;
  extraStop.Item = Item("c");
  fLogger->Inject(extraStop);
  EXPECT_EQ(Delivered().back().Stats[pitMusic][0], 0);
  EXPECT_EQ(fLogger->GetCurrentStats()[pitNews][0], 1);
  // The first news ticket is still held, so two plays exist at once and need different IDs.
  EXPECT_NE(news->GetUniqueID(), fLogger->StartLog(Item("n", pitNews), 0, false)->GetUniqueID());
}

TEST_F(LoggerTest, NoLoggingItemsLeaveNoTraceButForwardedEventsArrive) {
  const auto before = Lines().size();
  { auto ticket = fLogger->StartLog(Item("quiet", pitMusic, true), 0, false); }
  { auto forced = fLogger->StartLog(Item("forced"), 0, true); }
  EXPECT_TRUE(Delivered().empty());
  EXPECT_EQ(Lines().size(), before);
  EXPECT_TRUE(fRecorder->Of(MSG_ITEM_START).empty());
  TLoggingEvent event;
  event.Scope = lsoNotPlaying;
  event.NoForward = true;
  // NoForward does not hold the event back on this path. One delivery is expected because the
  // other output throws.
  fLogger->ForwardEvent(event);
  ASSERT_EQ(Delivered().size(), 1u);
  EXPECT_EQ(Delivered()[0].Event.Scope, lsoNotPlaying);
}

TEST_F(LoggerTest, TheTicketListKeepsOnePlayPerID) {
  auto list = CreateInstanceObject<TLoggingTicketList>(*fInstance);
  auto first = fLogger->StartLog(Item("one"), 0, false);
  // A copy, since the ID is still needed after the local ticket is released.
  const std::string id = first->GetUniqueID();
  list->Add(first);
  first.reset();  // the list keeps the play going
  EXPECT_EQ(Delivered().size(), 1u);
  // Drops the last reference, so the stop follows the start as the second event.
  list->RemoveByUniqueID(id);
  EXPECT_EQ(Delivered().size(), 2u);
  list->RemoveByUniqueID(id);  // nothing there: nothing happens
  EXPECT_EQ(list->Count(), 0u);
}
