// The silence source's clock and the slave source, on the virtual clock.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "Classes/TestInstance.h"
#include "Classes/core/Clock.h"
#include "Playlist/CueData.h"
#include "Playlist/EOFWarningCueDataItem.h"
#include "Playlist/CueableItem.h"
#include "support/AudioSinkDoubles.h"
#include "modules/BassAudio/SilenceSources.h"

namespace skarvel::test {
namespace {

// Checks when a silent, clock-driven audio source moves, fades, passes markers and ends, and how a
// source that drives a second one hands operations on to it and reacts to its end. The fixture
// puts a virtual clock in scope, so time moves only when a test calls Advance, while RunUntilIdle
// lets pending messages arrive at the current tick. A recorder observes the source and keeps its
// messages with their ticks, which the tests compare relative to the fixture's start. For the
// second kind of source, a recording slave notes the operations that reach it, and the tests
// compare that list with the expected texts.
class TSilenceTestItem : public TCueablePlaylistItem {
  SKARVEL_CLASS(TSilenceTestItem, TCueablePlaylistItem)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("SilenceTestItem").Description("Cueable"); }
  using TCueablePlaylistItem::TCueablePlaylistItem;
};

// Records the operations its owner passes on, as texts.
class TRecordingSlave : public TBaseAudioSource {
  SKARVEL_CLASS(TRecordingSlave, TBaseAudioSource)

public:
  using TBaseAudioSource::TBaseAudioSource;
  TAudioSourceCapabilities GetCapabilities() override { return Capabilities; }
  ILevelInfoPtr GetLevelInfo() override { return Levels; }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> guard(fCallsMutex);
    // The exchange leaves an empty list behind, so a check sees just the calls made since the
    // previous Take.
    return std::exchange(fCalls, {});
  }
  // The slave ends by itself, as a stream whose connection is lost does.
  void EndByItself() {
    TUpdateScope update(*this);
    DoEOF();
    update.End();
  }
  // Empty until a test fills it, so by default the slave is not cueable. Tests change it after the
  // slave source has been built, so the source has to ask for it again rather than keep an early
  // copy.
  TAudioSourceCapabilities Capabilities;
  ILevelInfoPtr Levels;

protected:
  void DoAttach() override { Call("attach"); }
  void DoDetach() override { Call("detach"); }
  void DoStart() override { Call("start"); }
  void DoPause() override { Call("pause"); }
  void DoStop() override { Call("stop"); }
  void DoFadeOut(TTimeValue v) override { Call("fade " + std::to_string(v)); }
  // std::to_string writes a float with six decimals, so a volume of -3 is recorded as "volume
  // -3.000000"; the expected texts have to be spelled the same way.
  void DoSetVolume(float v) override { Call("volume " + std::to_string(v)); }
  void DoSetAmplification(float v) override { Call("amplification " + std::to_string(v)); }
  // The value is left out because the test expects no tempo call at all, whatever its value.
  void DoSetTempo(float) override { Call("tempo"); }
  void DoSetPosition(TTimeValue v) override { Call("position " + std::to_string(v)); }
  // Records how many options arrived and whether the loop is among them. If the owner is given
  // logging and loop and holds back the loop, the text is "options 1"; had both come through, it
  // would be "options 2 loop".
  void DoSetOptions(TAudioSourceOptions v) override {
    TBaseAudioSource::DoSetOptions(v);
    Call("options " + std::to_string(v.Count()) + (v.Contains(asoLoop) ? " loop" : ""));
  }
  std::string DoGetDynamicTitle() override { return "Now playing"; }

private:
  void Call(const std::string& iText) {
    std::lock_guard<std::mutex> guard(fCallsMutex);
    fCalls.push_back(iText);
  }
  std::mutex fCallsMutex;
  std::vector<std::string> fCalls;
};

