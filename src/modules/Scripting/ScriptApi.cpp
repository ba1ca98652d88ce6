#include "modules/Scripting/ScriptApi.h"
#include "modules/Scripting/ScriptApiTypes.h"
#include "modules/Scripting/ScriptApiUnit.h"
#include "modules/Scripting/ScriptApiObjectModel.h"

#include <filesystem>
#include <algorithm>
#include <functional>
#include <mutex>
#include <type_traits>
#include <variant>
#include <limits>
#include <sstream>
#include <map>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/AlbumArtService.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/GUITypes.h"
#include "Classes/objects/ConfigValues.h"
#include "Instance/services/SerialPorts.h"
#include "Instance/core/Factory.h"
#include "Instance/core/Modules.h"
#include "Instance/services/SystemLog.h"
#include "Playlist/RecycleBin.h"
#include "Instance/services/EventList.h"
#include "Instance/services/Logger.h"
#include "Instance/services/ScheduledEvent.h"
#include "Playlist/FileItemCreation.h"
#include "Playlist/ItemLookup.h"
#include "Classes/interfaces/FileDataInterfaces.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/MainWindow.h"
#include "Classes/interfaces/UserTypes.h"
#include "Classes/interfaces/GlobalOptions.h"
#include "Classes/interfaces/InstanceRegions.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/LoggerInterfaces.h"
#include "Playlist/FileManagerInterface.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Instance/actions/ActionCommands.h"
#include "Sql/SimpleSQLInterface.h"
#include "Classes/interfaces/EncoderInterfaces.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/RESTInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/objects/UpdateObject.h"
#include "Classes/objects/SerializableObject.h"
#include "Classes/lists/BaseList.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/lists/StringsAdapter.h"
#include "DB/Database.h"
#include "Instance/services/RemoteInterfaces.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/AdRegionContainerPlaylistItem.h"
#include "Playlist/AutoFileContainerPlaylistItem.h"
#include "Playlist/FiniteLiveFeedPlaylistItem.h"
#include "Playlist/InfiniteSilencePlaylistItem.h"
#include "Playlist/MultiTrackContainerPlaylistItem.h"
#include "Playlist/NewsContainerPlaylistItem.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/PlaylistServices.h"
#include "Playlist/SilencePlaylistItem.h"
#include "Playlist/StandardAttributes.h"
#include "Playlist/StreamPlaylistItem.h"
#include "Classes/lists/ConfigObjectList.h"
#include "Classes/lists/ObservableList.h"
#include "Classes/lists/SerializableList.h"
#include "Classes/lists/ListMetadata.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "platform/script/ScriptVariants.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "modules/Scripting/MixdownScript.h"
#include "modules/Scripting/MixerControl.h"
#include "modules/Scripting/ScriptMessageQueues.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Instance/services/SystemLogOutputs.h"
#include "Classes/interfaces/ScriptPluginInterfaces.h"
#include "platform/script/Engine.h"
#include "platform/script/ScriptSets.h"

namespace skarvel {

using script::TNativeCall;
using script::TScriptObject;
using script::Value;

// The databases' tree and search, cue data and envelopes, DSP plug-ins, devices and routing (ScriptApiAudio.cpp).
script::TNativeMethod ScriptApiDatabaseSearchItems();
script::TNativeMethod ScriptApiDatabaseFillTree();
void AddDatabaseTreeAndSearch(TScriptApiUnit& u, script::TScriptImports& i);
void AddCueDataAndEnvelopes(TScriptApiUnit& u);
void AddDSPPluginsAndDevices(TScriptApiUnit& u);
void AddAudioRouting(TScriptApiUnit& u, script::TScriptImports& i);
// The actions and the playlist item, and the file item's metadata handler (ScriptApiPlaylistItem.cpp).
void AddActionAndItemInterfaces(TScriptApiUnit& u);
void AddMetadataHandler(TScriptApiUnit& u);

namespace {

thread_local TScriptBrackets* tScriptApiBrackets = nullptr;

// A module's import unit (registered with RegisterScriptImportUnit) on the process's table.
class TScriptApiModuleUnit final : public IScriptImportUnit {
public:
  TScriptApiModuleUnit(script::TScriptImports& iImports, const std::string& iUnit)
      : fImports(iImports), fUnit(iImports, iUnit, false) {}
  script::TScriptImports& Imports() override { return fImports; }
  void Forward(const std::string& iName, const std::string& iGuid) override {
    if (!Knows(iName)) fImports.AddInterface(iName, "", iGuid);
  }
  void TypeOnce(const std::string& iName, const std::string& iDecl) override {
    if (!Knows(iName)) fImports.AddType(iName, iDecl);
  }
  void Interface(const std::string& iName, const std::string& iParent, const std::string& iGuid,
                 std::function<bool(const IInterfacePtr&)> iHas) override {
    fUnit.Interface<IInterface>(iName, iParent, iGuid);
    ScriptApiCasts()[iGuid].Cast = [has = std::move(iHas)](const IInterfacePtr& o) -> IInterfacePtr {
      return o && has(o) ? o : nullptr;
    };
  }
  void Method(const std::string& iDecl, TMethod iImpl) override {
    fUnit.Method(iDecl, [impl = std::move(iImpl)](TScriptObject& s, TNativeCall& c) {
      auto* holder = dynamic_cast<TScriptInterfaceObject*>(&s);
      if (!holder || !holder->Object()) throw script::EScriptException("EIntfCastError", "Interface not supported");
      impl(holder->Object(), c);
    });
  }
  void Gap(const std::string& iDecl, const std::string& iReason) override { fUnit.Gap(iDecl, iReason); }
  void Done() override { fUnit.Done(); }
  TObjectValue ObjectValue() override { return &ScriptObjectValue; }
  TObjectOf ObjectOf() override { return &ScriptObjectOf; }

  bool Knows(const std::string& iName) const override {
    return fImports.Table().FindType(script::Lower(iName)) != nullptr;
  }

private:
  script::TScriptImports& fImports;
  TScriptApiUnit fUnit;
};

// Calls a method of the engine's own classes (TStrings, TStream) on a script's object.
Value ScriptApiCallClassMethod(const char* iClass, const char* iMethod, TScriptObject& iSelf, std::vector<Value>& ioArgs) {
  for (const script::Type* t = ScriptApiImports()->Table().FindType(iClass); t; t = t->parent)
    for (const auto& m : t->methods)
      if (m.name == iMethod && m.impl) {
        TNativeCall call(ioArgs.data(), ioArgs.size(), nullptr);
        m.impl(iSelf, call);
        return call.Result;
      }
  throw script::EScriptException("Exception", std::string(iClass) + "." + iMethod + " is not available");
}

// Fills a script's TStrings with the lines.
void ScriptApiFillStrings(const Value& iList, const std::vector<std::string>& iLines) {
  auto* list = static_cast<TScriptObject*>(iList.p.get());
  if (!list) throw script::EScriptException("EAccessViolation", "No list given");
  std::vector<Value> none;
  ScriptApiCallClassMethod("tstrings", "clear", *list, none);
  for (const auto& line : iLines) {
    std::vector<Value> args{Str(line)};
    ScriptApiCallClassMethod("tstrings", "add", *list, args);
  }
}

TScriptObject& ScriptApiStreamArg(TNativeCall& c, size_t i) {
  auto* stream = static_cast<TScriptObject*>(c[i].p.get());
  if (!stream) throw script::EScriptException("EAccessViolation", "No stream given");
  return *stream;
}

// The bytes of a script's TStream from its position to its end.
std::string ScriptApiReadStream(TScriptObject& iStream) {
  std::vector<Value> args{Value::AStr(std::string()), Value::Int(std::numeric_limits<int32_t>::max())};
  ScriptApiCallClassMethod("tstream", "read", iStream, args);
  return args[0].A();
}

void ScriptApiWriteStream(TScriptObject& iStream, const std::string& iBytes) {
  std::vector<Value> args{Value::AStr(iBytes), Value::Int(static_cast<int64_t>(iBytes.size()))};
  ScriptApiCallClassMethod("tstream", "write", iStream, args);
}

// Opens a bracket for the running script call, which closes it if the script does not.
void OpenBracket(const IUpdateObjectPtr& iObject, TScriptBrackets::TKind iKind) {
  if (auto* brackets = CurrentScriptBrackets()) brackets->Opened(iObject, iKind);
}

void CloseBracket(const IUpdateObjectPtr& iObject, TScriptBrackets::TKind iKind) {
  auto* brackets = CurrentScriptBrackets();
  // a close without its open would unlock what someone else holds
  if (brackets && !brackets->Closed(iObject, iKind))
    throw script::EScriptException("Exception", "Bracket closed that this script did not open");
  if (iKind == TScriptBrackets::bkUpdate) iObject->EndUpdate();
  else iObject->EndRead();
}

// The instance's dispatcher as a script object: the instance outlives every script.
class TScriptMessageDispatcher final : public virtual IInterface, public IMessageDispatcher {
public:
  explicit TScriptMessageDispatcher(IMessageDispatcher& iDispatcher) : fDispatcher(iDispatcher) {}
  IMessageDispatcher& Dispatcher() { return fDispatcher; }
  TMessageHandle CreateQueue(TMessageProc iProc, bool iCatchAll) override { return fDispatcher.CreateQueue(std::move(iProc), iCatchAll); }
  void DeleteQueue(TMessageHandle iHandle) override { fDispatcher.DeleteQueue(iHandle); }
  void SubscribeToMessage(TMessageHandle iHandle, TMessageType iMessage) override { fDispatcher.SubscribeToMessage(iHandle, iMessage); }
  bool PostMessage(TMessageHandle iHandle, const TMessageRec& iMessage) override { return fDispatcher.PostMessage(iHandle, iMessage); }
  void PostMessageDelayed(TMessageHandle iHandle, uint32_t iDelay, const TMessageRec& iMessage) override {
    fDispatcher.PostMessageDelayed(iHandle, iDelay, iMessage);
  }
  void BroadcastMessage(const TMessageRec& iMessage) override { fDispatcher.BroadcastMessage(iMessage); }
  bool HasBroadcastReceivers(TMessageType iType) override { return fDispatcher.HasBroadcastReceivers(iType); }
  using IMessageDispatcher::PostMessage;
  using IMessageDispatcher::PostMessageDelayed;

private:
  IMessageDispatcher& fDispatcher;
};

// Observation: an object posts its change messages to each queue that observes it.
void AddObservable(TScriptApiUnit& u) {
  using O = IObservable;
  u.Interface<O>("IObservable", "", O::IID.ToString())
      .Method("Procedure AddObserver( iHandle : TMessageHandle)",
              [](TScriptObject& s, TNativeCall& c) { Self<O>(s)->AddObserver(static_cast<TMessageHandle>(c.Int(0))); })
      .Method("Procedure RemoveObserver( iHandle : TMessageHandle)",
              [](TScriptObject& s, TNativeCall& c) { Self<O>(s)->RemoveObserver(static_cast<TMessageHandle>(c.Int(0))); })
      .Method("Function GetObjectID : TObjectID", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<O>(s)->GetObjectID()); })
      .Done();
}

void AddUpdateObject(TScriptApiUnit& u) {
  u.Interface<IUpdateObject>("IUpdateObject", "IObservable", IUpdateObject::IID.ToString())
      .Method("Procedure BeginRead",
              [](TScriptObject& s, TNativeCall&) {
                auto o = SelfShared<IUpdateObject>(s);
                o->BeginRead();
                OpenBracket(o, TScriptBrackets::bkRead);
              })
      .Method("Procedure EndRead",
              [](TScriptObject& s, TNativeCall&) { CloseBracket(SelfShared<IUpdateObject>(s), TScriptBrackets::bkRead); })
      .Method("Procedure BeginUpdate",
              [](TScriptObject& s, TNativeCall&) {
                auto o = SelfShared<IUpdateObject>(s);
                o->BeginUpdate();
                OpenBracket(o, TScriptBrackets::bkUpdate);
              })
      .Method("Function BeginUpdateWithTimeout( iTimeout : cardinal) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                auto o = SelfShared<IUpdateObject>(s);
                const bool got = o->BeginUpdateWithTimeout(static_cast<uint32_t>(c.Int(0)));
                if (got) OpenBracket(o, TScriptBrackets::bkUpdate);
                c.Result = Value::Bool(got);
              })
      .Method("Procedure EndUpdate",
              [](TScriptObject& s, TNativeCall&) { CloseBracket(SelfShared<IUpdateObject>(s), TScriptBrackets::bkUpdate); })
      .Method("Procedure Invalidate", [](TScriptObject& s, TNativeCall&) { Self<IUpdateObject>(s)->Invalidate(); })
      .Method("Procedure SetSharedLock( iValue : IMutex)", ScriptApiSetSharedLock())
      .Method("Function GetUpdateState : integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<IUpdateObject>(s)->GetUpdateState()); })
      .Method("Function GetMessageHandle : TMessageHandle",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<IUpdateObject>(s)->GetMessageHandle()); })
      .Method("Function GetTempData : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<IUpdateObject>(s)->GetTempData(), "IStrings"); })
      .Method("Function GetOwner : IInterface",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<IUpdateObject>(s)->GetOwner(), "IInterface"); })
      .Method("Procedure SetOwner( iValue : IInterface)",
              [](TScriptObject& s, TNativeCall& c) { Self<IUpdateObject>(s)->SetOwner(ScriptObjectOf(c[0])); })
      .Method("Function GetObjectClassID : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<IUpdateObject>(s)->GetObjectClassID()); })
      .Method("Function GetObjectClassDescription : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<IUpdateObject>(s)->GetObjectClassDescription()); })
      .Method("Function GetObjectClassColor : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<IUpdateObject>(s)->GetObjectClassColor()); })
      .Method("Function GetChangeMessage : TMessageType",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<IUpdateObject>(s)->GetChangeMessage()); })
      .Method("Function GetOnSyncChange : TSyncChangeEvent", ScriptApiGetOnSyncChange())
      .Method("Procedure SetOnSyncChange( iValue : TSyncChangeEvent)", ScriptApiSetOnSyncChange())
      .Done();
}

void AddSerializable(TScriptApiUnit& u) {
  using S = ISerializable;
  auto filter = [](TNativeCall& c, size_t i) { return static_cast<uint32_t>(c.Int(i)); };
  u.Interface<S>("ISerializable", "IUpdateObject", S::IID.ToString())
      .Method("Procedure HandleTranslatedClassName( iClassName : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<S>(s)->HandleTranslatedClassName(c.Text(0)); })
      .Method("Function IsEmpty : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<S>(s)->IsEmpty()); })
      .Method("Procedure Load( iSource : IPersistentStorage)",
              [](TScriptObject& s, TNativeCall& c) { Self<S>(s)->Load(RequiredArg<IPersistentStorage>(c, 0)); })
      .Method("Function Save( iFilter : cardinal) : IPersistentStorage",
              [filter](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<S>(s)->Save(filter(c, 0)), "IPersistentStorage"); })
      .Method("Procedure SaveXMLData( iParent : ISXMLNode; iFilter : cardinal)",
              [filter](TScriptObject& s, TNativeCall& c) { Self<S>(s)->SaveXMLData(RequiredArg<ISXMLNode>(c, 0), filter(c, 1)); })
      .Method("Function SaveAsXML( iDocument : ISXMLDocument; iFilter : cardinal) : ISXMLNode",
              [filter](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<S>(s)->SaveAsXML(RequiredArg<ISXMLDocument>(c, 0), filter(c, 1)), "ISXMLNode");
              })
      .Method("Function SaveAsXMLRenamed( iDocument : ISXMLDocument; iTagName : string; iFilter : cardinal) : ISXMLNode",
              [filter](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<S>(s)->SaveAsXMLRenamed(RequiredArg<ISXMLDocument>(c, 0), c.Text(1), filter(c, 2)), "ISXMLNode");
              })
      .Method("Procedure LoadFromXML( iXML : ISXMLNode)",
              [](TScriptObject& s, TNativeCall& c) { Self<S>(s)->LoadFromXML(RequiredArg<ISXMLNode>(c, 0)); })
      .Method("Function GetXMLDoc : ISXMLDocument",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<S>(s)->GetXMLDoc(), "ISXMLDocument"); })
      .Method("Function GetXML( iIndent : boolean) : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<S>(s)->GetXML(c.Bool(0))); })
      .Method("Function GetField( iName : string) : Variant",
              [](TScriptObject& s, TNativeCall& c) { c.Result = script::VariantToScript(Self<S>(s)->GetField(c.Text(0))); })
      .Method("Procedure SetField( iName : string; iValue : Variant)",
              [](TScriptObject& s, TNativeCall& c) {
                Self<S>(s)->SetField(c.Text(0), script::ScriptToVariant(c[1], "Could not convert variant to a field value"));
              })
      .Gap("Procedure FilteredMethod_BA50AA5120661FC08011640B52594AF3", "reads a field into a native value, which the script language cannot express; GetField serves")
      .Gap("Procedure FilteredMethod_91FA852CBCAF705342369772BE9481E0", "writes a field from a native value, which the script language cannot express; SetField serves")
      .Method("Procedure Clear", [](TScriptObject& s, TNativeCall&) { Self<S>(s)->Clear(); })
      .Method("Procedure Assign( iItem : ISerializable)", [](TScriptObject& s, TNativeCall& c) { Self<S>(s)->Assign(RequiredArg<S>(c, 0)); })
      .Method("Procedure AssignCopy( iSource : ISerializable)",
              [](TScriptObject& s, TNativeCall& c) { Self<S>(s)->AssignCopy(RequiredArg<S>(c, 0)); })
      .Method("Function Clone : ISerializable", [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<S>(s)->Clone(), "ISerializable"); })
      .Method("Function GetImplementor : TObject", ScriptApiGetImplementor())
      .Method("Function GetHash( iFilter : integer) : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<S>(s)->GetHash(c.Int(0))); })
      .Method("Function Equals( iOther : ISerializable; const iFilter : cardinal) : boolean",
              [filter](TScriptObject& s, TNativeCall& c) {
                auto other = Arg<S>(c, 0);
                c.Result = Value::Bool(other && Self<S>(s)->Equals(other, filter(c, 1)));
              })
      .Done();
}

void AddPlaylistInterfaces(TScriptApiUnit& u) {
  AddActionAndItemInterfaces(u);
}

TGridPoint ScriptApiPoint(const Value& iRecord) {
  const auto& fields = iRecord.Agg().v;
  return TGridPoint{static_cast<int>(fields.at(0).i), static_cast<int>(fields.at(1).i)};
}

Value ScriptApiPointValue(const TGridPoint& iPoint) { return ScriptApiRecord("TPoint", {Value::Int(iPoint.X), Value::Int(iPoint.Y)}); }

// The program's lists in general: what every list of objects offers, reached by a cast.
void AddBaseList(TScriptApiUnit& u) {
  using B = IBaseList;
  auto unknown = [](IInterfacePtr (B::*iGet)(int)) {
    return [iGet](TScriptObject& s, TNativeCall& c) {
      B* list = Self<B>(s);
      if (c.Int(0) < 0 || c.Int(0) >= list->GetCount()) throw script::EScriptException("ERangeError", "List index out of bounds");
      c.Result = ScriptObjectValue((list->*iGet)(static_cast<int>(c.Int(0))), "IUnknown");
    };
  };
  auto withList = [](void (B::*iDo)(const IBaseListPtr&, bool)) {
    return [iDo](TScriptObject& s, TNativeCall& c) { (Self<B>(s)->*iDo)(RequiredArg<B>(c, 0), c.Bool(1)); };
  };
  u.Interface<B>("IBaseList", "ISerializable", B::IID.ToString())
      .Method("Function CreateEmpty : IBaseList", [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<B>(s)->CreateEmpty(), "IBaseList"); })
      .Method("Function GetCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<B>(s)->GetCount()); })
      .Method("Function Add( iItem : IUnknown) : integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<B>(s)->Add(RequiredArg<IInterface>(c, 0))); })
      .Method("Function AddWithMetadata( iItem : IUnknown; iMetadata : IUnknown) : integer",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = Value::Int(Self<B>(s)->AddWithMetadata(RequiredArg<IInterface>(c, 0), Arg<IInterface>(c, 1)));
              })
      .Method("Procedure Insert( iIndex : integer; iItem : IUnknown)",
              [](TScriptObject& s, TNativeCall& c) { Self<B>(s)->Insert(static_cast<int>(c.Int(0)), RequiredArg<IInterface>(c, 1)); })
      .Method("Procedure InsertWithMetadata( iIndex : integer; iItem : IUnknown; iMetadata : IUnknown)",
              [](TScriptObject& s, TNativeCall& c) {
                Self<B>(s)->InsertWithMetadata(static_cast<int>(c.Int(0)), RequiredArg<IInterface>(c, 1), Arg<IInterface>(c, 2));
              })
      .Method("Procedure Move( oldIndex : integer; newIndex : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<B>(s)->Move(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1))); })
      .Method("Function Delete( iIndex : integer) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<B>(s)->Delete(static_cast<int>(c.Int(0)))); })
      .Method("Procedure DeleteRange( const iStartIndex, iEndIndex : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<B>(s)->DeleteRange(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1))); })
      .Method("Procedure Remove( iItem : IUnknown)", [](TScriptObject& s, TNativeCall& c) { Self<B>(s)->Remove(RequiredArg<IInterface>(c, 0)); })
      .Method("Procedure Clear", [](TScriptObject& s, TNativeCall&) { Self<B>(s)->Clear(); })
      .Method("Procedure Append( iValue : IBaseList; iWithMetadata : boolean)", withList(&B::Append))
      .Method("Procedure InsertList( iIndex : integer; iValue : IBaseList; iWithMetadata : boolean)",
              [](TScriptObject& s, TNativeCall& c) { Self<B>(s)->InsertList(static_cast<int>(c.Int(0)), RequiredArg<B>(c, 1), c.Bool(2)); })
      .Method("Procedure Sync( iValue : IBaseList; iWithMetadata : boolean)", withList(&B::Sync))
      .Method("Function IndexOf( iItem : IUnknown) : integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<B>(s)->IndexOf(Arg<IInterface>(c, 0))); })
      .Method("Function Contains( iItem : IUnknown) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<B>(s)->Contains(Arg<IInterface>(c, 0))); })
      .Method("Function GetListItem( iIndex : integer) : IUnknown", unknown(&B::GetListItem))
      .Method("Function GetListItemMetadata( iIndex : integer) : IUnknown", unknown(&B::GetListItemMetadata))
      .Method("Function FindItemByGUID( iGUID : TGUID; iIndex : integer) : IUnknown", ScriptApiFindItemByGUID())
      .Method("Procedure Shuffle", [](TScriptObject& s, TNativeCall&) { Self<B>(s)->Shuffle(); })
      .Method("Procedure ShuffleFrom( iStart : integer)", [](TScriptObject& s, TNativeCall& c) { Self<B>(s)->ShuffleFrom(static_cast<int>(c.Int(0))); })
      .Method("Function Slice( const iStartIndex, iEndIndex : integer) : IBaseList",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<B>(s)->Slice(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1))), "IBaseList");
              })
      .Method("Function GetEnumerator : IBaseListEnumerator", ScriptApiListEnumerator())
      .Done();
}

// A cartwall page, its item list and the list of pages.
void AddCartwallItemList(TScriptApiUnit& u) {
  using L = ICartwallItemList;
  u.Interface<L>("ICartwallItemList", "ISerializableList", L::IID.ToString())
      .Method("Function GetItem( iIndex : integer) : ICartwallItem",
              ScriptApiListItem<L>("ICartwallItem"))
      .Method("Function IndexOfUniqueID( iID : string) : integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<L>(s)->IndexOfUniqueID(c.Text(0))); })
      .Method("Function FindByUniqueID( iID : string) : ICartwallItem",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<L>(s)->FindByUniqueID(c.Text(0)), "ICartwallItem"); })
      .Method("Function FindByIndex( iIndex : integer) : ICartwallItem",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<L>(s)->FindByIndex(static_cast<int>(c.Int(0))), "ICartwallItem"); })
      .Method("Function GetOtherItems( iThisItem : ICartwallItem) : ICartwallItemList",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<L>(s)->GetOtherItems(Arg<ICartwallItem>(c, 0)), "ICartwallItemList");
              })
      .Done();
}

void AddCartwallPages(TScriptApiUnit& u) {
  using P = ICartwallPageControl;
  auto item = [](ICartwallItemPtr (P::*iGet)()) {
    return [iGet](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue((Self<P>(s)->*iGet)(), "ICartwallItem"); };
  };
  auto withItem = [](void (P::*iDo)(const ICartwallItemPtr&)) {
    return [iDo](TScriptObject& s, TNativeCall& c) { (Self<P>(s)->*iDo)(RequiredArg<ICartwallItem>(c, 0)); };
  };
  u.Interface<P>("ICartwallPageControl", "ISerializable", P::IID.ToString())
      .Method("Function GetCartwallControl : ICartwallControl",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<P>(s)->GetCartwallControl(), "ICartwallControl"); })
      .Method("Function GetCaption : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<P>(s)->GetCaption()); })
      .Method("Procedure SetCaption( const iValue : string)", [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetCaption(c.Text(0)); })
      .Method("Function GetFilename : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<P>(s)->GetFilename()); })
      .Method("Procedure SetFilename( const iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetFilename(c.Text(0).empty() ? std::string() : ScriptApiPath(c, 0)); })
      .Method("Function GetModified : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<P>(s)->GetModified()); })
      .Method("Procedure SetModified( iValue : boolean)", [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetModified(c.Bool(0)); })
      .Method("Function GetItems : ICartwallItemList",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<P>(s)->GetItems(), "ICartwallItemList"); })
      .Method("Function GetSequence : IStrings", [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<P>(s)->GetSequence(), "IStrings"); })
      .Method("Procedure SetSequence( iValue : IStrings)", [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetSequence(RequiredArg<IStrings>(c, 0)); })
      .Method("Function GetPlayerControl( iIndex : integer) : ICartPlayerControl",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<P>(s)->GetPlayerControl(static_cast<int>(c.Int(0))), "ICartPlayerControl");
              })
      .Method("Function GetPlayerControlOfItem( iItem : ICartwallItem) : ICartPlayerControl",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<P>(s)->GetPlayerControlOfItem(RequiredArg<ICartwallItem>(c, 0)), "ICartPlayerControl");
              })
      .Method("Function GetCurrentItem : ICartwallItem", item(&P::GetCurrentItem))
      .Method("Procedure GetCurrentItemEx( out oItem : ICartwallItem; out oStartTickCount : int64)",
              [](TScriptObject& s, TNativeCall& c) {
                ICartwallItemPtr current;
                int64_t started = 0;
                Self<P>(s)->GetCurrentItemEx(current, started);
                c[0] = ScriptObjectValue(current, "ICartwallItem");
                c[1] = Value::Int(started);
              })
      .Method("Function PositionItem( iItem : ICartwallItem; iNewRect : TRect) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = Value::Bool(Self<P>(s)->PositionItem(RequiredArg<ICartwallItem>(c, 0), ScriptApiRect(c[1])));
              })
      .Method("Function GetItemAtPos( iPosition : TPoint) : ICartwallItem",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<P>(s)->GetItemAtPos(ScriptApiPoint(c[0])), "ICartwallItem"); })
      .Method("Function GetFirstFreeSpot( iFrom : TPoint; out oResult : TPoint) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                TGridPoint spot;
                c.Result = Value::Bool(Self<P>(s)->GetFirstFreeSpot(ScriptApiPoint(c[0]), spot));
                c[1] = ScriptApiPointValue(spot);
              })
      .Method("Function AddPlaylistItems( iItems : IPlaylist; iPoint : TPoint; iAllowReplaceForFirst : boolean) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = Value::Bool(Self<P>(s)->AddPlaylistItems(RequiredArg<IPlaylist>(c, 0), ScriptApiPoint(c[1]), c.Bool(2)));
              })
      .Method("Function GetActiveItemCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<P>(s)->GetActiveItemCount()); })
      .Method("Function GetCurrentInSequence : ICartwallItem", item(&P::GetCurrentInSequence))
      .Method("Function GetNextInSequence : ICartwallItem", item(&P::GetNextInSequence))
      .Method("Procedure StartNext", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->StartNext(); })
      .Method("Procedure StopAll", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->StopAll(); })
      .Method("Procedure FadeOutAll", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->FadeOutAll(); })
      .Method("Function CanCloseItem( iItem : ICartwallItem) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<P>(s)->CanCloseItem(RequiredArg<ICartwallItem>(c, 0))); })
      .Method("Procedure SelectItem( iItem : ICartwallItem)", withItem(&P::SelectItem))
      .Method("Procedure UnselectItem( iItem : ICartwallItem)", withItem(&P::UnselectItem))
      .Method("Procedure LoadFromFile( const iFilename : string)", [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->LoadFromFile(ScriptApiPath(c, 0)); })
      .Method("Procedure LoadFromV4XML( iXML : ISXMLNode)", [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->LoadFromV4XML(RequiredArg<ISXMLNode>(c, 0)); })
      .Method("Procedure SaveToFile( const iFilename : string)", [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SaveToFile(ScriptApiPath(c, 0)); })
      .Done();

  using PL = ICartwallPageControlList;
  u.Interface<PL>("ICartwallPageControlList", "ISerializableList", PL::IID.ToString())
      .Method("Function GetItem( iIndex : integer) : ICartwallPageControl",
              ScriptApiListItem<PL>("ICartwallPageControl"))
      .Done();
}

