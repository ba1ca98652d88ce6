#pragma once
// TBaseList: the root of every ordered list of objects. Beside each item the
// list keeps one metadata object that belongs to the item's place in this
// list. Every change runs in the list's update bracket and leaves as one change
// message; subclasses shape the behaviour through the hooks around adding,
// removing and moving items.
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Classes/objects/SerializableObject.h"

namespace skarvel {

class IBaseList;
using IBaseListPtr = std::shared_ptr<IBaseList>;

constexpr uint32_t CHANGE_LIST_ITEMS = 1;  // the sequence of items changed

// Walks a snapshot of a list's items; changes of the list after it was taken do not show.
class IBaseListEnumerator : public virtual IInterface {
public:
  static constexpr TGUID IID = "{7C7507D7-F322-4433-B1D6-155F71E55A28}"_guid;
  // The item at the position; raises a range error before the first MoveNext and after the last.
  virtual IInterfacePtr GetCurrent() = 0;
  virtual bool MoveNext() = 0;
};
using IBaseListEnumeratorPtr = std::shared_ptr<IBaseListEnumerator>;

class TBaseListEnumerator final : public IBaseListEnumerator {
public:
  explicit TBaseListEnumerator(std::vector<IInterfacePtr> iItems) : fItems(std::move(iItems)) {}
  IInterfacePtr GetCurrent() override;
  bool MoveNext() override { return ++fIndex < static_cast<int>(fItems.size()); }

private:
  std::vector<IInterfacePtr> fItems;
  int fIndex = -1;
};

class IBaseList : public virtual ISerializable {
public:
  static constexpr TGUID IID = "{B8EEB016-F9C8-4F8A-8175-A55202865C00}"_guid;
  virtual IBaseListPtr CreateEmpty() = 0;
  virtual int GetCount() = 0;
  virtual int Add(const IInterfacePtr& iItem) = 0;
  virtual int AddWithMetadata(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata) = 0;
  virtual void Insert(int iIndex, const IInterfacePtr& iItem) = 0;
  virtual void InsertWithMetadata(int iIndex, const IInterfacePtr& iItem, const IInterfacePtr& iMetadata) = 0;
  virtual void Move(int iOldIndex, int iNewIndex) = 0;
  virtual bool Delete(int iIndex) = 0;
  virtual void DeleteRange(int iStart, int iEnd) = 0;
  virtual void Remove(const IInterfacePtr& iItem) = 0;
  virtual void Append(const IBaseListPtr& iOther, bool iWithMetadata) = 0;
  virtual void InsertList(int iIndex, const IBaseListPtr& iOther, bool iWithMetadata) = 0;
  virtual void Sync(const IBaseListPtr& iOther, bool iWithMetadata) = 0;
  virtual int IndexOf(const IInterfacePtr& iItem) = 0;
  virtual bool Contains(const IInterfacePtr& iItem) = 0;
  virtual IInterfacePtr GetListItem(int iIndex) = 0;
  virtual IInterfacePtr GetListItemMetadata(int iIndex) = 0;
  virtual void Shuffle() = 0;
  virtual void ShuffleFrom(int iStart) = 0;
  virtual IBaseListPtr Slice(int iStart, int iEnd) = 0;
  // A snapshot of the items (what the enumerator of the list walks).
  virtual std::vector<IInterfacePtr> ToArray() = 0;

  // The item at which the count of items that iSupports accepts reaches
  // iIndex + 1; raises "No such item" when there is none.
  IInterfacePtr FindItemWhere(const std::function<bool(const IInterfacePtr&)>& iSupports, int iIndex);
  // The same for the items that support the interface with that ID.
  IInterfacePtr FindItemByGUID(const TGUID& iGUID, int iIndex) {
    return FindItemWhere([&](const IInterfacePtr& iItem) { return Supports(iItem, iGUID); }, iIndex);
  }
  template <class I>
  std::shared_ptr<I> FindItemByGUID(int iIndex) {
    return std::dynamic_pointer_cast<I>(
        FindItemWhere([](const IInterfacePtr& iItem) { return std::dynamic_pointer_cast<I>(iItem) != nullptr; }, iIndex));
  }
  // An enumerator over a snapshot of the items.
  IBaseListEnumeratorPtr GetEnumerator() { return std::make_shared<TBaseListEnumerator>(ToArray()); }
};

class TBaseList : public TSerializableObject, public virtual IBaseList {
  SKARVEL_CLASS(TBaseList, TSerializableObject)

public:
  static void DescribeClass(TClassDescription& d) { d.MessageQueue(mqtDefault).ChangeMessage(MSG_LIST_CHANGE); }
  explicit TBaseList(IInstanceData& iInstance);
  ~TBaseList() override;

