// The general-purpose units of the script API, which name none of the
// system's types: the interface list (whose operations also reach the
// configuration's lists of value sets), the string list, the XML document
// and the SQL layer, with the calls into the engine's own TStrings and
// TStream classes they share.
#include <algorithm>
#include <limits>
#include <mutex>
#include <sstream>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Sql/SimpleSQLInterface.h"
#include "modules/Scripting/ScriptApiUnit.h"
#include "platform/script/ScriptVariants.h"

namespace skarvel {

namespace {

// Calls a method of the engine's own classes (TStrings, TStream) on a script's object.
Value ScriptApiCallClassMethod(const char* iClass, const char* iMethod, TScriptObject& iSelf, std::vector<Value>& ioArgs) {
  // Starts at the named class and climbs through its parents, so the nearest declaration with
  // native code wins. An entry without an implementation is passed over and the search goes on to
  // the parent. Names are compared exactly as written, which is why the callers here pass them in
  // lower case. An unknown class gives no type to start from and drops straight to the exception
  // below.
  for (const script::Type* t = ScriptApiImports()->Table().FindType(iClass); t; t = t->parent)
    for (const auto& m : t->methods)
      if (m.name == iMethod && m.impl) {
        // The call object works on the caller's own argument vector, not on a copy, so what a
        // method writes to a var parameter is there for the caller afterwards. ScriptApiReadStream
        // depends on this.
        TNativeCall call(ioArgs.data(), ioArgs.size(), nullptr);
        m.impl(iSelf, call);
        return call.Result;
      }
  // Raised both when the class is unknown and when neither it nor its parents offer the method,
  // for example "tstrings.add is not available".
  throw script::EScriptException("Exception", std::string(iClass) + "." + iMethod + " is not available");
}

}  // namespace

// Fills a script's TStrings with the lines.
void ScriptApiFillStrings(const Value& iList, const std::vector<std::string>& iLines) {
  // The cast is unchecked: it relies on the script declaration having typed the argument as
  // TStrings. Just the nil case is caught, so do not pass a value that holds something other than
  // a script object.
  auto* list = static_cast<TScriptObject*>(iList.p.get());
  // A nil list becomes an exception the script can handle, where the dereference below would bring
  // down the host.
  if (!list) throw script::EScriptException("EAccessViolation", "No list given");
  std::vector<Value> none;
  // Clearing first makes this a replacement and not an append: a list holding three entries and
  // filled with two lines ends with two. With no lines the list is left empty. If an add throws
  // later, the old content is already gone and the lines added so far stay.
  ScriptApiCallClassMethod("tstrings", "clear", *list, none);
  for (const auto& line : iLines) {
    // The argument vector is built anew for each line because the called method works directly on
    // it and may change what it holds.
    std::vector<Value> args{Str(line)};
    ScriptApiCallClassMethod("tstrings", "add", *list, args);
  }
}

namespace {

// Gets the stream from argument i, turning nil into a script exception. The cast itself is
// unchecked, as in ScriptApiFillStrings. The reference owns nothing: the object is held by the
// call's argument, so use it within the call and do not store it.
TScriptObject& ScriptApiStreamArg(TNativeCall& c, size_t i) {
  auto* stream = static_cast<TScriptObject*>(c[i].p.get());
  if (!stream) throw script::EScriptException("EAccessViolation", "No stream given");
  return *stream;
}

// The bytes of a script's TStream from its position to its end.
std::string ScriptApiReadStream(TScriptObject& iStream) {
  // The arguments stand for the buffer and the number of bytes wanted. Asking for 2147483647
  // bytes, the largest 32-bit count, takes whatever is left in a single call without first asking
  // for size and position.
  std::vector<Value> args{Value::AStr(std::string()), Value::Int(std::numeric_limits<int32_t>::max())};
  ScriptApiCallClassMethod("tstream", "read", iStream, args);
  // The method has replaced the buffer argument in the vector, so the bytes are picked up from
  // there and not from the call's result.
  return args[0].A();
}

// Writes the bytes at the stream's current position. They travel as a byte string and the count is
// in bytes, so encoded text is not converted on the way: a two-character text that takes three
// bytes in UTF-8 is written with a count of 3.
void ScriptApiWriteStream(TScriptObject& iStream, const std::string& iBytes) {
  std::vector<Value> args{Value::AStr(iBytes), Value::Int(static_cast<int64_t>(iBytes.size()))};
  ScriptApiCallClassMethod("tstream", "write", iStream, args);
}

// A list of interfaces for scripts, as the run-time library's interface list
// works: indexes from 0, nil entries allowed, a lock for callers that share it.
class TScriptApiInterfaceList final : public IInterface {
public:
  // Serves as the empty constructor and as the way to wrap a ready vector, which
  // ScriptApiInterfaceListValue uses. The items are moved in, so a caller that moves its vector
  // pays for no reference counting.
  explicit TScriptApiInterfaceList(std::vector<IInterfacePtr> iItems = {}) : fItems(std::move(iItems)) {}
  // Returns an owning pointer copied while the lock is held, so the item stays alive for the
  // caller even if another thread deletes the entry straight afterwards.
  IInterfacePtr Get(int64_t iIndex) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    return fItems[Checked(iIndex)];
  }
  // This is the vector's real capacity, which may be larger than the number last given to
  // SetCapacity and does not drop when the list is cleared.
  int64_t GetCapacity() {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    return static_cast<int64_t>(fItems.capacity());
  }
  int64_t GetCount() {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    return static_cast<int64_t>(fItems.size());
  }
  // The index is checked before anything is stored, so a bad one leaves the list as it was. Nil is
  // a valid item. The replaced entry is released while the lock is held; since the lock is
  // recursive, a destructor that comes back to this list on the same thread does not block itself.
  void Put(int64_t iIndex, IInterfacePtr iItem) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    fItems[Checked(iIndex)] = std::move(iItem);
  }
  // A capacity below the present count is refused, since it would have to drop items: with 3
  // items, 2 throws and 3 is accepted. A number between the count and the present capacity is
  // accepted but changes nothing, because reserve does not shrink a vector.
  void SetCapacity(int64_t iCapacity) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    if (iCapacity < static_cast<int64_t>(fItems.size()) || iCapacity > kMaxCount) throw Bounds(iCapacity);
    fItems.reserve(static_cast<size_t>(iCapacity));
  }
  // Growing appends nil entries and shrinking releases entries from the end. Going from 2 to 4
  // adds nil at indexes 2 and 3; going back to 1 keeps just index 0. Scripts that grow a list this
  // way must expect nil from Get until they Put something there.
  void SetCount(int64_t iCount) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    if (iCount < 0 || iCount > kMaxCount) throw Bounds(iCount);
    fItems.resize(static_cast<size_t>(iCount));
  }
  // Releases the list's references to its items while the lock is held; the vector keeps its
  // storage, so GetCapacity is unchanged.
  void Clear() {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    fItems.clear();
  }
  // The check throws before the erase begins, so a bad index changes nothing. Later items move
  // down by one: code that deletes in a loop should run from the highest index to the lowest.
  void Delete(int64_t iIndex) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    fItems.erase(fItems.begin() + Checked(iIndex));
  }
  // Both indexes are checked before the swap starts, so one bad index leaves both entries in
  // place. Two equal indexes are allowed and have no effect.
  void Exchange(int64_t iIndex1, int64_t iIndex2) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    std::swap(fItems[Checked(iIndex1)], fItems[Checked(iIndex2)]);
  }
  // Compares the pointers, not what the objects contain, and gives the first match when an item
  // was added twice. Searching for nil finds the first nil entry. The result is -1 when there is
  // no match.
  int64_t IndexOf(const IInterfacePtr& iItem) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    auto it = std::find(fItems.begin(), fItems.end(), iItem);
    return it == fItems.end() ? -1 : it - fItems.begin();
  }
  // Gives the index of the new last item, so the first Add to an empty list returns 0. Nil and
  // duplicates are accepted.
  int64_t Add(IInterfacePtr iItem) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    fItems.push_back(std::move(iItem));
    return static_cast<int64_t>(fItems.size()) - 1;
  }
  // Has its own range check in place of Checked because an index equal to the count is valid here
  // and appends. With 3 items, 0 to 3 are accepted and 4 throws.
  void Insert(int64_t iIndex, IInterfacePtr iItem) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    if (iIndex < 0 || iIndex > static_cast<int64_t>(fItems.size())) throw Bounds(iIndex);
    fItems.insert(fItems.begin() + iIndex, std::move(iItem));
  }
  // The search and the erase happen under one lock, so the index found cannot go stale between
  // them. IndexOf takes the same lock again, which works only because the mutex is recursive.
  // Removes the first match alone and returns where it was, or -1 if the item was not in the list.
  int64_t Remove(const IInterfacePtr& iItem) {
    std::lock_guard<std::recursive_mutex> lock(fLock);
    const int64_t index = IndexOf(iItem);
    if (index >= 0) fItems.erase(fItems.begin() + index);
    return index;
  }
  // Holds the list's own mutex across several calls, so a caller can make a sequence such as
  // GetCount and Get behave as one step. The holding thread can go on using the other methods.
  // Unlock must come from the same thread, once for each Lock.
  void Lock() { fLock.lock(); }
  void Unlock() { fLock.unlock(); }