void AddCartwallControl(TScriptApiUnit& u) {
  using C = ICartwallControl;
  u.Interface<C>("ICartwallControl", "IUpdateObject", C::IID.ToString())
      .Method("Function GetPages : ICartwallPageControlList",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<C>(s)->GetPages(), "ICartwallPageControlList"); })
      .Method("Function GetGridWidth : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<C>(s)->GetGridWidth()); })
      .Method("Function GetGridHeight : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<C>(s)->GetGridHeight()); })
      .Method("Function GetPlayerCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<C>(s)->GetPlayerCount()); })
      .Method("Function GetAudioSink( iIndex : integer; iSinkType : TCartwallSourceType) : IAudioSink",
              [](TScriptObject& s, TNativeCall& c) {
                C* cartwall = Self<C>(s);
                if (c.Int(0) < 0 || c.Int(0) >= cartwall->GetPlayerCount()) throw script::EScriptException("ERangeError", "Invalid player index");
                c.Result = ScriptObjectValue(cartwall->GetAudioSink(static_cast<int>(c.Int(0)), static_cast<TCartwallSourceType>(c.Int(1))),
                                             "IAudioSink");
              })
      .Method("Function GetPadding : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<C>(s)->GetPadding()); })
      .Method("Procedure SetPadding( iValue : integer)", [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetPadding(static_cast<int>(c.Int(0))); })
      .Method("Function GetDefaultWidth : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<C>(s)->GetDefaultWidth()); })
      .Method("Procedure SetDefaultWidth( iValue : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetDefaultWidth(static_cast<int>(c.Int(0))); })
      .Method("Function GetDefaultHeight : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<C>(s)->GetDefaultHeight()); })
      .Method("Procedure SetDefaultHeight( iValue : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetDefaultHeight(static_cast<int>(c.Int(0))); })
      .Method("Function GetOptions : TCartwallOptions", [](TScriptObject& s, TNativeCall& c) { c.Result = script::SetValue(Self<C>(s)->GetOptions()); })
      .Method("Procedure SetOptions( iValue : TCartwallOptions)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetOptions(script::SetArg<TCartwallOption>(c[0])); })
      .Method("Function GetEOFWarning : TTimeValue", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<C>(s)->GetEOFWarning()); })
      .Method("Procedure SetEOFWarning( iValue : TTimeValue)", [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetEOFWarning(c.Float(0)); })
      .Method("Function GetNumbering : TCartwallNumbering", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<C>(s)->GetNumbering()); })
      .Method("Procedure SetNumbering( iValue : TCartwallNumbering)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetNumbering(static_cast<TCartwallNumbering>(c.Int(0))); })
      .Method("Function GetOnAirMode : TCartwallOnAirMode", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<C>(s)->GetOnAirMode()); })
      .Method("Procedure SetOnAirMode( iValue : TCartwallOnAirMode)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetOnAirMode(static_cast<TCartwallOnAirMode>(c.Int(0))); })
      .Method("Procedure SetOnAirModeEx( iValue : TCartwallOnAirMode; iForce : boolean)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetOnAirModeEx(static_cast<TCartwallOnAirMode>(c.Int(0)), c.Bool(1)); })
      .Method("Function GetActivePageIndex : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<C>(s)->GetActivePageIndex()); })
      .Method("Procedure SetActivePageIndex( iValue : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetActivePageIndex(static_cast<int>(c.Int(0))); })
      .Method("Function GetActivePage : ICartwallPageControl",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<C>(s)->GetActivePage(), "ICartwallPageControl"); })
      .Method("Procedure GetActivePagePlayerStates( var oStates : TCartwallPlayerStateInfoArray)",
              [](TScriptObject& s, TNativeCall& c) {
                TCartwallPlayerStateInfoArray states;
                Self<C>(s)->GetActivePagePlayerStates(states);
                Value list;
                list.k = script::VKind::Agg;
                auto elements = std::make_shared<script::AggObj>();
                for (const auto& state : states)
                  elements->v.push_back(ScriptApiRecord("TCartwallPlayerStateInfo", {Value::Int(state.State), Str(state.Artist),
                                                                                     Str(state.Title), Value::Bool(state.Selected)}));
                list.p = std::move(elements);
                c[0] = std::move(list);
              })
      .Method("Function GetActiveItemCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<C>(s)->GetActiveItemCount()); })
      .Method("Function IndexToPosition( iIndex : integer) : TPoint",
              [](TScriptObject& s, TNativeCall& c) {
                const TGridPoint point = Self<C>(s)->IndexToPosition(static_cast<int>(c.Int(0)));
                c.Result = ScriptApiRecord("TPoint", {Value::Int(point.X), Value::Int(point.Y)});
              })
      .Method("Function AddPage( iMakeActive : boolean) : ICartwallPageControl",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<C>(s)->AddPage(c.Bool(0)), "ICartwallPageControl"); })
      .Method("Procedure DeletePage( iIndex : integer)", [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->DeletePage(static_cast<int>(c.Int(0))); })
      .Method("Procedure MovePage( iOldIndex : integer; iNewIndex : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->MovePage(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1))); })
      .Method("Procedure LoadPageListFromXML( iXML : ISXMLNode)",
              [](TScriptObject& s, TNativeCall& c) {
                auto node = Arg<ISXMLNode>(c, 0);
                if (!node) throw script::EScriptException("EAccessViolation", "No XML node given");
                Self<C>(s)->LoadPageListFromXML(node);
              })
      .Method("Function SavePageListAsXML( iDocument : ISXMLDocument) : ISXMLNode",
              [](TScriptObject& s, TNativeCall& c) {
                auto document = Arg<ISXMLDocument>(c, 0);
                if (!document) throw script::EScriptException("EAccessViolation", "No XML document given");
                c.Result = ScriptObjectValue(Self<C>(s)->SavePageListAsXML(document), "ISXMLNode");
              })
      .Method("Procedure LoadPageListFromFile( const iFilename : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->LoadPageListFromFile(ScriptApiPath(c, 0)); })
      .Method("Procedure SavePageListToFile( const iFilename : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SavePageListToFile(ScriptApiPath(c, 0)); })
      .Method("Procedure StopAllPlayers", [](TScriptObject& s, TNativeCall&) { Self<C>(s)->StopAllPlayers(); })
      .Method("Procedure AddPlaylistItems( iItems : IPlaylist)",
              [](TScriptObject& s, TNativeCall& c) {
                auto items = Arg<IPlaylist>(c, 0);
                if (!items) throw script::EScriptException("EAccessViolation", "No playlist given");
                Self<C>(s)->AddPlaylistItems(items);
              })
      .Done();
}

void AddCartPlayerControl(TScriptApiUnit& u) {
  using P = ICartPlayerControl;
  u.Interface<P>("ICartPlayerControl", "IUpdateObject", "{17CD3987-05F9-49CF-ABDB-444C4DC879D9}")
      .Method("Function GetItem : IAudioCartwallItem",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<P>(s)->GetItem(), "IAudioCartwallItem"); })
      .Method("Function GetState : TPlayerState", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<P>(s)->GetState()); })
      .Method("Function GetCurrentSourceControl : ISourceControl",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<P>(s)->GetCurrentSourceControl(), "ISourceControl"); })
      .Method("Function GetErrorMessage : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<P>(s)->GetErrorMessage()); })
      .Method("Function GetVolume : single", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<P>(s)->GetVolume()); })
      .Method("Procedure SetVolume( iValue : single)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetVolume(static_cast<float>(c.Float(0))); })
      .Method("Function GetLevelInfo : ILevelInfo",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<P>(s)->GetLevelInfo(), "ILevelInfo"); })
      .Method("Procedure Play", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->Play(); })
      .Method("Procedure Pause", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->Pause(); })
      .Method("Procedure Stop", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->Stop(); })
      .Method("Procedure FadeOut", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->FadeOut(); })
      .Method("Procedure StopOrFadeOut", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->StopOrFadeOut(); })
      .Method("Procedure Click", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->Click(); })
      .Method("Procedure ExecuteCommand( iCommand : string)", [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->ExecuteCommand(c.Text(0)); })
      .Method("Procedure ExecuteItemCommand( iCommand : TCartwallItemCommand)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->ExecuteItemCommand(static_cast<TCartwallItemCommand>(c.Int(0))); })
      .Done();
}

void AddConfigObject(TScriptApiUnit& u) {
  u.Interface<IConfigObject>("IConfigObject", "IBaseConfigObject", IConfigObject::IID.ToString())
      .Method("Function GetEnabled : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<IConfigObject>(s)->GetEnabled()); })
      .Method("Procedure SetEnabled( iValue : boolean)", [](TScriptObject& s, TNativeCall& c) { Self<IConfigObject>(s)->SetEnabled(c.Bool(0)); })
      .Method("Function GetActive : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<IConfigObject>(s)->GetActive()); })
      .Method("Procedure SetActive( iValue : boolean)", [](TScriptObject& s, TNativeCall& c) { Self<IConfigObject>(s)->SetActive(c.Bool(0)); })
      .Method("Function GetCaption : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<IConfigObject>(s)->GetCaption()); })
      .Done();
}

void AddDatabaseInterfaces(TScriptApiUnit& u) {
  // the operations beyond IDatabase are those every database of the program has through its base
  using D = TBaseDatabase;
  auto item = [](IPlaylistItemPtr (D::*iLookup)(const std::string&)) {
    return [iLookup](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue((Self<D>(s)->*iLookup)(c.Text(0)), "IPlaylistItem"); };
  };
  auto hour = [](IPlaylistPtr (D::*iHour)(int)) {
    return [iHour](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue((Self<D>(s)->*iHour)(static_cast<int>(c.Int(0))), "IPlaylist"); };
  };
  u.Interface<IDatabase>("IDatabase", "IConfigObject", IDatabase::IID.ToString())
      .Method("Procedure SetActiveSync", [](TScriptObject& s, TNativeCall&) { Self<IDatabase>(s)->SetActiveSync(); })
      .Method("Function GetState : TDatabaseState", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<D>(s)->GetState()); })
      .Method("Function GetErrorMessage : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<D>(s)->GetErrorMessage()); })
      .Method("Function GetID : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<D>(s)->GetID()); })
      .Method("Function GetUniqueID : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<IDatabase>(s)->GetUniqueID()); })
      .Method("Function GetCaption : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<IDatabase>(s)->GetCaption()); })
      .Method("Function SearchItems( iOptions : TDatabaseSearchOptions; iResultPlaylist : IPlaylist) : IDatabaseSearchHandler",
              ScriptApiDatabaseSearchItems())
      .Method("Function CreatePlaylistItem( const iID : string) : IPlaylistItem", item(&D::CreatePlaylistItem))
      .Method("Procedure SavePlaylistItem( iItem : IPlaylistItem)",
              [](TScriptObject& s, TNativeCall& c) {
                auto given = Arg<IPlaylistItem>(c, 0);
                if (!given) throw script::EScriptException("EAccessViolation", "No item given");
                Self<D>(s)->SavePlaylistItem(given);
              })
      .Method("Function GetPlaylist( iSlot : TDateTime; iSubPlaylist : integer) : IPlaylist",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<IDatabase>(s)->GetPlaylist(c.Float(0), static_cast<int>(c.Int(1))), "IPlaylist");
              })
      .Method("Function GetCurrentPlaylist( iSubPlaylist : integer) : IPlaylist", hour(&D::GetCurrentPlaylist))
      .Method("Function GetNextPlaylist( iSubPlaylist : integer) : IPlaylist", hour(&D::GetNextPlaylist))
      .Method("Procedure ExecuteSQL( const iSQL : string)", [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->ExecuteSQL(c.Text(0)); })
      .Method("Function GetCapabilities : TDatabaseCapabilities",
              [](TScriptObject& s, TNativeCall& c) { c.Result = script::SetValue(Self<D>(s)->GetCapabilities()); })
      .Method("Procedure FillDatabaseTree( iTree : IDatabaseTree; iParent : cardinal; const iParentData : TDatabaseNodeData)",
              ScriptApiDatabaseFillTree())
      .Method("Function GetCustomCaption : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<D>(s)->GetCustomCaption()); })
      .Method("Function ReverseLookup( const iFilename : string) : IPlaylistItem", item(&D::ReverseLookup))
      .Method("Function GetSubPlaylists : IStrings",
              [](TScriptObject& s, TNativeCall& c) {
                // "name=seconds", one line per sub-playlist
                IStringsPtr lines = TStringsAdapter::Create();
                for (const auto& [name, seconds] : Self<D>(s)->GetSubPlaylists()) lines->Add(name + "=" + std::to_string(seconds));
                c.Result = ScriptObjectValue(lines, "IStrings");
              })
      .Method("Function GetStandardAttributes : IStandardAttributeList",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<IDatabase>(s)->GetStandardAttributes(), "IStandardAttributeList");
              })
      .Method("Function GetAutoMixRules : IAutoMixRuleList",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<IDatabase>(s)->GetAutoMixRules(), "IAutoMixRuleList"); })
      .Method("Procedure SetCustomCaption( const iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->SetCustomCaption(c.Text(0)); })
      .Method("Function LookupByID( const iID : string) : IPlaylistItem", item(&D::LookupByID))
      .Method("Function LookupByInternalID( const iID : string) : IPlaylistItem", item(&D::LookupByInternalID))
      .Method("Function LookupByExternalID( const iID : string) : IPlaylistItem", item(&D::LookupByExternalID))
      .Method("Function LookupByFilename( const iFilename : string) : IPlaylistItem", item(&D::LookupByFilename))
      .Done();
  AddDatabaseInlineLoader(u);
}

}  // namespace

// A GUID a script passes as text.
TGUID ScriptApiGuid(const std::string& iText) {
  try {
    return TGUID::FromString(iText);
  } catch (const char*) {
    throw script::EScriptException("EConvertError", "'" + iText + "' is not a valid GUID");
  }
}

namespace {

// The factory's named creators hand out the item kinds under their own script names.
template <std::shared_ptr<IPlaylistItem> (IFactory::*Create)()>
script::TNativeMethod ScriptApiCreateItem(const char* iTypeName) {
  return [iTypeName](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue((Self<IFactory>(s)->*Create)(), iTypeName); };
}

// A list of interfaces for scripts, as the run-time library's interface list
// works: indexes from 0, nil entries allowed, a lock for callers that share it.
class TScriptApiInterfaceList final : public IInterface {
public:
  explicit TScriptApiInterfaceList(std::vector<IInterfacePtr> iItems = {}) : fItems(std::move(iItems)) {}
  IInterfacePtr Get(int64_t iIndex) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    return fItems[Checked(iIndex)];
  }
  int64_t GetCapacity() {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    return static_cast<int64_t>(fItems.capacity());
  }
  int64_t GetCount() {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    return static_cast<int64_t>(fItems.size());
  }
  void Put(int64_t iIndex, IInterfacePtr iItem) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    fItems[Checked(iIndex)] = std::move(iItem);
  }
  void SetCapacity(int64_t iCapacity) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    if (iCapacity < static_cast<int64_t>(fItems.size()) || iCapacity > kMaxCount) throw Bounds(iCapacity);
    fItems.reserve(static_cast<size_t>(iCapacity));
  }
  void SetCount(int64_t iCount) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    if (iCount < 0 || iCount > kMaxCount) throw Bounds(iCount);
    fItems.resize(static_cast<size_t>(iCount));
  }
  void Clear() {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    fItems.clear();
  }
  void Delete(int64_t iIndex) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    fItems.erase(fItems.begin() + Checked(iIndex));
  }
  void Exchange(int64_t iIndex1, int64_t iIndex2) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    std::swap(fItems[Checked(iIndex1)], fItems[Checked(iIndex2)]);
  }
  int64_t IndexOf(const IInterfacePtr& iItem) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    auto it = std::find(fItems.begin(), fItems.end(), iItem);
    return it == fItems.end() ? -1 : it - fItems.begin();
  }
  int64_t Add(IInterfacePtr iItem) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    fItems.push_back(std::move(iItem));
    return static_cast<int64_t>(fItems.size()) - 1;
  }
  void Insert(int64_t iIndex, IInterfacePtr iItem) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    if (iIndex < 0 || iIndex > static_cast<int64_t>(fItems.size())) throw Bounds(iIndex);
    fItems.insert(fItems.begin() + iIndex, std::move(iItem));
  }
  int64_t Remove(const IInterfacePtr& iItem) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    const int64_t index = IndexOf(iItem);
    if (index >= 0) fItems.erase(fItems.begin() + index);
    return index;
  }
  void Lock() { fLock.lock(); }
  void Unlock() { fLock.unlock(); }

private:
  static constexpr int64_t kMaxCount = 1 << 24;
  static Exception Bounds(int64_t iIndex) { return Exception("List index out of bounds (" + std::to_string(iIndex) + ")"); }
  size_t Checked(int64_t iIndex) const {
    if (iIndex < 0 || iIndex >= static_cast<int64_t>(fItems.size())) throw Bounds(iIndex);
    return static_cast<size_t>(iIndex);
  }
  std::recursive_mutex fLock;
  std::vector<IInterfacePtr> fItems;
};

// The interface list's operations on what a script holds: its own interface list, or a list of
// configuration value sets, which holds value sets only and has no capacity of its own.
class TScriptApiListAccess {
public:
  explicit TScriptApiListAccess(const IInterfacePtr& iObject)
      : fObject(iObject), fList(std::dynamic_pointer_cast<TScriptApiInterfaceList>(iObject)),
        fValues(fList ? nullptr : std::dynamic_pointer_cast<IConfigValuesList>(iObject)) {}
  explicit TScriptApiListAccess(TScriptObject& iSelf) : TScriptApiListAccess(HeldObject(iSelf)) {
    if (!fList && !fValues) throw script::EScriptException("EIntfCastError", "Interface not supported");
  }
  bool IsList() const { return fList || fValues; }
  const IInterfacePtr& Object() const { return fObject; }

  IInterfacePtr Get(int64_t iIndex) { return fList ? fList->Get(iIndex) : IInterfacePtr(fValues->GetItem(Index(iIndex))); }
  int64_t GetCapacity() { return fList ? fList->GetCapacity() : fValues->GetCount(); }
  int64_t GetCount() { return fList ? fList->GetCount() : fValues->GetCount(); }
  void Put(int64_t iIndex, const IInterfacePtr& iItem) {
    if (fList) fList->Put(iIndex, iItem);
    else fValues->Put(Index(iIndex), ValueSet(iItem));
  }
  void SetCapacity(int64_t iCapacity) {
    if (fList) return fList->SetCapacity(iCapacity);
    if (iCapacity < fValues->GetCount()) throw Bounds(iCapacity);
  }
  void SetCount(int64_t iCount) {
    if (fList) return fList->SetCount(iCount);
    fValues->Lock();
    try {
      if (iCount < 0) throw Bounds(iCount);
      if (iCount > fValues->GetCount())
        throw script::EScriptException("Exception", "A list of value sets grows only by Add or Insert");
      while (fValues->GetCount() > iCount) fValues->Delete(fValues->GetCount() - 1);
    } catch (...) {
      fValues->Unlock();
      throw;
    }
    fValues->Unlock();
  }
  void Clear() { fList ? fList->Clear() : fValues->Clear(); }
  void Delete(int64_t iIndex) { fList ? fList->Delete(iIndex) : fValues->Delete(Index(iIndex)); }
  void Exchange(int64_t iIndex1, int64_t iIndex2) {
    fList ? fList->Exchange(iIndex1, iIndex2) : fValues->Exchange(Index(iIndex1), Index(iIndex2));
  }
  int64_t IndexOf(const IInterfacePtr& iItem) {
    if (fList) return fList->IndexOf(iItem);
    auto values = std::dynamic_pointer_cast<IConfigValues>(iItem);
    return values ? fValues->IndexOf(values) : -1;
  }
  int64_t Add(const IInterfacePtr& iItem) { return fList ? fList->Add(iItem) : fValues->Add(ValueSet(iItem)); }
  void Insert(int64_t iIndex, const IInterfacePtr& iItem) {
    fList ? fList->Insert(iIndex, iItem) : fValues->Insert(Index(iIndex), ValueSet(iItem));
  }
  int64_t Remove(const IInterfacePtr& iItem) {
    if (fList) return fList->Remove(iItem);
    auto values = std::dynamic_pointer_cast<IConfigValues>(iItem);
    return values ? fValues->Remove(values) : -1;
  }
  void Lock() { fList ? fList->Lock() : fValues->Lock(); }
  void Unlock() { fList ? fList->Unlock() : fValues->Unlock(); }

private:
  static IInterfacePtr HeldObject(TScriptObject& iSelf) {
    auto* holder = dynamic_cast<TScriptInterfaceObject*>(&iSelf);
    return holder ? holder->Object() : nullptr;
  }
  static Exception Bounds(int64_t iIndex) { return Exception("List index out of bounds (" + std::to_string(iIndex) + ")"); }
  static int Index(int64_t iIndex) {
    if (iIndex < std::numeric_limits<int>::min() || iIndex > std::numeric_limits<int>::max()) throw Bounds(iIndex);
    return static_cast<int>(iIndex);
  }
  static IConfigValuesPtr ValueSet(const IInterfacePtr& iItem) {
    auto values = std::dynamic_pointer_cast<IConfigValues>(iItem);
    if (!values) throw script::EScriptException("EIntfCastError", "A list of value sets holds value sets only");
    return values;
  }
  IInterfacePtr fObject;
  std::shared_ptr<TScriptApiInterfaceList> fList;
  IConfigValuesListPtr fValues;
};

