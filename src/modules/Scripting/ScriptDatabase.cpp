/*
 * Answers database requests by calling routines of a user script. A connect compiles the script,
 * runs its main block and only then makes it available; a disconnect takes it away again. In
 * between, a request fetches the script through Routine, calls the routine of the matching name
 * and converts the result. Items handed back to the caller are marked with this database's ID.
 * Creating and saving an item need their routines, while the other requests do without a missing
 * one.
 */
#include "modules/Scripting/ScriptDatabase.h"

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "modules/Scripting/ScriptApi.h"
#include "modules/Scripting/ScriptHost.h"
#include "modules/Scripting/api/ScriptPluginInterfaces.h"
#include "platform/script/Engine.h"
#include "platform/script/ScriptSets.h"

namespace skarvel {

using script::Value;

TScriptDatabase::~TScriptDatabase() = default;

bool TScriptDatabase::IsScriptLoaded() {
  std::lock_guard<std::mutex> lock(fScriptMutex);
  return fScript != nullptr;
}

// Empties the member under the lock and hands the script to the caller, who calls or releases it
// outside the lock. A request still running holds its own reference, so the script lives until
// that request is done.
std::shared_ptr<TSkarvelScript> TScriptDatabase::TakeScript() {
  std::lock_guard<std::mutex> lock(fScriptMutex);
  return std::exchange(fScript, nullptr);
}

std::shared_ptr<TSkarvelScript> TScriptDatabase::Routine(const std::string& iName, bool iRequired) {
  std::shared_ptr<TSkarvelScript> script;
  {
    std::lock_guard<std::mutex> lock(fScriptMutex);
    // Copies the pointer so that the mutex is free again before the script is asked or called. A
    // disconnect during the call cannot destroy the script under it.
    script = fScript;
  }
  if (!script) {
    if (iRequired) throw Exception("Script not loaded.");
    return nullptr;
  }
  if (!script->HasProc(iName)) {
    if (iRequired) throw Exception("Missing function or procedure: " + iName);
    return nullptr;
  }
  return script;
}

IPlaylistItemPtr TScriptDatabase::Marked(IPlaylistItemPtr iItem) {
  // later requests about the item come back to this database
  if (iItem) iItem->SetDatabase(GetUniqueID());
  return iItem;
}

void TScriptDatabase::DoConnect() {
  // The old script goes first, so a failed load leaves no script rather than an outdated one.
  TakeScript().reset();
  const std::string file = fFilename;  // under the update lock of the connect
  auto script = std::make_shared<TSkarvelScript>(Instance(), nullptr);
  try {
    script->LoadFromFile(file);
    script->Compile();
    script->Execute();  // the main block sets the script's globals up
  } catch (const std::exception& e) {
    // the connect loop logs it, once until the failure changes
    throw Exception("Error compiling database script " + file + ": " + e.what());
  }
  {
    // Published only after the main block has run, so no request meets a script whose globals are
    // not set up. It is already available while its Connect routine runs.
    std::lock_guard<std::mutex> lock(fScriptMutex);
    fScript = script;
  }
  try {
    if (script->HasProc("Connect")) script->Call("Connect");
  } catch (...) {
    // A failed Connect withdraws the script, so IsScriptLoaded gives false again. The exception
    // goes on unchanged, without the compile error's wording.
    TakeScript().reset();
    throw;
  }
}

void TScriptDatabase::DoDisconnect() {
  // Taken out before the routine runs: new requests find no script any more, and a second
  // disconnect has nothing left to call.
  auto script = TakeScript();
  if (script && script->HasProc("Disconnect")) script->Call("Disconnect");
}

bool TScriptDatabase::ConnectionAlive() {
  auto script = Routine("ConnectionAlive", false);
  // A script without this routine, or no script at all, counts as alive. Otherwise any result but
  // 0 does.
  return !script || script->Call("ConnectionAlive").i != 0;
}

void TScriptDatabase::DoConnectedTick() {
  // The result is ignored; the call only gives the script a regular chance to run.
  if (auto script = Routine("IsConnected", false)) script->Call("IsConnected");
}

void TScriptDatabase::DoExecuteSQL(const std::string& iSQL) {
  if (auto script = Routine("ExecuteSQL", false)) script->Call("ExecuteSQL", {Value::Str8(iSQL)});
}

IPlaylistItemPtr TScriptDatabase::CreatePlaylistItem(const std::string& iID) {
  auto script = Routine("CreatePlaylistItem", true);
  // A result that is no playlist item becomes null in the cast, and Marked lets null through.
  return Marked(std::dynamic_pointer_cast<IPlaylistItem>(ScriptObjectOf(script->Call("CreatePlaylistItem", {Value::Str8(iID)}))));
}

void TScriptDatabase::SavePlaylistItem(const IPlaylistItemPtr& iItem) {
  auto script = Routine("SavePlaylistItem", true);
  script->Call("SavePlaylistItem", {ScriptObjectValue(iItem, "IPlaylistItem")});
}

IPlaylistItemPtr TScriptDatabase::ReverseLookup(const std::string& iFilename) {
  auto script = Routine("ReverseLookup", false);
  if (!script) return nullptr;
  return Marked(std::dynamic_pointer_cast<IPlaylistItem>(ScriptObjectOf(script->Call("ReverseLookup", {Value::Str8(iFilename)}))));
}

IPlaylistPtr TScriptDatabase::GetPlaylist(TDateTime iSlot, int /*iSubPlaylist: one playlist per hour*/) {
  // Created before the script is looked up, so a script without the routine yields an empty
  // playlist instead of null. The script fills this object in place, and its items are marked
  // afterwards.
  IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
  auto script = Routine("GetPlaylist", false);
  if (!script) return playlist;
  script->Call("GetPlaylist", {ScriptObjectValue(playlist, "IPlaylist"), Value::Float(iSlot)});
  for (int i = 0; i < playlist->GetCount(); ++i) Marked(playlist->GetItem(i));
  return playlist;
}

}  // namespace skarvel

