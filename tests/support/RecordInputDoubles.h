#pragma once
// A record input (the access a record device entry opens) as the tests stand
// it in: a float decode stream at 48 kHz, made on the first acquire and freed
// with the input. Fill writes its frames, or a push stream takes what Feed
// gives it. It counts acquires and releases, and a test makes it fail:
// FailOpen raises with that text, BadChannel hands out a handle that is no
// channel. A test that needs a signal of its own derives and sets Fill.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/objects/UpdateObject.h"
#include "modules/BassAudio/BassInterfaces.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel::test {

class TTestRecordInput : public TUpdateObject, public virtual IRecordDeviceAccess {
  SKARVEL_CLASS(TTestRecordInput, TUpdateObject)

public:
  // Writes iFrames interleaved frames of iChannels samples; the frames
  // written (0: nothing this time). Runs on the audio library's threads.
  using TFill = std::function<size_t(float* oSamples, size_t iFrames, int iChannels)>;
  // A stereo input of silence unless the test sets Fill before the first acquire.
  explicit TTestRecordInput(IInstanceData& iInstance, int iChannels = 2, TFill iFill = {})
      : TUpdateObject(iInstance), Fill(std::move(iFill)), fChannels(iChannels) {}
  ~TTestRecordInput() override {
    if (fStream) audio::StreamFree(fStream);
  }

  uint32_t AcquireRecordDevice() override {
    if (!FailOpen.empty()) throw Exception(FailOpen);
    ++Acquires;
    if (BadChannel) return 0xBAD;
    if (!fStream) {
      const audio::DWORD flags = audio::STREAM_DECODE | audio::SAMPLE_FLOAT;
      fStream = Push ? audio::StreamCreate(48000, static_cast<audio::DWORD>(fChannels), flags, audio::STREAMPROC_PUSH(),
                                           nullptr)
                     : audio::StreamCreate(48000, static_cast<audio::DWORD>(fChannels), flags, Proc, this);
    }
    return fStream;
  }
  void ReleaseRecordDevice() override { ++Releases; }

  // A push input: frame n (counted over all feeds) has n in the first channel
  // and -n in the others.
  void Feed(int64_t iFrames) {
    std::vector<float> samples;
    for (int64_t i = 0; i < iFrames; ++i, ++fFed) {
      samples.push_back(static_cast<float>(fFed));
      for (int c = 1; c < fChannels; ++c) samples.push_back(-static_cast<float>(fFed));
    }
    audio::StreamPutData(fStream, samples.data(), static_cast<audio::DWORD>(samples.size() * sizeof(float)));
  }
  // The stream made by the first acquire; 0 before.
  uint32_t Channel() const { return fStream; }

  TFill Fill;
  bool Push = false;  // set before the first acquire
  std::string FailOpen;
  bool BadChannel = false;
  std::atomic<int> Acquires{0};
  std::atomic<int> Releases{0};

private:
  static audio::DWORD Proc(audio::HSTREAM, void* iBuffer, audio::DWORD iLength, void* iUser) {
    auto* self = static_cast<TTestRecordInput*>(iUser);
    const size_t frameBytes = sizeof(float) * static_cast<size_t>(self->fChannels);
    const size_t frames = iLength / frameBytes;
    auto* samples = static_cast<float*>(iBuffer);
    size_t written = frames;
    if (self->Fill)
      written = self->Fill(samples, frames, self->fChannels);
    else
      std::fill(samples, samples + frames * static_cast<size_t>(self->fChannels), 0.0f);
    return static_cast<audio::DWORD>(written * frameBytes);
  }

  int fChannels;
  audio::HSTREAM fStream = 0;
  int64_t fFed = 0;
};

}  // namespace skarvel::test
