#include "modules/Scripting/CoreGUIScriptPlugins.h"

#include "Classes/lists/StringsInterface.h"
#include "platform/script/Script.h"

namespace skarvel {

namespace {

struct TWindowEvent {
  TMessageType Message;
  const char* Procedure;
};

constexpr std::array<TWindowEvent, 6> kWindowEvents{{
    {MSG_CARTWALL_SHOW, "OnCartwallShow"},
    {MSG_CARTWALL_HIDE, "OnCartwallHide"},
    {MSG_MIXEDITOR_SHOW, "OnMixEditorShow"},
    {MSG_MIXEDITOR_HIDE, "OnMixEditorHide"},
    {MSG_CUEEDITOR_SHOW, "OnCueEditorShow"},
    {MSG_CUEEDITOR_HIDE, "OnCueEditorHide"},
}};

}  // namespace

void TCoreGUINotificationScriptPlugin::AfterCompile(IScript& iScript) {
  fScript = &iScript;
  for (size_t i = 0; i < kWindowEvents.size(); ++i) fDeclared[i] = iScript.HasProc(kWindowEvents[i].Procedure);
}

std::vector<TMessageType> TCoreGUINotificationScriptPlugin::GetSubscribedMessages() {
  std::vector<TMessageType> messages;
  for (const auto& event : kWindowEvents) messages.push_back(event.Message);
  return messages;
}

void TCoreGUINotificationScriptPlugin::GetCachedMethodNames(IStrings& iMethods) {
  for (const auto& event : kWindowEvents) iMethods.Add(event.Procedure);
}

void TCoreGUINotificationScriptPlugin::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseNotificationScriptPlugin::DoProcessMessage(iMessage);
  if (!fScript) return;
  for (size_t i = 0; i < kWindowEvents.size(); ++i)
    if (kWindowEvents[i].Message == iMessage.MessageType) {
      if (!fDeclared[i]) return;
      std::vector<script::Value> none;
      fScript->CallProc(kWindowEvents[i].Procedure, none);
      return;
    }
}

}  // namespace skarvel
