#pragma once
// Test signals as stream data: a sine tone ("sine:" URLs) and pink noise
// ("pink:" URLs). Each client stream is a decoding float stream with a
// generator state of its own, so every consumer hears the signal from its
// own start and no two client streams share anything while they render.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Classes/objects/UpdateObject.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel {

// What the two generators share: the client streams and their states.
class TBassTestSignalStreamData : public TUpdateObject, public virtual IStreamData {
  SKARVEL_CLASS(TBassTestSignalStreamData, TUpdateObject)

public:
  ~TBassTestSignalStreamData() override;

  uint32_t CreateClientStream() override;
  void FreeClientStream(uint32_t iHandle) override;
  bool HasDynamicTitle() override { return false; }
  std::string GetDynamicTitle() override { return {}; }
  bool IsActive() override { return true; }

  // The state one client stream renders from; the library hands it to the
  // stream procedure as its user value.
  struct TGeneratorState {
    virtual ~TGeneratorState() = default;
  };

protected:
  using TUpdateObject::TUpdateObject;

  virtual std::unique_ptr<TGeneratorState> NewState() = 0;
  virtual audio::STREAMPROC Procedure() const = 0;
  // The sample rate of a new client stream.
  virtual int ClientSamplerate() = 0;

private:
  // Handle -> state, changed only inside the update bracket.
  std::map<uint32_t, std::unique_ptr<TGeneratorState>> fChannels;
};

class TBassSineStreamData : public TBassTestSignalStreamData {
  SKARVEL_CLASS(TBassSineStreamData, TBassTestSignalStreamData)

public:
  // "Invalid frequency" for 0 Hz, else "Invalid sample rate" for 0, else
  // "Invalid level" for a level whose factor no float holds.
  TBassSineStreamData(IInstanceData& iInstance, int iFrequency, int iLevel, int iSamplerate);

  std::string GetDescription() override;

  struct TSineState : TGeneratorState {
    float Factor = 0;      // linear amplitude
    double Period = 0;     // samples per radian
    int64_t Position = 0;  // samples produced so far
    int Samplerate = 0;
  };

protected:
  std::unique_ptr<TGeneratorState> NewState() override;
  audio::STREAMPROC Procedure() const override;
  int ClientSamplerate() override { return fSamplerate; }

private:
  const int fFrequency;
  const int fLevel;
  const int fSamplerate;
};

class TBassPinkNoiseStreamData : public TBassTestSignalStreamData {
  SKARVEL_CLASS(TBassPinkNoiseStreamData, TBassTestSignalStreamData)

public:
  // The amplitude at 0 dB: the filter's output then peaks near full scale.
  static constexpr double kPinkNoiseScale = 0.129;

  // "Invalid sample rate" for 0, "Invalid level" for one whose factor no
  // float holds. Client streams run at the instance's system sample rate
  // whatever the given one: noise has no pitch to keep.
  TBassPinkNoiseStreamData(IInstanceData& iInstance, int iLevel, int iSamplerate);

  std::string GetDescription() override { return "Pink Noise"; }

  // Each client stream draws from a generator of its own, seeded apart from
  // every other: a shared one would be a data race between rendering threads
  // and would tie the noise of one stream to the reads of another.
  struct TPinkNoiseState : TGeneratorState {
    explicit TPinkNoiseState(uint64_t iSeed);
    // Uniform in [0, 1).
    float NextUniform();
    float Amplitude = 0;
    float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    uint64_t Random[2];  // xorshift128+
  };

protected:
  std::unique_ptr<TGeneratorState> NewState() override;
  audio::STREAMPROC Procedure() const override;
  int ClientSamplerate() override;

private:
  const int fLevel;
  const int fSamplerate;
};

}  // namespace skarvel
