/*
 * Turns raw recorded samples into one peak per display pixel, kept oldest first in fPeaks with the
 * first fCount of them valid. SetWidth and SetFormat clear everything through ResetLocked, and
 * HandleStreamData appends peaks as buffers arrive, carrying an unfinished pixel over to the next
 * buffer. Peaks returns a copy, so the reader can draw without holding the lock.
 */
#include "modules/VoiceTracking/VTMicLevels.h"

#include <algorithm>
#include <cstring>

namespace skarvel {

// The caller must hold fMutex.
void TVTMicLevels::ResetLocked() {
  fPeaks.assign(static_cast<size_t>(std::max(fWidth, 0)), 0.0f);
  fCount = 0;
  fRunningPeak = 0;
  fRunningSamples = 0;
  // Counts the samples of all channels together: 44100 Hz, 2 channels and 882 pixels give 44100 *
  // 2 * 10 / 882 = 1000. At 0 nothing is taken.
  fSamplesPerPixel = fWidth > 0 && fSamplerate > 0 && fChannels > 0
                         ? static_cast<int64_t>(fSamplerate) * fChannels * SECONDS_SHOWN / fWidth
                         : 0;
  ++fGeneration;
}

void TVTMicLevels::SetWidth(int iWidth) {
  TMutexLocker lock(*fMutex);
  fWidth = std::max(iWidth, 0);
  ResetLocked();
}

void TVTMicLevels::SetFormat(int iSamplerate, int iChannels, TSampleFormat iFormat) {
  TMutexLocker lock(*fMutex);
  fSamplerate = iSamplerate;
  fChannels = iChannels;
  fFormat = iFormat;
  ResetLocked();
}

int TVTMicLevels::SamplesPerPixel() const {
  TMutexLocker lock(*fMutex);
  return static_cast<int>(fSamplesPerPixel);
}

void TVTMicLevels::HandleStreamData(const void* iBuffer, int iBytes) {
  if (!iBuffer || iBytes <= 0) return;
  uint64_t generation;
  int64_t perPixel;
  TSampleFormat format;
  float running;
  int64_t counted;
  size_t width;
  {
    // A snapshot to compute from; the generation tells later whether it still holds.
    TMutexLocker lock(*fMutex);
    generation = fGeneration;
    perPixel = fSamplesPerPixel;
    format = fFormat;
    running = fRunningPeak;
    counted = fRunningSamples;
    width = fPeaks.size();
  }
  if (perPixel <= 0 || width == 0) return;
  // The peaks of this buffer, computed without the lock.
  std::vector<float> local;
  local.reserve(width);
  const auto take = [&](float iSample) {
    running = std::max(running, iSample);
    if (++counted >= perPixel) {
      local.push_back(running);
      running = 0;
      counted = 0;
    }
  };
  const auto* bytes = static_cast<const uint8_t*>(iBuffer);
  if (format == sfFloat) {
    // An incomplete sample at the end of the buffer is left out; memcpy allows for any alignment
    // of the bytes.
    for (int i = 0; i + 4 <= iBytes; i += 4) {
      float sample;
      std::memcpy(&sample, bytes + i, sizeof(sample));
      take(sample);
    }
  } else {
    for (int i = 0; i + 2 <= iBytes; i += 2) {
      int16_t sample;
      std::memcpy(&sample, bytes + i, sizeof(sample));
      take(static_cast<float>(sample) / 32768.0f);
    }
  }
  TMutexLocker lock(*fMutex);
  if (generation != fGeneration) return;  // resized or restarted meanwhile
  // Stored even when no pixel was completed, so that small buffers add up to one.
  fRunningPeak = running;
  fRunningSamples = counted;
  if (local.empty()) return;
  const size_t count = static_cast<size_t>(fCount);
  if (local.size() >= width) {
    // More than the display holds: its newest peaks fill it.
    std::copy(local.end() - static_cast<std::ptrdiff_t>(width), local.end(), fPeaks.begin());
    fCount = static_cast<int>(width);
    return;
  }
  size_t keep = count;
  // With width 100, 95 peaks held and 10 new ones, drop is 5, keep is 90 and fCount ends at 100.
  if (count + local.size() > width) {
    // The oldest move out on the left.
    const size_t drop = count + local.size() - width;
    std::copy(fPeaks.begin() + static_cast<std::ptrdiff_t>(drop), fPeaks.begin() + static_cast<std::ptrdiff_t>(count),
              fPeaks.begin());
    keep = count - drop;
  }
  std::copy(local.begin(), local.end(), fPeaks.begin() + static_cast<std::ptrdiff_t>(keep));
  fCount = static_cast<int>(keep + local.size());
}

std::vector<float> TVTMicLevels::Peaks() const {
  TMutexLocker lock(*fMutex);
  return {fPeaks.begin(), fPeaks.begin() + fCount};
}

}  // namespace skarvel
