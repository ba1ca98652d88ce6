/*
 * Serves zero bytes as the sample data of a virtual WAVE file whose size is fixed at construction.
 */
#include "Playlist/SilenceFileData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

namespace {
constexpr int SILENCE_BYTES_PER_FRAME = 4;  // 16-bit stereo

// At 44100 Hz, 0.5 s gives 88200 bytes; a zero or negative duration gives 0.
int64_t SilenceSize(int iSampleRate, double iDuration) {
  // Truncated, so it need not be a whole number of frames.
  const double bytes = std::trunc(double(iSampleRate) * SILENCE_BYTES_PER_FRAME * iDuration);
  return bytes > 0 ? static_cast<int64_t>(bytes) : 0;
}
}  // namespace

TSilenceFileData::TSilenceFileData(IInstanceData& iInstance, double iDuration)
    : TBaseVirtualWAVFile(iInstance, sf16bit, 2, iInstance.GetSystemSampleRate()),
      fDuration(iDuration),
      fSampleDataSize(SilenceSize(fSampleRate, iDuration)) {}

int TSilenceFileData::ReadSampleData(void* iBuffer, int iCount, int64_t iOffset) {
  std::memset(iBuffer, 0, static_cast<size_t>(iCount));
  // With 10 bytes left and iCount 16 this returns 10, and at or past the end 0.
  return static_cast<int>(std::clamp<int64_t>(fSampleDataSize - iOffset, 0, iCount));
}

}  // namespace skarvel
