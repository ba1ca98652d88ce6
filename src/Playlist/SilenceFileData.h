#pragma once
// Digital silence of a given length as 16-bit stereo WAVE data at the
// system's sample rate; served in place of files in simulation mode.
#include "Playlist/VirtualWAVFile.h"

namespace skarvel {

class TSilenceFileData : public TBaseVirtualWAVFile {
  SKARVEL_CLASS(TSilenceFileData, TBaseVirtualWAVFile)

 public:
  TSilenceFileData(IInstanceData& iInstance, double iDuration);

 protected:
  int64_t GetSampleDataSize() override { return fSampleDataSize; }
  int ReadSampleData(void* iBuffer, int iCount, int64_t iOffset) override;

 private:
  double fDuration;  // seconds
  int64_t fSampleDataSize;
};

}  // namespace skarvel
