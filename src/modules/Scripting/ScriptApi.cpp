// The script API's one import table, built once in its fixed order from the
// binding units, and what every binding shares: the holder of a system object
// in a script, the cast registry's answers, the brackets a script call leaves
// open and the modules' import units.
#include "modules/Scripting/ScriptApi.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>

#include "Classes/lists/StringsInterface.h"
#include "Classes/objects/UpdateObject.h"
#include "Instance/core/Modules.h"
#include "modules/Scripting/MixdownScript.h"
#include "modules/Scripting/ScriptApiObjectModel.h"
#include "modules/Scripting/ScriptApiTypes.h"
#include "modules/Scripting/ScriptApiUnit.h"
#include "modules/Scripting/api/ScriptPluginInterfaces.h"
#include "platform/script/Engine.h"

namespace skarvel {

namespace {

// One pointer per thread, so script calls running at the same time on different threads do not
// record their brackets in each other's list. It owns nothing: TScriptBracketsScope sets it and
// puts the former value back.
thread_local TScriptBrackets* tScriptApiBrackets = nullptr;

// A module's import unit (registered with RegisterScriptImportUnit) on the process's table.
class TScriptApiModuleUnit final : public IScriptImportUnit {
public:
  // Holds the table by reference, so the adapter must not outlive it. ScriptApiImports makes one
  // adapter per registration and drops it as soon as Declare returns.
  TScriptApiModuleUnit(script::TScriptImports& iImports, const std::string& iUnit)
      : fImports(iImports), fUnit(iImports, iUnit, false) {}
  script::TScriptImports& Imports() override { return fImports; }
  // A name the table already has is left alone, so several modules may forward the same interface,
  // or one that was registered in full before.
  void Forward(const std::string& iName, const std::string& iGuid) override {
    if (!Knows(iName)) fImports.AddInterface(iName, "", iGuid);
  }
  // The first declaration of a name wins. A later one with a different text is dropped without an
  // error, so modules sharing a type name must agree on its declaration.
  void TypeOnce(const std::string& iName, const std::string& iDecl) override {
    if (!Knows(iName)) fImports.AddType(iName, iDecl);
  }
  // The module's C++ interface type is not known here, so the unit is instantiated with plain
  // IInterface and the module supplies iHas to tell whether an object really has the interface.
  void Interface(const std::string& iName, const std::string& iParent, const std::string& iGuid,
                 std::function<bool(const IInterfacePtr&)> iHas) override {
    fUnit.Interface<IInterface>(iName, iParent, iGuid);
    // Replaces the entry's cast with the module's own test; the object itself is handed back when
    // it passes. A null object is refused before the test runs, so iHas can rely on getting one.
    // Just Cast is set: the TypeName that QueryInterface reads from the same entry is left as it
    // is.
    ScriptApiCasts()[iGuid].Cast = [has = std::move(iHas)](const IInterfacePtr& o) -> IInterfacePtr {
      return o && has(o) ? o : nullptr;
    };
  }
  void Method(const std::string& iDecl, TMethod iImpl) override {
    // The closure takes the implementation and not this, because the adapter is gone by the time a
    // script calls the method.
    fUnit.Method(iDecl, [impl = std::move(iImpl)](TScriptObject& s, TNativeCall& c) {
      auto* holder = dynamic_cast<TScriptInterfaceObject*>(&s);
      // A script object of another class, or a holder without an object, ends as a script
      // exception here, so the module's implementation gets a non-null object.
      if (!holder || !holder->Object()) throw script::EScriptException("EIntfCastError", "Interface not supported");
      impl(holder->Object(), c);
    });
  }
  void Gap(const std::string& iDecl, const std::string& iReason) override { fUnit.Gap(iDecl, iReason); }
  void Done() override { fUnit.Done(); }
  TObjectValue ObjectValue() override { return &ScriptObjectValue; }
  TObjectOf ObjectOf() override { return &ScriptObjectOf; }

