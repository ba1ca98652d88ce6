/*
 * Checks how a message queue passes posted messages to its handlers: on which thread, in what
 * order, with which batch marks, and what exceptions, destruction, delays and broadcasts do to it.
 * The tests post through the instance's dispatcher, and handlers on the queue threads write down
 * what they got for the test thread to compare. Time is virtual, so RunUntilIdle or Advance has to
 * come between posting and reading. Where messages must pile up first, a handler is held on a
 * promise and let go once the rest is posted.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>
#include <future>
#include <mutex>
#include <vector>

#include "Classes/messages/MessageQueue.h"
#include "TestInstance.h"

using namespace skarvel;
using skarvel::test::TTestInstance;

namespace {

struct THandled {
  int Value;
  int Remaining;
  bool BatchEnd;
  std::string Thread;
};

// Clock first: the instance's delay thread and the queues' threads start on it.
class QueueTest : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  TTestInstance fInstance;
  std::mutex fMutex;
  // Filled on the queue threads and read on the test thread, so it is touched only under fMutex.
  std::vector<THandled> fHandled;

  // The handler captures the fixture. The tests keep their queues in locals, which end before the
  // fixture's members do, so no handler can run on a fixture that is gone.
  void Record(TMessageQueue& q) {
    q.SetOnMessageEx([this](const TMessageRec& m, int remaining, bool batchEnd) {
      std::lock_guard<std::mutex> g(fMutex);
      fHandled.push_back({m.DataAt(0).AsInteger(), remaining, batchEnd, CurrentThreadName()});
    });
  }
  bool Post(TMessageQueue& q, int v, TMessageType t = MSG_TIMER) {
    // The sender 0x2A has no object behind it; it is there to be recognised as 000000000000002A in
    // the logged text of a failed message.
    return fInstance.GetMessageDispatcher().PostMessage(q.Handle(), 0x2A, t, MakeVariantArray({v}));
  }
  // Returns a copy, so that a test can walk the list without holding the lock the handlers need.
  std::vector<THandled> Handled() {
    std::lock_guard<std::mutex> g(fMutex);
    return fHandled;
  }
};

// Runs its tests once for each queue kind named in the instantiation below, so what they expect
// has to hold for shared threads and for a thread of the queue's own.
class QueueKindTest : public QueueTest, public ::testing::WithParamInterface<TMessageQueueType> {};

}  // namespace

TEST_P(QueueKindTest, SingleMessageEndsItsBatchOnTheQueuesThread) {
  auto q = CreateMessageQueue(GetParam(), fInstance, "TOwner", false);
  Record(*q);
  ASSERT_TRUE(Post(*q, 1));
  fClock->RunUntilIdle();
  auto h = Handled();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].Remaining, 0);
  EXPECT_TRUE(h[0].BatchEnd);
  // A queue with its own thread names it after the owner, while a shared thread is named after its
  // kind, whoever owns the queue.
  EXPECT_EQ(h[0].Thread, GetParam() == mqtThread ? "MessageThread TOwner"
                         : GetParam() == mqtAudio ? "DispatchThread Audio"
                                                  : "DispatchThread Default");
}

TEST_P(QueueKindTest, BatchEndsEveryThousandMessagesAndWhenEmpty) {
  auto q = CreateMessageQueue(GetParam(), fInstance, "TOwner", false);
  std::promise<void> gate, entered;
  auto gateFuture = gate.get_future().share();
  Record(*q);
  q->SetOnMessage([gateFuture, &entered](const TMessageRec& m) {
    // Only the first message has this type. The value messages must pass straight through, since
    // setting the promise a second time would throw.
    if (m.MessageType != MSG_NONE) return;
    entered.set_value();
    gateFuture.wait();  // hold the consumer while the rest is queued
  });
  Post(*q, -1, MSG_NONE);
  // Filling the queue before the consumer has taken -1 would let that message count towards the
  // first thousand and shift every batch end by one.
  entered.get_future().wait();
  for (int i = 1; i <= 2500; ++i) Post(*q, i);
  gate.set_value();
  fClock->RunUntilIdle();
  auto h = Handled();
  ASSERT_EQ(h.size(), 2501u);
  std::vector<int> ends;
  for (auto& e : h)
    if (e.BatchEnd) ends.push_back(e.Value);
  // -1 was taken while nothing else waited, so it ends a batch of its own. Counting then starts
  // anew: the 1000th and 2000th messages end full batches, and 2500 ends the last one because the
  // queue is empty.
  EXPECT_EQ(ends, (std::vector<int>{-1, 1000, 2000, 2500}));
  // Remaining leaves out the message being handled: with 2500 waiting, the first of them sees
  // 2499.
  EXPECT_EQ(h[1].Remaining, 2499);
  EXPECT_EQ(h.back().Remaining, 0);
}

TEST_P(QueueKindTest, HandlerExceptionsAreLoggedAndTheNextMessageIsHandled) {
  auto q = CreateMessageQueue(GetParam(), fInstance, "TPlaylist", false);
  Record(*q);
  q->SetOnMessage([](const TMessageRec& m) {
    int v = m.DataAt(0).AsInteger();
    // An EMessage is logged with its bare text. Other exceptions, like the one for 2, are logged
    // with message type, sender, data and the name of the queue's owner.
    if (v == 1) throw EMessage("The file is missing.");
    if (v == 2) throw std::runtime_error("index out of range");
  });
  Post(*q, 1);
  Post(*q, 2);
  Post(*q, 3);
  fClock->RunUntilIdle();
  auto log = fInstance.Log().Entries();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].Category, lcError);
  EXPECT_EQ(log[0].Message, "The file is missing.");
  EXPECT_EQ(log[1].Category, lcError);
  EXPECT_EQ(log[1].Message, "Exception in passing MSG_TIMER 000000000000002A 00000002 to TPlaylist: index out of range");
  auto h = Handled();  // the ex-handler runs after the plain one, so only 3 reached it
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].Value, 3);
  EXPECT_FALSE(std::filesystem::exists(fInstance.GetRootFolder() + "bugreport.txt"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, QueueKindTest, ::testing::Values(mqtDefault, mqtAudio, mqtThread),
                         [](const auto& info) {
                           return std::string(info.param == mqtThread  ? "OwnThread"
                                              : info.param == mqtAudio ? "SharedAudio"
                                                                       : "SharedDefault");
                         });

TEST_F(QueueTest, DebugModeSavesABugReportForUnexpectedExceptions) {
  fInstance.SetOptions({goDebugMode});
  auto q = CreateMessageQueue(mqtThread, fInstance, "TOwner", false);
  q->SetOnMessage([](const TMessageRec&) { throw std::logic_error("broken"); });
  Post(*q, 1);
  fClock->RunUntilIdle();
  const std::string report = fInstance.GetRootFolder() + "bugreport.txt";
  auto log = fInstance.Log().Entries();
  // The first entry is the exception itself, the second tells where the report went.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].Message, "Bug report saved as " + report);
  EXPECT_TRUE(std::filesystem::exists(report));
}

TEST_F(QueueTest, SharedThreadServesAllItsQueuesInPostingOrder) {
  auto a = CreateMessageQueue(mqtDefault, fInstance, "TA", false);
  auto b = CreateMessageQueue(mqtDefault, fInstance, "TB", false);
  Record(*a);
  Record(*b);
  std::promise<void> gate;
  auto gateFuture = gate.get_future().share();
  // Holding the thread on the first message lets the other four queue up in mixed order. A thread
  // that emptied one queue after the other would give 1, 4, 2, 3 instead of 1, 2, 3, 4.
  a->SetOnMessage([gateFuture](const TMessageRec& m) {
    if (m.MessageType == MSG_NONE) gateFuture.wait();
  });
  Post(*a, 0, MSG_NONE);
  Post(*a, 1);
  Post(*b, 2);
  Post(*b, 3);
  Post(*a, 4);
  gate.set_value();
  fClock->RunUntilIdle();
  std::vector<int> order;
  for (auto& h : Handled()) order.push_back(h.Value);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(QueueTest, DestroyingAQueueDiscardsWaitingMessages) {
  auto keep = CreateMessageQueue(mqtDefault, fInstance, "TKeep", false);
  auto q = CreateMessageQueue(mqtDefault, fInstance, "TGone", false);
  Record(*keep);
  Record(*q);
  std::promise<void> gate;
  auto gateFuture = gate.get_future().share();
  keep->SetOnMessage([gateFuture](const TMessageRec&) { gateFuture.wait(); });
  Post(*keep, 1);  // occupies the shared thread
  Post(*q, 2);
  Post(*q, 3);
  const TMessageHandle old = q->Handle();
  EXPECT_EQ(q->PendingMessages(), 2u);
  // This returns although the shared thread is still held by the other queue's handler:
  // destruction waits for a handler of its own queue, not for the whole thread.
  q.reset();
  gate.set_value();
  fClock->RunUntilIdle();
  EXPECT_FALSE(fInstance.GetMessageDispatcher().PostMessage(old, 0, MSG_TIMER));
  auto h = Handled();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].Value, 1);
}

TEST_F(QueueTest, DestroyingASharedQueueWaitsForItsRunningHandler) {
  auto q = CreateMessageQueue(mqtDefault, fInstance, "TSlow", false);
  std::promise<void> entered, release;
  auto releaseFuture = release.get_future().share();
  std::atomic<bool> finished{false};
  q->SetOnMessage([&, releaseFuture](const TMessageRec&) {
    entered.set_value();
    releaseFuture.wait();
    finished = true;
  });
  Post(*q, 1);
  entered.get_future().wait();
  // The release has to come from another thread, because the reset below blocks this one until the
  // handler has returned.
  std::thread releaser([&] { release.set_value(); });
  q.reset();  // must not return before the handler is done with the queue
  EXPECT_TRUE(finished);
  releaser.join();
}

TEST_F(QueueTest, DelayedMessageReachesTheQueueAtItsTime) {
  auto q = CreateMessageQueue(mqtDefault, fInstance, "TOwner", false);
  std::vector<int64_t> at;
  std::mutex m;
  q->SetOnMessage([&](const TMessageRec&) {
    std::lock_guard<std::mutex> g(m);
    at.push_back(TickCount64());
  });
  const int64_t start = TickCount64();
  fInstance.GetMessageDispatcher().PostMessageDelayed(q->Handle(), 0, 250, MSG_TICKER);
  // One millisecond short of the delay, nothing may have arrived; the next one makes it due, and
  // the handler reads exactly start + 250.
  fClock->Advance(249);
  EXPECT_TRUE(at.empty());
  fClock->Advance(1);
  ASSERT_EQ(at.size(), 1u);
  EXPECT_EQ(at[0] - start, 250);
}

TEST_F(QueueTest, SubscribedAndCatchAllQueuesReceiveBroadcasts) {
  auto sub = CreateMessageQueue(mqtDefault, fInstance, "TSub", false);
  auto all = CreateMessageQueue(mqtThread, fInstance, "TAll", true);
  Record(*sub);
  Record(*all);
  sub->SubscribeToMessage(MSG_INSTANCE_STARTUP);
  fInstance.GetMessageDispatcher().BroadcastMessage(
      TMessageRec::Create(0, MSG_INSTANCE_STARTUP, MakeVariantArray({7}), nullptr));
  fInstance.GetMessageDispatcher().BroadcastMessage(
      TMessageRec::Create(0, MSG_INSTANCE_SHUTDOWN, MakeVariantArray({8}), nullptr));
  fClock->RunUntilIdle();
  // The two queues run on different threads and may record in either order, so the results are
  // compared as a multiset. The catch-all queue gets both broadcasts, the subscriber just the type
  // it asked for.
  std::multiset<std::pair<std::string, int>> got;
  for (auto& h : Handled()) got.insert({h.Thread, h.Value});
  std::multiset<std::pair<std::string, int>> expected = {
      {"DispatchThread Default", 7}, {"MessageThread TAll", 7}, {"MessageThread TAll", 8}};
  EXPECT_EQ(got, expected);
}
