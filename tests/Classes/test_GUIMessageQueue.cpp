/*
 * Checks message queues that are served by a GUI loop instead of a thread of their own. A test
 * posts through the instance's dispatcher, and the handler runs later, inside ProcessEvents on the
 * test's own thread. The virtual clock makes timer polling repeatable without real waiting.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Classes/messages/GUIMessageQueue.h"
#include "TestInstance.h"

using namespace skarvel;
using skarvel::test::TTestInstance;

namespace {

class GUIQueueTest : public ::testing::Test {
protected:
  // The order of these members matters: the scope is built from the clock, and the instance and
  // the loop are created while it exists.
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  TTestInstance fInstance;
  TGUIMessageLoop fLoop;
  std::vector<int> fHandled;
  std::vector<std::string> fThreads;

  void Post(TMessageQueue& q, int v) {
    fInstance.GetMessageDispatcher().PostMessage(q.Handle(), 0, MSG_TIMER, MakeVariantArray({v}));
  }
};

}  // namespace

TEST_F(GUIQueueTest, MessagesAreHandledOnlyWhenTheGUIThreadRunsItsLoop) {
  TVCLMessageQueue q(fInstance, fLoop, "TForm", false);
  q.SetOnMessage([&](const TMessageRec& m) { fHandled.push_back(m.DataAt(0).AsInteger()); });
  Post(q, 1);
  Post(q, 2);
  EXPECT_TRUE(fHandled.empty());
  EXPECT_GT(fLoop.ProcessEvents(), 0);
  EXPECT_EQ(fHandled, (std::vector<int>{1, 2}));
}

TEST_F(GUIQueueTest, OnlyEMessageIsLoggedOtherExceptionsAreDropped) {
  TVCLMessageQueue q(fInstance, fLoop, "TForm", false);
  q.SetOnMessage([&](const TMessageRec& m) {
    int v = m.DataAt(0).AsInteger();
    // Value 1 leaves a log entry, value 2 leaves none, and value 3 shows that neither exception
    // stops the loop.
    if (v == 1) throw EMessage("Shown to the user");
    if (v == 2) throw std::runtime_error("dropped");
    fHandled.push_back(v);
  });
  Post(q, 1);
  Post(q, 2);
  Post(q, 3);
  fLoop.ProcessEvents();
  EXPECT_EQ(fHandled, std::vector<int>{3});
  auto log = fInstance.Log().Entries();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Message, "Shown to the user");
}

TEST_F(GUIQueueTest, PollingResumesWorkWithoutAWakeup) {
  TVCLMessageQueue q(fInstance, fLoop, "TForm", false, true);
  q.SetOnMessage([&](const TMessageRec& m) { fHandled.push_back(m.DataAt(0).AsInteger()); });
  Post(q, 1);
  fLoop.RemoveQueue(&q);  // the wake-up is lost
  // The timer is now the only way to the posted message, and it isn't due until the virtual clock
  // has advanced by 1000.
  fLoop.SetTimer(&q, 1000);
  fLoop.ProcessEvents();
  EXPECT_TRUE(fHandled.empty());
  fClock->Advance(1000);
  fLoop.ProcessEvents();
  EXPECT_EQ(fHandled, std::vector<int>{1});
}

TEST_F(GUIQueueTest, DestroyedQueueLeavesNoPendingWakeup) {
  auto q = std::make_unique<TVCLMessageQueue>(fInstance, fLoop, "TForm", false);
  Post(*q, 1);
  TVCLMessageQueue* raw = q.get();
  q.reset();
  // The raw pointer serves only as a key here, since its queue is already destroyed.
  EXPECT_FALSE(fLoop.HasPendingWakeup(raw));
  EXPECT_EQ(fLoop.ProcessEvents(), 0);
}
