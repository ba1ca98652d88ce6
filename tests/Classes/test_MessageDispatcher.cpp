#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "Classes/messages/MessageDispatcher.h"

using namespace skarvel;

namespace {

struct TReceived {
  TMessageHandle Queue;
  TMessageType Type;
  int Value;
  int64_t Tick;
};

// Real seconds that the delay thread may stay busy after the clock moved. A
// thread that keeps spinning (a message due now taken for a later one) then
// fails the test quickly instead of after the clock's long default.
constexpr int kStallSeconds = 2;

class DispatcherTest : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  TMessageDispatcher fDispatcher;
  std::mutex fMutex;
  std::vector<TReceived> fReceived;

  TMessageHandle NewQueue(bool iCatchAll = false) {
    auto slot = std::make_shared<TMessageHandle>(0);
    TMessageHandle h = fDispatcher.CreateQueue(
        [this, slot](const TMessageRec& m) {
          std::lock_guard<std::mutex> g(fMutex);
          fReceived.push_back({*slot, m.MessageType, m.DataAt(0).AsInteger(), TickCount64()});
        },
        iCatchAll);
    *slot = h;
    return h;
  }
  void Advance(int64_t iMilliseconds) { fClock->Advance(iMilliseconds, kStallSeconds); }
  static TMessageRec Msg(TMessageType t, int v) { return TMessageRec::Create(1, t, MakeVariantArray({v}), nullptr); }
  std::vector<TReceived> Received() {
    std::lock_guard<std::mutex> g(fMutex);
    return fReceived;
  }
  std::vector<int> Values() {
    std::vector<int> v;
    for (auto& r : Received()) v.push_back(r.Value);
    return v;
  }
};

}  // namespace

TEST_F(DispatcherTest, PostToUnknownOrDeletedHandleFails) {
  TMessageHandle h = NewQueue();
  EXPECT_LE(h, 2147483646u);
  EXPECT_TRUE(fDispatcher.PostMessage(h, Msg(MSG_TIMER, 1)));
  fDispatcher.DeleteQueue(h);
  EXPECT_FALSE(fDispatcher.PostMessage(h, Msg(MSG_TIMER, 2)));
  EXPECT_FALSE(fDispatcher.PostMessage(h ^ 1, Msg(MSG_TIMER, 3)));
  EXPECT_EQ(Values(), std::vector<int>{1});
}

TEST_F(DispatcherTest, BroadcastReachesSubscribersThenCatchAllQueues) {
  TMessageHandle sub = NewQueue();
  TMessageHandle other = NewQueue();
  TMessageHandle all = NewQueue(true);
  TMessageHandle both = NewQueue(true);
  fDispatcher.SubscribeToMessage(sub, MSG_CHANGE);
  fDispatcher.SubscribeToMessage(sub, MSG_CHANGE);  // twice: still once
  fDispatcher.SubscribeToMessage(other, MSG_TIMER);
  fDispatcher.SubscribeToMessage(both, MSG_CHANGE);
  fDispatcher.BroadcastMessage(Msg(MSG_CHANGE, 1));
  fDispatcher.BroadcastMessage(Msg(MSG_SYSTEMLOG_LOG, 2));  // no subscribers
  std::vector<std::pair<TMessageHandle, int>> got;
  for (auto& r : Received()) got.emplace_back(r.Queue, r.Value);
  std::vector<std::pair<TMessageHandle, int>> expected = {{sub, 1}, {both, 1}, {all, 1}, {both, 1}, {all, 2}, {both, 2}};
  EXPECT_EQ(got, expected);
}

TEST_F(DispatcherTest, DeletedSubscriberAndCatchAllGetNothingOthersStillDo) {
  TMessageHandle gone = NewQueue(true);
  TMessageHandle stays = NewQueue();
  fDispatcher.SubscribeToMessage(gone, MSG_CHANGE);
  fDispatcher.SubscribeToMessage(stays, MSG_CHANGE);
  fDispatcher.DeleteQueue(gone);
  fDispatcher.BroadcastMessage(Msg(MSG_CHANGE, 1));
  fDispatcher.BroadcastMessage(Msg(MSG_CHANGE, 2));
  for (auto& r : Received()) EXPECT_EQ(r.Queue, stays);
  EXPECT_EQ(Values(), (std::vector<int>{1, 2}));
}

TEST_F(DispatcherTest, DelayedMessagesArriveInDueOrderNeverEarly) {
  TMessageHandle h = NewQueue();
  const int64_t start = TickCount64();
  fDispatcher.PostMessageDelayed(h, 500, Msg(MSG_TICKER, 1));
  fDispatcher.PostMessageDelayed(h, 200, Msg(MSG_TICKER, 2));
  fDispatcher.PostMessageDelayed(h, 500, Msg(MSG_TICKER, 3));  // same due time: posting order
  fDispatcher.PostMessageDelayed(h, 2500, Msg(MSG_TICKER, 4));  // beyond one wait of the delay thread
  fDispatcher.PostMessageDelayed(h, 0, Msg(MSG_TICKER, 5));    // at once, like PostMessage
  EXPECT_EQ(Values(), std::vector<int>{5});
  Advance(199);
  EXPECT_EQ(Values(), std::vector<int>{5});
  ASSERT_NO_THROW(Advance(1)) << "the message due at this very tick was not delivered";
  EXPECT_EQ(Values(), (std::vector<int>{5, 2}));
  Advance(299);
  EXPECT_EQ(Values(), (std::vector<int>{5, 2}));
  Advance(5000);
  EXPECT_EQ(Values(), (std::vector<int>{5, 2, 1, 3, 4}));
  auto r = Received();
  EXPECT_EQ(r[0].Tick - start, 0);
  EXPECT_EQ(r[1].Tick - start, 200);
  EXPECT_EQ(r[2].Tick - start, 500);
  EXPECT_EQ(r[3].Tick - start, 500);
  EXPECT_EQ(r[4].Tick - start, 2500);
}

