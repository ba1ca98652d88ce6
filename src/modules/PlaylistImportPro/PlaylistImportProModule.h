#pragma once
// The outside schedulers' module: the playlist importers of their logs and
// shows, and the library exporters three of them import.
#include "Instance/core/Modules.h"

namespace skarvel {

class TPlaylistImportProModule : public TModule {
  SKARVEL_CLASS(TPlaylistImportProModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("PlaylistImportPro").Description("Professional 3rd party product import/export");
  }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
