// The render-to-control path: rendering threads hand events to the
// instance's "AudioEvents" thread, which posts them as messages.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "Classes/TestInstance.h"
#include "Classes/core/Clock.h"
#include "Classes/core/SimpleThread.h"
#include "modules/BassAudio/BassEvents.h"
#include "platform/audio/Channel.h"
#include "platform/audio/RealtimeGuard.h"

namespace skarvel {
namespace {

struct TReceived {
  TMessageType Type;
  TObjectID Sender;
  std::vector<int64_t> Data;
  bool operator==(const TReceived&) const = default;
};

// An instance whose queue records what reaches it.
class EventsFixture {
public:
  explicit EventsFixture(test::TTestInstance& iInstance) : fInstance(iInstance) {
    fQueue = iInstance.Dispatcher().CreateQueue(
        [this](const TMessageRec& m) {
          TReceived r{m.MessageType, m.Sender, {}};
          for (size_t i = 0; i < m.DataCount(); ++i) r.Data.push_back(m.DataAt(i).AsInt64());
          std::lock_guard lock(fMutex);
          fReceived.push_back(std::move(r));
          fArrived.SetEvent();
        },
        false);
  }
  ~EventsFixture() { fInstance.Dispatcher().DeleteQueue(fQueue); }
  std::vector<TReceived> Received() {
    std::lock_guard lock(fMutex);
    return fReceived;
  }
  TMessageHandle Queue() const { return fQueue; }
  // On the real clock: waits until iCount messages arrived (false after 10 s).
  bool WaitForCount(size_t iCount) {
    for (;;) {
      if (Received().size() >= iCount) return true;
      if (!fArrived.WaitFor(10000)) return Received().size() >= iCount;
    }
  }

private:
  TEvent fArrived;
  test::TTestInstance& fInstance;
  TMessageHandle fQueue = 0;
  std::mutex fMutex;
  std::vector<TReceived> fReceived;
};

class BassEventsTest : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  test::TTestInstance fInstance;
  EventsFixture fTarget{fInstance};
};

TEST_F(BassEventsTest, EventsArriveInOrderWithTheirDataOnlyWhileWatched) {
  auto events = GetBassEvents(fInstance);
  EXPECT_EQ(GetBassEvents(fInstance), events);  // one per instance
  ASSERT_TRUE(events->PostFromRender(fTarget.Queue(), MSG_SILENCE_ALARM, 1, 42));
  // Nobody watches: the thread sleeps and the event waits in the ring.
  fClock->Advance(1000);
  EXPECT_TRUE(fTarget.Received().empty());

  auto watch = events->Watch();
  fClock->RunUntilIdle();  // the first watch wakes the thread
  EXPECT_EQ(fTarget.Received(), (std::vector<TReceived>{{MSG_SILENCE_ALARM, 0, {42}}}));

  events->PostFromRender(fTarget.Queue(), MSG_SILENCE_OK, 0, 5, 6, 77);
  events->PostFromRender(fTarget.Queue(), MSG_AUDIOSOURCE_MARKER, 2, -1, 1LL << 40, 78);
  EXPECT_EQ(fTarget.Received().size(), 1u);
  fClock->Advance(TBassEvents::kPollMs);
  EXPECT_EQ(fTarget.Received(), (std::vector<TReceived>{{MSG_SILENCE_ALARM, 0, {42}},
                                                         {MSG_SILENCE_OK, 77, {}},
                                                         {MSG_AUDIOSOURCE_MARKER, 78, {-1, 1LL << 40}}}));
  // An event for a queue that is gone is no fault.
  events->PostFromRender(0xFFFFFF, MSG_SILENCE_OK);
  fClock->Advance(TBassEvents::kPollMs);
  EXPECT_EQ(fTarget.Received().size(), 3u);
  EXPECT_TRUE(fInstance.Log().Entries().empty());
}

TEST_F(BassEventsTest, AFullRingDropsAndCountsAndTheThreadLogsTheCount) {
  auto events = GetBassEvents(fInstance);
  for (size_t i = 0; i < TBassEvents::kCapacity; ++i)
    ASSERT_TRUE(events->PostFromRender(fTarget.Queue(), MSG_TIMER, 1, static_cast<int64_t>(i)));
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(events->PostFromRender(fTarget.Queue(), MSG_TIMER, 1, -1));
  EXPECT_EQ(events->GetDroppedCount(), 5u);

  auto watch = events->Watch();
  fClock->RunUntilIdle();
  const auto received = fTarget.Received();
  ASSERT_EQ(received.size(), TBassEvents::kCapacity);
  for (size_t i = 0; i < received.size(); ++i) ASSERT_EQ(received[i].Data, std::vector<int64_t>{int64_t(i)});
  const auto log = fInstance.Log().Entries();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Category, lcWarning);
  EXPECT_EQ(log[0].Message, "5 audio events were dropped: the event ring was full");
  // The ring is usable again, and the count is logged once.
  EXPECT_TRUE(events->PostFromRender(fTarget.Queue(), MSG_TIMER, 1, 9999));
  fClock->Advance(TBassEvents::kPollMs);
  EXPECT_EQ(fTarget.Received().size(), TBassEvents::kCapacity + 1);
  EXPECT_EQ(fInstance.Log().Entries().size(), 1u);
}

