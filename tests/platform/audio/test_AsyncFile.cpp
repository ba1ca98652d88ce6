// Files decoded ahead by their reader thread (ASYNCFILE, and every stream on
// user file procedures): the same samples, length and seeks as a file decoded
// where it renders; a short ring in a mixer stalls instead of waiting;
// simulations do not depend on the flag; the user's procedures are called by
// the reader only.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "AudioTestSupport.h"
#include "FedFile.h"
#include "Classes/core/Clock.h"
#include "platform/audio/Channel.h"
#include "platform/audio/SimDriver.h"

namespace skarvel::audio::test {
namespace {

std::string Fixture(const char* iName, const char* iTool, const std::string& iCommand) {
  if (!HaveTool(iTool)) return {};
  if (!std::filesystem::exists(FixtureDir() / iName)) {
    EXPECT_TRUE(RunInFixtureDir("test -f async.wav || sox -n -r 44100 -c 2 -b 16 async.wav synth 2.5 sine 2000-7000 "
                                "sine 300-900 vol 0.5"));
    EXPECT_TRUE(RunInFixtureDir(iCommand)) << iCommand;
  }
  return (FixtureDir() / iName).string();
}

struct AsyncCase {
  const char* Name;
  const char* Tool;
  const char* File;
  const char* Command;
};

const AsyncCase kCases[] = {
    {"WAV", "sox", "async.wav", "true"},
    {"FLAC", "flac", "async.flac", "flac -s -f async.wav -o async.flac"},
    {"MP3", "lame", "async.mp3", "lame --quiet -b 160 async.wav async.mp3"},
    // Without noise substitution, whose noise would differ after a seek; big
    // enough that the open does not read all of it.
    {"AACinMP4", "ffmpeg", "async.m4a",
     "ffmpeg -loglevel error -i async.wav -c:a aac -aac_pns 0 -b:a 320k async.m4a"},
};

// How a stream decoded ahead is opened: by name with ASYNCFILE, or through
// file procedures (with or without the flag).
enum class Opener { Name, User, UserAsync };

struct Opened {
  HSTREAM Handle = 0;
  std::unique_ptr<FedFile> Source;  // a user stream's
};

Opened OpenAhead(const std::string& iFile, Opener iOpener) {
  Opened o;
  if (iOpener == Opener::Name) {
    o.Handle = StreamCreateFile(iFile, 0, 0, STREAM_DECODE | SAMPLE_FLOAT | ASYNCFILE);
    return o;
  }
  o.Source = std::make_unique<FedFile>(ReadWholeFile(iFile));
  o.Handle = o.Source->Open(STREAM_DECODE | SAMPLE_FLOAT | (iOpener == Opener::UserAsync ? ASYNCFILE : 0));
  return o;
}

// The user's procedures ran on one thread since the stream was opened: not
// the test's, which read the samples, and never where a stream rendered.
void ExpectOnlyTheReaderCalled(FedFile& iSource) {
  const auto threads = iSource.Threads();
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  EXPECT_EQ(iSource.CallsWhileRendering(), 0);
}

class AsyncFileTest : public ::testing::TestWithParam<std::tuple<AsyncCase, Opener>> {};

TEST_P(AsyncFileTest, SameSamplesLengthEndAndSeeksAsReadingInPlace) {
  const auto& [c, opener] = GetParam();
  const std::string file = Fixture(c.File, c.Tool, c.Command);
  if (file.empty()) GTEST_SKIP() << c.Tool << " is not installed";
  ReadAheadBytes small(8192);
  HSTREAM plain = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  Opened ahead = OpenAhead(file, opener);
  const HSTREAM async = ahead.Handle;
  ASSERT_NE(plain, 0u);
  ASSERT_NE(async, 0u) << ErrorGetCode();
  const QWORD length = ChannelGetLength(plain, POS_BYTE);
  EXPECT_EQ(ChannelGetLength(async, POS_BYTE), length);

  const auto whole = ReadAll(plain);
  EXPECT_EQ(ReadAll(async, 3000 * 8), whole);  // blocks that do not divide the ring
  EXPECT_EQ(whole.size() * 4, length);
  float buf[16];
  EXPECT_EQ(ChannelGetData(async, buf, sizeof buf), 0xFFFFFFFFu);
  EXPECT_EQ(ErrorGetCode(), ERROR_ENDED);
  EXPECT_EQ(ChannelIsActive(async), ACTIVE_STOPPED);

  // Seeks from the caller's thread, back and forth, to the end and past it.
  const QWORD frames = length / 8;
  for (QWORD target : {frames / 2, QWORD{7}, frames - 100, QWORD{12345}, frames}) {
    ASSERT_TRUE(ChannelSetPosition(async, target * 8, POS_BYTE)) << target;
    EXPECT_EQ(ChannelGetPosition(async, POS_BYTE), target * 8);
    auto got = ReadFrames(async, 2000, 2);
    const size_t expected = std::min<size_t>(2000, frames - target);
    ASSERT_EQ(got.size(), expected * 2) << target;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + static_cast<ptrdiff_t>(target * 2))) << target;
  }
  EXPECT_FALSE(ChannelSetPosition(async, (frames + 1) * 8, POS_BYTE));
  EXPECT_EQ(ErrorGetCode(), ERROR_POSITION);
  StreamFree(plain);
  StreamFree(async);
  if (ahead.Source) ExpectOnlyTheReaderCalled(*ahead.Source);
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<AsyncCase, Opener>>& iInfo) {
  static const char* const kOpeners[] = {"ByName", "User", "UserAsyncFlag"};
  return std::string(std::get<0>(iInfo.param).Name) + "_" + kOpeners[static_cast<int>(std::get<1>(iInfo.param))];
}

