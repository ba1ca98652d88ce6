#pragma once
// Root of Skarvel's interfaces. Objects are held by std::shared_ptr and asked
// for further interfaces with std::dynamic_pointer_cast.
#include <memory>

namespace skarvel {

class IInterface {
public:
  virtual ~IInterface() = default;
};
using IInterfacePtr = std::shared_ptr<IInterface>;

// Reference-counted holder of one record value: the payload of messages.
template <class T>
class TDataWrapper : public IInterface {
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