private:
  // 16777216 entries. It bounds what SetCount and SetCapacity accept, so an absurd number from a
  // script ends as a bounds error and not as a huge allocation.
  static constexpr int64_t kMaxCount = 1 << 24;
  // Builds the exception and leaves the throw to the caller, which lets the compiler see that the
  // path ends there. Index 7 gives the text "List index out of bounds (7)".
  static Exception Bounds(int64_t iIndex) { return Exception("List index out of bounds (" + std::to_string(iIndex) + ")"); }
  // Accepts 0 to count - 1. The test is made on the signed value before the conversion: -1 turned
  // into size_t first would be an enormous index. Callers must already hold the lock, or the size
  // could change between the check and the use.
  size_t Checked(int64_t iIndex) const {
    if (iIndex < 0 || iIndex >= static_cast<int64_t>(fItems.size())) throw Bounds(iIndex);
    return static_cast<size_t>(iIndex);
  }
  // Recursive because Remove calls IndexOf while holding it, and because a caller that has used
  // Lock still needs the other methods on the same thread.
  std::recursive_mutex fLock;
  // Owns a reference to each non-nil item. Touched only under fLock, apart from the constructor.
  std::vector<IInterfacePtr> fItems;
};

// The interface list's operations on what a script holds: its own interface list, or a list of
// configuration value sets, which holds value sets only and has no capacity of its own.
class TScriptApiListAccess {
public:
  // Tries the script's own list first and asks for the configuration's list only if that failed,
  // so at most one of the two pointers is set. An object of another kind, or nil, leaves both
  // empty without an exception; such an accessor is good for IsList and Object alone, since the
  // operations would go through an empty fValues.
  explicit TScriptApiListAccess(const IInterfacePtr& iObject)
      : fObject(iObject), fList(std::dynamic_pointer_cast<TScriptApiInterfaceList>(iObject)),
        fValues(fList ? nullptr : std::dynamic_pointer_cast<IConfigValuesList>(iObject)) {}
  // The form used by the script methods. It throws when the object is neither kind of list, so
  // after it exactly one of the two pointers is set and the operations can choose by testing fList
  // alone.
  explicit TScriptApiListAccess(TScriptObject& iSelf) : TScriptApiListAccess(HeldObject(iSelf)) {
    if (!fList && !fValues) throw script::EScriptException("EIntfCastError", "Interface not supported");
  }
  bool IsList() const { return fList || fValues; }
  // The object as it was given, not the cast pointer. The lock brackets are opened and closed
  // under it, so both sides must use this same pointer.
  const IInterfacePtr& Object() const { return fObject; }

