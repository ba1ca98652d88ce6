// The persistent value tree as scripts reach it: its typed views, their free
// creators and the JSON parser, and the REST client, the REST remote's
// WebSocket side, the request records and the error a REST script raises.
#include <optional>
#include <utility>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/RESTInterfaces.h"
#include "modules/Scripting/ScriptApiUnit.h"

namespace skarvel {

namespace {

// The array enumerator is no interface of the object model; scripts hold it through this.
class TScriptApiArrayEnumerator final : public IInterface {
public:
  // Takes the enumerator over by move, so the wrapper holds it for as long as the script holds the
  // wrapper. GetEnumerator of IPersistentArray below is where such wrappers are made.
  explicit TScriptApiArrayEnumerator(IPersistentArrayEnumeratorPtr iEnumerator) : fEnumerator(std::move(iEnumerator)) {}
  // Dereferences without a check, so the wrapper must be built around a non-null enumerator. The
  // handlers for GetCurrent and MoveNext both go through here.
  IPersistentArrayEnumerator& Get() { return *fEnumerator; }

private:
  IPersistentArrayEnumeratorPtr fEnumerator;
};

// Labels a node with the base type, for results whose kind is known only at run time, such as
// GetItem, GetValue or FindValue. A script asks GetType or one of the As functions to get at a
// narrower view.
Value ScriptApiStorage(const IPersistentStoragePtr& iValue) { return ScriptObjectValue(iValue, "IPersistentStorage"); }

// The typed views of the value tree with their own operations.
void AddPersistentViews(TScriptApiUnit& u) {
  // Fetches argument i as a node and refuses null, for the operations that put an existing node
  // into an array or object. The handlers capture this lambda by copy, so they hold no reference
  // to a local of this function once it has returned.
  auto given = [](TNativeCall& c, size_t i) {
    auto value = Arg<IPersistentStorage>(c, i);
    // The throw comes while the arguments of Add, AddIfNotEmpty or SetValue are still being
    // evaluated, so the native operation is never entered and the tree stays as it was. The script
    // sees an exception it can handle by the class name EAccessViolation.
    if (!value) throw script::EScriptException("EAccessViolation", "No value given");
    return value;
  };
  // A null node has no operations beyond those of its parent, so the entry consists of the name,
  // the parent and the identifier. The second argument names the parent; the types registered here
  // with an empty string there stand on their own.
  u.Interface<IPersistentNull>("IPersistentNull", "IPersistentStorage", IPersistentNull::IID.ToString()).Done();
  using N = IPersistentNumber;
  // GetValue and GetIntValue are two readings of one number. SetValue takes a double only, which
  // holds whole numbers exactly up to 2^53: 9007199254740992 survives the trip, while
  // 9007199254740993 becomes 9007199254740992.
  u.Interface<N>("IPersistentNumber", "IPersistentStorage", N::IID.ToString())
      .Method("Function GetValue : double", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<N>(s)->GetValue()); })
      .Method("Procedure SetValue( iValue : double)", [](TScriptObject& s, TNativeCall& c) { Self<N>(s)->SetValue(c.Float(0)); })
      .Method("Function GetIntValue : int64", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<N>(s)->GetIntValue()); })
      .Done();
  using S = IPersistentString;
  // Str turns the native text into a script value and c.Text does the reverse. SetValue works on
  // the node the script object stands for, so no new value comes back and the procedure has no
  // result.
  u.Interface<S>("IPersistentString", "IPersistentStorage", S::IID.ToString())
      .Method("Function GetValue : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<S>(s)->GetValue()); })
      .Method("Procedure SetValue( const iValue : string)", [](TScriptObject& s, TNativeCall& c) { Self<S>(s)->SetValue(c.Text(0)); })
      .Done();
  using B = IPersistentBoolean;
  u.Interface<B>("IPersistentBoolean", "IPersistentStorage", B::IID.ToString())
      .Method("Function GetValue : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<B>(s)->GetValue()); })
      .Method("Procedure SetValue( iValue : boolean)", [](TScriptObject& s, TNativeCall& c) { Self<B>(s)->SetValue(c.Bool(0)); })
      .Done();
  // This reason is passed with both gaps of the date-time view. It matches the rest of the
  // interface: the base type has no conversion to a date-time view, and the free creators below
  // make none either.
  const std::string noDate = "the value tree has no date-time values (JSON has none), so there is no object to call";
  // The type and its declarations are still entered, with a reason in place of a handler. Unlike
  // its neighbours, this entry spells its identifier out as text instead of taking it from an IID
  // member.
  u.Interface<IPersistentDateTime>("IPersistentDateTime", "IPersistentStorage", "{7902BA7D-FCD7-48C9-8DE7-1778F0957954}")
      .Gap("Function GetValue : TDateTime", noDate)
      .Gap("Procedure SetValue( iValue : TDateTime)", noDate)
      .Done();
  using E = TScriptApiArrayEnumerator;
  // Self yields the wrapper, not the native enumerator, hence the extra Get in both handlers. The
  // position in the array is kept by the native enumerator; the wrapper has no state of its own.
  u.Interface<E>("IPersistentArrayEnumerator", "", IPersistentArrayEnumerator::IID.ToString())
      .Method("Function GetCurrent : IPersistentStorage", [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptApiStorage(Self<E>(s)->Get().GetCurrent()); })
      .Method("Function MoveNext : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<E>(s)->Get().MoveNext()); })
      .Done();
  using A = IPersistentArray;
  // Indexes are narrowed to int and handed on without a range check here, so GetItem and Delete of
  // the native array decide what an index out of range does. Add and AddIfNotEmpty take an
  // existing node through the null check above, while AddNumber and its siblings take a plain
  // value and return a typed view.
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
                // The result has to be this same array rather than a copy, and ScriptObjectValue
                // needs an owning pointer for that. SelfShared supplies it, where Self is enough
                // for handlers that merely call a method.
                auto array = SelfShared<A>(s);
                array->Truncate();
                c.Result = ScriptObjectValue(array, "IPersistentArray");
              })
      .Gap("Procedure FilteredMethod_ADCA903877A39F8F84B72A06102A2DE1", "the sort takes a native comparison, which the script language cannot express")
      .Method("Function GetEnumerator : IPersistentArrayEnumerator",
              [](TScriptObject& s, TNativeCall& c) {
                // Each call makes a new wrapper around what the native GetEnumerator returns. The
                // script then owns the enumerator through this shared object, which is why it is
                // made with make_shared rather than kept in a local.
                c.Result = ScriptObjectValue(std::make_shared<E>(Self<A>(s)->GetEnumerator()), "IPersistentArrayEnumerator");
              })
      .Done();
  using O = IPersistentObject;
  // Labels an object the tree returns, so that a script can call straight on, as in
  // o.SetNumber('a', 1).SetString('b', 'x'). CreateObject, FindOrCreateObject, FindObjectOrEmpty
  // and Merge use it too, so what comes back is whatever object the native method chose to return.
  auto chained = [](IPersistentObjectPtr iObject) { return ScriptObjectValue(iObject, "IPersistentObject"); };
  // Argument numbers count from zero in the order of the declaration and must be changed together
  // with it. SetNumberDef('a', 5, 0), for example, reads 'a' with Text(0), the value 5 with
  // Float(1) and the default 0 with Float(2). A default given to a Find function is passed to the
  // native method, which decides when it applies.
  u.Interface<O>("IPersistentObject", "IPersistentStorage", O::IID.ToString())
      .Method("Function GetCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<O>(s)->GetCount()); })
      .Method("Procedure GetNames( oNames : TStrings)",
              [](TScriptObject& s, TNativeCall& c) {
                // The tree delivers its names into a native vector, which the script cannot hold.
                // They are therefore collected first and then written into the string list the
                // script passed as argument 0.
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
                // Starts out null, so there is a defined value to hand back even when the lookup
                // leaves it untouched.
                IPersistentStoragePtr value;
                c.Result = Value::Bool(Self<O>(s)->TryGetValue(c.Text(0), value));
                // Writes the out parameter whether or not the name was found, so the script's
                // variable does not keep an older node after a failed lookup. This must follow the
                // lookup, which is what fills the local.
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
                // Works like TryGetValue, but the native method fills an array pointer, so the
                // script receives the typed view at once and needs no AsArray call. The out
                // parameter is again written on both outcomes.
                IPersistentArrayPtr found;
                c.Result = Value::Bool(Self<O>(s)->FindArray(c.Text(0), found));
                c[1] = ScriptObjectValue(found, "IPersistentArray");
              })
      .Method("Function FindObject( const iName : string; out oResult : IPersistentObject) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                IPersistentObjectPtr found;
                c.Result = Value::Bool(Self<O>(s)->FindObject(c.Text(0), found));
                // The label has to agree with the type declared for oResult, because the script
                // reaches the methods of the object through that type.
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
                // The shared null check yields a plain node, whereas SetArray needs the array
                // type, so the argument is fetched and checked here on its own.
                auto array = Arg<IPersistentArray>(c, 1);
                // Thrown before SetArray runs, so a value already stored under the name is left
                // alone.
                if (!array) throw script::EScriptException("EAccessViolation", "No array given");
                c.Result = chained(Self<O>(s)->SetArray(c.Text(0), array));
              })
      .Method("Function SetObject( const iName : string; iValue : IPersistentObject) : IPersistentObject",
              [chained](TScriptObject& s, TNativeCall& c) {
                // Fetched as an object rather than as a plain node, for the same reason as the
                // array in SetArray, and refused when null before the tree is changed.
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
                // Merge is not entered without a second object, so a null argument ends in a
                // script exception and leaves the receiving object unchanged.
                if (!other) throw script::EScriptException("EAccessViolation", "No object given");
                c.Result = chained(Self<O>(s)->Merge(other));
              })
      .Done();
}

}  // namespace

