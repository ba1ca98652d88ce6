#pragma once
// The network database client module: enters the client database
// connection into the factory, so that the database list can hold databases
// served by another computer.
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Instance/core/Modules.h"
#include "modules/DBClient/DBClientDatabase.h"

namespace skarvel {

class TDBClientModule : public TModule {
  SKARVEL_CLASS(TDBClientModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DBClient").Description("SkarvelDB (proxy client)"); }
  static void DescribeModule(TModuleDescription& d) {
    d.HiddenModule();
    d.ProvidesClass<TDBClientDatabase>(IDatabase::IID, 0);
  }
  using TModule::TModule;
};

}  // namespace skarvel
