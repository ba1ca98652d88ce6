#pragma once
// Recording a sound server's input through the recorder while an outside
// player plays a tone into the server's null sink.
//
// The player (paplay) hands the whole tone to the server at once, so that a
// loaded machine cannot starve the sink of it; should the sink still run
// dry, the monitor hears silence inserted, never a sample lost. The
// recorder, in turn, must lose nothing: the tone is judged by its runs of
// sound, each of which must be a clean sine, and together exactly as long
// as what was played.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Instance/files/FileData.h"
#include "modules/BassAudio/FileDataRecorder.h"
#include "platform/audio/JackTestSupport.h"
#include "platform/audio/SimDriver.h"
#include "platform/audio/ToneAnalysis.h"

extern char** environ;

namespace skarvel::test {

// The tone file: kLeadSeconds of silence (a stream joining the sink makes
// the server rewind it, which would cut a tone that started at once), then
// kToneFrames of a 1 kHz sine at kToneLevel, then silence again.
struct TServerTone {
  static constexpr double kHz = 1000;
  static constexpr float kToneLevel = 0.5f;
  static constexpr int64_t kToneFrames = 2 * 48000;
  static constexpr double kLeadSeconds = 0.3;

  // Made with sox as stereo float WAV at 48 kHz; "" when sox failed.
  static std::string Make(const std::filesystem::path& iFolder) {
    const std::string file = (iFolder / "tone.wav").string();
    const std::string command = "sox -q -n -r 48000 -c 2 -b 32 -e floating-point '" + file + "' synth " +
                                std::to_string(kToneFrames) + "s sine " + std::to_string(kHz) + " vol " +
                                std::to_string(kToneLevel) + " pad " + std::to_string(kLeadSeconds) + " 0.3";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(file) ? file : std::string();
  }
};

// paplay playing one file into one sink of the server PULSE_SERVER names.
class TOutsidePlayer {
public:
  TOutsidePlayer(const std::string& iFile, const std::string& iSink) {
    std::vector<std::string> args = {"paplay", "--device=" + iSink, "--latency-msec=5000", iFile};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&fPid, "paplay", nullptr, nullptr, argv.data(), environ) != 0) fPid = 0;
  }
  ~TOutsidePlayer() {
    if (fPid <= 0) return;
    kill(fPid, SIGKILL);
    waitpid(fPid, nullptr, 0);
  }
  TOutsidePlayer(const TOutsidePlayer&) = delete;
  TOutsidePlayer& operator=(const TOutsidePlayer&) = delete;

  bool Started() const { return fPid > 0; }
  // True once the player ended; iExitCode its code (-1: killed).
  bool Ended(int* iExitCode) {
    if (fPid <= 0) return true;
    int status = 0;
    if (waitpid(fPid, &status, WNOHANG) != fPid) return false;
    fPid = 0;
    fExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (iExitCode) *iExitCode = fExitCode;
    return true;
  }

private:
  pid_t fPid = 0;
  int fExitCode = -1;
};

// Keeps the virtual clock at least as far as real time has gone since it was
// made, so that the recorder's thread (on the clock) reads the server's
// input (in real time) as fast as it comes, however slowly this thread runs.
class TClockFollower {
public:
  explicit TClockFollower(audio::SimDriver& iDriver) : fDriver(iDriver) {}
  // Waits in real time, at most iLimitMs, until iDone.
  bool Until(const std::function<bool()>& iDone, int iLimitMs) {
    return audio::test::WaitRealFor(
        [&] {
          const int64_t real = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - fStart)
                                   .count();
          const int64_t step = std::max<int64_t>(audio::SimDriver::kStepMs, real - fAdvanced + audio::SimDriver::kStepMs);
          fDriver.Advance(step);
          fAdvanced += step;
          return iDone();
        },
        iLimitMs);
  }

private:
  audio::SimDriver& fDriver;
  std::chrono::steady_clock::time_point fStart = std::chrono::steady_clock::now();
  int64_t fAdvanced = 0;
};

// A recording cut into its runs of sound: silence of more than a few frames
// ends a run (a 1 kHz sine at 48 kHz is never that long near zero).
struct TRecordedTone {
  std::vector<audio::test::ToneReport> Runs;
  int64_t SoundFrames() const {
    int64_t n = 0;
    for (const auto& r : Runs) n += r.Length();
    return n;
  }
  int64_t Breaks() const {
    int64_t n = 0;
    for (const auto& r : Runs) n += r.Breaks;
    return n;
  }
  float Peak() const {
    float p = 0;
    for (const auto& r : Runs) p = std::max(p, r.Peak);
    return p;
  }
  // The longest run's frequency: the others may be too short to tell.
  double Frequency() const {
    const audio::test::ToneReport* longest = nullptr;
    for (const auto& r : Runs)
      if (!longest || r.Length() > longest->Length()) longest = &r;
    return longest ? longest->Frequency : 0;
  }
};

