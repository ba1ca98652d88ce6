#pragma once
// How the script API's units declare the system's interfaces: an interface's
// methods in slot order, each bound to the system's operation or listed as not
// callable with its reason, and the helpers the bindings share. Included only
// by the script API's own sources.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "Classes/core/Enums.h"
#include "modules/Scripting/ScriptApi.h"
#include "modules/Scripting/api/ScriptImportMethods.h"
#include "platform/script/Engine.h"
#include "platform/script/ScriptSets.h"

namespace skarvel {

using script::TNativeCall;
using script::TScriptObject;
using script::Value;

// How a script interface finds its system interface on an object.
struct TScriptApiCast {
  std::string TypeName;
  std::function<IInterfacePtr(const IInterfacePtr&)> Cast;
};

inline std::map<std::string, TScriptApiCast>& ScriptApiCasts() {
  static std::map<std::string, TScriptApiCast> casts;
  return casts;
}

inline std::vector<TScriptApiGap>& MutableGaps() {
  static std::vector<TScriptApiGap> gaps;
  return gaps;
}

inline std::vector<TScriptApiInterface>& MutableInterfaces() {
  static std::vector<TScriptApiInterface> interfaces;
  return interfaces;
}

// The object a method is called on; the script's value keeps it alive for the call.
template <class I>
I* Self(TScriptObject& iSelf) {
  // the holder class is final: its type id tells it apart without a cast through the hierarchy
  auto* holder = typeid(iSelf) == typeid(TScriptInterfaceObject) ? static_cast<TScriptInterfaceObject*>(&iSelf) : nullptr;
  I* object = holder ? holder->As<I>() : nullptr;
  if (!object) throw script::EScriptException("EIntfCastError", "Interface not supported");
  return object;
}

// The same as a reference that may outlive the call (brackets the host closes later).
template <class I>
std::shared_ptr<I> SelfShared(TScriptObject& iSelf) {
  auto* holder = dynamic_cast<TScriptInterfaceObject*>(&iSelf);
  auto object = holder ? std::dynamic_pointer_cast<I>(holder->Object()) : nullptr;
  if (!object) throw script::EScriptException("EIntfCastError", "Interface not supported");
  return object;
}

template <class I>
std::shared_ptr<I> Arg(TNativeCall& iCall, size_t iIndex) {
  return std::dynamic_pointer_cast<I>(ScriptObjectOf(iCall[iIndex]));
}

// Declares one interface of a unit: its methods in slot order, each bound, or
// declared and listed as a gap with its reason.
class TScriptApiUnit {
public:
  // iListed: the interfaces join ScriptApiInterfaces(), whose every method the API's own test calls on a live object.
  TScriptApiUnit(script::TScriptImports& iImports, std::string iUnit, bool iListed = true)
      : fImports(iImports), fUnit(std::move(iUnit)), fListed(iListed) {}

