// The hand-off from the MIDI driver's thread, and the module's use of it:
// what the driver's callback does must not allocate (nor lock), since with
// JACK it runs on the real-time process thread.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <new>
#include <thread>

#include "MidiTestSupport.h"
#include "modules/MIDI/MidiHandOff.h"

namespace {
// Allocations of the thread that counts, while it counts.
thread_local bool tMidiCountAllocations = false;
thread_local size_t tMidiAllocations = 0;
}  // namespace

// Counts, then allocates as the library's own does (its delete frees with free()).
void* operator new(std::size_t iSize) {
  if (tMidiCountAllocations) ++tMidiAllocations;
  if (void* p = std::malloc(iSize ? iSize : 1)) return p;
  throw std::bad_alloc();
}

using namespace skarvel;
using namespace skarvel::test;

namespace {

using TMidiMessages = std::vector<TMidiBytes>;

// What the hand-off thread delivers, and a gate that can hold it up.
class TMidiDeliveries {
public:
  void Deliver(std::span<const uint8_t> iMessage) {
    std::unique_lock lock(fMutex);
    fCond.wait(lock, [this] { return fOpen; });
    fMessages.emplace_back(iMessage.begin(), iMessage.end());
    fThreads.push_back(std::this_thread::get_id());
    fCond.notify_all();
  }
  void Dropped(uint64_t iCount) {
    std::lock_guard lock(fMutex);
    fDropped += iCount;
    fCond.notify_all();
  }
  void SetOpen(bool iOpen) {
    std::lock_guard lock(fMutex);
    fOpen = iOpen;
    fCond.notify_all();
  }
  bool WaitFor(size_t iCount) {
    std::unique_lock lock(fMutex);
    return fCond.wait_for(lock, std::chrono::seconds(10), [&] { return fMessages.size() >= iCount; });
  }
  TMidiMessages Messages() {
    std::lock_guard lock(fMutex);
    return fMessages;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard lock(fMutex);
    return fThreads;
  }
  uint64_t DroppedReported() {
    std::lock_guard lock(fMutex);
    return fDropped;
  }

private:
  std::mutex fMutex;
  std::condition_variable fCond;
  bool fOpen = true;
  TMidiMessages fMessages;
  std::vector<std::thread::id> fThreads;
  uint64_t fDropped = 0;
};

std::unique_ptr<TMidiHandOff> MidiHandOffTo(TMidiDeliveries& iTarget, size_t iCapacity) {
  return std::make_unique<TMidiHandOff>([&](std::span<const uint8_t> m) { iTarget.Deliver(m); },
                                        [&](uint64_t n) { iTarget.Dropped(n); }, "MIDI Test", iCapacity);
}

TMidiBytes MidiSysEx(size_t iSize, uint8_t iSeed) {
  TMidiBytes bytes(iSize, iSeed);
  bytes.front() = 0xF0;
  bytes.back() = 0xF7;
  return bytes;
}

}  // namespace

TEST(MidiHandOff, MessagesArriveWholeInOrderOnTheHandOffThreadAcrossTheRingsEnd) {
  TMidiDeliveries deliveries;
  // A small ring, so that messages of these sizes wrap around its end again and again.
  auto handOff = MidiHandOffTo(deliveries, 64);
  TMidiMessages sent;
  for (int i = 0; i < 200; ++i) sent.push_back(i % 3 ? TMidiBytes{0x90, uint8_t(i % 128), 100} : MidiSysEx(5 + i % 17, uint8_t(i)));
  std::thread driver([&] {
    for (const TMidiBytes& message : sent)
      while (!handOff->Push(message)) std::this_thread::yield();  // full: the test waits, the driver would drop
  });
  driver.join();
  ASSERT_TRUE(deliveries.WaitFor(sent.size()));
  EXPECT_EQ(deliveries.Messages(), sent);
  for (std::thread::id id : deliveries.Threads()) {
    EXPECT_NE(id, driver.get_id());
    EXPECT_NE(id, std::this_thread::get_id());
  }
}

