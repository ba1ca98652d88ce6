// What scripts call on the object model's plumbing: change payloads,
// persistence, locks, byte streams, and the storage classes that read and
// write playlist files.
#include "modules/Scripting/ScriptApiObjectModel.h"

#include "Classes/core/Mutex.h"
#include "Classes/interfaces/FileDataInterfaces.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/lists/BaseList.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/objects/SerializableObject.h"
#include "Classes/messages/MessageRec.h"
#include "Classes/objects/ConfigObject.h"
#include "Classes/objects/ConfigValues.h"
#include "Instance/actions/StandardActions.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/FileStorageClass.h"
#include "Playlist/ImportSettings.h"
#include "Playlist/ItemLookup.h"
#include "Playlist/PlaylistServices.h"
#include "Playlist/ToolServices.h"
#include "modules/Scripting/ScriptApiUnit.h"
#include "platform/script/ScriptSets.h"

namespace skarvel {

namespace {

// A lock a script took: the host releases it when the script's call ends, however it ends.
void OpenLock(const IInterfacePtr& iObject) {
  // Recorded as an update bracket, the same kind that an object's BeginUpdate uses, in the list
  // kept for the running script call. With no list at hand the lock is taken but not recorded, so
  // the host has no entry by which to release it later.
  if (auto* brackets = CurrentScriptBrackets()) brackets->Opened(iObject, TScriptBrackets::bkUpdate);
}

// Checks a release against the record before the object itself is unlocked; callers depend on it
// throwing first. Where no bracket list exists there is nothing to check against, and the unlock
// goes through.
void CloseLock(const IInterfacePtr& iObject) {
  auto* brackets = CurrentScriptBrackets();
  // an unlock without its lock would release what someone else holds
  if (brackets && !brackets->Closed(iObject, TScriptBrackets::bkUpdate))
    throw script::EScriptException("Exception", "Lock released that this script did not take");
}

// Lock and Unlock of an object that scripts lock as a whole (a lock, a stream).
template <class L>
script::TNativeMethod ScriptApiLock() {
  // The lock comes first and the record second: if Lock throws, no entry is left behind that would
  // later release a lock nobody got. A shared pointer is needed because the record refers to the
  // object after this method has returned.
  return [](TScriptObject& s, TNativeCall&) {
    auto object = SelfShared<L>(s);
    object->Lock();
    OpenLock(object);
  };
}

// The reverse order of ScriptApiLock: the record is struck off first, and a lock this script does
// not hold makes CloseLock throw before Unlock is reached. Unlocking first would already have
// freed another holder's lock by the time the error came.
template <class L>
script::TNativeMethod ScriptApiUnlock() {
  return [](TScriptObject& s, TNativeCall&) {
    auto object = SelfShared<L>(s);
    CloseLock(object);
    object->Unlock();
  };
}

// The reason given for each Gap in this file, that is, for a method that is declared but has no
// body for scripts to call. They all take a raw pointer and a byte count.
const char* const kNoBuffer = "copies bytes through a native buffer, which a script cannot hand over";

}  // namespace

// Finds out what was locked by casting, a mutex first and then a stream, since all it is given is
// a plain interface pointer. An object that is neither returns false untouched, which tells the
// caller that it has to be closed in another way.
bool ScriptApiReleaseLock(const IInterfacePtr& iObject) {
  try {
    if (auto mutex = std::dynamic_pointer_cast<IMutex>(iObject)) mutex->Unlock();
    else if (auto stream = std::dynamic_pointer_cast<IStream>(iObject)) stream->Unlock();
    else return false;
  } catch (const std::exception&) {
  }
  // Reached after a failing Unlock too, because the exception is swallowed above: true means the
  // object was of a lockable kind, not that the unlock succeeded.
  return true;
}

void AddObjectsChangePayload(TScriptApiUnit& u) {
  using P = IObjectsChangeMessagePayload;
  u.Interface<P>("IObjectsChangeMessagePayload", "", P::IID.ToString())
      .Method("Function GetChanges : TObjectChangesArray",
              [](TScriptObject& s, TNativeCall& c) {
                // The elements are collected in a holder of their own and attached at the end, so
                // a message without changes gives an empty array and not an unset value. Each
                // change becomes a record with the object ID first and the changed details second.
                Value list;
                list.k = script::VKind::Agg;
                auto elements = std::make_shared<script::AggObj>();
                for (const auto& change : Self<P>(s)->GetChanges())
                  elements->v.push_back(ScriptApiRecord("TObjectChanges", {Value::Int(change.ObjectID), Value::Int(change.ChangedDetails)}));
                list.p = std::move(elements);
                c.Result = std::move(list);
              })
      .Method("Function GetAllChangedDetails : cardinal",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<P>(s)->GetAllChangedDetails()); })
      .Done();
}

