#pragma once
// The folder importer's windows: the watched folder's settings dialog and
// the run mode "dbimporter" with its window. Only the program with windows
// registers this module, ahead of the program's modules, so that its run
// mode is the one found.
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
