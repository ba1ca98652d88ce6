// Syncs at exact frames, loops made by syncs, DSP and effect chains, slides,
// and the user streams that feed them.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "AudioTestSupport.h"
#include "Classes/core/Clock.h"
#include "platform/audio/SimDriver.h"

namespace skarvel::audio::test {
namespace {

// The stream's callback works on iRamp, which must therefore outlive the handle. The check is an
// EXPECT because an ASSERT can only stand in a function that returns void.
HSTREAM MakeRamp(Ramp& iRamp, DWORD iChans = 1) {
  iRamp.Chans = iChans;
  HSTREAM h = iRamp.Create();
  EXPECT_NE(h, 0u);
  return h;
}

// Records the first value of every block a DSP sees.
struct BlockLog {
  // On a mono ramp frame n holds the value n, so a block's first value tells at which frame the
  // block began.
  std::vector<float> Starts;
  static void Proc(HDSP, DWORD, void* b, DWORD l, void* u) {
    // An empty block has no first value to read. The cast to float also holds for 16-bit channels,
    // whose DSPs see floats.
    if (l) static_cast<BlockLog*>(u)->Starts.push_back(*static_cast<float*>(b));
  }
};

TEST(SyncTest, PositionSyncFiresAtItsExactFrameAndSplitsTheBlock) {
  Ramp ramp;
  HSTREAM h = MakeRamp(ramp);
  struct Hit {
    std::vector<QWORD> Positions;
    DWORD Handle;
  } hit;
  hit.Handle = h;
  // Positions are in bytes: frame 1000 of mono floats is byte 4000. With SYNC_MIXTIME the callback
  // runs in the middle of rendering, so the position it reads is the sync's own and not the end of
  // the 4096-frame read.
  HSYNC s = ChannelSetSync(h, SYNC_POS | SYNC_MIXTIME, 1000 * 4,
                           [](HSYNC, DWORD, DWORD, void* u) {
                             auto* hit = static_cast<Hit*>(u);
                             hit->Positions.push_back(ChannelGetPosition(hit->Handle, POS_BYTE));
                           },
                           &hit);
  ASSERT_NE(s, 0u);
  BlockLog log;
  ChannelSetDSP(h, BlockLog::Proc, &log, 0);
  auto data = ReadFrames(h, 4096, 1);
  ASSERT_EQ(data.size(), 4096u);
  ASSERT_EQ(hit.Positions.size(), 1u);
  EXPECT_EQ(hit.Positions[0], 1000u * 4);
  // The first read was cut at the sync: the DSP saw frames 0..999, then 1000..
  ASSERT_GE(log.Starts.size(), 2u);
  EXPECT_EQ(log.Starts[0], 0.0f);
  EXPECT_EQ(log.Starts[1], 1000.0f);
  for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(data[i], static_cast<float>(i));
  // Not again while playing on.
  ReadFrames(h, 4096, 1);
  EXPECT_EQ(hit.Positions.size(), 1u);
  StreamFree(h);
}

// A sync set at the frame where the channel stands fires there, and does
// not make the syncs that fired there already fire again.
TEST(SyncTest, ASyncSetAtTheCurrentFrameFiresOnceAndAloneThere) {
  Ramp ramp;
  HSTREAM h = MakeRamp(ramp);
  struct Counts {
    HSTREAM Channel = 0;
    int First = 0, Second = 0;
  } counts;
  counts.Channel = h;
  ChannelSetSync(h, SYNC_POS | SYNC_MIXTIME, 100 * 4,
                 [](HSYNC, DWORD, DWORD, void* u) {
                   auto* c = static_cast<Counts*>(u);
                   // A repeated first sync must be counted but must not set another second one,
                   // which would blur the two counts.
                   if (++c->First > 1) return;
                   // Set from the first one's callback, at the very same frame.
                   ChannelSetSync(c->Channel, SYNC_POS | SYNC_MIXTIME, 100 * 4,
                                  [](HSYNC, DWORD, DWORD, void* v) { ++static_cast<Counts*>(v)->Second; }, c);
                 },
                 &counts);
  ReadFrames(h, 300, 1);
  EXPECT_EQ(counts.First, 1);
  EXPECT_EQ(counts.Second, 1);
  StreamFree(h);
}

// Records where a channel stands each time a sync fires; a sync set from a
// callback (at Ahead frames past the firing one) is recorded too.
struct PositionLog {
  HSTREAM Channel = 0;
  // Turns byte positions into frames: 4 for mono floats, 2 for mono 16-bit, 8 for stereo floats.
  // It must fit the channel, or Frames holds wrong numbers.
  DWORD BytesPerFrame = 4;
  int64_t Ahead = 0;  // 0: the callback sets nothing
  std::vector<QWORD> Frames;
  static void Proc(HSYNC, DWORD, DWORD, void* u) {
    auto* log = static_cast<PositionLog*>(u);
    const QWORD at = ChannelGetPosition(log->Channel, POS_BYTE);
    log->Frames.push_back(at / log->BytesPerFrame);
    if (log->Ahead == 0) return;
    const QWORD next = at + static_cast<QWORD>(log->Ahead) * log->BytesPerFrame;
    // Cleared before the new sync is set, as that one runs this same Proc on the same log;
    // otherwise each firing would set a further sync, without end.
    log->Ahead = 0;
    ChannelSetSync(log->Channel, SYNC_POS | SYNC_MIXTIME, next, Proc, log);
  }
};

// A sync one frame ahead of the channel: set before the first render,
// between two renders (also of a 16-bit channel, whose frames are two bytes
// a sample) and from a callback, for the frame right after its own.
TEST(SyncTest, ASyncOnTheVeryNextFrameFiresThere) {
  struct TCase {
    std::string Name;
    DWORD Flags;
    size_t ReadBefore;  // frames rendered before the sync is set
    int64_t FromCallback;
  } cases[] = {
      {"before the first render", SAMPLE_FLOAT, 0, 0},
      {"between two renders", SAMPLE_FLOAT, 100, 0},
      {"between two renders, 16-bit", 0, 100, 0},
      {"from a callback", SAMPLE_FLOAT, 100, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Ramp ramp;
    const bool floats = (c.Flags & SAMPLE_FLOAT) != 0;
    // Only positions matter in the 16-bit case, so silence is enough. The length is in bytes,
    // hence the fill by char.
    auto silence16 = [](HSTREAM, void* b, DWORD l, void*) -> DWORD {
      std::fill_n(static_cast<char*>(b), l, 0);
      return l;
    };
    HSTREAM h = floats ? StreamCreate(44100, 1, STREAM_DECODE | c.Flags, Ramp::Proc, &ramp)
                       : StreamCreate(44100, 1, STREAM_DECODE | c.Flags, silence16, nullptr);
    ASSERT_NE(h, 0u);
    PositionLog log;
    log.Channel = h;
    log.BytesPerFrame = floats ? 4 : 2;
    log.Ahead = c.FromCallback;
    std::vector<char> buffer(c.ReadBefore * log.BytesPerFrame);
    // The case before the first render must not touch the channel at all, not even with a read of
    // 0 bytes.
    if (!buffer.empty()) {
      ASSERT_EQ(ChannelGetData(h, buffer.data(), static_cast<DWORD>(buffer.size())), buffer.size());
    }
    const QWORD here = ChannelGetPosition(h, POS_BYTE);
    ASSERT_EQ(here, c.ReadBefore * log.BytesPerFrame);
    // From a callback: a first sync where the channel stands sets the one ahead.
    const QWORD first = c.FromCallback ? here : here + log.BytesPerFrame;
    ASSERT_NE(ChannelSetSync(h, SYNC_POS | SYNC_MIXTIME, first, PositionLog::Proc, &log), 0u);
    buffer.assign(10 * log.BytesPerFrame, 0);
    ASSERT_EQ(ChannelGetData(h, buffer.data(), static_cast<DWORD>(buffer.size())), buffer.size());
    // With 100 frames read before, the sync belongs at frame 101. From a callback, the helper sync
    // at 100 is logged first, giving {100, 101}. Before the first render the only entry is 1.
    const QWORD next = c.ReadBefore + 1;
    const std::vector<QWORD> expected = c.FromCallback ? std::vector<QWORD>{next - 1, next} : std::vector<QWORD>{next};
    EXPECT_EQ(log.Frames, expected);
    StreamFree(h);
  }
}

// The same inside a mixer's step (also of a resampled source, whose decoded
// position runs ahead of what is heard) and on the output.
TEST(SyncTest, ASyncOnTheVeryNextFrameFiresInAMixerAndOnTheOutput) {
  for (const DWORD sourceRate : {48000u, 44100u}) {
    SCOPED_TRACE("source at " + std::to_string(sourceRate));
    HSTREAM mixer = MixerStreamCreate(48000, 1, STREAM_DECODE | SAMPLE_FLOAT);
    Ramp ramp;
    HSTREAM source = ramp.Create(sourceRate);
    ASSERT_TRUE(MixerStreamAddChannel(mixer, source, 0));
    ASSERT_EQ(ReadFrames(mixer, 100, 1).size(), 100u);
    PositionLog log;
    log.Channel = source;
    // At 44100 Hz the 100 mixed frames use up about 92 source frames, but more may be decoded
    // already. The sync is therefore placed one frame past the decoded position; a place counted
    // from what is heard could already lie behind the decoder.
    const QWORD decoded = MixerChannelGetPosition(source, POS_DECODE);
    ASSERT_NE(MixerChannelSetSync(source, SYNC_POS | SYNC_MIXTIME, decoded + 4, PositionLog::Proc, &log), 0u);
    ASSERT_EQ(ReadFrames(mixer, 100, 1).size(), 100u);
    EXPECT_EQ(log.Frames, std::vector<QWORD>{decoded / 4 + 1});
    StreamFree(mixer);
    StreamFree(source);
  }

  // On the virtual clock time moves only by Advance, so 100 ms give exactly 4410 frames at 44100
  // Hz and the next frame can be named as 4411.
  auto clock = std::make_shared<TVirtualClock>();
  TClockScope scope(clock);
  SimDriver sim(*clock);
  Ramp ramp;
  // Without STREAM_DECODE this channel is rendered by the output and not by reads from the test.
  HSTREAM playing = StreamCreate(44100, 1, SAMPLE_FLOAT, Ramp::Proc, &ramp);
  ASSERT_TRUE(ChannelPlay(playing, false));
  sim.Advance(100);
  const QWORD here = ChannelGetPosition(playing, POS_BYTE);
  ASSERT_EQ(here, 4410u * 4);
  PositionLog log;
  log.Channel = playing;
  ASSERT_NE(ChannelSetSync(playing, SYNC_POS | SYNC_MIXTIME, here + 4, PositionLog::Proc, &log), 0u);
  sim.Advance(10);
  EXPECT_EQ(log.Frames, std::vector<QWORD>{4411});
  ChannelStop(playing);
  StreamFree(playing);
}

TEST(SyncTest, OneTimeSyncIsGoneAfterFiring) {
  Ramp ramp;
  HSTREAM h = MakeRamp(ramp);
  int count = 0;
  // No SYNC_MIXTIME here; on a decoding channel the callback has still run by the time the read
  // returns.
  HSYNC s = ChannelSetSync(h, SYNC_POS | SYNC_ONETIME, 10 * 4, [](HSYNC, DWORD, DWORD, void* u) { ++*static_cast<int*>(u); },
                           &count);
  ReadFrames(h, 100, 1);
  EXPECT_EQ(count, 1);
  // Firing has already removed the sync, so its handle is no longer known to the channel.
  EXPECT_FALSE(ChannelRemoveSync(h, s));
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
  StreamFree(h);
}

TEST(SyncTest, EndSyncFiresOnceAtTheEnd) {
  Ramp ramp;
  ramp.Length = 5000;
  HSTREAM h = MakeRamp(ramp);
  struct End {
    int Count = 0;
    QWORD At = 0;
    DWORD Handle = 0;
  } end;
  end.Handle = h;
  ChannelSetSync(h, SYNC_END, 0,
                 [](HSYNC, DWORD, DWORD, void* u) {
                   auto* e = static_cast<End*>(u);
                   ++e->Count;
                   e->At = ChannelGetPosition(e->Handle, POS_BYTE);
                 },
                 &end);
  auto all = ReadAll(h, 4000);
  EXPECT_EQ(all.size(), 5000u);
  EXPECT_EQ(end.Count, 1);
  // The position seen in the callback is the full length, 5000 frames of 4 bytes: everything
  // before the end has been counted by then.
  EXPECT_EQ(end.At, 5000u * 4);
  EXPECT_EQ(ChannelIsActive(h), ACTIVE_STOPPED);
  StreamFree(h);
}

// Makes the file once and lets later tests reuse it. In a sweep, unlike a steady tone, the wave
// does not come round again a period later, so a jump to a wrong frame shows in the samples.
std::string LoopFile() {
  if (!std::filesystem::exists(FixtureDir() / "loop.wav")) {
    EXPECT_TRUE(RunInFixtureDir("sox -n -r 44100 -c 2 -b 16 loop.wav synth 1 sine 3000-9000 vol 0.5"));
  }
  return (FixtureDir() / "loop.wav").string();
}

// And on decoded files, read directly or ahead by their reader thread.
TEST(SyncTest, ASyncOnTheVeryNextFrameOfAFileFiresThere) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  const std::string file = LoopFile();
  for (const DWORD flags : {0u, ASYNCFILE}) {
    SCOPED_TRACE(flags ? "read ahead" : "read directly");
    HSTREAM h = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT | flags);
    ASSERT_NE(h, 0u);
    for (const size_t before : {size_t{0}, size_t{1000}}) {
      if (before) {
        ASSERT_EQ(ReadFrames(h, before, 2).size(), before * 2);
      }
      PositionLog log;
      log.Channel = h;
      log.BytesPerFrame = 8;
      const QWORD here = ChannelGetPosition(h, POS_BYTE);
      // SYNC_ONETIME matters for lifetime too: log dies with this pass of the loop, and a sync
      // that stayed would keep a pointer to it. The second pass starts at frame 10 + 1000 = 1010
      // and expects 1011.
      ASSERT_NE(ChannelSetSync(h, SYNC_POS | SYNC_MIXTIME | SYNC_ONETIME, here + 8, PositionLog::Proc, &log), 0u);
      ASSERT_EQ(ReadFrames(h, 10, 2).size(), 20u);
      EXPECT_EQ(log.Frames, std::vector<QWORD>{here / 8 + 1}) << "after " << before << " frames";
    }
    StreamFree(h);
  }
}

TEST(SyncTest, LoopBySyncThatRepositionsIsSeamless) {
  const std::string file = LoopFile();
  // A straight decode of the same file gives the samples against which each looped frame is
  // compared.
  HSTREAM ref = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  auto whole = ReadAll(ref);
  StreamFree(ref);
  const size_t loopIn = 5000, loopOut = 17001;

  HSTREAM h = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  Jump jump{loopIn * 8};
  // SYNC_MIXTIME is what makes the loop exact: the jump has to happen while rendering stands at
  // loopOut, before a frame past it is produced.
  ChannelSetSync(h, SYNC_POS | SYNC_MIXTIME, loopOut * 8, Jump::Proc, &jump);
  auto got = ReadFrames(h, 60000, 2);
  ASSERT_EQ(got.size(), 60000u * 2);
  // Frames 0..loopOut, then loopIn..loopOut over and over, without a gap or a repeat.
  size_t src = 0;
  for (size_t f = 0; f < 60000; ++f) {
    // Frame loopOut itself is not heard: the jump comes before it is rendered, so 17000 is
    // followed directly by 5000.
    if (src == loopOut) src = loopIn;
    ASSERT_EQ(got[f * 2], whole[src * 2]) << "frame " << f;
    ASSERT_EQ(got[f * 2 + 1], whole[src * 2 + 1]) << "frame " << f;
    ++src;
  }
  // The first jump comes after 17001 frames and the others every 12001. The 42999 frames left hold
  // 3 whole loops, so 4 jumps are due, at output frames 17001, 29002, 41003 and 53004.
  EXPECT_EQ(jump.Count, 1 + static_cast<int>((60000 - loopOut) / (loopOut - loopIn)));
  StreamFree(h);
}

TEST(SyncTest, EndSyncThatRepositionsLoopsTheWholeFile) {
  const std::string file = LoopFile();
  HSTREAM h = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  const size_t frames = ChannelGetLength(h, POS_BYTE) / 8;
  Jump jump{0};
  ChannelSetSync(h, SYNC_END | SYNC_MIXTIME, 0, Jump::Proc, &jump);
  // Two whole passes and 10 frames more: the extra frames force the second jump, which a read of
  // just two passes might not show.
  auto got = ReadFrames(h, frames * 2 + 10, 2);
  ASSERT_EQ(got.size(), (frames * 2 + 10) * 2);
  // One pass is frames * 2 samples, so this sets each sample of the second pass against the same
  // one of the first.
  for (size_t i = 0; i < frames * 2; ++i) ASSERT_EQ(got[frames * 2 + i], got[i]) << i;
  EXPECT_EQ(jump.Count, 2);
  StreamFree(h);
}

TEST(DspTest, HigherPriorityRunsFirstAndReorders) {
  Ramp ramp;
  HSTREAM h = MakeRamp(ramp);
  struct Tag {
    std::string* Log;
    char Name;
  };
  std::string log;
  Tag a{&log, 'a'}, b{&log, 'b'}, c{&log, 'c'};
  // One callback serves all three DSPs; the user pointer tells it which one is running. Each read
  // below is a single block, so each DSP adds one letter to the log.
  auto proc = [](HDSP, DWORD, void*, DWORD, void* u) {
    auto* t = static_cast<Tag*>(u);
    t->Log->push_back(t->Name);
  };
  HDSP da = ChannelSetDSP(h, proc, &a, 1);
  ChannelSetDSP(h, proc, &b, 10);
  ChannelSetDSP(h, proc, &c, -5);
  ReadFrames(h, 10, 1);
  EXPECT_EQ(log, "bac");
  log.clear();
  // Raises a from 1 to 20, above b at 10, and so changes the order on a live channel without
  // setting the DSP anew.
  ASSERT_TRUE(ChannelSetDSPPriority(h, da, 20));
  ReadFrames(h, 10, 1);
  EXPECT_EQ(log, "abc");
  log.clear();
  ASSERT_TRUE(ChannelRemoveDSP(h, da));
  ReadFrames(h, 10, 1);
  EXPECT_EQ(log, "bc");
  StreamFree(h);
}

TEST(DspTest, EffectsTakeTheirPlaceInThePriorityOrder) {
  Ramp ramp;
  HSTREAM h = MakeRamp(ramp);
  BlockLog before, after;
  ChannelSetDSP(h, BlockLog::Proc, &before, 6);
  HFX fx = ChannelSetFX(h, FX_VOLUME, 5);
  FXVolumeParam p;
  // Equal current and target gains leave nothing to ramp, so the volume is one half from the first
  // frame on.
  p.fTarget = p.fCurrent = 0.5f;
  ASSERT_TRUE(FXSetParameters(fx, &p));
  ChannelSetDSP(h, BlockLog::Proc, &after, 4);
  // This block is dropped; it would start with 0, which looks the same at any gain. The next one
  // starts at frame 100: 100 before the effect and 50 after it.
  ReadFrames(h, 100, 1);
  auto data = ReadFrames(h, 100, 1);
  EXPECT_EQ(before.Starts.back(), 100.0f);
  EXPECT_EQ(after.Starts.back(), 50.0f);
  EXPECT_EQ(data[0], 50.0f);
  // Moved below the second meter, the effect no longer shows there.
  ASSERT_TRUE(FXSetPriority(fx, 3));
  data = ReadFrames(h, 100, 1);
  // The third block starts at frame 200. The meter at priority 4 now runs before the effect at 3
  // and sees 200, while the output is still halved to 100.
  EXPECT_EQ(after.Starts.back(), 200.0f);
  EXPECT_EQ(data[0], 100.0f);
  ASSERT_TRUE(ChannelRemoveFX(h, fx));
  data = ReadFrames(h, 100, 1);
  EXPECT_EQ(data[0], 300.0f);
  // Removing the effect ends its handle, so setting parameters on it must fail.
  EXPECT_FALSE(FXSetParameters(fx, &p));
  EXPECT_EQ(ErrorGetCode(), ERROR_HANDLE);
  StreamFree(h);
}

TEST(DspTest, NoCallbackRunsAfterRemoveReturns) {
  Ramp ramp;
  // The source must not run out: at its end no DSP would be called any more, and the wait for a
  // callback below would hang.
  ramp.Length = INT64_MAX;
  HSTREAM h = MakeRamp(ramp);
  struct State {
    // Both threads use these fields, the reader through the callback, so they have to be atomic.
    std::atomic<bool> Removed{false};
    std::atomic<int> Late{0};
    std::atomic<int> Calls{0};
  } state;
  auto proc = [](HDSP, DWORD, void*, DWORD, void* u) {
    auto* s = static_cast<State*>(u);
    s->Calls++;
    if (s->Removed) s->Late++;
  };
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    std::vector<float> buf(256);
    while (!stop) ChannelGetData(h, buf.data(), 1024);
  });
  for (int round = 0; round < 200; ++round) {
    // Has to be reset before the new DSP is set, or its first regular calls would count as late.
    state.Removed = false;
    HDSP d = ChannelSetDSP(h, proc, &state, round % 3);
    // Waits for a call that comes after this point, so that the removal meets a reader which is
    // really running the callback.
    int before = state.Calls;
    while (state.Calls == before) std::this_thread::yield();
    ASSERT_TRUE(ChannelRemoveDSP(h, d));
    // Set only once the removal has returned: a callback still running during the removal is
    // allowed, one that sees this flag is not.
    state.Removed = true;
  }
  stop = true;
  // The reader uses the channel and may be inside the callback, so it has to be finished before
  // the count is checked and the handle freed.
  reader.join();
  EXPECT_EQ(state.Late, 0);
  StreamFree(h);
}

