#include "modules/BassAudio/FileDataRecorder.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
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
// device) must not keep the thread spinning. Read errors are tried again at
// the next step. What the file data does not take (a full disk, a broken
// write) is lost to the recording: that is told once when it starts and once
// when writing works again, and only what was written is counted.
void TBassFileDataRecorder::PullLoop() {
  TSimpleThread& self = *TSimpleThread::Current();
  const audio::QWORD block = audio::ChannelSeconds2Bytes(fStream, 0.02);
  std::vector<uint8_t> buffer(block == static_cast<audio::QWORD>(-1) ? 0 : static_cast<size_t>(block));
  bool failing = false;
  int64_t lost = 0;
  auto tell = [this](TLogCategory iCategory, const std::string& iText) {
    if (ISystemLogPtr log = Instance().GetSystemLog()) log->Log(iCategory, iText);
  };
  while (!self.Terminated()) {
    audio::DWORD n = 0;
    try {
      n = buffer.empty() ? 0 : audio::ChannelGetData(fStream, buffer.data(), static_cast<audio::DWORD>(buffer.size()));
    } catch (...) {
      n = 0;
    }
    if (n != 0 && n != 0xFFFFFFFFu) {
      std::string why;
      int appended = 0;
      try {
        appended = std::max(0, fFileData->Append(buffer.data(), static_cast<int>(n)));
        if (appended < static_cast<int>(n)) why = "the file took " + std::to_string(appended) + " of " +
                                                  std::to_string(n) + " bytes";
      } catch (const std::exception& e) {
        why = e.what();
      } catch (...) {
        why = "unknown error";
      }
      fBytesWritten.fetch_add(appended);
      if (!why.empty()) {
        lost += static_cast<int64_t>(n) - appended;
        if (!failing)
          tell(lcError, "Recording into " + fFileData->GetSummary() + " lost audio: " + why);
        failing = true;
      } else if (failing) {
        tell(lcInfo, "Recording into " + fFileData->GetSummary() + " is written again; " + std::to_string(lost) +
                         " bytes of audio were lost");
        failing = false;
        lost = 0;
      }
    }
    self.WaitForEvent(10);
  }
}

IFileDataRecorderPtr RecordToFileData(IInstanceData& iInstance, const IBassRecordDevicePtr& iDevice,
                                      const IWritableFileDataPtr& iFileData) {
  return CreateInstanceObject<TBassFileDataRecorder>(iInstance, iDevice, iFileData);
}

}  // namespace skarvel
