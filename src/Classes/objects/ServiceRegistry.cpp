/*
 * Maps interface IDs to services behind a reader/writer lock: lookups share it, while registering
 * and clearing hold it alone.
 */
#include "Classes/objects/ServiceRegistry.h"

#include <mutex>

#include "Classes/core/Exceptions.h"

namespace skarvel {

TServiceRegistry::~TServiceRegistry() { Clear(); }

void TServiceRegistry::RegisterService(const TGUID& iID, IInterfacePtr iService) {
  IInterfacePtr previous;
  std::unique_lock lock(fMutex);
  auto it = fServices.find(iID);
  if (it != fServices.end()) {
    // Moved out rather than overwritten, so the old service outlives the lock.
    previous = std::move(it->second);
    if (iService)
      it->second = std::move(iService);
    else
      fServices.erase(it);
  } else if (iService) {
    fServices.emplace(iID, std::move(iService));
  }
  lock.unlock();
  previous.reset();
}

void TServiceRegistry::Clear() {
  std::map<TGUID, IInterfacePtr> services;
  {
    std::unique_lock lock(fMutex);
    services.swap(fServices);
  }
  services.clear();
}

IInterfacePtr TServiceRegistry::FindService(const TGUID& iID) const {
  std::shared_lock lock(fMutex);
  auto it = fServices.find(iID);
  // The pointer is copied under the shared lock, so a concurrent removal cannot destroy the
  // service before the caller has it.
  return it == fServices.end() ? nullptr : it->second;
}

void TServiceRegistry::ThrowNotSupported() { throw EIntfCastError("Interface not supported"); }

}  // namespace skarvel
