#pragma once
#include <cstdint>
#include <string>

#include "Classes/objects/InstanceObject.h"
#include "modules/BassAudio/BassInterfaces.h"
#include "platform/audio/Devices.h"

namespace skarvel {

// One output (played) or input (recorded) of a sound-server back-end of the
// library (audio::DEVICE_PULSE, audio::DEVICE_ALSA): the first acquire opens
// it with a master mixer at its rate, or with its input stream driven by a
// split at its pace (record entries take slave clients); the last release
// closes it.
class TBassSoundDevice : public TUpdateObject,
                                 public virtual IAudioSinkProvider,
                                 public virtual IPlaybackDeviceAccess,
                                 public virtual IRecordDeviceAccess {
  SKARVEL_CLASS(TBassSoundDevice, TUpdateObject)

public:
  // iName: the back-end's name in error texts ("BASS_<name>_Init").
  TBassSoundDevice(IInstanceData& iInstance, uint32_t iBackend, const std::string& iName, const std::string& iID,
                   bool iOutput, int iChannels);
  ~TBassSoundDevice() override;

  IAudioSinkPtr Open() override;
  bool IsMuted() override { return false; }
  uint32_t AcquirePlaybackDevice() override;
  void ReleasePlaybackDevice() override { Release(); }
  uint32_t AcquireRecordDevice() override;
  void ReleaseRecordDevice() override { Release(); }
  int GetUseCount() { return ReadField(fUseCount); }

private:
  void Acquire();
  void Release();
  void CloseDevice();

  const uint32_t fBackend;
  const std::string fName;
  const std::string fID;
  const bool fOutput;
  const int fChannels;
  int fUseCount = 0;
  audio::HDEVICE fDevice = 0;
  uint32_t fMixerChannel = 0;
  IAudioSinkPtr fAudioSink;
  uint32_t fRecordChannel = 0;
  uint32_t fSplitChannel = 0;  // drives the record clients at the server's pace
};

}  // namespace skarvel
