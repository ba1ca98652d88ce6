#pragma once
// The module of the MambaNet remote and its script plug-in. The settings
// dialog comes with the module's windows (MambaNetGUI).
#include "Instance/core/Modules.h"

namespace skarvel {

class IMambaNetModule : public virtual IModule {
 public:
  static constexpr TGUID IID = "{ACD9D03A-A969-44B3-8E19-AFF15B2111E3}"_guid;
};
SKARVEL_REGISTER_INTERFACE(IMambaNetModule);

class TMambaNetModule : public TModule, public virtual IMambaNetModule {
  SKARVEL_CLASS(TMambaNetModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("MambaNet").Description("MambaNet remote control"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