void AddInterfaceList(TScriptApiUnit& u) {
  using A = TScriptApiListAccess;
  auto item = [](const IInterfacePtr& iItem) { return ScriptObjectValue(iItem, "IInterface"); };
  const std::string guid = "{66EB2CF6-D6F0-47B9-81BC-10B170346E54}";
  u.Interface<TScriptApiInterfaceList>("IInterfaceList", "", guid)
      .Method("Function Get( Index : Integer) : IInterface", [item](TScriptObject& s, TNativeCall& c) { c.Result = item(A(s).Get(c.Int(0))); })
      .Method("Function GetCapacity : Integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(A(s).GetCapacity()); })
      .Method("Function GetCount : Integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(A(s).GetCount()); })
      .Method("Procedure Put( Index : Integer; const Item : IInterface)",
              [](TScriptObject& s, TNativeCall& c) { A(s).Put(c.Int(0), ScriptObjectOf(c[1])); })
      .Method("Procedure SetCapacity( NewCapacity : Integer)", [](TScriptObject& s, TNativeCall& c) { A(s).SetCapacity(c.Int(0)); })
      .Method("Procedure SetCount( NewCount : Integer)", [](TScriptObject& s, TNativeCall& c) { A(s).SetCount(c.Int(0)); })
      .Method("Procedure Clear", [](TScriptObject& s, TNativeCall&) { A(s).Clear(); })
      .Method("Procedure Delete( Index : Integer)", [](TScriptObject& s, TNativeCall& c) { A(s).Delete(c.Int(0)); })
      .Method("Procedure Exchange( Index1, Index2 : Integer)", [](TScriptObject& s, TNativeCall& c) { A(s).Exchange(c.Int(0), c.Int(1)); })
      .Method("Function First : IInterface", [item](TScriptObject& s, TNativeCall& c) { c.Result = item(A(s).Get(0)); })
      .Method("Function IndexOf( const Item : IInterface) : Integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(A(s).IndexOf(ScriptObjectOf(c[0]))); })
      .Method("Function Add( const Item : IInterface) : Integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(A(s).Add(ScriptObjectOf(c[0]))); })
      .Method("Procedure Insert( Index : Integer; const Item : IInterface)",
              [](TScriptObject& s, TNativeCall& c) { A(s).Insert(c.Int(0), ScriptObjectOf(c[1])); })
      .Method("Function Last : IInterface",
              [item](TScriptObject& s, TNativeCall& c) {
                A list(s);
                c.Result = item(list.Get(list.GetCount() - 1));
              })
      .Method("Function Remove( const Item : IInterface) : Integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(A(s).Remove(ScriptObjectOf(c[0]))); })
      // a lock is a bracket: the host releases what the script's call left locked
      .Method("Procedure Lock",
              [](TScriptObject& s, TNativeCall&) {
                A list(s);
                list.Lock();
                if (auto* brackets = CurrentScriptBrackets()) brackets->Opened(list.Object(), TScriptBrackets::bkUpdate);
              })
      .Method("Procedure Unlock",
              [](TScriptObject& s, TNativeCall&) {
                A list(s);
                auto* brackets = CurrentScriptBrackets();
                if (brackets && !brackets->Closed(list.Object(), TScriptBrackets::bkUpdate))
                  throw script::EScriptException("Exception", "Bracket closed that this script did not open");
                list.Unlock();
              })
      .Done();
  // the configuration's lists of value sets are interface lists to scripts too
  ScriptApiCasts()[guid].Cast = [](const IInterfacePtr& o) -> IInterfacePtr { return TScriptApiListAccess(o).IsList() ? o : nullptr; };
}

bool ScriptApiUnlockList(const IInterfacePtr& iObject) {
  TScriptApiListAccess list(iObject);
  if (list.IsList()) list.Unlock();
  return list.IsList();
}

// The factory's creators that the instance's services complete (file items, audio, import settings).
IInstanceData& ScriptApiFactoryInstance(TScriptObject& s) {
  auto* factory = dynamic_cast<TFactory*>(Self<IFactory>(s));
  if (!factory) throw script::EScriptException("Exception", "This factory has no instance");
  return factory->GetInstance();
}

std::shared_ptr<TFileItemFactory> ScriptApiFileItems(TScriptObject& s) {
  auto items = std::dynamic_pointer_cast<TFileItemFactory>(ScriptApiFactoryInstance(s).GetService<IFilePlaylistItemFactory>());
  if (!items) throw script::EScriptException("Exception", "No file item creator");
  return items;
}

IFactoryImportSettingsPtr ScriptApiImportSettings(TScriptObject& s) { return ScriptApiFactoryInstance(s).RequireService<IFactoryImportSettings>(); }

std::shared_ptr<IAudioCreators> ScriptApiAudioCreators(TScriptObject& s) { return ScriptApiFactoryInstance(s).RequireService<IAudioCreators>(); }

IPlaylistItemPtr ScriptApiItemArg(TNativeCall& c, size_t i) {
  auto item = Arg<IPlaylistItem>(c, i);
  if (!item) throw script::EScriptException("EAccessViolation", "No item given");
  return item;
}

void AddFactoryClass(TScriptApiUnit& u) {
  using K = IFactoryClass;
  auto instance = [](TNativeCall& c) -> IInstanceData& {
    auto given = Arg<IInstanceData>(c, 0);
    if (!given) throw script::EScriptException("EAccessViolation", "No instance given");
    return *given;
  };
  u.Interface<K>("IFactoryClass", "", K::IID.ToString())
      .Method("Function GetClassID : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<K>(s)->GetClassID()); })
      .Method("Function GetClassDescription : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<K>(s)->GetClassDescription()); })
      .Method("Function GetClassTypeDescription : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<K>(s)->GetClassTypeDescription()); })
      .Method("Function GetClassCategory : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<K>(s)->GetClassCategory()); })
      .Method("Function GetClassPriority : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<K>(s)->GetClassPriority()); })
      .Method("Function GetClassColor : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<K>(s)->GetClassColor()); })
      .Method("Function SupportsClassID( const iID : string) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<K>(s)->SupportsClassID(c.Text(0))); })
      .Method("Procedure InitializeClass( const iInstance : IInstanceData)",
              [instance](TScriptObject& s, TNativeCall& c) { Self<K>(s)->InitializeClass(instance(c)); })
      .Method("Function CreateInstance( const iInstance : IInstanceData) : IUnknown",
              [instance](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<K>(s)->CreateInstance(instance(c)), "IUnknown"); })
      .Done();
}

void AddFactory(TScriptApiUnit& u) {
  using F = IFactory;
  u.Interface<F>("IFactory", "", F::IID.ToString())
      .Method("Function CreatePlaylist : IPlaylist",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<F>(s)->CreatePlaylist(), "IPlaylist"); })
      .Method("Function CreateTemporaryPlaylist : IPlaylist",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<F>(s)->CreateTemporaryPlaylist(), "IPlaylist"); })
      .Method("Function CreateMultiPlaylist : IMultiPlaylist",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<F>(s)->CreateMultiPlaylist(), "IMultiPlaylist"); })
      .Method("Function CreateActionList : IActionList",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<F>(s)->CreateActionList(), "IActionList"); })
      .Method("Function CreateEventList : IEventList",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(CreateEventList(ScriptApiFactoryInstance(s)), "IEventList"); })
      .Method("Function CreateStrings : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<F>(s)->CreateStrings(), "IStrings"); })
      .Method("Function CreateLoggingTicketList : ILoggingTicketList",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(CreateInstanceObject<TLoggingTicketList>(ScriptApiFactoryInstance(s)), "ILoggingTicketList");
              })
      .Method("Function CreateFilePlaylistItem( const iFilename : string; const iTasks : TFileImportTasks) : IFilePlaylistItem",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(ScriptApiFileItems(s)->CreateFilePlaylistItem(ScriptApiPath(c, 0), script::SetArg<TFileImportTask>(c[1])),
                                             "IFilePlaylistItem");
              })
      .Method("Function CreateFilePlaylistItemWithDefaultType( const iFilename : string; const iTasks : TFileImportTasks; const "
              "iDefaultItemType : TPlaylistItemType) : IFilePlaylistItem",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(ScriptApiFileItems(s)->CreateFilePlaylistItemWithDefaultType(
                                                 ScriptApiPath(c, 0), script::SetArg<TFileImportTask>(c[1]), static_cast<TPlaylistItemType>(c.Int(2))),
                                             "IFilePlaylistItem");
              })
      .Method("Function CreatePlaylistItemFromFile( const iFilename : string; const iTasks : TFileImportTasks; iLookup : IItemLookup) : "
              "IPlaylistItem",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(ScriptApiFileItems(s)->CreatePlaylistItemFromFileEx(ScriptApiPath(c, 0), script::SetArg<TFileImportTask>(c[1]),
                                                                                                 Arg<IItemLookup>(c, 2)),
                                             "IPlaylistItem");
              })
      .Method("Function CreatePlaylistItemFromFileWithDefaultType( const iFilename : string; const iTasks : TFileImportTasks; const "
              "iDefaultItemType : TPlaylistItemType; iLookup : IItemLookup) : IPlaylistItem",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(
                    ScriptApiFileItems(s)->CreatePlaylistItemFromFileWithDefaultType(ScriptApiPath(c, 0), script::SetArg<TFileImportTask>(c[1]),
                                                                                       static_cast<TPlaylistItemType>(c.Int(2)), Arg<IItemLookup>(c, 3)),
                    "IPlaylistItem");
              })
      .Method("Function CreatePlaylistItemFromXML( iNode : ISXMLNode) : IPlaylistItem",
              [](TScriptObject& s, TNativeCall& c) {
                auto node = Arg<ISXMLNode>(c, 0);
                if (!node) throw script::EScriptException("EAccessViolation", "No XML node given");
                c.Result = ScriptObjectValue(CreatePlaylistItemFromXML(ScriptApiFactoryInstance(s), node), "IPlaylistItem");
              })
      .Method("Function CreatePlaylistItemFromXMLString( iXML : string) : IPlaylistItem",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(CreatePlaylistItemFromXMLString(ScriptApiFactoryInstance(s), c.Text(0)), "IPlaylistItem");
              })
      .Method("Function CreatePlaylistItemFromPersistentObject( iValue : IPersistentObject) : IPlaylistItem",
              [](TScriptObject& s, TNativeCall& c) {
                auto value = Arg<IPersistentObject>(c, 0);
                if (!value) throw script::EScriptException("EAccessViolation", "No object given");
                c.Result = ScriptObjectValue(CreatePlaylistItemFromStoredObject(ScriptApiFactoryInstance(s), value), "IPlaylistItem");
              })
      .Method("Function CreateBreakPlaylistItem : IBreakPlaylistItem",
              ScriptApiCreateItem<&F::CreateBreakPlaylistItem>("IBreakPlaylistItem"))
      .Method("Function CreateCommandPlaylistItem : ICommandPlaylistItem",
              ScriptApiCreateItem<&F::CreateCommandPlaylistItem>("ICommandPlaylistItem"))
      .Method("Function CreateContainerPlaylistItem : IContainerPlaylistItem",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<F>(s)->CreateContainerPlaylistItem(), "IContainerPlaylistItem");
              })
      .Method("Function CreateRegionContainerPlaylistItem : IRegionContainerPlaylistItem",
              ScriptApiCreateItem<&F::CreateRegionContainerPlaylistItem>("IRegionContainerPlaylistItem"))
      .Method("Function CreateAdContainerPlaylistItem : IAdContainerPlaylistItem",
              ScriptApiCreateItem<&F::CreateAdContainerPlaylistItem>("IAdContainerPlaylistItem"))
      .Method("Function CreateAdRegionContainerPlaylistItem : IAdRegionContainerPlaylistItem",
              ScriptApiCreateItem<&F::CreateAdRegionContainerPlaylistItem>("IAdRegionContainerPlaylistItem"))
      .Method("Function CreateNewsContainerPlaylistItem : INewsContainerPlaylistItem",
              ScriptApiCreateItem<&F::CreateNewsContainerPlaylistItem>("INewsContainerPlaylistItem"))
      .Method("Function CreateDummyPlaylistItem : IDummyPlaylistItem",
              ScriptApiCreateItem<&F::CreateDummyPlaylistItem>("IDummyPlaylistItem"))
      .Method("Function CreateSilencePlaylistItem : ISilencePlaylistItem",
              ScriptApiCreateItem<&F::CreateSilencePlaylistItem>("ISilencePlaylistItem"))
      .Method("Function CreateStreamPlaylistItem : IStreamPlaylistItem",
              ScriptApiCreateItem<&F::CreateStreamPlaylistItem>("IStreamPlaylistItem"))
      .Method("Function CreatePlaylistFromFile( const iFilename : string) : IPlaylist",
              [](TScriptObject& s, TNativeCall& c) {
                auto list = Self<F>(s)->CreatePlaylist();
                list->LoadFromFile(ScriptApiPath(c, 0));
                c.Result = ScriptObjectValue(list, "IPlaylist");
              })
      .Method("Function CreateHookContainer( iItems : IPlaylist) : IHookContainerPlaylistItem",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(CreateHookContainer(ScriptApiFactoryInstance(s), Arg<IPlaylist>(c, 0)), "IHookContainerPlaylistItem");
              })
      .Method("Function CreateMetadataHandler( iItem : IFilePlaylistItem) : IMetadataHandler",
              [](TScriptObject& s, TNativeCall& c) {
                auto item = Arg<IPlaylistItem>(c, 0);
                if (!item) throw script::EScriptException("EAccessViolation", "No item given");
                c.Result = ScriptObjectValue(ScriptApiFactoryInstance(s).RequireService<IAudioSourceFactory>()->CreateMetadataHandler(item),
                                             "IMetadataHandler");
              })
      .Method("Function CreateEventListItem : IEventListItem",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(CreateEventListItem(ScriptApiFactoryInstance(s)), "IEventListItem"); })
      .Method("Function CreatePersistentNull : IPersistentNull",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<F>(s)->CreatePersistentNull(), "IPersistentNull"); })
      .Method("Function CreatePersistentNumber( iValue : double) : IPersistentNumber",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<F>(s)->CreatePersistentNumber(c.Float(0)), "IPersistentNumber");
              })
      .Method("Function CreatePersistentString( const iValue : string) : IPersistentString",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<F>(s)->CreatePersistentString(c.Text(0)), "IPersistentString");
              })
      .Method("Function CreatePersistentBoolean( iValue : boolean) : IPersistentBoolean",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<F>(s)->CreatePersistentBoolean(c.Bool(0)), "IPersistentBoolean");
              })
      .Method("Function CreatePersistentObject : IPersistentObject",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<F>(s)->CreatePersistentObject(), "IPersistentObject"); })
      .Method("Function CreatePersistentArray : IPersistentArray",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<F>(s)->CreatePersistentArray(), "IPersistentArray"); })
      .Method("Function GetClasses( iGUID : TGUID) : IInterfaceList",
              [](TScriptObject& s, TNativeCall& c) {
                std::vector<IInterfacePtr> classes;
                for (const auto& type : Self<F>(s)->GetClasses(ScriptApiGuid(c.Text(0)))) classes.push_back(type);
                c.Result = ScriptObjectValue(std::make_shared<TScriptApiInterfaceList>(std::move(classes)), "IInterfaceList");
              })
      .Method("Function CreateObject( iGUID : TGUID; iIndex : integer) : IUnknown",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<F>(s)->CreateObject(ScriptApiGuid(c.Text(0)), static_cast<int>(c.Int(1))), "IUnknown");
              })
      .Method("Function CreateObjectByClassID( iGUID : TGUID; iClassID : string) : IInterface",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<F>(s)->CreateObjectByClassID(ScriptApiGuid(c.Text(0)), c.Text(1)), "IUnknown");
              })
      .Method("Function TryCreateObject( iGUID : TGUID; iIndex : integer) : IInterface",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<F>(s)->TryCreateObject(ScriptApiGuid(c.Text(0)), static_cast<int>(c.Int(1))), "IUnknown");
              })
      .Method("Function CreateXMLDocument : ISXMLDocument",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<F>(s)->CreateXMLDocument(), "ISXMLDocument"); })
      .Method("Function CreateXMLDocumentFromString( iString : string) : ISXMLDocument",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<F>(s)->CreateXMLDocumentFromString(c.Text(0)), "ISXMLDocument");
              })
      .Method("Procedure RegisterClass( iGUID : TGUID; iClass : IFactoryClass; iPriority : integer)", ScriptApiRegisterClass())
      .Method("Function GetFileImportOptions : TFileImportOptions", [](TScriptObject& s, TNativeCall& c) { c.Result = script::SetValue(ScriptApiImportSettings(s)->GetFileImportOptions()); })
      .Method("Procedure SetFileImportOptions( iValue : TFileImportOptions)", [](TScriptObject& s, TNativeCall& c) { ScriptApiImportSettings(s)->SetFileImportOptions(script::SetArg<TFileImportOption>(c[0])); })
      .Method("Function GetDefaultImportTasks : TFileImportTasks", [](TScriptObject& s, TNativeCall& c) { c.Result = script::SetValue(ScriptApiImportSettings(s)->GetDefaultImportTasks()); })
      .Method("Procedure SetDefaultImportTasks( iValue : TFileImportTasks)", [](TScriptObject& s, TNativeCall& c) { ScriptApiImportSettings(s)->SetDefaultImportTasks(script::SetArg<TFileImportTask>(c[0])); })
      .Method("Function GetDefaultItemType : TPlaylistItemType", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(ScriptApiImportSettings(s)->GetDefaultItemType()); })
      .Method("Procedure SetDefaultItemType( iValue : TPlaylistItemType)", [](TScriptObject& s, TNativeCall& c) { ScriptApiImportSettings(s)->SetDefaultItemType(static_cast<TPlaylistItemType>(c.Int(0))); })
      .Method("Function GetDefaultTrackCueDataItemType : TPlaylistItemType", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(ScriptApiImportSettings(s)->GetDefaultTrackCueDataItemType()); })
      .Method("Procedure SetDefaultTrackCueDataItemType( iValue : TPlaylistItemType)", [](TScriptObject& s, TNativeCall& c) { ScriptApiImportSettings(s)->SetDefaultTrackCueDataItemType(static_cast<TPlaylistItemType>(c.Int(0))); })
      .Method("Function GetSMDFolder : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<F>(s)->GetSMDFolder()); })
      .Method("Procedure SetSMDFolder( const iValue : string)", [](TScriptObject& s, TNativeCall& c) { Self<F>(s)->SetSMDFolder(c.Text(0)); })
      .Method("Procedure RegisterAudioFileExtension( iExtension : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<F>(s)->RegisterAudioFileExtension(c.Text(0)); })
      .Method("Function GetAudioFileExtensions : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<F>(s)->GetAudioFileExtensions(), "IStrings"); })
      .Method("Function IsAudioFile( const iFilename : string) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<F>(s)->IsAudioFile(c.Text(0))); })
      .Method("Function IsPlaylistFile( const iFilename : string) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<F>(s)->IsPlaylistFile(c.Text(0))); })
      .Method("Function CreateStreamData( iURL : string; iPreferredSamplerate : integer) : IStreamData",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(ScriptApiAudioCreators(s)->CreateStreamData(c.Text(0), static_cast<int>(c.Int(1))), "IStreamData");
              })
      .Method("Function CreateFileAudioSource( iItem : IPlaylistItem; iURL : string) : IAudioSource",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(ScriptApiAudioCreators(s)->CreateFileAudioSource(ScriptApiItemArg(c, 0), ScriptApiPath(c, 1)), "IAudioSource");
              })
      .Method("Function CreateFileDataAudioSource( iItem : IPlaylistItem; iData : IFileData) : IAudioSource",
              [](TScriptObject& s, TNativeCall& c) {
                auto data = Arg<IFileData>(c, 1);
                if (!data) throw script::EScriptException("EAccessViolation", "No file data given");
                c.Result = ScriptObjectValue(ScriptApiAudioCreators(s)->CreateFileDataAudioSource(ScriptApiItemArg(c, 0), data), "IAudioSource");
              })
      .Method("Function CreateNetworkStreamAudioSource( iItem : IPlaylistItem; iURL : string; iDelay : TTimeValue; iFadeIn : TTimeValue; "
              "iTimeout : integer; iSilenceDetection : TTimeValue) : IAudioSource",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(ScriptApiAudioCreators(s)->CreateNetworkStreamAudioSource(ScriptApiItemArg(c, 0), c.Text(1), c.Float(2),
                                                                                                       c.Float(3), static_cast<int>(c.Int(4)), c.Float(5)),
                                             "IAudioSource");
              })
      .Method("Function CreateRecordDeviceAudioSource( iItem : IPlaylistItem; iDevice : IRecordDevice; iDelay : TTimeValue; iFadeIn : "
              "TTimeValue; iTimeout : integer; iSilenceDetection : TTimeValue) : IAudioSource",
              [](TScriptObject& s, TNativeCall& c) {
                auto device = Arg<IRecordDevice>(c, 1);
                if (!device) throw script::EScriptException("EAccessViolation", "No record device given");
                c.Result = ScriptObjectValue(ScriptApiAudioCreators(s)->CreateRecordDeviceAudioSource(ScriptApiItemArg(c, 0), device, c.Float(2),
                                                                                                      c.Float(3), static_cast<int>(c.Int(4)), c.Float(5)),
                                             "IAudioSource");
              })
      .Method("Function CreateMultiAudioSource( iItem : IPlaylistItem; iItems : IMultiPlaylist; iRegions : TSetOfByte; iPurpose : "
              "TAudioPurpose; iFailsafe : boolean) : IMultiAudioSource",
              [](TScriptObject& s, TNativeCall& c) {
                auto items = Arg<IMultiPlaylist>(c, 1);
                if (!items) throw script::EScriptException("EAccessViolation", "No playlist given");
                c.Result = ScriptObjectValue(ScriptApiAudioCreators(s)->CreateMultiAudioSource(ScriptApiItemArg(c, 0), items, script::OrdinalSetArg(c[2]),
                                                                                               static_cast<TAudioPurpose>(c.Int(3)), c.Bool(4)),
                                             "IMultiAudioSource");
              })
      .Method("Function CreatePlaybackSink( const iRoutingID : string) : IAudioSink",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(ScriptApiAudioCreators(s)->CreatePlaybackSink(c.Text(0)), "IAudioSink"); })
      .Method("Function CreatePeakAnalyzer( iItem : IPlaylistItem) : IPeakAnalyzer",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(ScriptApiAudioCreators(s)->CreatePeakAnalyzer(ScriptApiItemArg(c, 0)), "IPeakAnalyzer");
              })
      .Done();
}

// Closes a lock of a string list that the running script call took itself.
void ScriptApiCloseStrings(const IStringsPtr& iList, TScriptBrackets::TKind iKind) {
  auto* brackets = CurrentScriptBrackets();
  if (brackets && !brackets->Closed(iList, iKind))
    throw script::EScriptException("Exception", "Bracket closed that this script did not open");
  if (iKind == TScriptBrackets::bkUpdate) iList->EndWrite();
  else iList->EndRead();
}

// The array enumerator is no interface of the object model; scripts hold it through this.
class TScriptApiArrayEnumerator final : public IInterface {
public:
  explicit TScriptApiArrayEnumerator(IPersistentArrayEnumeratorPtr iEnumerator) : fEnumerator(std::move(iEnumerator)) {}
  IPersistentArrayEnumerator& Get() { return *fEnumerator; }

private:
  IPersistentArrayEnumeratorPtr fEnumerator;
};

Value ScriptApiStorage(const IPersistentStoragePtr& iValue) { return ScriptObjectValue(iValue, "IPersistentStorage"); }

// The typed views of the value tree with their own operations.
void AddPersistentViews(TScriptApiUnit& u) {
  auto given = [](TNativeCall& c, size_t i) {
    auto value = Arg<IPersistentStorage>(c, i);
    if (!value) throw script::EScriptException("EAccessViolation", "No value given");
    return value;
  };
  u.Interface<IPersistentNull>("IPersistentNull", "IPersistentStorage", IPersistentNull::IID.ToString()).Done();
  using N = IPersistentNumber;
  u.Interface<N>("IPersistentNumber", "IPersistentStorage", N::IID.ToString())
      .Method("Function GetValue : double", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<N>(s)->GetValue()); })
      .Method("Procedure SetValue( iValue : double)", [](TScriptObject& s, TNativeCall& c) { Self<N>(s)->SetValue(c.Float(0)); })
      .Method("Function GetIntValue : int64", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<N>(s)->GetIntValue()); })
      .Done();
  using S = IPersistentString;
  u.Interface<S>("IPersistentString", "IPersistentStorage", S::IID.ToString())
      .Method("Function GetValue : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<S>(s)->GetValue()); })
      .Method("Procedure SetValue( const iValue : string)", [](TScriptObject& s, TNativeCall& c) { Self<S>(s)->SetValue(c.Text(0)); })
      .Done();
  using B = IPersistentBoolean;
  u.Interface<B>("IPersistentBoolean", "IPersistentStorage", B::IID.ToString())
      .Method("Function GetValue : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<B>(s)->GetValue()); })
      .Method("Procedure SetValue( iValue : boolean)", [](TScriptObject& s, TNativeCall& c) { Self<B>(s)->SetValue(c.Bool(0)); })
      .Done();
  const std::string noDate = "the value tree has no date-time values (JSON has none), so there is no object to call";
  u.Interface<IPersistentDateTime>("IPersistentDateTime", "IPersistentStorage", "{7902BA7D-FCD7-48C9-8DE7-1778F0957954}")
      .Gap("Function GetValue : TDateTime", noDate)
      .Gap("Procedure SetValue( iValue : TDateTime)", noDate)
      .Done();
  using E = TScriptApiArrayEnumerator;
  u.Interface<E>("IPersistentArrayEnumerator", "", IPersistentArrayEnumerator::IID.ToString())
      .Method("Function GetCurrent : IPersistentStorage", [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptApiStorage(Self<E>(s)->Get().GetCurrent()); })
      .Method("Function MoveNext : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<E>(s)->Get().MoveNext()); })
      .Done();
  using A = IPersistentArray;
  u.Interface<A>("IPersistentArray", "IPersistentStorage", A::IID.ToString())
      .Method("Function GetCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<A>(s)->GetCount()); })
      .Method("Function GetItem( const iIndex : integer) : IPersistentStorage",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptApiStorage(Self<A>(s)->GetItem(static_cast<int>(c.Int(0)))); })
      .Method("Procedure Add( iItem : IPersistentStorage)", [given](TScriptObject& s, TNativeCall& c) { Self<A>(s)->Add(given(c, 0)); })
      .Method("Procedure AddIfNotEmpty( iItem : IPersistentStorage)",
              [given](TScriptObject& s, TNativeCall& c) { Self<A>(s)->AddIfNotEmpty(given(c, 0)); })
      .Method("Function AddNumber( const iValue : double) : IPersistentNumber",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<A>(s)->AddNumber(c.Float(0)), "IPersistentNumber"); })
      .Method("Function AddString( const iValue : string) : IPersistentString",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<A>(s)->AddString(c.Text(0)), "IPersistentString"); })
      .Method("Function AddBoolean( const iValue : boolean) : IPersistentBoolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<A>(s)->AddBoolean(c.Bool(0)), "IPersistentBoolean"); })
      .Method("Function AddObject : IPersistentObject",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<A>(s)->AddObject(), "IPersistentObject"); })
      .Method("Procedure Delete( const iIndex : integer)", [](TScriptObject& s, TNativeCall& c) { Self<A>(s)->Delete(static_cast<int>(c.Int(0))); })
      .Method("Procedure Clear", [](TScriptObject& s, TNativeCall&) { Self<A>(s)->Clear(); })
      // the array itself, so that calls chain
      .Method("Function Truncate : IPersistentArray",
              [](TScriptObject& s, TNativeCall& c) {
                auto array = SelfShared<A>(s);
                array->Truncate();
                c.Result = ScriptObjectValue(array, "IPersistentArray");
              })
      .Gap("Procedure FilteredMethod_ADCA903877A39F8F84B72A06102A2DE1", "the sort takes a native comparison, which the script language cannot express")
      .Method("Function GetEnumerator : IPersistentArrayEnumerator",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(std::make_shared<E>(Self<A>(s)->GetEnumerator()), "IPersistentArrayEnumerator");
              })
      .Done();
  using O = IPersistentObject;
  auto chained = [](IPersistentObjectPtr iObject) { return ScriptObjectValue(iObject, "IPersistentObject"); };
  u.Interface<O>("IPersistentObject", "IPersistentStorage", O::IID.ToString())
      .Method("Function GetCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<O>(s)->GetCount()); })
      .Method("Procedure GetNames( oNames : TStrings)",
              [](TScriptObject& s, TNativeCall& c) {
                std::vector<std::string> names;
                Self<O>(s)->GetNames(names);
                ScriptApiFillStrings(c[0], names);
              })
      .Gap("Procedure FilteredMethod_78688DA4AA852F2AAE657B799AE277D7", "returns a native array of strings; GetNames serves")
      .Method("Function GetValue( const iName : string) : IPersistentStorage",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptApiStorage(Self<O>(s)->GetValue(c.Text(0))); })
      .Method("Function GetValues : IPersistentArray",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<O>(s)->GetValues(), "IPersistentArray"); })
      .Method("Function TryGetValue( const iName : string; out oValue : IPersistentStorage) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                IPersistentStoragePtr value;
                c.Result = Value::Bool(Self<O>(s)->TryGetValue(c.Text(0), value));
                c[1] = ScriptApiStorage(value);
              })
      .Method("Function HasName( const iName : string) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<O>(s)->HasName(c.Text(0))); })
      .Method("Function FindValue( const iName : string) : IPersistentStorage",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptApiStorage(Self<O>(s)->FindValue(c.Text(0))); })
      .Method("Function FindNumber( const iName : string; const iDefault : double) : double",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<O>(s)->FindNumber(c.Text(0), c.Float(1))); })
      .Method("Function FindInteger( const iName : string; const iDefault : int64) : int64",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<O>(s)->FindInteger(c.Text(0), c.Int(1))); })
      .Method("Function FindString( const iName : string; const iDefault : string) : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<O>(s)->FindString(c.Text(0), c.Text(1))); })
      .Method("Function FindBoolean( const iName : string; const iDefault : boolean) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<O>(s)->FindBoolean(c.Text(0), c.Bool(1))); })
      .Method("Function FindArray( const iName : string; out oResult : IPersistentArray) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                IPersistentArrayPtr found;
                c.Result = Value::Bool(Self<O>(s)->FindArray(c.Text(0), found));
                c[1] = ScriptObjectValue(found, "IPersistentArray");
              })
      .Method("Function FindObject( const iName : string; out oResult : IPersistentObject) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                IPersistentObjectPtr found;
                c.Result = Value::Bool(Self<O>(s)->FindObject(c.Text(0), found));
                c[1] = ScriptObjectValue(found, "IPersistentObject");
              })
      .Method("Procedure Add( const iName : string; iItem : IPersistentStorage)",
              [given](TScriptObject& s, TNativeCall& c) { Self<O>(s)->Add(c.Text(0), given(c, 1)); })
      .Method("Procedure AddIfNotEmpty( const iName : string; iItem : IPersistentStorage)",
              [given](TScriptObject& s, TNativeCall& c) { Self<O>(s)->AddIfNotEmpty(c.Text(0), given(c, 1)); })
      .Method("Procedure SetValue( const iName : string; iItem : IPersistentStorage)",
              [given](TScriptObject& s, TNativeCall& c) { Self<O>(s)->SetValue(c.Text(0), given(c, 1)); })
      .Method("Function SetNull( const iName : string) : IPersistentObject",
              [chained](TScriptObject& s, TNativeCall& c) { c.Result = chained(Self<O>(s)->SetNull(c.Text(0))); })
      .Method("Function SetNumber( const iName : string; const iValue : double) : IPersistentObject",
              [chained](TScriptObject& s, TNativeCall& c) { c.Result = chained(Self<O>(s)->SetNumber(c.Text(0), c.Float(1))); })
      .Method("Function SetNumberDef( const iName : string; const iValue : double; const iDefault : double) : IPersistentObject",
              [chained](TScriptObject& s, TNativeCall& c) { c.Result = chained(Self<O>(s)->SetNumberDef(c.Text(0), c.Float(1), c.Float(2))); })
      .Method("Function SetString( const iName : string; const iValue : string) : IPersistentObject",
              [chained](TScriptObject& s, TNativeCall& c) { c.Result = chained(Self<O>(s)->SetString(c.Text(0), c.Text(1))); })
      .Method("Function SetStringDef( const iName : string; const iValue : string; const iDefault : string) : IPersistentObject",
              [chained](TScriptObject& s, TNativeCall& c) { c.Result = chained(Self<O>(s)->SetStringDef(c.Text(0), c.Text(1), c.Text(2))); })
      .Method("Function SetBoolean( const iName : string; const iValue : boolean) : IPersistentObject",
              [chained](TScriptObject& s, TNativeCall& c) { c.Result = chained(Self<O>(s)->SetBoolean(c.Text(0), c.Bool(1))); })
      .Method("Function SetBooleanDef( const iName : string; const iValue : boolean; const iDefault : boolean) : IPersistentObject",
              [chained](TScriptObject& s, TNativeCall& c) { c.Result = chained(Self<O>(s)->SetBooleanDef(c.Text(0), c.Bool(1), c.Bool(2))); })
      .Method("Function SetArray( const iName : string; iValue : IPersistentArray) : IPersistentObject",
              [chained](TScriptObject& s, TNativeCall& c) {
                auto array = Arg<IPersistentArray>(c, 1);
                if (!array) throw script::EScriptException("EAccessViolation", "No array given");
                c.Result = chained(Self<O>(s)->SetArray(c.Text(0), array));
              })
      .Method("Function SetObject( const iName : string; iValue : IPersistentObject) : IPersistentObject",
              [chained](TScriptObject& s, TNativeCall& c) {
                auto object = Arg<IPersistentObject>(c, 1);
                if (!object) throw script::EScriptException("EAccessViolation", "No object given");
                c.Result = chained(Self<O>(s)->SetObject(c.Text(0), object));
              })
      .Method("Function CreateArray( const iName : string) : IPersistentArray",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<O>(s)->CreateArray(c.Text(0)), "IPersistentArray"); })
      .Method("Function CreateObject( const iName : string) : IPersistentObject",
              [chained](TScriptObject& s, TNativeCall& c) { c.Result = chained(Self<O>(s)->CreateObject(c.Text(0))); })
      .Method("Function FindOrCreateObject( const iName : string) : IPersistentObject",
              [chained](TScriptObject& s, TNativeCall& c) { c.Result = chained(Self<O>(s)->FindOrCreateObject(c.Text(0))); })
      .Method("Function FindOrCreateArray( const iName : string) : IPersistentArray",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<O>(s)->FindOrCreateArray(c.Text(0)), "IPersistentArray"); })
      .Method("Function FindObjectOrEmpty( const iName : string) : IPersistentObject",
              [chained](TScriptObject& s, TNativeCall& c) { c.Result = chained(Self<O>(s)->FindObjectOrEmpty(c.Text(0))); })
      .Method("Function FindArrayOrEmpty( const iName : string) : IPersistentArray",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<O>(s)->FindArrayOrEmpty(c.Text(0)), "IPersistentArray"); })
      .Method("Procedure DeleteValue( const iName : string)", [](TScriptObject& s, TNativeCall& c) { Self<O>(s)->DeleteValue(c.Text(0)); })
      .Method("Procedure TruncateValue( const iName : string)", [](TScriptObject& s, TNativeCall& c) { Self<O>(s)->TruncateValue(c.Text(0)); })
      .Method("Procedure Truncate", [](TScriptObject& s, TNativeCall&) { Self<O>(s)->Truncate(); })
      .Method("Function Merge( iValue : IPersistentObject) : IPersistentObject",
              [chained](TScriptObject& s, TNativeCall& c) {
                auto other = Arg<IPersistentObject>(c, 0);
                if (!other) throw script::EScriptException("EAccessViolation", "No object given");
                c.Result = chained(Self<O>(s)->Merge(other));
              })
      .Done();
}

