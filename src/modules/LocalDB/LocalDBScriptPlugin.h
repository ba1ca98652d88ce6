#pragma once
// What the database module gives user scripts: its constants, types and
// error classes, its interfaces bound to the database connections and their
// access objects, and DB, DBAccess and CloneDatabase, which lead from the
// instance's database list to them.
#include <map>
#include <string>
#include <vector>

#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class TLocalDBScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(TLocalDBScriptPlugin, TBaseScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("LocalDBScriptPlugin").Description("Database script functions"); }
  using TBaseScriptPlugin::TBaseScriptPlugin;

  void OnCompile(IScript& iScript) override;
  void Finalize() override {}
};

// One database interface as scripts see it, its declarations in slot order.
struct TDBScriptInterfaceDecl {
  std::string Name;
  std::string Parent;
  std::string Guid;  // used where the program has no interface of that name
  std::vector<std::string> Methods;
};
const std::vector<TDBScriptInterfaceDecl>& DBScriptInterfaceDecls();

// The import units' names, in the order they are declared.
inline constexpr const char* kDBTypesUnit = "TPSImport_DBTypes";
inline constexpr const char* kDBInterfacesUnit = "TPSImport_DBInterfaces";
// The declarations of the database interfaces that scripts cannot call, by
// "Interface.Method", with the reason.
const std::map<std::string, std::string>& DBScriptUnboundReasons();

}  // namespace skarvel
