#pragma once
// A record device as the instance lists it: a window of channels on an input
// (a back-end's IRecordDeviceAccess). Each consumer gets a client stream of
// its own, a decoding split stream of the input limited to the device's
// channels; the device stays open (its input acquired) while a client stream
// or an explicit acquire lives. The input's DSP chain ("bass"
// "Recording_<ID>_DSPPlugin<n>") processes the whole input while it is open,
// before any client splits off.
#include <cstdint>
#include <string>
#include <vector>

#include "Instance/services/AudioDevices.h"
#include "modules/BassAudio/BassInterfaces.h"
#include "modules/BassAudio/BassLevelInfo.h"
#include "modules/BassAudio/BassTypes.h"
#include "Playlist/engine/DSPInterfaces.h"

namespace skarvel {

class TBassRecordDevice : public TBaseAudioDevice, public virtual IBassRecordDevice, public virtual ILevelInfo {
  SKARVEL_CLASS(TBassRecordDevice, TBaseAudioDevice)

public:
  // The channel count is a multiple of the region count (assertion). In slave
  // mode client streams take only what another reader of the input pulled.
  TBassRecordDevice(IInstanceData& iInstance, IRecordDeviceAccessPtr iParentDevice, int iChannelOffset,
                    int iChannelCount, int iRegionCount, bool iSlaveMode, const std::string& iDeviceClass,
                    const std::string& iID, const std::string& iDisplayName, const std::string& iSummary,
                    int iSortOrder);
  // Any of the input's channels, in the order given (one region).
  TBassRecordDevice(IInstanceData& iInstance, IRecordDeviceAccessPtr iParentDevice, std::vector<int> iChannels,
                    bool iSlaveMode, const std::string& iDeviceClass, const std::string& iID,
                    const std::string& iDisplayName, const std::string& iSummary, int iSortOrder);
  ~TBassRecordDevice() override;

  // IRecordDevice
  void Acquire() override;
  void Release() override;
  int GetSamplerate() override;
  int GetChannelCount() override { return fChannelCount; }
  TSampleFormat GetSampleFormat() override;
  ILevelInfoPtr GetLevelInfo() override { return Ref<ILevelInfo>(); }
  // A recorder on a client stream of this device (modules/BassAudio/FileDataRecorder.h).
  IFileDataRecorderPtr RecordToFileData(const IWritableFileDataPtr& iFileData) override;

  // IBassRecordDevice: each client stream holds an acquire until freed; a
  // handle this device did not give out is ignored.
  uint32_t CreateClientStream() override;
  void FreeClientStream(uint32_t iStream) override;

  // ILevelInfo: linear peaks of the device's channels; none while closed.
  std::vector<double> GetLevels() override;

  int GetUseCount() { return ReadField(fUseCount); }
  IStreamDSPPluginListPtr GetDSPPlugins() override { return fDSPPlugins; }

private:
  TBassRecordDevice(IInstanceData& iInstance, IRecordDeviceAccessPtr iParentDevice, std::vector<int> iChannels,
                    int iRegionCount, bool iSlaveMode, const std::string& iDeviceClass, const std::string& iID,
                    const std::string& iDisplayName, const std::string& iSummary, int iSortOrder);

  IRecordDeviceAccessPtr fParentDevice;
  const std::vector<int> fChannels;  // the input's channels this device records
  const int fChannelCount;
  const int fRegionCount;
  const bool fSlaveMode;
  int fUseCount = 0;
  uint32_t fParentChannel = 0;
  audio::ChannelInfo fParentChannelInfo;
  TBassLevelInfoPtr fParentLevelInfo;  // on the input while open
  std::vector<uint32_t> fClientStreams;
  IStreamDSPPluginListPtr fDSPPlugins;  // shares the entry's lock
};

}  // namespace skarvel
