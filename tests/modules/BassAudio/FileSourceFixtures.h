#pragma once
// What the file and stream source tests stand on: a virtual clock with the
// no-sound output driven by hand, an instance with the doubles of
// FileSourceDoubles.h, cueable items with cue positions, and sine fixtures
// made with sox.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Classes/TestInstance.h"
#include "Classes/core/Clock.h"
#include "Instance/InstanceFixture.h"
#include "Playlist/CueData.h"
#include "modules/BassAudio/FileSourceDoubles.h"
#include "platform/audio/AudioTestSupport.h"

namespace skarvel::test {

// Makes a fixture file once per test program: the sox arguments after the
// output name, e.g. "synth 3 sine 440".
inline std::string SoxFixture(const std::string& iName, const std::string& iSynth,
                              const std::string& iFormat = "-r 48000 -c 2") {
  const auto path = audio::test::FixtureDir() / iName;
  if (!std::filesystem::exists(path) &&
      !audio::test::RunInFixtureDir("sox -n " + iFormat + " '" + iName + "' " + iSynth))
    throw std::runtime_error("sox could not make " + iName);
  return path.string();
}

// The decoded frames of a file, as the sources hear them without any change.
inline std::vector<float> DecodeWhole(const std::string& iFile) {
  audio::HSTREAM h = audio::StreamCreateFile(iFile, 0, 0, audio::STREAM_DECODE | audio::SAMPLE_FLOAT);
  if (!h) throw std::runtime_error("cannot decode " + iFile);
  auto all = audio::test::ReadAll(h);
  audio::StreamFree(h);
  return all;
}

// Frames of the source test rate.
constexpr int64_t Frames(double iSeconds) { return static_cast<int64_t>(iSeconds * kSourceTestRate + 0.5); }

class SourceTest : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  TTestInstance fInstance;
  std::shared_ptr<TTestBassModule> fModule = std::make_shared<TTestBassModule>();
  std::unique_ptr<audio::SimDriver> fDriver;
  double fItemDuration = 0;  // of the items that NewItem makes

  SourceTest() {
    audio::Init(0, kSourceTestRate, 0);
    fInstance.Provide<IModuleList>(EngineModuleList(fModule));
    fInstance.Factory().RegisterClass<TSourceTestItem>(IPlaylistItem::IID);
    RegisterCueDataClasses(fInstance.Factory());
    fDriver = std::make_unique<audio::SimDriver>(*fClock);
  }

  std::shared_ptr<TTestSink> NewSink(int iChannels = 2) {
    return CreateInstanceObject<TTestSink>(fInstance, iChannels);
  }
  std::shared_ptr<TSourceTestItem> NewItem(std::initializer_list<std::pair<TCuePositionType, double>> iPositions = {},
                                          double iDuration = -1) {
    auto item = CreateInstanceObject<TSourceTestItem>(fInstance);
    // Cue positions count only within the item's duration.
    item->SetDuration(iDuration >= 0 ? iDuration : fItemDuration);
    for (const auto& [type, position] : iPositions) item->SetCuePosition(type, position);
    return item;
  }
  void Advance(int64_t iMilliseconds) { fDriver->Advance(iMilliseconds); }
};

// Checks iCount frames of what a sink played, from frame iFrom on, against
// the reference frames from iRefFrom on, each scaled by the gain of its
// reference frame.
template <typename Gain>
void ExpectFramesOf(const std::vector<float>& iGot, int64_t iFrom, const std::vector<float>& iRef, int64_t iRefFrom,
                    int64_t iCount, Gain&& iGain, float iTolerance = 1e-5f) {
  ASSERT_LE(static_cast<size_t>((iFrom + iCount) * 2), iGot.size());
  ASSERT_LE(static_cast<size_t>((iRefFrom + iCount) * 2), iRef.size());
  for (int64_t f = 0; f < iCount; ++f) {
    const float gain = iGain(iRefFrom + f);
    for (int c = 0; c < 2; ++c)
      ASSERT_NEAR(iGot[(iFrom + f) * 2 + c], iRef[(iRefFrom + f) * 2 + c] * gain, iTolerance)
          << "frame " << iFrom + f << " (reference " << iRefFrom + f << ") channel " << c;
  }
}

inline float Unity(int64_t) { return 1.0f; }

}  // namespace skarvel::test