void AddPersistent(TScriptApiUnit& u) {
  // Load and Save take no filter here, unlike the Save of ISerializable, which needs one as its
  // only parameter.
  u.Interface<IPersistent>("IPersistent", "", IPersistent::IID.ToString())
      .Method("Procedure Load( iSource : IPersistentStorage)",
              [](TScriptObject& s, TNativeCall& c) { Self<IPersistent>(s)->Load(RequiredArg<IPersistentStorage>(c, 0)); })
      .Method("Function Save : IPersistentStorage",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<IPersistent>(s)->Save(), "IPersistentStorage"); })
      .Done();
}

void AddMutex(TScriptApiUnit& u) {
  u.Interface<IMutex>("IMutex", "", IMutex::IID.ToString())
      .Method("Procedure Lock", ScriptApiLock<IMutex>())
      .Method("Function LockWithTimeout( iTimeout : cardinal) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                // Only a lock actually obtained is recorded; recording a timed-out attempt would
                // let the host release, at the end of the script's call, a lock this script never
                // had. The script learns the outcome only from the Boolean result, so it has to
                // test it before it goes on.
                auto m = SelfShared<IMutex>(s);
                const bool got = m->LockWithTimeout(static_cast<uint32_t>(c.Int(0)));
                if (got) OpenLock(m);
                c.Result = Value::Bool(got);
              })
      .Method("Function TryLock : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                // As with the timeout, False leaves no record, so an Unlock after a failed TryLock
                // is refused unless the script holds the mutex from an earlier call.
                auto m = SelfShared<IMutex>(s);
                const bool got = m->TryLock();
                if (got) OpenLock(m);
                c.Result = Value::Bool(got);
              })
      .Method("Procedure Unlock", ScriptApiUnlock<IMutex>())
      .Done();
}

script::TNativeMethod ScriptApiSetSharedLock() {
  return [](TScriptObject& s, TNativeCall& c) { Self<IUpdateObject>(s)->SetSharedLock(RequiredArg<IMutex>(c, 0)); };
}

void AddBaseConfigObject(TScriptApiUnit& u) {
  using B = IBaseConfigObject;
  u.Interface<B>("IBaseConfigObject", "ISerializable", B::IID.ToString())
      .Method("Function GetConfig : IConfigValues",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<B>(s)->GetConfig(), "IConfigValues"); })
      .Method("Procedure SetConfig( iConfig : IConfigValues)",
              [](TScriptObject& s, TNativeCall& c) { Self<B>(s)->SetConfig(RequiredArg<IConfigValues>(c, 0)); })
      .Done();
}

void AddBaseListEnumerator(TScriptApiUnit& u) {
  using E = IBaseListEnumerator;
  // GetCurrent hands items out as plain IUnknown, so a script casts to the interface it needs.
  // Such an enumerator comes from the GetEnumerator of IBaseList, whose body is
  // ScriptApiListEnumerator.
  u.Interface<E>("IBaseListEnumerator", "", E::IID.ToString())
      .Method("Function GetCurrent : IUnknown", [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<E>(s)->GetCurrent(), "IUnknown"); })
      .Method("Function MoveNext : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<E>(s)->MoveNext()); })
      .Done();
}