INSTANTIATE_TEST_SUITE_P(Formats, AsyncFileTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Opener::Name, Opener::User, Opener::UserAsync)),
                         CaseName);

// A user file's length is not known until asked (it may mean reading to the
// end). A seek from a control thread before that asks the reader whether the
// target is there: a target past the end fails and the stream goes on from
// where it was.
class UserSeekTest : public ::testing::TestWithParam<AsyncCase> {};

TEST_P(UserSeekTest, SeeksBeforeTheLengthIsKnown) {
  const auto& c = GetParam();
  const std::string file = Fixture(c.File, c.Tool, c.Command);
  if (file.empty()) GTEST_SKIP() << c.Tool << " is not installed";
  ReadAheadBytes small(8192);
  HSTREAM plain = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  ASSERT_NE(plain, 0u);
  const auto whole = ReadAll(plain);
  const size_t frames = whole.size() / 2;
  auto expectFrom = [&](HSTREAM iStream, size_t iFrame, size_t iCount) {
    const auto got = ReadFrames(iStream, iCount, 2);
    ASSERT_EQ(got.size(), std::min(iCount, frames - iFrame) * 2) << iFrame;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + static_cast<ptrdiff_t>(iFrame * 2))) << iFrame;
  };
  Opened user = OpenAhead(file, Opener::User);
  ASSERT_NE(user.Handle, 0u) << ErrorGetCode();
  expectFrom(user.Handle, 0, 5000);
  for (size_t past : {frames + 1, frames + 44100}) {
    EXPECT_FALSE(ChannelSetPosition(user.Handle, past * 8, POS_BYTE)) << past;
    EXPECT_EQ(ErrorGetCode(), ERROR_POSITION);
    EXPECT_EQ(ChannelGetPosition(user.Handle, POS_BYTE), 5000u * 8);
    expectFrom(user.Handle, 5000, 1000);
    ASSERT_TRUE(ChannelSetPosition(user.Handle, 5000 * 8, POS_BYTE));
  }
  for (size_t target : {frames - 3000, size_t{100}, frames / 2}) {
    ASSERT_TRUE(ChannelSetPosition(user.Handle, target * 8, POS_BYTE)) << target;
    expectFrom(user.Handle, target, 6000);
  }
  ASSERT_TRUE(ChannelSetPosition(user.Handle, frames * 8, POS_BYTE));
  float buf[16];
  EXPECT_EQ(ChannelGetData(user.Handle, buf, sizeof buf), 0xFFFFFFFFu);
  EXPECT_EQ(ErrorGetCode(), ERROR_ENDED);
  // Asked now, the length is the file's, and the stream is where it was.
  EXPECT_EQ(ChannelGetLength(user.Handle, POS_BYTE), frames * 8);
  ASSERT_TRUE(ChannelSetPosition(user.Handle, 700 * 8, POS_BYTE));
  expectFrom(user.Handle, 700, 3000);
  StreamFree(plain);
  StreamFree(user.Handle);
  ExpectOnlyTheReaderCalled(*user.Source);
}

