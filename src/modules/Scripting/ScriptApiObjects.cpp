// The object model's bases as scripts reach them: observation, the update
// object with its read and update brackets, stored objects, the lists in
// general, the observable and serializable lists, and progress indicators.
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/lists/BaseList.h"
#include "Classes/lists/ConfigObjectList.h"
#include "Classes/lists/ListMetadata.h"
#include "Classes/lists/ObservableList.h"
#include "Classes/lists/SerializableList.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/objects/SerializableObject.h"
#include "Classes/objects/UpdateObject.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "modules/Scripting/ScriptApiObjectModel.h"
#include "modules/Scripting/ScriptApiUnit.h"
#include "platform/script/ScriptVariants.h"

namespace skarvel {

namespace {

// Opens a bracket for the running script call, which closes it if the script does not.
void OpenBracket(const IUpdateObjectPtr& iObject, TScriptBrackets::TKind iKind) {
  // Called after the object's own Begin call has succeeded, so each entry stands for a bracket
  // really held. With no bracket list at hand the bracket is opened but not recorded.
  if (auto* brackets = CurrentScriptBrackets()) brackets->Opened(iObject, iKind);
}

// Strikes the bracket off the record and then ends it on the object. The kind is checked along
// with the object, so a script that has only called BeginRead cannot end an update.
void CloseBracket(const IUpdateObjectPtr& iObject, TScriptBrackets::TKind iKind) {
  // A null list means there is no record to check against; the bracket is then simply closed.
  auto* brackets = CurrentScriptBrackets();
  // a close without its open would unlock what someone else holds
  if (brackets && !brackets->Closed(iObject, iKind))
    throw script::EScriptException("Exception", "Bracket closed that this script did not open");
  // Reached only when the check above has not thrown. Unlike CloseLock, which leaves the unlocking
  // to its caller, this function ends the bracket itself, so callers must not call EndRead or
  // EndUpdate as well.
  if (iKind == TScriptBrackets::bkUpdate) iObject->EndUpdate();
  else iObject->EndRead();
}

}  // namespace

// Observation: an object posts its change messages to each queue that observes it.
void AddObservable(TScriptApiUnit& u) {
  using O = IObservable;
  // The script passes the handle as an integer, and RemoveObserver has to be given the same number
  // as AddObserver to name the same queue.
  u.Interface<O>("IObservable", "", O::IID.ToString())
      .Method("Procedure AddObserver( iHandle : TMessageHandle)",
              [](TScriptObject& s, TNativeCall& c) { Self<O>(s)->AddObserver(static_cast<TMessageHandle>(c.Int(0))); })
      .Method("Procedure RemoveObserver( iHandle : TMessageHandle)",
              [](TScriptObject& s, TNativeCall& c) { Self<O>(s)->RemoveObserver(static_cast<TMessageHandle>(c.Int(0))); })
      .Method("Function GetObjectID : TObjectID", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<O>(s)->GetObjectID()); })
      .Done();
}

