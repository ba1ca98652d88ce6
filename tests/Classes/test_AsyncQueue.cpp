#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "Classes/core/AsyncQueue.h"
#include "Classes/core/Interface.h"

using namespace skarvel;

namespace {

class AsyncQueueTest : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  std::mutex fMutex;
  std::vector<std::pair<int, int64_t>> fSeen;
};

}  // namespace

TEST_F(AsyncQueueTest, ItemsAreHandledInOrderAndAnUnhandledOneIsOfferedAgain) {
  TAsyncQueue<int> q(true, "Logger WorkerQueue");
  int refusals = 2;
  q.SetOnProcessItem([&](const int& item, bool& handled) {
    std::lock_guard<std::mutex> g(fMutex);
    fSeen.emplace_back(item, TickCount64());
    if (item == 2 && refusals > 0) {
      --refusals;
      handled = false;  // e.g. the target is unreachable: try again later
    }
  });
  const int64_t start = TickCount64();
  q.Enqueue(1);
  q.Enqueue(2);
  q.Enqueue(3);
  q.Start();
  fClock->RunUntilIdle();
  ASSERT_EQ(fSeen.size(), 2u);  // 1, then 2 refused; waits a second
  fClock->Advance(1000);
  fClock->Advance(1000);
  std::vector<std::pair<int, int64_t>> expected = {
      {1, start}, {2, start}, {2, start + 1000}, {2, start + 2000}, {3, start + 2000}};
  EXPECT_EQ(fSeen, expected);
  EXPECT_EQ(q.Count(), 0u);
}

TEST_F(AsyncQueueTest, AFailingHandlerDoesNotStopTheWorker) {
  TAsyncQueue<int> q(false, "Worker");
  std::string fault;
  SetThreadFaultHandler([&](const std::string&, const std::string& m) { fault = m; });
  q.SetOnProcessItem([&](const int& item, bool&) {
    if (item == 1) throw std::runtime_error("disk full");
    std::lock_guard<std::mutex> g(fMutex);
    fSeen.emplace_back(item, 0);
  });
  q.Enqueue(1);
  q.Enqueue(2);
  fClock->RunUntilIdle();
  SetThreadFaultHandler(nullptr);
  EXPECT_EQ(fault, "disk full");
  ASSERT_EQ(fSeen.size(), 1u);
  EXPECT_EQ(fSeen[0].first, 2);
}

TEST(DataWrapper, HoldsACopyOfTheRecord) {
  struct TInfo {
    std::string ID;
    int Value;
  };
  TInfo info{"State/On Air", 1};
  auto wrapped = WrapData(info);
  info.Value = 2;
  IInterfacePtr payload = wrapped;
  auto back = std::dynamic_pointer_cast<TDataWrapper<TInfo>>(payload);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetData().ID, "State/On Air");
  EXPECT_EQ(back->GetData().Value, 1);
}
