#pragma once
// The SQL server module: the connection to a database on an SQL server
// (preferred over the local file's when both modules are loaded) and what
// only such a database offers, the album and rotation list exporters of
// another playout system. It hands the SQL layer the ODBC driver through
// which Microsoft SQL Server is reached: "ODBCDriver" of the main
// configuration's section "MSSQL", the layer's own default when empty.
#include "DB/Library/DBLibraryClasses.h"
#include "DB/SQLDBConnection.h"
#include "Instance/core/Modules.h"

namespace skarvel {

class TDBProModule : public TModule {
  SKARVEL_CLASS(TDBProModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("ServerDB").Description("SkarvelDB (SQL)"); }
  static void DescribeModule(TModuleDescription& d) {
    d.ProvidesClass<TNetworkSQLDBConnection>(IDatabase::IID, 100);
    DescribeDBServerLibraryClasses(d);
  }
  using TModule::TModule;
  void Initialize() override;
};

}  // namespace skarvel
