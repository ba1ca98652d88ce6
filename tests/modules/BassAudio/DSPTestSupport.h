#pragma once
// DSP plug-ins on decoding test streams: the plug-in processes whatever the
// test reads from its target, on the test's own thread.
#include <cmath>
#include <numbers>
#include <vector>

#include "EngineTestSupport.h"
#include "modules/BassAudio/DSP/BaseDSPPlugin.h"

namespace skarvel::test {

// A sine of one amplitude on every channel of a decoding float stream.
struct TSineSource {
  uint32_t Channels = 2;
  double Frequency = 1000;
  float Amplitude = 1.0f;
  uint32_t Rate = 48000;
  int64_t Frame = 0;
  static audio::DWORD Proc(audio::HSTREAM, void* iBuffer, audio::DWORD iLength, void* iUser) {
    auto& s = *static_cast<TSineSource*>(iUser);
    auto* out = static_cast<float*>(iBuffer);
    const audio::DWORD frames = iLength / 4 / s.Channels;
    for (audio::DWORD f = 0; f < frames; ++f, ++s.Frame) {
      const auto v = static_cast<float>(
          s.Amplitude * std::sin(2 * std::numbers::pi * s.Frequency * static_cast<double>(s.Frame) / s.Rate));
      for (uint32_t c = 0; c < s.Channels; ++c) out[f * s.Channels + c] = v;
    }
    return frames * 4 * s.Channels;
  }
  audio::HSTREAM Create() {
    return audio::StreamCreate(Rate, Channels, audio::STREAM_DECODE | audio::SAMPLE_FLOAT, Proc, this);
  }
};

// iFrames frames of a decoding channel of iChannels channels.
inline std::vector<float> ReadFrames(uint32_t iChannel, size_t iFrames, uint32_t iChannels) {
  std::vector<float> out(iFrames * iChannels);
  size_t got = 0;
  while (got < out.size()) {
    const audio::DWORD r =
        audio::ChannelGetData(iChannel, out.data() + got, static_cast<audio::DWORD>((out.size() - got) * 4));
    if (r == 0xFFFFFFFFu || r == 0) break;
    got += r / 4;
  }
  out.resize(got);
  return out;
}

inline float PeakOf(const std::vector<float>& iSamples, size_t iFrom = 0) {
  float peak = 0;
  for (size_t i = iFrom; i < iSamples.size(); ++i) peak = std::max(peak, std::fabs(iSamples[i]));
  return peak;
}

// The largest difference between neighbouring frames of one channel.
inline float LargestStep(const std::vector<float>& iSamples, uint32_t iChannels, uint32_t iChannel) {
  float step = 0;
  for (size_t i = iChannel + iChannels; i < iSamples.size(); i += iChannels)
    step = std::max(step, std::fabs(iSamples[i] - iSamples[i - iChannels]));
  return step;
}

// A plug-in made active as its list would make it.
template <class T>
std::shared_ptr<T> ActivePlugin(IInstanceData& iInstance) {
  auto plugin = CreateInstanceObject<T>(iInstance);
  plugin->SetActive(true);
  return plugin;
}

}  // namespace skarvel::test
