#include "modules/BassAudio/LoudnessMeasures.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "Playlist/CueHelpers.h"

namespace skarvel {

namespace {

// The vector units beyond the baseline, asked once: the two hot loops have a
// version for them.
bool HasFma() {
  static const bool has = __builtin_cpu_supports("avx") && __builtin_cpu_supports("fma");
  return has;
}

// The largest magnitude of the values, a value that is no number counting as 0
// (here and below, std::max keeps its first argument when the second is no
// number, and the vector maximum its second).
float LargestMagnitude(const float* iValues, size_t iCount) {
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  // the vector maximum gives the second value where the first is no number
  __m128 most = _mm_setzero_ps();
  size_t i = 0;
  for (; i + 4 <= iCount; i += 4) most = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(iValues + i), magnitude), most);
  float lanes[4];
  _mm_storeu_ps(lanes, most);
  float largest = std::max({lanes[0], lanes[1], lanes[2], lanes[3]});
  for (; i < iCount; ++i) largest = std::max(largest, std::fabs(iValues[i]));
  return largest;
}

// ---- K-weighting

using TKFilter = TR128Meter::TBiquad;

// The filters' coefficients for both lanes, and the state of both filters of
// a stereo pair in direct form I: x[n-1], x[n-2], y[n-1], y[n-2], z[n-1],
// z[n-2], left and right each; of each filter's output only the product with
// a1 waits for the previous output.
struct TStereoK {
  TStereoK(const TKFilter& iShelf, const TKFilter& iHighPass, const double* iState)
      : sb0(_mm_set1_pd(iShelf.b0)),
        sb1(_mm_set1_pd(iShelf.b1)),
        sb2(_mm_set1_pd(iShelf.b2)),
        sa1(_mm_set1_pd(iShelf.a1)),
        sa2(_mm_set1_pd(iShelf.a2)),
        hb0(_mm_set1_pd(iHighPass.b0)),
        hb1(_mm_set1_pd(iHighPass.b1)),
        hb2(_mm_set1_pd(iHighPass.b2)),
        ha1(_mm_set1_pd(iHighPass.a1)),
        ha2(_mm_set1_pd(iHighPass.a2)),
        x1(_mm_loadu_pd(iState)),
        x2(_mm_loadu_pd(iState + 2)),
        y1(_mm_loadu_pd(iState + 4)),
        y2(_mm_loadu_pd(iState + 6)),
        z1(_mm_loadu_pd(iState + 8)),
        z2(_mm_loadu_pd(iState + 10)) {}
  static __m128d Frame(const float* iFrame) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(iFrame))));
  }
  void Shift(__m128d x, __m128d y, __m128d z) { x2 = x1, x1 = x, y2 = y1, y1 = y, z2 = z1, z1 = z; }
  // The state back, and the squares of the result added to the channels' sums.
  void Store(double* oState, double* ioSums) const {
    _mm_storeu_pd(oState, x1), _mm_storeu_pd(oState + 2, x2), _mm_storeu_pd(oState + 4, y1),
        _mm_storeu_pd(oState + 6, y2);
    _mm_storeu_pd(oState + 8, z1), _mm_storeu_pd(oState + 10, z2);
    double lanes[2];
    _mm_storeu_pd(lanes, sum);
    ioSums[0] += lanes[0];
    ioSums[1] += lanes[1];
  }
  const __m128d sb0, sb1, sb2, sa1, sa2, hb0, hb1, hb2, ha1, ha2;
  __m128d x1, x2, y1, y2, z1, z2;
  __m128d sum = _mm_setzero_pd();
};

void StereoKPlain(const TKFilter& iShelf, const TKFilter& iHighPass, const float* iFrames, size_t iCount,
                  double* ioState, double* ioSums) {
  TStereoK k(iShelf, iHighPass, ioState);
  for (size_t i = 0; i < iCount; ++i) {
    const __m128d x = TStereoK::Frame(iFrames + 2 * i);
    const __m128d shelf =
        _mm_sub_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(k.sb0, x), _mm_mul_pd(k.sb1, k.x1)), _mm_mul_pd(k.sb2, k.x2)),
                   _mm_mul_pd(k.sa2, k.y2));
    const __m128d y = _mm_sub_pd(shelf, _mm_mul_pd(k.sa1, k.y1));
    const __m128d pass =
        _mm_sub_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(k.hb0, y), _mm_mul_pd(k.hb1, k.y1)), _mm_mul_pd(k.hb2, k.y2)),
                   _mm_mul_pd(k.ha2, k.z2));
    const __m128d z = _mm_sub_pd(pass, _mm_mul_pd(k.ha1, k.z1));
    k.Shift(x, y, z);
    k.sum = _mm_add_pd(k.sum, _mm_mul_pd(z, z));
  }
  k.Store(ioState, ioSums);
}

