/*
 * Keeps items and their metadata in two parallel vectors and changes both together, so that one
 * index means the same entry in each. Adding an entry creates the list's own metadata, validates,
 * stores and then calls the added hook; deleting asks a hook first, which may refuse. Append,
 * InsertList, Sync and ShuffleFrom are built from these single-entry steps. Changing methods work
 * inside an update scope and record the change in fChanged, while readers take a read scope. An
 * optional map from item pointer to index speeds up IndexOf and is given up when positions shift.
 */
#include "Classes/lists/BaseList.h"

#include <algorithm>
#include <random>

#include "Classes/core/InterfaceCast.h"
#include "Classes/lists/ListCasts.h"
#include "Classes/text/Tools.h"

namespace skarvel {

void TBaseList::ReserveItems(size_t iCount) {
  fItems.reserve(iCount);
  fMetadata.reserve(iCount);
}

namespace {

// Gives access to another list's unlocked accessors, so callers open a read scope on that list
// themselves. A list not implemented by TBaseList is refused with an exception.
TBaseList& Implementation(const IBaseListPtr& iList) {
  auto* list = dynamic_cast<TBaseList*>(iList->GetImplementor());
  if (!list) throw EIntfCastError("Interface not supported");
  return *list;
}

}  // namespace

TBaseList::TBaseList(IInstanceData& iInstance) : TSerializableObject(iInstance) {}

TBaseList::~TBaseList() {
  // Items leave with the list, without the hooks.
  MarkDeleting();
}

// Takes no lock: the caller must hold one, or the count could change before the index is used. An
// empty list refuses every index.
void TBaseList::CheckIndex(int iIndex) const {
  if (iIndex < 0 || iIndex >= DoGetCount()) throw EArgumentOutOfRange("Argument out of range");
}

// The new list has the concrete class of this object, not TBaseList, so Slice returns a list with
// the same hooks and metadata type.
IBaseListPtr TBaseList::CreateEmpty() {
  if (!ClassInfo().Create) AssertionFailure("Classes\\BaseList", 0, "Cannot create a list of an abstract class");
  return std::dynamic_pointer_cast<IBaseList>(ClassInfo().Create(Instance()));
}

int TBaseList::GetCount() {
  TReadScope read(*this);
  return DoGetCount();
}

int TBaseList::AddWithMetadata(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata) {
  TUpdateScope update(*this);
  // The given metadata is never stored itself: the list creates its own and lets
  // AssignItemMetadata fill it. With the base hooks, which create nothing, the entry's metadata is
  // null.
  IInterfacePtr md = CreateItemMetadata(iItem);
  AssignItemMetadata(iMetadata, md);
  const int index = AddOwnEntry(iItem, md);
  update.End();
  return index;
}

int TBaseList::AddOwnEntry(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata) {
  TUpdateScope update(*this);
  const int index = DoGetCount();
  // Validation comes before both push_backs, so a refused item leaves the vectors untouched and
  // equal in length.
  ValidateItem(iItem, iMetadata, index);
  fItems.push_back(iItem);
  fMetadata.push_back(iMetadata);
  DoItemAdded(iItem, iMetadata, index);
  fChanged |= CHANGE_LIST_ITEMS;
  update.End();
  return index;
}

TBaseList::TPreparedEntries TBaseList::PrepareAssign(const IBaseListPtr& iSource) {
  return PrepareEntries(iSource, [this](const IInterfacePtr& iItem, const IInterfacePtr& iGiven) {
    return PrepareItemMetadata(iItem, iGiven);
  });
}

TBaseList::TPreparedEntries TBaseList::PrepareEntries(const IBaseListPtr& iSource, const TMetadataMaker& iMake) {
  TPreparedEntries prepared;
  TReadScope read(*iSource);
  TBaseList& source = Implementation(iSource);
  // Items and metadata are taken under one read scope, so entry i of both vectors belongs
  // together. iMake runs inside that scope too.
  prepared.Items = source.fItems;
  prepared.Metadata.reserve(prepared.Items.size());
  for (int i = 0; i < source.DoGetCount(); ++i) prepared.Metadata.push_back(iMake(source.DoGetItem(i), source.DoGetMetadata(i)));
  return prepared;
}

void TBaseList::AssignPrepared(const IBaseListPtr& iSource, TPreparedEntries& ioPrepared) {
  TUpdateScope update(*this);
  // Clears fPrepared on every way out, exceptions included; otherwise it would point to the
  // caller's entries after they are gone. It is declared after the update scope and therefore runs
  // before that scope is destroyed.
  struct TEnd {
    TPreparedEntries*& Prepared;
    ~TEnd() { Prepared = nullptr; }
  } end{fPrepared};
  fPrepared = &ioPrepared;
  Assign(std::dynamic_pointer_cast<ISerializable>(iSource));
  update.End();
}

IInterfacePtr TBaseList::TakePreparedMetadata(int iIndex, const IInterfacePtr& iItem) {
  if (!fPrepared || iIndex < 0 || static_cast<size_t>(iIndex) >= fPrepared->Items.size()) return nullptr;
  const size_t at = static_cast<size_t>(iIndex);
  // Matching by position and pointer catches a source that changed after the preparation: if item
  // 3 was replaced, only that entry falls back to AddWithMetadata. Metadata already taken is null
  // here, so it cannot be handed out twice.
  if (fPrepared->Items[at] != iItem || !fPrepared->Metadata[at]) return nullptr;
  IInterfacePtr md = std::move(fPrepared->Metadata[at]);
  AdoptItemMetadata(md);
  return md;
}

void TBaseList::InsertWithMetadata(int iIndex, const IInterfacePtr& iItem, const IInterfacePtr& iMetadata) {
  TUpdateScope update(*this);
  // An index equal to the count is allowed and appends; a larger one raises an error.
  if (iIndex < 0 || iIndex > DoGetCount()) throw EArgumentOutOfRange("Argument out of range");
  IInterfacePtr md = CreateItemMetadata(iItem);
  AssignItemMetadata(iMetadata, md);
  ValidateItem(iItem, md, iIndex);
  fItems.insert(fItems.begin() + iIndex, iItem);
  fMetadata.insert(fMetadata.begin() + iIndex, md);
  DoItemAdded(iItem, md, iIndex);
  fChanged |= CHANGE_LIST_ITEMS;
  update.End();
}

void TBaseList::Move(int iOldIndex, int iNewIndex) {
  TUpdateScope update(*this);
  CheckIndex(iOldIndex);
  IInterfacePtr item = fItems[static_cast<size_t>(iOldIndex)];
  IInterfacePtr md = fMetadata[static_cast<size_t>(iOldIndex)];
  ItemMoving(item, md, iOldIndex, iNewIndex);
  fItems.erase(fItems.begin() + iOldIndex);
  fMetadata.erase(fMetadata.begin() + iOldIndex);
  // The target counts positions after the removal, so clamping to the reduced count is enough. In
  // a list of three, Move(0, 10) ends at index 2. ItemMoving has seen the unclamped index,
  // ItemMoved gets the real one.
  const int target = std::clamp(iNewIndex, 0, DoGetCount());
  fItems.insert(fItems.begin() + target, item);
  fMetadata.insert(fMetadata.begin() + target, md);
  ItemMoved(item, md, iOldIndex, target);
  fChanged |= CHANGE_LIST_ITEMS;
  update.End();
}

bool TBaseList::Delete(int iIndex) {
  TUpdateScope update(*this);
  CheckIndex(iIndex);
  // Local copies keep the item and its metadata alive for ItemRemoved, which runs after both are
  // erased from the vectors.
  IInterfacePtr item = fItems[static_cast<size_t>(iIndex)];
  IInterfacePtr md = fMetadata[static_cast<size_t>(iIndex)];
  bool allow = true;
  if (!IsDeleting()) ItemDeleting(item, md, iIndex, allow);
  bool removed = false;
  if (allow && !IsDeleting()) {
    ReleaseItem(item, md, iIndex);
    fItems.erase(fItems.begin() + iIndex);
    fMetadata.erase(fMetadata.begin() + iIndex);
    ItemRemoved(item, md, iIndex);
    removed = true;
  }
  fChanged |= CHANGE_LIST_ITEMS;
  update.End();
  return removed;
}

void TBaseList::DeleteRange(int iStart, int iEnd) {
  if (iEnd < iStart) return;
  TUpdateScope update(*this);
  int start = iStart;
  // Both ends are included: 2 to 4 makes three attempts, each at the same index because the
  // following entries move up.
  for (int n = iEnd - iStart + 1; n > 0; --n)
    if (!Delete(start)) ++start;  // a refused item stays; go on after it
  update.End();
}

void TBaseList::Remove(const IInterfacePtr& iItem) {
  TUpdateScope update(*this);
  for (int i = 0; i < DoGetCount();) {
    // After a removal the next entry stands at i, so i advances only when the item differs or the
    // deletion was refused. All occurrences are tried.
    if (fItems[static_cast<size_t>(i)].get() == iItem.get() && Delete(i)) continue;
    ++i;
  }
  update.End();
}

void TBaseList::DoClear() {
  const int before = DoGetCount();
  // From the back: every removal then moves no other entry, and a long list
  // goes in linear time. The hooks see each entry at its index of the moment.
  for (int i = DoGetCount() - 1; i >= 0; i = std::min(i, DoGetCount()) - 1) {
    IInterfacePtr item = fItems[static_cast<size_t>(i)];
    IInterfacePtr md = fMetadata[static_cast<size_t>(i)];
    bool allow = true;
    if (!IsDeleting()) ItemDeleting(item, md, i, allow);
    if (!allow || IsDeleting()) continue;
    ReleaseItem(item, md, i);
    fItems.erase(fItems.begin() + i);
    fMetadata.erase(fMetadata.begin() + i);
    ItemRemoved(item, md, i);
  }
  if (DoGetCount() != before) fChanged |= CHANGE_LIST_ITEMS;
}

void TBaseList::Append(const IBaseListPtr& iOther, bool iWithMetadata) {
  TUpdateScope update(*this);
  {
    TReadScope read(*iOther);
    TBaseList& other = Implementation(iOther);
    for (int i = 0; i < other.DoGetCount(); ++i) {
      if (iWithMetadata) AddWithMetadata(other.DoGetItem(i), other.DoGetMetadata(i));
      else Add(other.DoGetItem(i));
    }
  }
  update.End();
}

void TBaseList::InsertList(int iIndex, const IBaseListPtr& iOther, bool iWithMetadata) {
  TUpdateScope update(*this);
  if (iIndex >= DoGetCount()) {
    Append(iOther, true);  // appending always carries the metadata
  } else {
    TReadScope read(*iOther);
    TBaseList& other = Implementation(iOther);
    for (int k = 0; k < other.DoGetCount(); ++k) {
      // Adding k keeps the other list's order: X, Y inserted at 1 into A, B gives A, X, Y, B.
      if (iWithMetadata) InsertWithMetadata(iIndex + k, other.DoGetItem(k), other.DoGetMetadata(k));
      else Insert(iIndex + k, other.DoGetItem(k));
    }
  }
  update.End();
}

void TBaseList::Sync(const IBaseListPtr& iOther, bool iWithMetadata) {
  TUpdateScope update(*this);
  {
    TReadScope read(*iOther);
    TBaseList& other = Implementation(iOther);
    std::vector<const void*> a, b;
    for (auto& item : fItems) a.push_back(item.get());
    for (auto& item : other.fItems) b.push_back(item.get());
    // Entries in the common subsequence stay in place with their present metadata; the rest are
    // deleted and the missing ones inserted. For A, B, C, D synced to B, X, D the common part is
    // B, D: A and C go, then X is inserted at 1.
    const std::vector<const void*> common = ListLongestCommonSubsequence(a, b);
    for (size_t i = 0; i < static_cast<size_t>(DoGetCount());) {
      if (i < common.size() && fItems[i].get() == common[i]) {
        ++i;
      } else if (!Delete(static_cast<int>(i))) {
        ++i;  // refused: it stays where it is
      }
    }
    size_t p = 0;
    for (int k = 0; k < other.DoGetCount(); ++k) {
      if (p < common.size() && other.DoGetItem(k).get() == common[p]) {
        ++p;
      } else if (iWithMetadata) {
        InsertWithMetadata(std::min(k, DoGetCount()), other.DoGetItem(k), other.DoGetMetadata(k));
      } else {
        Insert(std::min(k, DoGetCount()), other.DoGetItem(k));
      }
    }
  }
  update.End();
}

int TBaseList::IndexOf(const IInterfacePtr& iItem) {
  TReadScope read(*this);
  if (fUseItemsIndex) {
    // The map is built on the first lookup after it became invalid. It holds one index per
    // pointer, so a duplicate raises an error, and the flag stays false so that the next lookup
    // builds it again.
    if (!fIndexValid) {
      fItemsIndex.clear();
      for (int i = 0; i < DoGetCount(); ++i)
        if (!fItemsIndex.emplace(fItems[static_cast<size_t>(i)].get(), i).second)
          throw EListError("Duplicates not allowed");
      fIndexValid = true;
    }
    auto it = fItemsIndex.find(iItem.get());
    return it == fItemsIndex.end() ? -1 : it->second;
  }
  for (int i = 0; i < DoGetCount(); ++i)
    if (fItems[static_cast<size_t>(i)].get() == iItem.get()) return i;
  return -1;
}

IInterfacePtr TBaseList::GetListItem(int iIndex) {
  TReadScope read(*this);
  CheckIndex(iIndex);
  return fItems[static_cast<size_t>(iIndex)];
}

IInterfacePtr TBaseList::GetListItemMetadata(int iIndex) {
  TReadScope read(*this);
  CheckIndex(iIndex);
  return fMetadata[static_cast<size_t>(iIndex)];
}

void TBaseList::ShuffleFrom(int iStart) {
  TUpdateScope update(*this);
  static std::mutex randomMutex;
  static std::mt19937 random(std::random_device{}());
  // A negative start (the shuffle action's "no next item") takes in the whole list.
  const int start = std::max(iStart, 0);
  // Each entry moves to a random place among those from start up to itself, which makes all orders
  // equally likely. With start 2 and five entries, only indexes 2 to 4 are mixed.
  for (int i = 1; i < DoGetCount() - start; ++i) {
    int a;
    {
      // The generator is shared by all lists, so the list's own lock does not protect it. The
      // guard covers just the draw, not the move and its hooks.
      std::lock_guard<std::mutex> guard(randomMutex);
      a = std::uniform_int_distribution<int>(0, i)(random);
    }
    Move(start + i, start + a);
  }
  update.End();
}

IBaseListPtr TBaseList::Slice(int iStart, int iEnd) {
  TReadScope read(*this);
  if (iStart < 0) throw ERangeError("Range check error");
  IBaseListPtr result = CreateEmpty();
  // iEnd is included and cut to the last entry: Slice(1, 9) of four entries copies 1 to 3. An end
  // before the start gives an empty list.
  const int end = std::min(iEnd, DoGetCount() - 1);
  for (int i = iStart; i <= end; ++i) result->AddWithMetadata(DoGetItem(i), DoGetMetadata(i));
  return result;
}

IInterfacePtr TBaseListEnumerator::GetCurrent() {
  if (fIndex < 0 || fIndex >= static_cast<int>(fItems.size())) throw ERangeError("Range check error");
  return fItems[static_cast<size_t>(fIndex)];
}

IInterfacePtr IBaseList::FindItemWhere(const std::function<bool(const IInterfacePtr&)>& iSupports, int iIndex) {
  // Works on a snapshot, so iSupports runs outside the read scope of ToArray. iIndex counts down
  // only on accepted items; a negative one never reaches zero and ends in the exception.
  for (const auto& item : ToArray())
    if (iSupports(item) && iIndex-- == 0) return item;
  throw Exception("No such item");
}

std::vector<IInterfacePtr> TBaseList::ToArray() {
  TReadScope read(*this);
  return fItems;
}

void TBaseList::CheckChanged(bool& ioNeedsUpdate) {
  TSerializableObject::CheckChanged(ioNeedsUpdate);
  if (fChanged != 0) ioNeedsUpdate = true;
}

void TBaseList::DoAssign(TSerializableObject& iSource, bool iCopy) {
  TSerializableObject::DoAssign(iSource, iCopy);
  // Clearing comes before the type check, so a source that is not a TBaseList leaves no new
  // entries. Entries whose deletion a hook refuses stay in front of the assigned ones.
  DoClear();
  if (auto* source = dynamic_cast<TBaseList*>(&iSource)) {
    {
      // Room for the whole list at once: its indexes are not rehashed item by item.
      TReadScope read(*source);
      ReserveItems(static_cast<size_t>(DoGetCount() + source->DoGetCount()));
    }
    AssignItems(*source, iCopy);
  }
}

// The items are shared with the source, not cloned. Prepared metadata is already this list's own
// and goes in directly; other metadata is created and filled anew.
void TBaseList::AssignItems(TBaseList& iSource, bool) {
  TReadScope read(iSource);
  for (int i = 0; i < iSource.DoGetCount(); ++i) {
    if (IInterfacePtr prepared = TakePreparedMetadata(i, iSource.DoGetItem(i)))
      AddOwnEntry(iSource.DoGetItem(i), prepared);
    else
      AddWithMetadata(iSource.DoGetItem(i), iSource.DoGetMetadata(i));
  }
}

void TBaseList::ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr&, int) {
  // This must run before the item is stored, or Contains would find the new item itself.
  if (fUnique && Contains(iItem)) throw EListError("Item is not unique");
}