// The XML document facade and its three creators.
void AddXMLUnit(TScriptApiUnit& u, script::TScriptImports& i) {
  auto node = [](TNativeCall& c, size_t n) {
    auto given = Arg<ISXMLNode>(c, n);
    if (!given) throw script::EScriptException("EAccessViolation", "No XML node given");
    return given;
  };
  auto nodeValue = [](const ISXMLNodePtr& iNode) { return ScriptObjectValue(iNode, "ISXMLNode"); };
  using N = ISXMLNode;
  u.Interface<N>("ISXMLNode", "", N::IID.ToString())
      .Method("Function GetOwnerDocument : ISXMLDocument",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<N>(s)->GetOwnerDocument(), "ISXMLDocument"); })
      .Method("Function GetNodeName : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<N>(s)->GetNodeName()); })
      .Method("Function IsTextElement : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<N>(s)->IsTextElement()); })
      .Method("Function GetNodeText : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<N>(s)->GetNodeText()); })
      .Method("Procedure SetNodeText( const iValue : string)", [](TScriptObject& s, TNativeCall& c) { Self<N>(s)->SetNodeText(c.Text(0)); })
      .Method("Function HasAttribute( iName : string) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<N>(s)->HasAttribute(c.Text(0))); })
      .Method("Function GetAttribute( iName : string) : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<N>(s)->GetAttribute(c.Text(0))); })
      .Method("Procedure SetAttribute( iName, iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<N>(s)->SetAttribute(c.Text(0), c.Text(1)); })
      .Method("Procedure GetAttributes( iResultList : TStrings)",
              [](TScriptObject& s, TNativeCall& c) {
                IStringsPtr attributes = TStringsAdapter::Create();
                Self<N>(s)->GetAttributes(*attributes);
                std::vector<std::string> lines;
                for (int k = 0; k < attributes->GetCount(); ++k) lines.push_back(attributes->GetItem(k));
                ScriptApiFillStrings(c[0], lines);
              })
      .Method("Function GetChildNodes : ISXMLNodeList",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<N>(s)->GetChildNodes(), "ISXMLNodeList"); })
      .Method("Function AddChild( iName : string; iValue : string) : ISXMLNode",
              [nodeValue](TScriptObject& s, TNativeCall& c) { c.Result = nodeValue(Self<N>(s)->AddChild(c.Text(0), c.Text(1))); })
      .Method("Procedure AppendChild( iNode : ISXMLNode)", [node](TScriptObject& s, TNativeCall& c) { Self<N>(s)->AppendChild(node(c, 0)); })
      .Method("Function GetChildNodeText( iName : string; iDefault : string) : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<N>(s)->GetChildNodeText(c.Text(0), c.Text(1))); })
      .Method("Function TrySelectNode( iPath : string; var oNode : ISXMLNode) : boolean",
              [nodeValue](TScriptObject& s, TNativeCall& c) {
                ISXMLNodePtr found;
                c.Result = Value::Bool(Self<N>(s)->TrySelectNode(c.Text(0), found));
                c[1] = nodeValue(found);
              })
      .Method("Function SelectNode( iPath : string) : ISXMLNode",
              [nodeValue](TScriptObject& s, TNativeCall& c) { c.Result = nodeValue(Self<N>(s)->SelectNode(c.Text(0))); })
      .Method("Function SelectNodes( iPath : string) : ISXMLNodeList",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<N>(s)->SelectNodes(c.Text(0)), "ISXMLNodeList"); })
      .Method("Function GetXML( iIndent : boolean) : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<N>(s)->GetXML(c.Bool(0))); })
      .Done();
  using E = ISXMLNodeListEnumerator;
  u.Interface<E>("ISXMLNodeListEnumerator", "", E::IID.ToString())
      .Method("Function GetCurrent : ISXMLNode", [nodeValue](TScriptObject& s, TNativeCall& c) { c.Result = nodeValue(Self<E>(s)->GetCurrent()); })
      .Method("Function MoveNext : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<E>(s)->MoveNext()); })
      .Done();
  using L = ISXMLNodeList;
  u.Interface<L>("ISXMLNodeList", "", L::IID.ToString())
      .Method("Function GetCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<L>(s)->GetCount()); })
      .Method("Function GetItem( iIndex : integer) : ISXMLNode",
              [nodeValue](TScriptObject& s, TNativeCall& c) { c.Result = nodeValue(Self<L>(s)->GetItem(static_cast<int>(c.Int(0)))); })
      .Method("Function GetEnumerator : ISXMLNodeListEnumerator",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<L>(s)->GetEnumerator(), "ISXMLNodeListEnumerator"); })
      .Done();
  using D = ISXMLDocument;
  u.Interface<D>("ISXMLDocument", "", D::IID.ToString())
      .Method("Function GetDocumentElement : ISXMLNode",
              [nodeValue](TScriptObject& s, TNativeCall& c) { c.Result = nodeValue(Self<D>(s)->GetDocumentElement()); })
      .Method("Procedure SetDocumentElement( iNode : ISXMLNode)",
              [node](TScriptObject& s, TNativeCall& c) { Self<D>(s)->SetDocumentElement(node(c, 0)); })
      .Method("Function CreateElement( iTagName : string) : ISXMLNode",
              [nodeValue](TScriptObject& s, TNativeCall& c) { c.Result = nodeValue(Self<D>(s)->CreateElement(c.Text(0))); })
      .Method("Procedure AddProcessingInstructions( iName, iText : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->AddProcessingInstructions(c.Text(0), c.Text(1)); })
      .Method("Procedure SetSelectionNamespaces( const iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->SetSelectionNamespaces(c.Text(0)); })
      .Method("Function GetXML( iIndent : boolean) : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<D>(s)->GetXML(c.Bool(0))); })
      .Method("Procedure SetXML( const iValue : string)", [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->SetXML(c.Text(0)); })
      .Method("Function GetXMLUTF8( iIndent : boolean) : UTF8String",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::AStr(Self<D>(s)->GetXMLUTF8(c.Bool(0))); })
      .Method("Procedure SetXMLUTF8( iValue : UTF8String)", [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->SetXMLUTF8(c[0].A()); })
      .Method("Procedure LoadFromFile( iFilename : string)", [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->LoadFromFile(ScriptApiPath(c, 0)); })
      .Method("Procedure SaveToFile( iFilename : string; iIndent : boolean)",
              [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->SaveToFile(ScriptApiPath(c, 0), c.Bool(1)); })
      .Method("Procedure LoadFromStream( iStream : TStream)",
              [](TScriptObject& s, TNativeCall& c) {
                std::istringstream bytes(ScriptApiReadStream(ScriptApiStreamArg(c, 0)));
                Self<D>(s)->LoadFromStream(bytes);
              })
      .Method("Procedure SaveToStream( iStream : TStream; iIndent : boolean)",
              [](TScriptObject& s, TNativeCall& c) {
                std::ostringstream bytes;
                Self<D>(s)->SaveToStream(bytes, c.Bool(1));
                ScriptApiWriteStream(ScriptApiStreamArg(c, 0), bytes.str());
              })
      .Done();
  i.AddFunction("Function CreateXMLDoc : ISXMLDocument;", [](TNativeCall& c) { c.Result = ScriptObjectValue(CreateXMLDoc(), "ISXMLDocument"); });
  i.AddFunction("Function CreateXMLDocFromXML( iXML : string) : ISXMLDocument;",
                [](TNativeCall& c) { c.Result = ScriptObjectValue(CreateXMLDocFromXML(c.Text(0)), "ISXMLDocument"); });
  i.AddFunction("Function CreateXMLDocFromFile( iFilename : string) : ISXMLDocument;",
                [](TNativeCall& c) { c.Result = ScriptObjectValue(CreateXMLDocFromFile(ScriptApiPath(c, 0)), "ISXMLDocument"); });
}


// The SQL layer: connections a script opens itself, their statements and results.
void AddSQLUnit(TScriptApiUnit& u, script::TScriptImports& i) {
  const std::string rawBytes = "names RawByteString, which is declared only after the SQL unit; the text and memo forms carry the same data";
  using R = ISQLResultSet;
  auto column = [](TNativeCall& c) { return static_cast<int>(c.Int(0)); };
  u.Interface<R>("ISQLResultSet", "", R::IID.ToString())
      .Method("Function First : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<R>(s)->First()); })
      .Method("Function Next : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<R>(s)->Next()); })
      .Method("Procedure Reset", [](TScriptObject& s, TNativeCall&) { Self<R>(s)->Reset(); })
      .Method("Function Seek( iIndex : integer) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<R>(s)->Seek(static_cast<int>(c.Int(0)))); })
      .Method("Function GetCurrentRow : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<R>(s)->GetCurrentRow()); })
      .Method("Function GetCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<R>(s)->GetCount()); })
      .Method("Function IsNull( const iColumn : integer) : boolean",
              [column](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<R>(s)->IsNull(column(c))); })
      .Method("Function GetValue( const iColumn : integer) : Variant",
              [column](TScriptObject& s, TNativeCall& c) { c.Result = script::VariantToScript(Self<R>(s)->GetValue(column(c))); })
      .Method("Function GetString( const iColumn : integer) : string",
              [column](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<R>(s)->GetString(column(c))); })
      .Method("Function GetMemo( const iColumn : integer) : string",
              [column](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<R>(s)->GetMemo(column(c))); })
      .Method("Function GetInt( const iColumn : integer) : integer",
              [column](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<R>(s)->GetInt(column(c))); })
      .Method("Function GetFloat( const iColumn : integer) : double",
              [column](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<R>(s)->GetFloat(column(c))); })
      .Method("Function GetDate( const iColumn : integer) : TDateTime",
              [column](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<R>(s)->GetDate(column(c))); })
      .Method("Function GetTime( const iColumn : integer) : TDateTime",
              [column](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<R>(s)->GetTime(column(c))); })
      .Method("Function GetTimestamp( const iColumn : integer) : TDateTime",
              [column](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<R>(s)->GetTimestamp(column(c))); })
      .Method("Function GetBoolean( const iColumn : integer) : boolean",
              [column](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<R>(s)->GetBoolean(column(c))); })
      .Gap("Function GetBinaryStream( const iColumn : integer) : RawByteString", rawBytes)
      .Method("Function GetColumnCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<R>(s)->GetColumnCount()); })
      .Method("Function GetColumnName( const iColumn : integer) : string",
              [column](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<R>(s)->GetColumnName(column(c))); })
      .Method("Function GetColumnFieldType( const iColumn : integer) : TFieldType",
              [column](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<R>(s)->GetColumnFieldType(column(c))); })
      .Done();
  using P = ISQLPreparedStatement;
  auto at = [](TNativeCall& c) { return static_cast<int>(c.Int(0)); };
  auto fieldType = [](TNativeCall& c, size_t n) { return static_cast<TFieldType>(c.Int(n)); };
  u.Interface<P>("ISQLPreparedStatement", "", P::IID.ToString())
      .Method("Procedure SetFieldType( iIndex : integer; iType : TFieldType)",
              [at, fieldType](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetFieldType(at(c), fieldType(c, 1)); })
      .Method("Procedure SetFieldTypeByName( const iName : string; iType : TFieldType)",
              [fieldType](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetFieldTypeByName(c.Text(0), fieldType(c, 1)); })
      .Method("Procedure SetValue( iIndex : integer; iValue : Variant)",
              [at](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetValue(at(c), script::ScriptToVariant(c[1], "Could not convert variant to a SQL value")); })
      .Method("Procedure SetInt( iIndex : integer; iValue : integer)", [at](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetInt(at(c), c.Int(1)); })
      .Method("Procedure SetString( iIndex : integer; const iValue : string)",
              [at](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetString(at(c), c.Text(1)); })
      .Method("Procedure SetMemo( iIndex : integer; const iValue : string)",
              [at](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetMemo(at(c), c.Text(1)); })
      .Method("Procedure SetDate( iIndex : integer; iValue : TDateTime)", [at](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetDate(at(c), c.Float(1)); })
      .Method("Procedure SetTime( iIndex : integer; iValue : TDateTime)", [at](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetTime(at(c), c.Float(1)); })
      .Method("Procedure SetTimestamp( iIndex : integer; iValue : TDateTime)",
              [at](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetTimestamp(at(c), c.Float(1)); })
      .Method("Procedure SetFloat( iIndex : integer; iValue : double)", [at](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetFloat(at(c), c.Float(1)); })
      .Method("Procedure SetBoolean( iIndex : integer; iValue : boolean)",
              [at](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetBoolean(at(c), c.Bool(1)); })
      .Gap("Procedure SetBinaryStream( iIndex : integer; const iValue : RawByteString)", rawBytes)
      .Method("Procedure SetValueByName( const iName : string; iValue : Variant)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetValueByName(c.Text(0), script::ScriptToVariant(c[1], "Could not convert variant to a SQL value")); })
      .Method("Procedure SetIntByName( const iName : string; iValue : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetIntByName(c.Text(0), c.Int(1)); })
      .Method("Procedure SetStringByName( const iName : string; const iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetStringByName(c.Text(0), c.Text(1)); })
      .Method("Procedure SetMemoByName( const iName : string; const iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetMemoByName(c.Text(0), c.Text(1)); })
      .Method("Procedure SetDateByName( const iName : string; iValue : TDateTime)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetDateByName(c.Text(0), c.Float(1)); })
      .Method("Procedure SetTimeByName( const iName : string; iValue : TDateTime)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetTimeByName(c.Text(0), c.Float(1)); })
      .Method("Procedure SetTimestampByName( const iName : string; iValue : TDateTime)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetTimestampByName(c.Text(0), c.Float(1)); })
      .Method("Procedure SetFloatByName( const iName : string; iValue : double)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetFloatByName(c.Text(0), c.Float(1)); })
      .Method("Procedure SetBooleanByName( const iName : string; iValue : boolean)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetBooleanByName(c.Text(0), c.Bool(1)); })
      .Gap("Procedure SetBinaryStreamByName( const iName : string; const iValue : RawByteString)", rawBytes)
      .Method("Procedure SetNull( iIndex : integer; iFieldType : TFieldType)",
              [at, fieldType](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetNull(at(c), fieldType(c, 1)); })
      .Method("Procedure SetNullByName( const iName : string; iFieldType : TFieldType)",
              [fieldType](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetNullByName(c.Text(0), fieldType(c, 1)); })
      .Method("Procedure SetParamSize( iIndex : integer; iSize : integer)",
              [at](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetParamSize(at(c), static_cast<int>(c.Int(1))); })
      .Method("Procedure SetParamSizeByName( const iName : string; iSize : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetParamSizeByName(c.Text(0), static_cast<int>(c.Int(1))); })
      .Method("Function ExecuteQueryPrepared : ISQLResultSet",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<P>(s)->ExecuteQueryPrepared(), "ISQLResultSet"); })
      .Method("Function ExecuteUpdatePrepared : integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<P>(s)->ExecuteUpdatePrepared()); })
      .Done();
  u.Interface<ISQLPreparedInsertStatement>("ISQLPreparedInsertStatement", "ISQLPreparedStatement", ISQLPreparedInsertStatement::IID.ToString())
      .Method("Function ExecuteInsert : integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<ISQLPreparedInsertStatement>(s)->ExecuteInsert()); })
      .Done();
  using C = ISQLConnection;
  u.Interface<C>("ISQLConnection", "", C::IID.ToString())
      .Method("Function PrepareStatement( const iSQL : string) : ISQLPreparedStatement",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<C>(s)->PrepareStatement(c.Text(0)), "ISQLPreparedStatement"); })
      .Method("Function PrepareInsertStatement( const iFieldName : string; const iSQL : string) : ISQLPreparedInsertStatement",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<C>(s)->PrepareInsertStatement(c.Text(0), c.Text(1)), "ISQLPreparedInsertStatement");
              })
      .Method("Function GetDriverID : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<C>(s)->GetDriverID()); })
      .Method("Function PingServer : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<C>(s)->PingServer()); })
      .Method("Function Clone : ISQLConnection", [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<C>(s)->Clone(), "ISQLConnection"); })
      .Method("Procedure SetLockWait( iValue : boolean)", [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetLockWait(c.Bool(0)); })
      .Method("Procedure SetIsolationLevel( iLevel : TSQLIsolationLevel)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetIsolationLevel(static_cast<TSQLIsolationLevel>(c.Int(0))); })
      .Method("Procedure BeginTransaction", [](TScriptObject& s, TNativeCall&) { Self<C>(s)->BeginTransaction(); })
      .Method("Procedure CommitTransaction", [](TScriptObject& s, TNativeCall&) { Self<C>(s)->CommitTransaction(); })
      .Method("Procedure RollbackTransaction", [](TScriptObject& s, TNativeCall&) { Self<C>(s)->RollbackTransaction(); })
      .Done();
  i.AddFunction("Function CreateSQLConnection( iConnectionString : string) : ISQLConnection;",
                [](TNativeCall& c) { c.Result = ScriptObjectValue(CreateSQLConnection(c.Text(0)), "ISQLConnection"); });
}

void AddStrings(TScriptApiUnit& u) {
  using S = IStrings;
  auto list = [](TNativeCall& c, size_t i) {
    auto given = Arg<IStrings>(c, i);
    if (!given) throw script::EScriptException("EAccessViolation", "No list given");
    return given;
  };
  auto node = [](TNativeCall& c, size_t i) {
    auto given = Arg<ISXMLNode>(c, i);
    if (!given) throw script::EScriptException("EAccessViolation", "No XML node given");
    return given;
  };
  auto document = [](TNativeCall& c, size_t i) {
    auto given = Arg<ISXMLDocument>(c, i);
    if (!given) throw script::EScriptException("EAccessViolation", "No XML document given");
    return given;
  };
  auto storage = [](TNativeCall& c, size_t i) {
    auto given = Arg<IPersistentStorage>(c, i);
    if (!given) throw script::EScriptException("EAccessViolation", "No value given");
    return given;
  };
  auto index = [](S& iList, TNativeCall& c, size_t i) {
    const int64_t at = c.Int(i);
    if (at < 0 || at >= iList.GetCount()) throw Exception("List index out of bounds (" + std::to_string(at) + ")");
    return static_cast<int>(at);
  };
  const std::string noCallback = "takes a native comparison or array, which the script language cannot express";
  u.Interface<S>("IStrings", "", S::IID.ToString())
      .Method("Function GetCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<S>(s)->GetCount()); })
      .Method("Function GetItem( iIndex : integer) : string",
              [index](TScriptObject& s, TNativeCall& c) { S* l = Self<S>(s); c.Result = Str(l->GetItem(index(*l, c, 0))); })
      .Method("Procedure SetItem( iIndex : integer; iValue : string)",
              [index](TScriptObject& s, TNativeCall& c) { S* l = Self<S>(s); l->SetItem(index(*l, c, 0), c.Text(1)); })
      .Method("Procedure Delete( iIndex : integer)", [index](TScriptObject& s, TNativeCall& c) { S* l = Self<S>(s); l->Delete(index(*l, c, 0)); })
      .Method("Procedure Clear", [](TScriptObject& s, TNativeCall&) { Self<S>(s)->Clear(); })
      .Method("Procedure Assign( iValue : IStrings)", [list](TScriptObject& s, TNativeCall& c) { Self<S>(s)->Assign(list(c, 0)); })
      .Method("Function Add( const iValue : string) : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<S>(s)->Add(c.Text(0)), "IStrings"); })
      .Method("Function AddValue( iName, iValue : string) : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<S>(s)->AddValue(c.Text(0), c.Text(1)), "IStrings"); })
      .Method("Function AddValueOrEmpty( iName, iValue : string) : IStrings",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<S>(s)->AddValueOrEmpty(c.Text(0), c.Text(1)), "IStrings");
              })
      .Method("Procedure AddObject( iValue : string; iData : cardinal)",
              [](TScriptObject& s, TNativeCall& c) { Self<S>(s)->AddObject(c.Text(0), static_cast<uint32_t>(c.Int(1))); })
      .Method("Procedure AddStrings( iValues : IStrings)", [list](TScriptObject& s, TNativeCall& c) { Self<S>(s)->AddStrings(list(c, 0)); })
      .Gap("Procedure FilteredMethod_0619E290F238D15D2782A0CCE9E76877", noCallback)
      .Method("Procedure Insert( iIndex : integer; iValue : string)",
              [](TScriptObject& s, TNativeCall& c) {
                S* l = Self<S>(s);
                const int64_t at = c.Int(0);
                if (at < 0 || at > l->GetCount()) throw Exception("List index out of bounds (" + std::to_string(at) + ")");
                l->Insert(static_cast<int>(at), c.Text(1));
              })
      .Method("Function GetValue( iKey : string) : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<S>(s)->GetValue(c.Text(0))); })
      .Method("Procedure SetValue( iKey : string; iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<S>(s)->SetValue(c.Text(0), c.Text(1)); })
      .Method("Function GetValueFromIndex( iIndex : integer) : string",
              [index](TScriptObject& s, TNativeCall& c) { S* l = Self<S>(s); c.Result = Str(l->GetValueFromIndex(index(*l, c, 0))); })
      .Method("Procedure SetValueFromIndex( iIndex : integer; iValue : string)",
              [index](TScriptObject& s, TNativeCall& c) { S* l = Self<S>(s); l->SetValueFromIndex(index(*l, c, 0), c.Text(1)); })
      .Method("Function GetAllValues : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<S>(s)->GetAllValues(), "IStrings"); })
      .Method("Function GetName( iIndex : integer) : string",
              [index](TScriptObject& s, TNativeCall& c) { S* l = Self<S>(s); c.Result = Str(l->GetName(index(*l, c, 0))); })
      .Method("Function IndexOf( const iValue : string) : integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<S>(s)->IndexOf(c.Text(0))); })
      .Method("Function IndexOfName( const iValue : string) : integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<S>(s)->IndexOfName(c.Text(0))); })
      .Method("Function Contains( const iValue : string) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<S>(s)->Contains(c.Text(0))); })
      .Method("Function GetSorted : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<S>(s)->GetSorted()); })
      .Method("Procedure SetSorted( iValue : boolean)", [](TScriptObject& s, TNativeCall& c) { Self<S>(s)->SetSorted(c.Bool(0)); })
      .Method("Function Clone : IStrings", [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<S>(s)->Clone(), "IStrings"); })
      .Method("Function GetText : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<S>(s)->GetText()); })
      .Method("Procedure SetText( const iValue : string)", [](TScriptObject& s, TNativeCall& c) { Self<S>(s)->SetText(c.Text(0)); })
      .Method("Function GetCommaText : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<S>(s)->GetCommaText()); })
      .Method("Procedure SetCommaText( const iValue : string)", [](TScriptObject& s, TNativeCall& c) { Self<S>(s)->SetCommaText(c.Text(0)); })
      .Method("Function Join( iDelimiter : string) : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<S>(s)->Join(c.Text(0))); })
      .Method("Procedure MergeValues( iOther : IStrings)", [list](TScriptObject& s, TNativeCall& c) { Self<S>(s)->MergeValues(list(c, 0)); })
      .Method("Function GetData( iIndex : integer) : cardinal",
              [index](TScriptObject& s, TNativeCall& c) { S* l = Self<S>(s); c.Result = Value::Int(l->GetData(index(*l, c, 0))); })
      .Method("Procedure LoadFromFile( const iFilename : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<S>(s)->LoadFromFile(ScriptApiPath(c, 0)); })
      .Method("Procedure SaveToFile( const iFilename : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<S>(s)->SaveToFile(ScriptApiPath(c, 0)); })
      .Method("Procedure Shuffle", [](TScriptObject& s, TNativeCall&) { Self<S>(s)->Shuffle(); })
      .Method("Procedure SortNatural", [](TScriptObject& s, TNativeCall&) { Self<S>(s)->SortNatural(); })
      .Gap("Procedure FilteredMethod_E8775A9AA031C0FB29A64E039A49332E", noCallback)
      .Method("Function Union( iOther : IStrings) : IStrings",
              [list](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<S>(s)->Union(list(c, 0)), "IStrings"); })
      .Method("Function Intersect( iOther : IStrings) : IStrings",
              [list](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<S>(s)->Intersect(list(c, 0)), "IStrings"); })
      .Method("Function GetCaseSensitive : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<S>(s)->GetCaseSensitive()); })
      .Method("Procedure SetCaseSensitive( const iValue : boolean)",
              [](TScriptObject& s, TNativeCall& c) { Self<S>(s)->SetCaseSensitive(c.Bool(0)); })
      // the list's locks are brackets too: the host closes what a script's call left open
      .Method("Procedure BeginRead",
              [](TScriptObject& s, TNativeCall&) {
                auto l = SelfShared<S>(s);
                l->BeginRead();
                if (auto* brackets = CurrentScriptBrackets()) brackets->Opened(l, TScriptBrackets::bkRead);
              })
      .Method("Procedure EndRead", [](TScriptObject& s, TNativeCall&) { ScriptApiCloseStrings(SelfShared<S>(s), TScriptBrackets::bkRead); })
      .Method("Function BeginWrite : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                auto l = SelfShared<S>(s);
                const bool got = l->BeginWrite();
                if (got)
                  if (auto* brackets = CurrentScriptBrackets()) brackets->Opened(l, TScriptBrackets::bkUpdate);
                c.Result = Value::Bool(got);
              })
      .Method("Procedure EndWrite", [](TScriptObject& s, TNativeCall&) { ScriptApiCloseStrings(SelfShared<S>(s), TScriptBrackets::bkUpdate); })
      .Method("Procedure Load( iSource : IPersistentStorage)", [storage](TScriptObject& s, TNativeCall& c) { Self<S>(s)->Load(storage(c, 0)); })
      .Method("Function Save : IPersistentStorage",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<S>(s)->Save(), "IPersistentStorage"); })
      .Method("Procedure LoadMap( iSource : IPersistentStorage)", [storage](TScriptObject& s, TNativeCall& c) { Self<S>(s)->LoadMap(storage(c, 0)); })
      .Method("Function SaveMap : IPersistentObject",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<S>(s)->SaveMap(), "IPersistentObject"); })
      .Method("Procedure LoadFromXML( iXML : ISXMLNode; iItemTag : string)",
              [node](TScriptObject& s, TNativeCall& c) { Self<S>(s)->LoadFromXML(node(c, 0), c.Text(1)); })
      .Method("Function SaveToXML( iDocument : ISXMLDocument; iElementName, iItemTag : string) : ISXMLNode",
              [document](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<S>(s)->SaveToXML(document(c, 0), c.Text(1), c.Text(2)), "ISXMLNode");
              })
      .Method("Procedure LoadMapFromXML( iXML : ISXMLNode; iItemTag : string; iNameTag : string; iValueTag : string; iUseAttributes : boolean)",
              [node](TScriptObject& s, TNativeCall& c) { Self<S>(s)->LoadMapFromXML(node(c, 0), c.Text(1), c.Text(2), c.Text(3), c.Bool(4)); })
      .Method("Function SaveMapAsXML( iDocument : ISXMLDocument; iNodeName : string; iItemTag : string; iNameTag : string; iValueTag : string; "
              "iUseAttributes : boolean) : ISXMLNode",
              [document](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<S>(s)->SaveMapAsXML(document(c, 0), c.Text(1), c.Text(2), c.Text(3), c.Text(4), c.Bool(5)),
                                             "ISXMLNode");
              })
      .Gap("Procedure FilteredMethod_B15ABAF1AB7BE5E879668FF664986A55", noCallback)
      .Method("Function GetEnumerator : IStringsEnumerator",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<S>(s)->GetEnumerator(), "IStringsEnumerator"); })
      .Done();
}

void AddStringsEnumerator(TScriptApiUnit& u) {
  u.Interface<IStringsEnumerator>("IStringsEnumerator", "", IStringsEnumerator::IID.ToString())
      .Method("Function GetCurrent : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<IStringsEnumerator>(s)->GetCurrent()); })
      .Method("Function MoveNext : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<IStringsEnumerator>(s)->MoveNext()); })
      .Done();
}

void AddPersistentStorage(TScriptApiUnit& u) {
  using P = IPersistentStorage;
  auto view = [](auto (P::*iView)(), const char* iType) {
    return [iView, iType](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue((Self<P>(s)->*iView)(), iType); };
  };
  u.Interface<P>("IPersistentStorage", "", P::IID.ToString())
      .Method("Function GetType : TPersistentType", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<P>(s)->GetType()); })
      .Method("Function AsNull : IPersistentNull", view(&P::AsNull, "IPersistentNull"))
      .Method("Function AsNumber : IPersistentNumber", view(&P::AsNumber, "IPersistentNumber"))
      .Method("Function AsString : IPersistentString", view(&P::AsString, "IPersistentString"))
      .Method("Function AsBoolean : IPersistentBoolean", view(&P::AsBoolean, "IPersistentBoolean"))
      .Method("Function AsArray : IPersistentArray", view(&P::AsArray, "IPersistentArray"))
      .Method("Function AsObject : IPersistentObject", view(&P::AsObject, "IPersistentObject"))
      .Method("Function Clone : IPersistentStorage",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<P>(s)->Clone(), "IPersistentStorage"); })
      .Method("Function IsEmpty : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<P>(s)->IsEmpty()); })
      .Method("Function Equals( iOther : IPersistentStorage) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<P>(s)->Equals(Arg<IPersistentStorage>(c, 0))); })
      .Method("Function AsJSon( iIndent : boolean; iEscape : boolean) : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<P>(s)->AsJSon(c.Bool(0), c.Bool(1))); })
      .Method("Procedure Save( iFilename : string)", [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->Save(ScriptApiPath(c, 0)); })
      .Method("Function CreateArray : IPersistentArray",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<P>(s)->CreateArray(), "IPersistentArray"); })
      .Method("Function CreateObject : IPersistentObject",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<P>(s)->CreateObject(), "IPersistentObject"); })
      .Done();
  AddPersistentViews(u);
}

IPersistentStoragePtr ScriptApiStorageArg(TNativeCall& c, size_t i) {
  return std::dynamic_pointer_cast<IPersistentStorage>(ScriptObjectOf(c[i]));
}

void AddRESTInterfaces(TScriptApiUnit& u) {
  // a JSON answer comes back as a value tree, any other answer as nil
  using TRESTClientCall = IPersistentStoragePtr (IRESTClient::*)(const std::string&, const IStringsPtr&);
  using TRESTClientUpload = IPersistentStoragePtr (IRESTClient::*)(const std::string&, const IPersistentStoragePtr&);
  auto call = [](TRESTClientCall iCall) {
    return [iCall](TScriptObject& s, TNativeCall& c) {
      c.Result = ScriptObjectValue((Self<IRESTClient>(s)->*iCall)(c.Text(0), Arg<IStrings>(c, 1)), "IPersistentStorage");
    };
  };
  auto upload = [](TRESTClientUpload iCall) {
    return [iCall](TScriptObject& s, TNativeCall& c) {
      c.Result = ScriptObjectValue((Self<IRESTClient>(s)->*iCall)(c.Text(0), ScriptApiStorageArg(c, 1)), "IPersistentStorage");
    };
  };
  u.Interface<IRESTClient>("IRESTClient", "", IRESTClient::IID.ToString())
      .Method("Function Get( iDocument : string; iParameters : IStrings) : IPersistentStorage", call(&IRESTClient::Get))
      .Method("Function Delete( iDocument : string; iParameters : IStrings) : IPersistentStorage", call(&IRESTClient::Delete))
      .Method("Function Post( iDocument : string; iParameters : IStrings) : IPersistentStorage", call(&IRESTClient::Post))
      .Method("Function PostJSON( iDocument : string; iUploadDocument : IPersistentStorage) : IPersistentStorage",
              upload(&IRESTClient::PostJSON))
      .Method("Function Put( iDocument : string; iParameters : IStrings) : IPersistentStorage", call(&IRESTClient::Put))
      .Method("Function PutJSON( iDocument : string; iUploadDocument : IPersistentStorage) : IPersistentStorage",
              upload(&IRESTClient::PutJSON))
      .Done();
  u.Interface<IRESTRemote>("IRESTRemote", "", IRESTRemote::IID.ToString())
      .Method("Function GetAuthDatabase : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<IRESTRemote>(s)->GetAuthDatabase()); })
      .Method("Procedure SetAuthDatabase( const iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<IRESTRemote>(s)->SetAuthDatabase(c.Text(0)); })
      .Method("Procedure WSBroadcastText( const iDocument : string; const iData : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<IRESTRemote>(s)->WSBroadcastText(c.Text(0), c.Text(1)); })
      .Method("Procedure WSBroadcastExceptText( const iDocument : string; iConnection : Cardinal; const iData : string)",
              [](TScriptObject& s, TNativeCall& c) {
                Self<IRESTRemote>(s)->WSBroadcastExceptText(c.Text(0), static_cast<uint32_t>(c.Int(1)), c.Text(2));
              })
      .Method("Procedure WSSendText( const iDocument : string; iConnection : Cardinal; const iData : string)",
              [](TScriptObject& s, TNativeCall& c) {
                Self<IRESTRemote>(s)->WSSendText(c.Text(0), static_cast<uint32_t>(c.Int(1)), c.Text(2));
              })
      .Method("Procedure WSBroadcastJSON( const iDocument : string; iData : IPersistentStorage)",
              [](TScriptObject& s, TNativeCall& c) { Self<IRESTRemote>(s)->WSBroadcastJSON(c.Text(0), ScriptApiStorageArg(c, 1)); })
      .Method("Procedure WSBroadcastExceptJSON( const iDocument : string; iConnection : Cardinal; iData : IPersistentStorage)",
              [](TScriptObject& s, TNativeCall& c) {
                Self<IRESTRemote>(s)->WSBroadcastExceptJSON(c.Text(0), static_cast<uint32_t>(c.Int(1)), ScriptApiStorageArg(c, 2));
              })
      .Method("Procedure WSSendJSON( const iDocument : string; iConnection : Cardinal; iData : IPersistentStorage)",
              [](TScriptObject& s, TNativeCall& c) {
                Self<IRESTRemote>(s)->WSSendJSON(c.Text(0), static_cast<uint32_t>(c.Int(1)), ScriptApiStorageArg(c, 2));
              })
      .Method("Procedure WSCloseConnection( const iDocument : string; iConnection : Cardinal)",
              [](TScriptObject& s, TNativeCall& c) {
                Self<IRESTRemote>(s)->WSCloseConnection(c.Text(0), static_cast<uint32_t>(c.Int(1)));
              })
      .Done();
}

thread_local std::optional<TScriptRESTError> tScriptApiRESTError;

// The request records as the REST plug-in contract declares them, field for field.
// The persistent-storage unit's free functions: the value tree's creators and the JSON parser.
void AddPersistentStorageFunctions(script::TScriptImports& i) {
  i.AddFunction("Function CreatePersistentNull : IPersistentNull;",
                [](TNativeCall& c) { c.Result = ScriptObjectValue(CreatePersistentNull(), "IPersistentNull"); });
  i.AddFunction("Function CreatePersistentNumber( iValue : Double) : IPersistentNumber;",
                [](TNativeCall& c) { c.Result = ScriptObjectValue(CreatePersistentNumber(c.Float(0)), "IPersistentNumber"); });
  i.AddFunction("Function CreatePersistentString( const iValue : string) : IPersistentString;",
                [](TNativeCall& c) { c.Result = ScriptObjectValue(CreatePersistentString(c.Text(0)), "IPersistentString"); });
  i.AddFunction("Function CreatePersistentBoolean( iValue : boolean) : IPersistentBoolean;",
                [](TNativeCall& c) { c.Result = ScriptObjectValue(CreatePersistentBoolean(c.Bool(0)), "IPersistentBoolean"); });
  i.AddFunction("Function CreatePersistentArray : IPersistentArray;",
                [](TNativeCall& c) { c.Result = ScriptObjectValue(CreatePersistentArray(), "IPersistentArray"); });
  i.AddFunction("Function CreatePersistentObject : IPersistentObject;",
                [](TNativeCall& c) { c.Result = ScriptObjectValue(CreatePersistentObject(), "IPersistentObject"); });
  i.AddFunction("function JSONToPersistentStorage(iJSON: string): IPersistentStorage;", [](TNativeCall& c) {
    c.Result = ScriptObjectValue(JSONToPersistentStorage(c.Text(0)), "IPersistentStorage");
  });
}

void AddRESTTypes(script::TScriptImports& i) {
  i.AddType("TRESTRequest",
            "record Method : string; Document : string; Parameters : IStrings; UploadDocument : IPersistentStorage; "
            "TokenAuthenticated : Boolean; end");
  i.AddType("TRawRESTRequest", "record Method : string; Document : string; Parameters : IStrings; end");
  i.AddType("TRawRESTResponse",
            "record ResponseNo : integer; ContentType : string; CharSet : string; Data : string; Handled : Boolean; "
            "Upgrade : Boolean; SendFile : Boolean; Filename : string; end");
  i.AddType("TRESTWSConnectionInfo",
            "record ID : Cardinal; IP : string; Port : integer; UserID : integer; UserName : string; end");
  i.AddType("TRESTWSNewConnectionEvent",
            "record Remote : IRESTRemote; Document : string; ConnectionInfo : TRESTWSConnectionInfo; end");
  i.AddType("TRESTWSConnectionClosedEvent",
            "record Remote : IRESTRemote; Document : string; ConnectionInfo : TRESTWSConnectionInfo; end");
  i.AddType("TRESTWSTextDataEvent",
            "record Remote : IRESTRemote; Document : string; ConnectionInfo : TRESTWSConnectionInfo; Data : string; end");
  // The script's exception unwinds the script; the REST plug-in that called it answers with the status.
  i.AddFunction("procedure _RESTError(iCode: integer; iErrorMessage, iContent: string);", [](TNativeCall& c) {
    tScriptApiRESTError = TScriptRESTError{static_cast<int>(c.Int(0)), c.Text(1), c.Text(2)};
    throw script::EScriptException("Exception", c.Text(1));
  });
}

// The region table from the first index a script's array starts at.
Value ScriptApiRegions(const char* iType, const TAllRegionConfigArray& iRegions, size_t iFirst) {
  Value table = ScriptApiImports()->DefaultOf(iType);
  script::MakeUnique(table);
  for (size_t i = iFirst; i < iRegions.size(); ++i)
    table.Agg().v[i - iFirst] = ScriptApiRecord("TRegionConfig", {Str(iRegions[i].Code), Str(iRegions[i].Name)});
  return table;
}

template <class I>
script::TNativeMethod ScriptApiInstanceService(std::shared_ptr<I> (IInstanceData::*iGet)(), const char* iTypeName) {
  return [iGet, iTypeName](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue((Self<IInstanceData>(s)->*iGet)(), iTypeName); };
}

void AddInstanceData(TScriptApiUnit& u) {
  using D = TInstanceData;
  const std::string lifetime = "the program starts and ends the instance; a script running inside it cannot";
  u.Interface<IInstanceData>("IInstanceData", "", "{7E1A5F3C-9B2D-4C6E-8A0F-1D3B5E7C9A24}")
      .Method("Function GetProductName : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<D>(s)->GetProductName()); })
      .Method("Procedure GetProductVersion( out oMajor, oMinor, oRelease, oBuild : integer; var oBetaname : string)",
              [](TScriptObject& s, TNativeCall& c) {
                int major = 0, minor = 0, release = 0, build = 0;
                std::string beta;
                Self<D>(s)->GetProductVersion(major, minor, release, build, beta);
                c[0] = Value::Int(major);
                c[1] = Value::Int(minor);
                c[2] = Value::Int(release);
                c[3] = Value::Int(build);
                c[4] = Str(beta);
              })
      .Method("Function GetName : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<D>(s)->GetName()); })
      .Method("Procedure SetName( const iValue : string)", [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->SetName(c.Text(0)); })
      .Method("Function GetDescription : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<D>(s)->GetDescription()); })
      .Method("Procedure SetDescription( const iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->SetDescription(c.Text(0)); })
      .Method("Function GetRunMode : TInstanceRunMode", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<D>(s)->GetRunMode()); })
      .Method("Function GetConfigParts : TInstanceConfigParts",
              [](TScriptObject& s, TNativeCall& c) { c.Result = script::SetValue(Self<D>(s)->GetConfigParts()); })
      .Method("Function GetUserLevel : TUserLevel", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<D>(s)->GetUserLevel()); })
      .Method("Function GetUserName : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<D>(s)->GetUserName()); })
      .Method("Procedure UserLogin( const iUser, iPassword : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->UserLogin(c.Text(0), c.Text(1)); })
      .Method("Procedure UserLogout", [](TScriptObject& s, TNativeCall&) { Self<D>(s)->UserLogout(); })
      .Method("Function UserCanPerformTask( const iTask : TUserTask) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = Value::Bool(Self<D>(s)->UserCanPerformTask(static_cast<TUserTask>(c.Int(0))));
              })
      .Method("Function GetPlayoutConfig : TPlayoutConfig",
              [](TScriptObject& s, TNativeCall& c) {
                const TPlayoutConfig config = Self<D>(s)->GetPlayoutConfig();
                Value record = ScriptApiImports()->DefaultOf("TPlayoutConfig");
                script::MakeUnique(record);
                record.Agg().v[0] = Value::Int(config.PlaybackControlCount);
                Value& players = record.Agg().v[1];
                script::MakeUnique(players);
                for (size_t i = 0; i < players.Agg().v.size() && i < config.PlayerCount.size(); ++i)
                  players.Agg().v[i] = Value::Int(config.PlayerCount[i]);
                record.Agg().v[2] = Value::Int(config.CartPlayerCount);
                c.Result = record;
              })
      .Method("Function GetRootFolder : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<D>(s)->GetRootFolder()); })
      .Method("Function GetConfigFolder : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<D>(s)->GetConfigFolder()); })
      .Method("Function GetInstanceName : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<D>(s)->GetInstanceName()); })
      .Method("Function GetIconText : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<D>(s)->GetIconText()); })
      .Method("Function GetConfig : IConfiguration", ScriptApiInstanceService(&IInstanceData::GetConfig, "IConfiguration"))
      .Method("Function GetFactory : IFactory",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<D>(s)->GetService<IFactory>(), "IFactory"); })
      .Method("Function GetLogicEngine : ILogicEngine", ScriptApiInstanceService(&IInstanceData::GetLogicEngine, "ILogicEngine"))
      .Method("Function GetIconFolder : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<D>(s)->GetIconFolder()); })
      .Method("Function GetOptions : TGlobalOptions", [](TScriptObject& s, TNativeCall& c) { c.Result = script::SetValue(Self<D>(s)->GetOptions()); })
      .Method("Procedure SetOptions( iValue : TGlobalOptions)",
              [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->SetOptions(script::SetArg<TGlobalOption>(c[0])); })
      .Method("Function GetRepositoryItem( iItem : TRepositoryItem) : IPlaylistItem",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<D>(s)->GetRepositoryItem(static_cast<TRepositoryItem>(c.Int(0))), "IPlaylistItem");
              })
      .Method("Function GetSerialPortManager : ISerialPortManager",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<D>(s)->GetSerialPortManager(), "ISerialPortManager"); })
      .Method("Function GetModules : IModuleList", ScriptApiInstanceService(&IInstanceData::GetModules, "IModuleList"))
      .Method("Function GetDisabledModules : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<D>(s)->GetDisabledModules(), "IStrings"); })
      .Method("Function GetRemoteController : IRemoteController",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<D>(s)->GetService<IRemoteController>(), "IRemoteController");
              })
      .Method("Function GetActionCommandController : IActionCommandController",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<D>(s)->GetActionCommandController(), "IActionCommandController");
              })
      .Method("Function GetDatabases : IDatabaseList", ScriptApiInstanceService(&IInstanceData::GetDatabases, "IDatabaseList"))
      .Method("Function GetFileManager : IFileManager", ScriptApiInstanceService(&IInstanceData::GetFileManager, "IFileManager"))
      .Method("Function GetActiveRegionCount : integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<D>(s)->GetActiveRegionCount()); })
      .Method("Function GetRegionConfig : TRegionConfigArray",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptApiRegions("TRegionConfigArray", Self<D>(s)->GetAllRegionConfig(), 1); })
      .Method("Function GetAllRegionConfig : TAllRegionConfigArray",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptApiRegions("TAllRegionConfigArray", Self<D>(s)->GetAllRegionConfig(), 0);
              })
      .Method("Function GetEffectiveRegionNames( iAll : boolean) : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<D>(s)->GetEffectiveRegionNames(c.Bool(0)), "IStrings"); })
      .Method("Function GetDefinedRegionNames : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<D>(s)->GetDefinedRegionNames(), "IStrings"); })
      .Method("Function GetRegionMapping : TRegionMappingArray",
              [](TScriptObject& s, TNativeCall& c) {
                const TRegionMappingArray mapping = Self<D>(s)->GetRegionMapping();
                Value table = ScriptApiImports()->DefaultOf("TRegionMappingArray");
                script::MakeUnique(table);
                for (size_t i = 0; i < mapping.size(); ++i) table.Agg().v[i] = Value::Int(mapping[i]);
                c.Result = table;
              })
      .Method("Function GetRecycleBin : IRecycleBinPlaylist", ScriptApiInstanceService(&IInstanceData::GetRecycleBin, "IRecycleBinPlaylist"))
      .Method("Function GetStandardAttributes : IStandardAttributeList",
              ScriptApiInstanceService(&IInstanceData::GetStandardAttributes, "IStandardAttributeList"))
      .Method("Function GetAutoMixRules : IAutoMixRuleList", ScriptApiInstanceService(&IInstanceData::GetAutoMixRules, "IAutoMixRuleList"))
      .Method("Function GetRuntimeData( iKey : string) : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<D>(s)->GetRuntimeData(c.Text(0))); })
      .Method("Procedure SetRuntimeData( iKey : string; iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->SetRuntimeData(c.Text(0), c.Text(1)); })
      .Method("Function GetTimeCorrection : TDateTime",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<D>(s)->GetTimeCorrection()); })
      .Method("Procedure SetTimeCorrection( iValue : TDateTime)",
              [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->SetTimeCorrection(c.Float(0)); })
      .Method("Function FakeNow : TDateTime", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<D>(s)->FakeNow()); })
      .Method("Function GetTempDir : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<D>(s)->GetTempDir()); })
      .Method("Function GetTempFilename( iExtension : string) : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<D>(s)->GetTempFilename(c.Text(0))); })
      .Method("Function GetCommandList : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<D>(s)->GetCommandList(), "IStrings"); })
      .Method("Function GetAudioDevices( iDeviceType : TAudioDeviceType) : IAudioDeviceList",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<D>(s)->GetAudioDevices(static_cast<TAudioDeviceType>(c.Int(0))), "IAudioDeviceList");
              })
      .Method("Function GetPlaybackDevices : IPlaybackDeviceList",
              ScriptApiInstanceService(&IInstanceData::GetPlaybackDevices, "IPlaybackDeviceList"))
      .Method("Function GetRecordDevices : IRecordDeviceList", ScriptApiInstanceService(&IInstanceData::GetRecordDevices, "IRecordDeviceList"))
      .Method("Function GetPlaybackRouting : IPlaybackAudioRouting",
              ScriptApiInstanceService(&IInstanceData::GetPlaybackRouting, "IPlaybackAudioRouting"))
      .Method("Function GetRecordRouting : IRecordAudioRouting",
              ScriptApiInstanceService(&IInstanceData::GetRecordRouting, "IRecordAudioRouting"))
      .Method("Function GetSystemLog : ISystemLog",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<D>(s)->GetSystemLog(), "ISystemLog"); })
      .Method("Function GetLogger : ILogger", ScriptApiInstanceService(&IInstanceData::GetLogger, "ILogger"))
      .Method("Function GetMessageDispatcher : IMessageDispatcher",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(std::make_shared<TScriptMessageDispatcher>(Self<D>(s)->GetMessageDispatcher()),
                                             "IMessageDispatcher");
              })
      .Method("Function GetAuthDatabaseConnection : ISQLConnection",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<D>(s)->GetAuthDatabaseConnection(), "ISQLConnection");
              })
      .Method("Function GetOnAir : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<D>(s)->GetOnAir()); })
      .Method("Procedure SetOnAir( iValue : boolean)", [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->SetOnAir(c.Bool(0)); })
      .Method("Procedure SetOnAirEx( iValue : boolean; iSource : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->SetOnAirEx(c.Bool(0), c.Text(1)); })
      .Gap("Procedure Initialize", lifetime)
      .Gap("Procedure Finalize", lifetime)
      .Gap("Procedure Startup", lifetime)
      .Gap("Procedure Shutdown", lifetime)
      .Method("Function GetSystemSampleRate : integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<D>(s)->GetSystemSampleRate()); })
      .Method("Function GetDefaultFadeDuration : TTimeValue",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<D>(s)->GetDefaultFadeDuration()); })
      .Method("Procedure SetDefaultFadeDuration( iValue : TTimeValue)",
              [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->SetDefaultFadeDuration(c.Float(0)); })
      .Method("Function GetEndMonDuration : TTimeValue",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<D>(s)->GetEndMonDuration()); })
      .Method("Procedure SetEndMonDuration( iValue : TTimeValue)",
              [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->SetEndMonDuration(c.Float(0)); })
      .Method("Function IncPFLCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<D>(s)->IncPFLCount()); })
      .Method("Function DecPFLCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<D>(s)->DecPFLCount()); })
      .Method("Function GetPFLCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<D>(s)->GetPFLCount()); })
      .Method("Function IncExtPFLCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<D>(s)->IncExtPFLCount()); })
      .Method("Function DecExtPFLCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<D>(s)->DecExtPFLCount()); })
      .Method("Function GetExtPFLCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<D>(s)->GetExtPFLCount()); })
      .Method("Procedure SendNetworkMessage( iType : string; iData : IPersistentStorage)",
              [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->SendNetworkMessage(c.Text(0), Arg<IPersistentStorage>(c, 1)); })
      .Done();
}

void AddPlayoutEngine(TScriptApiUnit& u) {
  u.Interface<IPlayoutEngine>("IPlayoutEngine", "IUpdateObject", IPlayoutEngine::IID.ToString())
      .Method("Function GetEventList : IEventList",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<IPlayoutEngine>(s)->GetEventList(), "IEventList"); })
      .Method("Procedure SaveEventList",
              [](TScriptObject& s, TNativeCall&) {
                if (!Self<IPlayoutEngine>(s)->SaveEventList())
                  throw script::EScriptException("Exception", "The scheduled events could not be saved");
              })
      .Method("Function GetPlaybackControlCount : integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<IPlayoutEngine>(s)->GetPlaybackControlCount()); })
      .Method("Function GetPlaybackControl( iIndex : integer) : IPlaybackControl",
              [](TScriptObject& s, TNativeCall& c) {
                IPlayoutEngine* engine = Self<IPlayoutEngine>(s);
                const int64_t index = c.Int(0);
                if (index < 0 || index >= engine->GetPlaybackControlCount())
                  throw script::EScriptException("ERangeError", "Invalid playlist " + std::to_string(index));
                c.Result = ScriptObjectValue(engine->GetPlaybackControl(static_cast<int>(index)), "IPlaybackControl");
              })
      .Method("Function GetCartwallControl : ICartwallControl",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<IPlayoutEngine>(s)->GetCartwallControl(), "ICartwallControl");
              })
      .Method("Function GetActivePlayers : IInterfaceList",
              [](TScriptObject& s, TNativeCall& c) {
                const auto players = Self<IPlayoutEngine>(s)->GetActivePlayers();
                c.Result = ScriptObjectValue(std::make_shared<TScriptApiInterfaceList>(std::vector<IInterfacePtr>(players.begin(), players.end())),
                                             "IInterfaceList");
              })
      .Done();
}

// The open array of section names that the "Ex" readers take.
std::vector<std::string> ScriptApiTexts(const Value& iArray) {
  std::vector<std::string> texts;
  if (iArray.p)
    for (const auto& e : iArray.Agg().v) texts.push_back(e.ToUtf8());
  return texts;
}

TFont& ScriptApiFont(TNativeCall& c, size_t i) {
  TFont* font = script::ScriptFontOf(c[i]);
  if (!font) throw script::EScriptException("EAccessViolation", "No font given");
  return *font;
}

void AddConfigValues(TScriptApiUnit& u) {
  using V = IConfigValues;
  const std::string arrays = "a list of strings as an array has no script form; ReadList and WriteList serve";
  u.Interface<V>("IConfigValues", "IStrings", V::IID.ToString())
      .Method("Function ReadString( iKey : string; iDefault : string) : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<V>(s)->ReadString(c.Text(0), c.Text(1))); })
      .Method("Function ReadPassword( iKey : string; iDefault : string) : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<V>(s)->ReadPassword(c.Text(0), c.Text(1))); })
      .Method("Function ReadInteger( iKey : string; iDefault : integer) : integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<V>(s)->ReadInteger(c.Text(0), static_cast<int>(c.Int(1)))); })
      .Method("Function ReadFloat( iKey : string; iDefault : double) : double",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<V>(s)->ReadFloat(c.Text(0), c.Float(1))); })
      .Method("Function ReadOnOff( iKey : string; iDefault : boolean) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<V>(s)->ReadOnOff(c.Text(0), c.Bool(1))); })
      .Method("Function ReadColor( iKey : string; iDefault : TColor) : TColor",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = Value::Int(Self<V>(s)->ReadColor(c.Text(0), static_cast<TColor>(c.Int(1))));
              })
      .Method("Procedure ReadFont( iFontID : string; iFont : TFont)",
              [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->ReadFont(c.Text(0), ScriptApiFont(c, 1)); })
      .Method("Function ReadList( iKey : string) : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<V>(s)->ReadList(c.Text(0)), "IStrings"); })
      .Gap("Procedure FilteredMethod_488F74D22531FF9D3C2E3F4852A07ABC", arrays)
      .Method("Function ReadNameValueList( iKey1, iKey2 : string) : IStrings",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<V>(s)->ReadNameValueList(c.Text(0), c.Text(1)), "IStrings");
              })
      .Method("Function ReadValues( iPrefix : string) : IConfigValues",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<V>(s)->ReadValues(c.Text(0)), "IConfigValues"); })
      .Method("Function ReadSubSection( iPrefix : string) : IConfigValuesList",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<V>(s)->ReadSubSection(c.Text(0)), "IConfigValuesList");
              })
      .Method("Procedure WriteString( iKey : string; iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->WriteString(c.Text(0), c.Text(1)); })
      .Method("Procedure WritePassword( iKey : string; iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->WritePassword(c.Text(0), c.Text(1)); })
      .Method("Procedure WriteInteger( iKey : string; iValue : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->WriteInteger(c.Text(0), static_cast<int>(c.Int(1))); })
      .Method("Procedure WriteFloat( iKey : string; iValue : double)",
              [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->WriteFloat(c.Text(0), c.Float(1)); })
      .Method("Procedure WriteOnOff( iKey : string; iValue : boolean)",
              [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->WriteOnOff(c.Text(0), c.Bool(1)); })
      .Method("Procedure WriteColor( iKey : string; iValue : TColor)",
              [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->WriteColor(c.Text(0), static_cast<TColor>(c.Int(1))); })
      .Method("Procedure WriteFont( iFontID : string; iFont : TFont; iIncludeColor : boolean)",
              [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->WriteFont(c.Text(0), ScriptApiFont(c, 1), c.Bool(2)); })
      .Method("Procedure WriteList( iKey : string; iList : IStrings)",
              [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->WriteList(c.Text(0), Arg<IStrings>(c, 1)); })
      .Gap("Procedure FilteredMethod_E0EB03C98FBD7F5B029DA7E6D361F0A4", arrays)
      .Method("Procedure WriteNameValueList( iKey1, iKey2 : string; iList : IStrings)",
              [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->WriteNameValueList(c.Text(0), c.Text(1), Arg<IStrings>(c, 2)); })
      .Method("Procedure WriteValues( iPrefix : string; iValues : IConfigValues)",
              [](TScriptObject& s, TNativeCall& c) {
                auto values = Arg<IConfigValues>(c, 1);
                if (!values) throw script::EScriptException("EAccessViolation", "No values given");
                Self<V>(s)->WriteValues(c.Text(0), values);
              })
      .Method("Procedure WriteSubSection( iPrefix : string; iValues : IConfigValuesList)",
              [](TScriptObject& s, TNativeCall& c) {
                auto values = Arg<IConfigValuesList>(c, 1);
                if (!values) throw script::EScriptException("EAccessViolation", "No values given");
                Self<V>(s)->WriteSubSection(c.Text(0), values);
              })
      .Method("Procedure DeleteKey( iKey : string)", [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->DeleteKey(c.Text(0)); })
      .Method("Procedure Merge( iOther : IStrings)", [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->Merge(Arg<IStrings>(c, 0)); })
      .Method("Function AsStrings : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<V>(s)->AsStrings(), "IStrings"); })
      .Method("Function This : IConfigValues",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<V>(s)->This(), "IConfigValues"); })
      .Done();
}

void AddConfigValuesList(TScriptApiUnit& u) {
  u.Interface<IConfigValuesList>("IConfigValuesList", "IInterfaceList", IConfigValuesList::IID.ToString())
      .Method("Function GetItem( iIndex : integer) : IConfigValues",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<IConfigValuesList>(s)->GetItem(static_cast<int>(c.Int(0))), "IConfigValues");
              })
      .Done();
}

