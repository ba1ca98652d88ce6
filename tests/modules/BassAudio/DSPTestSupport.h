#pragma once
// DSP plug-ins on decoding test streams: the plug-in processes whatever the
// test reads from its target, on the test's own thread.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "Instance/files/FileData.h"
#include "modules/BassAudio/DSP/BaseDSPPlugin.h"
#include "platform/audio/AudioTestSupport.h"

namespace skarvel::test {

using TSineSource = audio::test::SineSource;
using audio::test::LargestStep;
using audio::test::PeakOf;
using audio::test::ReadFrames;

// A plug-in made active as its list would make it.
template <class T>
std::shared_ptr<T> ActivePlugin(IInstanceData& iInstance) {
  auto plugin = CreateInstanceObject<T>(iInstance);
  plugin->SetActive(true);
  return plugin;
}

// Decoding test streams as the targets of DSP plug-ins, freed after the test.
class DSPStreamFixture : public EngineFixture {
protected:
  // Each channel a constant value.
  audio::HSTREAM Constant(std::vector<float> iValues) {
    fConstants.push_back(std::make_unique<TConstantSource>(TConstantSource{std::move(iValues)}));
    return Keep(fConstants.back()->Create());
  }
  // A stereo sine.
  audio::HSTREAM Sine(float iAmplitude, double iFrequency = 1000) {
    fSines.push_back(std::make_unique<TSineSource>());
    fSines.back()->Amplitude = iAmplitude;
    fSines.back()->Freq = iFrequency;
    return Keep(fSines.back()->Create());
  }
  audio::HSTREAM Keep(audio::HSTREAM iStream) {
    fStreams.push_back(iStream);
    return iStream;
  }
  void TearDown() override {
    for (auto s : fStreams) audio::StreamFree(s);
    EngineFixture::TearDown();
  }

private:
  std::vector<std::unique_ptr<TConstantSource>> fConstants;
  std::vector<std::unique_ptr<TSineSource>> fSines;
  std::vector<audio::HSTREAM> fStreams;
};

// A 32-bit float WAVE file of the fixture folder holding exactly iSamples
// (interleaved); its path.
inline std::string WriteFloatWave(const std::string& iName, uint32_t iRate, uint16_t iChannels,
                                  const std::vector<float>& iSamples) {
  const auto path = audio::test::FixtureDir() / iName;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<uint32_t>(iSamples.size() * 4);
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(3);  // IEEE float
  u16(iChannels);
  u32(iRate);
  u32(iRate * iChannels * 4);
  u16(static_cast<uint16_t>(iChannels * 4));
  u16(32);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(iSamples.data()), bytes);
  return path.string();
}

// A whole file as in-memory file data.
inline IFileDataPtr FileDataOf(IInstanceData& iInstance, const std::string& iPath) {
  auto data = CreateInstanceObject<TMemoryFileData>(iInstance);
  const std::string bytes = audio::test::ReadWholeFile(iPath);
  data->Append(bytes.data(), static_cast<int>(bytes.size()));
  return data;
}

// File data written to a file of the fixture folder; its path.
inline std::string SaveFileData(const IFileDataPtr& iData, const std::string& iName) {
  const auto path = audio::test::FixtureDir() / iName;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<char> buffer(1 << 20);
  for (int64_t at = 0; at < iData->GetSize();) {
    const int got = iData->Read(at, buffer.data(), static_cast<int>(buffer.size()));
    if (got <= 0) break;
    out.write(buffer.data(), got);
    at += got;
  }
  return path.string();
}

// What ffmpeg's ebur128 filter measures: integrated loudness (LUFS), range
// (LU) and true peak (dBTP), read from its last metadata frame. That gives
// the true peak linear with three decimals: a quiet one is measured again
// 40 dB louder (an exact factor of 100) for its digits.
struct TPeerLoudness {
  double Integrated = -1000;
  double Range = -1000;
  double TruePeak = -1000;
};

inline TPeerLoudness FfmpegLoudness(const std::string& iPath, bool iDualMono, double iGainDB = 0) {
  const std::string meta = iPath + ".r128.txt";
  const std::string gain = iGainDB != 0 ? "volume=" + std::to_string(static_cast<int>(iGainDB)) + "dB:precision=double," : "";
  const std::string cmd = "ffmpeg -hide_banner -nostats -loglevel error -y -i '" + iPath + "' -af " + gain +
                          "ebur128=peak=true" + (iDualMono ? ":dualmono=true" : "") +
                          ":metadata=1,ametadata=print:file='" + meta + "' -f null - >/dev/null 2>&1";
  TPeerLoudness result;
  if (std::system(cmd.c_str()) != 0) return result;
  std::ifstream in(meta);
  std::string line;
  double linearPeak = -1;
  const auto valueOf = [&](const char* iKey, double& oValue) {
    if (line.rfind(iKey, 0) == 0) oValue = std::stod(line.substr(std::string(iKey).size()));
  };
  while (std::getline(in, line)) {
    valueOf("lavfi.r128.I=", result.Integrated);
    valueOf("lavfi.r128.LRA=", result.Range);
    valueOf("lavfi.r128.true_peak=", linearPeak);
  }
  if (linearPeak > 0) result.TruePeak = 20 * std::log10(linearPeak) - iGainDB;
  if (linearPeak < 0.1 && iGainDB == 0) result.TruePeak = FfmpegLoudness(iPath, iDualMono, 40).TruePeak;
  return result;
}

}  // namespace skarvel::test