// The same with fused multiply-adds, both filters in one vector: the lower
// half runs the shelf on frame k while the upper half runs the high pass on
// frame k - kKLag, whose input the shelf gave kKLag frames before (kept in
// memory meanwhile). The two recurrences no longer wait for each other, and
// each operation does the work of two. The first kKLag frames of the shelf
// and the last kKLag of the high pass run alone, two lanes wide. Every value
// goes through the same operations in the same order as it would alone: the
// results are those of the filters run one after the other.
constexpr size_t kKLag = 8;
// Frames filtered at a time: the shelf's output waits in a buffer that stays in the first-level cache.
constexpr size_t kKSpan = 1024;

#define SKARVEL_FMA_INLINE [[gnu::target("avx,fma"), gnu::always_inline]] inline

// Frame i of a stereo block, in double precision.
SKARVEL_FMA_INLINE __m128d KFrame(const float* iFrames, ptrdiff_t i) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(iFrames + 2 * i))));
}

// Input i of the shelf: the frame, or before the block the last two of the state.
SKARVEL_FMA_INLINE __m128d KInput(const float* iFrames, ptrdiff_t i, __m128d x1, __m128d x2) {
  return i >= 0 ? KFrame(iFrames, i) : i == -1 ? x1 : x2;
}

// One output of a filter, in the order of operations every path here keeps.
SKARVEL_FMA_INLINE __m128d KBiquad(const TKFilter& iFilter, __m128d x, __m128d x1, __m128d x2, __m128d y1, __m128d y2) {
  return _mm_fnmadd_pd(
      _mm_set1_pd(iFilter.a1), y1,
      _mm_fnmadd_pd(_mm_set1_pd(iFilter.a2), y2,
                    _mm_fmadd_pd(_mm_set1_pd(iFilter.b2), x2,
                                 _mm_fmadd_pd(_mm_set1_pd(iFilter.b1), x1, _mm_mul_pd(_mm_set1_pd(iFilter.b0), x)))));
}

SKARVEL_FMA_INLINE __m256d KPair(__m128d iLow, __m128d iHigh) {
  return _mm256_insertf128_pd(_mm256_castpd128_pd256(iLow), iHigh, 1);
}