void AddUpdateObject(TScriptApiUnit& u) {
  // The bracket methods work in pairs: Begin locks the object and then records it, End checks the
  // record and then unlocks. SetSharedLock and the two OnSyncChange methods take their bodies from
  // functions defined elsewhere, so the signatures written here must fit those bodies.
  u.Interface<IUpdateObject>("IUpdateObject", "IObservable", IUpdateObject::IID.ToString())
      .Method("Procedure BeginRead",
              [](TScriptObject& s, TNativeCall&) {
                // A shared pointer and not the raw one from Self, because the record keeps the
                // object past the end of this method.
                auto o = SelfShared<IUpdateObject>(s);
                o->BeginRead();
                OpenBracket(o, TScriptBrackets::bkRead);
              })
      .Method("Procedure EndRead",
              [](TScriptObject& s, TNativeCall&) { CloseBracket(SelfShared<IUpdateObject>(s), TScriptBrackets::bkRead); })
      .Method("Procedure BeginUpdate",
              [](TScriptObject& s, TNativeCall&) {
                auto o = SelfShared<IUpdateObject>(s);
                // The update is begun before it is recorded. The other way round, a failing
                // BeginUpdate would leave an entry behind, and closing it would call EndUpdate on
                // an object that was never opened.
                o->BeginUpdate();
                OpenBracket(o, TScriptBrackets::bkUpdate);
              })
      .Method("Function BeginUpdateWithTimeout( iTimeout : cardinal) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                auto o = SelfShared<IUpdateObject>(s);
                // The timeout is cast to an unsigned 32-bit number, so a script's -1 becomes
                // 4294967295.
                const bool got = o->BeginUpdateWithTimeout(static_cast<uint32_t>(c.Int(0)));
                // A bracket exists only if the update was granted. After False the script must not
                // call EndUpdate: with no open bracket of its own, CloseBracket raises an
                // exception instead of ending someone else's update.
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
  // Filters are cardinals in the declarations, and the cast keeps 32 bits: a script's -1 arrives
  // as 4294967295, with all bits set. The index is a parameter because the filter's place differs:
  // 0 in Save, 1 in SaveAsXML, 2 in SaveAsXMLRenamed.
  auto filter = [](TNativeCall& c, size_t i) { return static_cast<uint32_t>(c.Int(i)); };
  // GetField and SetField carry values as Variant, with a conversion between script value and
  // Variant in each. Their two native counterparts are entered as gaps, and the reason given with
  // each gap names the method to use instead.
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
                // The value is converted before SetField is entered, so one that has no Variant
                // form raises an error and leaves the field as it was.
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
                // Nil is a legal argument and equals nothing: && stops before the object is asked,
                // and the result is False. That is why the other object is fetched with Arg, where
                // Assign and AssignCopy use RequiredArg.
                c.Result = Value::Bool(other && Self<S>(s)->Equals(other, filter(c, 1)));
              })
      .Done();
}

// The program's lists in general: what every list of objects offers, reached by a cast.
void AddBaseList(TScriptApiUnit& u) {
  using B = IBaseList;
  // Makes the binding for a getter that takes an index, used for GetListItem and
  // GetListItemMetadata. Both therefore share one range check, made before the list is asked for
  // anything but its count.
  auto unknown = [](IInterfacePtr (B::*iGet)(int)) {
    return [iGet](TScriptObject& s, TNativeCall& c) {
      B* list = Self<B>(s);
      // Checked on the full script integer before it is narrowed to int. With three items, 0, 1
      // and 2 pass while -1 and 3 raise the error; an empty list refuses every index. 4294967296
      // would become 0 if it were narrowed first.
      if (c.Int(0) < 0 || c.Int(0) >= list->GetCount()) throw script::EScriptException("ERangeError", "List index out of bounds");
      c.Result = ScriptObjectValue((list->*iGet)(static_cast<int>(c.Int(0))), "IUnknown");
    };
  };
  // Append and Sync have the same parameter list, so one wrapper serves both, with the method as a
  // captured pointer. InsertList has an index in front, which shifts the list to 1 and the flag to
  // 2, and is bound by itself.
  auto withList = [](void (B::*iDo)(const IBaseListPtr&, bool)) {
    return [iDo](TScriptObject& s, TNativeCall& c) { (Self<B>(s)->*iDo)(RequiredArg<B>(c, 0), c.Bool(1)); };
  };
  // Methods that add or remove an item by reference use RequiredArg, while IndexOf and Contains
  // use Arg: a search for nil is a valid question that the list itself answers.
  u.Interface<B>("IBaseList", "ISerializable", B::IID.ToString())
      .Method("Function CreateEmpty : IBaseList", [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<B>(s)->CreateEmpty(), "IBaseList"); })
      .Method("Function GetCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<B>(s)->GetCount()); })
      .Method("Function Add( iItem : IUnknown) : integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<B>(s)->Add(RequiredArg<IInterface>(c, 0))); })
      .Method("Function AddWithMetadata( iItem : IUnknown; iMetadata : IUnknown) : integer",
              [](TScriptObject& s, TNativeCall& c) {
                // The metadata may be nil, the item may not, hence Arg for the one and RequiredArg
                // for the other. InsertWithMetadata makes the same difference one index further
                // on.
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
                // Both bounds are handed over as given; whether the end index belongs to the slice
                // is decided by the list and not here.
                c.Result = ScriptObjectValue(Self<B>(s)->Slice(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1))), "IBaseList");
              })
      .Method("Function GetEnumerator : IBaseListEnumerator", ScriptApiListEnumerator())
      .Done();
}

