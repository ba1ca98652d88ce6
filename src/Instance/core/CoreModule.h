#pragma once
// The first module: the core's classes (system-log outputs, the item kinds,
// the action kinds) as far as they exist.
#include "Instance/core/Modules.h"

namespace skarvel {

class TCoreModule : public TModule {
  SKARVEL_CLASS(TCoreModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Core").Description("Core Module"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
  // Also the playlist and item classes that the playlist layer lists itself.
  void InitializeClasses() override;
  // Adds the live-feed input nodes to the record routing.
  void Initialize() override;
};

}  // namespace skarvel