  // The explicit conversion gives both branches one type, since the configuration's list hands out
  // value sets and the script's list plain interfaces.
  IInterfacePtr Get(int64_t iIndex) { return fList ? fList->Get(iIndex) : IInterfacePtr(fValues->GetItem(Index(iIndex))); }
  // A list of value sets has no capacity to report, so its count stands in, which keeps the rule
  // that capacity is not below count.
  int64_t GetCapacity() { return fList ? fList->GetCapacity() : fValues->GetCount(); }
  int64_t GetCount() { return fList ? fList->GetCount() : fValues->GetCount(); }
  // For value sets, both the index and the item are converted before the list is called, so a
  // wrong item or an index beyond int leaves the entry untouched. Unlike the script's own list,
  // nil is refused there.
  void Put(int64_t iIndex, const IInterfacePtr& iItem) {
    if (fList) fList->Put(iIndex, iItem);
    else fValues->Put(Index(iIndex), ValueSet(iItem));
  }
  // For value sets this is a check without an effect. With 3 sets, 2 throws as it would for an
  // interface list, while 10 is accepted and GetCapacity still answers 3.
  void SetCapacity(int64_t iCapacity) {
    if (fList) return fList->SetCapacity(iCapacity);
    if (iCapacity < fValues->GetCount()) throw Bounds(iCapacity);
  }
  // A list of value sets can shrink this way but not grow, because growing would need nil entries,
  // which it does not hold. Setting the present count is accepted and does nothing. Shrinking from
  // 5 to 3 deletes index 4 and then index 3; working from the end leaves the remaining entries
  // where they are.
  void SetCount(int64_t iCount) {
    if (fList) return fList->SetCount(iCount);
    // The lock spans the checks and the whole loop, so other users who take the lock do not see
    // the list half shortened.
    fValues->Lock();
    try {
      if (iCount < 0) throw Bounds(iCount);
      if (iCount > fValues->GetCount())
        throw script::EScriptException("Exception", "A list of value sets grows only by Add or Insert");
      while (fValues->GetCount() > iCount) fValues->Delete(fValues->GetCount() - 1);
    } catch (...) {
      // The lock has no guard object here, so the refusals above and a failing Delete must release
      // it by hand before the exception goes on. Any new way out of the block needs the same.
      fValues->Unlock();
      throw;
    }
    fValues->Unlock();
  }
  void Clear() { fList ? fList->Clear() : fValues->Clear(); }
  // Here Index guards just the narrowing to int; whether the entry exists is left to the
  // configuration's list.
  void Delete(int64_t iIndex) { fList ? fList->Delete(iIndex) : fValues->Delete(Index(iIndex)); }
  void Exchange(int64_t iIndex1, int64_t iIndex2) {
    fList ? fList->Exchange(iIndex1, iIndex2) : fValues->Exchange(Index(iIndex1), Index(iIndex2));
  }
  // An item that is not a value set, nil included, cannot be in a list of value sets, so the
  // answer is -1. A search should not fail where Add or Put would raise a cast error.
  int64_t IndexOf(const IInterfacePtr& iItem) {
    if (fList) return fList->IndexOf(iItem);
    auto values = std::dynamic_pointer_cast<IConfigValues>(iItem);
    return values ? fValues->IndexOf(values) : -1;
  }
  // Returns the new index. On a list of value sets, an item of another kind raises EIntfCastError
  // before the list is touched.
  int64_t Add(const IInterfacePtr& iItem) { return fList ? fList->Add(iItem) : fValues->Add(ValueSet(iItem)); }
  // The conversions come before the call, so a refused item or an index beyond int shifts no
  // entries.
  void Insert(int64_t iIndex, const IInterfacePtr& iItem) {
    fList ? fList->Insert(iIndex, iItem) : fValues->Insert(Index(iIndex), ValueSet(iItem));
  }
  // As with IndexOf, something that is not a value set gives -1 and no exception, because there is
  // nothing to remove.
  int64_t Remove(const IInterfacePtr& iItem) {
    if (fList) return fList->Remove(iItem);
    auto values = std::dynamic_pointer_cast<IConfigValues>(iItem);
    return values ? fValues->Remove(values) : -1;
  }
  // Takes the lock of whichever list is behind the accessor. The accessor does not release it when
  // it is destroyed, so a lock taken through one accessor can be released through another one on
  // the same object, as the separate Lock and Unlock calls of a script do.
  void Lock() { fList ? fList->Lock() : fValues->Lock(); }
  void Unlock() { fList ? fList->Unlock() : fValues->Unlock(); }

private:
  // A script object that does not wrap an interface gives nil here, which the constructor then
  // reports as an unsupported interface. It is static because it runs before the members exist.
  static IInterfacePtr HeldObject(TScriptObject& iSelf) {
    auto* holder = dynamic_cast<TScriptInterfaceObject*>(&iSelf);
    return holder ? holder->Object() : nullptr;
  }
  static Exception Bounds(int64_t iIndex) { return Exception("List index out of bounds (" + std::to_string(iIndex) + ")"); }
  // Guards the narrowing from the script's 64-bit integer to the int the configuration's list
  // takes. Without it, 4294967296 would wrap to 0 and address the first entry. A value such as -1
  // fits in an int and passes, so the list itself must judge it.
  static int Index(int64_t iIndex) {
    if (iIndex < std::numeric_limits<int>::min() || iIndex > std::numeric_limits<int>::max()) throw Bounds(iIndex);
    return static_cast<int>(iIndex);
  }
  // Converts an item for storing in a list of value sets. The cast yields nothing for nil as well
  // as for a foreign object, so both are refused with the same error.
  static IConfigValuesPtr ValueSet(const IInterfacePtr& iItem) {
    auto values = std::dynamic_pointer_cast<IConfigValues>(iItem);
    if (!values) throw script::EScriptException("EIntfCastError", "A list of value sets holds value sets only");
    return values;
  }
  IInterfacePtr fObject;
  // Must stay declared before fValues: members are initialised in declaration order, and the
  // initialiser of fValues reads this one.
  std::shared_ptr<TScriptApiInterfaceList> fList;
  IConfigValuesListPtr fValues;
};

}  // namespace