TEST(EffectTest, VolumeOnSelectedChannelsAndItsRamp) {
  Ramp ramp;
  HSTREAM h = MakeRamp(ramp, 2);
  HFX fx = ChannelSetFX(h, FX_VOLUME, 0);
  FXVolumeParam p;
  p.fTarget = p.fCurrent = 0.25f;
  p.lChannel = 2;  // bit 1: the second channel only
  ASSERT_TRUE(FXSetParameters(fx, &p));
  auto d = ReadFrames(h, 4, 2);
  // Frame 1 is 1 on the left and -1 on the right. The left stays as it is, and the right becomes
  // -1 * 0.25.
  EXPECT_EQ(d[2], 1.0f);
  EXPECT_EQ(d[3], -0.25f);
  EXPECT_EQ(d[6], 3.0f);
  EXPECT_EQ(d[7], -0.75f);
  // A ramp from 0 to 1 over 100 frames at 44100 Hz, on all channels.
  p.fCurrent = 0.0f;
  p.fTarget = 1.0f;
  p.fTime = 100.0f / 44100.0f;
  p.lChannel = 0;
  ASSERT_TRUE(FXSetParameters(fx, &p));
  // The 4 frames read above have moved the source on; starting it at 0 again makes the left value
  // equal to the frame's number within the gain ramp.
  ramp.Next = 0;
  std::vector<float> one(200 * 2);
  ASSERT_EQ(ChannelGetData(h, one.data(), 200 * 8), 200u * 8);
  // Frame i (left value i) gets the gain (i + 1) / 100: linear, reaching 1 at frame 99.
  for (int i = 1; i < 100; ++i) ASSERT_NEAR(one[i * 2], i * (i + 1) / 100.0f, 1e-3f * i) << i;
  EXPECT_EQ(one[150 * 2], 150.0f);
  StreamFree(h);
}

