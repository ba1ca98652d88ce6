#pragma once
// Which tones a recording holds, and when: a Goertzel detector that reads a
// tone's amplitude in a block, and a timeline of the runs of each tone heard.
// Frequencies that are multiples of 100 Hz fill a 10 ms block (480 frames at
// 48 kHz) with whole cycles, so the detector reads their amplitude exactly.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <utility>
#include <vector>

namespace skarvel::test {

constexpr int kToneRate = 48000;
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
                            double iFrequency, int iChannel = 0, int iRate = kToneRate) {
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

// Where the tone iFrequency of amplitude 0.5 is heard, to half a
// millisecond: the centres of the first and the last 10 ms window that
// read it at half its level or more. A window across the tone's edge reads
// it in proportion to the part it covers, so these centres are its edges.
// The recording is taken as silent before its first frame.
inline std::pair<int64_t, int64_t> ToneSpan(const std::vector<float>& iSamples, int iFrequency) {
  constexpr int64_t kStep = 24, kHalf = kToneBlock / 2;
  std::vector<float> padded(static_cast<size_t>(2 * kHalf), 0.0f);
  padded.insert(padded.end(), iSamples.begin(), iSamples.end());
  const int64_t frames = static_cast<int64_t>(padded.size()) / 2;
  int64_t from = -1, to = -1;
  for (int64_t f = 0; f + kToneBlock <= frames; f += kStep) {
    if (ToneAmplitude(padded, 2, f, kToneBlock, iFrequency) < 0.25) continue;
    if (from < 0) from = f;  // the window's centre, in frames of the recording
    to = f;
  }
  return {from, to};
}

}  // namespace skarvel::test