// Publishes the list to scripts. Each handler wraps the script object in a TScriptApiListAccess
// for the length of the call, so the same declarations serve both kinds of list and a wrong object
// is refused before any operation runs.
void AddInterfaceList(TScriptApiUnit& u) {
  using A = TScriptApiListAccess;
  // Items come back typed as plain IInterface, whatever they really are, because the list knows no
  // more about them; a script has to cast an item before using its other methods.
  auto item = [](const IInterfacePtr& iItem) { return ScriptObjectValue(iItem, "IInterface"); };
  // Used twice, for the declaration and as the key of the cast entry at the end. Both must be the
  // same text, or the cast rule would not belong to this interface.
  const std::string guid = "{66EB2CF6-D6F0-47B9-81BC-10B170346E54}";
  // In the handlers, c numbers the parameters of the Pascal declaration from 0, so the text and
  // the handler must change together. First is Get(0) and has no check for an empty list: on a
  // script's own interface list that raises the bounds error for index 0.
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
                // One accessor serves both calls, which avoids repeating the casts. On an empty
                // interface list the index becomes -1, and the bounds error reports exactly that
                // number. A script that shares the list with other threads should hold Lock around
                // this call, since count and item are fetched in two steps.
                A list(s);
                c.Result = item(list.Get(list.GetCount() - 1));
              })
      .Method("Function Remove( const Item : IInterface) : Integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(A(s).Remove(ScriptObjectOf(c[0]))); })
      // a lock is a bracket: the host releases what the script's call left locked
      .Method("Procedure Lock",
              [](TScriptObject& s, TNativeCall&) {
                // The lock is taken first and recorded afterwards, so the host is not told of a
                // lock that was not obtained. When no brackets are being kept for the current
                // call, the list is just locked, and releasing it is up to the script.
                A list(s);
                list.Lock();
                if (auto* brackets = CurrentScriptBrackets()) brackets->Opened(list.Object(), TScriptBrackets::bkUpdate);
              })
      .Method("Procedure Unlock",
              [](TScriptObject& s, TNativeCall&) {
                // The record is checked before the mutex is touched. Releasing a mutex the thread
                // does not hold is undefined behaviour in C++, so an Unlock without a matching
                // Lock in this script becomes an exception and the list's lock stays as it was.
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

// Releases one lock of either kind of list and tells whether the object was such a list at all, so
// a caller holding an unknown object can go on to try something else. It does not consult the
// script's brackets, so the caller must know that a lock is open; for the script's own list it
// must also be on the thread that took it.
bool ScriptApiUnlockList(const IInterfacePtr& iObject) {
  TScriptApiListAccess list(iObject);
  if (list.IsList()) list.Unlock();
  return list.IsList();
}

// Wraps ready items in a new list object that the script value then shares. Moving the vector
// through avoids copying the pointers.
Value ScriptApiInterfaceListValue(std::vector<IInterfacePtr> iItems) {
  return ScriptObjectValue(std::make_shared<TScriptApiInterfaceList>(std::move(iItems)), "IInterfaceList");
}

namespace {

// Closes a lock of a string list that the running script call took itself.
void ScriptApiCloseStrings(const IStringsPtr& iList, TScriptBrackets::TKind iKind) {
  // The bracket is closed in the record before the list is unlocked, so an end call with no
  // matching begin throws without disturbing a lock held by someone else. The kind has to match
  // too: a read lock cannot be ended as a write lock. With no brackets kept, the list is unlocked
  // without a check.
  auto* brackets = CurrentScriptBrackets();
  if (brackets && !brackets->Closed(iList, iKind))
    throw script::EScriptException("Exception", "Bracket closed that this script did not open");
  // bkUpdate stands for the write lock here, matching what BeginWrite records; the other kind
  // passed in is bkRead.
  if (iKind == TScriptBrackets::bkUpdate) iList->EndWrite();
  else iList->EndRead();
}

}  // namespace

// The XML document facade and its three creators.
void AddXMLUnit(TScriptApiUnit& u, script::TScriptImports& i) {
  // Fetches a required node argument. Nil, or whatever else Arg yields nothing for, is turned into
  // a script exception before the document code is reached.
  auto node = [](TNativeCall& c, size_t n) {
    auto given = Arg<ISXMLNode>(c, n);
    if (!given) throw script::EScriptException("EAccessViolation", "No XML node given");
    return given;
  };
  auto nodeValue = [](const ISXMLNodePtr& iNode) { return ScriptObjectValue(iNode, "ISXMLNode"); };
  using N = ISXMLNode;
  // The id comes from the C++ interface itself, so the script's declaration cannot drift away from
  // it. Nodes, lists and documents handed back are wrapped under the name of their script type,
  // and those names must match the ones registered in this function.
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
                // The node fills the system's own IStrings, while the script passes the engine's
                // TStrings, which is an unrelated class. The entries are therefore collected
                // natively, copied to a vector and then put in the script's list, whose earlier
                // content is replaced.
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
                // Starts empty so that a failed search leaves a defined value to hand back.
                ISXMLNodePtr found;
                c.Result = Value::Bool(Self<N>(s)->TrySelectNode(c.Text(0), found));
                // The var parameter is assigned on failure as well as on success, so a script that
                // reuses one variable for several searches does not keep the node of an earlier
                // one.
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
  // The index of GetItem goes to the node list without a range check here, unlike the string
  // list's, so its limits are those of the node list.
  u.Interface<L>("ISXMLNodeList", "", L::IID.ToString())
      .Method("Function GetCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<L>(s)->GetCount()); })
      .Method("Function GetItem( iIndex : integer) : ISXMLNode",
              [nodeValue](TScriptObject& s, TNativeCall& c) { c.Result = nodeValue(Self<L>(s)->GetItem(static_cast<int>(c.Int(0)))); })
      .Method("Function GetEnumerator : ISXMLNodeListEnumerator",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<L>(s)->GetEnumerator(), "ISXMLNodeListEnumerator"); })
      .Done();
  using D = ISXMLDocument;
  // Offers the content in two forms that must not be mixed: GetXML and SetXML carry script text,
  // while the UTF8 pair carries bytes, written with AStr and read with A(), without a conversion
  // to text. The file methods take their names through ScriptApiPath and not as raw text; a new
  // method that opens a file should do the same.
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
                // The document reads from a standard stream, which the script's TStream is not, so
                // the bytes are first gathered in memory. Reading begins at the stream's current
                // position: a script that has just written to the stream must move it back to the
                // start, or there is nothing left to read.
                std::istringstream bytes(ScriptApiReadStream(ScriptApiStreamArg(c, 0)));
                Self<D>(s)->LoadFromStream(bytes);
              })
      .Method("Procedure SaveToStream( iStream : TStream; iIndent : boolean)",
              [](TScriptObject& s, TNativeCall& c) {
                // The document is written to memory first and reaches the script's stream in one
                // piece, so an error while saving leaves that stream untouched. The whole output
                // is held in memory for that time. A nil stream is noticed only after the document
                // has been produced.
                std::ostringstream bytes;
                Self<D>(s)->SaveToStream(bytes, c.Bool(1));
                ScriptApiWriteStream(ScriptApiStreamArg(c, 0), bytes.str());
              })
      .Done();
  // The creators are plain functions and not methods, so they are added to the import table
  // directly, and the declaration needs its closing semicolon, which the method declarations above
  // do without.
  i.AddFunction("Function CreateXMLDoc : ISXMLDocument;", [](TNativeCall& c) { c.Result = ScriptObjectValue(CreateXMLDoc(), "ISXMLDocument"); });
  i.AddFunction("Function CreateXMLDocFromXML( iXML : string) : ISXMLDocument;",
                [](TNativeCall& c) { c.Result = ScriptObjectValue(CreateXMLDocFromXML(c.Text(0)), "ISXMLDocument"); });
  // Uses ScriptApiPath for the name, in line with LoadFromFile above, while the variant for XML
  // text takes its argument as it is.
  i.AddFunction("Function CreateXMLDocFromFile( iFilename : string) : ISXMLDocument;",
                [](TNativeCall& c) { c.Result = ScriptObjectValue(CreateXMLDocFromFile(ScriptApiPath(c, 0)), "ISXMLDocument"); });
}

