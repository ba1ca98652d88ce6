#pragma once
// A Sonifex S0 console for the remote's tests: its surface (start buttons,
// faders, PFL keys of channels 1..9) written as the console's lines on the
// far end of a serial line. The lines are written here on their own, not by
// the reader under test.
#include <string>

#include "Instance/SerialConsoleEnd.h"

namespace skarvel::test {

class TSonifexS0Console : public TSerialConsoleEnd {
 public:
  using TSerialConsoleEnd::TSerialConsoleEnd;

  static std::string StartLine(int iChannel) { return "#1" + std::to_string(iChannel) + "\r"; }
  static std::string FaderLine(int iChannel, bool iOpen) {
    return (iOpen ? "#2" : "#3") + std::to_string(iChannel) + "\r";
  }
  static std::string PFLLine(int iChannel, bool iOn) { return (iOn ? "#b" : "#c") + std::to_string(iChannel) + "\r"; }

  void PressStart(int iChannel) { Write(StartLine(iChannel)); }
  void Fader(int iChannel, bool iOpen) { Write(FaderLine(iChannel, iOpen)); }
  void PFL(int iChannel, bool iOn) { Write(PFLLine(iChannel, iOn)); }
};

}  // namespace skarvel::test
