#pragma once
// What the advertising module gives user scripts: refreshing the advertising
// containers of a playlist from the current bookings.
#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class TDBAdvertisingScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(TDBAdvertisingScriptPlugin, TBaseScriptPlugin)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("DBAdvertisingScriptPlugin").Description("Advertising script functions");
  }
  using TBaseScriptPlugin::TBaseScriptPlugin;

  // UpdateAdvertising logs the errors and a summary; UpdateAdvertisingEx hands them to the script.
  void OnCompile(IScript& iScript) override;
  void Finalize() override {}
};

}  // namespace skarvel
