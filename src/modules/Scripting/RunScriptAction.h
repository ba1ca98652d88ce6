#pragma once
// The action that runs a script file to its end, on the thread that executes
// the action (an action list's, a remote command's).
#include "Instance/actions/StandardActions.h"

namespace skarvel {

class TRunScriptAction : public TBaseFileAction {
  SKARVEL_CLASS(TRunScriptAction, TBaseFileAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("RunScript").Description("Run script").Category("Miscellaneous");
  }
  using TBaseFileAction::TBaseFileAction;
  std::string GetFilter() override;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
};

}  // namespace skarvel