void AddConfiguration(TScriptApiUnit& u) {
  using C = IConfiguration;
  // category, section and key first in every reader and writer
  auto text = [](TNativeCall& c, size_t i) { return c.Text(i); };
  u.Interface<C>("IConfiguration", "", C::IID.ToString())
      .Method("Function ConfigExists( iCategory : string) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<C>(s)->ConfigExists(c.Text(0))); })
      .Method("Function SectionExists( iCategory, iSection : string) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<C>(s)->SectionExists(c.Text(0), c.Text(1))); })
      .Method("Function ReadString( iCategory : string; iSection, iKey : string; iDefault : string) : string",
              [text](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<C>(s)->ReadString(text(c, 0), text(c, 1), text(c, 2), text(c, 3))); })
      .Method("Function ReadStringEx( iCategory : string; iSections : array of string; iKey : string; iDefault : string) : string",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = Str(Self<C>(s)->ReadStringEx(c.Text(0), ScriptApiTexts(c[1]), c.Text(2), c.Text(3)));
              })
      .Method("Function ReadStringSafe( iCategory : string; iSection, iKey : string; iDefault : string) : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<C>(s)->ReadStringSafe(c.Text(0), c.Text(1), c.Text(2), c.Text(3))); })
      .Method("Procedure WriteString( iCategory : string; iSection, iKey : string; iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->WriteString(c.Text(0), c.Text(1), c.Text(2), c.Text(3)); })
      .Method("Function ReadInteger( iCategory : string; iSection, iKey : string; iDefault : integer) : integer",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = Value::Int(Self<C>(s)->ReadInteger(c.Text(0), c.Text(1), c.Text(2), static_cast<int>(c.Int(3))));
              })
      .Method("Function ReadIntegerEx( iCategory : string; iSections : array of string; iKey : string; iDefault : integer) : integer",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = Value::Int(Self<C>(s)->ReadIntegerEx(c.Text(0), ScriptApiTexts(c[1]), c.Text(2), static_cast<int>(c.Int(3))));
              })
      .Method("Procedure WriteInteger( iCategory : string; iSection, iKey : string; iValue : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->WriteInteger(c.Text(0), c.Text(1), c.Text(2), static_cast<int>(c.Int(3))); })
      .Method("Function ReadPassword( iCategory : string; iSection, iKey : string; iDefault : string) : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<C>(s)->ReadPassword(c.Text(0), c.Text(1), c.Text(2), c.Text(3))); })
      .Method("Procedure WritePassword( iCategory : string; iSection, iKey : string; iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->WritePassword(c.Text(0), c.Text(1), c.Text(2), c.Text(3)); })
      .Method("Function ReadFloat( iCategory : string; iSection, iKey : string; iDefault : double) : double",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<C>(s)->ReadFloat(c.Text(0), c.Text(1), c.Text(2), c.Float(3))); })
      .Method("Function ReadFloatEx( iCategory : string; iSections : array of string; iKey : string; iDefault : double) : double",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = Value::Float(Self<C>(s)->ReadFloatEx(c.Text(0), ScriptApiTexts(c[1]), c.Text(2), c.Float(3)));
              })
      .Method("Procedure WriteFloat( iCategory : string; iSection, iKey : string; iValue : double)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->WriteFloat(c.Text(0), c.Text(1), c.Text(2), c.Float(3)); })
      .Method("Function ReadOnOff( iCategory : string; iSection, iKey : string; iDefault : boolean) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<C>(s)->ReadOnOff(c.Text(0), c.Text(1), c.Text(2), c.Bool(3))); })
      .Method("Function ReadOnOffEx( iCategory : string; iSections : array of string; iKey : string; iDefault : boolean) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = Value::Bool(Self<C>(s)->ReadOnOffEx(c.Text(0), ScriptApiTexts(c[1]), c.Text(2), c.Bool(3)));
              })
      .Method("Procedure WriteOnOff( iCategory : string; iSection, iKey : string; iValue : boolean)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->WriteOnOff(c.Text(0), c.Text(1), c.Text(2), c.Bool(3)); })
      .Method("Function ReadColor( iCategory : string; iSection, iKey : string; iDefault : TColor) : TColor",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = Value::Int(Self<C>(s)->ReadColor(c.Text(0), c.Text(1), c.Text(2), static_cast<TColor>(c.Int(3))));
              })
      .Method("Function ReadColorEx( iCategory : string; iSections : array of string; iKey : string; iDefault : TColor) : TColor",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = Value::Int(Self<C>(s)->ReadColorEx(c.Text(0), ScriptApiTexts(c[1]), c.Text(2), static_cast<TColor>(c.Int(3))));
              })
      .Method("Procedure WriteColor( iCategory : string; iSection, iKey : string; iValue : TColor)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->WriteColor(c.Text(0), c.Text(1), c.Text(2), static_cast<TColor>(c.Int(3))); })
      .Method("Procedure ReadFont( iCategory : string; iSection, iFontID : string; iFont : TFont)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->ReadFont(c.Text(0), c.Text(1), c.Text(2), ScriptApiFont(c, 3)); })
      .Method("Procedure ReadFontEx( iCategory : string; iSections : array of string; iFontID : string; iFont : TFont)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->ReadFontEx(c.Text(0), ScriptApiTexts(c[1]), c.Text(2), ScriptApiFont(c, 3)); })
      .Method("Procedure WriteFont( iCategory : string; iSection, iFontID : string; iFont : TFont; iIncludeColor : boolean)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->WriteFont(c.Text(0), c.Text(1), c.Text(2), ScriptApiFont(c, 3), c.Bool(4)); })
      .Method("Function ReadSectionValues( iCategory : string; iSection : string) : IConfigValues",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<C>(s)->ReadSectionValues(c.Text(0), c.Text(1)), "IConfigValues");
              })
      .Method("Procedure WriteSectionValues( iCategory : string; iSection : string; iValues : IStrings)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->WriteSectionValues(c.Text(0), c.Text(1), Arg<IStrings>(c, 2)); })
      .Method("Procedure AppendSectionValues( iCategory : string; iSection : string; iValues : IStrings)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->AppendSectionValues(c.Text(0), c.Text(1), Arg<IStrings>(c, 2)); })
      .Method("Function ReadSectionValuesEx( iCategory : string; iSections : array of string) : IConfigValues",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<C>(s)->ReadSectionValuesEx(c.Text(0), ScriptApiTexts(c[1])), "IConfigValues");
              })
      .Method("Function ReadSectionItems( iCategory : string; iSection : string) : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<C>(s)->ReadSectionItems(c.Text(0), c.Text(1)), "IStrings"); })
      .Method("Procedure WriteSectionItems( iCategory : string; iSection : string; iValues : IStrings)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->WriteSectionItems(c.Text(0), c.Text(1), Arg<IStrings>(c, 2)); })
      .Method("Function GetSections( iCategory : string) : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<C>(s)->GetSections(c.Text(0)), "IStrings"); })
      .Method("Procedure EraseSection( iCategory : string; iSection : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->EraseSection(c.Text(0), c.Text(1)); })
      .Method("Procedure EraseCategory( iCategory : string)", [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->EraseCategory(c.Text(0)); })
      .Method("Function ReadMultiSectionValues( iCategory : string; iPrefix : string) : IConfigValuesList",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<C>(s)->ReadMultiSectionValues(c.Text(0), c.Text(1)), "IConfigValuesList");
              })
      .Method("Procedure WriteMultiSectionValues( iCategory : string; iPrefix : string; iValues : IConfigValuesList)",
              [](TScriptObject& s, TNativeCall& c) {
                auto values = Arg<IConfigValuesList>(c, 2);
                if (!values) throw script::EScriptException("EAccessViolation", "No values given");
                Self<C>(s)->WriteMultiSectionValues(c.Text(0), c.Text(1), values);
              })
      .Method("Procedure DeleteKey( iCategory : string; iSection : string; iKey : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->DeleteKey(c.Text(0), c.Text(1), c.Text(2)); })
      .Method("Procedure Flush", [](TScriptObject& s, TNativeCall&) { Self<C>(s)->Flush(); })
      .Method("Procedure ReleaseFile( iCategory : string)", [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->ReleaseFile(c.Text(0)); })
      .Method("Procedure ReleaseAllFiles", [](TScriptObject& s, TNativeCall&) { Self<C>(s)->ReleaseAllFiles(); })
      .Done();
}

void AddDeviceInterfaces(TScriptApiUnit& u) {
  u.Interface<IMixer>("IMixer", "", IMixer::IID.ToString())
      .Method("Function GetProductName : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<IMixer>(s)->GetProductName()); })
      .Method("Function GetDestinationCount : integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<IMixer>(s)->GetDestinationCount()); })
      .Method("Procedure Mute( iDestination, iConnection : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<IMixer>(s)->Mute(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1))); })
      .Method("Procedure Unmute( iDestination, iConnection : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<IMixer>(s)->Unmute(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1))); })
      .Method("Function IsMuted( iDestination, iConnection : integer) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = Value::Bool(Self<IMixer>(s)->IsMuted(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1))));
              })
      .Method("Procedure GetVolume( iDestination, iConnection : integer; var oLeft, oRight : integer)",
              [](TScriptObject& s, TNativeCall& c) {
                int left = 0, right = 0;
                Self<IMixer>(s)->GetVolume(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1)), left, right);
                c[2] = Value::Int(left);
                c[3] = Value::Int(right);
              })
      .Method("Procedure SetVolume( iDestination, iConnection : integer; iLeft, iRight : integer)",
              [](TScriptObject& s, TNativeCall& c) {
                Self<IMixer>(s)->SetVolume(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1)), static_cast<int>(c.Int(2)),
                                           static_cast<int>(c.Int(3)));
              })
      .Done();

  u.Interface<ISerialPortManager>("ISerialPortManager", "", ISerialPortManager::IID.ToString())
      .Method("Function GetPortList : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<ISerialPortManager>(s)->GetPortList(), "IStrings"); })
      .Method("Function GetPort( iName : string) : IComPort",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<ISerialPortManager>(s)->GetPort(c.Text(0)), "IComPort"); })
      .Done();

  u.Interface<IComPort>("IComPort", "IObservable", IComPort::IID.ToString())
      .Method("Procedure SetParameters( iBaudRate : integer; iByteSize : byte; iParity : char; iStopBits : Single)",
              [](TScriptObject& s, TNativeCall& c) {
                const std::string parity = c.Text(2);
                Self<IComPort>(s)->SetParameters(static_cast<int>(c.Int(0)), static_cast<uint8_t>(c.Int(1)), parity.empty() ? 'N' : parity[0],
                                                 static_cast<float>(c.Float(3)));
              })
      .Method("Procedure SetRxBuffer( iSize : integer)", [](TScriptObject& s, TNativeCall& c) { Self<IComPort>(s)->SetRxBuffer(static_cast<int>(c.Int(0))); })
      .Method("Procedure SetTxBuffer( iSize : integer)", [](TScriptObject& s, TNativeCall& c) { Self<IComPort>(s)->SetTxBuffer(static_cast<int>(c.Int(0))); })
      .Method("Procedure Open", [](TScriptObject& s, TNativeCall&) { Self<IComPort>(s)->Open(); })
      .Method("Procedure Close", [](TScriptObject& s, TNativeCall&) { Self<IComPort>(s)->Close(); })
      // the bytes as the script holds them: an AnsiString's bytes stay bytes
      .Method("Procedure SendStr( const Tx : AnsiString)", [](TScriptObject& s, TNativeCall& c) { Self<IComPort>(s)->SendStr(c.Text(0)); })
      .Method("Function GetPort : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<IComPort>(s)->GetPort()); })
      .Method("Procedure SetDTR( iValue : boolean)", [](TScriptObject& s, TNativeCall& c) { Self<IComPort>(s)->SetDTR(c.Bool(0)); })
      .Done();
}

void AddAlbumArtService(TScriptApiUnit& u) {
  u.Interface<IAlbumArtService>("IAlbumArtService", "", IAlbumArtService::IID.ToString())
      .Method("Function ExtractArtwork( const iFilename : string; out oMimeType : string; out oData : TBytes) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                std::string mime;
                std::vector<uint8_t> data;
                const bool found = Self<IAlbumArtService>(s)->ExtractArtwork(ScriptApiPath(c, 0), mime, data);
                c[1] = Str(mime);
                Value bytes;
                bytes.k = script::VKind::Agg;
                auto elements = std::make_shared<script::AggObj>();
                for (uint8_t b : data) elements->v.push_back(Value::Int(b));
                bytes.p = std::move(elements);
                c[2] = std::move(bytes);
                c.Result = Value::Bool(found);
              })
      .Done();
}

}  // namespace

std::shared_ptr<TScriptObject> TScriptInterfaceObject::QueryInterface(std::string_view iGuid) {
  auto& casts = ScriptApiCasts();
  auto it = casts.find(std::string(iGuid));
  if (it == casts.end()) return TScriptObject::QueryInterface(iGuid);
  if (!it->second.Cast(fObject)) return nullptr;
  return std::make_shared<TScriptInterfaceObject>(fObject, it->second.TypeName);
}

Value ScriptObjectValue(const IInterfacePtr& iObject, const std::string& iTypeName) {
  if (!iObject) return Value::Obj(nullptr);
  return Value::Obj(std::make_shared<TScriptInterfaceObject>(iObject, iTypeName));
}

IInterfacePtr ScriptObjectOf(const Value& iValue) {
  if (!iValue.p) return nullptr;
  auto* holder = dynamic_cast<TScriptInterfaceObject*>(static_cast<TScriptObject*>(iValue.p.get()));
  return holder ? holder->Object() : nullptr;
}

std::string ScriptFilePath(const std::string& iScriptFile, const std::string& iName) {
  const std::filesystem::path name(iName);
  if (iName.empty() || name.is_absolute() || iScriptFile.empty()) return iName;
  return (std::filesystem::path(iScriptFile).parent_path() / name).lexically_normal().string();
}

const std::vector<TScriptApiGap>& ScriptApiGaps() {
  ScriptApiImports();
  return MutableGaps();
}

const std::vector<TScriptApiInterface>& ScriptApiInterfaces() {
  ScriptApiImports();
  return MutableInterfaces();
}

void TScriptBrackets::Opened(const IInterfacePtr& iObject, TKind iKind) { fOpen.push_back({iObject, iKind}); }

bool TScriptBrackets::Closed(const IInterfacePtr& iObject, TKind iKind) {
  for (auto it = fOpen.rbegin(); it != fOpen.rend(); ++it)
    if (it->Object == iObject && it->Kind == iKind) {
      fOpen.erase(std::next(it).base());
      return true;
    }
  return false;
}

size_t TScriptBrackets::CloseAll() {
  size_t closed = 0;
  while (!fOpen.empty()) {
    TBracket b = std::move(fOpen.back());
    fOpen.pop_back();
    if (b.Kind == bkMessages) {
      if (auto receiver = std::dynamic_pointer_cast<INotifiedMessageReceiver>(b.Object)) {
        ++closed;
        try {
          receiver->EndProcessMessages();
        } catch (const std::exception&) {
        }
      }
      continue;
    }
    auto object = std::dynamic_pointer_cast<IUpdateObject>(b.Object);
    auto list = object ? nullptr : std::dynamic_pointer_cast<IStrings>(b.Object);
    if (!object && !list) {
      if (ScriptApiUnlockList(b.Object) || ScriptApiReleaseLock(b.Object)) ++closed;
      continue;
    }
    ++closed;
    // a change handler that throws while closing must not leave the brackets below open
    try {
      if (object && b.Kind == bkUpdate) object->EndUpdate();
      else if (object) object->EndRead();
      else if (b.Kind == bkUpdate) list->EndWrite();
      else list->EndRead();
    } catch (const std::exception&) {
    }
  }
  return closed;
}

TScriptBrackets* CurrentScriptBrackets() { return tScriptApiBrackets; }

void ClearScriptRESTError() { tScriptApiRESTError.reset(); }
std::optional<TScriptRESTError> TakeScriptRESTError() { return std::exchange(tScriptApiRESTError, std::nullopt); }

TScriptBracketsScope::TScriptBracketsScope(TScriptBrackets& iBrackets) : fSaved(tScriptApiBrackets) {
  tScriptApiBrackets = &iBrackets;
}
TScriptBracketsScope::~TScriptBracketsScope() { tScriptApiBrackets = fSaved; }

namespace {

// A text property's getter and setter as script methods.
template <class I>
script::TNativeMethod ScriptApiTextGetter(std::string (I::*iGet)()) {
  return [iGet](TScriptObject& s, TNativeCall& c) { c.Result = Str((Self<I>(s)->*iGet)()); };
}

template <class I>
script::TNativeMethod ScriptApiTextSetter(void (I::*iSet)(const std::string&)) {
  return [iSet](TScriptObject& s, TNativeCall& c) { (Self<I>(s)->*iSet)(c.Text(0)); };
}

// A kind the system does not make: declared so that scripts naming it compile,
// while no object answers a cast to it.
TScriptApiUnit& ScriptApiAbsentKind(TScriptApiUnit& u, const char* iName, const char* iParent, const char* iGuid) {
  u.Interface<IInterface>(iName, iParent, iGuid);
  ScriptApiCasts()[iGuid].Cast = [](const IInterfacePtr&) -> IInterfacePtr { return nullptr; };
  return u;
}

// An integer property's getter and setter as script methods.
template <class I>
std::pair<script::TNativeMethod, script::TNativeMethod> ScriptApiIntProperty(int (I::*iGet)(), void (I::*iSet)(int)) {
  return {[iGet](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int((Self<I>(s)->*iGet)()); },
          [iSet](TScriptObject& s, TNativeCall& c) { (Self<I>(s)->*iSet)(static_cast<int>(c.Int(0))); }};
}

// The preparation steps of items made from files, named by the item kinds and the factory.

// The advertising block an ad container holds, shared by both ad containers and their common interface.
template <class I>
TScriptApiUnit& ScriptApiAdMethods(TScriptApiUnit& u) {
  auto text = [](std::string (IAdContainer::*iGet)()) {
    return [iGet](TScriptObject& s, TNativeCall& c) { c.Result = Str((Self<I>(s)->*iGet)()); };
  };
  auto setText = [](void (IAdContainer::*iSet)(const std::string&)) {
    return [iSet](TScriptObject& s, TNativeCall& c) { (Self<I>(s)->*iSet)(c.Text(0)); };
  };
  return u.Method("Function GetAdDatabase : string", text(&IAdContainer::GetAdDatabase))
      .Method("Procedure SetAdDatabase( const iValue : string)", setText(&IAdContainer::SetAdDatabase))
      .Method("Function GetAdStation : string", text(&IAdContainer::GetAdStation))
      .Method("Procedure SetAdStation( const iValue : string)", setText(&IAdContainer::SetAdStation))
      .Method("Function GetAdSlot : TDateTime", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<I>(s)->GetAdSlot()); })
      .Method("Procedure SetAdSlot( iValue : TDateTime)", [](TScriptObject& s, TNativeCall& c) { Self<I>(s)->SetAdSlot(c.Float(0)); })
      .Method("Function GetAdBlock : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<I>(s)->GetAdBlock()); })
      .Method("Procedure SetAdBlock( iValue : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<I>(s)->SetAdBlock(static_cast<int>(c.Int(0))); });
}

template <class I>
TScriptApiUnit& ScriptApiRegionMappingMethods(TScriptApiUnit& u) {
  return u.Method("Function GetRegionMapping : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<I>(s)->GetRegionMapping()); })
      .Method("Procedure SetRegionMapping( const iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<I>(s)->SetRegionMapping(c.Text(0)); });
}

// The item kinds the factory hands out, ahead of the modules' units, which name some of them.
void AddItemKinds(TScriptApiUnit& u) {
  auto playlist = [](IPlaylistPtr (*iGet)(TScriptObject&)) {
    return [iGet](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(iGet(s), "IPlaylist"); };
  };

  const char* noInline = "the system keeps no item with its audio inline, so no object answers a cast to this kind";
  ScriptApiAbsentKind(u, "IInlineFilePlaylistItem", "IPlaylistItem", "{99310CE4-858F-4421-BDD8-8C404EAE5D6A}")
      .Gap("Function GetOriginalFilename : string", noInline)
      .Gap("Procedure SetOriginalFilename( const iValue : string)", noInline)
      .Gap("Procedure SaveToMIF( const iFilename : string)", noInline)
      .Done();

  using S = IStreamPlaylistItem;
  auto [getTimeout, setTimeout] = ScriptApiIntProperty<S>(&S::GetTimeout, &S::SetTimeout);
  auto [getFadeIn, setFadeIn] = ScriptApiIntProperty<S>(&S::GetFadeIn, &S::SetFadeIn);
  auto [getSilence, setSilence] = ScriptApiIntProperty<S>(&S::GetSilenceDetection, &S::SetSilenceDetection);
  u.Interface<S>("IStreamPlaylistItem", "IPlaylistItem", ScriptApiKindGUID<S, IPlaylistItem>("{28C7BE03-FD3C-496B-A39A-6B38073A36B7}"))
      .Method("Function GetURL : string", ScriptApiTextGetter<S>(&S::GetURL))
      .Method("Procedure SetURL( const iValue : string)", ScriptApiTextSetter<S>(&S::SetURL))
      .Method("Function GetTimeout : integer", getTimeout)
      .Method("Procedure SetTimeout( iValue : integer)", setTimeout)
      .Method("Function GetFadeIn : integer", getFadeIn)
      .Method("Procedure SetFadeIn( iValue : integer)", setFadeIn)
      .Method("Function GetSilenceDetection : integer", getSilence)
      .Method("Procedure SetSilenceDetection( iValue : integer)", setSilence)
      .Done();
  ScriptApiMarkerKind<IInfiniteStreamPlaylistItem, S>(u, "IInfiniteStreamPlaylistItem", "IStreamPlaylistItem", "{B12F4150-E00D-43C6-A40B-AB03F62DAA0B}");
  ScriptApiMarkerKind<IFiniteStreamPlaylistItem, S>(u, "IFiniteStreamPlaylistItem", "IStreamPlaylistItem", "{BF540D4D-7900-4D94-9F2E-33BCE0B91CB4}");

  using L = ILiveFeedPlaylistItem;
  auto [getInput, setInput] = ScriptApiIntProperty<L>(&L::GetRecordDeviceIndex, &L::SetRecordDeviceIndex);
  auto [getLiveFadeIn, setLiveFadeIn] = ScriptApiIntProperty<L>(&L::GetFadeIn, &L::SetFadeIn);
  auto [getLiveSilence, setLiveSilence] = ScriptApiIntProperty<L>(&L::GetSilenceDetection, &L::SetSilenceDetection);
  u.Interface<L>("ILiveFeedPlaylistItem", "IPlaylistItem", ScriptApiKindGUID<L, IPlaylistItem>("{CBBA453B-731C-4B88-A9F5-D27D370217EC}"))
      .Method("Function GetRecordDeviceIndex : integer", getInput)
      .Method("Procedure SetRecordDeviceIndex( iValue : integer)", setInput)
      .Method("Function GetDelay : TTimeValue", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<L>(s)->GetDelay()); })
      .Method("Procedure SetDelay( iValue : TTimeValue)", [](TScriptObject& s, TNativeCall& c) { Self<L>(s)->SetDelay(c.Float(0)); })
      .Method("Function GetFadeIn : integer", getLiveFadeIn)
      .Method("Procedure SetFadeIn( iValue : integer)", setLiveFadeIn)
      .Method("Function GetSilenceDetection : integer", getLiveSilence)
      .Method("Procedure SetSilenceDetection( iValue : integer)", setLiveSilence)
      .Done();
  ScriptApiMarkerKind<IInfiniteLiveFeedPlaylistItem, L>(u, "IInfiniteLiveFeedPlaylistItem", "ILiveFeedPlaylistItem",
                                                        "{92B97CD3-9E13-4E80-9C08-020AA8170873}");
  ScriptApiMarkerKind<IFiniteLiveFeedPlaylistItem, L>(u, "IFiniteLiveFeedPlaylistItem", "ILiveFeedPlaylistItem",
                                                      "{0E71E372-2237-47E3-8885-539EB15E3F6F}");

  using CL = IContainerLikePlaylistItem;
  u.Interface<CL>("IContainerLikePlaylistItem", "IPlaylistItem", ScriptApiKindGUID<CL, IPlaylistItem>(""))
      .Method("Function GetPlaylist : IPlaylist", playlist([](TScriptObject& s) { return Self<CL>(s)->GetPlaylist(); }))
      .Done();
  ScriptApiMarkerKind<IEmbeddedPlaylistPlaylistItem, CL>(u, "IEmbeddedPlaylistPlaylistItem", "IContainerLikePlaylistItem",
                                                         "{D955171A-9BA5-4A8E-8E42-9E2B8773AAAF}");

  using A = IAggregatedPlaylistItem;
  u.Interface<A>("IAggregatedPlaylistItem", "IPlaylistItem", A::IID.ToString())
      .Method("Function GetMultiPlaylist( iBlacklist : IPlaylist; out oErrorCount : integer) : IMultiPlaylist",
              [](TScriptObject& s, TNativeCall& c) {
                int errors = 0;
                c.Result = ScriptObjectValue(Self<A>(s)->GetMultiPlaylist(Arg<IPlaylist>(c, 0), errors), "IMultiPlaylist");
                c[1] = Value::Int(errors);
              })
      .Method("Function GetCachedMultiPlaylist : IMultiPlaylist",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<A>(s)->GetCachedMultiPlaylist(), "IMultiPlaylist"); })
      .Method("Function IsContentEmpty : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<A>(s)->IsContentEmpty()); })
      .Done();
  using SA = ISinglePlaylistAggregatedPlaylistItem;
  u.Interface<SA>("ISinglePlaylistAggregatedPlaylistItem", "IAggregatedPlaylistItem", ScriptApiKindGUID<SA, A>(""))
      .Method("Function GetPlaylist : IPlaylist", playlist([](TScriptObject& s) { return Self<SA>(s)->GetPlaylist(); }))
      .Done();

  using C = IContainerPlaylistItem;
  u.Interface<C>("IContainerPlaylistItem", "IAggregatedPlaylistItem", ScriptApiKindGUID<C, A>(""))
      .Method("Function GetPlaylist : IPlaylist", playlist([](TScriptObject& s) { return Self<C>(s)->GetPlaylist(); }))
      .Method("Function GetInnerFadeDuration : TTimeValue",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<C>(s)->GetInnerFadeDuration()); })
      .Method("Procedure SetInnerFadeDuration( iValue : TTimeValue)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetInnerFadeDuration(c.Float(0)); })
      .Done();
  ScriptApiMarkerKind<IHookContainerPlaylistItem, C>(u, "IHookContainerPlaylistItem", "IContainerPlaylistItem", "");
  using H = IAutoHookContainerPlaylistItem;
  u.Interface<H>("IAutoHookContainerPlaylistItem", "IContainerPlaylistItem", ScriptApiKindGUID<H, C>(""))
      .Method("Function GetCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<H>(s)->GetCount()); })
      .Method("Procedure SetCount( iValue : integer)", [](TScriptObject& s, TNativeCall& c) { Self<H>(s)->SetCount(static_cast<int>(c.Int(0))); })
      .Method("Procedure SetCurrentItems( iItems : IPlaylist)",
              [](TScriptObject& s, TNativeCall& c) { Self<H>(s)->SetCurrentItems(Arg<IPlaylist>(c, 0)); })
      .Done();
  ScriptApiMarkerKind<IAutoHookContainerMarkerPlaylistItem, IPlaylistItem>(u, "IAutoHookContainerMarkerPlaylistItem", "IPlaylistItem", "");

  using R = IRegionContainerPlaylistItem;
  // the script narrows a byte argument itself
  auto region = [](TNativeCall& c) { return static_cast<uint8_t>(c.Int(0)); };
  u.Interface<R>("IRegionContainerPlaylistItem", "IAggregatedPlaylistItem", ScriptApiKindGUID<R, A>(""))
      .Method("Function HasContent( iRegion : byte) : boolean",
              [region](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<R>(s)->HasContent(region(c))); })
      .Method("Function GetContent( iRegion : byte) : IPlaylist",
              [region](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<R>(s)->GetContent(region(c)), "IPlaylist"); })
      .Method("Function GetAutoFillMethod : TAutoFillMethod",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<R>(s)->GetAutoFillMethod()); })
      .Method("Procedure SetAutoFillMethod( iValue : TAutoFillMethod)",
              [](TScriptObject& s, TNativeCall& c) { Self<R>(s)->SetAutoFillMethod(static_cast<TAutoFillMethod>(c.Int(0))); })
      .Method("Function GetFiller : IPlaylistItem",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<R>(s)->GetFiller(), "IPlaylistItem"); })
      .Method("Procedure SetFiller( iValue : IPlaylistItem)",
              [](TScriptObject& s, TNativeCall& c) { Self<R>(s)->SetFiller(Arg<IPlaylistItem>(c, 0)); })
      .Done();

  using AC = IAdContainerPlaylistItem;
  ScriptApiRegionMappingMethods<AC>(ScriptApiAdMethods<AC>(u.Interface<AC>("IAdContainerPlaylistItem", "IContainerPlaylistItem",
                                                                         ScriptApiKindGUID<AC, C>(""))))
      .Done();
  using AR = IAdRegionContainerPlaylistItem;
  ScriptApiRegionMappingMethods<AR>(ScriptApiAdMethods<AR>(u.Interface<AR>("IAdRegionContainerPlaylistItem", "IRegionContainerPlaylistItem",
                                                                         ScriptApiKindGUID<AR, R>("{590E6EE7-0E5A-4820-8C02-67B7F4338C74}"))))
      .Done();
  ScriptApiAdMethods<IAdContainer>(u.Interface<IAdContainer>("IAdContainer", "", IAdContainer::IID.ToString())).Done();

  using MT = IMultiTrackContainerPlaylistItem;
  u.Interface<MT>("IMultiTrackContainerPlaylistItem", "IPlaylistItem",
                  ScriptApiKindGUID<MT, IPlaylistItem>("{EC9274F3-C7CC-45B4-AD20-90C67217AB83}"))
      .Method("Function GetPlaylist : IMultiPlaylist",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<MT>(s)->GetPlaylist(), "IMultiPlaylist"); })
      .Done();

  using N = INewsContainerPlaylistItem;
  u.Interface<N>("INewsContainerPlaylistItem", "IPlaylistItem", ScriptApiKindGUID<N, IPlaylistItem>("{B9C70A92-203F-4FDA-92AB-363356D4E6D4}"))
      .Method("Function GetContent : IPlaylist", playlist([](TScriptObject& s) { return Self<N>(s)->GetContent(); }))
      .Method("Function GetItem( iRole : TNewsContainerItemRole) : IPlaylistItem",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<N>(s)->GetItem(static_cast<TNewsContainerItemRole>(c.Int(0))), "IPlaylistItem");
              })
      .Method("Procedure SetItem( iRole : TNewsContainerItemRole; iValue : IPlaylistItem)",
              [](TScriptObject& s, TNativeCall& c) {
                Self<N>(s)->SetItem(static_cast<TNewsContainerItemRole>(c.Int(0)), Arg<IPlaylistItem>(c, 1));
              })
      .Done();

  using AF = IAutoFileContainerPlaylistItem;
  auto [getItemCount, setItemCount] = ScriptApiIntProperty<AF>(&AF::GetItemCount, &AF::SetItemCount);
  u.Interface<AF>("IAutoFileContainerPlaylistItem", "IPlaylistItem",
                  ScriptApiKindGUID<AF, IPlaylistItem>("{6BB1674A-C34D-428B-9F93-82C5C959E67E}"))
      .Method("Function GetFolder : string", ScriptApiTextGetter<AF>(&AF::GetFolder))
      .Method("Procedure SetFolder( iValue : string)", ScriptApiTextSetter<AF>(&AF::SetFolder))
      .Method("Function GetPattern : string", ScriptApiTextGetter<AF>(&AF::GetPattern))
      .Method("Procedure SetPattern( iValue : string)", ScriptApiTextSetter<AF>(&AF::SetPattern))
      .Method("Function GetItemCount : integer", getItemCount)
      .Method("Procedure SetItemCount( iValue : integer)", setItemCount)
      .Method("Function GetSortKey : TFileSortKey", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<AF>(s)->GetSortKey()); })
      .Method("Procedure SetSortKey( iValue : TFileSortKey)",
              [](TScriptObject& s, TNativeCall& c) { Self<AF>(s)->SetSortKey(static_cast<TFileSortKey>(c.Int(0))); })
      .Method("Function GetSortOrder : TFileSortOrder",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<AF>(s)->GetSortOrder()); })
      .Method("Procedure SetSortOrder( iValue : TFileSortOrder)",
              [](TScriptObject& s, TNativeCall& c) { Self<AF>(s)->SetSortOrder(static_cast<TFileSortOrder>(c.Int(0))); })
      .Method("Function GetImportTasks : TFileImportTasks",
              [](TScriptObject& s, TNativeCall& c) { c.Result = script::SetValue(Self<AF>(s)->GetImportTasks()); })
      .Method("Procedure SetImportTasks( iValue : TFileImportTasks)",
              [](TScriptObject& s, TNativeCall& c) { Self<AF>(s)->SetImportTasks(script::SetArg<TFileImportTask>(c[0])); })
      .Done();

  ScriptApiMarkerKind<IDummyPlaylistItem, IPlaylistItem>(u, "IDummyPlaylistItem", "IPlaylistItem", "{937AC7C0-7DF0-412F-B300-B25C1FFAF8AC}");
  ScriptApiMarkerKind<IErrorPlaylistItem, IPlaylistItem>(u, "IErrorPlaylistItem", "IPlaylistItem", "{5079496F-0B7A-4D30-8933-CE61B528586F}");
  using K = ICommandPlaylistItem;
  u.Interface<K>("ICommandPlaylistItem", "IPlaylistItem", ScriptApiKindGUID<K, IPlaylistItem>("{6D6142AF-F2AC-48DE-B1DC-05111AAD3F55}"))
      .Method("Function GetCommand : string", ScriptApiTextGetter<K>(&K::GetCommand))
      .Method("Procedure SetCommand( const iValue : string)", ScriptApiTextSetter<K>(&K::SetCommand))
      .Done();
  ScriptApiMarkerKind<IBreakPlaylistItem, IPlaylistItem>(u, "IBreakPlaylistItem", "IPlaylistItem", "{A6E3D102-04E5-4DAA-8C63-47CFDD8612E1}");
  ScriptApiMarkerKind<ISilencePlaylistItem, IPlaylistItem>(u, "ISilencePlaylistItem", "IPlaylistItem", "{45F13967-96DF-43BA-BD16-5D5D20B26982}");
  ScriptApiMarkerKind<IInfiniteSilencePlaylistItem, IPlaylistItem>(u, "IInfiniteSilencePlaylistItem", "IPlaylistItem",
                                                                   "{4BC4B46B-2B61-4257-BEE4-ADCA986BAF6F}");
  // an item made from a playlist file is an embedded playlist, and no item is a stub of another
  ScriptApiAbsentKind(u, "IPlaylistFilePlaylistItem", "IPlaylistItem", "{E1B42061-0491-4F7A-8915-0D0D05C945C5}").Done();
  ScriptApiAbsentKind(u, "IStubPlaylistItem", "", "{3F827276-8817-445E-9807-3021C9C1C31C}").Done();
  // the kinds offered for insertion into playlists
  u.Interface<IAddablePlaylistItem>("IAddablePlaylistItem", "IPlaylistItem", "{D74131BA-3E15-4E0E-98DA-53792C55F130}").Done();
}