namespace skarvel {

void TScriptDatabase::SearchItems(const IPlaylistPtr& iResult, const std::string& iTerm) {
  auto script = Routine("SearchItems", false);
  if (!script || !iResult) return;
  // the script fills a playlist of its own: what it leaves half done never reaches the caller
  IPlaylistPtr found = Instance().GetFactory().CreatePlaylist();
  script->Call("SearchItems", {Value::Str8(iTerm), ScriptObjectValue(found, "IPlaylist")});
  // Opened only once the script has finished, so iResult is not held for updating while the script
  // searches. If the routine raises, iResult has not been touched.
  TUpdateScope update(*iResult);
  for (int i = 0; i < found->GetCount(); ++i) iResult->Add(Marked(found->GetItem(i)));
}

TDatabaseCapabilities TScriptDatabase::GetCapabilities() {
  auto script = Routine("GetCapabilities", false);
  // No routine means an empty set of capabilities.
  if (!script) return {};
  return script::SetArg<TDatabaseCapability>(script->Call("GetCapabilities"));
}

void TScriptDatabase::FillDatabaseTree(const IDatabaseTreePtr& iTree, uint32_t iParent, const TDatabaseNodeData& iParentData) {
  // Unlike in SearchItems the script gets the caller's own tree and adds the children to it
  // directly.
  auto script = Routine("FillDatabaseTree", false);
  if (!script || !iTree) return;
  // the node's data spread out, the database itself in place of the record's; Data2, SubType and Item stay behind
  script->Call("FillDatabaseTree",
               {ScriptObjectValue(iTree, "IDatabaseTree"), Value::Int(iParent), ScriptObjectValue(Ref<IDatabase>(), "IDatabase"),
                Value::Int(iParentData.NodeType), Value::Str8(iParentData.Caption), Value::Float(iParentData.Duration),
                Value::Bool(iParentData.ExpectChildren), Value::Str8(iParentData.Data)});
}

}  // namespace skarvel
