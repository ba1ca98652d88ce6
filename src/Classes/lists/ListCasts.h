#pragma once
// Casts of list entries that the lists repeat for every entry they add or
// remove.
#include "Classes/core/InterfaceCast.h"
#include "Classes/lists/ListMetadata.h"

namespace skarvel {

// The observable side of an entry's metadata. The per-thread cast cache keeps
// one answer per target: casting items and their metadata to the same target
// in turn would miss every time, so metadata of the serializable lists take a
// target of their own and reach the observable side by an upcast.
inline IObservable* ListMetadataObservable(IInterface* iMetadata) {
  if (auto* metadata = InterfaceCast<ISerializableListMetadata>(iMetadata)) return metadata;
  return InterfaceCast<IObservable>(iMetadata);
}

inline IObservablePtr ListMetadataObservable(const IInterfacePtr& iMetadata) {
  IObservable* observable = ListMetadataObservable(iMetadata.get());
  return observable ? IObservablePtr(iMetadata, observable) : nullptr;
}

}  // namespace skarvel
