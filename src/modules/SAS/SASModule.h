#pragma once
// The module of the SAS and Studer console remotes: the serial and TCP
// remotes, their eight actions and their script plug-ins. The settings
// dialogs come with the module's windows (SASGUI).
#include "Instance/core/Modules.h"

namespace skarvel {

class TSASModule : public TModule {
  SKARVEL_CLASS(TSASModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("SAS").Description("SAS/Monitora remote control"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