class TTestSlaveSource : public TSlaveAudioSource {
  SKARVEL_CLASS(TTestSlaveSource, TSlaveAudioSource)

public:
  using TSlaveAudioSource::TSlaveAudioSource;
  // Lets a test ask which options the source acts on itself, as opposed to those it was given and
  // handed to the slave.
  bool Effective(TAudioSourceOption iOption) { return HasEffectiveOption(iOption); }
};

// Serves as an object to recognise: the test compares the pointer the slave source returns with
// this one and does not read the level values.
class TFlatLevels : public ILevelInfo {
public:
  std::vector<double> GetLevels() override { return {0.25, 0.5}; }
};

class SilenceSourceTest : public ::testing::Test {
protected:
  // The order of these members matters. The clock must exist and be in scope before the instance
  // is built and before fStart reads the tick, and since destruction runs in reverse, the item and
  // the instance go while the virtual clock is still in force.
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  TTestInstance fInstance;
  std::shared_ptr<TSilenceTestItem> fItem;
  const int64_t fStart = TickCount64();

  SilenceSourceTest() {
    RegisterCueDataClasses(fInstance.Factory());
    fItem = CreateInstanceObject<TSilenceTestItem>(fInstance);
    fItem->SetDuration(10);
  }
  // Milliseconds since the test began at which the source sent each message of the type.
  class TTimedRecorder {
  public:
    TTimedRecorder(IInstanceData& iInstance, const IObservablePtr& iSource)
        : fInstance(iInstance), fSource(iSource) {
      fQueue = iInstance.GetMessageDispatcher().CreateQueue(
          [this](const TMessageRec& m) {
            std::lock_guard<std::mutex> guard(fMutex);
            // The tick is taken when the queue handles the message, so a message still pending
            // gets its time from the Advance or RunUntilIdle that delivers it. A message without
            // data is stored with -1.
            fAt.push_back({m.MessageType, TickCount64(), m.DataCount() ? m.DataAt(0).AsInt64() : -1});
          },
          false);
      iSource->AddObserver(fQueue);
    }
    ~TTimedRecorder() {
      // The queue stops observing before it is deleted, so the source is not left with a handle to
      // a queue that is gone. The held fSource keeps the source alive until then.
      fSource->RemoveObserver(fQueue);
      fInstance.GetMessageDispatcher().DeleteQueue(fQueue);
    }
    // A negative iData matches any data; otherwise the first data value must be equal, which is
    // how one marker type is told from another.
    std::vector<int64_t> Ticks(TMessageType iType, int64_t iData = -1) {
      std::lock_guard<std::mutex> guard(fMutex);
      std::vector<int64_t> ticks;
      for (const auto& e : fAt)
        if (e.Type == iType && (iData < 0 || e.Data == iData)) ticks.push_back(e.Tick);
      return ticks;
    }
    // The types in order, change messages left out.
    std::vector<TMessageType> Events() {
      std::lock_guard<std::mutex> guard(fMutex);
      std::vector<TMessageType> types;
      for (const auto& e : fAt)
        if (e.Type != MSG_CHANGE) types.push_back(e.Type);
      return types;
    }

  private:
    struct TEntry {
      TMessageType Type;
      int64_t Tick;
      int64_t Data;
    };
    IInstanceData& fInstance;
    IObservablePtr fSource;
    TMessageHandle fQueue = 0;
    std::mutex fMutex;
    std::vector<TEntry> fAt;
  };
  // The times relative to the test's start.
  std::vector<int64_t> Since(const std::vector<int64_t>& iTicks) {
    std::vector<int64_t> result;
    for (int64_t t : iTicks) result.push_back(t - fStart);
    return result;
  }
};

// ---------------------------------------------------------------- the silence source

using SilenceSourceClockTest = SilenceSourceTest;

