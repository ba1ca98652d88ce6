#include "modules/BassAudio/LoudnessAnalyzer.h"

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "Classes/objects/GeneralTools.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/FileDataStream.h"
#include "modules/BassAudio/BassTypes.h"

namespace skarvel {

namespace {

constexpr int kLoudnessLevels = 32768;
constexpr audio::DWORD kLoudnessReadBytes = 1048576;

// True peak after ITU-R BS.1770: the signal oversampled four times (twice
// from 96 kHz, not at all from 192 kHz) through a Hann-windowed sinc of 49
// taps, as libebur128 designs it, but computed four phases at a time in
// float, which the compiler turns into vector operations: the meter's own
// true peak cost three times the decoding of an MP3.
class TLoudnessTruePeak {
public:
  TLoudnessTruePeak(uint32_t iChannels, uint32_t iRate)
      : fFactor(iRate < 96000 ? 4 : iRate < 192000 ? 2 : 1), fChannels(iChannels),
        fHistory(static_cast<size_t>(iChannels) * 2 * kPhaseTaps, 0.0f), fPeaks(iChannels, 0.0f) {
    constexpr int taps = 49;
    for (int j = 0; j < taps && fFactor > 1; ++j) {
      const double m = j - (taps - 1) / 2.0;
      double c = 1.0;
      if (std::fabs(m) > 1e-6) c = std::sin(m * M_PI / fFactor) / (m * M_PI / fFactor);
      c *= 0.5 * (1 - std::cos(2 * M_PI * j / (taps - 1)));
      fCoef[j / fFactor][j % fFactor] = static_cast<float>(c);
    }
  }

  void Add(const float* iFrames, size_t iCount) {
    if (fFactor == 1) {
      for (size_t i = 0; i < iCount * fChannels; ++i)
        fPeaks[i % fChannels] = std::max(fPeaks[i % fChannels], std::fabs(iFrames[i]));
      return;
    }
    for (uint32_t c = 0; c < fChannels; ++c) {
      float* history = fHistory.data() + static_cast<size_t>(c) * 2 * kPhaseTaps;
      float peak = fPeaks[c];
      int pos = fPos;
      for (size_t n = 0; n < iCount; ++n) {
        // Twice in the ring: history[pos .. pos + kPhaseTaps) is always the
        // newest sample first.
        pos = (pos == 0 ? kPhaseTaps : pos) - 1;
        history[pos] = history[pos + kPhaseTaps] = iFrames[n * fChannels + c];
        float acc[4] = {0, 0, 0, 0};
        for (int k = 0; k < kPhaseTaps; ++k)
          for (int f = 0; f < 4; ++f) acc[f] += fCoef[k][f] * history[pos + k];
        for (int f = 0; f < 4; ++f) peak = std::max(peak, std::fabs(acc[f]));
      }
      fPeaks[c] = peak;
      if (c + 1 == fChannels) fPos = pos;
    }
  }

