#pragma once
// The encoder module's windows: the connections' settings dialogs, the
// status screen object with its dialog and the status helper window; only
// the program with windows registers it.
#include "Instance/core/Modules.h"

namespace skarvel {

class TEncoderGUIModule : public TModule {
  SKARVEL_CLASS(TEncoderGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("EncoderGUI").Description("Encoder windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
