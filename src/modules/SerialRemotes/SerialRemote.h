#pragma once
// Command texts over a serial line: every line ended by CR is one command
// text; an LF right after the CR belongs to the line end.
#include "Instance/remotes/ComPortRemote.h"

namespace skarvel {

class TSerialRemote : public TBaseComPortRemote {
  SKARVEL_CLASS(TSerialRemote, TBaseComPortRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Serial").Category("Generic").Description("Serial port");
  }
  using TBaseComPortRemote::TBaseComPortRemote;

  // A line longer than this without a CR is dropped: a device that never
  // ends its lines must not grow the buffer without bound.
  static constexpr size_t kMaxLineLength = 65536;

protected:
  void DoDataReceived(const std::string& iBytes) override;
  void DoTurnOff() override;

  std::string fData;
};

}  // namespace skarvel
