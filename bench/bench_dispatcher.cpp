// Message throughput through the dispatcher into one shared-thread queue:
// posted messages per second with one and with four producer threads; and
// how often an idle dispatcher's threads wake (each wake is a thread switch
// that a playout streaming around the clock pays for nothing).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Classes/core/Clock.h"
#include "Classes/messages/MessageQueue.h"

#include "BenchInstance.h"

using namespace skarvel;

namespace {

using skarvel::bench::TBenchInstance;

void BM_PostThroughSharedQueue(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  constexpr int kPerProducer = 20000;
  TBenchInstance instance;
  auto queue = CreateMessageQueue(mqtDefault, instance, "TBench", false);
  std::atomic<int64_t> handled{0};
  std::mutex m;
  std::condition_variable done;
  int64_t target = 0;
  queue->SetOnMessage([&](const TMessageRec&) {
    if (handled.fetch_add(1) + 1 == target) {
      std::lock_guard<std::mutex> g(m);
      done.notify_all();
    }
  });
  auto data = MakeVariantArray({uint32_t(1)});
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> g(m);
      target = handled.load() + int64_t(producers) * kPerProducer;
    }
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
      threads.emplace_back([&] {
        for (int i = 0; i < kPerProducer; ++i)
          instance.GetMessageDispatcher().PostMessage(queue->Handle(), 1, MSG_CHANGE, data);
      });
    for (auto& t : threads) t.join();
    std::unique_lock<std::mutex> lock(m);
    done.wait(lock, [&] { return handled.load() >= target; });
  }
  state.SetItemsProcessed(state.iterations() * producers * kPerProducer);
}

void BM_BroadcastToSubscribers(benchmark::State& state) {
  TBenchInstance instance;
  std::vector<std::unique_ptr<TMessageQueue>> queues;
  for (int i = 0; i < 8; ++i) {
    queues.push_back(CreateMessageQueue(mqtDefault, instance, "TBench", false));
    queues.back()->SubscribeToMessage(MSG_SYSTEMLOG_LOG);
  }
  auto msg = TMessageRec::Create(1, MSG_SYSTEMLOG_LOG);
  for (auto _ : state) instance.GetMessageDispatcher().BroadcastMessage(msg);
  state.SetItemsProcessed(state.iterations());
  queues.clear();
}

// Voluntary thread switches of every thread of the process but the calling one.
uint64_t OtherThreadsSwitches() {
  uint64_t total = 0;
  const std::string self = std::to_string(gettid());
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stoull(line.substr(24));
  }
  return total;
}

// An instance's dispatcher with nothing to deliver, over three seconds: the
// wakes of its threads a second (the delay thread's among them).
void BM_IdleDispatcherWakes(benchmark::State& state) {
  TBenchInstance instance;
  auto queue = CreateMessageQueue(mqtDefault, instance, "TBench", false);
  Sleep(200);  // the threads have started and wait
  for (auto _ : state) {
    const uint64_t before = OtherThreadsSwitches();
    Sleep(3000);
    state.counters["wakes_per_s"] = static_cast<double>(OtherThreadsSwitches() - before) / 3.0;
  }
}

}  // namespace

BENCHMARK(BM_IdleDispatcherWakes)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PostThroughSharedQueue)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BroadcastToSubscribers);
BENCHMARK_MAIN();