[[gnu::target("avx,fma")]] void StereoKFmaSpan(const TKFilter& iShelf, const TKFilter& iHighPass, const float* iFrames,
                                               size_t iCount, double* ioState, double* ioSums) {
  const auto count = static_cast<ptrdiff_t>(iCount), lag = static_cast<ptrdiff_t>(kKLag);
  // the shelf's output of frames -2 .. iCount - 1, left and right
  alignas(16) double shelved[2 * (kKSpan + 2)];
  double* y = shelved + 4;
  const __m128d x1 = _mm_loadu_pd(ioState), x2 = _mm_loadu_pd(ioState + 2);
  __m128d z1 = _mm_loadu_pd(ioState + 8), z2 = _mm_loadu_pd(ioState + 10);
  _mm_store_pd(y - 2, _mm_loadu_pd(ioState + 4));
  _mm_store_pd(y - 4, _mm_loadu_pd(ioState + 6));
  // The shelf alone on the first frames.
  const ptrdiff_t lead = std::min(count, lag);
  for (ptrdiff_t i = 0; i < lead; ++i)
    _mm_store_pd(y + 2 * i, KBiquad(iShelf, KInput(iFrames, i, x1, x2), KInput(iFrames, i - 1, x1, x2), KInput(iFrames, i - 2, x1, x2), _mm_load_pd(y + 2 * (i - 1)),
                                    _mm_load_pd(y + 2 * (i - 2))));
  __m256d sum = _mm256_setzero_pd();
  if (count > lag) {
    // lanes: shelf left, right | high pass left, right
    const __m256d b0 = KPair(_mm_set1_pd(iShelf.b0), _mm_set1_pd(iHighPass.b0));
    const __m256d b1 = KPair(_mm_set1_pd(iShelf.b1), _mm_set1_pd(iHighPass.b1));
    const __m256d b2 = KPair(_mm_set1_pd(iShelf.b2), _mm_set1_pd(iHighPass.b2));
    const __m256d a1 = KPair(_mm_set1_pd(iShelf.a1), _mm_set1_pd(iHighPass.a1));
    const __m256d a2 = KPair(_mm_set1_pd(iShelf.a2), _mm_set1_pd(iHighPass.a2));
    // inputs (frame k, shelved frame k - kKLag) and outputs (shelved k, high pass k - kKLag), one and two frames back
    __m256d in1 = KPair(KFrame(iFrames, lag - 1), _mm_load_pd(y - 2));
    __m256d in2 = KPair(KFrame(iFrames, lag - 2), _mm_load_pd(y - 4));
    __m256d out1 = KPair(_mm_load_pd(y + 2 * (lag - 1)), z1), out2 = KPair(_mm_load_pd(y + 2 * (lag - 2)), z2);
    for (ptrdiff_t k = lag; k < count; ++k) {
      const __m256d in = KPair(KFrame(iFrames, k), _mm_load_pd(y + 2 * (k - lag)));
      const __m256d out = _mm256_fnmadd_pd(
          a1, out1,
          _mm256_fnmadd_pd(a2, out2, _mm256_fmadd_pd(b2, in2, _mm256_fmadd_pd(b1, in1, _mm256_mul_pd(b0, in)))));
      _mm_store_pd(y + 2 * k, _mm256_castpd256_pd128(out));
      sum = _mm256_fmadd_pd(out, out, sum);
      in2 = in1, in1 = in, out2 = out1, out1 = out;
    }
    z1 = _mm256_extractf128_pd(out1, 1), z2 = _mm256_extractf128_pd(out2, 1);
  }
  // The high pass alone on the last frames; of the sums only the high pass's count.
  __m128d squares = _mm256_extractf128_pd(sum, 1);
  for (ptrdiff_t k = count - lead; k < count; ++k) {
    const double* in = y + 2 * k;
    const __m128d z = KBiquad(iHighPass, _mm_load_pd(in), _mm_load_pd(in - 2), _mm_load_pd(in - 4), z1, z2);
    z2 = z1, z1 = z;
    squares = _mm_fmadd_pd(z, z, squares);
  }
  // the state back: the last two inputs and outputs of both filters
  _mm_storeu_pd(ioState, KInput(iFrames, count - 1, x1, x2)), _mm_storeu_pd(ioState + 2, KInput(iFrames, count - 2, x1, x2));
  _mm_storeu_pd(ioState + 4, _mm_load_pd(y + 2 * (count - 1))), _mm_storeu_pd(ioState + 6, _mm_load_pd(y + 2 * (count - 2)));
  _mm_storeu_pd(ioState + 8, z1), _mm_storeu_pd(ioState + 10, z2);
  double lanes[2];
  _mm_storeu_pd(lanes, squares);
  ioSums[0] += lanes[0];
  ioSums[1] += lanes[1];
}

#undef SKARVEL_FMA_INLINE

[[gnu::target("avx,fma")]] void StereoKFma(const TKFilter& iShelf, const TKFilter& iHighPass, const float* iFrames,
                                           size_t iCount, double* ioState, double* ioSums) {
  for (size_t i = 0; i < iCount; i += kKSpan)
    StereoKFmaSpan(iShelf, iHighPass, iFrames + 2 * i, std::min(kKSpan, iCount - i), ioState, ioSums);
}

// ---- true peak

// The oversampled values of outputs 0 .. iCount - 1: for output i the taps
// run back from the window's value iTaps - 1 + i. iCoef holds the
// coefficients tap by tap, kPhases to a tap (phases without coefficients are
// 0). Returns the largest magnitude; values that are no number are left out.
constexpr size_t kPhases = 3;
// Outputs computed at a time, and skipped together when they cannot matter.
constexpr size_t kPeakChunk = 16;

