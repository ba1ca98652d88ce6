#pragma once
// The script events of voice tracking for background scripts: OnVTOn when
// the first voice-track recorder opens, OnVTOff when the last closes, and
// OnVTVolume(Player, Source: string; Volume: Double) when a fader of the
// recorder moves ("A" or "B", "GUI" or "REMOTE", the level in dB). Each is
// called only when the script declares it.
#include <array>

#include "modules/Scripting/api/ScriptPluginInterfaces.h"

namespace skarvel {

class TVTNotificationScriptPlugin : public TBaseNotificationScriptPlugin {
  SKARVEL_CLASS(TVTNotificationScriptPlugin, TBaseNotificationScriptPlugin)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("VTNotificationScriptPlugin").Description("Voice tracking script events");
  }
  using TBaseNotificationScriptPlugin::TBaseNotificationScriptPlugin;
  void AfterCompile(IScript& iScript) override;
  std::vector<TMessageType> GetSubscribedMessages() override;
  void GetCachedMethodNames(IStrings& iMethods) override;

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  IScript* fScript = nullptr;
  bool fOnVTOn = false;
  bool fOnVTOff = false;
  bool fOnVTVolume = false;
};

}  // namespace skarvel