// The SQL layer: connections a script opens itself, their statements and results.
void AddSQLUnit(TScriptApiUnit& u, script::TScriptImports& i) {
  // The reason recorded with the three binary stream methods, which are declared as gaps and have
  // no handler. Keeping it in one place gives the reading and the writing side the same
  // explanation.
  const std::string rawBytes = "names RawByteString, which is declared only after the SQL unit; the text and memo forms carry the same data";
  using R = ISQLResultSet;
  // Passes the column number on as the script gave it, with no range check or shift, so numbering
  // and limits are the result set's own.
  auto column = [](TNativeCall& c) { return static_cast<int>(c.Int(0)); };
  // Dates, times and timestamps go to the script as floating-point values, which is how TDateTime
  // is represented: the whole part counts days and the fraction is the time of day, so 1.5 is noon
  // on day 1. A column's field type is passed as its ordinal number. GetValue is the one getter
  // here that converts a variant.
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
  // The parameter index is the first argument of the setters that go by position. Like the column
  // number, it is passed on unchanged.
  auto at = [](TNativeCall& c) { return static_cast<int>(c.Int(0)); };
  // Turns the script's ordinal back into the native enumeration without checking it. The script's
  // TFieldType must therefore list its values in the same order as the C++ one; a value inserted
  // on one side alone would silently change the meaning of those after it.
  auto fieldType = [](TNativeCall& c, size_t n) { return static_cast<TFieldType>(c.Int(n)); };
  // Each setter exists by position and by name, and both forms convert their value the same way,
  // so a change to one belongs in the other. SetValue turns the script value into a variant first
  // and passes the message to be used if that fails, so an unsuitable value is reported in terms
  // of SQL and does not reach the statement.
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
  // Names ISQLPreparedStatement as its parent, so scripts can bind values with the setters
  // declared there and only the additional call is listed here. The parent is registered just
  // above it.
  u.Interface<ISQLPreparedInsertStatement>("ISQLPreparedInsertStatement", "ISQLPreparedStatement", ISQLPreparedInsertStatement::IID.ToString())
      .Method("Function ExecuteInsert : integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<ISQLPreparedInsertStatement>(s)->ExecuteInsert()); })
      .Done();
  using C = ISQLConnection;
  // Connections, statements and result sets are wrapped as separate script objects under the names
  // registered above. The isolation level arrives as an ordinal and is cast unchecked, so the
  // script's enumeration must keep the order of the C++ one.
  u.Interface<C>("ISQLConnection", "", C::IID.ToString())
      .Method("Function PrepareStatement( const iSQL : string) : ISQLPreparedStatement",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<C>(s)->PrepareStatement(c.Text(0)), "ISQLPreparedStatement"); })
      .Method("Function PrepareInsertStatement( const iFieldName : string; const iSQL : string) : ISQLPreparedInsertStatement",
              [](TScriptObject& s, TNativeCall& c) {
                // The field name comes before the SQL text, in the declaration as in the native
                // call. Both are strings, so swapping them would compile without a complaint.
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
  // The connection string is handed on as the script wrote it. A failure to connect is left to
  // CreateSQLConnection; nothing is caught here.
  i.AddFunction("Function CreateSQLConnection( iConnectionString : string) : ISQLConnection;",
                [](TNativeCall& c) { c.Result = ScriptObjectValue(CreateSQLConnection(c.Text(0)), "ISQLConnection"); });
}

// Publishes the string list. The small helpers at the top check arguments before the native list
// is called: required objects must not be nil, and indexes must lie inside the list, so mistakes
// in a script come back to it as exceptions.
void AddStrings(TScriptApiUnit& u) {
  using S = IStrings;
  // Fetches another string list as an argument, for Assign, AddStrings, MergeValues, Union and
  // Intersect, which all need a real list to read from.
  auto list = [](TNativeCall& c, size_t i) {
    auto given = Arg<IStrings>(c, i);
    if (!given) throw script::EScriptException("EAccessViolation", "No list given");
    return given;
  };
  // Used by the two loaders that read from a node. Saving needs a document instead, which the next
  // helper fetches.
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
  // Fetches the stored value that Load and LoadMap read from; its absence is an error and does not
  // count as an empty list.
  auto storage = [](TNativeCall& c, size_t i) {
    auto given = Arg<IPersistentStorage>(c, i);
    if (!given) throw script::EScriptException("EAccessViolation", "No value given");
    return given;
  };
  // Compares the 64-bit number with the count before narrowing it, so 4294967296 is refused and
  // does not wrap to 0. With 3 strings, 0 to 2 are accepted, while -1 and 3 throw. It takes the
  // list as a parameter because the limit belongs to the very list about to be used.
  auto index = [](S& iList, TNativeCall& c, size_t i) {
    const int64_t at = c.Int(i);
    if (at < 0 || at >= iList.GetCount()) throw Exception("List index out of bounds (" + std::to_string(at) + ")");
    return static_cast<int>(at);
  };
  // The reason recorded with the three methods of this interface that are declared as gaps and
  // cannot be called by scripts.
  const std::string noCallback = "takes a native comparison or array, which the script language cannot express";
  // Add, AddValue and AddValueOrEmpty return a list, so a script can chain calls. Methods that
  // take an index go through the index helper, with Insert as the exception since its range is
  // wider by one. Searches by text pass the native result on unchanged.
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
                // The index helper would refuse the position just behind the last string, but
                // inserting there is valid and appends. With 3 strings, 3 is accepted and 4
                // throws; in an empty list, 0 is the one valid position.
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
                // Takes an owning pointer where most other methods make do with a plain one,
                // because the bracket record and ScriptApiCloseStrings work with the shared form.
                // The lock is taken before it is recorded, so a failing BeginRead leaves no
                // bracket behind.
                auto l = SelfShared<S>(s);
                l->BeginRead();
                if (auto* brackets = CurrentScriptBrackets()) brackets->Opened(l, TScriptBrackets::bkRead);
              })
      .Method("Procedure EndRead", [](TScriptObject& s, TNativeCall&) { ScriptApiCloseStrings(SelfShared<S>(s), TScriptBrackets::bkRead); })
      .Method("Function BeginWrite : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                // Records the write lock as bkUpdate, the same kind the interface list uses for
                // its lock, and EndWrite must name that kind to find it again.
                auto l = SelfShared<S>(s);
                // Unlike BeginRead, this can be refused, and the answer decides whether there is
                // anything to close later.
                const bool got = l->BeginWrite();
                // A refused lock is not recorded, since the host would otherwise release a lock
                // that was not taken. A script that gets False must not call EndWrite for it; if
                // it does and has no other write bracket open on the list, the call ends in an
                // exception.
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
                // The document is required even though the result is a node, because the native
                // call builds the element with it. The element name and the item tag follow in the
                // order of the declaration.
                c.Result = ScriptObjectValue(Self<S>(s)->SaveToXML(document(c, 0), c.Text(1), c.Text(2)), "ISXMLNode");
              })
      .Method("Procedure LoadMapFromXML( iXML : ISXMLNode; iItemTag : string; iNameTag : string; iValueTag : string; iUseAttributes : boolean)",
              [node](TScriptObject& s, TNativeCall& c) { Self<S>(s)->LoadMapFromXML(node(c, 0), c.Text(1), c.Text(2), c.Text(3), c.Bool(4)); })
      .Method("Function SaveMapAsXML( iDocument : ISXMLDocument; iNodeName : string; iItemTag : string; iNameTag : string; iValueTag : string; "
              "iUseAttributes : boolean) : ISXMLNode",
              [document](TScriptObject& s, TNativeCall& c) {
                // The four names are all strings, so the compiler cannot notice a change in their
                // order: node, item tag, name tag and value tag must stay in line with the
                // declaration. LoadMapFromXML takes the same tags, but starts from a node and has
                // no node name.
                c.Result = ScriptObjectValue(Self<S>(s)->SaveMapAsXML(document(c, 0), c.Text(1), c.Text(2), c.Text(3), c.Text(4), c.Bool(5)),
                                             "ISXMLNode");
              })
      .Gap("Procedure FilteredMethod_B15ABAF1AB7BE5E879668FF664986A55", noCallback)
      .Method("Function GetEnumerator : IStringsEnumerator",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<S>(s)->GetEnumerator(), "IStringsEnumerator"); })
      .Done();
}

// Registered apart from IStrings, whose GetEnumerator refers to it by this name. Renaming it here
// means changing the result type there too, both in the declaration text and in the wrapped value.
void AddStringsEnumerator(TScriptApiUnit& u) {
  u.Interface<IStringsEnumerator>("IStringsEnumerator", "", IStringsEnumerator::IID.ToString())
      .Method("Function GetCurrent : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<IStringsEnumerator>(s)->GetCurrent()); })
      .Method("Function MoveNext : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<IStringsEnumerator>(s)->MoveNext()); })
      .Done();
}

}  // namespace skarvel