float OversampledPeakPlain(const float* iCoef, int iTaps, const float* iWindow, size_t iCount) {
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  __m128 most = _mm_setzero_ps();
  size_t i = 0;
  for (; i + 4 <= iCount; i += 4) {
    const float* x = iWindow + iTaps - 1 + i;
    __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps();
    for (int k = 0; k < iTaps; ++k) {
      const __m128 v = _mm_loadu_ps(x - k);
      const float* c = iCoef + kPhases * static_cast<size_t>(k);
      a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_set1_ps(c[0]), v));
      a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_set1_ps(c[1]), v));
      a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_set1_ps(c[2]), v));
    }
    most = _mm_max_ps(_mm_and_ps(a0, magnitude), most);
    most = _mm_max_ps(_mm_and_ps(a1, magnitude), most);
    most = _mm_max_ps(_mm_and_ps(a2, magnitude), most);
  }
  float lanes[4];
  _mm_storeu_ps(lanes, most);
  float peak = std::max({lanes[0], lanes[1], lanes[2], lanes[3]});
  for (; i < iCount; ++i)
    for (size_t f = 0; f < kPhases; ++f) {
      const float* x = iWindow + iTaps - 1 + i;
      float acc = 0;
      for (int k = 0; k < iTaps; ++k) acc += iCoef[kPhases * static_cast<size_t>(k) + f] * x[-k];
      peak = std::max(peak, std::fabs(acc));
    }
  return peak;
}

// Sixteen values, each coefficient fetched once for its two vectors: x
// points at the first, the taps step back iStride values (1 for one
// channel, 2 for stereo frames). Returns the largest magnitude.
[[gnu::target("avx,fma"), gnu::always_inline]] inline float OversampledSixteenFma(const float* iCoef, int iTaps,
                                                                                  const float* x, ptrdiff_t iStride) {
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps();
  __m256 b0 = _mm256_setzero_ps(), b1 = _mm256_setzero_ps(), b2 = _mm256_setzero_ps();
  for (int k = 0; k < iTaps; ++k) {
    const __m256 u = _mm256_loadu_ps(x - iStride * k), v = _mm256_loadu_ps(x + 8 - iStride * k);
    const float* c = iCoef + kPhases * static_cast<size_t>(k);
    const __m256 c0 = _mm256_set1_ps(c[0]), c1 = _mm256_set1_ps(c[1]), c2 = _mm256_set1_ps(c[2]);
    a0 = _mm256_fmadd_ps(c0, u, a0), b0 = _mm256_fmadd_ps(c0, v, b0);
    a1 = _mm256_fmadd_ps(c1, u, a1), b1 = _mm256_fmadd_ps(c1, v, b1);
    a2 = _mm256_fmadd_ps(c2, u, a2), b2 = _mm256_fmadd_ps(c2, v, b2);
  }
  __m256 most = _mm256_max_ps(_mm256_and_ps(a0, magnitude), _mm256_and_ps(b0, magnitude));
  most = _mm256_max_ps(_mm256_and_ps(a1, magnitude), most);
  most = _mm256_max_ps(_mm256_and_ps(a2, magnitude), most);
  most = _mm256_max_ps(_mm256_and_ps(b1, magnitude), most);
  most = _mm256_max_ps(_mm256_and_ps(b2, magnitude), most);
  float lanes[8];
  _mm256_storeu_ps(lanes, most);
  return *std::max_element(lanes, lanes + 8);
}

// A whole chunk of one channel.
[[gnu::target("avx,fma")]] float OversampledPeakFma(const float* iCoef, int iTaps, const float* iWindow,
                                                    size_t iCount) {
  if (iCount != kPeakChunk) return OversampledPeakPlain(iCoef, iTaps, iWindow, iCount);
  return OversampledSixteenFma(iCoef, iTaps, iWindow + iTaps - 1, 1);
}

