#pragma once
// The windows' events for background scripts: OnCartwallShow, OnCartwallHide,
// OnMixEditorShow, OnMixEditorHide, OnCueEditorShow and OnCueEditorHide,
// procedures without parameters, raised when the window is shown or hidden.
// Only the program with windows sends these messages.
#include <array>

#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class TCoreGUINotificationScriptPlugin : public TBaseNotificationScriptPlugin {
  SKARVEL_CLASS(TCoreGUINotificationScriptPlugin, TBaseNotificationScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("CoreGUINotificationScriptPlugin").Description("Window script events");
  }
  using TBaseNotificationScriptPlugin::TBaseNotificationScriptPlugin;
  // Looks the six procedures up once per compile.
  void AfterCompile(IScript& iScript) override;
  std::vector<TMessageType> GetSubscribedMessages() override;
  void GetCachedMethodNames(IStrings& iMethods) override;

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  IScript* fScript = nullptr;
  // Per event, in the order of GetSubscribedMessages: the script declares it.
  std::array<bool, 6> fDeclared{};
};

}  // namespace skarvel