  // The larger of the oversampled and the sample peak, linear.
  double Peak(uint32_t iChannel, double iSamplePeak) const {
    return std::max(static_cast<double>(fPeaks[iChannel]), iSamplePeak);
  }

private:
  static constexpr int kPhaseTaps = 13;  // 49 taps in 4 phases
  const int fFactor;
  const uint32_t fChannels;
  float fCoef[kPhaseTaps][4] = {};  // [tap][phase]; unused phases stay 0
  std::vector<float> fHistory;
  std::vector<float> fPeaks;
  int fPos = 0;
};

// What the two DSPs of one analysis work on; only the analysing thread touches it.
struct TLoudnessWork {
  ebur128_state* Meter = nullptr;
  uint32_t Channels = 0;
  // Short-term loudness every 100 ms once 3 s were fed, for the range. The
  // meter's own short-term query sums its whole 3 s buffer each time (thirty
  // times the audio); the energies of the last thirty 100 ms blocks give the
  // same at a thirtieth of the cost.
  size_t FramesPer100ms = 0;
  size_t FramesTo100ms = 0;
  size_t FramesFed = 0;
  std::array<double, 30> BlockEnergy{};
  size_t Blocks = 0;
  std::vector<double> ShortTerm;
  std::unique_ptr<TLoudnessTruePeak> TruePeak;
  std::vector<float> SamplePeaks;  // per channel, kept by the level recorder
  std::vector<int64_t> First = std::vector<int64_t>(kLoudnessLevels, -1);
  std::vector<int64_t> Last = std::vector<int64_t>(kLoudnessLevels, -1);
  int64_t Bytes = 0;
};

void LoudnessDSP(audio::HDSP, audio::DWORD, void* iBuffer, audio::DWORD iLength, void* iUser) {
  auto& work = *static_cast<TLoudnessWork*>(iUser);
  if (iLength < 4) return;
  const auto* samples = static_cast<const float*>(iBuffer);
  size_t frames = iLength / 4 / work.Channels;
  work.TruePeak->Add(samples, frames);
  while (frames > 0) {
    const size_t n = std::min(frames, work.FramesTo100ms);
    ebur128_add_frames_float(work.Meter, samples, n);
    samples += n * work.Channels;
    frames -= n;
    work.FramesFed += n;
    if ((work.FramesTo100ms -= n) == 0) {
      work.FramesTo100ms = work.FramesPer100ms;
      // Loudness is -0.691 + 10 log10(energy).
      double loudness = 0;
      const bool measured = ebur128_loudness_window(work.Meter, 100, &loudness) == EBUR128_SUCCESS;
      work.BlockEnergy[work.Blocks++ % work.BlockEnergy.size()] =
          measured && std::isfinite(loudness) ? std::pow(10.0, (loudness + 0.691) / 10.0) : 0.0;
      if (work.Blocks >= work.BlockEnergy.size()) {
        double energy = 0;
        for (double e : work.BlockEnergy) energy += e;
        if (energy > 0) work.ShortTerm.push_back(-0.691 + 10.0 * std::log10(energy / work.BlockEnergy.size()));
      }
    }
  }
}

// Loudness range after EBU Tech 3342 from the short-term loudness taken at
// 10 Hz: gated at -70 LUFS and 20 LU below the mean of what passed, then the
// spread between the 10th and the 95th percentile.
double LoudnessRangeOf(std::vector<double> iShortTerm) {
  std::erase_if(iShortTerm, [](double v) { return v < -70.0; });
  if (iShortTerm.empty()) return 0;
  double energy = 0;
  for (double v : iShortTerm) energy += std::pow(10.0, v / 10.0);
  const double gate = 10.0 * std::log10(energy / static_cast<double>(iShortTerm.size())) - 20.0;
  std::erase_if(iShortTerm, [gate](double v) { return v < gate; });
  if (iShortTerm.empty()) return 0;
  std::sort(iShortTerm.begin(), iShortTerm.end());
  // The block at rank n * fraction rounded (1-based), as the reference meters count.
  const auto at = [&](double iFraction) {
    const auto rank = static_cast<size_t>(static_cast<double>(iShortTerm.size()) * iFraction + 0.5);
    return iShortTerm[std::clamp<size_t>(rank, 1, iShortTerm.size()) - 1];
  };
  return at(0.95) - at(0.10);
}

void LevelPositionDSP(audio::HDSP, audio::DWORD, void* iBuffer, audio::DWORD iLength, void* iUser) {
  auto& work = *static_cast<TLoudnessWork*>(iUser);
  if (iLength < 4) return;
  const auto* samples = static_cast<const float*>(iBuffer);
  int64_t* first = work.First.data();
  int64_t* last = work.Last.data();
  int64_t bytes = work.Bytes;
  float* peaks = work.SamplePeaks.data();
  const audio::DWORD channels = work.Channels;
  for (audio::DWORD i = 0, c = static_cast<audio::DWORD>((work.Bytes / 4) % channels); i < iLength / 4;
       ++i, bytes += 4, c = c + 1 == channels ? 0 : c + 1) {
    const float magnitude = std::fabs(samples[i]);
    peaks[c] = std::max(peaks[c], magnitude);
    const float level = magnitude * 32767.0f;
    // A sample that is no number counts as silence, infinity as full scale:
    // neither may index outside the tables.
    const int q = level < 32767.0f ? static_cast<int>(level) : level >= 32767.0f ? 32767 : 0;
    if (first[q] < 0) first[q] = bytes;
    last[q] = bytes;
  }
  work.Bytes = bytes;
}

// Removes the DSPs and frees the meter however the analysis ends.
struct TLoudnessCleanup {
  uint32_t Channel;
  TLoudnessWork& Work;
  audio::HDSP Loudness = 0, Levels = 0;
  ~TLoudnessCleanup() {
    if (Loudness) audio::ChannelRemoveDSP(Channel, Loudness);
    if (Levels) audio::ChannelRemoveDSP(Channel, Levels);
    if (Work.Meter) ebur128_destroy(&Work.Meter);
  }
};

}  // namespace

void TBassLoudnessAnalyzer::AnalyzeFile(const IFileDataPtr& iFileData, TLoudnessInfo& oResult,
                                        const IProgressIndicatorPtr& iPIndicator) {
  auto stream = std::make_shared<TFileDataStream>(iFileData);
  const uint32_t channel =
      audio::StreamCreateFileUser(0, audio::STREAM_DECODE | audio::STREAM_PRESCAN | audio::SAMPLE_FLOAT,
                                  StreamFileProcs(), stream.get());
  if (!channel) throw Exception("BASS_StreamCreateFile: Error " + BassFileErrorText());
  try {
    AnalyzeChannel(channel, oResult, iPIndicator);
  } catch (...) {
    audio::StreamFree(channel);
    throw;
  }
  audio::StreamFree(channel);
}

void TBassLoudnessAnalyzer::AnalyzeChannel(uint32_t iChannel, TLoudnessInfo& oResult,
                                           const IProgressIndicatorPtr& iPIndicator) {
  IProgressIndicatorPtr indicator = iPIndicator;
  EnsureProgressIndicator(indicator);
  oResult.Levels.fill(-1000);
  oResult.LoudnessRange = -1000;
  audio::ChannelInfo info;
  CheckBassCall("BASS_ChannelGetInfo", audio::ChannelGetInfo(iChannel, &info));

  TLoudnessWork work;
  work.Channels = std::max<uint32_t>(1, info.chans);
  TLoudnessCleanup cleanup{iChannel, work};
  work.Meter = ebur128_init(work.Channels, info.freq,
                            EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_HISTOGRAM);
  // As the meter counts 100 ms.
  work.FramesPer100ms = work.FramesTo100ms = std::max<size_t>(1, (info.freq + 5) / 10);
  if (!work.Meter) throw Exception("The loudness meter cannot measure this channel");
  work.TruePeak = std::make_unique<TLoudnessTruePeak>(work.Channels, info.freq);
  work.SamplePeaks.assign(work.Channels, 0.0f);
  // Mono is heard on two speakers.
  if (work.Channels == 1) ebur128_set_channel(work.Meter, 0, EBUR128_DUAL_MONO);

  cleanup.Loudness = audio::ChannelSetDSP(iChannel, &LoudnessDSP, &work, 0);
  cleanup.Levels = audio::ChannelSetDSP(iChannel, &LevelPositionDSP, &work, 0);
  CheckBassCall("BASS_ChannelSetDSP", cleanup.Loudness != 0 && cleanup.Levels != 0);

  const audio::QWORD length = audio::ChannelGetLength(iChannel, audio::POS_BYTE);
  auto progress = indicator->StartSimpleProgress(
      length == static_cast<audio::QWORD>(-1) ? 0 : static_cast<int64_t>(length), rmPercent);
  std::vector<char> scratch(kLoudnessReadBytes);
  int64_t total = 0;
  while (audio::ChannelIsActive(iChannel) == audio::ACTIVE_PLAYING) {
    const audio::DWORD got = audio::ChannelGetData(iChannel, scratch.data(), kLoudnessReadBytes);
    if (got == 0xFFFFFFFFu) break;
    total += got;
    progress->SetPosition(total);
  }

  // Cumulative from the top: entry q then holds the first and the last
  // sample of level q or more.
  for (int q = kLoudnessLevels - 2; q >= 0; --q) {
    const int64_t upFirst = work.First[static_cast<size_t>(q) + 1], upLast = work.Last[static_cast<size_t>(q) + 1];
    auto& first = work.First[static_cast<size_t>(q)];
    auto& last = work.Last[static_cast<size_t>(q)];
    if (upFirst >= 0 && (first < 0 || upFirst < first)) first = upFirst;
    if (upLast > last) last = upLast;
  }

  oResult.Duration = length == static_cast<audio::QWORD>(-1) ? 0 : audio::ChannelBytes2Seconds(iChannel, length);
  double samplePeak = 0, truePeak = 0;
  for (uint32_t c = 0; c < work.Channels; ++c) {
    const double value = work.SamplePeaks[c];
    samplePeak = std::max(samplePeak, value);
    truePeak = std::max(truePeak, work.TruePeak->Peak(c, value));
  }
  oResult.Levels[ltPeak] = LinearToDB(static_cast<float>(samplePeak));
  oResult.Levels[ltTruePeak] = LinearToDB(static_cast<float>(truePeak));
  double loudness = 0;
  if (ebur128_loudness_global(work.Meter, &loudness) == EBUR128_SUCCESS && std::isfinite(loudness))
    oResult.Levels[ltLoudness] = loudness;
  oResult.LoudnessRange = LoudnessRangeOf(std::move(work.ShortTerm));

  const auto seconds = [&](int64_t iBytes) {
    return iBytes < 0 ? -1.0 : audio::ChannelBytes2Seconds(iChannel, static_cast<audio::QWORD>(iBytes));
  };
  for (int level = -100; level <= 0; ++level) {
    const auto g = static_cast<float>(DBToLinear(level));
    const int q = std::clamp(static_cast<int>(g * 32767.0f), 0, kLoudnessLevels - 1);
    oResult.FirstSampleValuePosition[static_cast<size_t>(level + 100)] = seconds(work.First[static_cast<size_t>(q)]);
    oResult.LastSampleValuePosition[static_cast<size_t>(level + 100)] = seconds(work.Last[static_cast<size_t>(q)]);
  }
}

}  // namespace skarvel