// iEdge frames at each end of a run are left out of the tone's measures but
// counted in its length: a resampler smears the tone's start and end over
// the length of its filter.
inline TRecordedTone CutIntoRuns(const std::vector<float>& iFrames, int iChans, int iChannel, double iRate,
                                 double iHz, int64_t iEdge) {
  constexpr int64_t kGapFrames = 8;
  constexpr float kSilence = 1e-4f;
  TRecordedTone result;
  const int64_t n = static_cast<int64_t>(iFrames.size()) / iChans;
  auto loud = [&](int64_t i) { return std::fabs(iFrames[static_cast<size_t>(i * iChans + iChannel)]) > kSilence; };
  for (int64_t i = 0; i < n;) {
    if (!loud(i)) {
      ++i;
      continue;
    }
    int64_t end = i, quiet = 0;  // end: one past the run's last loud frame
    for (int64_t k = i; k < n && quiet <= kGapFrames; ++k) {
      if (loud(k)) {
        end = k + 1;
        quiet = 0;
      } else {
        ++quiet;
      }
    }
    const int64_t from = std::min(i + iEdge, end), to = std::max(from, end - iEdge);
    std::vector<float> inner(iFrames.begin() + from * iChans, iFrames.begin() + to * iChans);
    audio::test::ToneReport r = audio::test::AnalyzeTone(inner, iChans, iChannel, iRate, iHz);
    r.First = i;
    r.Last = end - 1;
    result.Runs.push_back(r);
    i = end;
  }
  return result;
}

// Records iDevice into memory while paplay plays the tone into iSink; the
// recording starts before the tone and ends after it. Reports through
// gtest; the recording as interleaved frames of iDevice's format.
inline std::vector<float> RecordOutsidePlayer(IInstanceData& iInstance, audio::SimDriver& iDriver,
                                              const IBassRecordDevicePtr& iDevice, const std::string& iToneFile,
                                              const std::string& iSink, int* oChannels, int* oRate) {
  TClockFollower follow(iDriver);
  auto data = CreateInstanceObject<TMemoryFileData>(iInstance);
  IFileDataRecorderPtr recorder;
  std::atomic<bool> made{false};
  std::thread maker([&] {
    try {
      recorder = RecordToFileData(iInstance, iDevice, data);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    made = true;
  });
  // The device opens on the maker's thread, which may wait on the clock.
  follow.Until([&] { return made.load(); }, 10000);
  maker.join();
  EXPECT_TRUE(recorder);
  if (!recorder) return {};
  *oChannels = recorder->GetChannelCount();
  *oRate = recorder->GetSamplerate();
  const int64_t bytesPerSecond = static_cast<int64_t>(*oRate) * *oChannels * 4;
  EXPECT_EQ(recorder->GetSampleFormat(), sfFloat);
  // The input runs before the tone starts.
  EXPECT_TRUE(follow.Until([&] { return recorder->GetBytesWritten() >= bytesPerSecond / 5; }, 10000));
  TOutsidePlayer player(iToneFile, iSink);
  EXPECT_TRUE(player.Started());
  int exitCode = -1;
  EXPECT_TRUE(follow.Until([&] { return player.Ended(&exitCode); }, 30000)) << "the player did not end";
  EXPECT_EQ(exitCode, 0) << "the player failed";
  // paplay ends once the server played its stream: what the monitor took
  // last reaches the recorder within the input's latency.
  const int64_t ended = recorder->GetBytesWritten();
  EXPECT_TRUE(follow.Until([&] { return recorder->GetBytesWritten() >= ended + bytesPerSecond / 2; }, 10000));
  recorder.reset();
  std::vector<float> got(static_cast<size_t>(data->GetSize() / 4));
  EXPECT_EQ(data->Read(0, got.data(), static_cast<int>(got.size() * 4)), static_cast<int>(got.size() * 4));
  return got;
}

// What a recording of the tone must show on each channel: the played number
// of frames of sound (give or take the frames at a run's edges that fall
// near zero, or that a resampler smeared), the frequency and level, and no
// sample lost or doubled.
inline void ExpectWholeTone(const std::vector<float>& iRecording, int iChannels, int iRate) {
  ASSERT_EQ(iChannels, 2);
  // The server resamples the tone when the input runs at another rate.
  const int64_t edge = iRate == 48000 ? 0 : iRate / 1000;
  for (int c = 0; c < iChannels; ++c) {
    SCOPED_TRACE("channel " + std::to_string(c));
    const TRecordedTone tone = CutIntoRuns(iRecording, iChannels, c, iRate, TServerTone::kHz, edge);
    ASSERT_FALSE(tone.Runs.empty()) << "nothing heard";
    const int64_t expected = TServerTone::kToneFrames * iRate / 48000;
    EXPECT_NEAR(static_cast<double>(tone.SoundFrames()), static_cast<double>(expected),
                static_cast<double>(2 + edge) * static_cast<double>(tone.Runs.size()))
        << tone.Runs.size() << " runs of sound";
    EXPECT_NEAR(tone.Frequency(), TServerTone::kHz, 0.05);
    EXPECT_NEAR(tone.Peak(), TServerTone::kToneLevel, edge ? 2e-2 : 2e-3);
    EXPECT_EQ(tone.Breaks(), 0);
  }
}

}  // namespace skarvel::test
