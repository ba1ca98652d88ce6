/*
 * Translates REST requests into script values, offers them to the background scripts and
 * translates the answer back. The four handlers differ only in the event name and in whether they
 * go through AskForJSON or AskForRaw. Both build an argument pair of request and response, let
 * AskScripts pass it from script to script, and read the response from the second argument. What
 * counts as an answer is decided by a predicate for each kind of response.
 */
#include "modules/Scripting/ScriptingRESTPlugin.h"

#include "Classes/interfaces/InstanceServices.h"
#include "Instance/core/Modules.h"
#include "modules/Scripting/ScriptApi.h"
#include "modules/Scripting/ScriptingModule.h"

namespace skarvel {

using script::Value;

namespace {

// Callers write into the record's fields in place, so it is made unique first; otherwise the
// writes could reach a default value shared with the import table.
Value ScriptingRESTRecord(const char* iType) {
  Value record = ScriptApiImports()->DefaultOf(iType);
  script::MakeUnique(record);
  return record;
}

// Fields are filled by position, so the indexes here must follow the field order of the script's
// record declaration. The same holds for the raw records below.
Value ScriptingRESTRequestValue(const TRESTRequest& iRequest) {
  Value record = ScriptingRESTRecord("TRESTRequest");
  auto& f = record.Agg().v;
  f[0] = Value::Str8(iRequest.Method);
  f[1] = Value::Str8(iRequest.Document);
  f[2] = ScriptObjectValue(iRequest.Parameters, "IStrings");
  f[3] = ScriptObjectValue(iRequest.UploadDocument, "IPersistentStorage");
  f[4] = Value::Bool(iRequest.TokenAuthenticated);
  return record;
}

Value ScriptingRESTRawRequestValue(const TRawRESTRequest& iRequest) {
  Value record = ScriptingRESTRecord("TRawRESTRequest");
  auto& f = record.Agg().v;
  f[0] = Value::Str8(iRequest.Method);
  f[1] = Value::Str8(iRequest.Document);
  f[2] = ScriptObjectValue(iRequest.Parameters, "IStrings");
  return record;
}

Value ScriptingRESTRawResponseValue(const TRawRESTResponse& iResponse) {
  Value record = ScriptingRESTRecord("TRawRESTResponse");
  auto& f = record.Agg().v;
  f[0] = Value::Int(iResponse.ResponseNo);
  f[1] = Value::Str8(iResponse.ContentType);
  f[2] = Value::Str8(iResponse.CharSet);
  f[3] = Value::Str8(iResponse.Data);
  f[4] = Value::Bool(iResponse.Handled);
  f[5] = Value::Bool(iResponse.Upgrade);
  f[6] = Value::Bool(iResponse.SendFile);
  f[7] = Value::Str8(iResponse.Filename);
  return record;
}

// The mirror of ScriptingRESTRawResponseValue: a field moved in one must move in the other and in
// ScriptingRESTRawAnswered, which tests 4, 5 and 6.
void ScriptingRESTReadRawResponse(const Value& iRecord, TRawRESTResponse& oResponse) {
  const auto& f = iRecord.Agg().v;
  oResponse.ResponseNo = static_cast<int>(f[0].i);
  oResponse.ContentType = f[1].ToUtf8();
  oResponse.CharSet = f[2].ToUtf8();
  oResponse.Data = f[3].ToUtf8();
  oResponse.Handled = f[4].i != 0;
  oResponse.Upgrade = f[5].i != 0;
  oResponse.SendFile = f[6].i != 0;
  oResponse.Filename = f[7].ToUtf8();
}

bool ScriptingRESTJSONAnswered(const std::vector<Value>& iArgs) { return !iArgs[1].IsNil(); }

// Handled, Upgrade or SendFile marks an answer. A script that only sets the status number or the
// data has not answered, and the next one is asked.
bool ScriptingRESTRawAnswered(const std::vector<Value>& iArgs) {
  const auto& f = iArgs[1].Agg().v;
  return f[4].i != 0 || f[5].i != 0 || f[6].i != 0;
}

}  // namespace

// All scripts share ioArgs, so what one writes without answering is seen by the next. An error
// ends the round, and later scripts are not asked. Without the scripting module the arguments stay
// as they were.
void TScriptingRESTPlugin::AskScripts(const std::string& iEvent, std::vector<Value>& ioArgs,
                                      bool (*iAnswered)(const std::vector<Value>&)) {
  auto module = std::dynamic_pointer_cast<TScriptingModule>(Instance().GetModules()->Find(IScriptingModule::IID, false));
  if (!module) return;
  for (const auto& script : module->GetNotificationScripts()) {
    if (!script->HasMethod(iEvent)) continue;
    // Cleared before each call so that an error left by an earlier one is not taken for this
    // script's. The message comparison below covers a script that catches its REST error and then
    // fails with another: the messages differ, and the later error is passed on unchanged.
    ClearScriptRESTError();
    try {
      if (!script->CallMethodVar(iEvent, ioArgs)) continue;  // unloaded meanwhile
    } catch (const script::EScriptError& e) {
      // _RESTError answers with its own status; any other error reaches the server as it is
      if (auto error = TakeScriptRESTError(); error && error->Message == e.Message)
        throw ERESTException(error->Code, error->Message, error->Content);
      throw;
    }
    if (iAnswered(ioArgs)) return;
  }
}

void TScriptingRESTPlugin::AskForJSON(const std::string& iEvent, const TRESTRequest& iRequest,
                                      IPersistentStoragePtr& oResponse) {
  std::vector<Value> args{ScriptingRESTRequestValue(iRequest), ScriptObjectValue(oResponse, "IPersistentStorage")};
  AskScripts(iEvent, args, ScriptingRESTJSONAnswered);
  // A nil or an object that is not a persistent storage fails the cast and leaves oResponse as it
  // was.
  if (auto answer = std::dynamic_pointer_cast<IPersistentStorage>(ScriptObjectOf(args[1]))) oResponse = answer;
}

void TScriptingRESTPlugin::AskForRaw(const std::string& iEvent, const TRawRESTRequest& iRequest,
                                     TRawRESTResponse& oResponse) {
  std::vector<Value> args{ScriptingRESTRawRequestValue(iRequest), ScriptingRESTRawResponseValue(oResponse)};
  AskScripts(iEvent, args, ScriptingRESTRawAnswered);
  // Copied back even when no script answered, so changes made without setting a flag still reach
  // oResponse. An exception from AskScripts skips this and leaves oResponse untouched.
  ScriptingRESTReadRawResponse(args[1], oResponse);
}

void TScriptingRESTPlugin::HandleRequestUnauthenticated(const TRESTRequest& iRequest, IPersistentStoragePtr& oResponse) {
  AskForJSON("ONRESTREQUESTUNAUTHENTICATED", iRequest, oResponse);
}

void TScriptingRESTPlugin::HandleRequestRawUnauthenticated(const TRawRESTRequest& iRequest, TRawRESTResponse& oResponse) {
  AskForRaw("ONRESTREQUESTRAWUNAUTHENTICATED", iRequest, oResponse);
}

void TScriptingRESTPlugin::HandleRequest(const TRESTRequest& iRequest, IPersistentStoragePtr& oResponse) {
  AskForJSON("ONRESTREQUEST", iRequest, oResponse);
}

void TScriptingRESTPlugin::HandleRequestRaw(const TRawRESTRequest& iRequest, TRawRESTResponse& oResponse) {
  AskForRaw("ONRESTREQUESTRAW", iRequest, oResponse);
}

}  // namespace skarvel
