#pragma once
// The now-playing outputs module: enters every output class of this folder
// into the factory, where the logger's list makes them from the "logging"
// configuration sections.
#include "Instance/core/Modules.h"

namespace skarvel {

class TNowPlayingModule : public TModule {
  SKARVEL_CLASS(TNowPlayingModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("NowPlaying").Description("Now-playing outputs"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
