/*
 * Opens an input once for all its consumers and hands each of them a decoding split stream of the
 * device's channels. A use count holds this together: the first acquire opens the input, puts the
 * level reading on it and attaches the DSP chain, and the last release undoes these steps in
 * reverse. Each client stream holds one count of its own, taken when it is created and given back
 * when it is freed. The parent channel handle is nonzero only while the input is open, and the
 * format and level readers test it first.
 */
#include "modules/BassAudio/RecordDevice.h"

#include <algorithm>

#include "modules/BassAudio/DSP/DSPPluginList.h"
#include "modules/BassAudio/FileDataRecorder.h"

namespace skarvel {

TBassRecordDevice::TBassRecordDevice(IInstanceData& iInstance, IRecordDeviceAccessPtr iParentDevice,
                                     int iChannelOffset, int iChannelCount, int iRegionCount, bool iSlaveMode,
                                     const std::string& iDeviceClass, const std::string& iID,
                                     const std::string& iDisplayName, const std::string& iSummary, int iSortOrder)
    : TBassRecordDevice(iInstance, std::move(iParentDevice), ChannelRange(iChannelOffset, iChannelCount), iRegionCount,
                        iSlaveMode, iDeviceClass, iID, iDisplayName, iSummary, iSortOrder) {}

TBassRecordDevice::TBassRecordDevice(IInstanceData& iInstance, IRecordDeviceAccessPtr iParentDevice,
                                     std::vector<int> iChannels, bool iSlaveMode, const std::string& iDeviceClass,
                                     const std::string& iID, const std::string& iDisplayName,
                                     const std::string& iSummary, int iSortOrder)
    : TBassRecordDevice(iInstance, std::move(iParentDevice), std::move(iChannels), 1, iSlaveMode, iDeviceClass, iID,
                        iDisplayName, iSummary, iSortOrder) {}

TBassRecordDevice::TBassRecordDevice(IInstanceData& iInstance, IRecordDeviceAccessPtr iParentDevice,
                                     std::vector<int> iChannels, int iRegionCount, bool iSlaveMode,
                                     const std::string& iDeviceClass, const std::string& iID,
                                     const std::string& iDisplayName, const std::string& iSummary, int iSortOrder)
    : TBaseAudioDevice(iInstance, iDeviceClass, iID, iDisplayName, iSummary, iSortOrder),
      fParentDevice(std::move(iParentDevice)),
      fChannels(std::move(iChannels)),
      fChannelCount(static_cast<int>(fChannels.size())),
      fRegionCount(iRegionCount),
      fSlaveMode(iSlaveMode) {
  // The tests for zero come first so that the remainder is never taken by zero. Four channels in
  // two regions pass, three in two do not.
  if (iRegionCount <= 0 || fChannelCount <= 0 || fChannelCount % iRegionCount != 0)
    AssertionFailure(__FILE__, __LINE__, "The channel count is no multiple of the region count");
  if (!fParentDevice) AssertionFailure(__FILE__, __LINE__, "A record device needs its input");
  fDSPPlugins = CreateDeviceDSPPluginList(iInstance, MutexPtr(), "Recording_" + iID + "_DSPPlugin");
}

TBassRecordDevice::~TBassRecordDevice() {
  // The splits go before the input they read from. Freeing them here leaves the use count alone,
  // so the test further down still sees whether the input is held.
  for (uint32_t stream : fClientStreams) audio::StreamFree(stream);
  // A destructor must not throw, and the input still has to be given back when the chain fails to
  // close.
  try {
    fDSPPlugins->Detach();
  } catch (...) {
    ReportDroppedException(&Instance(), "closing a record device's DSP chain");
  }
  fParentLevelInfo.reset();
  // Client streams nobody freed still held the input.
  if (fUseCount > 0) {
    // One release is enough whatever the count is, because the input was acquired only on the step
    // from 0 to 1.
    try {
      fParentDevice->ReleaseRecordDevice();
    } catch (...) {
      ReportDroppedException(&Instance(), "closing a record device");
    }
  }
}

void TBassRecordDevice::Acquire() {
  TUpdateScope update(*this);
  if (fUseCount == 0) {
    // Only the first user reaches the input; a later one just raises the count.
    const uint32_t channel = fParentDevice->AcquireRecordDevice();
    try {
      fParentChannelInfo = {};
      audio::ChannelGetInfo(channel, &fParentChannelInfo);
      // Below every DSP of the input: the levels are what the consumers get.
      fParentLevelInfo = CreateInstanceObject<TBassLevelInfo>(Instance(), channel, -999);
      fDSPPlugins->Attach(channel);
    } catch (...) {
      // The input is not kept open by an acquire that failed.
      fDSPPlugins->Detach();
      fParentLevelInfo.reset();
      fParentDevice->ReleaseRecordDevice();
      throw;
    }
    // Set only after every step has succeeded, so an acquire that failed leaves both the handle
    // and the count at 0 and the next one starts afresh.
    fParentChannel = channel;
  }
  ++fUseCount;
  update.End();
}

void TBassRecordDevice::Release() {
  TUpdateScope update(*this);
  if (fUseCount <= 0) AssertionFailure(__FILE__, __LINE__, "A record device released more often than acquired");
  // The chain and the level reading hang on the channel, so they go while the input is still open.
  if (--fUseCount == 0) {
    fDSPPlugins->Detach();
    fParentLevelInfo.reset();
    fParentChannel = 0;
    fParentDevice->ReleaseRecordDevice();
  }
  update.End();
}

int TBassRecordDevice::GetSamplerate() {
  TReadScope read(*this);
  if (!fParentChannel) throw Exception("Device is not open");
  return static_cast<int>(fParentChannelInfo.freq);
}

IFileDataRecorderPtr TBassRecordDevice::RecordToFileData(const IWritableFileDataPtr& iFileData) {
  return skarvel::RecordToFileData(Instance(), Ref<IBassRecordDevice>(), iFileData);
}

TSampleFormat TBassRecordDevice::GetSampleFormat() {
  TReadScope read(*this);
  if (!fParentChannel) throw Exception("Device is not open");
  return (fParentChannelInfo.flags & audio::SAMPLE_FLOAT) ? sfFloat : sf16bit;
}

uint32_t TBassRecordDevice::CreateClientStream() {
  TUpdateScope update(*this);
  // Outside the try block: an acquire that throws has taken no count, so there is none to give
  // back.
  Acquire();
  try {
    std::vector<int> map;
    // Only a part of the input's channels, or another order, gets a map.
    if (fChannels != ChannelRange(0, static_cast<int>(fParentChannelInfo.chans))) {
      // The split wants a channel list that ends in -1. Channels 2 and 3 of a four-channel input
      // give {2, 3, -1}; channels 0 and 1 of a stereo input pass no map at all.
      map = fChannels;
      map.push_back(-1);
    }
    const audio::DWORD flags = audio::STREAM_DECODE | (fSlaveMode ? audio::SPLIT_SLAVE : 0);
    const uint32_t stream = audio::SplitStreamCreate(fParentChannel, flags, map.empty() ? nullptr : map.data());
    CheckBassCall("BASS_Split_StreamCreate", stream != 0);
    fClientStreams.push_back(stream);
    update.End();
    return stream;
  } catch (...) {
    Release();
    throw;
  }
}

void TBassRecordDevice::FreeClientStream(uint32_t iStream) {
  TUpdateScope update(*this);
  const auto it = std::find(fClientStreams.begin(), fClientStreams.end(), iStream);
  // Only a handle found in the list gives back a count, so freeing the same stream twice cannot
  // close the input under another consumer.
  if (it != fClientStreams.end()) {
    fClientStreams.erase(it);
    audio::StreamFree(iStream);
    Release();
  }
  update.End();
}

std::vector<double> TBassRecordDevice::GetLevels() {
  TReadScope read(*this);
  if (!fParentChannel || !fParentLevelInfo) return {};
  const std::vector<double> input = fParentLevelInfo->GetLevels();
  std::vector<double> result(static_cast<size_t>(fChannelCount), 0.0);
  for (int i = 0; i < fChannelCount; ++i) {
    const size_t c = static_cast<size_t>(fChannels[static_cast<size_t>(i)]);
    // Levels come in the device's channel order, not the input's. A channel the input has no level
    // for stays at 0, so the result keeps its full length.
    if (c < input.size()) result[static_cast<size_t>(i)] = input[c];
  }
  return result;
}

}  // namespace skarvel
