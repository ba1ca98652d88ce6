#pragma once
// Root of Skarvel's interfaces. Objects are held by std::shared_ptr and asked
// for further interfaces with std::dynamic_pointer_cast.
#include <memory>

#include "Classes/core/Guid.h"

namespace skarvel {

class IInterface {
public:
  virtual ~IInterface() = default;
};
using IInterfacePtr = std::shared_ptr<IInterface>;

// "Does this object support the interface with that GUID?" for code that
// knows the interface only by its GUID (module and factory lookups). An
// interface takes part once it is registered with SKARVEL_REGISTER_INTERFACE.
using TInterfaceCheck = bool (*)(const IInterface*);
bool RegisterInterfaceCheck(const TGUID& iGUID, TInterfaceCheck iCheck);
bool Supports(const IInterface* iObject, const TGUID& iGUID);
inline bool Supports(const IInterfacePtr& iObject, const TGUID& iGUID) { return Supports(iObject.get(), iGUID); }

#define SKARVEL_REGISTER_INTERFACE(I)                                                                    \
  inline const bool I##_Registered = ::skarvel::RegisterInterfaceCheck(                                \
      I::IID, [](const ::skarvel::IInterface* iObject) { return dynamic_cast<const I*>(iObject) != nullptr; })

// Reference-counted holder of one record value: the payload of messages.
template <class T>
class TDataWrapper : public virtual IInterface {
public:
  explicit TDataWrapper(T iData) : fData(std::move(iData)) {}
  T GetData() const { return fData; }
  const T& Data() const { return fData; }

private:
  T fData;
};

template <class T>
std::shared_ptr<TDataWrapper<T>> WrapData(T iData) {
  return std::make_shared<TDataWrapper<T>>(std::move(iData));
}

}  // namespace skarvel