  template <class I>
  TScriptApiUnit& Interface(const std::string& iName, const std::string& iParent, const std::string& iGuid) {
    fName = iName;
    fParent = iParent;
    fGuid = iGuid;
    fDecls.clear();
    fBinds.clear();
    fGaps.clear();
    ScriptApiCasts()[iGuid] = {iName, [](const IInterfacePtr& o) -> IInterfacePtr {
                                 return std::dynamic_pointer_cast<I>(o) ? o : nullptr;
                               }};
    return *this;
  }
  TScriptApiUnit& Method(const std::string& iDecl, script::TNativeMethod iImpl) {
    fDecls.push_back(iDecl);
    fBinds.push_back(std::move(iImpl));
    return *this;
  }
  TScriptApiUnit& Gap(const std::string& iDecl, const std::string& iReason) {
    fDecls.push_back(iDecl);
    fBinds.emplace_back();
    fGaps.push_back(iReason);
    return *this;
  }
  // Registers the interface collected since Interface().
  void Done() {
    fImports.AddInterface(fName, fParent, fGuid, fDecls);
    if (fListed) MutableInterfaces().push_back({fUnit, fName});
    size_t gap = 0;
    for (size_t i = 0; i < fDecls.size(); ++i) {
      const std::string name = MethodName(fDecls[i]);
      if (fBinds[i]) fImports.BindMethod(fName, name, std::move(fBinds[i]));
      else MutableGaps().push_back({fName, name, fGaps[gap++]});
    }
  }

private:
  static std::string MethodName(const std::string& iDecl) {
    size_t start = iDecl.find(' ') + 1;
    size_t end = iDecl.find_first_of(" (;:", start);
    return iDecl.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  script::TScriptImports& fImports;
  std::string fUnit, fName, fParent, fGuid;
  bool fListed;
  std::vector<std::string> fDecls;
  std::vector<script::TNativeMethod> fBinds;
  std::vector<std::string> fGaps;
};

inline Value Str(const std::string& iText) { return Value::Str8(iText); }

// A GUID a script passes as text.
TGUID ScriptApiGuid(const std::string& iText);

template <class E>
std::string ScriptApiEnumDecl() {
  return script::ImportEnumDecl<E>();
}

// A file name a script passes: a relative one names a file beside the calling script.
inline std::string ScriptApiPath(TNativeCall& c, size_t i) {
  script::TScript* caller = c.Script();
  return caller ? ScriptFilePath(caller->Impl().fileName, c.Text(i)) : c.Text(i);
}

// An argument a method cannot do without.
template <class I>
std::shared_ptr<I> RequiredArg(TNativeCall& iCall, size_t iIndex) {
  auto object = Arg<I>(iCall, iIndex);
  if (!object) throw script::EScriptException("EAccessViolation", "No object given");
  return object;
}

// A list's item by index, refused outside 0..Count-1 as the program's lists refuse it.
template <class L, class TGet>
script::TNativeMethod ScriptApiListItemOf(TGet iGet, const char* iType) {
  return [iGet, iType](TScriptObject& s, TNativeCall& c) {
    L* list = Self<L>(s);
    if (c.Int(0) < 0 || c.Int(0) >= list->GetCount()) throw script::EScriptException("ERangeError", "List index out of bounds");
    c.Result = ScriptObjectValue((list->*iGet)(static_cast<int>(c.Int(0))), iType);
  };
}

template <class L>
script::TNativeMethod ScriptApiListItem(const char* iType) {
  return ScriptApiListItemOf<L>(&L::GetItem, iType);
}

// An interface named before its full registration, declared ahead without methods so that the declarations
// that name it compile; the full registration gives its parent, GUID and methods.
inline void ScriptApiForward(script::TScriptImports& iImports, const char* iName) {
  if (!iImports.Table().FindType(script::Lower(iName))) iImports.AddInterface(iName, "", "");
}

inline void ScriptApiTypeOnce(script::TScriptImports& iImports, const char* iName, const std::string& iDecl) {
  if (!iImports.Table().FindType(script::Lower(iName))) iImports.AddType(iName, iDecl);
}

// The ID a script casts an item kind by: the program's own where the kind
// declares one, else the script's own. An ID the kind only inherits would make
// the cast succeed for any object of the parent.
template <class T, class TParent>
std::string ScriptApiKindGUID(const char* iScriptGuid) {
  if constexpr (requires { T::IID; }) {
    if constexpr (requires { TParent::IID; }) {
      if (&T::IID != &TParent::IID) return T::IID.ToString();
    } else {
      return T::IID.ToString();
    }
  }
  return iScriptGuid;
}

// An item kind without operations of its own, there for casts.
template <class T, class TParent>
void ScriptApiMarkerKind(TScriptApiUnit& u, const char* iName, const char* iParent, const char* iScriptGuid) {
  u.Interface<T>(iName, iParent, ScriptApiKindGUID<T, TParent>(iScriptGuid)).Done();
}

// A record value of a declared type with its fields in declaration order.
inline Value ScriptApiRecord(const char* iType, std::vector<Value> iFields) {
  Value record = ScriptApiImports()->DefaultOf(iType);
  script::MakeUnique(record);
  record.Agg().v = std::move(iFields);
  return record;
}

// A plain value of the system as a script value: numbers, flags, texts, enumerations and sets (of an
// enumeration, or of small ordinals such as regions).
template <class T>
Value ScriptApiValue(const T& iValue) {
  if constexpr (std::is_same_v<T, bool>) return Value::Bool(iValue);
  else if constexpr (std::is_same_v<T, std::string>) return Str(iValue);
  else if constexpr (std::is_floating_point_v<T>) return Value::Float(iValue);
  else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) return Value::Int(static_cast<int64_t>(iValue));
  else if constexpr (std::is_same_v<T, TOrdinalSet>) return script::OrdinalSetValue(iValue);
  else return script::SetValue(iValue);
}

// The script's argument iIndex as a plain value of type T.
template <class T>
T ScriptApiArgValue(TNativeCall& c, size_t iIndex) {
  if constexpr (std::is_same_v<T, bool>) return c.Bool(iIndex);
  else if constexpr (std::is_same_v<T, std::string>) return c.Text(iIndex);
  else if constexpr (std::is_floating_point_v<T>) return static_cast<T>(c.Float(iIndex));
  else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) return static_cast<T>(c.Int(iIndex));
  else if constexpr (std::is_same_v<T, TOrdinalSet>) return script::OrdinalSetArg(c[iIndex]);
  else return T::FromOrdinals(script::OrdinalSetArg(c[iIndex]));
}

