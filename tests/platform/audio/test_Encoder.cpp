// Encoders on channels: the WAV writer, programs fed on their standard input,
// programs that fail, and what reaches a program as its arguments.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Classes/core/Clock.h"

#include "platform/audio/AudioTestSupport.h"
#include "platform/audio/EncodeTestSupport.h"
#include "platform/audio/FileSizeLimit.h"
#include "platform/audio/RealtimeGuard.h"
#include "platform/audio/Encoder.h"
#include "platform/audio/ToneAnalysis.h"
#include "platform/audio/WavWriter.h"
#include "platform/audio/Channel.h"

namespace skarvel::audio::test {
namespace {

namespace fs = std::filesystem;

fs::path EncodeDir(const std::string& iName) {
  const fs::path dir = FixtureDir() / "encode" / iName;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A decoding stream of a cosine at half level, iFrames long.
HSTREAM ToneStream(ToneSource& oTone, int iRate, int iChans, int64_t iFrames) {
  oTone.Rate = iRate;
  oTone.Chans = iChans;
  oTone.Frames = iFrames;
  return StreamCreate(static_cast<DWORD>(iRate), static_cast<DWORD>(iChans), STREAM_DECODE | SAMPLE_FLOAT,
                      ToneSource::Proc, &oTone);
}

// Pulls a decoding channel to its end, as whole-file encoding does.
void PullToEnd(HSTREAM iStream, HENCODE iEncoder = 0) {
  std::vector<float> buf(32768);
  while (ChannelGetData(iStream, buf.data(), static_cast<DWORD>(buf.size() * 4)) != 0xFFFFFFFFu) {
    if (iEncoder && EncodeIsActive(iEncoder) == ACTIVE_STOPPED) break;
  }
}

struct Collected {
  std::string Bytes;
  static void Proc(HENCODE, DWORD, const void* iBuffer, DWORD iLength, void* iUser) {
    static_cast<Collected*>(iUser)->Bytes.append(static_cast<const char*>(iBuffer), iLength);
  }
};

struct WavCase {
  const char* Name;
  DWORD Flags;
  int Chans;
  const char* Magic;
  const char* Codec;
};

class EncodeWav : public ::testing::TestWithParam<WavCase> {};

TEST_P(EncodeWav, WritesAFileThatReadsBackWithItsLengthRateAndChannels) {
  const WavCase& c = GetParam();
  const fs::path file = EncodeDir(c.Name) / "out.wav";
  ToneSource tone;
  const HSTREAM s = ToneStream(tone, 44100, c.Chans, 44100 * 3 / 2);
  ASSERT_NE(s, 0u);
  const HENCODE e = EncodeStart(s, {{file.string()}, -1}, ENCODE_PCM | c.Flags, nullptr, nullptr);
  ASSERT_NE(e, 0u) << EncodeLastFailure();
  PullToEnd(s);
  // Until the encoder is done, nothing has the file's name.
  EXPECT_FALSE(fs::exists(file));
  ASSERT_TRUE(EncodeStop(e)) << EncodeLastFailure();
  StreamFree(s);
  EXPECT_EQ(ReadWholeFile(file).substr(0, 4), c.Magic);
  const ProbedFile p = ProbeAudioFile(file.string());
  ASSERT_TRUE(p.Ok);
  EXPECT_EQ(p.Codec, c.Codec);
  EXPECT_EQ(p.Rate, 44100);
  EXPECT_EQ(p.Channels, c.Chans);
  EXPECT_NEAR(p.Duration, 1.5, 1.0 / 44100);
  // Only the file is left in the folder: the temporary one went.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Formats, EncodeWav,
                         ::testing::Values(WavCase{"pcm16", ENCODE_FP_16BIT, 2, "RIFF", "pcm_s16le"},
                                           WavCase{"float", 0, 1, "RIFF", "pcm_f32le"},
                                           WavCase{"rf64_16", ENCODE_FP_16BIT | ENCODE_RF64, 2, "RF64", "pcm_s16le"},
                                           WavCase{"rf64_float6", ENCODE_RF64, 6, "RF64", "pcm_f32le"}),
                         [](const auto& i) { return std::string(i.param.Name); });

// Data past what RIFF sizes hold turns the file into RF64 (the limit is made
// small here instead of writing 4 GiB).
TEST(EncodeWavWriter, DataPastTheRiffLimitBecomesRF64) {
  const fs::path dir = EncodeDir("riff_limit");
  std::vector<int16_t> samples(48000 * 2, 1000);
  for (const auto& [limit, magic] : {std::pair<uint64_t, const char*>{1000, "RF64"}, {1u << 30, "RIFF"}}) {
    const fs::path file = dir / (std::string(magic) + ".wav");
    detail::WavWriter w(file.string(), 48000, 2, false, false, nullptr, limit);
    std::string err;
    ASSERT_TRUE(w.Open(err)) << err;
    ASSERT_TRUE(w.Write(samples.data(), samples.size() * 2, err)) << err;
    ASSERT_TRUE(w.Finish(err)) << err;
    EXPECT_EQ(ReadWholeFile(file).substr(0, 4), magic);
    const ProbedFile p = ProbeAudioFile(file.string());
    ASSERT_TRUE(p.Ok) << magic;
    EXPECT_NEAR(p.Duration, 1.0, 1.0 / 48000) << magic;
  }
}

// The disk fills in the middle of a block: the frames of that block that
// reached the file are kept with the ones before, under a finished header.
TEST(EncodeWavWriter, AFullDiskKeepsEveryWholeFrameThatReachedTheFile) {
  const fs::path dir = EncodeDir("full_disk");
  std::vector<int16_t> samples(48000 * 2, 1000);  // 1 s, 192,000 bytes
  constexpr uint64_t kHeader = 80;                 // RIFF, JUNK, fmt and data heads
  const struct {
    const char* Name;
    size_t Blocks;     // written before the failing one
    uint64_t Limit;    // file size at which the disk is full
  } cases[] = {
      {"first_block", 0, 100003},      // the very first write fails part way
      {"third_block", 2, kHeader + 2 * 192000 + 5001},
  };
  for (const auto& c : cases) {
    const fs::path file = dir / (std::string(c.Name) + ".wav");
    detail::WavWriter w(file.string(), 48000, 2, false, false, nullptr);
    std::string err;
    ASSERT_TRUE(w.Open(err)) << err;
    {
      skarvel::test::TFileSizeLimitScope full(c.Limit);
      ASSERT_TRUE(full.IsSet());
      for (size_t i = 0; i < c.Blocks; ++i) ASSERT_TRUE(w.Write(samples.data(), samples.size() * 2, err)) << err;
      EXPECT_FALSE(w.Write(samples.data(), samples.size() * 2, err) &&
                   w.Write(samples.data(), samples.size() * 2, err));
      ASSERT_TRUE(w.FinishPartial(err)) << err;
    }
    const uint64_t kept = (c.Limit - kHeader) / 4 * 4;
    EXPECT_EQ(w.DataBytes(), kept) << c.Name;
    EXPECT_EQ(fs::file_size(file), kHeader + kept) << c.Name;
    const ProbedFile p = ProbeAudioFile(file.string());
    ASSERT_TRUE(p.Ok) << c.Name;
    EXPECT_NEAR(p.Duration, kept / 192000.0, 1.0 / 48000) << c.Name;
  }
}

TEST(EncodeWavWriter, AbandonedFileLeavesTheOldOneUntouched) {
  const fs::path file = EncodeDir("abandon") / "keep.wav";
  std::ofstream(file, std::ios::binary) << "old";
  {
    detail::WavWriter w(file.string(), 48000, 1, false, false, nullptr);
    std::string err;
    ASSERT_TRUE(w.Open(err));
    const int16_t s[4] = {1, 2, 3, 4};
    ASSERT_TRUE(w.Write(s, sizeof s, err));
  }  // gone without Finish
  EXPECT_EQ(ReadWholeFile(file), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

// With no file the WAV goes to the output procedure, header first.
TEST(EncodeWav, WithoutAFileTheBytesGoToTheProcedure) {
  ToneSource tone;
  const HSTREAM s = ToneStream(tone, 48000, 2, 4800);
  Collected out;
  const HENCODE e = EncodeStart(s, {}, ENCODE_PCM | ENCODE_FP_16BIT, Collected::Proc, &out);
  ASSERT_NE(e, 0u);
  PullToEnd(s);
  ASSERT_TRUE(EncodeStop(e));
  StreamFree(s);
  ASSERT_GT(out.Bytes.size(), 44u);
  EXPECT_EQ(out.Bytes.substr(0, 4), "RIFF");
  const size_t data = out.Bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  EXPECT_EQ(out.Bytes.size() - (data + 8), 4800u * 2 * 2);
}

// A program gets the samples on its standard input and its output goes to
// the procedure; the limit ends the input after so many bytes.
TEST(EncodeProgram, FeedsTheProgramAndCollectsItsOutputUpToTheLimit) {
  ToneSource tone;
  const HSTREAM s = ToneStream(tone, 48000, 2, 48000);
  Collected out;
  const HENCODE e = EncodeStart(s, {{"cat"}, -1}, ENCODE_NOHEAD | ENCODE_FP_16BIT, Collected::Proc, &out, 10000);
  ASSERT_NE(e, 0u);
  PullToEnd(s, e);
  EXPECT_EQ(EncodeIsActive(e), ACTIVE_STOPPED);
  ASSERT_TRUE(EncodeStop(e)) << EncodeLastFailure();
  StreamFree(s);
  ASSERT_EQ(out.Bytes.size(), 10000u);
  // The first frame of the cosine at half level, as 16-bit integers.
  const auto* first = reinterpret_cast<const int16_t*>(out.Bytes.data());
  EXPECT_EQ(first[0], 16384);
  EXPECT_EQ(first[1], 16384);
}

// While paused an encoder takes nothing of what the channel renders.
TEST(EncodeProgram, PausedEncoderSkipsTheData) {
  ToneSource tone;
  const HSTREAM s = ToneStream(tone, 48000, 2, 9600);
  Collected out;
  const HENCODE e = EncodeStart(s, {{"cat"}, -1}, ENCODE_NOHEAD | ENCODE_FP_16BIT | ENCODE_PAUSE, Collected::Proc, &out);
  ASSERT_NE(e, 0u);
  EXPECT_EQ(EncodeIsActive(e), ACTIVE_PAUSED);
  ReadFrames(s, 4800, 2);
  ASSERT_TRUE(EncodeSetPaused(e, false));
  EXPECT_EQ(EncodeIsActive(e), ACTIVE_PLAYING);
  ReadFrames(s, 4800, 2);
  ASSERT_TRUE(EncodeStop(e));
  StreamFree(s);
  ASSERT_EQ(out.Bytes.size(), 4800u * 2 * 2);
  // The second half of the tone: frame 4800 of a 1 kHz cosine at 48 kHz is at its peak again.
  EXPECT_EQ(reinterpret_cast<const int16_t*>(out.Bytes.data())[0], 16384);
}

struct FailCase {
  const char* Name;
  std::vector<std::string> Args;
  const char* Reason;
};

class EncodeFailure : public ::testing::TestWithParam<FailCase> {};

// A program that dies or fails is reported, the caller goes on, and the
// output file is not written.
TEST_P(EncodeFailure, IsReportedAndLeavesNoFile) {
  const FailCase& c = GetParam();
  const fs::path file = EncodeDir(c.Name) / "out.raw";
  ToneSource tone;
  const HSTREAM s = ToneStream(tone, 48000, 2, 48000 * 600);  // far more than the pipe and the ring hold
  std::vector<std::string> args = c.Args;
  args.push_back(file.string());
  const HENCODE e = EncodeStart(s, {args, static_cast<int>(args.size() - 1)}, ENCODE_FP_16BIT, nullptr, nullptr);
  ASSERT_NE(e, 0u) << EncodeLastFailure();
  PullToEnd(s, e);
  EXPECT_EQ(EncodeIsActive(e), ACTIVE_STOPPED);
  EXPECT_LT(tone.Next, tone.Frames) << "the channel was read to its end: the failure went unseen";
  EXPECT_FALSE(EncodeGetFailure(e).empty());
  EXPECT_FALSE(EncodeStop(e));
  EXPECT_EQ(ErrorGetCode(), ERROR_CREATE);
  EXPECT_NE(EncodeLastFailure().find(c.Reason), std::string::npos) << EncodeLastFailure();
  StreamFree(s);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, EncodeFailure,
    ::testing::Values(
        FailCase{"killed", {"sh", "-c", "head -c 200000 > \"$0\"; kill -9 $$"}, "killed by signal 9"},
        FailCase{"exit_code", {"sh", "-c", "head -c 200000 > \"$0\"; echo 'no space left' >&2; exit 3"},
                 "exit code 3: no space left"},
        FailCase{"closes_input", {"sh", "-c", "exec 0<&-; sleep 0; exec cat /dev/null > \"$0\""}, "stopped taking data"}),
    [](const auto& i) { return std::string(i.param.Name); });

struct HangCase {
  const char* Name;
  std::vector<std::string> Args;
  int64_t Frames;  // enough to fill the ring and the pipe, or not
  const char* Reason;
};

class EncodeHang : public ::testing::TestWithParam<HangCase> {};

// A program that stops reading, or never ends after its input did, is
// killed once the bound on the clock has passed; the caller hears why.
TEST_P(EncodeHang, IsKilledAfterTheBoundOnTheClock) {
  const HangCase& c = GetParam();
  auto clock = std::make_shared<TVirtualClock>();
  TClockScope scope(clock);
  ToneSource tone;
  const HSTREAM s = ToneStream(tone, 48000, 2, c.Frames);
  const HENCODE e = EncodeStart(s, {c.Args, -1}, ENCODE_FP_16BIT, nullptr, nullptr);
  ASSERT_NE(e, 0u);
  std::atomic<bool> stopped{true};
  std::string failure;
  std::thread caller([&] {
    PullToEnd(s, e);
    stopped = EncodeStop(e);
    failure = EncodeLastFailure();
  });
  // Nothing else waits on this clock: the first deadline is the bound.
  while (clock->NextDeadline() < 0) std::this_thread::yield();
  clock->Advance(ENCODE_STALL_MS);
  caller.join();
  StreamFree(s);
  EXPECT_FALSE(stopped);
  EXPECT_EQ(failure, c.Reason);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, EncodeHang,
    ::testing::Values(HangCase{"never_reads", {"sleep", "1000"}, 48000 * 60, "sleep: took no data for 30 s"},
                      // Less than the ring holds: the feeding never waits, only the end does.
                      HangCase{"never_ends", {"sh", "-c", "cat > /dev/null; exec sleep 1000"}, 48000,
                               "sh: did not finish within 30 s"}),
    [](const auto& i) { return std::string(i.param.Name); });

TEST(EncodeProgram, MissingProgramFailsToStart) {
  const HSTREAM s = StreamCreate(48000, 2, STREAM_DECODE | SAMPLE_FLOAT, STREAMPROC_DUMMY(), nullptr);
  EXPECT_EQ(EncodeStart(s, {{"skarvel-no-such-encoder", "-"}, -1}, 0, nullptr, nullptr), 0u);
  EXPECT_EQ(ErrorGetCode(), ERROR_FILEOPEN);
  EXPECT_NE(EncodeLastFailure().find("skarvel-no-such-encoder"), std::string::npos);
  StreamFree(s);
}

TEST(EncodeProgram, StopsWithItsChannelWhenAutoFree) {
  const fs::path file = EncodeDir("autofree") / "out.raw";
  ToneSource tone;
  const HSTREAM s = ToneStream(tone, 48000, 1, 4800);
  const HENCODE e = EncodeStart(s, {{"sh", "-c", "cat > \"$0\"", file.string()}, 3},
                                ENCODE_FP_16BIT | ENCODE_AUTOFREE, nullptr, nullptr);
  ASSERT_NE(e, 0u);
  PullToEnd(s);
  StreamFree(s);
  EXPECT_EQ(EncodeIsActive(e), static_cast<DWORD>(-1));
  EXPECT_EQ(fs::file_size(file), 4800u * 2);
}

// Renders iBlocks blocks of 10 ms of a mixer as the output's thread does;
// the first (which finds the mixer by its handle) is not watched.
std::map<std::string, int> RenderBlocksWatched(HSTREAM iMixer, int iBlocks) {
  std::vector<float> block(480 * 2);
  {
    detail::RenderScope rendering;
    EXPECT_EQ(ChannelGetData(iMixer, block.data(), static_cast<DWORD>(block.size() * 4)), block.size() * 4);
  }
  RealtimeGuard guard;
  for (int i = 1; i < iBlocks; ++i) {
    detail::RenderScope rendering;
    EXPECT_EQ(ChannelGetData(iMixer, block.data(), static_cast<DWORD>(block.size() * 4)), block.size() * 4);
  }
  return guard.Seen();
}

// On a rendering thread the encoder neither allocates nor locks, and hands
// every block on while its program keeps up.
TEST(EncodeRealtime, RenderingFeedsWithoutAllocatingOrLocking) {
  const HSTREAM mixer = MixerStreamCreate(48000, 2, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  ToneSource tone;
  const HSTREAM s = ToneStream(tone, 48000, 2, 48000 * 10);
  ASSERT_TRUE(MixerStreamAddChannel(mixer, s, 0));
  Collected out;
  const HENCODE e = EncodeStart(mixer, {{"cat"}, -1}, ENCODE_NOHEAD | ENCODE_FP_16BIT, Collected::Proc, &out);
  ASSERT_NE(e, 0u);
  for (const auto& [what, n] : RenderBlocksWatched(mixer, 50)) ADD_FAILURE() << what << " x" << n;
  ASSERT_TRUE(EncodeStop(e)) << EncodeLastFailure();
  EXPECT_EQ(out.Bytes.size(), 50u * 480 * 2 * 2);
  StreamFree(mixer);
  StreamFree(s);
}

// Rendering wakes the encoder's thread once per batch of blocks, not per
// block; a batch still reaches the procedure while the channel plays on.
TEST(EncodeRealtime, RenderedBlocksReachTheProcedureWithoutAStop) {
  struct Watched {
    std::mutex Mutex;
    std::condition_variable Arrived;
    std::string Bytes;  // the WAV header, then the samples
    static void Proc(HENCODE, DWORD, const void* iBuffer, DWORD iLength, void* iUser) {
      auto& self = *static_cast<Watched*>(iUser);
      std::lock_guard lock(self.Mutex);
      self.Bytes.append(static_cast<const char*>(iBuffer), iLength);
      self.Arrived.notify_all();
    }
  } out;
  const HSTREAM mixer = MixerStreamCreate(48000, 2, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  const HENCODE e = EncodeStart(mixer, {}, ENCODE_PCM | ENCODE_FP_16BIT, Watched::Proc, &out);
  ASSERT_NE(e, 0u);
  const size_t block = 480 * 2 * 2;
  // The samples after the WAV header.
  const auto samples = [&] {
    const size_t data = out.Bytes.find("data");
    return data == std::string::npos ? 0 : out.Bytes.size() - (data + 8);
  };
  const auto arrived = [&](size_t iBlocks) {
    std::unique_lock lock(out.Mutex);
    return out.Arrived.wait_for(lock, std::chrono::seconds(10), [&] { return samples() >= iBlocks * block; });
  };
  // Blocks of 10 ms, 500 ms at a time, against a batch of 400 ms: less than
  // a batch (39 blocks) stays in the ring after each run, however the thread
  // kept up meanwhile. The second time the thread sleeps for certain, having
  // handed the first on, and only a renderer's wake brings the second run.
  for (const auto& [what, n] : RenderBlocksWatched(mixer, 50)) ADD_FAILURE() << what << " x" << n;
  ASSERT_TRUE(arrived(50 - 39)) << samples() << " bytes before the stop";
  for (const auto& [what, n] : RenderBlocksWatched(mixer, 50)) ADD_FAILURE() << what << " x" << n;
  EXPECT_TRUE(arrived(100 - 39)) << samples() << " bytes before the stop";
  ASSERT_TRUE(EncodeStop(e)) << EncodeLastFailure();
  EXPECT_EQ(samples(), 100 * block);
  StreamFree(mixer);
}

// Write system calls the calling thread has made (an eventfd wake is one);
// nothing when the system does not count them.
std::optional<uint64_t> ThreadWriteCalls() {
  std::ifstream io("/proc/thread-self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "syscw:") return value;
  return std::nullopt;
}

// A renderer wakes the encoder's thread once per batch until the thread
// looks again: while the thread is held up, rendering on makes no more wakes
// (each one a system call on the rendering thread), and nothing is lost.
TEST(EncodeRealtime, ARendererWakesAHeldUpThreadOnlyOnce) {
  if (!ThreadWriteCalls()) GTEST_SKIP() << "this system does not count a thread's write calls (/proc/thread-self/io)";
  struct Held {
    std::mutex Mutex;
    std::condition_variable Changed;
    std::thread::id Starter = std::this_thread::get_id();  // writes the WAV header
    bool Hold = true;
    bool Holding = false;
    std::string Bytes;
    static void Proc(HENCODE, DWORD, const void* iBuffer, DWORD iLength, void* iUser) {
      auto& self = *static_cast<Held*>(iUser);
      std::unique_lock lock(self.Mutex);
      self.Bytes.append(static_cast<const char*>(iBuffer), iLength);
      if (std::this_thread::get_id() == self.Starter) return;
      self.Holding = true;
      self.Changed.notify_all();
      // Bounded, so that a fault fails the test instead of hanging it.
      self.Changed.wait_for(lock, std::chrono::seconds(20), [&] { return !self.Hold; });
    }
  } out;
  const HSTREAM mixer = MixerStreamCreate(48000, 2, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  const HENCODE e = EncodeStart(mixer, {}, ENCODE_PCM | ENCODE_FP_16BIT, Held::Proc, &out);
  ASSERT_NE(e, 0u);
  // A batch (40 blocks of 10 ms) wakes the thread, which then hangs in the procedure.
  for (const auto& [what, n] : RenderBlocksWatched(mixer, 50)) ADD_FAILURE() << what << " x" << n;
  {
    std::unique_lock lock(out.Mutex);
    EXPECT_TRUE(out.Changed.wait_for(lock, std::chrono::seconds(10), [&] { return out.Holding; }));
  }
  // Two and a half batches more with the thread held up: at most the one wake.
  const uint64_t before = ThreadWriteCalls().value_or(0);
  for (const auto& [what, n] : RenderBlocksWatched(mixer, 100)) ADD_FAILURE() << what << " x" << n;
  EXPECT_LE(ThreadWriteCalls().value_or(0) - before, 1u);
  {
    std::lock_guard lock(out.Mutex);
    out.Hold = false;
  }
  out.Changed.notify_all();
  ASSERT_TRUE(EncodeStop(e)) << EncodeLastFailure();
  std::lock_guard lock(out.Mutex);
  const size_t data = out.Bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  EXPECT_EQ(out.Bytes.size() - (data + 8), 150u * 480 * 2 * 2);
  StreamFree(mixer);
}

// A program that takes nothing never holds up rendering: what does not fit
// is dropped. On the virtual clock a wait would never end.
TEST(EncodeRealtime, FullRingDropsInsteadOfWaiting) {
  auto clock = std::make_shared<TVirtualClock>();
  TClockScope scope(clock);
  const HSTREAM mixer = MixerStreamCreate(48000, 2, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  const HENCODE e = EncodeStart(mixer, {{"sleep", "1000"}, -1}, ENCODE_NOHEAD, nullptr, nullptr);
  ASSERT_NE(e, 0u);
  // 10 s of float stereo: eight times what the ring holds.
  for (const auto& [what, n] : RenderBlocksWatched(mixer, 1000)) ADD_FAILURE() << what << " x" << n;
  EXPECT_EQ(EncodeIsActive(e), ACTIVE_PLAYING);
  // Ending it: the program never ends by itself, so the bound on the clock kills it.
  std::thread stopper([&] { EXPECT_FALSE(EncodeStop(e)); });
  while (clock->NextDeadline() < 0) std::this_thread::yield();
  clock->Advance(ENCODE_STALL_MS);
  stopper.join();
  StreamFree(mixer);
}

struct SplitCase {
  const char* Text;
  std::vector<std::string> Words;
};

class EncodeCommandLine : public ::testing::TestWithParam<SplitCase> {};

TEST_P(EncodeCommandLine, SplitsIntoWordsWithoutInterpretingThem) {
  std::vector<std::string> words;
  ASSERT_TRUE(EncodeSplitCommandLine(GetParam().Text, words));
  EXPECT_EQ(words, GetParam().Words);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EncodeCommandLine,
    ::testing::Values(SplitCase{"", {}}, SplitCase{"  -q  2 ", {"-q", "2"}},
                      SplitCase{"--tt \"a b\" --ta 'c d'", {"--tt", "a b", "--ta", "c d"}},
                      SplitCase{"--tt \"\\\"; touch X; \\\"\"", {"--tt", "\"; touch X; \""}},
                      SplitCase{"--tc $(touch X) `touch X` ; | > *", {"--tc", "$(touch", "X)", "`touch", "X`", ";", "|", ">", "*"}},
                      SplitCase{"a\\ b '' x'y'z", {"a b", "", "xyz"}}));

TEST(EncodeCommandLine, OpenQuoteIsRefused) {
  std::vector<std::string> words;
  EXPECT_FALSE(EncodeSplitCommandLine("--tt \"open", words));
  EXPECT_FALSE(EncodeSplitCommandLine("--tt 'open", words));
}

// Arguments reach the program exactly as given: quotes, command substitution
// and backquotes in them are plain text.
TEST(EncodeProgram, ArgumentsReachTheProgramLiterally) {
  const fs::path dir = EncodeDir("literal");
  const std::string nasty = "\"; touch X; \" $(touch X) `touch X`";
  const fs::path file = dir / ("out " + nasty + ".txt");
  const HSTREAM s = StreamCreate(48000, 1, STREAM_DECODE | SAMPLE_FLOAT, STREAMPROC_DUMMY(), nullptr);
  const HENCODE e = EncodeStart(s, {{"sh", "-c", "cat > /dev/null; printf '%s' \"$1\" > \"$0\"", file.string(), nasty}, 3},
                                ENCODE_FP_16BIT, nullptr, nullptr);
  ASSERT_NE(e, 0u);
  ASSERT_TRUE(EncodeStop(e)) << EncodeLastFailure();
  StreamFree(s);
  EXPECT_EQ(ReadWholeFile(file), nasty);
  EXPECT_FALSE(fs::exists(dir / "X"));
  EXPECT_FALSE(fs::exists("X"));
}

}  // namespace
}  // namespace skarvel::audio::test
