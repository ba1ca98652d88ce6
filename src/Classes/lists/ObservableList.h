#pragma once
// TObservableList: a list that observes its items, collects the changes they
// report during one message batch and forwards them as one message per batch
// that names every changed item with its bits.
#include <map>
#include <memory>
#include <unordered_map>

#include "Classes/lists/BaseList.h"

namespace skarvel {

constexpr uint32_t CHANGE_LIST_ITEMCHANGED = 2;      // an observed item reported a change
constexpr uint32_t CHANGE_LIST_METADATACHANGED = 4;  // an item's metadata reported a change

class TObjectsChangeMessagePayload final : public IObjectsChangeMessagePayload {
public:
  explicit TObjectsChangeMessagePayload(TObjectChangesArray iChanges);
  TObjectChangesArray GetChanges() const override { return fChanges; }
  uint32_t GetAllChangedDetails() const override { return fAllChangedDetails; }

private:
  TObjectChangesArray fChanges;
  uint32_t fAllChangedDetails = 0;
};

class IObservableList;
using IObservableListPtr = std::shared_ptr<IObservableList>;

class IObservableList : public virtual IBaseList {
public:
  static constexpr TGUID IID = "{E9CE75BB-0A06-4CF6-B03F-CF9D7FFA642B}"_guid;
  virtual TMessageType GetItemChangeMessage() const = 0;
  virtual TMessageType GetMetadataChangeMessage() const = 0;
  virtual int IndexOfID(TObjectID iID) = 0;
  virtual IObservablePtr FindByID(TObjectID iID) = 0;
  virtual IObservablePtr FindByMetadataID(TObjectID iID) = 0;
};

class TObservableList : public TBaseList, public virtual IObservableList {
  SKARVEL_CLASS(TObservableList, TBaseList)

public:
  using TBaseList::TBaseList;

  TMessageType GetItemChangeMessage() const override { return GetClassConfig().ForwardedItemChangeMessage; }
  TMessageType GetMetadataChangeMessage() const override { return GetClassConfig().ForwardedMetadataChangeMessage; }
  int IndexOfID(TObjectID iID) override;
  IObservablePtr FindByID(TObjectID iID) override;
  IObservablePtr FindByMetadataID(TObjectID iID) override;
  // The item at the index as IObservable, without the lock.
  IObservablePtr DoGetObservable(int iIndex) const;

protected:
  void MessageReceived(const TMessageRec& iMessage, int iRemaining, bool iBatchEnd) override;
  void NotifyChange() override;
  void MessageRunEnded() override;
  void DoItemAdded(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;
  void ReserveItems(size_t iCount) override;
  void ItemRemoved(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override;

  virtual void ItemChanged(TObjectID iID, uint32_t iChanges);
  virtual void MetadataChanged(TObjectID iMetadataID, uint32_t iChanges, bool iBroadcast);

private:
  // Changes in arrival order, repeats included: a recalculation can change
  // every metadata of a long list, and appending costs less than a tree insert.
  // Sorted by ID with repeats merged when they leave.
  using TObjectChangesDict = TObjectChangesArray;
  static void AddChange(TObjectChangesDict& ioDict, TObjectID iID, uint32_t iChanges);
  static TObjectChangesArray ToChangesArray(TObjectChangesDict& ioDict);

  bool fBroadcastPending = false;
  TObjectChangesDict fPendingItemChanges;
  TObjectChangesDict fPendingMetadataChanges;
  // Items by ID and metadata IDs to item IDs, in open-addressing tables: a
  // long list loaded at once would otherwise allocate a node per entry.
  struct TIDMaps;
  struct TIDMapsFree {
    void operator()(TIDMaps* iMaps) const;
  };
  static TIDMaps* NewIDMaps();
  std::unique_ptr<TIDMaps, TIDMapsFree> fIDMaps{NewIDMaps()};
};

}  // namespace skarvel
