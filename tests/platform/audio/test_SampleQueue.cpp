// The queue between a network or recording thread and the renderer: what
// one thread pushes in pieces of any size, the other takes in order, across
// many chunks recycled on the way.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/audio/SampleQueue.h"

namespace skarvel::audio::detail {
namespace {

TEST(SampleQueueTest, ConcurrentPiecesArriveInOrderAcrossRecycledChunks) {
  SampleQueue queue(100);  // small chunks: many links and reuses
  constexpr size_t kTotal = 200000;
  std::thread producer([&] {
    size_t next = 0, piece = 1;
    while (next < kTotal) {
      const size_t n = std::min(kTotal - next, piece);
      // Keeps at most a few chunks queued, so that chunks are recycled.
      while (queue.Size() > 300) std::this_thread::yield();
      queue.PushWith(n, [next](size_t i) { return static_cast<float>(next + i); });
      next += n;
      piece = piece % 157 + 1;
    }
  });
  std::vector<float> got;
  got.reserve(kTotal);
  std::vector<float> buf(73);
  while (got.size() < kTotal) {
    const size_t n = queue.Pop(buf.data(), buf.size() - got.size() % 7);
    got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
  }
  producer.join();
  EXPECT_EQ(queue.Size(), 0u);
  size_t wrong = 0;
  for (size_t i = 0; i < kTotal; ++i) wrong += got[i] != static_cast<float>(i);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(queue.Popped(), kTotal);
}

TEST(SampleQueueTest, ClearDropsWhatIsQueuedAndRestartCountsFromZero) {
  SampleQueue queue(64);
  std::vector<float> in(150, 1.0f), out(200);
  queue.Push(in.data(), in.size());
  EXPECT_EQ(queue.Pop(out.data(), 10), 10u);
  queue.Clear();
  EXPECT_EQ(queue.Size(), 0u);
  EXPECT_EQ(queue.Pop(out.data(), out.size()), 0u);
  queue.Restart();
  in.assign(100, 2.0f);
  queue.Push(in.data(), in.size());
  EXPECT_EQ(queue.Size(), 100u);
  EXPECT_EQ(queue.Pop(out.data(), out.size()), 100u);
  EXPECT_EQ(out[99], 2.0f);
  EXPECT_EQ(queue.Popped(), 100u);
}

}  // namespace
}  // namespace skarvel::audio::detail