INSTANTIATE_TEST_SUITE_P(Formats, UserSeekTest, ::testing::ValuesIn(kCases),
                         [](const auto& iInfo) { return std::string(iInfo.param.Name); });

void Halve(HDSP, DWORD, void* iBuffer, DWORD iLength, void*) {
  auto* f = static_cast<float*>(iBuffer);
  for (DWORD i = 0; i < iLength / 4; ++i) f[i] *= 0.5f;
}

enum class GraphFiles { Plain, Async, User };

// A played mixer of two files, one looping by a sync (and resampled), the
// other halved by a DSP and moved from outside between steps. As user files,
// the second arrives in pieces while it plays (its reads block until the next
// piece), the first is there whole.
std::vector<float> RenderGraph(GraphFiles iFiles, int* oJumps) {
  auto clock = std::make_shared<TVirtualClock>();
  TClockScope scope(clock);
  SimDriver sim(*clock);
  const std::string wav = Fixture("async.wav", "sox", "true");
  const std::string flac = Fixture("async.flac", "flac", "flac -s -f async.wav -o async.flac");
  const std::string second = flac.empty() ? wav : flac;
  HSTREAM mixer = MixerStreamCreate(48000, 2, SAMPLE_FLOAT | MIXER_NONSTOP);
  HSTREAM a = 0, b = 0;
  FedFile there(ReadWholeFile(wav)), arriving;
  std::unique_ptr<Feeder> feeder;
  int blockedAtOpen = 0;
  if (iFiles == GraphFiles::User) {
    const std::string data = ReadWholeFile(second);
    arriving.Append(data.substr(0, 8192), false);
    feeder = std::make_unique<Feeder>(arriving, data.substr(8192), 16384);
    a = there.Open();
    b = arriving.Open();
    blockedAtOpen = arriving.BlockedReads();
  } else {
    const DWORD flags = STREAM_DECODE | SAMPLE_FLOAT | (iFiles == GraphFiles::Async ? ASYNCFILE : 0);
    a = StreamCreateFile(wav, 0, 0, flags);
    b = StreamCreateFile(second, 0, 0, flags);
  }
  EXPECT_TRUE(a && b && mixer);
  Jump jump{3000 * 8};
  ChannelSetSync(a, SYNC_POS | SYNC_MIXTIME, 9001 * 8, Jump::Proc, &jump);
  ChannelSetDSP(b, Halve, nullptr, 0);
  MixerStreamAddChannel(mixer, a, 0);
  MixerStreamAddChannelEx(mixer, b, 0, 1234 * 8, 0);
  AudioCapture capture(mixer);
  ChannelPlay(mixer, false);
  sim.Advance(700);
  ChannelSetPosition(b, 40000 * 8, POS_BYTE);
  sim.Advance(600);
  ChannelSetPosition(b, 777 * 8, POS_BYTE);
  sim.Advance(700);
  auto out = capture.Take();
  *oJumps = jump.Count;
  ChannelStop(mixer);
  StreamFree(mixer);
  StreamFree(a);
  StreamFree(b);
  if (iFiles == GraphFiles::User) {
    EXPECT_GT(arriving.BlockedReads(), blockedAtOpen) << "the file never had to wait for its next piece";
    for (FedFile* f : {&arriving, &there}) {
      EXPECT_EQ(f->CallsWhileRendering(), 0);
      EXPECT_EQ(f->Threads().count(std::this_thread::get_id()), 0u) << "read where the output renders";
    }
  }
  return out;
}

TEST(AsyncFileSimTest, SimulatedGraphIsBitIdenticalWithAndWithoutReadingAhead) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  ReadAheadBytes small(4096);  // less than a step of the output
  int jumpsPlain = 0;
  const auto plain = RenderGraph(GraphFiles::Plain, &jumpsPlain);
  ASSERT_EQ(plain.size(), 2u * 48000 * 2);
  EXPECT_GT(jumpsPlain, 10);
  for (GraphFiles files : {GraphFiles::Async, GraphFiles::User}) {
    SCOPED_TRACE(files == GraphFiles::Async ? "ASYNCFILE" : "user files");
    int jumps = 0;
    const auto ahead = RenderGraph(files, &jumps);
    EXPECT_EQ(jumps, jumpsPlain);
    ASSERT_EQ(ahead.size(), plain.size());
    for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(ahead[i], plain[i]) << "sample " << i;
  }
}

struct StallLog {
  std::vector<DWORD> Data;
  static void Proc(HSYNC, DWORD, DWORD iData, void* iUser) { static_cast<StallLog*>(iUser)->Data.push_back(iData); }
};

