#pragma once
// The reports module's windows: the "Reports" page of the database manager,
// which also shows the plays of an item that another page asks for (the
// advertising page's "Report"). Only the program with windows registers it.
#include "Instance/core/Modules.h"

namespace skarvel {

class TDBMainForm;

class TDBReportsGUIModule : public TModule {
  SKARVEL_CLASS(TDBReportsGUIModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DBReportsGUI").Description("SkarvelDB Reports windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

// What the module's extension does for each new database manager.
void AttachDBReportsPage(TDBMainForm& ioForm);

}  // namespace skarvel
