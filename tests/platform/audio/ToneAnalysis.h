#pragma once
// Measures a recorded sine tone: where it starts and ends, its frequency and
// level, and how often it breaks (a lost, doubled or late sample).
#include <cmath>
#include <cstdint>
#include <vector>

namespace skarvel::audio::test {

struct ToneReport {
  int64_t First = -1;  // first frame above the silence threshold, -1: none
  int64_t Last = -1;   // last such frame
  double Frequency = 0;
  float Peak = 0;
  int64_t Breaks = 0;  // frames where the sine's recurrence does not hold
  int64_t Length() const { return First < 0 ? 0 : Last - First + 1; }
};

// iChannel of interleaved iChans-channel frames. Between First and Last, a
// sine at iExpectedHz obeys x[n-1] + x[n+1] = 2 cos(w) x[n]; a missing or
// repeated sample breaks that by about the tone's level times w.
inline ToneReport AnalyzeTone(const std::vector<float>& iFrames, int iChans, int iChannel, double iRate,
                              double iExpectedHz) {
  ToneReport r;
  const int64_t n = static_cast<int64_t>(iFrames.size()) / iChans;
  auto at = [&](int64_t i) { return iFrames[static_cast<size_t>(i * iChans + iChannel)]; };
  constexpr float kSilence = 1e-4f;
  for (int64_t i = 0; i < n; ++i)
    if (std::fabs(at(i)) > kSilence) {
      if (r.First < 0) r.First = i;
      r.Last = i;
      r.Peak = std::max(r.Peak, std::fabs(at(i)));
    }
  if (r.First < 0) return r;
  // Frequency from the rising zero crossings, interpolated.
  double firstCross = -1, lastCross = -1;
  int64_t crossings = 0;
  for (int64_t i = r.First + 1; i <= r.Last; ++i) {
    const float a = at(i - 1), b = at(i);
    if (a < 0 && b >= 0) {
      const double t = static_cast<double>(i - 1) + a / (a - b);
      if (firstCross < 0) firstCross = t;
      lastCross = t;
      ++crossings;
    }
  }
  if (crossings > 1) r.Frequency = iRate * static_cast<double>(crossings - 1) / (lastCross - firstCross);
  const double k = 2 * std::cos(2 * M_PI * iExpectedHz / iRate);
  const double tolerance = 1e-3 + r.Peak * 1e-3;
  for (int64_t i = r.First + 1; i < r.Last; ++i)
    if (std::fabs(at(i - 1) + at(i + 1) - k * at(i)) > tolerance) ++r.Breaks;
  return r;
}

// A cosine generator for user streams: frame n is Level * cos(2 pi Hz n / Rate)
// on every channel, Frames frames long (then the stream ends).
struct ToneSource {
  double Hz = 1000;
  double Rate = 48000;
  float Level = 0.5f;
  int64_t Frames = INT64_MAX;
  int Chans = 2;
  int64_t Next = 0;
  static uint32_t Proc(uint32_t, void* iBuffer, uint32_t iLength, void* iUser) {
    auto* t = static_cast<ToneSource*>(iUser);
    auto* f = static_cast<float*>(iBuffer);
    const int64_t want = iLength / 4 / t->Chans;
    int64_t i = 0;
    for (; i < want && t->Next < t->Frames; ++i, ++t->Next) {
      const float v = t->Level * static_cast<float>(std::cos(2 * M_PI * t->Hz * static_cast<double>(t->Next) / t->Rate));
      for (int c = 0; c < t->Chans; ++c) f[i * t->Chans + c] = v;
    }
    return static_cast<uint32_t>(i * 4 * t->Chans) | (t->Next >= t->Frames ? 0x80000000u : 0u);
  }
};

}  // namespace skarvel::audio::test