// What a playlist keeps beside each of its items, after the list metadata it extends.
void AddItemMetadata(TScriptApiUnit& u) {
  using P = IPersistentPlaylistItemMetadata;
  // neither metadata interface has an ID of its own in the program: the script's are these
  u.Interface<P>("IPersistentPlaylistItemMetadata", "ISerializableListMetadata", "{262A2ECF-5E3A-4642-9677-B89A8E8368C3}")
      .Method("Function GetUniqueID : string", ScriptApiTextGetter<P>(&P::GetUniqueID))
      .Method("Procedure SetUniqueID( const iValue : string)", ScriptApiTextSetter<P>(&P::SetUniqueID))
      .Method("Function GetState : TPlaylistItemState", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<P>(s)->GetState()); })
      .Method("Procedure SetState( iValue : TPlaylistItemState)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetState(static_cast<TPlaylistItemState>(c.Int(0))); })
      .Method("Function GetFlags : TPlaylistItemFlags", [](TScriptObject& s, TNativeCall& c) { c.Result = script::SetValue(Self<P>(s)->GetFlags()); })
      .Method("Procedure SetFlags( iValue : TPlaylistItemFlags)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetFlags(script::SetArg<TPlaylistItemFlag>(c[0])); })
      .Done();
  using M = IPlaylistItemMetadata;
  u.Interface<M>("IPlaylistItemMetadata", "IPersistentPlaylistItemMetadata", "{F9D977A2-E8FC-496C-86BB-413D42D6A487}")
      .Method("Function GetStatusFlags : TPlaylistItemStatusFlags",
              [](TScriptObject& s, TNativeCall& c) { c.Result = script::SetValue(Self<M>(s)->GetStatusFlags()); })
      .Method("Procedure SetStatusFlags( iValue : TPlaylistItemStatusFlags)",
              [](TScriptObject& s, TNativeCall& c) { Self<M>(s)->SetStatusFlags(script::SetArg<TPlaylistItemStatusFlag>(c[0])); })
      .Method("Function GetStartTime( iType : TStartTimeType) : TDateTime",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<M>(s)->GetStartTime(static_cast<TStartTimeType>(c.Int(0)))); })
      .Method("Procedure SetStartTime( iType : TStartTimeType; iValue : TDateTime)",
              [](TScriptObject& s, TNativeCall& c) { Self<M>(s)->SetStartTime(static_cast<TStartTimeType>(c.Int(0)), c.Float(1)); })
      .Method("Function GetCalculatedDuration( iType : TCalculatedDurationType) : TTimeValue",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = Value::Float(Self<M>(s)->GetCalculatedDuration(static_cast<TCalculatedDurationType>(c.Int(0))));
              })
      .Method("Procedure SetCalculatedDuration( iType : TCalculatedDurationType; iValue : TTimeValue)",
              [](TScriptObject& s, TNativeCall& c) {
                Self<M>(s)->SetCalculatedDuration(static_cast<TCalculatedDurationType>(c.Int(0)), c.Float(1));
              })
      .Done();
}

