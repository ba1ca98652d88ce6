#include "modules/Scripting/ScriptDatabase.h"

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "modules/Scripting/ScriptApi.h"
#include "modules/Scripting/ScriptHost.h"
#include "Classes/interfaces/ScriptPluginInterfaces.h"
#include "platform/script/Engine.h"
#include "platform/script/ScriptSets.h"

namespace skarvel {

using script::Value;

namespace {

// The tree a database script fills: declared here unless the core's unit binds it already.
void DeclareScriptDatabaseTree(IScriptImportUnit& u) {
  if (const auto* tree = u.Imports().Table().FindType("idatabasetree"); tree && !tree->methods.empty()) return;
  const auto value = u.ObjectValue();
  const auto of = u.ObjectOf();
  auto self = [](const IInterfacePtr& iSelf) {
    auto tree = std::dynamic_pointer_cast<IDatabaseTree>(iSelf);
    if (!tree) throw script::EScriptException("EIntfCastError", "Interface not supported");
    return tree;
  };
  u.Forward("IDatabase", IDatabase::IID.ToString());
  u.Forward("IPlaylistItem", IPlaylistItem::IID.ToString());
  u.TypeOnce("TTimeValue", "Double");
  u.TypeOnce("TDatabaseTreeNodeType", "byte");
  u.TypeOnce("TDatabaseNodeData",
             "record Database : IDatabase; NodeType : TDatabaseTreeNodeType; Caption : string; Duration : TTimeValue; "
             "ExpectChildren : boolean; Data : string; Data2 : string; SubType : integer; Item : IPlaylistItem; end");
  u.Interface("IDatabaseTree", "", IDatabaseTree::IID.ToString(),
              [](const IInterfacePtr& o) { return std::dynamic_pointer_cast<IDatabaseTree>(o) != nullptr; });
  u.Method("Procedure AddNode( iParent : cardinal; iDatabase : IDatabase; iNodeType : TDatabaseTreeNodeType; iCaption : string; "
           "iExpectChildren : boolean; iDuration : TTimeValue; iData : string; iData2 : string; iSubType : integer; "
           "iItem : IPlaylistItem)",
           [self, of](const IInterfacePtr& s, script::TNativeCall& c) {
             TDatabaseNodeData data;
             data.Database = std::dynamic_pointer_cast<IDatabase>(of(c[1]));
             data.NodeType = static_cast<TDatabaseTreeNodeType>(c.Int(2));
             data.Caption = c.Text(3);
             data.ExpectChildren = c.Bool(4);
             data.Duration = c.Float(5);
             data.Data = c.Text(6);
             data.Data2 = c.Text(7);
             data.SubType = static_cast<int32_t>(c.Int(8));
             data.Item = std::dynamic_pointer_cast<IPlaylistItem>(of(c[9]));
             self(s)->AddNode(static_cast<uint32_t>(c.Int(0)), data);
           });
  u.Method("Function GetDataOfNode( iNode : cardinal) : TDatabaseNodeData", [self, value](const IInterfacePtr& s, script::TNativeCall& c) {
    const TDatabaseNodeData data = self(s)->GetDataOfNode(static_cast<uint32_t>(c.Int(0)));
    auto record = std::make_shared<script::AggObj>();
    record->v = {value(data.Database, "IDatabase"), Value::Int(data.NodeType),      Value::Str8(data.Caption),
                 Value::Float(data.Duration),       Value::Bool(data.ExpectChildren), Value::Str8(data.Data),
                 Value::Str8(data.Data2),           Value::Int(data.SubType),        value(data.Item, "IPlaylistItem")};
    c.Result.k = script::VKind::Agg;
    c.Result.p = std::move(record);
  });
  u.Method("Function GetCaptionOfNode( iNode : cardinal) : string", [self](const IInterfacePtr& s, script::TNativeCall& c) {
    c.Result = Value::Str8(self(s)->GetCaptionOfNode(static_cast<uint32_t>(c.Int(0))));
  });
  u.Done();
}

const bool kScriptDatabaseTreeRegistered = RegisterScriptImportUnit("TPSImport_ScriptDatabaseTree", DeclareScriptDatabaseTree);

}  // namespace

TScriptDatabase::~TScriptDatabase() = default;

bool TScriptDatabase::IsScriptLoaded() {
  std::lock_guard<std::mutex> lock(fScriptMutex);
  return fScript != nullptr;
}

std::shared_ptr<TSkarvelScript> TScriptDatabase::TakeScript() {
  std::lock_guard<std::mutex> lock(fScriptMutex);
  return std::exchange(fScript, nullptr);
}

std::shared_ptr<TSkarvelScript> TScriptDatabase::Routine(const std::string& iName, bool iRequired) {
  std::shared_ptr<TSkarvelScript> script;
  {
    std::lock_guard<std::mutex> lock(fScriptMutex);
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
    std::lock_guard<std::mutex> lock(fScriptMutex);
    fScript = script;
  }
  try {
    if (script->HasProc("Connect")) script->Call("Connect");
  } catch (...) {
    TakeScript().reset();
    throw;
  }
}

void TScriptDatabase::DoDisconnect() {
  auto script = TakeScript();
  if (script && script->HasProc("Disconnect")) script->Call("Disconnect");
}

bool TScriptDatabase::ConnectionAlive() {
  auto script = Routine("ConnectionAlive", false);
  return !script || script->Call("ConnectionAlive").i != 0;
}

void TScriptDatabase::DoConnectedTick() {
  if (auto script = Routine("IsConnected", false)) script->Call("IsConnected");
}

void TScriptDatabase::DoExecuteSQL(const std::string& iSQL) {
  if (auto script = Routine("ExecuteSQL", false)) script->Call("ExecuteSQL", {Value::Str8(iSQL)});
}

IPlaylistItemPtr TScriptDatabase::CreatePlaylistItem(const std::string& iID) {
  auto script = Routine("CreatePlaylistItem", true);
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
  TUpdateScope update(*iResult);
  for (int i = 0; i < found->GetCount(); ++i) iResult->Add(Marked(found->GetItem(i)));
}

TDatabaseCapabilities TScriptDatabase::GetCapabilities() {
  auto script = Routine("GetCapabilities", false);
  if (!script) return {};
  return script::SetArg<TDatabaseCapability>(script->Call("GetCapabilities"));
}

void TScriptDatabase::FillDatabaseTree(const IDatabaseTreePtr& iTree, uint32_t iParent, const TDatabaseNodeData& iParentData) {
  auto script = Routine("FillDatabaseTree", false);
  if (!script || !iTree) return;
  // the node's data spread out, the database itself in place of the record's; Data2, SubType and Item stay behind
  script->Call("FillDatabaseTree",
               {ScriptObjectValue(iTree, "IDatabaseTree"), Value::Int(iParent), ScriptObjectValue(Ref<IDatabase>(), "IDatabase"),
                Value::Int(iParentData.NodeType), Value::Str8(iParentData.Caption), Value::Float(iParentData.Duration),
                Value::Bool(iParentData.ExpectChildren), Value::Str8(iParentData.Data)});
}

}  // namespace skarvel
