#pragma once
// What the loudness analysis measures, each fed the same decoded blocks of
// interleaved float samples in turn: the EBU R128 loudness, the true peak and
// the sample peak with the positions of the levels. Each keeps only what it
// needs between blocks, so one decoding pass serves all three.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace skarvel {

// Integrated loudness and loudness range after ITU-R BS.1770-4 and EBU Tech
// 3341/3342: K-weighting (the two filters designed for the sample rate as
// libebur128 designs them), mean squares of 100 ms blocks, 400 ms gating
// blocks every 100 ms gated at -70 LUFS and 10 LU below their mean, and 3 s
// short-term loudness every 100 ms for the range.
class TR128Meter {
 public:
  // Channel weights as the usual channel order gives them (left, right,
  // centre, unweighted LFE, surrounds at +1.5 dB); iDualMono weighs a single
  // channel as the same audio on two speakers.
  TR128Meter(uint32_t iChannels, uint32_t iRate, bool iDualMono);
  void Add(const float* iFrames, size_t iCount);
  // LUFS; minus infinity when no block passed the gates.
  double Integrated() const;
  // LU; 0 when too little passed the gates.
  double Range() const;

  struct TBiquad {
    double b0, b1, b2, a1, a2;
  };

 private:
  void Filter(const float* iFrames, size_t iCount);
  void EndBlock();

  uint32_t fChannels;
  std::vector<double> fWeights;
  TBiquad fShelf{}, fHighPass{};
  // direct form I: the last two inputs and outputs of both filters, channel by channel for each of the six
  std::vector<double> fState;
  std::vector<double> fBlockSums;  // weighted sum of squares of the 100 ms block being filled, per channel
  size_t fFramesPer100ms;
  size_t fFramesInBlock = 0;
  std::vector<double> fBlockMeanSquares;  // of every whole 100 ms block, weighted over the channels
};

// The largest value of the signal oversampled four times (twice from 96 kHz,
// not at all from 192 kHz) through libebur128's interpolator, a
// Hann-windowed sinc of 49 taps, or of the samples themselves when larger.
// A block whose values, however they add up through the filter, cannot reach
// the largest value so far is not oversampled at all: the result is that of
// oversampling everything.
class TTruePeakMeter {
 public:
  TTruePeakMeter(uint32_t iChannels, uint32_t iRate);
  void Add(const float* iFrames, size_t iCount);
  // Linear.
  float Peak() const { return fPeak; }

 private:
  void Oversample(const float* iSamples, size_t iCount);
  // Stereo with the vector units: both channels at once, never taken apart.
  void AddStereo(const float* iFrames, size_t iCount);

  uint32_t fChannels;
  int fFactor;
  int fTaps;  // per phase
  // tap by tap the coefficients of phases 1 .. 3 (phase 0 gives the samples; phases the factor lacks are 0)
  std::vector<float> fCoef;
  // The most that a phase's value can be for samples of magnitude at most 1.
  float fGain = 0;
  // per channel the last fTaps - 1 samples, then the block
  std::vector<std::vector<float>> fHistory;
  std::vector<float> fWindow;   // a channel's history and block, when they are oversampled
  std::vector<float> fLargest;  // per channel, of the block
  // for AddStereo: the last fTaps - 1 frames, then room for as many of the next block
  std::vector<float> fStereo;
  float fPeak = 0;
};

// The sample peak, and for every level from -100 to 0 dB the byte positions
// of the first and the last sample that reaches it, all channels
// interleaved. A sample's level is its magnitude times 32767, truncated (a
// value that is no number counts as silence); level L in dB is reached by
// the samples whose level is at least that of the factor of L in single
// precision.
class TLevelPositions {
 public:
  static constexpr int kLevels = 101;  // -100 .. 0 dB
  TLevelPositions();
  void Add(const float* iSamples, size_t iCount);
  float SamplePeak() const { return fPeak; }
  // iIndex: 0 for -100 dB .. 100 for 0 dB; -1 when no sample reached it.
  int64_t FirstByte(int iIndex) const { return fFirst[static_cast<size_t>(iIndex)]; }
  int64_t LastByte(int iIndex) const { return fLast[static_cast<size_t>(iIndex)]; }

 private:
  static constexpr size_t kChunk = 16;
  std::array<float, kLevels> fTargets{};  // ascending
  std::array<int64_t, kLevels> fFirst{}, fLast{};
  int fReached = 0;  // the levels that have their first sample
  int64_t fBytes = 0;
  float fPeak = 0;
  std::vector<float> fChunkMax;
};

// The loudness range after EBU Tech 3342 of short-term loudness values taken at 10 Hz.
double LoudnessRangeOf(std::vector<double> iShortTerm);

}  // namespace skarvel