// Both channels of a stereo block at once, straight from the interleaved
// frames: iFrames points at the first output's frame, and the taps reach
// iTaps - 1 frames before it. The sums run in the order of the one-channel
// versions. Eight output frames at a time are skipped when the largest
// sample their taps reach, times iGain, cannot raise ioPeak; the largest
// samples of the chunks, kept as vectors, give that test at the cost of a
// comparison. ioSamples gets the largest sample of the frames.
[[gnu::target("avx,fma")]] void StereoTruePeakFma(const float* iCoef, int iTaps, float iGain, const float* iFrames,
                                                  size_t iCount, float& ioPeak, float& ioSamples) {
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)), zero = _mm256_setzero_ps();
  const size_t span = static_cast<size_t>(iTaps - 1);
  constexpr size_t chunk = 8;
  // a window reaches the chunk itself and at most three before it (span <= 24)
  const bool threeBack = span > 2 * chunk;
  // the chunks before the first stand in for the frames before iFrames
  const __m256 before = _mm256_set1_ps(LargestMagnitude(iFrames - 2 * span, 2 * span));
  __m256 back1 = before, back2 = before, back3 = threeBack ? before : zero, samples = zero;
  const __m256 gain = _mm256_set1_ps(iGain);
  float peak = ioPeak;
  __m256 peaks = _mm256_set1_ps(peak);
  size_t i = 0;
  for (; i + chunk <= iCount; i += chunk) {
    const float* x = iFrames + 2 * i;
    // a value that is no number counts as 0: the vector maximum gives its second value then
    const __m256 largest = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(x), magnitude),
                                         _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(x + 8), magnitude), zero));
    const __m256 window = _mm256_max_ps(_mm256_max_ps(largest, back1), _mm256_max_ps(back2, back3));
    samples = _mm256_max_ps(largest, samples);
    back3 = threeBack ? back2 : zero, back2 = back1, back1 = largest;
    if (_mm256_movemask_ps(_mm256_cmp_ps(_mm256_mul_ps(window, gain), peaks, _CMP_GE_OQ)) == 0) continue;
    peak = std::max(peak, OversampledSixteenFma(iCoef, iTaps, x, 2));
    peaks = _mm256_set1_ps(peak);
  }
  float lanes[8];
  _mm256_storeu_ps(lanes, samples);
  float sampled = std::max(ioSamples, *std::max_element(lanes, lanes + 8));
  // the last frames one by one
  for (; i < iCount; ++i)
    for (size_t ch = 0; ch < 2; ++ch) {
      const float* x = iFrames + 2 * i + ch;
      sampled = std::max(sampled, std::fabs(*x));
      for (size_t f = 0; f < kPhases; ++f) {
        float acc = 0;
        for (int k = 0; k < iTaps; ++k) acc = std::fma(iCoef[kPhases * static_cast<size_t>(k) + f], x[-2 * k], acc);
        peak = std::max(peak, std::fabs(acc));
      }
    }
  ioPeak = peak, ioSamples = sampled;
}

}  // namespace

// ---------------------------------------------------------------- R128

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

