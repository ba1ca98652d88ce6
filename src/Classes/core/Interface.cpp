/*
 * Keeps one process-wide map from GUID to check function, filled by registration and consulted by
 * Supports.
 */
#include "Classes/core/Interface.h"

#include <map>
#include <mutex>

namespace skarvel {

namespace {
// Built on first use, so registrations made during static initialisation find it ready.
std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::map<TGUID, TInterfaceCheck>& Registry() {
  static std::map<TGUID, TInterfaceCheck> registry;
  return registry;
}
}  // namespace

bool RegisterInterfaceCheck(const TGUID& iGUID, TInterfaceCheck iCheck) {
  std::lock_guard<std::mutex> guard(RegistryMutex());
  Registry()[iGUID] = iCheck;
  return true;
}

bool Supports(const IInterface* iObject, const TGUID& iGUID) {
  if (!iObject) return false;
  TInterfaceCheck check;
  {
    std::lock_guard<std::mutex> guard(RegistryMutex());
    auto it = Registry().find(iGUID);
    if (it == Registry().end()) return false;
    check = it->second;
  }
  // Runs on a copy of the pointer after the lock is released, so checks don't hold up other
  // lookups.
  return check(iObject);
}

}  // namespace skarvel
