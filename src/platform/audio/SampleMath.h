#pragma once
// Sample loops of the mixing path written in blocks of samples, so that
// they use the vector unit at any optimisation level. Each sample gets the
// very operation of a plain loop: the results are the same to the bit.
#include <cstddef>
#include <cstring>

namespace skarvel::audio::detail {

// Four floats: the width every 64-bit target's base instruction set has
// (SSE2, NEON). A wider type without a matching target option is split by
// the compiler through the stack, slower than the plain loop.
using SampleBlock = float __attribute__((vector_size(16)));
constexpr size_t kBlockFloats = sizeof(SampleBlock) / sizeof(float);

// oTo[i] += iFrom[i]
inline void AddSamples(float* __restrict oTo, const float* __restrict iFrom, size_t iCount) noexcept {
  size_t i = 0;
  for (; i + 2 * kBlockFloats <= iCount; i += 2 * kBlockFloats) {
    SampleBlock a0, a1, b0, b1;
    std::memcpy(&a0, oTo + i, sizeof a0);
    std::memcpy(&a1, oTo + i + kBlockFloats, sizeof a1);
    std::memcpy(&b0, iFrom + i, sizeof b0);
    std::memcpy(&b1, iFrom + i + kBlockFloats, sizeof b1);
    a0 += b0;
    a1 += b1;
    std::memcpy(oTo + i, &a0, sizeof a0);
    std::memcpy(oTo + i + kBlockFloats, &a1, sizeof a1);
  }
  for (; i < iCount; ++i) oTo[i] += iFrom[i];
}

// ioSamples[i] *= iGain
inline void ScaleSamples(float* ioSamples, float iGain, size_t iCount) noexcept {
  size_t i = 0;
  for (; i + kBlockFloats <= iCount; i += kBlockFloats) {
    SampleBlock a;
    std::memcpy(&a, ioSamples + i, sizeof a);
    a *= iGain;
    std::memcpy(ioSamples + i, &a, sizeof a);
  }
  for (; i < iCount; ++i) ioSamples[i] *= iGain;
}

}  // namespace skarvel::audio::detail
