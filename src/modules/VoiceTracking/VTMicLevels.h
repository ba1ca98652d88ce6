#pragma once
// The microphone's level while a voice track is recorded, as the recorder's
// window draws it: one peak per pixel of the display, the whole width
// showing the last 10 seconds. The input's recording thread hands in raw
// samples; the window reads the peaks on its own thread. The two meet only
// under a short lock: the peaks of a buffer are computed before it is taken.
#include <cstdint>
#include <memory>
#include <vector>

#include "Classes/core/Mutex.h"
#include "Playlist/VirtualWAVFile.h"

namespace skarvel {

class TVTMicLevels {
public:
  static constexpr int SECONDS_SHOWN = 10;

  // The display's width in pixels; what was shown starts anew.
  void SetWidth(int iWidth);
  // The recording's format (from its input); what was shown starts anew.
  void SetFormat(int iSamplerate, int iChannels, TSampleFormat iFormat);
  // Raw interleaved samples in that format, as the input delivers them.
  // A pixel takes the greatest sample of its span (signed: the negative
  // halves of the wave do not raise it). Without a format or width nothing
  // is taken.
  void HandleStreamData(const void* iBuffer, int iBytes);
  // The peaks to draw, oldest first, at most one per pixel.
  std::vector<float> Peaks() const;
  int SamplesPerPixel() const;

private:
  void ResetLocked();

  IMutexPtr fMutex = CreateMutex();
  std::vector<float> fPeaks;  // one per pixel
  int fCount = 0;
  float fRunningPeak = 0;
  int64_t fRunningSamples = 0;
  int fWidth = 0;
  int fSamplerate = 0;
  int fChannels = 0;
  TSampleFormat fFormat = sf16bit;
  int64_t fSamplesPerPixel = 0;
  // Raised by every reset: peaks of a buffer begun before it are dropped.
  uint64_t fGeneration = 0;
};

using TVTMicLevelsPtr = std::shared_ptr<TVTMicLevels>;

}  // namespace skarvel