void TBaseList::DoItemAdded(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  // Each BeginObserve here is matched by an EndObserve in ItemRemoved. fObserveMetadata must
  // therefore keep its value while the list holds entries. An override that skips this method also
  // loses the index upkeep below.
  if (MessageQueue()) {
    if (auto observable = InterfaceCast<IObservable>(iItem)) MessageQueue()->BeginObserve(observable);
    if (fObserveMetadata)
      if (auto observable = ListMetadataObservable(iMetadata)) MessageQueue()->BeginObserve(observable);
  }
  // An item added at the end moves no other: the index takes it in, so that
  // filling a long list item by item stays linear.
  if (fIndexValid && iIndex == DoGetCount() - 1 && fItemsIndex.emplace(iItem.get(), iIndex).second) return;
  fIndexValid = false;
}

void TBaseList::ItemRemoved(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int) {
  if (MessageQueue()) {
    if (auto observable = InterfaceCast<IObservable>(iItem)) MessageQueue()->EndObserve(observable);
    if (fObserveMetadata)
      if (auto observable = ListMetadataObservable(iMetadata)) MessageQueue()->EndObserve(observable);
  }
  // Removal shifts the entries behind it, so their stored indexes no longer hold.
  fIndexValid = false;
}

void TBaseList::ItemMoved(const IInterfacePtr&, const IInterfacePtr&, int, int) { fIndexValid = false; }

}  // namespace skarvel