  IBaseListPtr CreateEmpty() override;
  int GetCount() override;
  int Add(const IInterfacePtr& iItem) override { return AddWithMetadata(iItem, nullptr); }
  int AddWithMetadata(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata) override;
  void Insert(int iIndex, const IInterfacePtr& iItem) override { InsertWithMetadata(iIndex, iItem, nullptr); }
  void InsertWithMetadata(int iIndex, const IInterfacePtr& iItem, const IInterfacePtr& iMetadata) override;
  void Move(int iOldIndex, int iNewIndex) override;
  bool Delete(int iIndex) override;
  void DeleteRange(int iStart, int iEnd) override;
  void Remove(const IInterfacePtr& iItem) override;
  void Append(const IBaseListPtr& iOther, bool iWithMetadata) override;
  void InsertList(int iIndex, const IBaseListPtr& iOther, bool iWithMetadata) override;
  void Sync(const IBaseListPtr& iOther, bool iWithMetadata) override;
  int IndexOf(const IInterfacePtr& iItem) override;
  bool Contains(const IInterfacePtr& iItem) override { return IndexOf(iItem) >= 0; }
  IInterfacePtr GetListItem(int iIndex) override;
  IInterfacePtr GetListItemMetadata(int iIndex) override;
  void Shuffle() override { ShuffleFrom(0); }
  void ShuffleFrom(int iStart) override;
  IBaseListPtr Slice(int iStart, int iEnd) override;
  std::vector<IInterfacePtr> ToArray() override;
  bool IsEmpty() override { return GetCount() == 0; }

  // Entries of another list made ready to replace this list's, so that
  // Assign holds the list's lock only while it takes them in: each item
  // with the metadata this list gives it, made and filled beforehand.
  struct TPreparedEntries {
    std::vector<IInterfacePtr> Items;
    std::vector<IInterfacePtr> Metadata;  // null where the list makes it as it takes the item in
  };
  // Made without this list's lock, under iSource's read lock.
  TPreparedEntries PrepareAssign(const IBaseListPtr& iSource);
  // The same where the list is not at hand: iMake gives the metadata of an
  // item from the one given (what PrepareItemMetadata gives).
  using TMetadataMaker = std::function<IInterfacePtr(const IInterfacePtr& iItem, const IInterfacePtr& iGiven)>;
  static TPreparedEntries PrepareEntries(const IBaseListPtr& iSource, const TMetadataMaker& iMake);
  // Assign(iSource) with entries prepared from it: the same result. An entry
  // whose item no longer stands at its place in iSource is made as Assign
  // makes it.
  void AssignPrepared(const IBaseListPtr& iSource, TPreparedEntries& ioPrepared);

protected:
  void CheckChanged(bool& ioNeedsUpdate) override;
  void DoClear() override;
  void DoAssign(TSerializableObject& iSource, bool iCopy) override;

  virtual void ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex);
  virtual void DoItemAdded(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex);
  virtual void ItemDeleting(const IInterfacePtr&, const IInterfacePtr&, int, bool&) {}
  virtual void ReleaseItem(const IInterfacePtr&, const IInterfacePtr&, int) {}
  virtual void ItemRemoved(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex);
  virtual void ItemMoving(const IInterfacePtr&, const IInterfacePtr&, int, int) {}
  virtual void ItemMoved(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iOldIndex, int iNewIndex);
  virtual void AssignItems(TBaseList& iSource, bool iCopy);
  virtual IInterfacePtr CreateItemMetadata(const IInterfacePtr&) { return nullptr; }
  virtual void AssignItemMetadata(const IInterfacePtr&, const IInterfacePtr&) {}
  // The metadata of iItem made and filled from iGiven without the list's
  // lock, bound to no list yet; null leaves it to the taking-in.
  virtual IInterfacePtr PrepareItemMetadata(const IInterfacePtr&, const IInterfacePtr&) { return nullptr; }
  // Binds a prepared metadata to this list, under its lock.
  virtual void AdoptItemMetadata(const IInterfacePtr&) {}
  // The prepared metadata of the source's entry iIndex when AssignPrepared
  // runs and the entry still holds iItem, adopted; null otherwise.
  IInterfacePtr TakePreparedMetadata(int iIndex, const IInterfacePtr& iItem);
  // Adds iItem with a metadata that is this list's own already.
  int AddOwnEntry(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata);
  // Room for this many items before a load adds them one by one: a long
  // list's indexes would otherwise be rehashed again and again.
  virtual void ReserveItems(size_t iCount);

  // Unlocked access for subclasses that hold the lock.
  int DoGetCount() const { return static_cast<int>(fItems.size()); }
  const IInterfacePtr& DoGetItem(int iIndex) const { return fItems[static_cast<size_t>(iIndex)]; }
  const IInterfacePtr& DoGetMetadata(int iIndex) const { return fMetadata[static_cast<size_t>(iIndex)]; }
  void CheckIndex(int iIndex) const;

  // For lists of one item interface: the typed item under the read lock
  // (EArgumentOutOfRange outside the list), and the refusal of other objects.
  template <class I>
  std::shared_ptr<I> GetTypedItem(int iIndex) {
    TReadScope read(*this);
    CheckIndex(iIndex);
    return std::dynamic_pointer_cast<I>(DoGetItem(iIndex));
  }
  template <class I>
  static void RequireItemInterface(const IInterfacePtr& iItem) {
    if (!std::dynamic_pointer_cast<I>(iItem)) throw EIntfCastError("Interface not supported");
  }

  bool fObserveMetadata = false;
  bool fUnique = false;
  bool fUseItemsIndex = false;

private:
  std::vector<IInterfacePtr> fItems;
  std::vector<IInterfacePtr> fMetadata;  // same length and order as fItems; entries may be null
  bool fIndexValid = false;
  std::unordered_map<const IInterface*, int> fItemsIndex;
  TPreparedEntries* fPrepared = nullptr;  // while AssignPrepared runs, under the lock
};

}  // namespace skarvel