// In a mixer nothing waits: a loop's jump that the reader has not caught up
// with leaves the rest of the block silent, the position stays at the jump
// target, and the next block goes on from there without a lost frame.
TEST(AsyncFileSimTest, JumpInsideAMixerStallsTheSourceForTheRestOfTheBlock) {
  const std::string file = Fixture("async.wav", "sox", "true");
  if (file.empty()) GTEST_SKIP() << "sox is not installed";
  HSTREAM ref = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  const auto whole = ReadAll(ref);
  StreamFree(ref);
  constexpr int64_t kIn = 3001, kOut = 9001, kBlock = 4096;
  ASSERT_NE(whole[kIn * 2], 0.0f);

  HSTREAM mixer = MixerStreamCreate(44100, 2, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  HSTREAM a = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT | ASYNCFILE);
  ASSERT_TRUE(MixerStreamAddChannel(mixer, a, 0));
  // One jump only: whether the reader catches up within the jump's block
  // depends on thread timing, and a second pass would jump again.
  Jump jump{kIn * 8};
  ChannelSetSync(a, SYNC_POS | SYNC_MIXTIME | SYNC_ONETIME, kOut * 8, Jump::Proc, &jump);
  StallLog stalls;
  ChannelSetSync(a, SYNC_STALL, 0, StallLog::Proc, &stalls);

  std::vector<float> heard;
  std::vector<float> block(kBlock * 2);
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(detail::WaitFileReadersIdle());
    ASSERT_EQ(ChannelGetData(mixer, block.data(), kBlock * 8), static_cast<DWORD>(kBlock * 8));
    heard.insert(heard.end(), block.begin(), block.end());
  }
  EXPECT_EQ(jump.Count, 1);
  size_t f = 0;
  for (; f < static_cast<size_t>(kOut); ++f) ASSERT_EQ(heard[f * 2], whole[f * 2]) << f;
  // After the jump: the file from the loop's start with silence let in
  // (both channels 0, which the file never is there), nothing lost or repeated.
  size_t src = kIn, silent = 0;
  for (; f < heard.size() / 2; ++f) {
    if (heard[f * 2] == 0.0f && heard[f * 2 + 1] == 0.0f) {
      ASSERT_LT(f, static_cast<size_t>(3 * kBlock)) << "silence only in the block of the jump";
      ++silent;
      continue;
    }
    ASSERT_EQ(heard[f * 2], whole[src * 2]) << f;
    ASSERT_EQ(heard[f * 2 + 1], whole[src * 2 + 1]) << f;
    ++src;
  }
  // The position never ran ahead of what was heard.
  EXPECT_EQ(ChannelGetPosition(a, POS_BYTE) / 8, src);
  // Each stall is reported, and so is its end.
  ASSERT_EQ(stalls.Data.size() % 2, 0u);
  for (size_t i = 0; i < stalls.Data.size(); ++i) EXPECT_EQ(stalls.Data[i], i % 2);
  EXPECT_EQ(stalls.Data.empty(), silent == 0);
  RecordProperty("silent_frames", static_cast<int>(silent));
  StreamFree(mixer);
  StreamFree(a);
}

