/*
 * Gives scripts two procedures that reschedule a playlist's advertising containers. Both pass
 * their first argument through one shared lambda, which runs UpdateAdvertising; the first then
 * reports to the system log, the second through its var parameters.
 */
#include "modules/DBAdvertising/DBAdvertisingScriptPlugin.h"

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "modules/DBAdvertising/DBAdvertisingScheduler.h"
#include "platform/script/Script.h"

namespace skarvel {

void TDBAdvertisingScriptPlugin::OnCompile(IScript& iScript) {
  IScript* script = &iScript;
  // a scheduler error (an unknown database, a failed request) is not caught: it reaches the script
  auto update = [script](script::TNativeCall& c) {
    // The cast gives null for an object that is no playlist, so the script gets an exception
    // before anything is scheduled.
    auto playlist = std::dynamic_pointer_cast<IPlaylist>(script->ObjectOf(c[0]));
    if (!playlist) throw script::EScriptException("Exception", "No playlist given");
    return UpdateAdvertising(script->GetInstance(), playlist);
  };
  iScript.AddFunction("procedure UpdateAdvertising(iItems: IPlaylist);", [script, update](script::TNativeCall& c) {
    const TAdUpdateResult result = update(c);
    auto log = script->GetInstance().GetSystemLog();
    // The containers are already updated here; without a log only the report is dropped.
    if (!log) return;
    for (const auto& message : result.Messages) log->Log(lcError, message);
    log->Log(lcInfo, "Advertising containers inspected: " + std::to_string(result.Inspected) +
                         ", changed: " + std::to_string(result.Changed));
  });
  iScript.AddFunction(
      "procedure UpdateAdvertisingEx(iItems: IPlaylist; var oInspected, oChanged: integer; var oErrors: IStrings);",
      [script, update](script::TNativeCall& c) {
        const TAdUpdateResult result = update(c);
        // Slot 0 holds the playlist, so the var parameters start at slot 1.
        c[1] = script::Value::Int(result.Inspected);
        c[2] = script::Value::Int(result.Changed);
        IStringsPtr errors = TStringsAdapter::Create();
        for (const auto& message : result.Messages) errors->Add(message);
        c[3] = script->ObjectValue(errors, "IStrings");
      });
}

}  // namespace skarvel