script::TNativeMethod ScriptApiFindItemByGUID() {
  return [](TScriptObject& s, TNativeCall& c) {
    const TGUID guid = ScriptApiGuid(c.Text(0));
    // an ID scripts cast by (the program's or the script's own) is asked as a script's cast asks it
    auto cast = ScriptApiCasts().find(guid.ToString());
    // The fallback test, for an ID with no registered cast: the item is asked directly whether it
    // supports the interface.
    std::function<bool(const IInterfacePtr&)> supports = [guid](const IInterfacePtr& iItem) { return Supports(iItem, guid); };
    // A registered cast replaces the direct question, since it can also answer for interfaces
    // bound under an ID that the C++ type does not carry. The function is copied into the lambda,
    // so the predicate does not depend on the iterator.
    if (cast != ScriptApiCasts().end()) supports = [check = cast->second.Cast](const IInterfacePtr& iItem) { return check(iItem) != nullptr; };
    c.Result = ScriptObjectValue(Self<IBaseList>(s)->FindItemWhere(supports, static_cast<int>(c.Int(1))), "IUnknown");
  };
}

script::TNativeMethod ScriptApiListEnumerator() {
  return [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<IBaseList>(s)->GetEnumerator(), "IBaseListEnumerator"); };
}

script::TNativeMethod ScriptApiGetImplementor() {
  return [](TScriptObject& s, TNativeCall& c) {
    auto object = SelfShared<ISerializable>(s);
    TSerializableObject* implementor = object->GetImplementor();
    // Without an implementing object there is no class name to show, so the script gets nil and
    // the dereference below is not reached.
    if (!implementor) {
      c.Result = Value::Obj(nullptr);
      return;
    }
    // the object itself under its class's name: compared by identity like every other holder of it
    c.Result = Value::Obj(std::make_shared<TScriptInterfaceObject>(object, implementor->ClassInfo().ClassName));
  };
}

void AddStreams(TScriptApiUnit& u) {
  using W = IWritableFileData;
  u.Interface<W>("IWritableFileData", "IFileData", ScriptApiKindGUID<W, IFileData>("{D7E04C11-6B59-4F0C-9A27-3E8B1C5D6F40}"))
      .Gap("Function Append( Buffer : pointer; Count : Integer) : Integer", kNoBuffer)
      .Done();
  AddStreamData(u);

  using S = IStream;
  // The stream kinds carry literal IDs instead of an IID taken from the C++ type. Scripts cast by
  // these texts, so changing one breaks each script that names it.
  u.Interface<S>("IStream", "", "{4B1E6A2C-8D3F-4E57-B0A9-71C2D5E8F364}")
      .Method("Procedure Lock", ScriptApiLock<S>())
      .Method("Procedure Unlock", ScriptApiUnlock<S>())
      .Method("Function Seek( const Offset : Int64; Origin : TSeekOrigin) : Int64",
              [](TScriptObject& s, TNativeCall& c) {
                // The origin is kept as a 64-bit value until it has been checked, and only then
                // cast to the enumeration. soBeginning and soEnd are themselves accepted.
                // 4294967296 would be cut to 0 if it were narrowed to 32 bits first, but is
                // refused here.
                const int64_t origin = c.Int(1);
                if (origin < soBeginning || origin > soEnd) throw script::EScriptException("ERangeError", "Range check error");
                c.Result = Value::Int(Self<S>(s)->Seek(c.Int(0), static_cast<TSeekOrigin>(origin)));
              })
      .Gap("Function Read( Buffer : pointer; Count : Integer) : Integer", kNoBuffer)
      .Method("Function GetSize : int64", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<S>(s)->GetSize()); })
      .Done();

  using WS = IWritableStream;
  // CopyFrom is the one method bound here by which a script can put data into a stream, because it
  // takes another stream where Write and Append need a buffer address.
  u.Interface<WS>("IWritableStream", "IStream", "{9F3C27B8-4A6E-4D15-8C0B-E2D94A7F1B56}")
      .Gap("Function Write( Buffer : pointer; Count : Longint) : Longint", kNoBuffer)
      .Gap("Function Append( Buffer : pointer; Count : Integer) : Integer", kNoBuffer)
      .Method("Procedure CopyFrom( Source : IStream)", [](TScriptObject& s, TNativeCall& c) { Self<WS>(s)->CopyFrom(RequiredArg<S>(c, 0)); })
      .Done();

  using IS = IIncompleteStream;
  u.Interface<IS>("IIncompleteStream", "IStream", "{5F51402A-F4D7-4AE6-8C3F-E5F22B4877AC}")
      .Method("Procedure WaitForPosition( iPosition : int64)", [](TScriptObject& s, TNativeCall& c) { Self<IS>(s)->WaitForPosition(c.Int(0)); })
      .Done();

  ScriptApiMarkerKind<IDummyAction, IAction>(u, "IDummyAction", "", "{0363508D-C69B-4B09-B62E-E062AA4CE051}");
}