// The observable and serializable lists as far as their own methods are bound.
void AddObservableList(TScriptApiUnit& u) {
  using O = IObservableList;
  // One wrapper for both searches, as they differ only in the member called. The argument is an
  // object ID and not a position, so no range check against the count applies.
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
  // The lists' GetSerializableListMetadata returns objects under this interface's name, so the two
  // strings have to stay the same.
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
  // Both GUID getters return their ID as text, since a TGUID crosses to scripts as a string;
  // FindItemByGUID likewise reads its GUID with c.Text. The result of GetItemGUID can thus be
  // passed on to a parameter of that type.
  auto guid = [](TGUID (SR::*iGet)() const) {
    return [iGet](TScriptObject& s, TNativeCall& c) { c.Result = Str((Self<SR>(s)->*iGet)().ToString()); };
  };
  // The redeclared methods run through a cast to ISerializable, while the list's own use
  // ISerializableList. Clone differs in name as well: the script's Clone calls CloneList, so that
  // the result is typed as a list and not as a plain stored object.
  u.Interface<SR>("ISerializableList", "IObservableList", SR::IID.ToString())
      .Method("Function GetSerializableListItem( iIndex : Integer) : ISerializable", ScriptApiListItemOf<SR>(&SR::GetSerializableListItem, "ISerializable"))
      .Method("Function GetSerializableListMetadata( iIndex : integer) : ISerializableListMetadata",
              ScriptApiListItemOf<SR>(&SR::GetSerializableListMetadata, "ISerializableListMetadata"))
      .Method("Function GetItemHash( const iIndex : integer; const iFilter : cardinal; const iWithMetadata : boolean) : string",
              [filter](TScriptObject& s, TNativeCall& c) {
                SR* list = Self<SR>(s);
                // The same bounds rule as for the IBaseList getters, repeated here because this
                // method has two more parameters and does not fit their wrapper. With two items,
                // index 2 is refused.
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
                // The filter comes last, at index 2; reading it at 1, as in SaveAsXML, would take
                // the tag name for a number.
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
                // The declaration groups iFromIndex and iToIndex in one phrase, but they count as
                // index 0 and 1, which puts the other list at 2. That list is required.
                Self<SR>(s)->SyncPart(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1)), RequiredArg<SR>(c, 2));
              })
      .Method("Function GetGUID : TGUID", guid(&SR::GetGUID))
      .Method("Function GetItemGUID : TGUID", guid(&SR::GetItemGUID))
      .Method("Function GetClipboardFormatName : string", ScriptApiTextGetter<SR>(&SR::GetClipboardFormatName))
      .Done();
  using CL = IConfigObjectList;
  // GetConfig and SetConfig use the same type, a list of configuration values, so what a script
  // reads from one list it can hand to SetConfig again. SetConfig does not take nil as a way to
  // clear the configuration.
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

