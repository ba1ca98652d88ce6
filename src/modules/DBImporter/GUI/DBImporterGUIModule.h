#pragma once
// The folder importer's windows: the watched folder's settings dialog. Only
// the program with windows registers this module.
#include "Instance/core/Modules.h"

namespace skarvel {

class TDBImporterGUIModule : public TModule {
  SKARVEL_CLASS(TDBImporterGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("DBImporterGUI").Description("SkarvelDB Auto Importer windows");
  }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
