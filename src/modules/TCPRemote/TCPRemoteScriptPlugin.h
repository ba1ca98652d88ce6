#pragma once
// What the network remotes give user scripts: the configured TCP and JSON
// remotes by position, one-shot TCP, UDP and JSON sends, the remotes' and
// network log outputs' interfaces, and the JSON remotes' events for
// background scripts.
#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class TTCPRemoteScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(TTCPRemoteScriptPlugin, TBaseScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TCPRemoteScriptPlugin").Description("Network remote script functions"); }
  using TBaseScriptPlugin::TBaseScriptPlugin;

  void OnCompile(IScript& iScript) override;
  void Finalize() override {}
};

class TTCPRemoteNotificationScriptPlugin : public TBaseNotificationScriptPlugin {
  SKARVEL_CLASS(TTCPRemoteNotificationScriptPlugin, TBaseNotificationScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("TCPRemoteNotificationScriptPlugin").Description("Network remote script events");
  }
  using TBaseNotificationScriptPlugin::TBaseNotificationScriptPlugin;

  void AfterCompile(IScript& iScript) override;
  std::vector<TMessageType> GetSubscribedMessages() override;
  void GetCachedMethodNames(IStrings& iMethods) override;

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  // Calls the event when the script declares it.
  void Raise(const char* iEvent, std::vector<script::Value> iArgs);
  IScript* fScript = nullptr;
};

// The import unit's name.
inline constexpr const char* kTCPRemoteInterfacesUnit = "TPSImport_TCPRemoteInterfaces";

}  // namespace skarvel
