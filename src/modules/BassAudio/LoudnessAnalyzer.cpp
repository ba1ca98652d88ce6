#include "modules/BassAudio/LoudnessAnalyzer.h"

#include <ebur128.h>

#include <algorithm>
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

// What the two DSPs of one analysis work on; only the analysing thread touches it.
struct TLoudnessWork {
  ebur128_state* Meter = nullptr;
  uint32_t Channels = 0;
  // Short-term loudness every 100 ms once 3 s were fed, for the range.
  size_t FramesPer100ms = 0;
  size_t FramesTo100ms = 0;
  size_t FramesFed = 0;
  std::vector<double> ShortTerm;
  std::vector<int64_t> First = std::vector<int64_t>(kLoudnessLevels, -1);
  std::vector<int64_t> Last = std::vector<int64_t>(kLoudnessLevels, -1);
  int64_t Bytes = 0;
};

void LoudnessDSP(audio::HDSP, audio::DWORD, void* iBuffer, audio::DWORD iLength, void* iUser) {
  auto& work = *static_cast<TLoudnessWork*>(iUser);
  if (iLength < 4) return;
  const auto* samples = static_cast<const float*>(iBuffer);
  size_t frames = iLength / 4 / work.Channels;
  while (frames > 0) {
    const size_t n = std::min(frames, work.FramesTo100ms);
    ebur128_add_frames_float(work.Meter, samples, n);
    samples += n * work.Channels;
    frames -= n;
    work.FramesFed += n;
    if ((work.FramesTo100ms -= n) == 0) {
      work.FramesTo100ms = work.FramesPer100ms;
      double loudness = 0;
      if (work.FramesFed >= 30 * work.FramesPer100ms &&
          ebur128_loudness_shortterm(work.Meter, &loudness) == EBUR128_SUCCESS && std::isfinite(loudness))
        work.ShortTerm.push_back(loudness);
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
  for (audio::DWORD i = 0; i < iLength / 4; ++i, bytes += 4) {
    const float level = std::fabs(samples[i]) * 32767.0f;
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
  if (!channel) throw Exception("BASS_StreamCreateFile: Error " + BassErrorText(audio::ErrorGetCode()));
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
                            EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK |
                                EBUR128_MODE_HISTOGRAM);
  // As the meter counts 100 ms.
  work.FramesPer100ms = work.FramesTo100ms = std::max<size_t>(1, (info.freq + 5) / 10);
  if (!work.Meter) throw Exception("The loudness meter cannot measure this channel");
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
    double value = 0;
    if (ebur128_sample_peak(work.Meter, c, &value) == EBUR128_SUCCESS) samplePeak = std::max(samplePeak, value);
    if (ebur128_true_peak(work.Meter, c, &value) == EBUR128_SUCCESS) truePeak = std::max(truePeak, value);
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
