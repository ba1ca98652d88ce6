#pragma once
// The file recorder's windows: the task and action dialogs and the "File
// Recorder" helper window; only the program with windows registers it.
#include "Instance/core/Modules.h"

namespace skarvel {

class TFileRecorderGUIModule : public TModule {
  SKARVEL_CLASS(TFileRecorderGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("FileRecorderGUI").Description("File Recorder windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