// A constant stream of ones shows a gain curve as it is.
DWORD Ones(HSTREAM, void* b, DWORD l, void*) {
  // The length is in bytes, so l / 4 floats fill it.
  std::fill_n(static_cast<float*>(b), l / 4, 1.0f);
  return l;
}

TEST(EffectTest, VolumeEnvelopeFollowsTheChannelPosition) {
  const std::string file = LoopFile();
  HSTREAM h = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  HSTREAM ref = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  auto whole = ReadAll(ref);
  StreamFree(ref);
  HFX fx = ChannelSetFX(h, FX_VOLUME_ENV, 0);
  // At 44100 Hz the nodes lie at frames 0, 4410 and 8820: silence up to the second one, then a
  // rise to full volume.
  const EnvNode nodes[] = {{0.0, 0.0f}, {0.1, 0.0f}, {0.2, 1.0f}};
  FXVolumeEnvParam p;
  p.lNodeCount = 3;
  p.pNodes = nodes;
  ASSERT_TRUE(FXSetParameters(fx, &p));
  auto got = ReadFrames(h, 10000, 2);
  for (size_t f = 0; f < 4410; ++f) ASSERT_EQ(got[f * 2], 0.0f);
  // Half way up the ramp (0.15 s) the gain is one half.
  EXPECT_NEAR(got[6615 * 2], whole[6615 * 2] * 0.5f, 1e-4f);
  // After a seek the curve is read at the new position.
  ASSERT_TRUE(ChannelSetPosition(h, 30000 * 8, POS_BYTE));
  got = ReadFrames(h, 10, 2);
  // Frame 30000 lies past the last node at 8820, whose gain of 1 holds on, so the sample comes
  // through unchanged.
  EXPECT_EQ(got[0], whole[30000 * 2]);
  ASSERT_TRUE(ChannelSetPosition(h, 6615 * 8, POS_BYTE));
  got = ReadFrames(h, 10, 2);
  EXPECT_NEAR(got[0], whole[6615 * 2] * 0.5f, 1e-4f);
  StreamFree(h);
}