  // Asks with the lower-case name, so two spellings that differ in case alone count as one name.
  // Forward and TypeOnce depend on this to skip repeats.
  bool Knows(const std::string& iName) const override {
    return fImports.Table().FindType(script::Lower(iName)) != nullptr;
  }

private:
  script::TScriptImports& fImports;
  TScriptApiUnit fUnit;
};

}  // namespace

// A GUID a script passes as text.
TGUID ScriptApiGuid(const std::string& iText) {
  // FromString reports malformed text by throwing a plain C string. It is turned into a script
  // exception here, so that the error carries a class name and the text that was refused.
  try {
    return TGUID::FromString(iText);
  } catch (const char*) {
    throw script::EScriptException("EConvertError", "'" + iText + "' is not a valid GUID");
  }
}

// There are three outcomes. A GUID the registry lacks goes to the base class; a known one that the
// object fails gives null; a known one that it passes gives a new holder on the same object,
// showing the target's type name. Identity looks at the object and not the holder, so both holders
// still count as the same one.
std::shared_ptr<TScriptObject> TScriptInterfaceObject::QueryInterface(std::string_view iGuid) {
  auto& casts = ScriptApiCasts();
  auto it = casts.find(std::string(iGuid));
  if (it == casts.end()) return TScriptObject::QueryInterface(iGuid);
  if (!it->second.Cast(fObject)) return nullptr;
  return std::make_shared<TScriptInterfaceObject>(fObject, it->second.TypeName);
}

// A null object becomes nil instead of a holder around nothing. The type name is not checked
// against the object, so the caller has to name an interface that the object has.
Value ScriptObjectValue(const IInterfacePtr& iObject, const std::string& iTypeName) {
  if (!iObject) return Value::Obj(nullptr);
  return Value::Obj(std::make_shared<TScriptInterfaceObject>(iObject, iTypeName));
}

// The static_cast does not look at the value's kind, so the caller must pass a value whose payload
// is a script object. The dynamic_cast after it then sorts out script objects that are not holders
// of system objects.
IInterfacePtr ScriptObjectOf(const Value& iValue) {
  if (!iValue.p) return nullptr;
  auto* holder = dynamic_cast<TScriptInterfaceObject*>(static_cast<TScriptObject*>(iValue.p.get()));
  return holder ? holder->Object() : nullptr;
}

// Example: script "jobs/main.sks" and name "../lib/util.sks" join to "jobs/../lib/util.sks", which
// is normalised to "lib/util.sks". The normalising works on the text alone and does not touch the
// disk. An empty name, an absolute name or a missing script file returns the name unchanged.
std::string ScriptFilePath(const std::string& iScriptFile, const std::string& iName) {
  const std::filesystem::path name(iName);
  if (iName.empty() || name.is_absolute() || iScriptFile.empty()) return iName;
  return (std::filesystem::path(iScriptFile).parent_path() / name).lexically_normal().string();
}

// The result of ScriptApiImports is dropped on purpose: the call makes sure that the units have
// run before the list is read, even if no script was compiled yet. ScriptApiInterfaces does the
// same.
const std::vector<TScriptApiGap>& ScriptApiGaps() {
  ScriptApiImports();
  return MutableGaps();
}

const std::vector<TScriptApiInterface>& ScriptApiInterfaces() {
  ScriptApiImports();
  return MutableInterfaces();
}

// The entry shares ownership, so the object lives at least until its bracket is closed. Opening
// the same object twice makes two entries, which need two closes.
void TScriptBrackets::Opened(const IInterfacePtr& iObject, TKind iKind) { fOpen.push_back({iObject, iKind}); }

// Both object and kind must match, and the newest match goes first. With update on A, read on B
// and update on A open, closing an update on A removes the third entry and leaves the first.
bool TScriptBrackets::Closed(const IInterfacePtr& iObject, TKind iKind) {
  for (auto it = fOpen.rbegin(); it != fOpen.rend(); ++it)
    if (it->Object == iObject && it->Kind == iKind) {
      // A reverse iterator's base points one element past the one it shows, hence the step before
      // base(). With three entries and a match on the last, it.base() is the end and
      // next(it).base() is index 2, the match itself.
      fOpen.erase(std::next(it).base());
      return true;
    }
  return false;
}

size_t TScriptBrackets::CloseAll() {
  size_t closed = 0;
  while (!fOpen.empty()) {
    // The entry leaves the list before its object is called. A handler that opens or closes
    // brackets meanwhile finds a consistent list, and whatever it adds is closed by a later round
    // of the loop.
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
    // The string list is tried just when the object is no IUpdateObject, so an object that is both
    // is closed through IUpdateObject.
    auto list = object ? nullptr : std::dynamic_pointer_cast<IStrings>(b.Object);
    if (!object && !list) {
      // An object of neither type is tried as a locked list and, if that says no, as a lock. It
      // counts as closed when one of the two calls says yes.
      if (ScriptApiUnlockList(b.Object) || ScriptApiReleaseLock(b.Object)) ++closed;
      continue;
    }
    // Counted before the call, so a bracket whose closing throws is still part of the result.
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


// Keeps the former pointer, so a script call nested in another on the same thread records into its
// own brackets and the outer call gets its list back afterwards. The scope switches the pointer
// and closes nothing; iBrackets must outlive it.
TScriptBracketsScope::TScriptBracketsScope(TScriptBrackets& iBrackets) : fSaved(tScriptApiBrackets) {
  tScriptApiBrackets = &iBrackets;
}
// Must run on the thread that ran the constructor, since the pointer is thread-local, and nested
// scopes must end in reverse order.
TScriptBracketsScope::~TScriptBracketsScope() { tScriptApiBrackets = fSaved; }

std::vector<TScriptImportUnitRegistration> ScriptImportUnitsInModuleOrder() {
  const auto& modules = ModuleClasses();
  // The rank is the module's place in the module list. With five modules the ranks are 0 to 4, and
  // a unit with no module, or with one not in the list, gets 5 and so sorts last.
  auto rank = [&modules](const TScriptImportUnitRegistration& iUnit) {
    for (size_t k = 0; k < modules.size(); ++k)
      if (iUnit.Module && modules[k].Class == iUnit.Module) return k;
    return modules.size();
  };
  std::vector<TScriptImportUnitRegistration> units = ScriptImportUnits();
  // The sort must be stable: units of one module have equal ranks, and a plain sort could swap
  // them. Units registered with ranks 2, 0, 2 come out as the second, the first, the third.
  std::stable_sort(units.begin(), units.end(), [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
  return units;
}

std::shared_ptr<const script::TScriptImports> ScriptApiImports() {
  // The static is initialised once, and threads arriving meanwhile wait for it. Code that runs
  // during the build must therefore not call ScriptApiImports, ScriptApiGaps or
  // ScriptApiInterfaces, as entering the initialisation again on the same thread is undefined
  // behaviour.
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
    // These types name interfaces forwarded just above, so they follow that loop.
    ScriptApiTypeOnce(*i, "TMessageProc", "Procedure ( const iMessage : TMessageRec)");
    ScriptApiTypeOnce(*i, "TPlaybackDeviceArray", "array of IPlaybackDevice");
    ScriptApiTypeOnce(*i, "TRegionPlaybackDeviceArray", "array [  1 ..  MAX_REGION] of IPlaybackDevice");
    ScriptApiTypeOnce(*i, "IUnknownArray", "array of IUnknown");
    ScriptApiTypeOnce(*i, "TPlaylistItemArray", "array of IPlaylistItem");
    ScriptApiTypeOnce(*i, "TSyncChangeEvent",
                      "Procedure ( Sender : TObject; ObjectID : TObjectID; const ChangeMessage : TMessageType; Changes : cardinal)");
    // Its second field uses TRegionPlaybackDeviceArray, so this line has to stay below the one
    // declaring that array.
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
    // The node record declared in here has fields of type IDatabase and IPlaylistItem, which at
    // this point are known through their forward declarations.
    AddDatabaseTreeAndSearch(objects, *i);
    AddItemLookup(objects);
    AddDatabaseInterfaces(objects);
    AddDatabaseList(objects);
    AddCueDataAndEnvelopes(objects);
    AddDSPPluginsAndDevices(objects);
    AddDeviceListsAndSinks(objects, *i);
    AddAudioRouting(objects, *i);
    AddRoutingKindsAndMixdown(objects, *i);
    AddActionAndItemInterfaces(objects);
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
      // Each registration gets an adapter of its own under its unit's name, while all of them
      // write to the same table. They run after the units above, so a module can build on the
      // types those declared.
      TScriptApiModuleUnit moduleUnit(*i, unit.Unit);
      unit.Declare(moduleUnit);
    }
    // From here on the table is reachable through a pointer to const, which is what lets scripts
    // share it without locking.
    return std::shared_ptr<const script::TScriptImports>(std::move(i));
  }();
  return imports;
}

}  // namespace skarvel