TEST(MidiHandOff, AFullRingDropsAndTheCountIsReported) {
  TMidiDeliveries deliveries;
  auto handOff = MidiHandOffTo(deliveries, 64);
  deliveries.SetOpen(false);
  // The first is taken out at once and held at the gate; then 64 bytes hold nine
  // messages of 3 + 4 bytes, the rest is dropped.
  ASSERT_TRUE(handOff->Push(TMidiBytes{0x90, 0, 1}));
  ASSERT_FALSE(WaitForNetwork([&] { return deliveries.Messages().size() > 0; }, 0.1));
  size_t taken = 0;
  for (uint8_t i = 1; i < 20; ++i) taken += handOff->Push(TMidiBytes{0x90, i, 1});
  EXPECT_EQ(taken, 9u);
  EXPECT_EQ(handOff->DroppedCount(), 10u);
  EXPECT_FALSE(handOff->Push(MidiSysEx(61, 1))) << "larger than the ring";
  deliveries.SetOpen(true);
  ASSERT_TRUE(deliveries.WaitFor(10));
  // Space is free again.
  ASSERT_TRUE(handOff->Push(TMidiBytes{0xB0, 7, 1}));
  ASSERT_TRUE(deliveries.WaitFor(11));
  EXPECT_EQ(deliveries.Messages().back(), (TMidiBytes{0xB0, 7, 1}));
  EXPECT_TRUE(WaitForNetwork([&] { return deliveries.DroppedReported() == 11; }, 10));
}

TEST(MidiHandOff, PushingAllocatesNothing) {
  TMidiDeliveries deliveries;
  auto handOff = MidiHandOffTo(deliveries, 1024);
  const TMidiBytes note{0x90, 60, 100}, sysex = MidiSysEx(40, 3);
  tMidiAllocations = 0;
  tMidiCountAllocations = true;
  for (int i = 0; i < 10; ++i) handOff->Push(i % 2 ? note : sysex);
  tMidiCountAllocations = false;
  EXPECT_EQ(tMidiAllocations, 0u);
  EXPECT_TRUE(deliveries.WaitFor(10));
}

namespace {
class MidiModuleHandOffTest : public MidiTestBase {
protected:
  std::shared_ptr<TFakeMidiPorts::TState> fPorts = [] {
    auto state = std::make_shared<TFakeMidiPorts::TState>();
    state->Inputs = {"Keys"};
    return state;
  }();
  void SetUp() override { StartModule(std::make_unique<TFakeMidiPorts>(fPorts)); }
};
}  // namespace

TEST_F(MidiModuleHandOffTest, TheDriversCallbackAllocatesNothingAndTheMessagesStillArrive) {
  TMessageRecorder seen(fInstance, fModule);
  fModule->AcquireInputDevice(0);
  IMidiPorts::TReceive receive;
  {
    std::lock_guard lock(fPorts->Mutex);
    receive = fPorts->Open.at(0);
  }
  const TMidiBytes note{0x90, 60, 100}, sysex{0xF0, 0x7D, 0x01, 0xF7};
  tMidiAllocations = 0;
  tMidiCountAllocations = true;
  receive(note);
  receive(sysex);
  tMidiCountAllocations = false;
  EXPECT_EQ(tMidiAllocations, 0u);
  ASSERT_TRUE(WaitForNetwork([&] { return seen.Of(MSG_MIDI_MESSAGE).size() == 1 && seen.Of(MSG_MIDI_SYSEX).size() == 1; },
                             10, fClock.get()));
  EXPECT_EQ(seen.Of(MSG_MIDI_MESSAGE).at(0).Data.at(2).AsInteger(), 60);
  EXPECT_EQ(seen.Of(MSG_MIDI_SYSEX).at(0).Data.at(1).AsString(), std::string("\xF0\x7D\x01\xF7", 4));
  fModule->ReleaseInputDevice(0);
}
