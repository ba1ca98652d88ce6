#pragma once
// What the REST module gives user scripts: commands sent to another
// instance's REST server and clients of any JSON web service.
#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class TRESTScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(TRESTScriptPlugin, TBaseScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("RESTScriptPlugin").Description("REST script functions"); }
  using TBaseScriptPlugin::TBaseScriptPlugin;

  void OnCompile(IScript& iScript) override;
  void Finalize() override {}
};

}  // namespace skarvel
