/*
 * Forwards the voice-tracking messages to a background script as calls of its event procedures.
 * Compiling a script records which of the three handlers it declares, and each incoming message is
 * then checked against those flags, so a script without a handler is not called for it.
 */
#include "modules/VoiceTracking/VTScriptPlugin.h"

#include "Classes/lists/StringsInterface.h"
#include "platform/script/ScriptValue.h"

namespace skarvel {

void TVTNotificationScriptPlugin::AfterCompile(IScript& iScript) {
  fScript = &iScript;
  fOnVTOn = iScript.HasProc("ONVTON");
  fOnVTOff = iScript.HasProc("ONVTOFF");
  fOnVTVolume = iScript.HasProc("ONVTVOLUME");
}

std::vector<TMessageType> TVTNotificationScriptPlugin::GetSubscribedMessages() {
  return {MSG_VT_START, MSG_VT_STOP, MSG_VT_VOLUME};
}

void TVTNotificationScriptPlugin::GetCachedMethodNames(IStrings& iMethods) {
  iMethods.Add("OnVTOn");
  iMethods.Add("OnVTOff");
  iMethods.Add("OnVTVolume");
}

void TVTNotificationScriptPlugin::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseNotificationScriptPlugin::DoProcessMessage(iMessage);
  // Without a compiled script there is nothing to call, so a message that comes before
  // AfterCompile ends here, after the base class has handled it.
  if (!fScript) return;
  std::vector<script::Value> args;
  switch (iMessage.MessageType) {
    case MSG_VT_START:
      if (fOnVTOn) fScript->CallProc("OnVTOn", args);
      break;
    case MSG_VT_STOP:
      if (fOnVTOff) fScript->CallProc("OnVTOff", args);
      break;
    case MSG_VT_VOLUME:
      if (!fOnVTVolume) break;
      // The script's parameter order differs from the message's: fields 0, 2, 1 become Player,
      // Source, Volume.
      args.push_back(script::Value::Str8(iMessage.DataAt(0).AsString()));
      args.push_back(script::Value::Str8(iMessage.DataAt(2).AsString()));
      args.push_back(script::Value::Float(iMessage.DataAt(1).AsDouble()));
      fScript->CallProc("OnVTVolume", args);
      break;
    default:
      break;
  }
}

}  // namespace skarvel
