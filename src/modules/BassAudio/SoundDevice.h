#pragma once
#include <cstdint>
#include <string>

#include "Classes/objects/InstanceObject.h"
#include "modules/BassAudio/BassInterfaces.h"
#include "platform/audio/Devices.h"

namespace skarvel {

// A device of a sound-server back-end of the library (audio::DEVICE_PULSE,
// audio::DEVICE_ALSA, audio::DEVICE_JACK) shared by the playback and record
// entries made of it: the first acquire opens it with a master mixer at its
// rate for its outputs and its input stream driven by a split at its pace
// for its inputs (record entries take slave clients); the last release
// closes it.
class TBassSoundDevice : public TUpdateObject,
                         public virtual IAudioSinkProvider,
                         public virtual IPlaybackDeviceAccess,
                         public virtual IRecordDeviceAccess {
  SKARVEL_CLASS(TBassSoundDevice, TUpdateObject)

public:
  // iName: the back-end's name in error texts ("BASS_<name>_Init"); one
  // output (iOutput) or input with iChannels channels.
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
  // The library's device while in use, 0 otherwise.
  audio::HDEVICE GetDevice() { return ReadField(fDevice); }

protected:
  // Outputs and inputs are set by the subclass before the first acquire.
  TBassSoundDevice(IInstanceData& iInstance, uint32_t iBackend, const std::string& iName, const std::string& iID);
  void SetChannels(int iOutputs, int iInputs);
  // Called under the update bracket: right after the device was made, and
  // before it is freed.
  virtual void DeviceOpened() {}
  virtual void DeviceClosing() {}
  // Under the update bracket; subclasses with hooks call it from their own
  // destructor, where the hooks still reach them.
  void CloseDevice();

  std::string fClientName = "Skarvel";
  uint32_t fInitFlags = 0;
  audio::HDEVICE fDevice = 0;
  uint32_t fMixerChannel = 0;
  uint32_t fRecordChannel = 0;

private:
  void Acquire();
  void Release();

  const uint32_t fBackend;
  const std::string fName;
  const std::string fID;
  int fOutputs = 0;
  int fInputs = 0;
  int fUseCount = 0;
  IAudioSinkPtr fAudioSink;
  uint32_t fSplitChannel = 0;  // drives the record clients at the server's pace
};

}  // namespace skarvel
