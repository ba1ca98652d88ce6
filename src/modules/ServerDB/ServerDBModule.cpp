/*
 * Passes the configured ODBC driver name to the SQL layer at start; without a configuration the
 * name passed is empty.
 */
#include "modules/ServerDB/ServerDBModule.h"

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Sql/SimpleSQLInterface.h"

namespace skarvel {

void TDBProModule::Initialize() {
  TModule::Initialize();
  std::string driver;
  if (IConfigurationPtr config = Instance().GetConfig()) driver = config->ReadString("Skarvel", "MSSQL", "ODBCDriver", "");
  SetMSSQLODBCDriver(driver);
}

}  // namespace skarvel
