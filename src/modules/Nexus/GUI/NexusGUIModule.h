#pragma once
// The windows' part of the scheduling server client: the connection dialog
// and the configuration page of the connections.
#include "Instance/core/Modules.h"

namespace skarvel {

class TNexusGUIModule : public TModule {
  SKARVEL_CLASS(TNexusGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("NexusGUI").Description("MusicMaster Nexus Dialogs"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