// The observable and serializable lists as far as their own methods are bound.
void AddObservableList(TScriptApiUnit& u) {
  using O = IObservableList;
  auto find = [](IObservablePtr (O::*iFind)(TObjectID)) {
    return [iFind](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue((Self<O>(s)->*iFind)(c.Int(0)), "IObservable"); };
  };
  u.Interface<O>("IObservableList", "IBaseList", O::IID.ToString())
      .Method("Function GetItemChangeMessage : TMessageType",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<O>(s)->GetItemChangeMessage()); })
      .Method("Function GetMetadataChangeMessage : TMessageType",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<O>(s)->GetMetadataChangeMessage()); })
      .Method("Function IndexOfID( iID : TObjectID) : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<O>(s)->IndexOfID(c.Int(0))); })
      .Method("Function FindByID( iID : TObjectID) : IObservable", find(&O::FindByID))
      .Method("Function FindByMetadataID( iID : TObjectID) : IObservable", find(&O::FindByMetadataID))
      .Done();
}

void AddSerializableListMetadata(TScriptApiUnit& u) {
  using LM = ISerializableListMetadata;
  u.Interface<LM>("ISerializableListMetadata", "ISerializable", LM::IID.ToString())
      .Method("Function GetTag : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<LM>(s)->GetTag()); })
      .Method("Procedure SetTag( iValue : integer)", [](TScriptObject& s, TNativeCall& c) { Self<LM>(s)->SetTag(static_cast<int>(c.Int(0))); })
      .Method("Procedure ReleaseOwner", [](TScriptObject& s, TNativeCall&) { Self<LM>(s)->ReleaseOwner(); })
      .Done();
}

void AddSerializableLists(TScriptApiUnit& u) {
  // what it shares with every stored object (XML, value trees) is the object's own operation, redeclared
  using SR = ISerializableList;
  using S = ISerializable;
  auto filter = [](TNativeCall& c, size_t iIndex) { return static_cast<uint32_t>(c.Int(iIndex)); };
  auto guid = [](TGUID (SR::*iGet)() const) {
    return [iGet](TScriptObject& s, TNativeCall& c) { c.Result = Str((Self<SR>(s)->*iGet)().ToString()); };
  };
  u.Interface<SR>("ISerializableList", "IObservableList", SR::IID.ToString())
      .Method("Function GetSerializableListItem( iIndex : Integer) : ISerializable", ScriptApiListItemOf<SR>(&SR::GetSerializableListItem, "ISerializable"))
      .Method("Function GetSerializableListMetadata( iIndex : integer) : ISerializableListMetadata",
              ScriptApiListItemOf<SR>(&SR::GetSerializableListMetadata, "ISerializableListMetadata"))
      .Method("Function GetItemHash( const iIndex : integer; const iFilter : cardinal; const iWithMetadata : boolean) : string",
              [filter](TScriptObject& s, TNativeCall& c) {
                SR* list = Self<SR>(s);
                if (c.Int(0) < 0 || c.Int(0) >= list->GetCount()) throw script::EScriptException("ERangeError", "List index out of bounds");
                c.Result = Str(list->GetItemHash(static_cast<int>(c.Int(0)), filter(c, 1), c.Bool(2)));
              })
      .Method("Procedure Copy( iValue : ISerializableList)", [](TScriptObject& s, TNativeCall& c) { Self<SR>(s)->Copy(RequiredArg<SR>(c, 0)); })
      .Method("Function Clone : ISerializableList",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<SR>(s)->CloneList(), "ISerializableList"); })
      .Method("Procedure LoadFromXML( iXML : ISXMLNode)",
              [](TScriptObject& s, TNativeCall& c) { Self<S>(s)->LoadFromXML(RequiredArg<ISXMLNode>(c, 0)); })
      .Method("Function SaveAsXML( iDocument : ISXMLDocument; iFilter : cardinal) : ISXMLNode",
              [filter](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<S>(s)->SaveAsXML(RequiredArg<ISXMLDocument>(c, 0), filter(c, 1)), "ISXMLNode");
              })
      .Method("Function SaveAsXMLRenamed( iDocument : ISXMLDocument; iTagName : string; iFilter : cardinal) : ISXMLNode",
              [filter](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<S>(s)->SaveAsXMLRenamed(RequiredArg<ISXMLDocument>(c, 0), c.Text(1), filter(c, 2)), "ISXMLNode");
              })
      .Method("Procedure LoadFromFile( const iFilename : string)", [](TScriptObject& s, TNativeCall& c) { Self<SR>(s)->LoadFromFile(ScriptApiPath(c, 0)); })
      .Method("Procedure SaveToFile( const iFilename : string)", [](TScriptObject& s, TNativeCall& c) { Self<SR>(s)->SaveToFile(ScriptApiPath(c, 0)); })
      .Method("Procedure Load( iSource : IPersistentStorage)",
              [](TScriptObject& s, TNativeCall& c) { Self<S>(s)->Load(RequiredArg<IPersistentStorage>(c, 0)); })
      .Method("Function Save( iFilter : cardinal) : IPersistentStorage",
              [filter](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<S>(s)->Save(filter(c, 0)), "IPersistentStorage"); })
      .Method("Procedure SyncPart( const iFromIndex, iToIndex : integer; const iOtherList : ISerializableList)",
              [](TScriptObject& s, TNativeCall& c) {
                Self<SR>(s)->SyncPart(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1)), RequiredArg<SR>(c, 2));
              })
      .Method("Function GetGUID : TGUID", guid(&SR::GetGUID))
      .Method("Function GetItemGUID : TGUID", guid(&SR::GetItemGUID))
      .Method("Function GetClipboardFormatName : string", ScriptApiTextGetter<SR>(&SR::GetClipboardFormatName))
      .Done();
  using CL = IConfigObjectList;
  u.Interface<CL>("IConfigObjectList", "ISerializableList", CL::IID.ToString())
      .Method("Function GetActive : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<CL>(s)->GetActive()); })
      .Method("Procedure SetActive( iValue : boolean)", [](TScriptObject& s, TNativeCall& c) { Self<CL>(s)->SetActive(c.Bool(0)); })
      .Method("Function GetConfig : IConfigValuesList",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<CL>(s)->GetConfig(), "IConfigValuesList"); })
      .Method("Procedure SetConfig( iConfig : IConfigValuesList)",
              [](TScriptObject& s, TNativeCall& c) { Self<CL>(s)->SetConfig(RequiredArg<IConfigValuesList>(c, 0)); })
      .Method("Function GetSectionPrefix : string", ScriptApiTextGetter<CL>(&CL::GetSectionPrefix))
      .Done();
}

// The standard attributes.
void AddStandardAttributes(TScriptApiUnit& u) {
  using SA = IStandardAttribute;
  u.Interface<SA>("IStandardAttribute", "ISerializable", SA::IID.ToString())
      .Method("Function GetName : string", ScriptApiTextGetter<SA>(&SA::GetName))
      .Method("Procedure SetName( const iValue : string)", ScriptApiTextSetter<SA>(&SA::SetName))
      .Method("Function GetKind : TAttributeKind", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<SA>(s)->GetKind()); })
      .Method("Procedure SetKind( iValue : TAttributeKind)",
              [](TScriptObject& s, TNativeCall& c) { Self<SA>(s)->SetKind(static_cast<TAttributeKind>(c.Int(0))); })
      .Method("Function GetValues : IStrings", [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<SA>(s)->GetValues(), "IStrings"); })
      .Done();
  using SL = IStandardAttributeList;
  u.Interface<SL>("IStandardAttributeList", "ISerializableList", "{2E6D8B40-15C7-4A93-9F0E-B3C7A1D5E829}")
      .Method("Function GetItem( iIndex : integer) : IStandardAttribute",
              ScriptApiListItem<SL>("IStandardAttribute"))
      .Method("Function GetNames : IStrings", [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<SL>(s)->GetNames(), "IStrings"); })
      .Method("Function FindByName( iName : string) : IStandardAttribute",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<SL>(s)->FindByName(c.Text(0)), "IStandardAttribute"); })
      .Method("Procedure Merge( iOtherList : IStandardAttributeList)",
              [](TScriptObject& s, TNativeCall& c) { Self<SL>(s)->Merge(RequiredArg<SL>(c, 0)); })
      .Done();
}

// The automatic mixing rules.
void AddAutoMixRules(TScriptApiUnit& u) {
  auto execute = [](auto* iList) {
    using L = std::remove_pointer_t<decltype(iList)>;
    return [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<L>(s)->Execute(RequiredArg<IPlaylistItem>(c, 0), RequiredArg<IPlaylistItem>(c, 1))); };
  };
  using MR = IAutoMixRule;
  auto types = [](TPlaylistItemTypes (MR::*iGet)()) {
    return [iGet](TScriptObject& s, TNativeCall& c) { c.Result = script::SetValue((Self<MR>(s)->*iGet)()); };
  };
  auto setTypes = [](void (MR::*iSet)(TPlaylistItemTypes)) {
    return [iSet](TScriptObject& s, TNativeCall& c) { (Self<MR>(s)->*iSet)(script::SetArg<TPlaylistItemType>(c[0])); };
  };
  u.Interface<MR>("IAutoMixRule", "IConfigObject", MR::IID.ToString())
      .Method("Function GetItem1Types : TPlaylistItemTypes", types(&MR::GetItem1Types))
      .Method("Procedure SetItem1Types( iValue : TPlaylistItemTypes)", setTypes(&MR::SetItem1Types))
      .Method("Function GetItem2Types : TPlaylistItemTypes", types(&MR::GetItem2Types))
      .Method("Procedure SetItem2Types( iValue : TPlaylistItemTypes)", setTypes(&MR::SetItem2Types))
      .Method("Function Execute( iItem1, iItem2 : IPlaylistItem) : boolean", execute(static_cast<MR*>(nullptr)))
      .Done();
  using ML = IAutoMixRuleList;
  u.Interface<ML>("IAutoMixRuleList", "IConfigObjectList", ML::IID.ToString())
      .Method("Function GetItem( iIndex : integer) : IAutoMixRule",
              ScriptApiListItem<ML>("IAutoMixRule"))
      .Method("Function Execute( iItem1, iItem2 : IPlaylistItem) : boolean", execute(static_cast<ML*>(nullptr)))
      .Done();
}

// Progress indicators and the access objects a started progress hands out.
// The program's interfaces have no IDs: scripts cast to them by these.
void AddProgressIndicators(TScriptApiUnit& u) {
  auto create = [](auto* iCreator) {
    using C = std::remove_pointer_t<decltype(iCreator)>;
    return [](TScriptObject& s, TNativeCall& c) {
      c.Result = ScriptObjectValue(Self<C>(s)->CreateProgressIndicator(c.Text(0), c.Bool(1), static_cast<TAutoClose>(c.Int(2))),
                                   "IProgressIndicator");
    };
  };
  const char* createDecl = "Function CreateProgressIndicator( const iTitle : string; iAllowSubIndicator : boolean; iAutoClose : TAutoClose) : IProgressIndicator";
  u.Interface<IProgressIndicatorProvider>("IProgressIndicatorProvider", "", "{E6FC9A1A-F4CA-4F87-8514-3999D85AE934}")
      .Method(createDecl, create(static_cast<IProgressIndicatorProvider*>(nullptr)))
      .Done();

  using B = IBaseProgressIndicatorAccess;
  auto query = [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<B>(s)->QueryAbortRetryIgnore(c.Text(0))); };
  u.Interface<B>("IBaseProgressIndicatorAccess", "", "{0E013EC9-3E93-4AAD-992A-A0304EC19D48}")
      .Method("Function QueryAbortRetryIgnore( iMessage : string) : TAbortRetryIgnore", query)
      .Method("Procedure SetResult( const iValue : string)", ScriptApiTextSetter<B>(&B::SetResult))
      .Method("Procedure SetError( const iValue : string)", ScriptApiTextSetter<B>(&B::SetError))
      .Method("Procedure SetCurrentItem( const iValue : string)", ScriptApiTextSetter<B>(&B::SetCurrentItem))
      .Done();
  u.Interface<IProgressIndicatorAccess>("IProgressIndicatorAccess", "IBaseProgressIndicatorAccess", "{1CD0CA4E-E482-4741-8BA6-4C09AE79D96A}")
      .Method(createDecl, create(static_cast<IProgressIndicatorAccess*>(nullptr)))
      .Done();
  using SP = ISimpleProgressIndicatorAccess;
  u.Interface<SP>("ISimpleProgressIndicatorAccess", "IBaseProgressIndicatorAccess", "{FE211B34-FD1F-40A2-A5C1-C4A6ECA58A52}")
      .Method("Function QueryAbortRetryIgnore( iMessage : string) : TAbortRetryIgnore", query)
      .Method("Procedure SetPosition( iValue : int64)", [](TScriptObject& s, TNativeCall& c) { Self<SP>(s)->SetPosition(c.Int(0)); })
      .Method("Procedure StepIt", [](TScriptObject& s, TNativeCall&) { Self<SP>(s)->StepIt(); })
      .Done();

  using P = IProgressIndicator;
  auto access = [](TNativeCall& c, const IProgressIndicatorAccessPtr& iAccess) { c.Result = ScriptObjectValue(iAccess, "IProgressIndicatorAccess"); };
  u.Interface<P>("IProgressIndicator", "", "{C95C0498-6D43-4641-8D30-EFAF4595C337}")
      .Method("Function StartProgress : IProgressIndicatorAccess", [access](TScriptObject& s, TNativeCall& c) { access(c, Self<P>(s)->StartProgress()); })
      .Method("Function StartProgressWithCount( iCount : int64; iRateMode : TProgressRateMode) : IProgressIndicatorAccess",
              [access](TScriptObject& s, TNativeCall& c) {
                access(c, Self<P>(s)->StartProgressWithCount(c.Int(0), static_cast<TProgressRateMode>(c.Int(1))));
              })
      .Method("Function StartProgressWithItems( const iItems : IStrings) : IProgressIndicatorAccess",
              [access](TScriptObject& s, TNativeCall& c) { access(c, Self<P>(s)->StartProgressWithItems(RequiredArg<IStrings>(c, 0))); })
      .Method("Function StartSimpleProgress( iMax : int64; iRateMode : TProgressRateMode) : ISimpleProgressIndicatorAccess",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<P>(s)->StartSimpleProgress(c.Int(0), static_cast<TProgressRateMode>(c.Int(1))),
                                             "ISimpleProgressIndicatorAccess");
              })
      .Method("Procedure SetError( const iValue : string)", ScriptApiTextSetter<P>(&P::SetError))
      .Done();
}

