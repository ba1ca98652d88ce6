/*
 * Cuts the serial byte stream into three-byte frames and turns them into events, keeping an
 * incomplete tail between calls.
 */
#include "modules/DRDesks/AirlabProtocol.h"

namespace skarvel {

std::vector<TAirlabEvent> TAirlabReader::Feed(const std::string& iBytes) {
  std::vector<TAirlabEvent> events;
  fBuffer += iBytes;
  size_t at = 0;
  while (at < fBuffer.size()) {
    const auto code = static_cast<unsigned char>(fBuffer[at]);
    if (code < 0x82 || code > 0x85) {
      ++at;
      continue;
    }
    if (fBuffer.size() - at < 3) break;
    const auto second = static_cast<unsigned char>(fBuffer[at + 1]),
               third = static_cast<unsigned char>(fBuffer[at + 2]);
    // Bytes 0x82 0x02 and any third byte give channel 3 on; 0x85, any byte, 0x01 gives ON AIR 2
    // on.
    if (code <= 0x83) {
      if (second < AIRLAB_CHANNEL_COUNT) events.push_back({aekChannel, second + 1, code == 0x82});
    } else if (third <= 1) {
      events.push_back({aekOnAir, code - 0x83, third == 1});
    }
    at += 3;
  }
  fBuffer.erase(0, at);
  return events;
}

}  // namespace skarvel
