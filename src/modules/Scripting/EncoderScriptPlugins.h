#pragma once
// The streaming encoder for scripts: the function Encoder and the events
// OnEncoderInputToggle and OnEncoderConnectionStateChange of background scripts.
#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class TEncoderScriptPlugin : public TBaseScriptPlugin {
  SKARVEL_CLASS(TEncoderScriptPlugin, TBaseScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("EncoderScriptPlugin").Description("Encoder script functions"); }
  using TBaseScriptPlugin::TBaseScriptPlugin;
  void OnCompile(IScript& iScript) override;
  void Finalize() override {}
};

class TEncoderNotificationScriptPlugin : public TBaseNotificationScriptPlugin {
  SKARVEL_CLASS(TEncoderNotificationScriptPlugin, TBaseNotificationScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("EncoderNotificationScriptPlugin").Description("Encoder script events");
  }
  using TBaseNotificationScriptPlugin::TBaseNotificationScriptPlugin;
  std::vector<TMessageType> GetSubscribedMessages() override;
  void AfterCompile(IScript& iScript) override;
  void GetCachedMethodNames(IStrings& iMethods) override;

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  // the script this plug-in serves; it lives as long as the plug-in
  IScript* fScript = nullptr;
  bool fOnInputToggle = false;
  bool fOnConnectionStateChange = false;
};

}  // namespace skarvel
