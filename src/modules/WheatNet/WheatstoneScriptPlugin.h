#pragma once
// What the WheatNet-IP remotes give user scripts: their types and
// interfaces, the functions WheatNetMixerRemote and WheatNetBladeRemote, and
// the events OnWheatNetBladeSLIOEvent and OnWheatNetBladeSLIOState of
// background scripts.
#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class TWheatstoneScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(TWheatstoneScriptPlugin, TBaseScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("WheatstoneScriptPlugin").Description("WheatNet-IP script functions");
  }
  using TBaseScriptPlugin::TBaseScriptPlugin;
  void OnCompile(IScript& iScript) override;
  void Finalize() override {}
};

class TWheatstoneNotificationScriptPlugin : public TBaseNotificationScriptPlugin {
  SKARVEL_CLASS(TWheatstoneNotificationScriptPlugin, TBaseNotificationScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("WheatstoneNotificationScriptPlugin").Description("WheatNet-IP script events");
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
inline constexpr const char* kWheatstoneTypesUnit = "WheatstoneTypes";
inline constexpr const char* kWheatstoneInterfacesUnit = "WheatstoneInterfaces";

}  // namespace skarvel