// Registers the base type of the value tree and then, through AddPersistentViews, the types that
// name it as their parent. Callers therefore need this one function for the whole tree.
void AddPersistentStorage(TScriptApiUnit& u) {
  using P = IPersistentStorage;
  // Turns one of the As methods into a handler. The return types differ from method to method, so
  // auto in the member pointer lets one lambda serve them all. The type name is paired with the
  // method by hand and must fit what it returns. It is kept as a bare pointer, which works because
  // the callers pass string literals, and those live as long as the program.
  auto view = [](auto (P::*iView)(), const char* iType) {
    return [iView, iType](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue((Self<P>(s)->*iView)(), iType); };
  };
  // GetType gives the script the kind of node as an integer value. Save takes its file name
  // through ScriptApiPath instead of c.Text, so script paths get that helper's treatment before
  // the native method sees them.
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
  // Comes after the base entry is complete, since the typed views refer to IPersistentStorage by
  // name as their parent.
  AddPersistentViews(u);
}

namespace {

// Reads a document argument for the REST calls. In contrast to the check used by the tree's own
// Add and SetValue, a missing node raises nothing here: the null pointer is passed on to the REST
// method.
IPersistentStoragePtr ScriptApiStorageArg(TNativeCall& c, size_t i) {
  // The dynamic cast gives null both for a null pointer and for an object that is not a node of
  // the value tree, so the caller cannot tell the two cases apart.
  return std::dynamic_pointer_cast<IPersistentStorage>(ScriptObjectOf(c[i]));
}

}  // namespace

