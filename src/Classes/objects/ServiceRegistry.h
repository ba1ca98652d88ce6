#pragma once
// The services of an instance, each found by the ID of the interface it
// serves. A new service is registered here; the instance's interface does not
// change for it.
#include <map>
#include <memory>
#include <shared_mutex>

#include "Classes/core/Interface.h"

namespace skarvel {

class TServiceRegistry {
public:
  TServiceRegistry() = default;
  TServiceRegistry(const TServiceRegistry&) = delete;
  TServiceRegistry& operator=(const TServiceRegistry&) = delete;
  ~TServiceRegistry();

  // Replaces the service registered under the ID; nullptr removes it. A
  // service let go here is released after the registry's lock, so that its
  // destructor may look up others.
  void RegisterService(const TGUID& iID, IInterfacePtr iService);
  template <class I>
  void RegisterService(std::shared_ptr<I> iService) {
    RegisterService(I::IID, std::move(iService));
  }
  void RemoveService(const TGUID& iID) { RegisterService(iID, nullptr); }
  // Lets every service go; while they are released, lookups find none.
  void Clear();

  // nullptr when nothing is registered under the ID.
  IInterfacePtr FindService(const TGUID& iID) const;
  // The service registered under I::IID; nullptr when there is none, and
  // EIntfCastError when the object registered there does not serve I.
  template <class I>
  std::shared_ptr<I> GetService() const {
    IInterfacePtr service = FindService(I::IID);
    if (!service) return nullptr;
    auto result = std::dynamic_pointer_cast<I>(service);
    if (!result) ThrowNotSupported();
    return result;
  }
  // The same for callers that cannot do without it: EIntfCastError when there is none.
  template <class I>
  std::shared_ptr<I> RequireService() const {
    std::shared_ptr<I> result = GetService<I>();
    if (!result) ThrowNotSupported();
    return result;
  }

private:
  [[noreturn]] static void ThrowNotSupported();

  mutable std::shared_mutex fMutex;
  std::map<TGUID, IInterfacePtr> fServices;
};

// A reference for a registration of an object whose owner keeps it alive for
// as long as it stays registered.
template <class I>
std::shared_ptr<I> Unowned(I& iObject) {
  return std::shared_ptr<I>(std::shared_ptr<void>(), &iObject);
}

}  // namespace skarvel
