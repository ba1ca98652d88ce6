/*
 * Generates endless mono test tones and pink noise as decoding streams. For each client stream
 * NewState builds a separate generator state, and the callback from Procedure gets it as its user
 * pointer and advances it sample by sample. fChannels owns the states by stream handle, so a state
 * has to outlive its stream. The constructors refuse bad parameters before a stream exists.
 */
#include "modules/BassAudio/TestSignalStreamData.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/CueHelpers.h"
#include "modules/BassAudio/BassTypes.h"

namespace skarvel {

namespace {

// The linear factor of a level in dB; a level beyond what a float sample can
// hold ("sine:1000,48000" reads 48000 as the level) would fill the mix with
// infinities, so it is refused.
float TestSignalFactor(int iLevel, double iScale) {
  const double factor = DBToLinear(iLevel) * iScale;
  // The negated comparison refuses NaN as well as values that are too large.
  if (!(factor <= std::numeric_limits<float>::max())) throw Exception("Invalid level");
  return static_cast<float>(factor);
}

constexpr audio::DWORD kTestSignalStreamFlags = audio::SAMPLE_FLOAT | audio::STREAM_DECODE;

audio::DWORD TestSignalSineProc(audio::HSTREAM, void* iBuffer, audio::DWORD iLength, void* iUser) {
  // The user pointer was stored as a TGeneratorState pointer, so it is cast back to that type
  // before going down to the derived one.
  auto& state =
      static_cast<TBassSineStreamData::TSineState&>(*static_cast<TBassTestSignalStreamData::TGeneratorState*>(iUser));
  auto* out = static_cast<float*>(iBuffer);
  const audio::DWORD count = iLength / sizeof(float);
  for (audio::DWORD i = 0; i < count; ++i) {
    // A whole second is a whole number of cycles: reducing by it keeps the
    // phase exact however long the tone has played.
    const double phase = static_cast<double>(state.Position % state.Samplerate) / state.Period;
    out[i] = static_cast<float>(std::sin(phase) * state.Factor);
    ++state.Position;
  }
  // A full buffer without an end flag keeps the stream running until it is freed.
  return iLength;
}

audio::DWORD TestSignalPinkProc(audio::HSTREAM, void* iBuffer, audio::DWORD iLength, void* iUser) {
  auto& s = static_cast<TBassPinkNoiseStreamData::TPinkNoiseState&>(
      *static_cast<TBassTestSignalStreamData::TGeneratorState*>(iUser));
  auto* out = static_cast<float*>(iBuffer);
  const audio::DWORD count = iLength / sizeof(float);
  for (audio::DWORD i = 0; i < count; ++i) {
    const float white = 2.0f * s.NextUniform() - 1.0f;
    // Six one-pole filters with different decay rates each keep part of their last value and add a
    // share of the new white sample; their sum shapes the spectrum. The values stay in the state,
    // so consecutive buffers join without a jump.
    s.b0 = 0.99886f * s.b0 + 0.0555179f * white;
    s.b1 = 0.99332f * s.b1 + 0.0750759f * white;
    s.b2 = 0.969f * s.b2 + 0.153852f * white;
    s.b3 = 0.8665f * s.b3 + 0.3104856f * white;
    s.b4 = 0.55f * s.b4 + 0.5329522f * white;
    s.b5 = -0.7616f * s.b5 - 0.016898f * white;
    out[i] = (s.b0 + s.b1 + s.b2 + s.b3 + s.b4 + s.b5 + s.b6 + 0.5362f * white) * s.Amplitude;
    // Set after the sum, so b6 adds the previous sample's white noise to the next output.
    s.b6 = 0.115926f * white;
  }
  return iLength;
}

// Moves the caller's state on by an odd step and scrambles it reversibly, so different states give
// different results. Overflow wraps by design of unsigned arithmetic.
uint64_t TestSignalSplitMix(uint64_t& ioState) {
  uint64_t z = (ioState += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A different seed for every generator of the process.
uint64_t TestSignalNextSeed() {
  static const uint64_t base = (uint64_t{std::random_device{}()} << 32) ^ std::random_device{}();
  static std::atomic<uint64_t> counter{0};
  // The atomic counter gives concurrent callers different numbers, and the odd factor keeps their
  // seeds different.
  return base + counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
}

}  // namespace

// ---------------------------------------------------------------- TBassTestSignalStreamData

TBassTestSignalStreamData::~TBassTestSignalStreamData() {
  // A free returns once no render of the stream runs: then its state may go.
  for (const auto& [handle, state] : fChannels) audio::StreamFree(handle);
}

uint32_t TBassTestSignalStreamData::CreateClientStream() {
  std::unique_ptr<TGeneratorState> state = NewState();
  const audio::HSTREAM handle = audio::StreamCreate(static_cast<audio::DWORD>(ClientSamplerate()), 1,
                                                    kTestSignalStreamFlags, Procedure(), state.get());
  CheckBassCall("BASS_StreamCreate", handle != 0);
  TUpdateScope update(*this);
  // Moving the owning pointer leaves the state at its address, so the pointer given to the stream
  // stays valid.
  fChannels.emplace(handle, std::move(state));
  update.End();
  return handle;
}

void TBassTestSignalStreamData::FreeClientStream(uint32_t iHandle) {
  TUpdateScope update(*this);
  // Only its own: a handle freed twice may name another owner's stream by now.
  if (auto it = fChannels.find(iHandle); it != fChannels.end()) {
    // Freed before the erase, which destroys the state a running render still uses. The generator
    // callbacks take no lock of this object, so waiting for them under it cannot deadlock.
    audio::StreamFree(iHandle);
    fChannels.erase(it);
  }
  update.End();
}

// ---------------------------------------------------------------- TBassSineStreamData

TBassSineStreamData::TBassSineStreamData(IInstanceData& iInstance, int iFrequency, int iLevel, int iSamplerate)
    : TBassTestSignalStreamData(iInstance), fFrequency(iFrequency), fLevel(iLevel), fSamplerate(iSamplerate) {
  // A zero frequency would divide by zero in NewState, a zero sample rate in the callback's
  // remainder.
  if (iFrequency == 0) throw Exception("Invalid frequency");
  if (iSamplerate == 0) throw Exception("Invalid sample rate");
  // Called for its exception alone, so a bad level shows here and not at the first client stream.
  TestSignalFactor(iLevel, 1.0);
}

std::string TBassSineStreamData::GetDescription() { return "Sine Wave " + std::to_string(fFrequency) + " Hz"; }

std::unique_ptr<TBassTestSignalStreamData::TGeneratorState> TBassSineStreamData::NewState() {
  auto state = std::make_unique<TSineState>();
  state->Factor = TestSignalFactor(fLevel, 1.0);
  // Samples per radian: 1000 Hz at 48000 gives about 7.639, so sample 12 has the phase 1.571, a
  // quarter cycle, where the sine peaks.
  state->Period = static_cast<double>(fSamplerate) / fFrequency / (2 * std::numbers::pi);
  state->Samplerate = fSamplerate;
  return state;
}

audio::STREAMPROC TBassSineStreamData::Procedure() const { return TestSignalSineProc; }

// ---------------------------------------------------------------- TBassPinkNoiseStreamData

TBassPinkNoiseStreamData::TPinkNoiseState::TPinkNoiseState(uint64_t iSeed) {
  Random[0] = TestSignalSplitMix(iSeed);
  // The first call has moved iSeed on, so the two words differ and cannot both be zero, a state
  // the generator could never leave.
  Random[1] = TestSignalSplitMix(iSeed);
}

float TBassPinkNoiseStreamData::TPinkNoiseState::NextUniform() {
  uint64_t s1 = Random[0];
  const uint64_t s0 = Random[1];
  // The top 24 bits of the wrapping sum become a value from 0 up to but not including 1: 12582912
  // / 16777216 is 0.75.
  const uint64_t result = s0 + s1;
  Random[0] = s0;
  s1 ^= s1 << 23;
  Random[1] = s1 ^ s0 ^ (s1 >> 18) ^ (s0 >> 5);
  return static_cast<float>(result >> 40) * (1.0f / 16777216.0f);  // 24 bits: exactly representable
}

TBassPinkNoiseStreamData::TBassPinkNoiseStreamData(IInstanceData& iInstance, int iLevel, int iSamplerate)
    : TBassTestSignalStreamData(iInstance), fLevel(iLevel), fSamplerate(iSamplerate) {
  if (iSamplerate == 0) throw Exception("Invalid sample rate");
  TestSignalFactor(iLevel, kPinkNoiseScale);
}

std::unique_ptr<TBassTestSignalStreamData::TGeneratorState> TBassPinkNoiseStreamData::NewState() {
  // A new seed for each client stream, so that two clients do not get the same noise.
  auto state = std::make_unique<TPinkNoiseState>(TestSignalNextSeed());
  state->Amplitude = TestSignalFactor(fLevel, kPinkNoiseScale);
  return state;
}

audio::STREAMPROC TBassPinkNoiseStreamData::Procedure() const { return TestSignalPinkProc; }

// The stream runs at the system's rate, whatever rate the constructor was given.
int TBassPinkNoiseStreamData::ClientSamplerate() { return Instance().GetSystemSampleRate(); }

}  // namespace skarvel
