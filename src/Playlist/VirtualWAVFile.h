#pragma once
// Raw samples presented as a complete RF64 WAVE file: an 84-byte header made
// from format, channel count and sample rate, then the sample bytes. Only
// the RF64 form is written, whatever the data size, so a reader never meets
// a 4 GiB limit.
#include <array>

#include "Playlist/FileData.h"

namespace skarvel {

enum TSampleFormat { sfFloat, sf16bit };

constexpr int VIRTUAL_WAV_HEADER_SIZE = 84;
using TVirtualWAVHeader64 = std::array<uint8_t, VIRTUAL_WAV_HEADER_SIZE>;

// The header for iDataSize sample bytes; ERangeError when channel count,
// block alignment, sample rate or byte rate do not fit their fields.
TVirtualWAVHeader64 BuildVirtualWAVHeader(TSampleFormat iSampleFormat, int iChannelCount, int iSampleRate,
                                          int64_t iDataSize);

class TBaseVirtualWAVFile : public TUpdateObject, public virtual IFileData {
  SKARVEL_CLASS(TBaseVirtualWAVFile, TUpdateObject)

 public:
  TBaseVirtualWAVFile(IInstanceData& iInstance, TSampleFormat iSampleFormat, int iChannelCount, int iSampleRate);

  int64_t GetSize() override;
  int64_t GetDownloadPosition() override { return GetSize(); }
  void WaitForPosition(int64_t) override {}
  int Read(int64_t iOffset, void* iBuffer, int iCount) override;
  bool IsIncomplete() override { return false; }
  bool WaitUntilComplete(int64_t) override { return true; }
  std::string GetSummary() override { return "Virtual WAV file"; }

 protected:
  // The header is built once, when the object is complete; it is not rebuilt
  // when the sample data grows later.
  void AfterClassConfig(const TClassConfig& iConfig) override;
  virtual int64_t GetSampleDataSize() = 0;
  // Reads sample bytes at an offset counted from the first sample byte.
  virtual int ReadSampleData(void* iBuffer, int iCount, int64_t iOffset) = 0;

  int fSampleRate;
  int fChannelCount;
  TSampleFormat fSampleFormat;
  TVirtualWAVHeader64 fHeader64{};
};

// Sample bytes taken from other file data in the given format.
class TVirtualWAVFile : public TBaseVirtualWAVFile {
  SKARVEL_CLASS(TVirtualWAVFile, TBaseVirtualWAVFile)

 public:
  TVirtualWAVFile(IInstanceData& iInstance, IFileDataPtr iSampleData, TSampleFormat iSampleFormat, int iChannelCount,
                  int iSampleRate);

 protected:
  int64_t GetSampleDataSize() override;
  int ReadSampleData(void* iBuffer, int iCount, int64_t iOffset) override;

 private:
  IFileDataPtr fSampleData;
};

}  // namespace skarvel
