#pragma once
// The SQL server module: what only a database on a server offers beside the
// local one, the album and rotation list exporters of another playout system.
#include "DB/Library/DBLibraryClasses.h"
#include "Instance/core/Modules.h"

namespace skarvel {

class TDBProModule : public TModule {
  SKARVEL_CLASS(TDBProModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("ServerDB").Description("SkarvelDB (SQL)"); }
  static void DescribeModule(TModuleDescription& d) { DescribeDBServerLibraryClasses(d); }
  using TModule::TModule;
};

}  // namespace skarvel
