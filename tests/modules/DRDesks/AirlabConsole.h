#pragma once
// A D&R AIRLAB console for the remote's tests: channel keys 1..16 and the
// two ON AIR signals written as the console's three-byte frames on the far
// end of a serial line, framed here on their own, not by the reader under test.
#include <string>

#include "Instance/SerialConsoleEnd.h"

namespace skarvel::test {

class TAirlabConsole : public TSerialConsoleEnd {
 public:
  using TSerialConsoleEnd::TSerialConsoleEnd;

  static std::string Bytes(std::initializer_list<int> iBytes) {
    std::string s;
    for (int b : iBytes) s += static_cast<char>(b);
    return s;
  }
  static std::string ChannelFrame(int iChannel, bool iOn) { return Bytes({iOn ? 0x82 : 0x83, iChannel - 1, 0x00}); }
  static std::string OnAirFrame(int iSignal, bool iOn) {
    return Bytes({iSignal == 1 ? 0x84 : 0x85, 0x00, iOn ? 1 : 0});
  }

  void Channel(int iChannel, bool iOn) { Write(ChannelFrame(iChannel, iOn)); }
  void OnAir(int iSignal, bool iOn) { Write(OnAirFrame(iSignal, iOn)); }
};

}  // namespace skarvel::test
