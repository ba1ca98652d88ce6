// libFuzzer target for the Ember+ decoders: any bytes from a peer, framed or
// not, reach the consumer and the provider as a stream; the first byte says
// whether the rest is wrapped in a valid S101 frame first (so the BER and
// Glow decoders see it). They must report, never crash, hang or raise.
#include <cstddef>
#include <cstdint>
#include <string>

#include "lib/emberplus/EmberFuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* iData, size_t iSize) {
  if (iSize == 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(iData) + 1, iSize - 1);
  if (iData[0] & 1) bytes = skarvel::S101EmberFrames(bytes);
  skarvel::test::EmberFeedBothSides(bytes);
  return 0;
}
