#pragma once
// The D&R AIRLAB console's serial reports: three-byte frames, a code byte
// (0x82 channel on, 0x83 channel off, 0x84 ON AIR 1, 0x85 ON AIR 2) and two
// data bytes. A channel frame names the channel from 0 in its second byte;
// an ON AIR frame gives the state (1 on, 0 off) in its third.
#include <string>
#include <vector>

namespace skarvel {

constexpr int AIRLAB_CHANNEL_COUNT = 16;
constexpr int AIRLAB_ONAIR_COUNT = 2;

enum TAirlabEventKind { aekChannel, aekOnAir };
struct TAirlabEvent {
  TAirlabEventKind Kind = aekChannel;
  int Number = 0;  // channel 1..16, ON AIR signal 1..2
  bool On = false;
  bool operator==(const TAirlabEvent&) const = default;
};

// Takes frames out of whatever chunks the line delivers. A byte that starts
// no frame is dropped alone, so the reader finds the next frame after noise;
// an unfinished frame waits for the rest. Frames naming channel 16 or more,
// or an ON AIR state other than 0 and 1, are consumed without an event.
class TAirlabReader {
 public:
  std::vector<TAirlabEvent> Feed(const std::string& iBytes);
  void Clear() { fBuffer.clear(); }
  const std::string& Pending() const { return fBuffer; }

 private:
  std::string fBuffer;
};

}  // namespace skarvel
