/*
 * Checks how a message queue is served by the Qt event loop. Posting to a queue, from whichever
 * thread, leaves a wake-up pending for it; the handler runs later, when the GUI thread processes
 * events. A queue destroyed in between takes its wake-up with it.
 */
#include <thread>

#include "GUI/Framework/QtMessageLoop.h"
#include "GUIFixtures.h"

namespace skarvel::test {
namespace {

class QtMessageLoopTest : public GUITestBase {};

TEST_F(QtMessageLoopTest, MessagesFromAnotherThreadAreHandledOnTheGUIThread) {
  TVCLMessageQueue queue(fInstance, QtMessageLoop(), "TQtMessageLoopTest", false);
  std::vector<std::thread::id> handledOn;
  queue.SetOnMessage([&](const TMessageRec&) { handledOn.push_back(std::this_thread::get_id()); });
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i) fInstance.GetMessageDispatcher().PostMessage(queue.Handle(), 0, MSG_CHANGE);
  });
  // Joining first makes the checks below certain: all three messages are posted, yet none is
  // handled, because the GUI thread has not processed events since.
  poster.join();
  EXPECT_TRUE(handledOn.empty());  // nothing runs before the GUI thread's loop does
  EXPECT_TRUE(QtMessageLoop().HasPendingWakeup(&queue));
  DrainEvents();
  ASSERT_EQ(handledOn.size(), 3u);
  for (const auto& id : handledOn) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_FALSE(QtMessageLoop().HasPendingWakeup(&queue));
}

TEST_F(QtMessageLoopTest, WakeUpsOfAQueueThatWentAreDropped) {
  int handled = 0;
  {
    TVCLMessageQueue queue(fInstance, QtMessageLoop(), "TQtMessageLoopTest", false);
    queue.SetOnMessage([&](const TMessageRec&) { ++handled; });
    fInstance.GetMessageDispatcher().PostMessage(queue.Handle(), 0, MSG_CHANGE);
    EXPECT_TRUE(QtMessageLoop().HasPendingWakeup(&queue));
  }
  DrainEvents();  // the queued call finds no queue any more
  EXPECT_EQ(handled, 0);
  // A new queue, perhaps at the same address, gets only its own messages.
  TVCLMessageQueue next(fInstance, QtMessageLoop(), "TQtMessageLoopTest", false);
  // The handler counts into the same variable, so a message left over from the first queue would
  // show as a 1 here.
  next.SetOnMessage([&](const TMessageRec&) { ++handled; });
  DrainEvents();
  EXPECT_EQ(handled, 0);
  fInstance.GetMessageDispatcher().PostMessage(next.Handle(), 0, MSG_CHANGE);
  DrainEvents();
  EXPECT_EQ(handled, 1);
}

}  // namespace
}  // namespace skarvel::test
