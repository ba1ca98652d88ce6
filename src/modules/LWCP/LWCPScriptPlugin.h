#pragma once
// What the LWCP remotes give user scripts: their interfaces, the function
// VXLWCPRemote, and the events OnLWCPCommand and OnVXLineEvent of
// background scripts.
#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class TLWCPScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(TLWCPScriptPlugin, TBaseScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("LWCPScriptPlugin").Description("LWCP script functions"); }
  using TBaseScriptPlugin::TBaseScriptPlugin;
  void OnCompile(IScript& iScript) override;
  void Finalize() override {}
};

class TLWCPNotificationScriptPlugin : public TBaseNotificationScriptPlugin {
  SKARVEL_CLASS(TLWCPNotificationScriptPlugin, TBaseNotificationScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("LWCPNotificationScriptPlugin").Description("LWCP script events");
  }
  using TBaseNotificationScriptPlugin::TBaseNotificationScriptPlugin;
  void AfterCompile(IScript& iScript) override { fScript = &iScript; }
  std::vector<TMessageType> GetSubscribedMessages() override;
  void GetCachedMethodNames(IStrings& iMethods) override;

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  IScript* fScript = nullptr;
};

// The import units' names, in the order they are declared.
inline constexpr const char* kLWCPInterfacesUnit = "LWCPInterfaces";
inline constexpr const char* kLWCPTypesUnit = "LWCPTypes";

}  // namespace skarvel