TEST_F(SilenceSourceClockTest, EndsAtItsDurationAndStopsThere) {
  auto source = CreateInstanceObject<TSilenceAudioSource>(fInstance, fItem, 10.0);
  TTimedRecorder recorder(fInstance, source);
  EXPECT_TRUE(source->IsCueable());
  EXPECT_EQ(source->GetLevels(), std::vector<double>{0.0});
  EXPECT_EQ(source->GetLevelInfo(), nullptr);
  source->Start();
  // Reaching the duration is not yet the end: at 10000 ms the position is 10.0 and nothing is
  // sent. The end comes with the next 5 ms, when the position has passed it, and the position is
  // then reported as 10.0, not 10.005.
  fClock->Advance(10000);
  EXPECT_TRUE(recorder.Ticks(MSG_AUDIOSOURCE_EOF).empty());
  fClock->Advance(5);
  EXPECT_EQ(Since(recorder.Ticks(MSG_AUDIOSOURCE_EOF)), std::vector<int64_t>{10005});
  EXPECT_FALSE(source->GetIsPlaying());
  EXPECT_DOUBLE_EQ(source->GetPosition(), 10.0);
  EXPECT_DOUBLE_EQ(source->GetDuration(), 10.0);
}

TEST_F(SilenceSourceClockTest, AFadeOutEndsOnceThePositionPassesItsEnd) {
  auto source = CreateInstanceObject<TSilenceAudioSource>(fInstance, fItem, 10.0);
  TTimedRecorder recorder(fInstance, source);
  source->Start();
  fClock->Advance(3000);
  source->FadeOut(2);
  // The fade began at 3.0 s and lasts 2 s, so its end is at 5.0 s. As with the duration, the
  // source still plays exactly there and stops at 5005 ms.
  fClock->Advance(2000);
  EXPECT_TRUE(source->GetIsPlaying());
  fClock->Advance(5);
  EXPECT_EQ(Since(recorder.Ticks(MSG_AUDIOSOURCE_ENDOFFADE)), std::vector<int64_t>{5005});
  EXPECT_FALSE(source->GetIsPlaying());
  fClock->Advance(6000);
  EXPECT_TRUE(recorder.Ticks(MSG_AUDIOSOURCE_EOF).empty()) << "a stopped source does not end";
}

TEST_F(SilenceSourceClockTest, AFadeEndingWithTheDurationSendsBothInOrder) {
  auto source = CreateInstanceObject<TSilenceAudioSource>(fInstance, fItem, 10.0);
  TTimedRecorder recorder(fInstance, source);
  source->Start();
  fClock->Advance(9000);
  // The fade ends at 9.0 + 1.003 = 10.003 s, just after the duration of 10.0 s, so both are passed
  // between 10000 and 10005 ms. The end of the fade must still be reported first, although it lies
  // later.
  source->FadeOut(1.003);
  fClock->Advance(1010);
  EXPECT_EQ(recorder.Events(), (std::vector<TMessageType>{MSG_AUDIOSOURCE_ENDOFFADE, MSG_AUDIOSOURCE_EOF}));
}

TEST_F(SilenceSourceClockTest, APauseKeepsThePosition) {
  auto source = CreateInstanceObject<TSilenceAudioSource>(fInstance, fItem, 10.0);
  source->Start();
  fClock->Advance(4000);
  source->Pause();
  const double paused = source->GetPosition();
  // The tolerance is a little over 5 ms, so a position that lags the clock by one such step still
  // passes. Later checks build on the paused value instead of 4.0, so that lag is not counted
  // twice.
  EXPECT_NEAR(paused, 4.0, 0.0051);
  fClock->Advance(3000);
  EXPECT_DOUBLE_EQ(source->GetPosition(), paused);
  source->Start();
  fClock->Advance(1000);
  EXPECT_NEAR(source->GetPosition(), paused + 1.0, 0.0051);
}

