#pragma once
// What the SAS remotes give user scripts: their interfaces, types and
// command codes, the function SASRemote, and the events OnSASCommand,
// OnSASPFLOn, OnSASPFLOff, OnSASGPIOn and OnSASGPIOff of background scripts.
#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class TSASScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(TSASScriptPlugin, TBaseScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("SASScriptPlugin").Description("SAS script functions"); }
  using TBaseScriptPlugin::TBaseScriptPlugin;
  void OnCompile(IScript& iScript) override;
  void Finalize() override {}
};

class TSASNotificationScriptPlugin : public TBaseNotificationScriptPlugin {
  SKARVEL_CLASS(TSASNotificationScriptPlugin, TBaseNotificationScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("SASNotificationScriptPlugin").Description("SAS script events");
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
inline constexpr const char* kSASTypesUnit = "SASTypes";
inline constexpr const char* kSASInterfacesUnit = "SASInterfaces";

}  // namespace skarvel