TR128Meter::TR128Meter(uint32_t iChannels, uint32_t iRate, bool iDualMono)
    : fChannels(std::max<uint32_t>(1, iChannels)),
      fWeights(fChannels, 0.0),
      fState(6 * static_cast<size_t>(fChannels), 0.0),
      fBlockSums(fChannels, 0.0),
      fFramesPer100ms(std::max<size_t>(1, (iRate + 5) / 10)) {
  constexpr double surround = 1.41;
  for (uint32_t c = 0; c < fChannels; ++c) {
    if (fChannels == 4)
      fWeights[c] = c < 2 ? 1.0 : surround;
    else if (fChannels == 5)
      fWeights[c] = c < 3 ? 1.0 : surround;
    else
      fWeights[c] = c < 3 ? 1.0 : c == 3 ? 0.0 : c < 6 ? surround : 0.0;
  }
  if (fChannels == 1 && iDualMono) fWeights[0] = 2.0;
  // The high shelf of the head and the high pass of the revised low-frequency B curve.
  const double rate = std::max<uint32_t>(1, iRate);
  double f0 = 1681.974450955533, gain = 3.999843853973347, q = 0.7071752369554196;
  double k = std::tan(M_PI * f0 / rate);
  const double vh = std::pow(10.0, gain / 20.0), vb = std::pow(vh, 0.4996667741545416);
  double a0 = 1.0 + k / q + k * k;
  fShelf = {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
            2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
  f0 = 38.13547087602444;
  q = 0.5003270373238773;
  k = std::tan(M_PI * f0 / rate);
  a0 = 1.0 + k / q + k * k;
  fHighPass = {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

void TR128Meter::Add(const float* iFrames, size_t iCount) {
  while (iCount > 0) {
    const size_t n = std::min(iCount, fFramesPer100ms - fFramesInBlock);
    Filter(iFrames, n);
    iFrames += n * fChannels;
    iCount -= n;
    if ((fFramesInBlock += n) == fFramesPer100ms) EndBlock();
  }
  // A state that decays in silence would turn to denormal numbers, which cost a hundred times as much.
  for (double& s : fState)
    if (std::fabs(s) < 1e-30) s = 0;
}

void TR128Meter::Filter(const float* iFrames, size_t iCount) {
  if (fChannels == 2) {
    (HasFma() ? StereoKFma : StereoKPlain)(fShelf, fHighPass, iFrames, iCount, fState.data(), fBlockSums.data());
    return;
  }
  const size_t channels = fChannels;
  for (size_t i = 0; i < iCount; ++i)
    for (size_t c = 0; c < channels; ++c) {
      // as the stereo filters: x[n-1], x[n-2], y[n-1], y[n-2], z[n-1], z[n-2] of the channel
      double* s = &fState[c];
      const double x = iFrames[i * channels + c];
      const double y = fShelf.b0 * x + fShelf.b1 * s[0] + fShelf.b2 * s[channels] - fShelf.a2 * s[3 * channels] -
                       fShelf.a1 * s[2 * channels];
      const double z = fHighPass.b0 * y + fHighPass.b1 * s[2 * channels] + fHighPass.b2 * s[3 * channels] -
                       fHighPass.a2 * s[5 * channels] - fHighPass.a1 * s[4 * channels];
      s[channels] = s[0], s[0] = x, s[3 * channels] = s[2 * channels], s[2 * channels] = y,
      s[5 * channels] = s[4 * channels], s[4 * channels] = z;
      fBlockSums[c] += z * z;
    }
}

void TR128Meter::EndBlock() {
  double sum = 0;
  for (uint32_t c = 0; c < fChannels; ++c) {
    sum += fBlockSums[c] * fWeights[c];
    fBlockSums[c] = 0;
  }
  fBlockMeanSquares.push_back(sum / static_cast<double>(fFramesPer100ms));
  fFramesInBlock = 0;
}

namespace {
double LoudnessOf(double iMeanSquare) { return -0.691 + 10.0 * std::log10(iMeanSquare); }
}  // namespace

double TR128Meter::Integrated() const {
  // 400 ms blocks, each the mean of four 100 ms blocks
  std::vector<double> blocks;
  for (size_t i = 3; i < fBlockMeanSquares.size(); ++i)
    blocks.push_back(
        (fBlockMeanSquares[i - 3] + fBlockMeanSquares[i - 2] + fBlockMeanSquares[i - 1] + fBlockMeanSquares[i]) / 4);
  const double absoluteGate = std::pow(10.0, (-70.0 + 0.691) / 10.0);
  double sum = 0;
  size_t count = 0;
  for (double b : blocks)
    if (b >= absoluteGate) sum += b, ++count;
  if (count == 0) return -std::numeric_limits<double>::infinity();
  const double relativeGate = sum / static_cast<double>(count) * std::pow(10.0, -10.0 / 10.0);
  sum = 0;
  count = 0;
  for (double b : blocks)
    if (b >= absoluteGate && b >= relativeGate) sum += b, ++count;
  return count == 0 ? -std::numeric_limits<double>::infinity() : LoudnessOf(sum / static_cast<double>(count));
}

double TR128Meter::Range() const {
  // short-term loudness: the mean of the last thirty 100 ms blocks, every 100 ms
  constexpr size_t window = 30;
  std::vector<double> shortTerm;
  double energy = 0;
  for (size_t i = 0; i < fBlockMeanSquares.size(); ++i) {
    energy += fBlockMeanSquares[i];
    if (i >= window) energy -= fBlockMeanSquares[i - window];
    if (i + 1 < window) continue;
    // summed afresh now and then: what is taken off again must not wear the sum away
    if (i % 1000 == 0) {
      energy = 0;
      for (size_t j = i + 1 - window; j <= i; ++j) energy += fBlockMeanSquares[j];
    }
    if (energy > 0) shortTerm.push_back(LoudnessOf(energy / window));
  }
  return LoudnessRangeOf(std::move(shortTerm));
}

// ---------------------------------------------------------------- true peak

TTruePeakMeter::TTruePeakMeter(uint32_t iChannels, uint32_t iRate)
    : fChannels(std::max<uint32_t>(1, iChannels)),
      fFactor(iRate < 96000    ? 4
              : iRate < 192000 ? 2
                               : 1) {
  constexpr int taps = 49;
  fTaps = (taps + fFactor - 1) / fFactor;
  fCoef.assign(kPhases * static_cast<size_t>(fTaps), 0.0f);
  std::vector<double> gains(kPhases, 0.0);
  for (int j = 0; j < taps && fFactor > 1; ++j) {
    const double m = j - (taps - 1) / 2.0;
    double c = 1.0;
    if (std::fabs(m) > 1e-6) c = std::sin(m * M_PI / fFactor) / (m * M_PI / fFactor);
    c *= 0.5 * (1 - std::cos(2 * M_PI * j / (taps - 1)));
    // phase 0 gives the samples themselves
    if (const int phase = j % fFactor; phase != 0) {
      fCoef[kPhases * static_cast<size_t>(j / fFactor) + static_cast<size_t>(phase - 1)] = static_cast<float>(c);
      gains[static_cast<size_t>(phase - 1)] += std::fabs(c);
    }
  }
  // with room for the rounding of the sums
  fGain = static_cast<float>(*std::max_element(gains.begin(), gains.end()) * 1.001);
  fHistory.assign(fChannels, std::vector<float>(static_cast<size_t>(fTaps - 1), 0.0f));
  if (fChannels == 2 && fFactor > 1 && HasFma()) fStereo.assign(4 * static_cast<size_t>(fTaps - 1), 0.0f);
}

void TTruePeakMeter::AddStereo(const float* iFrames, size_t iCount) {
  const size_t keep = static_cast<size_t>(fTaps - 1);
  // fStereo: the last keep frames before the block, then room for as many of the block
  float* history = fStereo.data();
  float* lead = history + 2 * keep;
  const size_t head = std::min(iCount, keep);
  std::copy(iFrames, iFrames + 2 * head, lead);
  // the first frames reach back into the history; the rest lie wholly in the block
  float samples = 0;
  StereoTruePeakFma(fCoef.data(), fTaps, fGain, lead, head, fPeak, samples);
  if (iCount > head) StereoTruePeakFma(fCoef.data(), fTaps, fGain, iFrames + 2 * head, iCount - head, fPeak, samples);
  fPeak = std::max(fPeak, samples);
  // the last keep frames, of the history and the block
  if (iCount >= keep)
    std::copy(iFrames + 2 * (iCount - keep), iFrames + 2 * iCount, history);
  else
    std::copy(history + 2 * iCount, history + 2 * (keep + iCount), history);
}

void TTruePeakMeter::Add(const float* iFrames, size_t iCount) {
  if (iCount == 0) return;
  if (!fStereo.empty()) return AddStereo(iFrames, iCount);
  const size_t keep = static_cast<size_t>(fTaps - 1);
  // The largest sample of each channel, read in place: a block whose samples and history, however
  // they add up through the filter, cannot raise the peak is never taken apart into its channels.
  std::vector<float>& largest = fLargest;
  largest.assign(fChannels, 0.0f);
  if (fChannels == 2) {
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 most = _mm_setzero_ps();  // left, right, left, right
    size_t i = 0;
    for (; i + 2 <= iCount; i += 2) most = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(iFrames + 2 * i), magnitude), most);
    float lanes[4];
    _mm_storeu_ps(lanes, most);
    largest[0] = std::max(lanes[0], lanes[2]), largest[1] = std::max(lanes[1], lanes[3]);
    for (; i < iCount; ++i)
      for (uint32_t c = 0; c < 2; ++c) largest[c] = std::max(largest[c], std::fabs(iFrames[2 * i + c]));
  } else {
    for (size_t i = 0; i < iCount; ++i)
      for (uint32_t c = 0; c < fChannels; ++c) largest[c] = std::max(largest[c], std::fabs(iFrames[i * fChannels + c]));
  }
  for (uint32_t c = 0; c < fChannels; ++c) fPeak = std::max(fPeak, largest[c]);
  for (uint32_t c = 0; c < fChannels; ++c) {
    auto& history = fHistory[c];
    const float window = std::max(largest[c], LargestMagnitude(history.data(), keep));
    // no phase's value can exceed the largest sample of its window times the phase's gain
    if (fFactor > 1 && window * fGain >= fPeak) {
      auto& samples = fWindow;
      samples.resize(keep + iCount);
      std::copy(history.begin(), history.end(), samples.begin());
      for (size_t i = 0; i < iCount; ++i) samples[keep + i] = iFrames[i * fChannels + c];
      Oversample(samples.data(), iCount);
    }
    // the last samples of the channel for the next block, with the history when the block is shorter
    if (iCount >= keep) {
      for (size_t k = 0; k < keep; ++k) history[k] = iFrames[(iCount - keep + k) * fChannels + c];
    } else {
      std::copy(history.begin() + static_cast<ptrdiff_t>(iCount), history.end(), history.begin());
      for (size_t k = 0; k < iCount; ++k) history[keep - iCount + k] = iFrames[k * fChannels + c];
    }
  }
}

void TTruePeakMeter::Oversample(const float* iWindow, size_t iCount) {
  const bool fma = HasFma();
  const size_t span = static_cast<size_t>(fTaps - 1);
  for (size_t i = 0; i < iCount; i += kPeakChunk) {
    const size_t n = std::min(kPeakChunk, iCount - i);
    // no phase's value can exceed the largest sample of its window times the phase's gain
    if (LargestMagnitude(iWindow + i, n + span) * fGain < fPeak) continue;
    const float peak = fma ? OversampledPeakFma(fCoef.data(), fTaps, iWindow + i, n)
                           : OversampledPeakPlain(fCoef.data(), fTaps, iWindow + i, n);
    fPeak = std::max(fPeak, peak);
  }
}

// ---------------------------------------------------------------- level positions

TLevelPositions::TLevelPositions() {
  for (int level = -100; level <= 0; ++level) {
    const auto g = static_cast<float>(DBToLinear(level));
    fTargets[static_cast<size_t>(level + 100)] =
        static_cast<float>(std::clamp(static_cast<int>(g * 32767.0f), 0, 32767));
  }
  fFirst.fill(-1);
  fLast.fill(-1);
}

namespace {
// A sample's magnitude, a value that is no number counting as 0.
float MagnitudeOf(float iSample) {
  const uint32_t bits = std::bit_cast<uint32_t>(iSample) & 0x7FFFFFFFu;
  return bits > 0x7F800000u ? 0.0f : std::bit_cast<float>(bits);
}
}  // namespace

void TLevelPositions::Add(const float* iSamples, size_t iCount) {
  if (iCount == 0) return;
  // the largest magnitude of each chunk
  const size_t chunks = (iCount + kChunk - 1) / kChunk;
  fChunkMax.resize(chunks);
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  float largest = 0;
  for (size_t c = 0; c < chunks; ++c) {
    const size_t from = c * kChunk, to = std::min(iCount, from + kChunk);
    float most = 0;
    if (to - from == kChunk) {
      // the vector maximum gives its second value where the first is no number
      __m128 m = _mm_setzero_ps();
      for (size_t i = from; i < to; i += 4) m = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(iSamples + i), magnitude), m);
      float lanes[4];
      _mm_storeu_ps(lanes, m);
      most = std::max({lanes[0], lanes[1], lanes[2], lanes[3]});
    } else {
      for (size_t i = from; i < to; ++i) most = std::max(most, MagnitudeOf(iSamples[i]));
    }
    fChunkMax[c] = most;
    largest = std::max(largest, most);
  }
  fPeak = std::max(fPeak, largest);
  const auto level = [](float iMagnitude) { return iMagnitude * 32767.0f; };
  const float top = level(largest);
  // The levels the block reaches, as a run from the lowest.
  const int reached = static_cast<int>(std::upper_bound(fTargets.begin(), fTargets.end(), top) - fTargets.begin());
  // First: levels reached for the first time, front to back.
  for (size_t c = 0; c < chunks && fReached < reached; ++c) {
    if (level(fChunkMax[c]) < fTargets[static_cast<size_t>(fReached)]) continue;
    for (size_t i = c * kChunk; i < std::min(iCount, (c + 1) * kChunk); ++i)
      while (fReached < reached && level(MagnitudeOf(iSamples[i])) >= fTargets[static_cast<size_t>(fReached)])
        fFirst[static_cast<size_t>(fReached++)] = fBytes + static_cast<int64_t>(4 * i);
  }
  // Last: every level the block reaches, back to front.
  int assigned = 0;
  for (size_t c = chunks; c-- > 0 && assigned < reached;) {
    if (level(fChunkMax[c]) < fTargets[static_cast<size_t>(assigned)]) continue;
    for (size_t i = std::min(iCount, (c + 1) * kChunk); i-- > c * kChunk && assigned < reached;)
      while (assigned < reached && level(MagnitudeOf(iSamples[i])) >= fTargets[static_cast<size_t>(assigned)])
        fLast[static_cast<size_t>(assigned++)] = fBytes + static_cast<int64_t>(4 * i);
  }
  fBytes += static_cast<int64_t>(4 * iCount);
}

}  // namespace skarvel
