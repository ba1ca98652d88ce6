#include "Classes/lists/ObservableList.h"

#include <algorithm>

#include <boost/unordered/unordered_flat_map.hpp>

#include "Classes/core/InterfaceCast.h"
#include "Classes/lists/ListCasts.h"

namespace skarvel {

TObjectsChangeMessagePayload::TObjectsChangeMessagePayload(TObjectChangesArray iChanges)
    : fChanges(std::move(iChanges)) {
  for (const auto& c : fChanges) fAllChangedDetails |= c.ChangedDetails;
}

namespace {

// Sorts by ID and merges the repeats of one ID.
void ObservableListMergeChanges(TObjectChangesArray& ioChanges) {
  std::stable_sort(ioChanges.begin(), ioChanges.end(),
                   [](const TObjectChanges& iA, const TObjectChanges& iB) { return iA.ObjectID < iB.ObjectID; });
  size_t kept = 0;
  for (size_t i = 0; i < ioChanges.size(); ++i) {
    if (kept > 0 && ioChanges[kept - 1].ObjectID == ioChanges[i].ObjectID)
      ioChanges[kept - 1].ChangedDetails |= ioChanges[i].ChangedDetails;
    else
      ioChanges[kept++] = ioChanges[i];
  }
  ioChanges.resize(kept);
}

}  // namespace

struct TObservableList::TIDMaps {
  // Each item with the number of its places in the list: the last one to
  // leave takes it out, without a walk over the list.
  struct TEntry {
    IObservablePtr Item;
    int Places = 0;
  };
  boost::unordered_flat_map<TObjectID, TEntry> Items;
  boost::unordered_flat_map<TObjectID, TObjectID> Metadata;
};

TObservableList::TIDMaps* TObservableList::NewIDMaps() { return new TIDMaps; }

void TObservableList::TIDMapsFree::operator()(TIDMaps* iMaps) const { delete iMaps; }

void TObservableList::AddChange(TObjectChangesDict& ioDict, TObjectID iID, uint32_t iChanges) {
  // The same object changing again right away is the common repeat.
  if (!ioDict.empty() && ioDict.back().ObjectID == iID) {
    ioDict.back().ChangedDetails |= iChanges;
    return;
  }
  // Changes that wait long for their broadcast repeat: merged before the
  // array would grow, so it stays within twice the objects that changed.
  if (ioDict.size() >= 1024 && ioDict.size() == ioDict.capacity()) ObservableListMergeChanges(ioDict);
  ioDict.push_back({iID, iChanges});
}

TObjectChangesArray TObservableList::ToChangesArray(TObjectChangesDict& ioDict) {
  ObservableListMergeChanges(ioDict);
  TObjectChangesArray result = std::move(ioDict);
  ioDict.clear();
  return result;
}

IObservablePtr TObservableList::DoGetObservable(int iIndex) const {
  return InterfaceCast<IObservable>(DoGetItem(iIndex));
}

int TObservableList::IndexOfID(TObjectID iID) {
  BeginRead();
  int result = -1;
  for (int i = 0; i < DoGetCount(); ++i) {
    auto item = DoGetObservable(i);
    if (item && item->GetObjectID() == iID) {
      result = i;
      break;
    }
  }
  EndRead();
  return result;
}

IObservablePtr TObservableList::FindByID(TObjectID iID) {
  BeginRead();
  auto it = fIDMaps->Items.find(iID);
  IObservablePtr result = it == fIDMaps->Items.end() ? nullptr : it->second.Item;
  EndRead();
  return result;
}

IObservablePtr TObservableList::FindByMetadataID(TObjectID iID) {
  BeginRead();
  IObservablePtr result;
  auto it = fIDMaps->Metadata.find(iID);
  if (it != fIDMaps->Metadata.end()) {
    auto item = fIDMaps->Items.find(it->second);
    if (item != fIDMaps->Items.end()) result = item->second.Item;
  }
  EndRead();
  return result;
}

void TObservableList::ReserveItems(size_t iCount) {
  TBaseList::ReserveItems(iCount);
  fIDMaps->Items.reserve(iCount);
  fIDMaps->Metadata.reserve(iCount);
}

void TObservableList::DoItemAdded(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  auto item = InterfaceCast<IObservable>(iItem);
  if (!item) throw EIntfCastError("Interface not supported");
  TBaseList::DoItemAdded(iItem, iMetadata, iIndex);
  TIDMaps::TEntry& entry = fIDMaps->Items[item->GetObjectID()];
  entry.Item = item;
  ++entry.Places;
  if (auto md = ListMetadataObservable(iMetadata.get())) fIDMaps->Metadata[md->GetObjectID()] = item->GetObjectID();
}

void TObservableList::ItemRemoved(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) {
  TBaseList::ItemRemoved(iItem, iMetadata, iIndex);
  if (auto item = InterfaceCast<IObservable>(iItem)) {
    // Another occurrence of the same item keeps it reachable by ID.
    auto it = fIDMaps->Items.find(item->GetObjectID());
    if (it != fIDMaps->Items.end() && --it->second.Places <= 0) fIDMaps->Items.erase(it);
  }
  if (auto md = ListMetadataObservable(iMetadata.get())) fIDMaps->Metadata.erase(md->GetObjectID());
}

void TObservableList::MessageReceived(const TMessageRec& iMessage, int iRemaining, bool iBatchEnd) {
  TBaseList::MessageReceived(iMessage, iRemaining, iBatchEnd);
  const TClassConfig& config = GetClassConfig();
  if (iMessage.MessageType == config.ReceivedItemChangeMessage)
    ItemChanged(iMessage.Sender, iMessage.DataAt(0).AsCardinal());
  else if (iMessage.MessageType == config.ReceivedMetadataChangeMessage)
    MetadataChanged(iMessage.Sender, iMessage.DataAt(0).AsCardinal(), false);
  // A run that ended with this message has asked for its broadcast already.
  if (iBatchEnd && !InMessageRun()) fBroadcastPending = true;
}

void TObservableList::MessageRunEnded() {
  TBaseList::MessageRunEnded();
  fBroadcastPending = !fPendingItemChanges.empty() || !fPendingMetadataChanges.empty();
}

void TObservableList::ItemChanged(TObjectID iID, uint32_t iChanges) {
  AddChange(fPendingItemChanges, iID, iChanges);
  fDeferChanged |= CHANGE_LIST_ITEMCHANGED;
}

void TObservableList::MetadataChanged(TObjectID iMetadataID, uint32_t iChanges, bool iBroadcast) {
  auto it = fIDMaps->Metadata.find(iMetadataID);
  if (it == fIDMaps->Metadata.end()) return;
  AddChange(fPendingMetadataChanges, it->second, iChanges);
  fBroadcastPending = fBroadcastPending || iBroadcast;
  fDeferChanged |= CHANGE_LIST_METADATACHANGED;
}

void TObservableList::NotifyChange() {
  TBaseList::NotifyChange();
  if (!fBroadcastPending) return;
  const TClassConfig& config = GetClassConfig();
  // Changes nobody hears are dropped, not kept for a later listener. The
  // items' changes of an open run wait for its end, also when a direct change
  // of a metadata (the prebuffer's, say) goes out meanwhile: the run's items
  // are announced once, together.
  if (!fPendingItemChanges.empty() && !InMessageRun()) {
    if (HasListeners(config.ForwardedItemChangeMessage)) {
      auto payload = std::make_shared<TObjectsChangeMessagePayload>(ToChangesArray(fPendingItemChanges));
      NotifyObserversData(config.ForwardedItemChangeMessage, nullptr, payload);
    } else {
      fPendingItemChanges.clear();
    }
  }
  if (!fPendingMetadataChanges.empty()) {
    if (HasListeners(config.ForwardedMetadataChangeMessage)) {
      auto payload = std::make_shared<TObjectsChangeMessagePayload>(ToChangesArray(fPendingMetadataChanges));
      NotifyObserversData(config.ForwardedMetadataChangeMessage, nullptr, payload);
    } else {
      fPendingMetadataChanges.clear();
    }
  }
  fBroadcastPending = false;
}

}  // namespace skarvel
