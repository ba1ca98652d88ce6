#pragma once
// Read-only music databases of other systems: an iTunes library file and
// another playout system's song table on an SQL server.
#include "Instance/core/Modules.h"
#include "modules/MiscDatabases/SAM4Database.h"
#include "modules/MiscDatabases/iTunesDatabase.h"

namespace skarvel {

class TMiscDatabasesModule : public TModule {
  SKARVEL_CLASS(TMiscDatabasesModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("MiscDatabases").Description("3rd party databases"); }
  static void DescribeModule(TModuleDescription& d) {
    d.ProvidesClass<TiTunesDatabase>(IDatabase::IID, 0);
    d.ProvidesClass<TSAM4Database>(IDatabase::IID, 0);
  }
  using TModule::TModule;
};

}  // namespace skarvel
