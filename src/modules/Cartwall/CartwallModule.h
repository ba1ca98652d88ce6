#pragma once
// The cartwall module: registers the cartwall's classes (the control the
// playout engine creates, the audio slot, the trigger), declares the routing
// nodes of the cart players for the configured grid and publishes the
// "CARTWALL" command templates.
#include "Instance/core/Modules.h"
#include "Playlist/engine/CartwallInterfaces.h"

namespace skarvel {

class TCartwallModule : public TModule, public virtual ICartwallModule {
  SKARVEL_CLASS(TCartwallModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Cartwall").Description("Cartwall"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;

  void Initialize() override;
  void RecreateDeviceConfig(int iPlayerCount) override;
};

}  // namespace skarvel
