#include "modules/Scripting/EncoderScriptPlugins.h"

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/lists/StringsInterface.h"
#include "modules/Encoder/api/EncoderInterfaces.h"
#include "platform/script/Script.h"

namespace skarvel {

namespace {
const char* const kEncoderInputToggleEvent = "ONENCODERINPUTTOGGLE";
const char* const kEncoderStateChangeEvent = "ONENCODERCONNECTIONSTATECHANGE";
}  // namespace

void TEncoderScriptPlugin::OnCompile(IScript& iScript) {
  IScript* script = &iScript;
  // nil in run modes without the encoder
  iScript.AddFunction("function Encoder: IBassStreamingEncoder;", [script](script::TNativeCall& c) {
    auto modules = script->GetInstance().GetModules();
    auto module = modules ? std::dynamic_pointer_cast<IEncoderModule>(modules->Find(IEncoderModule::IID, false)) : nullptr;
    c.Result = script->ObjectValue(module ? module->GetEncoder() : nullptr, "IBassStreamingEncoder");
  });
}

std::vector<TMessageType> TEncoderNotificationScriptPlugin::GetSubscribedMessages() {
  return {MSG_ENCODER_INPUTTOGGLE, MSG_ENCODERCONNECTION_STATECHANGE};
}

void TEncoderNotificationScriptPlugin::AfterCompile(IScript& iScript) {
  fScript = &iScript;
  fOnInputToggle = iScript.HasProc(kEncoderInputToggleEvent);
  fOnConnectionStateChange = iScript.HasProc(kEncoderStateChangeEvent);
}

void TEncoderNotificationScriptPlugin::GetCachedMethodNames(IStrings& iMethods) {
  iMethods.Add(kEncoderInputToggleEvent);
  iMethods.Add(kEncoderStateChangeEvent);
}

void TEncoderNotificationScriptPlugin::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseNotificationScriptPlugin::DoProcessMessage(iMessage);
  if (!fScript) return;
  if (iMessage.MessageType == MSG_ENCODER_INPUTTOGGLE && fOnInputToggle) {
    std::vector<script::Value> args{script::Value::Int(iMessage.DataAt(0).AsInt64()), script::Value::Bool(iMessage.DataAt(1).AsBoolean())};
    fScript->CallProc(kEncoderInputToggleEvent, args);
  } else if (iMessage.MessageType == MSG_ENCODERCONNECTION_STATECHANGE && fOnConnectionStateChange) {
    // the connection rides along as the payload, the old and the new state as data
    auto connection = std::dynamic_pointer_cast<IEncoderConnection>(iMessage.ExtData);
    std::vector<script::Value> args{fScript->ObjectValue(connection, "IEncoderConnection"),
                                    script::Value::Int(iMessage.DataAt(0).AsInt64()), script::Value::Int(iMessage.DataAt(1).AsInt64())};
    fScript->CallProc(kEncoderStateChangeEvent, args);
  }
}

}  // namespace skarvel
