// Automatic cue points on fixtures whose silence and fades lie at known
// times: the cue-in at the first audible sample, the fade-out where the level
// falls below its threshold, the cue-out at the last audible sample.
#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Classes/core/SimpleThread.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Playlist/PlaylistServices.h"
#include "modules/BassAudio/AnalysisFixtures.h"
#include "modules/BassAudio/AutoCue.h"

namespace skarvel::test {
namespace {

constexpr int kCueRate = 44100;

// 1.5 s of digital silence; 3 s at 0.8; a linear fade from 0.8 to nothing
// over 3 s; 2 s of silence. The sound starts at frame 66150 (1.5 s), its
// last sample above -20 dB (0.1) is fade frame 115762, ending at frame
// 314213, and its last sample ends at frame 330750 (7.5 s).
constexpr int64_t kFadeFrames = 3 * kCueRate;
std::string FadingLevel(const std::string& iExtension) {
  auto level = [](int64_t k) {
    return k < kFadeFrames ? 0.8f : 0.8f * static_cast<float>(1.0 - static_cast<double>(k - kFadeFrames) / kFadeFrames);
  };
  const std::string wav = LevelFixture(kCueRate, "cue.wav", 2, 66150, 2 * kFadeFrames, 88200, level);
  if (iExtension == "wav") return wav;
  return MadeFixture("cue.flac", "ffmpeg -v error -i cue.wav -sample_fmt s32 cue.flac");
}

// Never above -20 dB: 0.05 (-26 dB) for 3 s between 0.5 s and 1 s of silence, mono.
std::string QuietLevel() {
  return LevelFixture(kCueRate, "quiet.wav", 1, 22050, 3 * kCueRate, kCueRate, [](int64_t) { return 0.05f; });
}

// 0.5 (-6 dB) from 0.5 s on for 44,101 frames (no whole millisecond), then
// iTail frames of silence.
std::string LoudUntil(const std::string& iName, int64_t iTail) {
  return LevelFixture(kCueRate, iName, 2, 22050, 44101, iTail, [](int64_t) { return 0.5f; });
}

// The item keeps positions in whole milliseconds.
constexpr double kMs = 0.0005 + 1e-9;

class AutoCueTest : public EngineFixture {
protected:
  IConfigurationPtr Config() { return Instance().GetConfig(); }
  std::shared_ptr<TBassAutoCueEngine> NewEngine() { return CreateInstanceObject<TBassAutoCueEngine>(Instance()); }
  // An item whose three markers are set to iStale beforehand.
  IFilePlaylistItemPtr Item(const std::string& iFile, double iStale = 0) {
    auto item = NewFileItem(Instance(), iFile);
    for (auto type : {ptCueIn, ptFadeOut, ptCueOut}) item->SetCuePosition(type, iStale);
    return item;
  }
};

TEST_F(AutoCueTest, TheMarkersLandWhereTheSilenceAndTheFadeAre) {
  struct TAutoCueCase {
    std::string File;
    double CueIn, FadeOut, CueOut, Tolerance;
  };
  const double fadeOut = 314213.0 / kCueRate;
  const TAutoCueCase cases[] = {
      {FadingLevel("wav"), 1.5, fadeOut, 7.5, kMs},
      {FadingLevel("flac"), 1.5, fadeOut, 7.5, kMs},
      // Never above -20 dB: no fade-out, but a cue-out at its end.
      {QuietLevel(), 0.5, 0, 3.5, kMs},
      // Sound up to the last sample, or to within the last half millisecond:
      // no fade-out and no cue-out, the file's own end stays the item's end;
      // sound that ends earlier keeps both.
      {LoudUntil("loud-to-the-end.wav", 0), 0.5, 0, 0, kMs},
      {LoudUntil("loud-to-a-quarter-ms-before.wav", 11), 0.5, 0, 0, kMs},
      {LoudUntil("loud-to-a-ms-before.wav", 44), 0.5, 66151.0 / kCueRate, 66151.0 / kCueRate, kMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    auto item = Item(c.File, 0.25);
    NewEngine()->PerformAutoCue(item);
    EXPECT_NEAR(item->GetCuePosition(ptCueIn), c.CueIn, c.Tolerance);
    EXPECT_NEAR(item->GetCuePosition(ptFadeOut), c.FadeOut, c.Tolerance);
    EXPECT_NEAR(item->GetCuePosition(ptCueOut), c.CueOut, c.Tolerance);
  }
}

// Before the item rounds them to milliseconds, the positions found are the
// samples' own: the cue-in at the first audible frame's start, the fade-out
// and the cue-out at the end of the last frame above their levels, also where
// no boundary of a millisecond lies.
TEST_F(AutoCueTest, TheSearchFindsTheSamplesThemselves) {
  struct TSampleCase {
    std::string File;
    int64_t CueIn, FadeOut, CueOut;  // frames
  };
  // 0.5 from frame 1001 to the end of frame 51003 (of 44100 a second, none of them a whole millisecond).
  const std::string odd =
      LevelFixture(kCueRate, "cue-odd.wav", 2, 1001, 50003, 7777, [](int64_t) { return 0.5f; });
  const TSampleCase cases[] = {
      {FadingLevel("wav"), 66150, 314213, 330750},
      {FadingLevel("flac"), 66150, 314213, 330750},
      {odd, 1001, 51004, 51004},
  };
  const float silence = static_cast<float>(std::pow(10.0, -200 / 20.0));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const auto found = NewEngine()->DetectCuePositions(Item(c.File), true, true, true, silence, 0.1f, silence);
    const double sample = 1.0 / kCueRate;
    EXPECT_NEAR(found.CueIn, static_cast<double>(c.CueIn) / kCueRate, sample / 4);
    EXPECT_NEAR(found.FadeOut, static_cast<double>(c.FadeOut) / kCueRate, sample / 4);
    EXPECT_NEAR(found.CueOut, static_cast<double>(c.CueOut) / kCueRate, sample / 4);
  }
}

// In lossy files the markers lie where a whole decode of the file shows them:
// the backward search seeks to its pieces (into a fresh stream, where the
// demuxer knows no place in the file yet) and must land on the very sample.
TEST_F(AutoCueTest, TheMarkersOfLossyFilesAreThoseAWholeDecodeShows) {
  FadingLevel("wav");
  const std::string kinds[] = {
      MadeFixture("cue-cbr.mp3", "ffmpeg -v error -i cue.wav -c:a libmp3lame -b:a 128k cue-cbr.mp3"),
      MadeFixture("cue-vbr.mp3", "ffmpeg -v error -i cue.wav -c:a libmp3lame -q:a 4 cue-vbr.mp3"),
      MadeFixture("cue-bare.mp3", "ffmpeg -v error -i cue.wav -c:a libmp3lame -b:a 160k -write_xing 0 cue-bare.mp3"),
      MadeFixture("cue.m4a", "ffmpeg -v error -i cue.wav -c:a aac -aac_pns 0 -b:a 128k cue.m4a"),
  };
  const float silence = static_cast<float>(std::pow(10.0, -200 / 20.0));
  for (const std::string& file : kinds) {
    SCOPED_TRACE(file);
    const audio::HSTREAM stream = audio::StreamCreateFile(file, 0, 0, audio::STREAM_DECODE | audio::SAMPLE_FLOAT);
    ASSERT_NE(stream, 0u);
    const std::vector<float> samples = audio::test::ReadAll(stream);
    audio::StreamFree(stream);
    // Frames of two samples: the first one above silence, the ends of the last ones above 0.1 and above silence.
    int64_t cueIn = -1, fadeOut = -1, cueOut = -1;
    for (size_t i = 0; i < samples.size(); ++i) {
      const float x = std::fabs(samples[i]);
      if (x > silence && cueIn < 0) cueIn = static_cast<int64_t>(i);
      if (x > 0.1f) fadeOut = static_cast<int64_t>(i) + 1;
      if (x > silence) cueOut = static_cast<int64_t>(i) + 1;
    }
    ASSERT_GT(fadeOut, 0);
    const auto found = NewEngine()->DetectCuePositions(Item(file), true, true, true, silence, 0.1f, silence);
    const double sample = 1.0 / kCueRate / 2;  // one channel's sample of a frame
    EXPECT_NEAR(found.CueIn, cueIn * sample, sample / 2);
    EXPECT_NEAR(found.FadeOut, fadeOut * sample, sample / 2);
    EXPECT_NEAR(found.CueOut, cueOut * sample, sample / 2);
  }
}

TEST_F(AutoCueTest, SwitchesForceAndTheLongestFade) {
  const std::string file = FadingLevel("wav");
  // Switched off, an unforced run clears the cue-in; a forced one searches it.
  Config()->WriteOnOff("Skarvel", "AutoCue", "CueInEnabled", false);
  auto item = Item(file, 0.25);
  NewEngine()->PerformAutoCue(item);
  EXPECT_EQ(item->GetCuePosition(ptCueIn), 0);
  EXPECT_NEAR(item->GetCuePosition(ptCueOut), 7.5, kMs);
  NewEngine()->PerformAutoCueSelective(item, {ptCueIn}, true);
  EXPECT_NEAR(item->GetCuePosition(ptCueIn), 1.5, kMs);

  // Other marker types are not the engine's: nothing changes.
  item = Item(file, 0.25);
  item->SetCuePosition(ptRamp1, 0.5);
  NewEngine()->PerformAutoCueSelective(item, {ptRamp1}, true);
  for (auto type : {ptCueIn, ptFadeOut, ptCueOut}) EXPECT_EQ(item->GetCuePosition(type), 0.25);
  EXPECT_EQ(item->GetCuePosition(ptRamp1), 0.5);

  // The cue-out comes at most "MaxFadeLength" after the fade-out.
  Config()->WriteString("Skarvel", "AutoCue", "MaxFadeLength", "0.2");
  item = Item(file);
  NewEngine()->PerformAutoCue(item);
  EXPECT_NEAR(item->GetCuePosition(ptCueOut), item->GetCuePosition(ptFadeOut) + 0.2, 1e-9);
  // Only when both were searched.
  item = Item(file);
  NewEngine()->PerformAutoCueSelective(item, {ptCueOut}, false);
  EXPECT_NEAR(item->GetCuePosition(ptCueOut), 7.5, kMs);
}

TEST_F(AutoCueTest, ThresholdsAndBufferSizesFromTheSettings) {
  const std::string file = FadingLevel("wav");
  // Whole decibels, truncated toward zero, either decimal separator.
  Config()->WriteString("Skarvel", "AutoCue", "FadeOutThreshold", "-6,9");
  Config()->WriteString("Skarvel", "AutoCue", "CueInThreshold", "-20.5");
  auto engine = NewEngine();
  EXPECT_EQ(engine->GetThreshold(ptFadeOut), -6);
  EXPECT_EQ(engine->GetThreshold(ptCueIn), -20);
  auto item = Item(file);
  engine->PerformAutoCue(item);
  // -6 dB (0.501) is left behind in the fade 3 s x (1 - 0.501 / 0.8) after it starts.
  EXPECT_NEAR(item->GetCuePosition(ptCueIn), 1.5, kMs);
  EXPECT_NEAR(item->GetCuePosition(ptFadeOut), 4.5 + 3 * (1 - 0.501187 / 0.8), kMs);

  // One sample a read still finds the same markers; none finds nothing.
  Config()->WriteString("Skarvel", "AutoCue", "FadeOutThreshold", "-20");
  Config()->WriteString("Skarvel", "AutoCue", "CueInThreshold", "-200");
  Config()->WriteInteger("Skarvel", "AutoCue", "BufferSize", 262144);
  const std::string tiny = LevelFixture(kCueRate, "tiny.wav", 2, 441, 4410, 882, [](int64_t k) {
    return 0.5f * static_cast<float>(1.0 - static_cast<double>(k) / 4410);
  });
  auto reference = Item(tiny);
  NewEngine()->PerformAutoCue(reference);
  Config()->WriteInteger("Skarvel", "AutoCue", "BufferSize", 1);
  item = Item(tiny);
  NewEngine()->PerformAutoCue(item);
  for (auto type : {ptCueIn, ptFadeOut, ptCueOut})
    EXPECT_EQ(item->GetCuePosition(type), reference->GetCuePosition(type)) << type;
  EXPECT_NEAR(reference->GetCuePosition(ptCueIn), 0.01, kMs);
  EXPECT_NEAR(reference->GetCuePosition(ptFadeOut), (441 + 4410 * 0.8) / kCueRate, kMs);
  Config()->WriteInteger("Skarvel", "AutoCue", "BufferSize", 0);
  item = Item(file, 0.25);
  NewEngine()->PerformAutoCue(item);
  for (auto type : {ptCueIn, ptFadeOut, ptCueOut}) EXPECT_EQ(item->GetCuePosition(type), 0) << type;

  Config()->WriteString("Skarvel", "AutoCue", "CueOutThreshold", "loud");
  EXPECT_THROW(NewEngine(), EConvertError);
}

TEST_F(AutoCueTest, AFileThatCannotBeOpenedChangesNoMarker) {
  const std::string file = (audio::test::FixtureDir() / "not-audio.wav").string();
  std::ofstream(file) << "not audio at all";
  auto item = Item(file);
  item->SetDuration(10);
  for (auto type : {ptCueIn, ptFadeOut, ptCueOut}) item->SetCuePosition(type, 0.25);
  try {
    NewEngine()->PerformAutoCue(item);
    ADD_FAILURE() << "no exception";
  } catch (const EBassAudio& e) {
    // What the file is, not the library's number.
    EXPECT_STREQ(e.what(), "the file is a text file, not audio");
  }
  for (auto type : {ptCueIn, ptFadeOut, ptCueOut}) EXPECT_EQ(item->GetCuePosition(type), 0.25);
  // The item's bracket is closed: a change of it is announced again.
  TMessageRecorder recorder(Instance(), item);
  item->SetCuePosition(ptCueIn, 0.5);
  Settle();
  EXPECT_FALSE(recorder.Of(item->GetChangeMessage()).empty());
}

TEST_F(AutoCueTest, TheModuleRegistersTheEngine) {
  auto engine = std::dynamic_pointer_cast<IAutoCueEngine>(Instance().GetFactory().CreateObject(IAutoCueEngine::IID, 0));
  EXPECT_TRUE(std::dynamic_pointer_cast<TBassAutoCueEngine>(engine));
  auto item = Item(FadingLevel("wav"));
  item->AutoSearchPositions({ptCueIn});
  EXPECT_NEAR(item->GetCuePosition(ptCueIn), 1.5, kMs);
}

// Silence of iSeconds as 16-bit stereo PCM at 44.1 kHz, its data a hole in a
// sparse file: hours of it take no room on the disk.
std::string SparseSilence(const std::string& iName, int64_t iSeconds) {
  const std::string file = (audio::test::FixtureDir() / iName).string();
  const auto data = static_cast<uint32_t>(iSeconds * kCueRate * 4);
  auto le = [](std::string& oOut, uint32_t iValue, int iBytes) {
    for (int b = 0; b < iBytes; ++b) oOut.push_back(static_cast<char>((iValue >> (8 * b)) & 0xFF));
  };
  std::string head = "RIFF";
  le(head, 36 + data, 4);
  head += "WAVEfmt ";
  le(head, 16, 4);
  le(head, 1, 2);
  le(head, 2, 2);
  le(head, kCueRate, 4);
  le(head, kCueRate * 4, 4);
  le(head, 4, 2);
  le(head, 16, 2);
  head += "data";
  le(head, data, 4);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << head;
  std::filesystem::resize_file(file, head.size() + data);
  return file;
}

// The processor time a running thread has spent, in seconds; -1 when unknown.
double ThreadCPUSeconds(const std::string& iThreadName) {
  TThreadRef thread;
  clockid_t clock;
  timespec spent{};
  if (!FindThreadByName(iThreadName, thread) || pthread_getcpuclockid(thread.Handle, &clock) != 0 ||
      clock_gettime(clock, &spent) != 0)
    return -1;
  return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
}

TEST_F(AutoCueTest, AStopEndsTheSearchOfALongFileAtTheBlockInHand) {
  // Six hours of silence: the search for its first and last sound decodes all
  // of it, forward and then backward, which takes a long while. The program's
  // stop (a list's load, say, that reads it) ends the search within a
  // fraction of a second, and no half-searched item comes back.
  const std::string file = SparseSilence("six-hours.wav", 6 * 3600);
  auto files = Instance().RequireService<IPlaylistItemFileFactory>();
  IPlaylistItemPtr item;
  std::string error;
  std::atomic<bool> done{false};
  const std::string name = "Long file probe";
  auto probe = std::make_unique<TSimpleThread>(
      false,
      [&] {
        try {
          item = files->CreatePlaylistItemFromFile(file, TFileImportTasks{fitDuration, fitAutoCue});
        } catch (const std::exception& e) {
          error = e.what();
        }
        done = true;
      },
      name);
  // Under way: the prober has spent more processor time than opening the
  // file takes; the limit only keeps a broken search from hanging the test.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done && ThreadCPUSeconds(name) < 0.5 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(done) << "the search ended before the stop: " << error;
  const auto stopped = std::chrono::steady_clock::now();
  probe.reset();  // tells it to end and waits until it has
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
  EXPECT_LT(seconds, 0.5) << "the search went on after the stop";
  EXPECT_FALSE(item) << "a half-searched item came back";
  EXPECT_NE(error.find("was stopped"), std::string::npos) << error;
}

}  // namespace
}  // namespace skarvel::test
