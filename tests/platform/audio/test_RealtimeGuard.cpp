// The mixing path neither allocates nor takes a lock that another thread may
// hold, checked while a mixer renders files, DSPs, effects, syncs, a split and
// a stream on user file procedures.
#include <future>
#include <thread>

#include "AudioTestSupport.h"
#include "FedFile.h"
#include "RealtimeGuard.h"
#include "Classes/core/Clock.h"
#include "platform/audio/Channel.h"
#include "platform/audio/SimDriver.h"

namespace skarvel::audio::test {
namespace {

void GuardHalve(HDSP, DWORD, void* iBuffer, DWORD iLength, void*) {
  auto* f = static_cast<float*>(iBuffer);
  for (DWORD i = 0; i < iLength / 4; ++i) f[i] *= 0.5f;
}

void Count(HSYNC, DWORD, DWORD, void* iUser) { ++*static_cast<int*>(iUser); }

std::string GuardFixture(const char* iName, const char* iSox) {
  if (!std::filesystem::exists(FixtureDir() / iName)) {
    EXPECT_TRUE(RunInFixtureDir(std::string("sox -n ") + iSox));
  }
  return (FixtureDir() / iName).string();
}

// Renders a mixer block by block as the output's thread does, with the file
// readers caught up before each block, under the guard.
std::map<std::string, int> RenderWatched(HSTREAM iMixer, int iBlocks, std::vector<float>* oHeard = nullptr) {
  RealtimeGuard guard;
  std::vector<float> block(480 * 2);
  for (int i = 0; i < iBlocks; ++i) {
    EXPECT_TRUE(detail::WaitFileReadersIdle());
    detail::RenderScope mixing;
    const DWORD got = ChannelGetData(iMixer, block.data(), static_cast<DWORD>(block.size() * 4));
    EXPECT_EQ(got, block.size() * 4);
    if (oHeard) oHeard->insert(oHeard->end(), block.begin(), block.end());
  }
  return guard.Seen();
}

// While it renders, a control thread keeps changing syncs, DSPs, effect
// parameters, a matrix, volumes and split read pointers, seeks the split's
// source and reads positions, states, lengths and tags.
TEST(RealtimeGuardTest, MixingFilesDspsSyncsAndASplitNeitherAllocatesNorLocks) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  const std::string sweep = GuardFixture("rt44.wav", "-r 44100 -c 2 -b 16 rt44.wav synth 1 sine 300-3000 vol 0.3");
  const std::string tone = GuardFixture("rt48.wav", "-r 48000 -c 2 -b 16 rt48.wav synth 0.3 sine 500 vol 0.3");
  HSTREAM mixer = MixerStreamCreate(48000, 2, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  // A resampled file looping by a sync, with a DSP, an effect and a slide.
  HSTREAM a = StreamCreateFile(sweep, 0, 0, STREAM_DECODE | SAMPLE_FLOAT | ASYNCFILE);
  Jump loop{1000 * 8};
  ChannelSetSync(a, SYNC_POS | SYNC_MIXTIME, 9000 * 8, Jump::Proc, &loop);
  int once = 0, ends = 0, slides = 0;
  ChannelSetSync(a, SYNC_POS | SYNC_ONETIME, 500 * 8, Count, &once);
  ChannelSetDSP(a, GuardHalve, nullptr, 1);
  HFX fx = ChannelSetFX(a, FX_VOLUME, 0);
  FXVolumeParam vol{0.5f, 1.0f, 0.1f, 0, FX_CHANALL};
  FXSetParameters(fx, &vol);
  ChannelSetSync(a, SYNC_SLIDE, 0, Count, &slides);
  ChannelSlideAttribute(a, ATTRIB_VOL, 0.25f, 50);
  // A file that ends, at the mixer's rate.
  HSTREAM b = StreamCreateFile(tone, 0, 0, STREAM_DECODE | SAMPLE_FLOAT | ASYNCFILE);
  ChannelSetSync(b, SYNC_END | SYNC_MIXTIME, 0, Count, &ends);
  // A split of a third file, its left channel only.
  HSTREAM c = StreamCreateFile(tone, 0, 0, STREAM_DECODE | SAMPLE_FLOAT | ASYNCFILE);
  const int left[] = {0, -1};
  HSTREAM split = SplitStreamCreate(c, STREAM_DECODE, left);
  // A recording pushed by a thread of its own while the mixer renders.
  HSTREAM rec = StreamCreate(48000, 2, STREAM_DECODE | SAMPLE_FLOAT, STREAMPROC_PUSH(), nullptr);
  // A user file looping by a sync: its seeks and reads never reach the
  // user's procedures on the mixing thread.
  FedFile userFile(ReadWholeFile(sweep));
  HSTREAM user = userFile.Open();
  Jump userLoop{2000 * 8};
  ChannelSetSync(user, SYNC_POS | SYNC_MIXTIME, 7000 * 8, Jump::Proc, &userLoop);
  ASSERT_TRUE(a && b && c && split && rec && user);
  ASSERT_TRUE(MixerStreamAddChannel(mixer, a, 0));
  ASSERT_TRUE(MixerStreamAddChannelEx(mixer, b, 0, 480 * 8, 0));
  ASSERT_TRUE(MixerStreamAddChannel(mixer, split, 0));
  ASSERT_TRUE(MixerStreamAddChannel(mixer, rec, MIXER_CHAN_MATRIX));
  ASSERT_TRUE(MixerStreamAddChannel(mixer, user, 0));

  constexpr int kBlocks = 60;  // 0.6 s: loops, the end, the slide's end
  std::thread recorder([rec] {
    std::vector<float> piece(100 * 2, 0.01f);
    for (int i = 0; i < kBlocks * 480 / 100; ++i) StreamPutData(rec, piece.data(), static_cast<DWORD>(piece.size() * 4));
  });
  std::atomic<bool> rendering{true};
  std::atomic<int> rounds{0};
  // A round per block: the mixer's DSP tells of each.
  std::atomic<uint32_t> blocks{0};
  ChannelSetDSP(mixer,
                [](HDSP, DWORD, void*, DWORD, void* iUser) {
                  auto* n = static_cast<std::atomic<uint32_t>*>(iUser);
                  n->fetch_add(1);
                  n->notify_all();
                },
                &blocks, 0);
  std::thread control([&] {
    int never = 0;
    const float swapped[] = {0, 1, 1, 0};
    DWORD length = 0;
    for (uint32_t seen = 0; rendering; seen = blocks.load()) {
      blocks.wait(seen);
      const HSYNC far = ChannelSetSync(a, SYNC_POS, 40000 * 8, Count, &never);
      const HDSP dsp = ChannelSetDSP(b, GuardHalve, nullptr, 2);
      EXPECT_TRUE(FXSetParameters(fx, &vol));
      EXPECT_TRUE(MixerChannelSetMatrix(rec, swapped));
      EXPECT_TRUE(ChannelSetAttribute(b, ATTRIB_VOL, 0.9f));
      EXPECT_NE(MixerChannelGetPosition(a, POS_BYTE), ~QWORD{0});
      ChannelIsActive(b);
      EXPECT_NE(ChannelGetLength(a, POS_BYTE), ~QWORD{0});
      ChannelGetTags(a, TAG_RIFF_INFO, &length);
      EXPECT_TRUE(ChannelSetPosition(c, 0, POS_BYTE));
      EXPECT_TRUE(SplitStreamReset(split));
      EXPECT_TRUE(ChannelRemoveDSP(b, dsp));
      EXPECT_TRUE(ChannelRemoveSync(a, far));
      ++rounds;
    }
    EXPECT_EQ(never, 0);
  });
  auto seen = RenderWatched(mixer, kBlocks);
  rendering = false;
  blocks.fetch_add(1);
  blocks.notify_all();
  control.join();
  recorder.join();
  EXPECT_GT(rounds.load(), 0);
  EXPECT_EQ(loop.Count, 3);
  EXPECT_EQ(once, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(slides, 1);
  EXPECT_GE(userLoop.Count, 2);
  EXPECT_EQ(userFile.CallsWhileRendering(), 0);
  const std::string list = [&] {
    std::string text;
    for (const auto& [what, n] : seen) text += what + " x" + std::to_string(n) + "\n";
    return text;
  }();
  EXPECT_EQ(seen.count("allocation"), 0u) << list;
  EXPECT_EQ(seen.count("free"), 0u) << list;
  // The only lock: the handle table where the first ChannelGetData finds the
  // mixer (later blocks, and callbacks, find their channels without it).
  for (const auto& entry : seen) EXPECT_EQ(entry.first, "lock: handle table") << list;
  EXPECT_EQ(seen["lock: handle table"], 1) << list;
  StreamFree(mixer);
  StreamFree(split);
  for (HSTREAM h : {a, b, c, rec, user}) StreamFree(h);
}

// The guard itself: a DSP that allocates and sets a sync on another channel
// is caught.
TEST(RealtimeGuardTest, CatchesAnAllocationAndALockInACallback) {
  Ramp ramp, other;
  HSTREAM mixer = MixerStreamCreate(44100, 1, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  HSTREAM s = ramp.Create();
  HSTREAM o = other.Create();
  MixerStreamAddChannel(mixer, s, 0);
  ChannelSetDSP(s,
                [](HDSP, DWORD, void*, DWORD, void* iUser) {
                  auto* leak = new std::vector<int>(100);
                  delete leak;
                  const HSTREAM other = *static_cast<HSTREAM*>(iUser);
                  ChannelRemoveSync(other, ChannelSetSync(other, SYNC_END, 0, Count, nullptr));
                },
                &o, 0);
  const auto seen = RenderWatched(mixer, 1);
  EXPECT_GE(seen.count("allocation"), 1u);
  EXPECT_GE(seen.count("free"), 1u);
  EXPECT_GE(seen.count("lock: channel control"), 1u);
  StreamFree(mixer);
  StreamFree(s);
  StreamFree(o);
}


// Volume and position calls of a control thread never wait for a render: a
// DSP that holds its block until they have returned does not hang.
TEST(ControlWithoutLocksTest, VolumeAndPositionCallsDoNotWaitForARender) {
  struct Held {
    std::promise<void> Entered, Release;
    std::atomic<bool> Released{false};
    int Blocks = 0;
  } held;
  Ramp ramp;
  HSTREAM h = ramp.Create(44100);
  ChannelSetDSP(h,
                [](HDSP, DWORD, void*, DWORD, void* iUser) {
                  auto* h = static_cast<Held*>(iUser);
                  if (h->Blocks++ != 1) return;
                  h->Entered.set_value();
                  auto released = h->Release.get_future();
                  h->Released = released.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
                },
                &held, 0);
  ReadFrames(h, 100, 1);
  std::thread renderer([&] { ReadFrames(h, 100, 1); });
  held.Entered.get_future().wait();
  // The render of frames 100..199 is under way and holds the channel.
  EXPECT_EQ(ChannelGetPosition(h, POS_BYTE), 100u * 4);
  EXPECT_TRUE(ChannelSetAttribute(h, ATTRIB_VOL, 0.0f));
  float v = -1;
  EXPECT_TRUE(ChannelGetAttribute(h, ATTRIB_VOL, &v));
  EXPECT_EQ(v, 0.0f);
  EXPECT_TRUE(ChannelSlideAttribute(h, ATTRIB_VOL, 1.0f, 100));
  EXPECT_TRUE(ChannelIsSliding(h, ATTRIB_VOL));
  held.Release.set_value();
  renderer.join();
  EXPECT_TRUE(held.Released);
  // The queued set and slide apply in order with the next block: a fade in from silence.
  auto d = ReadFrames(h, 4410, 1);
  ASSERT_EQ(d.size(), 4410u);
  EXPECT_LT(d[0], 1.0f) << "starts from the silence that was set";
  EXPECT_NEAR(d[2205] / (200 + 2205), 0.5f, 1e-3f);
  EXPECT_NEAR(d[4409], 200.0f + 4409, 1e-2f);
  EXPECT_FALSE(ChannelIsSliding(h, ATTRIB_VOL));
  EXPECT_EQ(ChannelGetPosition(h, POS_BYTE), (200u + 4410) * 4);
  StreamFree(h);
}

// The output renders from its published list: starting and stopping other
// channels does not wait for a render under way, nothing in the render
// allocates or locks but the rendered channels, and a channel that plays out
// with STREAM_AUTOFREE goes after the render.
TEST(ControlWithoutLocksTest, TheOutputsListChangesWithoutWaitingForARender) {
  auto clock = std::make_shared<TVirtualClock>();
  TClockScope scope(clock);
  SimDriver sim(*clock);
  struct Held {
    std::promise<void> Entered, Release;
    bool Released = false;
    int Blocks = 0;
  } held;
  Ramp a, b, c;
  b.Length = 441 * 5;  // 50 ms
  HSTREAM ha = StreamCreate(44100, 1, SAMPLE_FLOAT, Ramp::Proc, &a);
  HSTREAM hb = StreamCreate(44100, 1, SAMPLE_FLOAT | STREAM_AUTOFREE, Ramp::Proc, &b);
  HSTREAM hc = StreamCreate(44100, 1, SAMPLE_FLOAT, Ramp::Proc, &c);
  ChannelSetDSP(ha,
                [](HDSP, DWORD, void*, DWORD, void* iUser) {
                  auto* h = static_cast<Held*>(iUser);
                  if (h->Blocks++ != 0) return;
                  h->Entered.set_value();
                  h->Released = h->Release.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
                },
                &held, 0);
  ASSERT_TRUE(ChannelPlay(ha, false));
  ASSERT_TRUE(ChannelPlay(hb, false));
  std::map<std::string, int> seen;
  std::thread renderer([&] {
    RealtimeGuard guard;
    sim.Advance(100);
    seen = guard.Seen();
  });
  held.Entered.get_future().wait();
  // The render at 10 ms holds its first block.
  EXPECT_TRUE(ChannelPlay(hc, false));
  EXPECT_TRUE(ChannelStop(hc));
  EXPECT_TRUE(ChannelPlay(hc, false));
  held.Release.set_value();
  renderer.join();
  EXPECT_TRUE(held.Released);
  for (const auto& [what, n] : seen) ADD_FAILURE() << what << " x" << n;
  EXPECT_EQ(ChannelGetPosition(ha, POS_BYTE), 4410u * 4);
  EXPECT_EQ(ChannelGetPosition(hc, POS_BYTE), 3969u * 4) << "started at 10 ms";
  EXPECT_EQ(ChannelFlags(hb, 0, 0), 0xFFFFFFFFu) << "played out and freed itself";
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
  // Stopped, it stays where it was.
  ASSERT_TRUE(ChannelStop(hc));
  sim.Advance(50);
  EXPECT_EQ(ChannelGetPosition(hc, POS_BYTE), 3969u * 4);
  EXPECT_EQ(ChannelGetPosition(ha, POS_BYTE), 6615u * 4);
  StreamFree(ha);
  StreamFree(hc);
}

// A freed channel is not rendered again by a thread that read it before.
TEST(ControlWithoutLocksTest, ChannelGetDataFailsOnAFreedChannelItReadBefore) {
  Ramp ramp;
  HSTREAM h = ramp.Create();
  std::vector<float> buf(64);
  ASSERT_EQ(ChannelGetData(h, buf.data(), 256), 256u);
  StreamFree(h);
  EXPECT_EQ(ChannelGetData(h, buf.data(), 256), 0xFFFFFFFFu);
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
}

}  // namespace
}  // namespace skarvel::audio::test
