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
#include "support/ToneTimeline.h"

namespace skarvel::test {

constexpr int kPlayoutRate = kToneRate;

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

// An output of its own, held open so that its mixer exists, and recorded:
// on the library's device 0, or pulled by the mixer iPulledBy (see TTestOutput).
class TRecordedOutput {
 public:
  TRecordedOutput(IInstanceData& iInstance, const std::string& iID, uint32_t iPulledBy = 0)
      : fOutput(AddTestOutput(iInstance, iID, 2, 1, iPulledBy)), fHold(fOutput->Open()) {
    if (iPulledBy)
      fRecorder = std::make_unique<TChannelRecorder>(fOutput->Mixer());
    else
      fCapture = std::make_unique<audio::AudioCapture>(fOutput->Mixer());
  }
  // Interleaved stereo frames heard since the last call.
  std::vector<float> Take() { return fRecorder ? fRecorder->Take() : fCapture->Take(); }
  const std::shared_ptr<TTestOutput>& Output() const { return fOutput; }

 private:
  std::shared_ptr<TTestOutput> fOutput;
  IAudioSinkPtr fHold;
  std::unique_ptr<audio::AudioCapture> fCapture;
  std::unique_ptr<TChannelRecorder> fRecorder;
};

class PlayoutFixture : public EngineFixture {
 protected:
  std::unique_ptr<TRecordedOutput> fAir, fPFL;

  void Configure() override { WriteConfig("bass", "[NoAudio]\nClockSource=BassDevice0\n"); }
  // What pulls the air output's mixer: 0 for the library's device 0.
  virtual uint32_t AirPulledBy() { return 0; }
  void SetUp() override {
    EngineFixture::SetUp();
    fAir = std::make_unique<TRecordedOutput>(Instance(), "TEST:AIR", AirPulledBy());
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