TEST_F(SilenceSourceClockTest, MarkersAndCueDataArePassedOnTheirTimes) {
  fItem->SetCuePosition(ptOutro, 2.0);
  fItem->SetCuePosition(ptFadeOut, 2.5);
  auto source = CreateInstanceObject<TSilenceAudioSource>(fInstance, fItem, 10.0);
  TTimedRecorder recorder(fInstance, source);
  auto given = CreateInstanceObject<TCueData>(fInstance);
  given->Add(CreateInstanceObject<TEOFWarningCueDataItem>(fInstance, 7.0));
  source->SetCueData(given);
  source->SetPosition(2.0);  // a marker right at the new position is not passed
  source->Start();
  // Playing from 2.0 s for 8000 ms reaches 10.0 s without passing it, so the end does not come
  // into this test.
  fClock->Advance(8000);
  EXPECT_TRUE(recorder.Ticks(MSG_AUDIOSOURCE_MARKER, ptOutro).empty());
  // Times count from the start at position 2.0: the marker at 2.5 s comes after 500 ms and the
  // warning at 7.0 s after 5000 ms. Both are sent on reaching their position, without the extra 5
  // ms that the end takes.
  EXPECT_EQ(Since(recorder.Ticks(MSG_AUDIOSOURCE_MARKER, ptFadeOut)), std::vector<int64_t>{500});
  EXPECT_EQ(Since(recorder.Ticks(MSG_AUDIOSOURCE_CUEDATA_EOFWARNING)), std::vector<int64_t>{5000});
}

TEST_F(SilenceSourceClockTest, ADurationChangeOfTheItemIsTaken) {
  auto source = CreateInstanceObject<TSilenceAudioSource>(fInstance, fItem, 10.0);
  fItem->SetDuration(3);
  // The new duration is expected only once pending messages have been handled; no time needs to
  // pass.
  fClock->RunUntilIdle();
  EXPECT_DOUBLE_EQ(source->GetDuration(), 3.0);
}

// ---------------------------------------------------------------- the slave source

class SlaveSourceTest : public SilenceSourceTest {
protected:
  std::shared_ptr<TRecordingSlave> fSlave = CreateInstanceObject<TRecordingSlave>(fInstance, fItem);

  std::shared_ptr<TTestSlaveSource> NewSlaveSource(bool iDisable = false) {
    auto source = CreateInstanceObject<TTestSlaveSource>(fInstance, fItem, 10.0, fSlave, iDisable);
    // Drops whatever building the source has already passed on, so the expected lists start with
    // the test's own operations.
    fSlave->Take();
    return source;
  }
};