TEST_F(BassEventsTest, PostingFromARenderNeitherAllocatesNorLocks) {
  auto events = GetBassEvents(fInstance);
  {
    audio::test::RealtimeGuard guard;
    audio::detail::RenderScope rendering;
    for (int i = 0; i < 100; ++i) events->PostFromRender(fTarget.Queue(), MSG_TIMER, 2, i, i);
    EXPECT_TRUE(guard.Seen().empty());
  }
  events->Flush();
  EXPECT_EQ(fTarget.Received().size(), 100u);
}

// The kernel's count of the times a thread was put to sleep and woken.
int64_t BassEventsContextSwitches(uint32_t iThreadID) {
  std::ifstream status("/proc/self/task/" + std::to_string(iThreadID) + "/status");
  int64_t total = 0;
  for (std::string line; std::getline(status, line);)
    if (line.find("ctxt_switches:") != std::string::npos) total += std::stoll(line.substr(line.find(':') + 1));
  return total;
}

// On the real clock the thread sleeps until a renderer posts: no rounds
// while sources that could post are merely installed, and whatever is posted
// arrives without a watch or a flush.
TEST(BassEventsWakeTest, TheThreadSleepsUntilARendererPostsAndThenPostsAtOnce) {
  test::TTestInstance instance;
  EventsFixture target(instance);
  auto events = GetBassEvents(instance);
  {
    auto watch = events->Watch();
    ASSERT_TRUE(events->PostFromRender(target.Queue(), MSG_SILENCE_ALARM, 1, 1));
    ASSERT_TRUE(target.WaitForCount(1));
    TThreadRef thread;  // registered once it runs
    ASSERT_TRUE(FindThreadByName("AudioEvents", thread));
    // Idle with a watch held: a thread that polls would wake every few ms.
    const int64_t before = BassEventsContextSwitches(thread.ID);
    ASSERT_GT(before, 0);
    Sleep(300);
    EXPECT_LE(BassEventsContextSwitches(thread.ID) - before, 2);
  }
  // Posting wakes the sleeping thread without allocating or locking, also
  // without a watch.
  {
    audio::test::RealtimeGuard guard;
    audio::detail::RenderScope rendering;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(events->PostFromRender(target.Queue(), MSG_SILENCE_OK, 1, 2 + i));
    EXPECT_TRUE(guard.Seen().empty());
  }
  ASSERT_TRUE(target.WaitForCount(4));
  EXPECT_EQ(target.Received().back(), (TReceived{MSG_SILENCE_OK, 0, {4}}));
}

// Several rendering threads post while the event thread takes: nothing is
// lost unless counted, and each thread's events keep their order.
TEST(BassEventsConcurrencyTest, ProducersAndTheConsumerRunTogether) {
  test::TTestInstance instance;  // on the real clock: the thread looks every few milliseconds
  EventsFixture target(instance);
  auto events = GetBassEvents(instance);
  auto watch = events->Watch();
  constexpr int kProducers = 4;
  constexpr int kEach = 20000;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) events->PostFromRender(target.Queue(), MSG_TIMER, 2, p, i);
    });
  // The test's thread takes too, beside the event thread.
  std::atomic<bool> done{false};
  std::thread taker([&] {
    while (!done) events->Flush();
  });
  for (auto& t : producers) t.join();
  done = true;
  taker.join();
  events->Flush();
  const auto received = target.Received();
  EXPECT_EQ(received.size() + events->GetDroppedCount(), size_t{kProducers} * kEach);
  std::vector<int64_t> last(kProducers, -1);
  for (const auto& r : received) {
    ASSERT_EQ(r.Data.size(), 2u);
    const auto p = static_cast<size_t>(r.Data[0]);
    ASSERT_LT(p, last.size());
    ASSERT_GT(r.Data[1], last[p]);
    last[p] = r.Data[1];
  }
}

}  // namespace
}  // namespace skarvel
