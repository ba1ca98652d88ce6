// Who owns a channel's render state: a seek waits for the block under way, a
// render never waits for anyone, a stalled resampled source resumes without
// a seam, splits on two threads share one ring without a lock, and what
// played out is freed away from the output's thread.
#include <cmath>
#include <future>
#include <thread>

#include "AudioTestSupport.h"
#include "Classes/core/Clock.h"
#include "Classes/core/SimpleThread.h"
#include "platform/audio/Channel.h"

namespace skarvel::audio::test {
namespace {

// A DSP that holds the block it runs in until released.
struct Holder {
  std::promise<void> Entered, Release;
  std::atomic<bool> Finished{false};
  std::atomic<int> Blocks{0};
  int HoldBlock = 0;
  static void Proc(HDSP, DWORD, void*, DWORD, void* iUser) {
    auto* h = static_cast<Holder*>(iUser);
    if (h->Blocks++ != h->HoldBlock) return;
    h->Entered.set_value();
    h->Release.get_future().wait_for(std::chrono::seconds(10));
    h->Finished = true;
  }
};

// Which comes first for a watched channel: a thread waiting for its claim,
// or the seek on it returning.
struct FirstOf {
  std::atomic<DWORD> Channel{0};
  std::atomic<bool> Told{false};
  std::promise<std::string> What;
  void Tell(const char* iWhat) {
    if (!Told.exchange(true)) What.set_value(iWhat);
  }
};
FirstOf* gFirst = nullptr;

TEST(ClaimTest, ASeekWaitsForTheBlockUnderWay) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  if (!std::filesystem::exists(FixtureDir() / "claim.wav")) {
    ASSERT_TRUE(RunInFixtureDir("sox -n -r 44100 -c 1 -b 16 claim.wav synth 1 sine 440"));
  }
  HSTREAM h = StreamCreateFile((FixtureDir() / "claim.wav").string(), 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  ASSERT_NE(h, 0u);
  Holder holder;
  ChannelSetDSP(h, Holder::Proc, &holder, 0);
  FirstOf first;
  first.Channel = h;
  gFirst = &first;
  detail::SetClaimWaitHook([](DWORD iChannel) {
    if (gFirst && iChannel == gFirst->Channel) gFirst->Tell("waits");
  });
  std::thread renderer([&] { ReadFrames(h, 100, 1); });
  holder.Entered.get_future().wait();
  auto seek = std::async(std::launch::async, [&] {
    const bool ok = ChannelSetPosition(h, 1000 * 4, POS_BYTE);
    const bool blockHadFinished = holder.Finished.load();
    first.Tell("returns");
    return std::make_pair(ok, blockHadFinished);
  });
  // The block is held until the seek has shown what it does: it must wait
  // for the block rather than return beside it. The bound only keeps a
  // broken build from hanging.
  auto what = first.What.get_future();
  const std::string firstSeen =
      what.wait_for(std::chrono::seconds(30)) == std::future_status::ready ? what.get() : "nothing";
  holder.Release.set_value();
  const auto [ok, blockHadFinished] = seek.get();
  renderer.join();
  detail::SetClaimWaitHook(nullptr);
  gFirst = nullptr;
  EXPECT_EQ(firstSeen, "waits");
  EXPECT_TRUE(ok);
  EXPECT_TRUE(blockHadFinished);
  EXPECT_EQ(ChannelGetPosition(h, POS_BYTE), 1000u * 4);
  EXPECT_EQ(ReadFrames(h, 10, 1).size(), 10u);
  EXPECT_EQ(ChannelGetPosition(h, POS_BYTE), 1010u * 4);
  StreamFree(h);
}

// A source held by another thread gives silence for the mixer's block and
// goes on afterwards from the frame it had reached; the other source plays on.
TEST(ClaimTest, AMixerDoesNotWaitForASourceHeldElsewhere) {
  Ramp held, free;
  free.Offset = 100000;
  HSTREAM mixer = MixerStreamCreate(44100, 1, STREAM_DECODE | SAMPLE_FLOAT);
  HSTREAM a = held.Create();
  HSTREAM b = free.Create();
  ASSERT_TRUE(MixerStreamAddChannel(mixer, a, 0));
  ASSERT_TRUE(MixerStreamAddChannel(mixer, b, 0));
  auto renderBlock = [&] {
    return std::async(std::launch::async, [&] {
      detail::RenderScope mixing;
      return ReadFrames(mixer, 100, 1);
    });
  };
  auto first = renderBlock().get();
  EXPECT_EQ(first[99], 99.0f + 100099.0f);
  auto channel = detail::Lookup(a);
  ASSERT_TRUE(channel->Claim(true));
  auto pending = renderBlock();
  ASSERT_EQ(pending.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the render waited";
  auto during = pending.get();
  channel->Release();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(during[static_cast<size_t>(i)], 100100.0f + i) << i;
  auto after = renderBlock().get();
  EXPECT_EQ(after[0], 100.0f + 100200.0f) << "the held source goes on from where it was";
  channel.reset();
  StreamFree(mixer);
  StreamFree(a);
  StreamFree(b);
}

// A push source at 44.1 kHz in a 48 kHz mixer, fed in pieces with the mixer
// read dry between them, sounds exactly as when it was fed at once.
TEST(ClaimTest, AStalledResampledSourceResumesWithoutASeam) {
  constexpr int kFrames = 44100 / 2;
  std::vector<float> sine(kFrames);
  for (int i = 0; i < kFrames; ++i) sine[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(i * 0.05));
  auto mix = [&](int iPieces) {
    HSTREAM mixer = MixerStreamCreate(48000, 1, STREAM_DECODE | SAMPLE_FLOAT | MIXER_END);
    HSTREAM push = StreamCreate(44100, 1, STREAM_DECODE | SAMPLE_FLOAT, STREAMPROC_PUSH(), nullptr);
    EXPECT_TRUE(MixerStreamAddChannel(mixer, push, 0));
    std::vector<float> out, block(480);
    const int per = kFrames / iPieces;
    for (int p = 0; p < iPieces; ++p) {
      const bool last = p == iPieces - 1;
      const int n = last ? kFrames - p * per : per;
      StreamPutData(push, sine.data() + p * per, static_cast<DWORD>(n * 4) | (last ? STREAMPROC_END : 0));
      for (;;) {
        const DWORD got = ChannelGetData(mixer, block.data(), static_cast<DWORD>(block.size() * 4));
        if (got == 0 || got == 0xFFFFFFFFu) break;  // stalled until the next piece, or ended
        out.insert(out.end(), block.begin(), block.begin() + got / 4);
      }
    }
    StreamFree(mixer);
    StreamFree(push);
    return out;
  };
  const auto whole = mix(1);
  const auto pieces = mix(7);
  ASSERT_GT(whole.size(), 23900u);
  ASSERT_EQ(pieces.size(), whole.size());
  for (size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(pieces[i], whole[i]) << "at frame " << i;
}

// Two splits read on two threads, both filling the ring: each gets every
// frame of the source once, in order, whole.
TEST(ClaimTest, SplitsOnTwoThreadsShareTheRingWithoutALock) {
  Ramp ramp;
  HSTREAM src = ramp.Create(48000);
  HSTREAM a = SplitStreamCreate(src, STREAM_DECODE | SAMPLE_FLOAT, nullptr);
  HSTREAM b = SplitStreamCreate(src, STREAM_DECODE | SAMPLE_FLOAT, nullptr);
  ASSERT_TRUE(a && b);
  constexpr size_t kFrames = 40000;  // within the ring: nothing may be lost
  auto read = [](HSTREAM iSplit, size_t iBlock) {
    std::vector<float> out, block(iBlock);
    while (out.size() < kFrames) {
      const DWORD got = ChannelGetData(iSplit, block.data(), static_cast<DWORD>(std::min(iBlock, kFrames - out.size()) * 4));
      if (got == 0xFFFFFFFFu) break;
      out.insert(out.end(), block.begin(), block.begin() + got / 4);
    }
    return out;
  };
  auto fa = std::async(std::launch::async, read, a, 97);
  auto fb = std::async(std::launch::async, read, b, 331);
  for (const auto& got : {fa.get(), fb.get()}) {
    ASSERT_EQ(got.size(), kFrames);
    for (size_t i = 0; i < kFrames; ++i) ASSERT_EQ(got[i], static_cast<float>(i)) << "at frame " << i;
  }
  EXPECT_LE(ramp.Next, static_cast<int64_t>(kFrames + 1024)) << "the source was read once for both";
  StreamFree(a);
  StreamFree(b);
  StreamFree(src);
}

// With the output's own thread, a stream made to free itself goes once it
// has played, freed by another thread than the output's.
TEST(ClaimTest, WhatPlayedOutIsFreedAwayFromTheOutputThread) {
  auto clock = std::make_shared<TVirtualClock>();
  TClockScope scope(clock);
  Ramp ramp;
  ramp.Length = 4410;
  HSTREAM h = StreamCreate(44100, 1, SAMPLE_FLOAT | STREAM_AUTOFREE, Ramp::Proc, &ramp);
  struct Freed {
    std::promise<std::string> Thread;
  } freed;
  ChannelSetSync(h, SYNC_FREE, 0,
                 [](HSYNC, DWORD, DWORD, void* u) { static_cast<Freed*>(u)->Thread.set_value(CurrentThreadName()); },
                 &freed);
  auto thread = freed.Thread.get_future();
  ASSERT_TRUE(ChannelPlay(h, false));
  clock->Advance(200);
  ASSERT_EQ(thread.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(thread.get(), "AudioFaultLog");
  detail::FlushFaults();  // the free that fired the sync has returned
  ChannelInfo info;
  EXPECT_FALSE(ChannelGetInfo(h, &info));
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
}

}  // namespace
}  // namespace skarvel::audio::test