// A property's getter and setter of a plain value as script methods.
template <class I, class R>
script::TNativeMethod ScriptApiGet(R (I::*iGet)()) {
  return [iGet](TScriptObject& s, TNativeCall& c) { c.Result = ScriptApiValue<std::decay_t<R>>((Self<I>(s)->*iGet)()); };
}

template <class I, class A>
script::TNativeMethod ScriptApiSet(void (I::*iSet)(A)) {
  return [iSet](TScriptObject& s, TNativeCall& c) { (Self<I>(s)->*iSet)(ScriptApiArgValue<std::decay_t<A>>(c, 0)); };
}

// An operation without arguments or result.
template <class I>
script::TNativeMethod ScriptApiDo(void (I::*iDo)()) {
  return [iDo](TScriptObject& s, TNativeCall&) { (Self<I>(s)->*iDo)(); };
}

// A getter of an object, typed by its script interface name.
template <class I, class R>
script::TNativeMethod ScriptApiGetObject(R (I::*iGet)(), const char* iType) {
  return [iGet, iType](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue((Self<I>(s)->*iGet)(), iType); };
}

// A text property's getter and setter as script methods.
template <class I>
script::TNativeMethod ScriptApiTextGetter(std::string (I::*iGet)()) {
  return [iGet](TScriptObject& s, TNativeCall& c) { c.Result = Str((Self<I>(s)->*iGet)()); };
}

template <class I>
script::TNativeMethod ScriptApiTextSetter(void (I::*iSet)(const std::string&)) {
  return [iSet](TScriptObject& s, TNativeCall& c) { (Self<I>(s)->*iSet)(c.Text(0)); };
}

struct TAudioDeviceLookupResult;

// A dynamic array of the values, as the script language holds one.
Value ScriptApiArray(std::vector<Value> iElements);
// The texts of a script's array of strings.
std::vector<std::string> ScriptApiStringArray(const Value& iArray);
Value ScriptApiLookupValue(const TAudioDeviceLookupResult& iResult);

// The units' parts declared in sources of their own, called in the order of the declarations.