// A curve of several segments, a step (two nodes at one place) among them,
// read on ones at 1000 Hz (a frame a millisecond) in blocks of 37 frames,
// so that nodes fall inside blocks.
TEST(EffectTest, VolumeEnvelopeOfManyNodesGivesEachFrameItsSegmentsGain) {
  HSTREAM h = StreamCreate(1000, 1, STREAM_DECODE | SAMPLE_FLOAT, Ones, nullptr);
  HFX fx = ChannelSetFX(h, FX_VOLUME_ENV, 0);
  // At the step the later of the two nodes wins: frame 199 still has gain 1, frame 200 already
  // 0.25.
  const EnvNode nodes[] = {{0.0, 0.0f}, {0.1, 1.0f}, {0.2, 1.0f}, {0.2, 0.25f}, {0.3, 0.75f}, {0.5, 0.0f}};
  FXVolumeEnvParam p;
  p.lNodeCount = 6;
  p.pNodes = nodes;
  ASSERT_TRUE(FXSetParameters(fx, &p));
  std::vector<float> got;
  while (got.size() < 700) {
    const auto block = ReadFrames(h, 37, 1);
    ASSERT_EQ(block.size(), 37u);
    got.insert(got.end(), block.begin(), block.end());
  }
  // Between nodes the gain is linear: frame 400 is half way from 0.75 at 300 down to 0 at 500,
  // which is 0.375, and frame 499 is one step of 200 before the end, 0.75 / 200 = 0.00375.
  const std::vector<std::pair<size_t, float>> expected = {
      {0, 0.0f},    {50, 0.5f},   {100, 1.0f}, {150, 1.0f}, {199, 1.0f}, {200, 0.25f},
      {250, 0.5f},  {300, 0.75f}, {400, 0.375f}, {499, 0.00375f}, {500, 0.0f}, {650, 0.0f}};
  for (const auto& [frame, gain] : expected) EXPECT_NEAR(got[frame], gain, 1e-5f) << "frame " << frame;
  StreamFree(h);
}

