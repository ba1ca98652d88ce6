#pragma once
// Sample loops of the mixing path written eight samples at a time, so that
// they use the vector unit at any optimisation level. Each sample gets the
// very operation of a plain loop: the results are the same to the bit.
#include <cstddef>
#include <cstring>

namespace skarvel::audio::detail {

using SampleBlock = float __attribute__((vector_size(32)));

// oTo[i] += iFrom[i]
inline void AddSamples(float* __restrict oTo, const float* __restrict iFrom, size_t iCount) noexcept {
  size_t i = 0;
  for (; i + 8 <= iCount; i += 8) {
    SampleBlock a, b;
    std::memcpy(&a, oTo + i, sizeof a);
    std::memcpy(&b, iFrom + i, sizeof b);
    a += b;
    std::memcpy(oTo + i, &a, sizeof a);
  }
  for (; i < iCount; ++i) oTo[i] += iFrom[i];
}

// ioSamples[i] *= iGain
inline void ScaleSamples(float* ioSamples, float iGain, size_t iCount) noexcept {
  size_t i = 0;
  for (; i + 8 <= iCount; i += 8) {
    SampleBlock a;
    std::memcpy(&a, ioSamples + i, sizeof a);
    a *= iGain;
    std::memcpy(ioSamples + i, &a, sizeof a);
  }
  for (; i < iCount; ++i) ioSamples[i] *= iGain;
}

}  // namespace skarvel::audio::detail
