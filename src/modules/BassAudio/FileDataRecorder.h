#pragma once
// Records one client stream of a record device into writable file data, raw
// interleaved samples in the stream's own format, on a thread of its own,
// from creation until the last reference goes.
#include <atomic>
#include <cstdint>
#include <memory>

#include "Classes/core/SimpleThread.h"
#include "Classes/interfaces/FileDataInterfaces.h"
#include "Classes/objects/UpdateObject.h"
#include "Playlist/VirtualWAVFile.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel {

using IBassRecordDevicePtr = std::shared_ptr<IBassRecordDevice>;

class TBassFileDataRecorder : public TUpdateObject, public virtual IFileDataRecorder {
  SKARVEL_CLASS(TBassFileDataRecorder, TUpdateObject)

public:
  // Takes a client stream 20 ms behind the live input and starts the
  // "BassFileDataRecorder PullThread"; raises when the device cannot give one.
  TBassFileDataRecorder(IInstanceData& iInstance, IBassRecordDevicePtr iDevice, IWritableFileDataPtr iFileData);
  ~TBassFileDataRecorder() override;

  int GetSamplerate() override { return static_cast<int>(fChannelInfo.freq); }
  int GetChannelCount() override { return static_cast<int>(fChannelInfo.chans); }
  TSampleFormat GetSampleFormat() override;
  int64_t GetBytesWritten() override { return fBytesWritten.load(); }
  double GetDuration() override;

private:
  void PullLoop();

  IBassRecordDevicePtr fDevice;
  IWritableFileDataPtr fFileData;
  uint32_t fStream = 0;
  std::unique_ptr<TSimpleThread> fPullThread;
  audio::ChannelInfo fChannelInfo;
  int fSampleSize = 2;
  int fBytesPerSecond = 0;
  std::atomic<int64_t> fBytesWritten{0};  // read from any thread
};

// A new recorder on iDevice.
IFileDataRecorderPtr RecordToFileData(IInstanceData& iInstance, const IBassRecordDevicePtr& iDevice,
                                      const IWritableFileDataPtr& iFileData);

}  // namespace skarvel