// The queues of the script whose call runs: a script makes, uses and deletes only its own.
TScriptMessageQueues& ScriptApiOwnQueues() {
  auto* queues = CurrentScriptMessageQueues();
  if (!queues) throw script::EScriptException("Exception", "Message queues belong to a running script");
  return *queues;
}

TMessageHandle ScriptApiOwnQueue(TNativeCall& c, size_t iIndex) {
  const auto handle = static_cast<TMessageHandle>(c.Int(iIndex));
  if (!ScriptApiOwnQueues().Owns(handle))
    throw script::EScriptException("Exception", "Message queue " + std::to_string(handle) + " is not one this script made");
  return handle;
}

// The dispatcher: a script's queue hands its messages to the script's procedure on the script's own thread.
void AddMessageDispatcher(TScriptApiUnit& u) {
  using M = TScriptMessageDispatcher;
  const std::string overload = "one of the program's PostMessage and PostMessageDelayed overloads, which the script language cannot "
                               "tell apart; BroadcastMessage serves";
  u.Interface<M>("IMessageDispatcher", "", IMessageDispatcher::IID.ToString())
      .Method("Function CreateQueue( iProc : TMessageProc; iCatchAll : boolean) : TMessageHandle",
              [](TScriptObject& s, TNativeCall& c) {
                if (c[0].k != script::VKind::Proc || c[0].IsNil()) throw script::EScriptException("Exception", "No message procedure given");
                c.Result = Value::Int(ScriptApiOwnQueues().Create(Self<M>(s)->Dispatcher(), c[0], c.Bool(1)));
              })
      .Method("Procedure DeleteQueue( iHandle : TMessageHandle)",
              [](TScriptObject&, TNativeCall& c) { ScriptApiOwnQueues().Delete(ScriptApiOwnQueue(c, 0)); })
      .Method("Procedure SubscribeToMessage( iHandle : TMessageHandle; iMessage : TMessageType)",
              [](TScriptObject& s, TNativeCall& c) {
                const TMessageHandle handle = ScriptApiOwnQueue(c, 0);
                if (c.Int(1) < 0 || c.Int(1) >= MESSAGE_TYPE_COUNT)
                  throw script::EScriptException("ERangeError", "Unknown message type " + std::to_string(c.Int(1)));
                Self<M>(s)->SubscribeToMessage(handle, static_cast<TMessageType>(c.Int(1)));
              })
      .Gap("Procedure FilteredMethod_513CB16FF6BE2892424ECBBC35C63520", overload)
      .Gap("Procedure FilteredMethod_E73DFE9F3113E7E10D05D074120BA17B", overload)
      .Gap("Procedure FilteredMethod_2EB59EE97258F197102A3B9E991C54D7", overload)
      .Gap("Procedure FilteredMethod_E10AFE6D472FD648DBFDEBF4C81943A8", overload)
      .Gap("Procedure FilteredMethod_F8B1FABBEBEEE0239D5890BFE4EFADF4", overload)
      .Gap("Procedure FilteredMethod_159443B7EC9757321A9DF831A7FC0DA2", overload)
      .Method("Procedure BroadcastMessage( const iMessage : TMessageRec)",
              [](TScriptObject& s, TNativeCall& c) { Self<M>(s)->BroadcastMessage(ScriptMessageOf(c[0])); })
      .Done();
}

// The logger's outputs, the tickets of plays, and the system log's outputs.
void AddLoggingTickets(TScriptApiUnit& u) {
  using LL = ILogInterfaceList;
  u.Interface<LL>("ILogInterfaceList", "IConfigObjectList", LL::IID.ToString())
      .Method("Function GetItem( iIndex : integer) : ILogInterface", ScriptApiListItem<LL>("ILogInterface"))
      .Done();
  using T = ILoggingTicket;
  u.Interface<T>("ILoggingTicket", "", T::IID.ToString())
      .Method("Function GetItem : IPlaylistItem", [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<T>(s)->GetItem(), "IPlaylistItem"); })
      .Method("Function GetUniqueID : string", ScriptApiTextGetter<T>(&T::GetUniqueID))
      .Method("Procedure SetCurrentTitle( const iTitle : string)", ScriptApiTextSetter<T>(&T::SetCurrentTitle))
      .Done();
  using TL = ILoggingTicketList;
  u.Interface<TL>("ILoggingTicketList", "IUpdateObject", TL::IID.ToString())
      .Method("Procedure Add( iTicket : ILoggingTicket)", [](TScriptObject& s, TNativeCall& c) { Self<TL>(s)->Add(RequiredArg<T>(c, 0)); })
      .Method("Procedure RemoveByUniqueID( const iID : string)", ScriptApiTextSetter<TL>(&TL::RemoveByUniqueID))
      .Done();
  using SL = ISystemLogInterfaceList;
  u.Interface<SL>("ISystemLogInterfaceList", "IConfigObjectList", SL::IID.ToString())
      .Method("Function GetItem( iIndex : integer) : ISystemLogInterface", ScriptApiListItem<SL>("ISystemLogInterface"))
      .Done();
}

// The play logger: tickets for items that start playing, and events injected or forwarded as a record.
void AddLogger(TScriptApiUnit& u) {
  auto event = [](TNativeCall& c) {
    const auto& f = c[0].Agg().v;
    auto number = [](const Value& v) { return v.k == script::VKind::Float ? v.d : static_cast<double>(v.i); };
    TLoggingEvent e;
    e.CurrentTimestamp = number(f.at(0));
    e.Scope = static_cast<TLoggingScopeOption>(f.at(1).i);
    e.Item = std::dynamic_pointer_cast<IPlaylistItem>(ScriptObjectOf(f.at(2)));
    e.Region = static_cast<uint8_t>(f.at(3).i);
    e.OnAir = f.at(4).i != 0;
    e.UniqueID = f.at(5).ToUtf8();
    e.StartTime = number(f.at(6));
    e.ActualDuration = number(f.at(7));
    e.CurrentTitle = f.at(8).ToUtf8();
    e.NoForward = f.at(9).i != 0;
    e.NotPlayingSeq = f.at(10).i;
    return e;
  };
  auto region = [](TNativeCall& c, size_t iIndex) { return static_cast<uint8_t>(c.Int(iIndex)); };
  using L = ILogger;
  u.Interface<L>("ILogger", "IUpdateObject", L::IID.ToString())
      .Method("Function GetLogInterfaces : ILogInterfaceList",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<L>(s)->GetLogInterfaces(), "ILogInterfaceList"); })
      .Method("Function StartLog( iItem : IPlaylistItem; const iRegion : byte; const iForceNoForward : boolean) : ILoggingTicket",
              [region](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<L>(s)->StartLog(RequiredArg<IPlaylistItem>(c, 0), region(c, 1), c.Bool(2)), "ILoggingTicket");
              })
      .Method("Function StartLogEx( iItem : IPlaylistItem; const iRegion : byte; const iOnAir : boolean; const iForceNoForward : boolean) : "
              "ILoggingTicket",
              [region](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<L>(s)->StartLogEx(RequiredArg<IPlaylistItem>(c, 0), region(c, 1), c.Bool(2), c.Bool(3)),
                                             "ILoggingTicket");
              })
      .Method("Procedure Inject( const iEvent : TLoggingEvent)", [event](TScriptObject& s, TNativeCall& c) { Self<L>(s)->Inject(event(c)); })
      .Method("Procedure ForwardEvent( const iEvent : TLoggingEvent)",
              [event](TScriptObject& s, TNativeCall& c) { Self<L>(s)->ForwardEvent(event(c)); })
      .Done();
}

// The instance's module list.
void AddModuleList(TScriptApiUnit& u) {
  // the list's own operations beyond those of its interface are the program's list's
  using M = TModuleList;
  u.Interface<IModuleList>("IModuleList", "", IModuleList::IID.ToString())
      .Method("Procedure Add( iModule : IModule)", [](TScriptObject& s, TNativeCall& c) { Self<M>(s)->Add(RequiredArg<IModule>(c, 0)); })
      .Method("Function GetCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<M>(s)->GetCount()); })
      .Method("Function GetItem( iIndex : integer) : IModule",
              ScriptApiListItem<M>("IModule"))
      .Method("Function Find( iGUID : TGUID; iForce : boolean) : IModule",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<IModuleList>(s)->Find(ScriptApiGuid(c.Text(0)), c.Bool(1)), "IModule");
              })
      .Method("Function Contains( iGUID : TGUID) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<IModuleList>(s)->Contains(ScriptApiGuid(c.Text(0)))); })
      .Done();
}

// The instance's database list and the SQL databases in it.
void AddDatabaseList(TScriptApiUnit& u) {
  using D = IDatabaseList;
  u.Interface<D>("IDatabaseList", "IConfigObjectList", D::IID.ToString())
      .Method("Function GetItem( iIndex : integer) : IDatabase",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<D>(s)->GetItem(static_cast<int>(c.Int(0))), "IDatabase"); })
      .Method("Procedure ConnectAllSync", [](TScriptObject& s, TNativeCall&) { Self<D>(s)->ConnectAllSync(); })
      .Method("Function FindByUniqueID( iUniqueID : string) : IDatabase",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<D>(s)->FindByUniqueID(c.Text(0)), "IDatabase"); })
      .Method("Function FindByUniqueIDCached( iUniqueID : string; iUseDefault : boolean; iExcept : IDatabase) : IDatabase",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<D>(s)->FindByUniqueIDCached(c.Text(0), c.Bool(1), Arg<IDatabase>(c, 2)), "IDatabase");
              })
      .Done();
  AddSQLDatabase(u);
}

// The instance's system log.
void AddSystemLog(TScriptApiUnit& u) {
  // as the module list: Log is the interface's, the rest the program's log's
  using L = TSystemLog;
  u.Interface<ISystemLog>("ISystemLog", "IUpdateObject", ISystemLog::IID.ToString())
      .Method("Procedure Log( iCategory : TLogCategory; const iMessage : string; iData : IPersistentObject; iLocalOnly : boolean)",
              [](TScriptObject& s, TNativeCall& c) {
                Self<ISystemLog>(s)->Log(static_cast<TLogCategory>(c.Int(0)), c.Text(1), Arg<IPersistentObject>(c, 2), c.Bool(3));
              })
      .Method("Procedure LogFmt( iCategory : TLogCategory; const iMessage : string; iArgs : array of const; iData : IPersistentObject; "
              "iLocalOnly : boolean)",
              [](TScriptObject& s, TNativeCall& c) {
                std::vector<TVariant> args;
                if (c[2].p)
                  for (const auto& arg : c[2].Agg().v) args.push_back(script::ScriptToVariant(arg, "Could not convert a format argument"));
                Self<L>(s)->LogFmt(static_cast<TLogCategory>(c.Int(0)), c.Text(1), args, Arg<IPersistentObject>(c, 3), c.Bool(4));
              })
      .Method("Function GetSettings : TSystemLogSettings",
              [](TScriptObject& s, TNativeCall& c) {
                const TSystemLogSettings settings = Self<L>(s)->GetSettings();
                c.Result = ScriptApiRecord("TSystemLogSettings", {Value::Int(settings.EntryLimit), Value::Bool(settings.FileLogEnabled),
                                                                  Str(settings.FileLogFolder), script::SetValue(settings.FileLogCategories)});
              })
      .Method("Procedure SetSettings( const iSettings : TSystemLogSettings)",
              [](TScriptObject& s, TNativeCall& c) {
                const auto& fields = c[0].Agg().v;
                TSystemLogSettings settings;
                settings.EntryLimit = static_cast<int32_t>(fields.at(0).i);
                settings.FileLogEnabled = fields.at(1).i != 0;
                settings.FileLogFolder = fields.at(2).ToUtf8();
                settings.FileLogCategories = script::SetArg<TLogCategory>(fields.at(3));
                Self<L>(s)->SetSettings(settings);
              })
      .Method("Function GetLogInterfaces : ISystemLogInterfaceList",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<L>(s)->GetLogInterfaces(), "ISystemLogInterfaceList"); })
      .Method("Function GetDefaultFileLogFolder : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<L>(s)->GetDefaultFileLogFolder()); })
      .Method("Function GetEffectiveFileLogFolder : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<L>(s)->GetEffectiveFileLogFolder()); })
      .Method("Function GetEntries( const iStartSeq : int64) : TSystemLogEntryArray",
              [](TScriptObject& s, TNativeCall& c) {
                Value list;
                list.k = script::VKind::Agg;
                auto elements = std::make_shared<script::AggObj>();
                for (const auto& entry : Self<L>(s)->GetEntries(c.Int(0)))
                  elements->v.push_back(ScriptApiRecord("TSystemLogEntry", {Value::Int(entry.SeqNo), Value::Float(entry.Timestamp),
                                                                            Value::Int(entry.LogLevel), Str(entry.LogMessage),
                                                                            ScriptObjectValue(entry.Data, "IPersistentObject")}));
                list.p = std::move(elements);
                c.Result = std::move(list);
              })
      .Method("Function GetFirstSeqNo : int64", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<L>(s)->GetFirstSeqNo()); })
      .Method("Function GetLastSeqNo : int64", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<L>(s)->GetLastSeqNo()); })
      .Done();
}

// The file item in full, ahead of the modules' units, which name it.
void AddFileItem(TScriptApiUnit& u) {
  using F = IFilePlaylistItem;
  auto text = [](std::string (F::*iGet)()) { return ScriptApiTextGetter<F>(iGet); };
  auto setText = [](void (F::*iSet)(const std::string&)) { return ScriptApiTextSetter<F>(iSet); };
  // the program's file item has no ID of its own (it would inherit the item's): scripts cast to it by this one
  u.Interface<F>("IFilePlaylistItem", "IPlaylistItem", "{1274E295-CAC8-43C3-8067-5BB6BA618D62}")
      .Method("Function GetFilename : string", text(&F::GetFilename))
      .Method("Procedure SetFilename( const iValue : string)", setText(&F::SetFilename))
      .Method("Function GetBackupFilename : string", text(&F::GetBackupFilename))
      .Method("Procedure SetBackupFilename( const iValue : string)", setText(&F::SetBackupFilename))
      .Method("Function GetCacheFilename : string", text(&F::GetCacheFilename))
      .Method("Procedure SetCacheFilename( const iValue : string)", setText(&F::SetCacheFilename))
      .Method("Function GetMaxAge : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<F>(s)->GetMaxAge()); })
      .Method("Procedure SetMaxAge( iValue : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<F>(s)->SetMaxAge(static_cast<int>(c.Int(0))); })
      .Method("Function GetMaxAgeFilename : string", text(&F::GetMaxAgeFilename))
      .Method("Procedure SetMaxAgeFilename( const iValue : string)", setText(&F::SetMaxAgeFilename))
      .Method("Function GetRAMFileData : IFileData",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<F>(s)->GetRAMFileData(), "IFileData"); })
      .Method("Procedure SetRAMFileData( iValue : IFileData)",
              [](TScriptObject& s, TNativeCall& c) { Self<F>(s)->SetRAMFileData(Arg<IFileData>(c, 0)); })
      .Method("Function GetLevel( iType : TLevelType) : double",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<F>(s)->GetLevel(static_cast<TLevelType>(c.Int(0)))); })
      .Method("Procedure SetLevel( iType : TLevelType; iValue : double)",
              [](TScriptObject& s, TNativeCall& c) { Self<F>(s)->SetLevel(static_cast<TLevelType>(c.Int(0)), c.Float(1)); })
      .Method("Function GetFileTagData( iTag : string) : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<F>(s)->GetFileTagData(c.Text(0))); })
      .Method("Function LoadSMD : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<F>(s)->LoadSMD()); })
      .Method("Procedure SaveSMD", [](TScriptObject& s, TNativeCall&) { Self<F>(s)->SaveSMD(); })
      .Method("Function CreateFileData( iPurpose : TAudioPurpose) : IFileData",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<F>(s)->CreateFileData(static_cast<TAudioPurpose>(c.Int(0))), "IFileData");
              })
      .Method("Function GetFileDate( out oDate : TDateTime) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                TDateTime date = 0;
                c.Result = Value::Bool(Self<F>(s)->GetFileDate(date));
                c[0] = Value::Float(date);
              })
      .Method("Procedure Normalize( iMethod : TNormalizationMethod; iProgressIndicator : IProgressIndicator)",
              [](TScriptObject& s, TNativeCall& c) {
                Self<F>(s)->Normalize(static_cast<TNormalizationMethod>(c.Int(0)), Arg<IProgressIndicator>(c, 1));
              })
      .Done();
}

// The version record of a stored playlist, as the playout's content and the database hand it out.
void AddPlaylistVersionInfo(TScriptApiUnit& u) {
  using V = IPlaylistVersionInfo;
  auto text = [](std::string (V::*iGet)()) { return ScriptApiTextGetter<V>(iGet); };
  auto setText = [](void (V::*iSet)(const std::string&)) { return ScriptApiTextSetter<V>(iSet); };
  // as the file item: an ID of the script's own, not the inherited one
  u.Interface<V>("IPlaylistVersionInfo", "ISerializable", "{68FD232D-ACB3-4710-B773-C45C15EB7A11}")
      .Method("Function GetVersion : string", text(&V::GetVersion))
      .Method("Procedure SetVersion( const iValue : string)", setText(&V::SetVersion))
      .Method("Function GetEditUser : string", text(&V::GetEditUser))
      .Method("Procedure SetEditUser( const iValue : string)", setText(&V::SetEditUser))
      .Method("Function GetEditComputer : string", text(&V::GetEditComputer))
      .Method("Procedure SetEditComputer( const iValue : string)", setText(&V::SetEditComputer))
      .Method("Function GetEditTime : TDateTime", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<V>(s)->GetEditTime()); })
      .Method("Procedure SetEditTime( iValue : TDateTime)", [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->SetEditTime(c.Float(0)); })
      .Done();
}

// Small interfaces the instance and the factory hand out: item lookups, the
// recycle bin and event lists.
void AddItemLookup(TScriptApiUnit& u) {
  using K = IItemLookup;
  auto lookup = [](IPlaylistItemPtr (K::*iFind)(const std::string&)) {
    return [iFind](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue((Self<K>(s)->*iFind)(c.Text(0)), "IPlaylistItem"); };
  };
  u.Interface<K>("IItemLookup", "", K::IID.ToString())
      .Method("Function LookupByID( const iID : string) : IPlaylistItem", lookup(&K::LookupByID))
      .Method("Function LookupByInternalID( const iID : string) : IPlaylistItem", lookup(&K::LookupByInternalID))
      .Method("Function LookupByExternalID( const iID : string) : IPlaylistItem", lookup(&K::LookupByExternalID))
      .Method("Function LookupByFilename( const iFilename : string) : IPlaylistItem", lookup(&K::LookupByFilename))
      .Done();
}

void AddRecycleBin(TScriptApiUnit& u) {
  using R = IRecycleBinPlaylist;
  u.Interface<R>("IRecycleBinPlaylist", "IPlaylist", R::IID.ToString())
      .Method("Function GetMaxSize : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<R>(s)->GetMaxSize()); })
      .Method("Procedure SetMaxSize( iValue : integer)", [](TScriptObject& s, TNativeCall& c) { Self<R>(s)->SetMaxSize(static_cast<int>(c.Int(0))); })
      .Done();
}

void AddEventList(TScriptApiUnit& u) {
  using E = IEventList;
  u.Interface<E>("IEventList", "ISerializableList", E::IID.ToString())
      .Method("Function GetItem( iIndex : Integer) : IEventListItem",
              ScriptApiListItem<E>("IEventListItem"))
      .Method("Function GetNextExecution : TDateTime", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<E>(s)->GetNextExecution()); })
      .Method("Function GetNextItem : IEventListItem",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<E>(s)->GetNextItem(), "IEventListItem"); })
      .Method("Function GetEnabled : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<E>(s)->GetEnabled()); })
      .Method("Procedure SetEnabled( iValue : boolean)", [](TScriptObject& s, TNativeCall& c) { Self<E>(s)->SetEnabled(c.Bool(0)); })
      .Done();
}

// An item's audio data.
void AddFileData(TScriptApiUnit& u) {
  using D = IFileData;
  // the program's audio data has no ID of its own (it would inherit the update object's): scripts cast to it by this one
  u.Interface<D>("IFileData", "IUpdateObject", "{045C52AF-C933-4E4C-9072-3B41EC0F7831}")
      .Method("Function GetSize : int64", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<D>(s)->GetSize()); })
      .Method("Function GetDownloadPosition : int64", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<D>(s)->GetDownloadPosition()); })
      .Method("Procedure WaitForPosition( iPosition : int64)", [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->WaitForPosition(c.Int(0)); })
      .Gap("Function Read( iOffset : int64; iBuffer : pointer; iCount : integer) : integer",
           "reads into a native buffer, which a script cannot hand over")
      .Method("Function IsIncomplete : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<D>(s)->IsIncomplete()); })
      .Method("Function GetSummary : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<D>(s)->GetSummary()); })
      .Done();
}

}  // namespace

std::vector<TScriptImportUnitRegistration> ScriptImportUnitsInModuleOrder() {
  const auto& modules = ModuleClasses();
  auto rank = [&modules](const TScriptImportUnitRegistration& iUnit) {
    for (size_t k = 0; k < modules.size(); ++k)
      if (iUnit.Module && modules[k].Class == iUnit.Module) return k;
    return modules.size();
  };
  std::vector<TScriptImportUnitRegistration> units = ScriptImportUnits();
  std::stable_sort(units.begin(), units.end(), [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
  return units;
}

std::shared_ptr<const script::TScriptImports> ScriptApiImports() {
  static const std::shared_ptr<const script::TScriptImports> imports = [] {
    auto i = std::make_shared<script::TScriptImports>();
    script::AddStandardLibrary(*i);
    TScriptApiUnit objects(*i, "SkarvelInterfaces");
    // The general-purpose units, which name none of the system's types: the interface list, the XML
    // document, the SQL layer (its three RawByteString declarations are listed as not callable: the
    // types unit declares that type only after it) and the persistent value tree.
    AddInterfaceList(objects);
    ScriptApiTypeOnce(*i, "UTF8String", "AnsiString");
    for (const char* name : {"ISXMLDocument", "ISXMLNodeList"}) ScriptApiForward(*i, name);
    AddXMLUnit(objects, *i);
    ScriptApiTypeOnce(*i, "TSQLIsolationLevel", "( ilUnspecified, ilDirtyRead, ilReadCommitted, ilRepeatableRead, ilSnapshot, ilSerializable )");
    AddSQLUnit(objects, *i);
    ScriptApiTypeOnce(*i, "TPersistentType", "( ptNull, ptNumber, ptString, ptBoolean, ptDateTime, ptArray, ptObject )");
    for (const char* name : {"IPersistentNull", "IPersistentNumber", "IPersistentString", "IPersistentBoolean", "IPersistentArray",
                             "IPersistentObject"})
      ScriptApiForward(*i, name);
    AddPersistentStorage(objects);
    AddPersistentStorageFunctions(*i);
    // The types unit: the system's constants, types and general exception classes.
    AddScriptApiTypes(*i);
    // The interfaces unit. The interfaces named before their own registration come first, without
    // methods; the full registration gives each its parent, GUID and methods.
    for (const char* name :
         {"IPlaylistItem", "IFilePlaylistItem", "IPlayerControl", "IPlaybackControl", "IPlaylist", "IEventList", "IEventListItem",
          "IActionList", "IAudioSource", "IDatabase", "IComPort", "IConfiguration", "IAudioSink", "IPlaybackDevice", "IRecordDevice",
          "IPlaybackDeviceList", "IInstanceData", "IStrings", "IPersistentPlaylistItemMetadata", "IRunnable", "IMultiPlaylist",
          "IContainerPlaylistItem", "IConfigValues", "IConfigValuesList", "IStandardAttributeList", "IAutoMixRuleList",
          "ICartwallControl", "IPlaylistImporter", "IPlaylistExporter", "ILoggingTicketList", "ILevelInfo", "IPeakAnalyzer"})
      ScriptApiForward(*i, name);
    ScriptApiTypeOnce(*i, "TMessageProc", "Procedure ( const iMessage : TMessageRec)");
    ScriptApiTypeOnce(*i, "TPlaybackDeviceArray", "array of IPlaybackDevice");
    ScriptApiTypeOnce(*i, "TRegionPlaybackDeviceArray", "array [  1 ..  MAX_REGION] of IPlaybackDevice");
    ScriptApiTypeOnce(*i, "IUnknownArray", "array of IUnknown");
    ScriptApiTypeOnce(*i, "TPlaylistItemArray", "array of IPlaylistItem");
    ScriptApiTypeOnce(*i, "TSyncChangeEvent",
                      "Procedure ( Sender : TObject; ObjectID : TObjectID; const ChangeMessage : TMessageType; Changes : cardinal)");
    ScriptApiTypeOnce(*i, "TPlaybackDeviceSet", "record Device : IPlaybackDevice; RegionDevices : TRegionPlaybackDeviceArray; end");
    ScriptApiTypeOnce(*i, "TTraversePlaylistCallback", "Procedure ( iItem : IPlaylistItem)");
    AddObjectsChangePayload(objects);
    AddFactoryClass(objects);
    for (const char* name : {"IProgressIndicator", "IProgressIndicatorAccess"}) ScriptApiForward(*i, name);
    AddProgressIndicators(objects);
    AddPersistent(objects);
    AddObservable(objects);
    AddMutex(objects);
    AddUpdateObject(objects);
    AddSerializable(objects);
    AddSerializableListMetadata(objects);
    AddBaseConfigObject(objects);
    AddConfigObject(objects);
    AddBaseListEnumerator(objects);
    AddBaseList(objects);
    AddObservableList(objects);
    AddSerializableLists(objects);
    AddStringsEnumerator(objects);
    AddStrings(objects);
    AddPlaylistVersionInfo(objects);
    AddFileData(objects);
    AddStreams(objects);
    AddDatabaseTreeAndSearch(objects, *i);
    AddItemLookup(objects);
    AddDatabaseInterfaces(objects);
    AddDatabaseList(objects);
    AddCueDataAndEnvelopes(objects);
    AddDSPPluginsAndDevices(objects);
    AddDeviceListsAndSinks(objects, *i);
    AddAudioRouting(objects, *i);
    AddRoutingKindsAndMixdown(objects, *i);
    AddPlaylistInterfaces(objects);
    AddFileItem(objects);
    AddMetadataHandler(objects);
    AddItemKinds(objects);
    AddItemMetadata(objects);
    AddPlaylistApi(objects);
    AddPlayoutInterfaces(objects);
    AddPlaybackControlItemMetadata(objects);
    AddPlaybackControl(objects);
    AddEventListItem(objects);
    AddEventList(objects);
    AddRemoteAndOutputBases(objects, *i);
    AddDeviceInterfaces(objects);
    AddFilePlaylistItemClass(objects);
    AddFactory(objects);
    AddConfigValuesList(objects);
    AddConfigValues(objects);
    AddConfiguration(objects);
    AddStorageInterfaces(objects);
    AddAnalysisModuleAndFileInterfaces(objects);
    AddModuleList(objects);
    AddFileManagerAndReceiver(objects);
    AddLoggingTickets(objects);
    AddSystemLog(objects);
    AddRESTInterfaces(objects);
    AddRESTTypes(*i);
    AddLogger(objects);
    AddMessageDispatcher(objects);
    AddRecycleBin(objects);
    AddStandardAttributes(objects);
    AddLogicEngineInterface(objects);
    AddInstanceData(objects);
    AddServiceInterfaces(objects);
    AddPlayoutEngine(objects);
    AddPlayoutModuleInterface(objects);
    AddEncoderAndImportSettings(objects);
    AddMixdownScriptTypes(*i);
    AddCartwallInterfaces(objects);
    AddCartwallItemList(objects);
    AddCartPlayerControl(objects);
    AddCartwallPages(objects);
    AddCartwallControl(objects);
    AddCartwallPageItem(objects);
    AddCartwallModule(objects);
    AddAlbumArtService(objects);
    AddAutoMixRules(objects);
    AddOverlayAutoMixRules(objects);
    // The modules' units.
    for (const auto& unit : ScriptImportUnitsInModuleOrder()) {
      TScriptApiModuleUnit moduleUnit(*i, unit.Unit);
      unit.Declare(moduleUnit);
    }
    return std::shared_ptr<const script::TScriptImports>(std::move(i));
  }();
  return imports;
}

}  // namespace skarvel
