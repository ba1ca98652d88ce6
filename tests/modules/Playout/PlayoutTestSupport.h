#pragma once
// What the playout tests stand on: an instance with the audio engine on the
// virtual clock (EngineFixture), two outputs of their own, "TEST:AIR" and
// "TEST:PFL", each recorded, routing nodes for players, sine items of
// distinct frequencies, and a Goertzel detector that turns a recording into
// a timeline of the tones heard.
//
//   class MyTest : public test::PlayoutFixture {};
//   TEST_F(MyTest, ...) {
//     AddPlayerNodes(0, 2);                     // Player0_0, Player0_1 (+ "_PFL")
//     auto item = SineItem(400, 2.0);           // 2 s of 400 Hz
//     ... fDriver->Advance(500); Settle();
//     auto heard = Timeline(fAir.Take(), {400, 600});
//   }
//
// Frequencies that are multiples of 100 Hz fill a 10 ms block (480 frames at
// 48 kHz) with whole cycles, so the detector reads their amplitude exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Playlist/FilePlaylistItem.h"
#include "modules/BassAudio/EngineTestSupport.h"
#include "modules/BassAudio/FileSourceFixtures.h"

namespace skarvel::test {

constexpr int kPlayoutRate = 48000;
constexpr int kToneBlock = 480;  // frames of one detector block: 10 ms

// A run of one tone: frames [From, To) of the recording.
struct TToneSegment {
  int Frequency = 0;
  int64_t From = 0;
  int64_t To = 0;
  bool operator==(const TToneSegment&) const = default;
};

inline std::ostream& operator<<(std::ostream& oStream, const TToneSegment& iSegment) {
  return oStream << iSegment.Frequency << " Hz [" << iSegment.From << ", " << iSegment.To << ")";
}

// Amplitude of the tone iFrequency in channel iChannel of iFrames frames
// from iFrom on (Goertzel): a full-block sine of amplitude A reads A.
inline double ToneAmplitude(const std::vector<float>& iSamples, int iChannels, int64_t iFrom, int64_t iFrames,
                            double iFrequency, int iChannel = 0, int iRate = kPlayoutRate) {
  const double w = 2 * std::numbers::pi * iFrequency / iRate;
  const double coefficient = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (int64_t f = iFrom; f < iFrom + iFrames; ++f) {
    const double s0 = iSamples[static_cast<size_t>(f * iChannels + iChannel)] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  return 2 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(iFrames);
}

// Which of iFrequencies are heard, block by block: every tone whose
// amplitude reaches iThreshold in a block counts for the whole block.
// Runs of one tone are merged; the result is ordered by start, then
// frequency. Overlapping tones (a segue) give overlapping segments.
inline std::vector<TToneSegment> Timeline(const std::vector<float>& iSamples, const std::vector<int>& iFrequencies,
                                          int iChannels = 2, double iThreshold = 0.05, int iBlock = kToneBlock) {
  std::vector<TToneSegment> result;
  const int64_t frames = static_cast<int64_t>(iSamples.size()) / iChannels;
  for (int frequency : iFrequencies) {
    bool open = false;
    for (int64_t from = 0; from + iBlock <= frames; from += iBlock) {
      const bool heard = ToneAmplitude(iSamples, iChannels, from, iBlock, frequency) >= iThreshold;
      if (heard && !open) result.push_back({frequency, from, from + iBlock});
      if (heard) result.back().To = from + iBlock;
      open = heard;
    }
  }
  std::sort(result.begin(), result.end(), [](const TToneSegment& a, const TToneSegment& b) {
    return a.From != b.From ? a.From < b.From : a.Frequency < b.Frequency;
  });
  return result;
}

// The first frame from iFrom on whose sample in any channel reaches
// iThreshold in magnitude; -1 when none does. Finds an onset to the sample.
inline int64_t FirstSoundingFrame(const std::vector<float>& iSamples, int64_t iFrom = 0, int iChannels = 2,
                                  float iThreshold = 1e-4f) {
  for (size_t i = static_cast<size_t>(iFrom * iChannels); i < iSamples.size(); ++i)
    if (std::fabs(iSamples[i]) >= iThreshold) return static_cast<int64_t>(i) / iChannels;
  return -1;
}

// The largest magnitude among iFrames frames from iFrom on.
inline float PeakOf(const std::vector<float>& iSamples, int64_t iFrom, int64_t iFrames, int iChannels = 2) {
  float peak = 0;
  const size_t end = std::min(iSamples.size(), static_cast<size_t>((iFrom + iFrames) * iChannels));
  for (size_t i = static_cast<size_t>(iFrom * iChannels); i < end; ++i) peak = std::max(peak, std::fabs(iSamples[i]));
  return peak;
}

// A stereo 48 kHz file of one tone at -6 dBFS (amplitude 0.5), made once per program.
inline std::string SineFile(int iFrequency, double iSeconds) {
  char name[64];
  std::snprintf(name, sizeof name, "sine-%d-%.3f.wav", iFrequency, iSeconds);
  char synth[96];
  std::snprintf(synth, sizeof synth, "synth %.3f sine %d gain -6.0206", iSeconds, iFrequency);
  return SoxFixture(name, synth);
}

// An output of its own, held open so that its mixer exists, and recorded.
class TRecordedOutput {
 public:
  TRecordedOutput(IInstanceData& iInstance, const std::string& iID)
      : fOutput(AddTestOutput(iInstance, iID, 2, 1)), fHold(fOutput->Open()) {
    fCapture = std::make_unique<audio::AudioCapture>(fOutput->Mixer());
  }
  // Interleaved stereo frames heard since the last call.
  std::vector<float> Take() { return fCapture->Take(); }
  const std::shared_ptr<TTestOutput>& Output() const { return fOutput; }

 private:
  std::shared_ptr<TTestOutput> fOutput;
  IAudioSinkPtr fHold;
  std::unique_ptr<audio::AudioCapture> fCapture;
};

class PlayoutFixture : public EngineFixture {
 protected:
  std::unique_ptr<TRecordedOutput> fAir, fPFL;

  void Configure() override { WriteConfig("bass", "[NoAudio]\nClockSource=BassDevice0\n"); }
  void SetUp() override {
    EngineFixture::SetUp();
    fAir = std::make_unique<TRecordedOutput>(Instance(), "TEST:AIR");
    fPFL = std::make_unique<TRecordedOutput>(Instance(), "TEST:PFL");
  }
  void TearDown() override {
    // Sources that went with the test may have handed their stop actions to
    // async runs: they end before the instance does.
    Settle();
    fAir.reset();
    fPFL.reset();
    EngineFixture::TearDown();
  }

  // Routing nodes "Player<playlist>_<player>" on TEST:AIR and their "_PFL"
  // nodes on TEST:PFL, for players 0 to iCount - 1 of the playlist; nodes
  // that exist stay as they are.
  void AddPlayerNodes(int iPlaylist, int iCount) {
    auto routing = Instance().GetPlaybackRouting();
    for (int p = 0; p < iCount; ++p) {
      const std::string node = "Player" + std::to_string(iPlaylist) + "_" + std::to_string(p);
      TAudioRoutingNode existing;
      if (routing->TryGetNode(node, existing)) continue;
      routing->AddNode(node, "Default", "", node, 0, ncPlayback, {});
      routing->AddNode(node + "_PFL", "DefaultPFL", "", node + " PFL", 0, ncPFL, {});
      routing->SetSingleAssignment(node, "TEST:AIR");
      routing->SetSingleAssignment(node + "_PFL", "TEST:PFL");
    }
    Settle();
  }

  // A file item playing iSeconds of the tone.
  std::shared_ptr<TFilePlaylistItem> SineItem(int iFrequency, double iSeconds) {
    auto item = CreateInstanceObject<TFilePlaylistItem>(Instance());
    item->SetFilename(SineFile(iFrequency, iSeconds));
    item->SetTitle(std::to_string(iFrequency) + " Hz");
    return item;
  }

  // Moves the clock and lets the dispatch threads handle what it brought.
  void Play(int64_t iMilliseconds) {
    fDriver->Advance(iMilliseconds);
    Settle();
  }
};

// Frames at the playout rate.
constexpr int64_t PlayoutFrames(double iSeconds) { return static_cast<int64_t>(iSeconds * kPlayoutRate + 0.5); }

}  // namespace skarvel::test
