/*
 * Sets or clears one header bit in an MPEG audio stream in place, without needing frames to line
 * up with the blocks passed in. Trigger leaves a pending count under the lock; Process collects
 * four header bytes, consumes the count at the fourth, then asks GetMP3FrameLength how far to
 * jump. The header bytes and the remaining skip survive between calls, so blocks must arrive in
 * stream order.
 */
#include "modules/Encoder/FlipBit.h"

#include <algorithm>

namespace skarvel {

namespace {

// kbit/s by bit-rate index: MPEG-1 layers I, II, III; MPEG-2/2.5 layer I, layers II and III.
constexpr int kFlipBitRates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
// Hz by sample-rate index: MPEG-1, MPEG-2, MPEG-2.5.
constexpr int kFlipBitSampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

}  // namespace

int GetMP3FrameLength(uint32_t iHeader) {
  if ((iHeader & 0xFFE00000u) != 0xFFE00000u) return 0;
  const int version = (iHeader >> 19) & 3;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  const int layer = (iHeader >> 17) & 3;    // 3 layer I, 2 layer II, 1 layer III
  const int bitrateIndex = (iHeader >> 12) & 15;
  const int rateIndex = (iHeader >> 10) & 3;
  const int padding = (iHeader >> 9) & 1;
  if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return 0;
  const bool mpeg1 = version == 3;
  const int table = mpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);
  const int bitrate = kFlipBitRates[table][bitrateIndex] * 1000;
  const int rate = kFlipBitSampleRates[mpeg1 ? 0 : version == 2 ? 1 : 2][rateIndex];
  if (layer == 3) return (12 * bitrate / rate + padding) * 4;
  if (layer == 1 && !mpeg1) return 72 * bitrate / rate + padding;
  // MPEG-1 layer III at 128 kbit/s and 44100 Hz gives 144 * 128000 / 44100 = 417 bytes, or 418
  // with padding; the integer division drops the fraction.
  return 144 * bitrate / rate + padding;
}

void TFlipBitScanner::Trigger() {
  std::lock_guard lock(fLock);
  fSetBitFrameCount = 1;
}

void TFlipBitScanner::Reset() {
  fSkipBytes = 0;
  fHeaderBytesRead = 0;
}

void TFlipBitScanner::Process(uint8_t* ioData, size_t iLength) {
  size_t i = 0;
  while (i < iLength) {
    if (fSkipBytes > 0) {
      // A body may outlast the block; the rest stays in fSkipBytes for the next call.
      const size_t n = std::min(static_cast<size_t>(fSkipBytes), iLength - i);
      fSkipBytes -= static_cast<int>(n);
      i += n;
      continue;
    }
    uint8_t& byte = ioData[i++];
    switch (fHeaderBytesRead) {
      case 0:
        if (byte == 0xFF) fHeader[fHeaderBytesRead++] = byte;
        break;
      case 1:
        if ((byte & 0xE0) == 0xE0)
          fHeader[fHeaderBytesRead++] = byte;
        else
          fHeaderBytesRead = 0;
        break;
      case 2:
        fHeader[fHeaderBytesRead++] = byte;
        break;
      default: {
        {
          std::lock_guard lock(fLock);
          if (fSetBitFrameCount > 0) {
            --fSetBitFrameCount;
            byte |= 0x08;
          } else {
            byte &= static_cast<uint8_t>(~0x08);
          }
        }
        fHeader[3] = byte;
        fHeaderBytesRead = 0;
        const uint32_t header = uint32_t{fHeader[0]} << 24 | uint32_t{fHeader[1]} << 16 |
                                uint32_t{fHeader[2]} << 8 | fHeader[3];
        const int length = GetMP3FrameLength(header);
        // The four header bytes are already consumed, so a 417-byte frame skips 413. A length of 0
        // leaves the skip at zero, and the search resumes at the next byte.
        if (length > 4) fSkipBytes = length - 4;
        break;
      }
    }
  }
}

}  // namespace skarvel