// The echo on a ramp (frame n is n on the left, -n on the right) at 1000 Hz
// with a delay of 10 frames: each case gives the expected left and right of
// frame n.
TEST(EffectTest, EchoDelaysMixesFeedsBackAndSwaps) {
  struct Case {
    const char* Name;
    // The cases fill it in this order: gain of the input, gain of the echo, feedback, delay in
    // seconds, swap, channels. A delay of 0.01 s is 10 frames at 1000 Hz.
    FXEcho4Param Param;
    float (*Left)(int n);
    float (*Right)(int n);
  };
  const Case cases[] = {
      {"pure delay", {0.0f, 1.0f, 0.0f, 0.01f, false, FX_CHANALL},
       [](int n) { return n >= 10 ? static_cast<float>(n - 10) : 0.0f; },
       [](int n) { return n >= 10 ? -static_cast<float>(n - 10) : 0.0f; }},
      // The line takes in + 0.5 * echo: n - 10 comes back with half of n - 20.
      {"feedback", {1.0f, 1.0f, 0.5f, 0.01f, false, FX_CHANALL},
       [](int n) {
         float echo = 0, weight = 1;
         // Sums the echoes, each half as strong as the one before. For n = 35 that is 25 + 0.5 *
         // 15 + 0.25 * 5 = 33.75, which makes 68.75 with the input.
         for (int k = n - 10; k >= 0; k -= 10, weight *= 0.5f) echo += weight * static_cast<float>(k);
         return static_cast<float>(n) + echo;
       },
       [](int n) {
         float echo = 0, weight = 1;
         for (int k = n - 10; k >= 0; k -= 10, weight *= 0.5f) echo -= weight * static_cast<float>(k);
         return -static_cast<float>(n) + echo;
       }},
      {"stereo swap", {0.0f, 1.0f, 0.0f, 0.01f, true, FX_CHANALL},
       [](int n) { return n >= 10 ? -static_cast<float>(n - 10) : 0.0f; },
       [](int n) { return n >= 10 ? static_cast<float>(n - 10) : 0.0f; }},
      {"left only", {0.0f, 1.0f, 0.0f, 0.01f, false, 1},
       [](int n) { return n >= 10 ? static_cast<float>(n - 10) : 0.0f; },
       [](int n) { return -static_cast<float>(n); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Ramp ramp;
    ramp.Chans = 2;
    HSTREAM h = ramp.Create(1000);
    HFX fx = ChannelSetFX(h, FX_ECHO4, 0);
    ASSERT_NE(fx, 0u);
    ASSERT_TRUE(FXSetParameters(fx, &c.Param));
    // Blocks that do not divide the delay, so that the line wraps inside a block.
    std::vector<float> got;
    for (int block = 0; block < 9; ++block) {
      auto part = ReadFrames(h, 7, 2);
      got.insert(got.end(), part.begin(), part.end());
    }
    // 9 blocks of 7 stereo frames are 63 frames, enough for six turns of the 10-frame delay.
    ASSERT_EQ(got.size(), 126u);
    for (int n = 0; n < 63; ++n) {
      ASSERT_FLOAT_EQ(got[n * 2], c.Left(n)) << n;
      // In the left-only case the right side is the plain input, although the input's gain is 0: a
      // channel that is not selected bypasses the effect altogether.
      ASSERT_FLOAT_EQ(got[n * 2 + 1], c.Right(n)) << n;
    }
    StreamFree(h);
  }
}

TEST(EffectTest, EchoRefusesADelayOutOfRange) {
  Ramp ramp;
  HSTREAM h = ramp.Create(1000);
  HFX fx = ChannelSetFX(h, FX_ECHO4, 0);
  // NaN makes every comparison false, so a check that only asks whether the delay is too small or
  // too large would let it through.
  for (float delay : {-0.5f, 61.0f, std::nanf("")}) {
    FXEcho4Param p;
    p.fDelay = delay;
    EXPECT_FALSE(FXSetParameters(fx, &p)) << delay;
    EXPECT_EQ(ErrorGetCode(), ERROR_ILLPARAM);
  }
  StreamFree(h);
}

TEST(EffectTest, SlideReachesItsTargetAndFiresTheSlideSyncOnce) {
  HSTREAM h = StreamCreate(44100, 1, STREAM_DECODE | SAMPLE_FLOAT, Ones, nullptr);
  struct Slide {
    int Count = 0;
    QWORD At = 0;
    DWORD Handle = 0;
  } slide;
  slide.Handle = h;
  ChannelSetSync(h, SYNC_SLIDE | SYNC_ONETIME, 0,
                 [](HSYNC, DWORD, DWORD, void* u) {
                   auto* s = static_cast<Slide*>(u);
                   ++s->Count;
                   s->At = ChannelGetPosition(s->Handle, POS_BYTE);
                 },
                 &slide);
  ASSERT_TRUE(ChannelSlideAttribute(h, ATTRIB_VOL, 0.0f, 100));
  EXPECT_TRUE(ChannelIsSliding(h, ATTRIB_VOL));
  auto d = ReadFrames(h, 8820, 1);
  // 100 ms at 44100 Hz are 4410 frames: the gain is one half at frame 2205 and exactly 0 at the
  // slide's last frame, 4409.
  EXPECT_NEAR(d[2205], 0.5f, 1e-3f);
  EXPECT_EQ(d[4409], 0.0f);
  EXPECT_EQ(d[8000], 0.0f);
  EXPECT_EQ(slide.Count, 1);
  // The sync fires inside the block in which the slide ends.
  EXPECT_LE(slide.At, 8820u * 4);
  EXPECT_FALSE(ChannelIsSliding(h, ATTRIB_VOL));
  // Starts at a value other than the expected 0, so that a call which wrote nothing could not
  // pass.
  float v = -1;
  ASSERT_TRUE(ChannelGetAttribute(h, ATTRIB_VOL, &v));
  EXPECT_EQ(v, 0.0f);
  // A second slide also runs to its end, but the one-time sync was used up by the first, so the
  // count stays at 1.
  ASSERT_TRUE(ChannelSlideAttribute(h, ATTRIB_VOL, 1.0f, 10));
  ReadFrames(h, 1000, 1);
  EXPECT_EQ(slide.Count, 1);
  StreamFree(h);
}

TEST(UserStreamTest, DummyStreamRunsItsDspsOnTheCallersData) {
  HSTREAM h = StreamCreate(48000, 2, STREAM_DECODE | SAMPLE_FLOAT, STREAMPROC_DUMMY(), nullptr);
  ASSERT_NE(h, 0u);
  HFX fx = ChannelSetFX(h, FX_VOLUME, 0);
  FXVolumeParam p;
  p.fTarget = p.fCurrent = 2.0f;
  FXSetParameters(fx, &p);
  std::vector<float> buf{0.1f, 0.2f, 0.3f, 0.4f};
  // There is no generator: the buffer is input and output at once, and the DSPs change it in
  // place. Its 4 floats are 2 stereo frames, by which the position still moves on.
  ASSERT_EQ(ChannelGetData(h, buf.data(), 16), 16u);
  EXPECT_FLOAT_EQ(buf[0], 0.2f);
  EXPECT_FLOAT_EQ(buf[3], 0.8f);
  EXPECT_EQ(ChannelGetPosition(h, POS_BYTE), 16u);
  StreamFree(h);
}

TEST(UserStreamTest, PushStreamStallsWhenStarvedAndEndsWhenTold) {
  HSTREAM h = StreamCreate(48000, 2, STREAM_DECODE | SAMPLE_FLOAT, STREAMPROC_PUSH(), nullptr);
  ASSERT_NE(h, 0u);
  std::vector<DWORD> stalls;
  // The sync's data value tells the direction: 0 when the stream runs dry, 1 when data flows
  // again.
  ChannelSetSync(h, SYNC_STALL, 0, [](HSYNC, DWORD, DWORD d, void* u) { static_cast<std::vector<DWORD>*>(u)->push_back(d); },
                 &stalls);
  std::vector<float> in{1, 2, 3, 4, 5, 6};
  EXPECT_EQ(StreamPutData(h, in.data(), 24), 24u);
  std::vector<float> out(8);
  // Asks for 4 stereo frames with only 3 queued: the read comes back short, and that alone puts
  // the stream into the stalled state.
  EXPECT_EQ(ChannelGetData(h, out.data(), 32), 24u);
  EXPECT_EQ(out[5], 6.0f);
  EXPECT_EQ(ChannelIsActive(h), ACTIVE_STALLED);
  // A further starved read gives 0 bytes, not an error, and reports no second stall.
  EXPECT_EQ(ChannelGetData(h, out.data(), 32), 0u);
  EXPECT_EQ(stalls, std::vector<DWORD>{0});
  // The end mark travels in the same word as the length, and the result counts just the 8 bytes.
  // The queued frame must still be read before the stream ends.
  EXPECT_EQ(StreamPutData(h, in.data(), 8 | STREAMPROC_END), 8u);
  EXPECT_EQ(ChannelGetData(h, out.data(), 32), 8u);
  EXPECT_EQ(stalls, (std::vector<DWORD>{0, 1}));
  EXPECT_EQ(ChannelGetData(h, out.data(), 32), 0xFFFFFFFFu);
  EXPECT_EQ(ErrorGetCode(), ERROR_ENDED);
  EXPECT_EQ(ChannelIsActive(h), ACTIVE_STOPPED);
  // Once ended, the stream takes no more data.
  EXPECT_EQ(StreamPutData(h, in.data(), 8), 0xFFFFFFFFu);
  StreamFree(h);
}

TEST(UserStreamTest, SixteenBitGeneratorIsReadAsFloatInside) {
  auto proc = [](HSTREAM, void* b, DWORD l, void*) -> DWORD {
    auto* s = static_cast<int16_t*>(b);
    // The length is in bytes and a sample takes two of them.
    for (DWORD i = 0; i < l / 2; ++i) s[i] = 16384;
    return l;
  };
  HSTREAM h = StreamCreate(22050, 1, STREAM_DECODE, proc, nullptr);
  BlockLog log;
  ChannelSetDSP(h, BlockLog::Proc, &log, 0);
  std::vector<int16_t> out(100);
  ASSERT_EQ(ChannelGetData(h, out.data(), 200), 200u);
  // 16384 of 32768 is 0.5 for the DSP, and turning it back for the 16-bit reader gives 16384 again
  // without loss.
  EXPECT_EQ(log.Starts.at(0), 0.5f);
  EXPECT_EQ(out[99], 16384);
  StreamFree(h);
}

}  // namespace
}  // namespace skarvel::audio::test