// Progress indicators and the access objects a started progress hands out.
// The program's interfaces have no IDs: scripts cast to them by these.
void AddProgressIndicators(TScriptApiUnit& u) {
  // Makes the same binding for two interfaces that both have CreateProgressIndicator. The argument
  // serves only to carry the type: callers pass a typed null pointer, and C is read from it with
  // decltype without the pointer ever being used.
  auto create = [](auto* iCreator) {
    using C = std::remove_pointer_t<decltype(iCreator)>;
    return [](TScriptObject& s, TNativeCall& c) {
      c.Result = ScriptObjectValue(Self<C>(s)->CreateProgressIndicator(c.Text(0), c.Bool(1), static_cast<TAutoClose>(c.Int(2))),
                                   "IProgressIndicator");
    };
  };
  // One declaration text for both interfaces, because the lambda above reads the parameters at the
  // fixed places 0, 1 and 2. A change here has to go with a change there.
  const char* createDecl = "Function CreateProgressIndicator( const iTitle : string; iAllowSubIndicator : boolean; iAutoClose : TAutoClose) : IProgressIndicator";
  u.Interface<IProgressIndicatorProvider>("IProgressIndicatorProvider", "", "{E6FC9A1A-F4CA-4F87-8514-3999D85AE934}")
      .Method(createDecl, create(static_cast<IProgressIndicatorProvider*>(nullptr)))
      .Done();

  using B = IBaseProgressIndicatorAccess;
  // Casts to the base access interface, so the same function also serves the simple access object
  // below, which declares the method again. The answer goes back as the enumeration's number.
  auto query = [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<B>(s)->QueryAbortRetryIgnore(c.Text(0))); };
  u.Interface<B>("IBaseProgressIndicatorAccess", "", "{0E013EC9-3E93-4AAD-992A-A0304EC19D48}")
      .Method("Function QueryAbortRetryIgnore( iMessage : string) : TAbortRetryIgnore", query)
      .Method("Procedure SetResult( const iValue : string)", ScriptApiTextSetter<B>(&B::SetResult))
      .Method("Procedure SetError( const iValue : string)", ScriptApiTextSetter<B>(&B::SetError))
      .Method("Procedure SetCurrentItem( const iValue : string)", ScriptApiTextSetter<B>(&B::SetCurrentItem))
      .Done();
  // Its objects come from StartProgress, StartProgressWithCount and StartProgressWithItems, and
  // each can create a further indicator. This is how nested progress is built: an indicator, its
  // access object, and from that another indicator.
  u.Interface<IProgressIndicatorAccess>("IProgressIndicatorAccess", "IBaseProgressIndicatorAccess", "{1CD0CA4E-E482-4741-8BA6-4C09AE79D96A}")
      .Method(createDecl, create(static_cast<IProgressIndicatorAccess*>(nullptr)))
      .Done();
  using SP = ISimpleProgressIndicatorAccess;
  // What StartSimpleProgress returns. Unlike IProgressIndicatorAccess it declares no
  // CreateProgressIndicator; it offers a position instead, set outright with SetPosition or moved
  // by StepIt.
  u.Interface<SP>("ISimpleProgressIndicatorAccess", "IBaseProgressIndicatorAccess", "{FE211B34-FD1F-40A2-A5C1-C4A6ECA58A52}")
      .Method("Function QueryAbortRetryIgnore( iMessage : string) : TAbortRetryIgnore", query)
      .Method("Procedure SetPosition( iValue : int64)", [](TScriptObject& s, TNativeCall& c) { Self<SP>(s)->SetPosition(c.Int(0)); })
      .Method("Procedure StepIt", [](TScriptObject& s, TNativeCall&) { Self<SP>(s)->StepIt(); })
      .Done();

  using P = IProgressIndicator;
  // Wraps the result of the three starts that return an IProgressIndicatorAccess. The start call
  // runs first, as the argument, and only the pointer it returns is handed in, so the name of the
  // result's interface stands in one place.
  auto access = [](TNativeCall& c, const IProgressIndicatorAccessPtr& iAccess) { c.Result = ScriptObjectValue(iAccess, "IProgressIndicatorAccess"); };
  // The indicator itself only starts progress; current items and results are reported through the
  // access object that a start returns. SetError is found on both.
  u.Interface<P>("IProgressIndicator", "", "{C95C0498-6D43-4641-8D30-EFAF4595C337}")
      .Method("Function StartProgress : IProgressIndicatorAccess", [access](TScriptObject& s, TNativeCall& c) { access(c, Self<P>(s)->StartProgress()); })
      .Method("Function StartProgressWithCount( iCount : int64; iRateMode : TProgressRateMode) : IProgressIndicatorAccess",
              [access](TScriptObject& s, TNativeCall& c) {
                // The count is passed on without a cast to int, to match the int64 in the
                // declaration, while the rate mode is cast to its enumeration.
                access(c, Self<P>(s)->StartProgressWithCount(c.Int(0), static_cast<TProgressRateMode>(c.Int(1))));
              })
      .Method("Function StartProgressWithItems( const iItems : IStrings) : IProgressIndicatorAccess",
              [access](TScriptObject& s, TNativeCall& c) { access(c, Self<P>(s)->StartProgressWithItems(RequiredArg<IStrings>(c, 0))); })
      .Method("Function StartSimpleProgress( iMax : int64; iRateMode : TProgressRateMode) : ISimpleProgressIndicatorAccess",
              [](TScriptObject& s, TNativeCall& c) {
                // Cannot use the access helper, because the result is of another interface and has
                // to be wrapped under that name for the script to reach SetPosition and StepIt.
                c.Result = ScriptObjectValue(Self<P>(s)->StartSimpleProgress(c.Int(0), static_cast<TProgressRateMode>(c.Int(1))),
                                             "ISimpleProgressIndicatorAccess");
              })
      .Method("Procedure SetError( const iValue : string)", ScriptApiTextSetter<P>(&P::SetError))
      .Done();
}

}  // namespace skarvel
