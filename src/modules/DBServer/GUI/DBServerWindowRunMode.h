#pragma once
// The run mode "dbserver" in the program with windows: the database is
// chosen (by "-db <ID>", the only candidate, or in "Select Database") and
// served in the server's window until it is closed. Without a display it
// runs headless like the program without windows.
#include "modules/DBServer/DBServerModule.h"

namespace skarvel {

class TDBServerWindowMainWindow : public TDBServerMainWindow {
public:
  void Run(const IStringsPtr& iParameters) override;
  int ExitCode() const override { return fWindowed ? fExitCode : TDBServerMainWindow::ExitCode(); }

private:
  bool fWindowed = false;
  int fExitCode = 0;
};

}  // namespace skarvel