// A player may set its start more than once before it plays (the cue
// point, then the same point again when it is armed). A seek to where the
// stream is, or forward into what its reader has decoded, must keep the
// read-ahead. Here the whole file is decoded and then the disk stops
// answering, so only what was decoded before can be heard; a seek to a place
// the ring has given away stalls until the reader can read again.
TEST(AsyncFileSimTest, ASeekIntoWhatIsDecodedKeepsTheReadAhead) {
  const std::string file = Fixture("async.wav", "sox", "true");
  if (file.empty()) GTEST_SKIP() << "sox is not installed";
  HSTREAM ref = StreamCreateFile(file, 0, 0, STREAM_DECODE | SAMPLE_FLOAT);
  const auto whole = ReadAll(ref);
  StreamFree(ref);
  ReadAheadBytes large(2 << 20);  // more than the whole file as float frames
  FedFile source(ReadWholeFile(file));
  const HSTREAM b = source.Open();
  ASSERT_NE(b, 0u) << ErrorGetCode();
  HSTREAM mixer = MixerStreamCreate(44100, 2, STREAM_DECODE | SAMPLE_FLOAT | MIXER_NONSTOP);
  ASSERT_TRUE(MixerStreamAddChannel(mixer, b, 0));
  StallLog stalls;
  ChannelSetSync(b, SYNC_STALL, 0, StallLog::Proc, &stalls);
  // Its length known, a seek never waits for the reader to find the place.
  ASSERT_EQ(ChannelGetLength(b, POS_BYTE), whole.size() * 4);
  ASSERT_TRUE(detail::WaitFileReadersIdle());  // the file is in the ring
  source.Hold(true);

  std::vector<float> block;
  auto render = [&](int64_t iFrames) {
    block.assign(static_cast<size_t>(iFrames) * 2, -1.0f);
    return ChannelGetData(mixer, block.data(), static_cast<DWORD>(iFrames * 8)) == static_cast<DWORD>(iFrames * 8);
  };
  auto heardFrom = [&](int64_t iFrame) {
    return std::equal(block.begin(), block.end(), whole.begin() + static_cast<ptrdiff_t>(iFrame * 2));
  };
  ASSERT_TRUE(render(1000));
  EXPECT_TRUE(heardFrom(0));

  struct Step {
    const char* What;
    std::vector<int64_t> Seeks;
  };
  const Step kKept[] = {
      {"the cue set twice where the stream is", {1000, 1000}},
      {"forward into what is decoded", {9000}},
      {"forward twice, the second past the first", {15000, 15000, 60000}},
  };
  for (const Step& step : kKept) {
    SCOPED_TRACE(step.What);
    for (int64_t target : step.Seeks) ASSERT_TRUE(ChannelSetPosition(b, static_cast<QWORD>(target) * 8, POS_BYTE));
    ASSERT_TRUE(render(2048));
    EXPECT_TRUE(heardFrom(step.Seeks.back())) << "the read-ahead was thrown away";
  }
  EXPECT_TRUE(stalls.Data.empty()) << "stalled although every frame asked for was decoded";

  // Back to a place the ring has given away: silence until the disk answers,
  // then the file from the place asked for.
  ASSERT_TRUE(ChannelSetPosition(b, 500 * 8, POS_BYTE));
  ASSERT_TRUE(render(1024));
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](float v) { return v == 0.0f; }));
  EXPECT_EQ(stalls.Data, std::vector<DWORD>{0});
  source.Hold(false);
  ASSERT_TRUE(detail::WaitFileReadersIdle());
  ASSERT_TRUE(render(1024));
  EXPECT_TRUE(heardFrom(500));
  StreamFree(mixer);
  StreamFree(b);
}

}  // namespace
}  // namespace skarvel::audio::test

namespace skarvel::audio::test {
namespace {

// Opened to read its length and freed at once, as a file probe does,
// thousands of times on several threads: freeing never waits for a reader
// that missed being told to stop.
TEST(AsyncFileStopTest, FreedRightAfterOpeningNeverWaitsForItsReader) {
  if (!HaveTool("sox")) GTEST_SKIP() << "sox is not installed";
  ASSERT_TRUE(RunInFixtureDir("test -f probe.wav || sox -n -r 44100 -c 2 -b 16 probe.wav synth 0.05 sine 440"));
  const std::string data = ReadWholeFile(FixtureDir() / "probe.wav");
  std::mutex mutex;
  std::condition_variable finished;
  int done = 0, failed = 0;
  constexpr int kThreads = 8, kRounds = 400;
  std::vector<std::thread> probes;
  for (int t = 0; t < kThreads; ++t)
    probes.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        FedFile source(data);
        const HSTREAM h = source.Open(STREAM_DECODE | SAMPLE_FLOAT);
        const bool ok = h && ChannelGetLength(h, POS_BYTE) != static_cast<QWORD>(-1);
        StreamFree(h);
        std::lock_guard lock(mutex);
        failed += ok ? 0 : 1;
        ++done;
      }
      finished.notify_all();
    });
  std::unique_lock lock(mutex);
  // A guard against a hang, not a measure: the rounds take a few seconds.
  if (!finished.wait_for(lock, std::chrono::minutes(2), [&] { return done == kThreads * kRounds; })) {
    ADD_FAILURE() << "freeing a stream hung after " << done << " of " << kThreads * kRounds << " rounds";
    std::fflush(nullptr);
    std::_Exit(1);
  }
  lock.unlock();
  for (std::thread& probe : probes) probe.join();
  EXPECT_EQ(failed, 0) << "streams that did not open or had no length";
}

}  // namespace
}  // namespace skarvel::audio::test