TEST_F(SlaveSourceTest, PassesTheOperationsOnToItsSlave) {
  auto source = NewSlaveSource();
  auto sink = CreateInstanceObject<TNullAudioSink>(fInstance);
  // The cases run in order on one source and depend on each other: pause needs the earlier start,
  // for example. The clock stands still throughout, so neither the 2 s fade nor the duration ends
  // and adds a "stop" of its own.
  struct TCase {
    const char* Name;
    std::function<void()> Call;
    std::vector<std::string> Slave;
  } cases[] = {
      {"attach", [&] { source->Attach(sink); }, {"attach"}},
      {"start", [&] { source->Start(); }, {"start"}},
      {"volume", [&] { source->SetVolume(-3); }, {"volume -3.000000"}},
      {"amplification", [&] { source->SetAmplification(2); }, {"amplification 2.000000"}},
      {"tempo is not passed on", [&] { source->SetTempo(5); }, {}},
      {"position, but not to a slave that is not cueable", [&] { source->SetPosition(1); }, {}},
      {"options without the loop", [&] { source->SetOptions({asoLogging, asoLoop}); }, {"options 1"}},
      {"fade-out", [&] { source->FadeOut(2); }, {"fade 2.000000"}},
      {"pause", [&] { source->Pause(); }, {"pause"}},
      {"start again", [&] { source->Start(); }, {"start"}},
      {"stop", [&] { source->Stop(); }, {"stop"}},
      {"detach", [&] { source->Detach(); }, {"detach"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Call();
    EXPECT_EQ(fSlave->Take(), c.Slave);
  }
  // The same call as in the table, now with a cueable slave, does reach it, even though the source
  // has been stopped and detached by then.
  fSlave->Capabilities = {ascCueable};
  source->SetPosition(1.5);
  EXPECT_EQ(fSlave->Take(), std::vector<std::string>{"position 1.500000"});
}

TEST_F(SlaveSourceTest, CutsTheSlaveAtItsDuration) {
  auto source = NewSlaveSource();
  TTimedRecorder recorder(fInstance, source);
  source->Start();
  fClock->Advance(10005);
  EXPECT_EQ(Since(recorder.Ticks(MSG_AUDIOSOURCE_EOF)), std::vector<int64_t>{10005});
  // The slave has no end of its own here, so the source must stop it; otherwise it would play on
  // past the 10 s.
  EXPECT_EQ(fSlave->Take(), (std::vector<std::string>{"start", "stop"}));
  EXPECT_FALSE(source->GetIsPlaying());
}

TEST_F(SlaveSourceTest, EndsWhenItsSlaveEndsEarly) {
  auto source = NewSlaveSource();
  TTimedRecorder recorder(fInstance, source);
  source->Start();
  fClock->Advance(3000);
  fSlave->EndByItself();
  // Lets the slave's end reach the source with the clock still at 3000 ms, which is why that exact
  // tick is expected.
  fClock->RunUntilIdle();
  EXPECT_EQ(Since(recorder.Ticks(MSG_AUDIOSOURCE_EOF)), std::vector<int64_t>{3000});
  EXPECT_FALSE(source->GetIsPlaying());
  EXPECT_EQ(fSlave->Take(), (std::vector<std::string>{"start", "stop"}));
  // Goes on to 11000 ms, past the 10005 ms at which the source would have ended by its duration,
  // to show that the early end cancels the later one.
  fClock->Advance(8000);
  EXPECT_EQ(recorder.Ticks(MSG_AUDIOSOURCE_EOF).size(), 1u) << "its own end does not come again";
}

TEST_F(SlaveSourceTest, AFadeOfTheSlaveSourceStopsTheSlaveWhenItEnds) {
  auto source = NewSlaveSource();
  TTimedRecorder recorder(fInstance, source);
  source->Start();
  source->FadeOut(1);
  fClock->Advance(1005);
  EXPECT_EQ(recorder.Ticks(MSG_AUDIOSOURCE_ENDOFFADE).size(), 1u);
  // The slave gets the fade as well, but the stop comes from the source's own fade running out at
  // 1005 ms.
  EXPECT_EQ(fSlave->Take(), (std::vector<std::string>{"start", "fade 1.000000", "stop"}));
}

TEST_F(SlaveSourceTest, WithLoggingAndActionsDisabledOnlyTheSlaveHasThem) {
  auto source = NewSlaveSource(true);
  source->SetOptions({asoLogging, asoWorkActionLists});
  EXPECT_FALSE(source->Effective(asoLogging));
  EXPECT_FALSE(source->Effective(asoWorkActionLists));
  // The slave holds both options while the source itself acts on neither, so logging and action
  // lists are not done twice. Without the disable flag, the source below does act on its logging
  // option.
  EXPECT_EQ(fSlave->GetOptions(), (TAudioSourceOptions{asoLogging, asoWorkActionLists}));
  auto plain = NewSlaveSource(false);
  plain->SetOptions({asoLogging});
  EXPECT_TRUE(plain->Effective(asoLogging));
}

TEST_F(SlaveSourceTest, ShowsTheSlavesLevelsAndTitle) {
  fSlave->Levels = std::make_shared<TFlatLevels>();
  auto source = NewSlaveSource();
  EXPECT_EQ(source->GetLevelInfo(), fSlave->Levels);
  EXPECT_FALSE(source->GetCapabilities().Contains(ascDynamicTitle));
  fSlave->Capabilities = {ascDynamicTitle};
  EXPECT_TRUE(source->GetCapabilities().Contains(ascDynamicTitle));
  EXPECT_EQ(source->GetDynamicTitle(), "Now playing");
}

}  // namespace
}  // namespace skarvel::test