TEST_F(DispatcherTest, DelayedMessageToADeletedQueueIsDropped) {
  TMessageHandle h = NewQueue();
  TMessageHandle other = NewQueue();
  fDispatcher.PostMessageDelayed(h, 100, Msg(MSG_TICKER, 1));
  fDispatcher.PostMessageDelayed(other, 100, Msg(MSG_TICKER, 2));
  fDispatcher.DeleteQueue(h);
  Advance(100);
  EXPECT_EQ(Values(), std::vector<int>{2});
  EXPECT_EQ(fDispatcher.PendingDelayedMessages(), 0u);
}

TEST_F(DispatcherTest, PostsFromSeveralThreadsKeepEachProducersOrder) {
  TMessageHandle h = NewQueue();
  constexpr int kPerThread = 2000;
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerThread; ++i) fDispatcher.PostMessage(h, Msg(MSG_TIMER, p * kPerThread + i));
    });
  for (auto& t : producers) t.join();
  auto values = Values();
  ASSERT_EQ(values.size(), 4u * kPerThread);
  std::vector<int> last(4, -1);
  for (int v : values) {
    int p = v / kPerThread;
    EXPECT_GT(v, last[p]);
    last[p] = v;
  }
}

// Senders skip making a message nobody would get: the answer may never be no
// while a subscriber or catch-all queue is there, and turns no once the last
// one is gone and a broadcast has pruned it.
TEST_F(DispatcherTest, BroadcastReceiversFollowSubscriptionsAndCatchAllQueues) {
  EXPECT_FALSE(fDispatcher.HasBroadcastReceivers(MSG_CHANGE));
  TMessageHandle sub = NewQueue();
  fDispatcher.SubscribeToMessage(sub, MSG_CHANGE);
  EXPECT_TRUE(fDispatcher.HasBroadcastReceivers(MSG_CHANGE));
  EXPECT_FALSE(fDispatcher.HasBroadcastReceivers(MSG_TIMER));

  TMessageHandle all = NewQueue(true);
  EXPECT_TRUE(fDispatcher.HasBroadcastReceivers(MSG_TIMER));
  fDispatcher.DeleteQueue(all);
  EXPECT_FALSE(fDispatcher.HasBroadcastReceivers(MSG_TIMER));

  fDispatcher.DeleteQueue(sub);
  fDispatcher.BroadcastMessage(Msg(MSG_CHANGE, 1));  // prunes the deleted subscriber
  EXPECT_FALSE(fDispatcher.HasBroadcastReceivers(MSG_CHANGE));
  EXPECT_TRUE(Received().empty());

  TMessageHandle again = NewQueue();
  fDispatcher.SubscribeToMessage(again, MSG_CHANGE);
  EXPECT_TRUE(fDispatcher.HasBroadcastReceivers(MSG_CHANGE));
  fDispatcher.BroadcastMessage(Msg(MSG_CHANGE, 2));
  EXPECT_EQ(Values(), std::vector<int>{2});
}

// A dispatcher made on the real clock (a library a test fixture holds) while
// a test installs a virtual clock and restores the real one: its delay thread
// is woken by a delayed post, serves the message at its tick on the virtual
// clock, and ends when the dispatcher goes, wherever it waits by then.
TEST(DispatcherAcrossClocks, DelayThreadOfTheRealClockServesAndEndsUnderAVirtualOne) {
  using namespace std::chrono_literals;
  auto bounded = [](const std::function<bool()>& iDone) {
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!iDone() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(200us);
    return iDone();
  };
  auto dispatcher = std::make_unique<TMessageDispatcher>();
  auto clock = std::make_shared<TVirtualClock>(46000.0, 5000);
  SetClock(clock);
  std::promise<int64_t> served;
  auto servedAt = served.get_future();
  const TMessageHandle queue = dispatcher->CreateQueue([&](const TMessageRec&) { served.set_value(TickCount64()); }, false);
  dispatcher->PostMessageDelayed(queue, 200, TMessageRec::Create(1, MSG_TIMER, MakeVariantArray({1}), nullptr));
  // The post woke the thread; it waits for the message's tick on the virtual clock now.
  EXPECT_TRUE(bounded([&] { return clock->NextDeadline() == 5200; }));
  clock->Advance(200);
  ASSERT_EQ(servedAt.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(servedAt.get(), 5200);
  EXPECT_TRUE(bounded([&] { return clock->NextDeadline() == 65200; }));  // its longest wait, a minute, again on this clock
  SetClock(nullptr);
  auto ended = std::async(std::launch::async, [&] { dispatcher.reset(); });
  const bool endedAtOnce = ended.wait_for(10s) == std::future_status::ready;
  if (!endedAtOnce) clock->Advance(60000);  // releases a thread left waiting, so that the fault fails, not hangs
  ended.wait();
  EXPECT_TRUE(endedAtOnce);
}
