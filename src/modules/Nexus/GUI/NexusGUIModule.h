#pragma once
// The windows' part of the scheduling server client: the connection dialog,
// the configuration page of the connections, and the two run modes with
// their dialogs.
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