// The playlists, multi-playlists, their items' metadata and the scheduled events.
void AddPlaylistApi(TScriptApiUnit& u);
void AddPlaybackControlItemMetadata(TScriptApiUnit& u);
void AddEventListItem(TScriptApiUnit& u);
void AddPlayoutInterfaces(TScriptApiUnit& u);
void AddPlaybackControl(TScriptApiUnit& u);
// The database hour a playlist came from; the source control; the remotes' bases and list, the outputs' bases.
void AddDatabaseContentProvider(TScriptApiUnit& u);
void AddSourceControl(TScriptApiUnit& u);
void AddRemoteAndOutputBases(TScriptApiUnit& u, script::TScriptImports& i);
void AddServiceInterfaces(TScriptApiUnit& u);
void AddCartwallModule(TScriptApiUnit& u);
void AddOverlayAutoMixRules(TScriptApiUnit& u);
// The device lists, devices, sinks and recorders; the playback and record routings' own operations and the mixdown engine.
void AddDeviceListsAndSinks(TScriptApiUnit& u, script::TScriptImports& i);
void AddRoutingKindsAndMixdown(TScriptApiUnit& u, script::TScriptImports& i);
struct TGridRect;
// The cartwall's triggers and slots, and the item of a page file; a slot's rectangle from its script record.
void AddCartwallInterfaces(TScriptApiUnit& u);
void AddCartwallPageItem(TScriptApiUnit& u);
TGridRect ScriptApiRect(const Value& iRecord);
// The file encoder with its settings, and the schedule import's settings.
void AddEncoderAndImportSettings(TScriptApiUnit& u);
// The audio sources, their level meters, the DSP plug-ins and chains; the stream data; an update object's change handler.
void AddAudioSourcesAndDSPChains(TScriptApiUnit& u);
void AddStreamData(TScriptApiUnit& u);
script::TNativeMethod ScriptApiGetOnSyncChange();
script::TNativeMethod ScriptApiSetOnSyncChange();
void AddMetaCueDataItem(TScriptApiUnit& u);
// The database kinds: the loader of an item's data in place, the SQL databases.
void AddDatabaseInlineLoader(TScriptApiUnit& u);
void AddSQLDatabase(TScriptApiUnit& u);
// The instance's services (ScriptApiInstanceServices.cpp), each where it belongs among the declarations.
void AddAnalysisModuleAndFileInterfaces(TScriptApiUnit& u);
void AddFileManagerAndReceiver(TScriptApiUnit& u);
void AddLogicEngineInterface(TScriptApiUnit& u);
void AddItemStartedInterface(TScriptApiUnit& u);
void AddRunnableInterface(TScriptApiUnit& u);
void AddPlayoutModuleInterface(TScriptApiUnit& u);
// The general-purpose units (ScriptApiLibraries.cpp): the interface list, the string list, XML and SQL; a script's
// TStrings filled with lines; an interface list for scripts; a lock of an interface list the host releases.
void AddInterfaceList(TScriptApiUnit& u);
void AddXMLUnit(TScriptApiUnit& u, script::TScriptImports& i);
void AddSQLUnit(TScriptApiUnit& u, script::TScriptImports& i);
void AddStringsEnumerator(TScriptApiUnit& u);
void AddStrings(TScriptApiUnit& u);
void ScriptApiFillStrings(const Value& iList, const std::vector<std::string>& iLines);
Value ScriptApiInterfaceListValue(std::vector<IInterfacePtr> iItems);
bool ScriptApiUnlockList(const IInterfacePtr& iObject);
// The persistent value tree and the REST interfaces (ScriptApiPersistent.cpp).
void AddPersistentStorage(TScriptApiUnit& u);
void AddPersistentStorageFunctions(script::TScriptImports& i);
void AddRESTInterfaces(TScriptApiUnit& u);
void AddRESTTypes(script::TScriptImports& i);
// The object model's bases, the lists in general and progress indicators (ScriptApiObjects.cpp).
void AddObservable(TScriptApiUnit& u);
void AddUpdateObject(TScriptApiUnit& u);
void AddSerializable(TScriptApiUnit& u);
void AddBaseList(TScriptApiUnit& u);
void AddObservableList(TScriptApiUnit& u);
void AddSerializableListMetadata(TScriptApiUnit& u);
void AddSerializableLists(TScriptApiUnit& u);
void AddProgressIndicators(TScriptApiUnit& u);
// The cartwall's pages, their item lists, the cartwall and its players (ScriptApiCartwall.cpp).
void AddCartwallItemList(TScriptApiUnit& u);
void AddCartwallPages(TScriptApiUnit& u);
void AddCartwallControl(TScriptApiUnit& u);
void AddCartPlayerControl(TScriptApiUnit& u);
// The configured objects, value sets and the configuration (ScriptApiConfiguration.cpp).
void AddConfigObject(TScriptApiUnit& u);
void AddConfigValues(TScriptApiUnit& u);
void AddConfigValuesList(TScriptApiUnit& u);
void AddConfiguration(TScriptApiUnit& u);
// The databases and the instance's database list (ScriptApiDatabaseKinds.cpp).
void AddDatabaseInterfaces(TScriptApiUnit& u);
void AddDatabaseList(TScriptApiUnit& u);
// The factory and its classes (ScriptApiFactory.cpp).
void AddFactoryClass(TScriptApiUnit& u);
void AddFactory(TScriptApiUnit& u);
// The item kinds, the file item, its audio data, a playlist's version record and item metadata, the standard
// attributes and the automatic mixing rules (ScriptApiItemKinds.cpp).
void AddItemKinds(TScriptApiUnit& u);
void AddItemMetadata(TScriptApiUnit& u);
void AddFileItem(TScriptApiUnit& u);
void AddPlaylistVersionInfo(TScriptApiUnit& u);
void AddFileData(TScriptApiUnit& u);
void AddStandardAttributes(TScriptApiUnit& u);
void AddAutoMixRules(TScriptApiUnit& u);
// The play logger, its tickets and the system log (ScriptApiLogging.cpp).
void AddLoggingTickets(TScriptApiUnit& u);
void AddLogger(TScriptApiUnit& u);
void AddSystemLog(TScriptApiUnit& u);
// The instance's data, the playout engine, devices, album art, the dispatcher, the module list, item lookups,
// the recycle bin and event lists (ScriptApiInstanceData.cpp).
void AddInstanceData(TScriptApiUnit& u);
void AddPlayoutEngine(TScriptApiUnit& u);
void AddDeviceInterfaces(TScriptApiUnit& u);
void AddAlbumArtService(TScriptApiUnit& u);
void AddMessageDispatcher(TScriptApiUnit& u);
void AddModuleList(TScriptApiUnit& u);
void AddItemLookup(TScriptApiUnit& u);
void AddRecycleBin(TScriptApiUnit& u);
void AddEventList(TScriptApiUnit& u);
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

}  // namespace skarvel
