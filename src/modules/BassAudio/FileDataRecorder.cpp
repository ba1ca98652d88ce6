#include "modules/BassAudio/FileDataRecorder.h"

#include <vector>

#include "modules/BassAudio/BassTypes.h"

namespace skarvel {

TBassFileDataRecorder::TBassFileDataRecorder(IInstanceData& iInstance, IBassRecordDevicePtr iDevice,
                                             IWritableFileDataPtr iFileData)
    : TUpdateObject(iInstance), fDevice(std::move(iDevice)), fFileData(std::move(iFileData)) {
  fStream = fDevice->CreateClientStream();
  try {
    PrebufferSplitStream(fStream, 20);
    CheckBassCall("BASS_ChannelGetInfo", audio::ChannelGetInfo(fStream, &fChannelInfo));
  } catch (...) {
    fDevice->FreeClientStream(fStream);
    throw;
  }
  fSampleSize = (fChannelInfo.flags & audio::SAMPLE_FLOAT) ? 4 : 2;
  fBytesPerSecond = static_cast<int>(fChannelInfo.freq * fChannelInfo.chans) * fSampleSize;
  fPullThread = std::make_unique<TSimpleThread>(true, [this] { PullLoop(); }, "BassFileDataRecorder PullThread");
  fPullThread->Start();
}

TBassFileDataRecorder::~TBassFileDataRecorder() {
  fPullThread.reset();
  fDevice->FreeClientStream(fStream);
}

TSampleFormat TBassFileDataRecorder::GetSampleFormat() { return fSampleSize == 4 ? sfFloat : sf16bit; }

double TBassFileDataRecorder::GetDuration() {
  return fBytesPerSecond > 0 ? static_cast<double>(GetBytesWritten()) / fBytesPerSecond : 0;
}

// Up to 20 ms a step, one step every 10 ms: twice real time, so the recorder
// catches up after a slow append. A step that finds nothing waits as well:
// an input that gives nothing (a slave client before its driver ran, a lost
// device) must not keep the thread spinning.
void TBassFileDataRecorder::PullLoop() {
  TSimpleThread& self = *TSimpleThread::Current();
  const audio::QWORD block = audio::ChannelSeconds2Bytes(fStream, 0.02);
  std::vector<uint8_t> buffer(block == static_cast<audio::QWORD>(-1) ? 0 : static_cast<size_t>(block));
  while (!self.Terminated()) {
    try {
      const audio::DWORD n =
          buffer.empty() ? 0 : audio::ChannelGetData(fStream, buffer.data(), static_cast<audio::DWORD>(buffer.size()));
      if (n != 0 && n != 0xFFFFFFFFu) {
        fBytesWritten.fetch_add(n);
        fFileData->Append(buffer.data(), static_cast<int>(n));
      }
    } catch (...) {
      // Read and append errors are not reported: the next step tries again.
    }
    self.WaitForEvent(10);
  }
}

IFileDataRecorderPtr RecordToFileData(IInstanceData& iInstance, const IBassRecordDevicePtr& iDevice,
                                      const IWritableFileDataPtr& iFileData) {
  return CreateInstanceObject<TBassFileDataRecorder>(iInstance, iDevice, iFileData);
}

}  // namespace skarvel