// Registers the REST client and the REST remote. Handlers that share a signature are built from
// member pointers, so a new client call of the same shape needs no more than its declaration and
// the method's address.
void AddRESTInterfaces(TScriptApiUnit& u) {
  // a JSON answer comes back as a value tree, any other answer as nil
  using TRESTClientCall = IPersistentStoragePtr (IRESTClient::*)(const std::string&, const IStringsPtr&);
  using TRESTClientUpload = IPersistentStoragePtr (IRESTClient::*)(const std::string&, const IPersistentStoragePtr&);
  // Serves Get, Delete, Post and Put, which differ only in the method called. The exact member
  // pointer type makes the compiler reject a method whose parameters do not fit the two arguments
  // read below.
  auto call = [](TRESTClientCall iCall) {
    return [iCall](TScriptObject& s, TNativeCall& c) {
      // The text and the list are passed by const reference. Temporaries made for them live until
      // the end of this full expression, so they outlast the call itself but must not be referred
      // to afterwards.
      c.Result = ScriptObjectValue((Self<IRESTClient>(s)->*iCall)(c.Text(0), Arg<IStrings>(c, 1)), "IPersistentStorage");
    };
  };
  // The counterpart for PostJSON and PutJSON, whose second argument is a value tree instead of a
  // parameter list.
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
  // The sending methods come in a text and a JSON form, for all connections of a document, all but
  // one, or a single one. The declared parameter order differs from the reading order of no
  // handler, so inserting a parameter shifts the argument numbers after it.
  u.Interface<IRESTRemote>("IRESTRemote", "", IRESTRemote::IID.ToString())
      .Method("Function GetAuthDatabase : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<IRESTRemote>(s)->GetAuthDatabase()); })
      .Method("Procedure SetAuthDatabase( const iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<IRESTRemote>(s)->SetAuthDatabase(c.Text(0)); })
      .Method("Procedure WSBroadcastText( const iDocument : string; const iData : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<IRESTRemote>(s)->WSBroadcastText(c.Text(0), c.Text(1)); })
      .Method("Procedure WSBroadcastExceptText( const iDocument : string; iConnection : Cardinal; const iData : string)",
              [](TScriptObject& s, TNativeCall& c) {
                // The connection is a Cardinal, an unsigned 32-bit number, while script integers
                // are read as signed. The cast keeps the low 32 bits, so 7 stays 7 and -1 becomes
                // 4294967295.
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
                // The data is the third parameter here, hence index 2, whereas WSBroadcastJSON
                // without a connection reads it at index 1.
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

namespace {

// Carries the details of a REST error from the script function that raises it to the native
// caller, past the script engine's exception. It is held per thread, so scripts on different
// threads do not overwrite one another, and the caller must collect it on the thread that ran the
// script. Empty means that no error is waiting.
thread_local std::optional<TScriptRESTError> tScriptApiRESTError;

}  // namespace

// The persistent-storage unit's free functions: the value tree's creators and the JSON parser.
void AddPersistentStorageFunctions(script::TScriptImports& i) {
  // The creators return nodes that belong to no array or object yet. The label given to each
  // result repeats the type in its declaration, and the two have to be changed together.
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
  // The root of a JSON text can be of any kind, so the result is labelled with the base type. For
  // '[1, 2]' a script would go on with AsArray, for '{"a": 1}' with AsObject.
  i.AddFunction("function JSONToPersistentStorage(iJSON: string): IPersistentStorage;", [](TNativeCall& c) {
    c.Result = ScriptObjectValue(JSONToPersistentStorage(c.Text(0)), "IPersistentStorage");
  });
}

// The request records as the REST plug-in contract declares them, field for field.
void AddRESTTypes(script::TScriptImports& i) {
  // The fields are known to scripts by the names and types in this text, so native code that fills
  // such a record has to agree with it. The raw request below lacks the uploaded document and the
  // authentication flag.
  i.AddType("TRESTRequest",
            "record Method : string; Document : string; Parameters : IStrings; UploadDocument : IPersistentStorage; "
            "TokenAuthenticated : Boolean; end");
  i.AddType("TRawRESTRequest", "record Method : string; Document : string; Parameters : IStrings; end");
  i.AddType("TRawRESTResponse",
            "record ResponseNo : integer; ContentType : string; CharSet : string; Data : string; Handled : Boolean; "
            "Upgrade : Boolean; SendFile : Boolean; Filename : string; end");
  // Declared ahead of the three event records, which use it as the type of their ConnectionInfo
  // field. Its ID has the same type as the iConnection parameter of the IRESTRemote methods.
  i.AddType("TRESTWSConnectionInfo",
            "record ID : Cardinal; IP : string; Port : integer; UserID : integer; UserName : string; end");
  i.AddType("TRESTWSNewConnectionEvent",
            "record Remote : IRESTRemote; Document : string; ConnectionInfo : TRESTWSConnectionInfo; end");
  i.AddType("TRESTWSConnectionClosedEvent",
            "record Remote : IRESTRemote; Document : string; ConnectionInfo : TRESTWSConnectionInfo; end");
  // Shares its first three fields with the two connection events and adds the received text, so
  // script code that looks only at the sender can be written alike for all three.
  i.AddType("TRESTWSTextDataEvent",
            "record Remote : IRESTRemote; Document : string; ConnectionInfo : TRESTWSConnectionInfo; Data : string; end");
  // The script's exception unwinds the script; the REST plug-in that called it answers with the status.
  i.AddFunction("procedure _RESTError(iCode: integer; iErrorMessage, iContent: string);", [](TNativeCall& c) {
    // Stored before the throw, since nothing after it would run and the exception carries the
    // message alone. After _RESTError(404, 'Not found', 'x') the slot holds 404, 'Not found' and
    // 'x'. It stays filled until it is taken, cleared or overwritten, even if the script handles
    // the exception itself.
    tScriptApiRESTError = TScriptRESTError{static_cast<int>(c.Int(0)), c.Text(1), c.Text(2)};
    throw script::EScriptException("Exception", c.Text(1));
  });
}

// Meant to be called before a script runs, so that an error left on this thread by an earlier run
// is not mistaken for one of the new run.
void ClearScriptRESTError() { tScriptApiRESTError.reset(); }
// Returns the waiting error and empties the slot in one step, so a second call gives nullopt. The
// exchange matters: merely moving out of an optional leaves it engaged with a moved-from value,
// which would look like another error.
std::optional<TScriptRESTError> TakeScriptRESTError() { return std::exchange(tScriptApiRESTError, std::nullopt); }

}  // namespace skarvel
