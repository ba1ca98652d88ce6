#pragma once
// What the DHD remotes give user scripts: the functions DHDRemote,
// RM2200DRemote and DHDControlAPIRemote, the DHD types, constants and
// interfaces, and the events OnDHDCommand and OnDHDLogic of background scripts.
#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class TDHDScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(TDHDScriptPlugin, TBaseScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DHDScriptPlugin").Description("DHD script functions"); }
  using TBaseScriptPlugin::TBaseScriptPlugin;
  void OnCompile(IScript& iScript) override;
  void Finalize() override {}
};

class TDHDNotificationScriptPlugin : public TBaseNotificationScriptPlugin {
  SKARVEL_CLASS(TDHDNotificationScriptPlugin, TBaseNotificationScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("DHDNotificationScriptPlugin").Description("DHD script events");
  }
  using TBaseNotificationScriptPlugin::TBaseNotificationScriptPlugin;
  void AfterCompile(IScript& iScript) override { fScript = &iScript; }
  std::vector<TMessageType> GetSubscribedMessages() override { return {MSG_DHD_RECEIVE, MSG_DHD_LOGIC}; }
  void GetCachedMethodNames(IStrings& iMethods) override;

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  IScript* fScript = nullptr;
};

// The import units' names, in the order they are declared.
inline constexpr const char* kDHDTypesUnit = "uPSI_DHDTypes";
inline constexpr const char* kDHDInterfacesUnit = "uPSI_DHDInterfaces";

}  // namespace skarvel