void AddFilePlaylistItemClass(TScriptApiUnit& u) {
  using K = IFilePlaylistItemClass;
  u.Interface<K>("IFilePlaylistItemClass", "", "{7C1299F0-CA0C-4FE2-AE1A-EAC101664FC2}")
      .Method("Function SupportsExtension( iExtension : string) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<K>(s)->SupportsExtension(c.Text(0))); })
      .Done();
}

script::TNativeMethod ScriptApiRegisterClass() {
  return [](TScriptObject& s, TNativeCall& c) {
    // The declaration string stands where this body is bound, so the indexes have to agree with a
    // signature kept elsewhere: the class ID as text, the class object, then an integer.
    Self<IFactory>(s)->RegisterClass(ScriptApiGuid(c.Text(0)), RequiredArg<IFactoryClass>(c, 1), static_cast<int>(c.Int(2)));
  };
}

void AddStorageInterfaces(TScriptApiUnit& u) {

  u.Interface<IFileStorage>("IFileStorage", "IUpdateObject", IFileStorage::IID.ToString())
      .Method("Function GetWarnings : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<IFileStorage>(s)->GetWarnings(), "IStrings"); })
      .Done();
  // Adds no methods of its own; it is bound so that the exporter and the importer below can name
  // it as their parent.
  u.Interface<IPlaylistStorage>("IPlaylistStorage", "IFileStorage", IPlaylistStorage::IID.ToString()).Done();

  using E = IPlaylistExporter;
  u.Interface<E>("IPlaylistExporter", "IPlaylistStorage", E::IID.ToString())
      .Method("Procedure SavePlaylist( iPlaylist : IPlaylist; const iFilename : string; iProgressIndicator : IProgressIndicator)",
              [](TScriptObject& s, TNativeCall& c) {
                // File names go through ScriptApiPath and not c.Text, as in the importer's Load
                // methods below. The progress indicator is optional, so a script may pass nil to
                // save without one.
                Self<E>(s)->SavePlaylist(RequiredArg<IPlaylist>(c, 0), ScriptApiPath(c, 1), Arg<IProgressIndicator>(c, 2));
              })
      .Done();

  using I = IPlaylistImporter;
  // Turns a pointer to one of the importer's text setters into a binding. The pointer is captured
  // by value and called on the importer the script holds, and its type makes the compiler reject a
  // setter with another signature.
  auto text = [](void (I::*iSet)(const std::string&)) {
    return [iSet](TScriptObject& s, TNativeCall& c) { (Self<I>(s)->*iSet)(c.Text(0)); };
  };
  auto splitMode = [](void (I::*iSet)(TPlaylistSplitMode)) {
    return [iSet](TScriptObject& s, TNativeCall& c) { (Self<I>(s)->*iSet)(static_cast<TPlaylistSplitMode>(c.Int(0))); };
  };
  u.Interface<I>("IPlaylistImporter", "IPlaylistStorage", I::IID.ToString())
      .Method("Procedure SetItemLookup( iValue : IItemLookup)", [](TScriptObject& s, TNativeCall& c) { Self<I>(s)->SetItemLookup(Arg<IItemLookup>(c, 0)); })
      .Method("Procedure SetFileImportTasks( const iValue : TFileImportTasks)",
              [](TScriptObject& s, TNativeCall& c) { Self<I>(s)->SetFileImportTasks(script::SetArg<TFileImportTask>(c[0])); })
      .Method("Procedure SetDefaultItemType( const iValue : TPlaylistItemType)",
              [](TScriptObject& s, TNativeCall& c) { Self<I>(s)->SetDefaultItemType(static_cast<TPlaylistItemType>(c.Int(0))); })
      .Method("Procedure SetHourSplitMode( const iValue : TPlaylistSplitMode)", splitMode(&I::SetHourSplitMode))
      .Method("Procedure SetHourSplitParameter( const iValue : string)", text(&I::SetHourSplitParameter))
      .Method("Procedure SetBlockSplitMode( const iValue : TPlaylistSplitMode)", splitMode(&I::SetBlockSplitMode))
      .Method("Procedure SetBlockSplitParameter( const iValue : string)", text(&I::SetBlockSplitParameter))
      .Method("Procedure SetAudioFileFolder( const iValue : string)", text(&I::SetAudioFileFolder))
      .Method("Procedure SetAudioFileExtension( const iValue : string)", text(&I::SetAudioFileExtension))
      .Method("Function FilenameToSlot( const iFilename : string; iStyle : TPlaylistImportStyle; out oSlot : TDateTime; out oBlock : integer) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                // The results are kept in locals and written back to the script's out parameters,
                // at index 2 and 3, after the call. Both start at zero and are written back even
                // when the function returns False, so a script must test the result before it uses
                // the slot or the block.
                TDateTime slot = 0;
                int block = 0;
                c.Result = Value::Bool(Self<I>(s)->FilenameToSlot(c.Text(0), static_cast<TPlaylistImportStyle>(c.Int(1)), slot, block));
                c[2] = Value::Float(slot);
                c[3] = Value::Int(block);
              })
      .Method("Function LoadPlaylist( const iFilename : string; iProgressIndicator : IProgressIndicator) : IPlaylist",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<I>(s)->LoadPlaylist(ScriptApiPath(c, 0), Arg<IProgressIndicator>(c, 1)), "IPlaylist");
              })
      .Method("Function LoadPlaylistHour( const iFilename : string; iHour : integer; iProgressIndicator : IProgressIndicator) : IPlaylist",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(
                    Self<I>(s)->LoadPlaylistHour(ScriptApiPath(c, 0), static_cast<int>(c.Int(1)), Arg<IProgressIndicator>(c, 2)), "IPlaylist");
              })
      .Method("Function LoadPlaylistBlock( const iFilename : string; iHour, iBlock : integer; iProgressIndicator : IProgressIndicator) : IPlaylist",
              [](TScriptObject& s, TNativeCall& c) {
                // The group iHour, iBlock in the declaration counts as two parameters, so the file
                // name is 0, the hour 1, the block 2 and the progress indicator 3. In
                // LoadPlaylistHour the indicator sits at 2.
                c.Result = ScriptObjectValue(Self<I>(s)->LoadPlaylistBlock(ScriptApiPath(c, 0), static_cast<int>(c.Int(1)),
                                                                           static_cast<int>(c.Int(2)), Arg<IProgressIndicator>(c, 3)),
                                             "IPlaylist");
              })
      .Method("Function CreateExporter : IPlaylistExporter",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<I>(s)->CreateExporter(), "IPlaylistExporter"); })
      .Done();

  using K = IFileStorageClass;
  u.Interface<K>("IFileStorageClass", "IFactoryClass", K::IID.ToString())
      .Method("Function SupportsExtension( const iExtension : string) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<K>(s)->SupportsExtension(c.Text(0))); })
      .Method("Function GetFileFilter : IStrings", [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<K>(s)->GetFileFilter(), "IStrings"); })
      .Method("Function GetExtensions : IStrings", [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<K>(s)->GetExtensions(), "IStrings"); })
      .Method("Function GetDefaultExtension : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<K>(s)->GetDefaultExtension()); })
      .Done();

  using X = IExtPlaylistImporter;
  u.Interface<X>("IExtPlaylistImporter", "IBaseConfigObject", X::IID.ToString())
      .Method("Function GetPlaylist( iSlot : TDateTime; iBlock, iRegion : integer; iLookup : IItemLookup; iImportTasks : TFileImportTasks) : IPlaylist",
              [](TScriptObject& s, TNativeCall& c) {
                // A TDateTime is a floating-point count of days, so reading the slot as an integer
                // would drop the time of day. The lookup may be nil, and the tasks arrive as a
                // script set that SetArg turns into the program's set.
                c.Result = ScriptObjectValue(Self<X>(s)->GetPlaylist(c.Float(0), static_cast<int>(c.Int(1)), static_cast<int>(c.Int(2)),
                                                                     Arg<IItemLookup>(c, 3), script::SetArg<TFileImportTask>(c[4])),
                                             "IPlaylist");
              })
      .Done();
}

}  // namespace skarvel
