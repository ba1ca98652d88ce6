#pragma once
// The copyright-bit flip: on a trigger, the next MPEG audio frame that goes
// out carries the copyright bit; every other frame has it cleared. The
// scanner follows the frames of the encoder's output across blocks,
// reading headers byte by byte and skipping frame bodies in one step.
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace skarvel {

// Bytes of the frame the header begins (0 for a header that is none or
// cannot be measured: reserved fields, free format, bit-rate index 15).
int GetMP3FrameLength(uint32_t iHeader);

class TFlipBitScanner {
public:
  // From any thread; triggers before the frame went out do not add up.
  void Trigger();
  // On the encoder's output thread: marks or clears the copyright bit in place.
  void Process(uint8_t* ioData, size_t iLength);
  // A new stream begins: the scanner looks for a header again.
  void Reset();

private:
  std::mutex fLock;  // the pending count, between trigger and scanner
  int fSetBitFrameCount = 0;
  int fSkipBytes = 0;
  int fHeaderBytesRead = 0;
  uint8_t fHeader[4] = {};
};

}  // namespace skarvel
