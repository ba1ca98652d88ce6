// What recorders need of encoders: silence written into a paused encoder,
// the input count, the end told once, and a failed file encoder that keeps
// what it wrote when asked to.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/AudioTestSupport.h"
#include "platform/audio/Encoder.h"
#include "platform/audio/ToneAnalysis.h"

namespace skarvel::audio::test {
namespace {

namespace fs = std::filesystem;

struct RecordingCollected {
  std::string Bytes;
  static void Proc(HENCODE, DWORD, const void* iBuffer, DWORD iLength, void* iUser) {
    static_cast<RecordingCollected*>(iUser)->Bytes.append(static_cast<const char*>(iBuffer), iLength);
  }
};

struct RecordingNotified {
  std::atomic<int> Count{0};
  static void Proc(HENCODE, void* iUser) { static_cast<RecordingNotified*>(iUser)->Count.fetch_add(1); }
};

HSTREAM RecordingTone(ToneSource& oTone, int64_t iFrames) {
  oTone.Rate = 48000;
  oTone.Chans = 2;
  oTone.Frames = iFrames;
  return StreamCreate(48000, 2, STREAM_DECODE | SAMPLE_FLOAT, ToneSource::Proc, &oTone);
}

TEST(EncodeRecording, SilenceGoesIntoAPausedEncoderAndCounts) {
  ToneSource tone;
  const HSTREAM s = RecordingTone(tone, 48000);
  RecordingCollected out;
  const HENCODE e =
      EncodeStart(s, {{"cat"}, -1}, ENCODE_NOHEAD | ENCODE_FP_16BIT | ENCODE_PAUSE, RecordingCollected::Proc, &out);
  ASSERT_NE(e, 0u);
  ReadFrames(s, 4800, 2);  // paused: not taken
  EXPECT_EQ(EncodeGetCount(e), 0u);
  const std::vector<float> silence(2400 * 2, 0.0f);
  ASSERT_TRUE(EncodeWrite(e, silence.data(), static_cast<DWORD>(silence.size() * sizeof(float))));
  EXPECT_EQ(EncodeGetCount(e), 2400u * 2 * 2);
  ASSERT_TRUE(EncodeSetPaused(e, false));
  ReadFrames(s, 4800, 2);
  EXPECT_EQ(EncodeGetCount(e), (2400u + 4800u) * 2 * 2);
  ASSERT_TRUE(EncodeStop(e));
  EXPECT_EQ(EncodeGetCount(e), static_cast<QWORD>(-1));
  StreamFree(s);
  ASSERT_EQ(out.Bytes.size(), (2400u + 4800u) * 2 * 2);
  const auto* samples = reinterpret_cast<const int16_t*>(out.Bytes.data());
  for (size_t i = 0; i < 2400 * 2; ++i) ASSERT_EQ(samples[i], 0) << i;
  EXPECT_NE(samples[2400 * 2], 0);  // the tone after the silence
}

TEST(EncodeRecording, TheEndIsToldOnceAndNotForAStop) {
  for (bool late : {false, true}) {
    SCOPED_TRACE(late ? "installed after the end" : "installed first");
    ToneSource tone;
    const HSTREAM s = RecordingTone(tone, 48000);
    RecordingCollected out;
    RecordingNotified notified;
    const HENCODE e = EncodeStart(s, {{"cat"}, -1}, ENCODE_NOHEAD | ENCODE_FP_16BIT, RecordingCollected::Proc, &out, 4000);
    ASSERT_NE(e, 0u);
    if (!late) {
      ASSERT_TRUE(EncodeSetNotify(e, RecordingNotified::Proc, &notified));
    }
    ReadFrames(s, 4800, 2);
    // The limit ended the input; the encoder's thread runs out by itself.
    for (int i = 0; i < 1000 && !late && notified.Count.load() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (late) {
      for (int i = 0; i < 1000 && EncodeIsActive(e) != ACTIVE_STOPPED; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_TRUE(EncodeSetNotify(e, RecordingNotified::Proc, &notified));
      // Usually told at once; on a loaded machine the thread may still be
      // draining the program's output, and then tells it when it runs out.
      for (int i = 0; i < 1000 && notified.Count.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(notified.Count.load(), 1);
    ASSERT_TRUE(EncodeStop(e));
    EXPECT_EQ(notified.Count.load(), 1);
    StreamFree(s);
  }
  // A stop is no end of its own.
  ToneSource tone;
  const HSTREAM s = RecordingTone(tone, 48000);
  RecordingCollected out;
  RecordingNotified notified;
  const HENCODE e = EncodeStart(s, {{"cat"}, -1}, ENCODE_NOHEAD | ENCODE_FP_16BIT, RecordingCollected::Proc, &out);
  ASSERT_TRUE(EncodeSetNotify(e, RecordingNotified::Proc, &notified));
  ReadFrames(s, 4800, 2);
  ASSERT_TRUE(EncodeStop(e));
  EXPECT_EQ(notified.Count.load(), 0);
  StreamFree(s);
}

TEST(EncodeRecording, AFailedProgramKeepsItsOutputWhenAsked) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "dropped");
    const fs::path dir = FixtureDir() / "encode-recording" / (keep ? "kept" : "dropped");
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "out.raw";
    ToneSource tone;
    const HSTREAM s = RecordingTone(tone, 48000 * 600);
    std::vector<std::string> args = {"sh", "-c", "head -c 200000 > \"$0\"; echo 'no space left' >&2; exit 3",
                                     file.string()};
    const HENCODE e = EncodeStart(s, {args, 3}, ENCODE_FP_16BIT | (keep ? ENCODE_KEEP_PARTIAL : 0), nullptr, nullptr);
    ASSERT_NE(e, 0u) << EncodeLastFailure();
    std::vector<float> buf(32768);
    while (ChannelGetData(s, buf.data(), static_cast<DWORD>(buf.size() * 4)) != 0xFFFFFFFFu)
      if (EncodeIsActive(e) == ACTIVE_STOPPED) break;
    EXPECT_FALSE(EncodeStop(e));  // still a failure
    EXPECT_NE(EncodeLastFailure().find("no space left"), std::string::npos) << EncodeLastFailure();
    StreamFree(s);
    ASSERT_EQ(fs::exists(file), keep);
    if (keep) {
      EXPECT_EQ(fs::file_size(file), 200000u);
    }
  }
}

}  // namespace
}  // namespace skarvel::audio::test
