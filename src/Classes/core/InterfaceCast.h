#pragma once
// A dynamic_cast for runs of like objects.
#include <cstddef>
#include <memory>
#include <typeinfo>

namespace skarvel {

// dynamic_cast across a deep hierarchy of virtual bases walks the whole
// hierarchy each time; lists cast thousands of objects of one class in a row.
// Where the target lies within an object depends only on its most-derived
// class and on which subobject the pointer names, so the last answer is kept
// per thread and per target: a run of like objects pays for one real cast.
// Only for whole objects: one under construction or destruction has the
// layout of its final class but reports a base class.
template <class T, class From>
T* InterfaceCast(From* iObject) {
  if (!iObject) return nullptr;
  struct TLastCast {
    const std::type_info* Type = nullptr;
    std::ptrdiff_t FromOffset = 0;  // of the pointer from the object's start
    std::ptrdiff_t Offset = 0;      // of the target from the pointer
    bool Found = false;
  };
  static thread_local TLastCast last;
  const std::type_info* type = &typeid(*iObject);
  const char* from = reinterpret_cast<const char*>(iObject);
  const std::ptrdiff_t fromOffset = from - static_cast<const char*>(dynamic_cast<const void*>(iObject));
  if (type != last.Type || fromOffset != last.FromOffset) {
    T* cast = dynamic_cast<T*>(iObject);
    last = TLastCast{type, fromOffset, cast ? reinterpret_cast<const char*>(cast) - from : 0, cast != nullptr};
    return cast;
  }
  if (!last.Found) return nullptr;
  return reinterpret_cast<T*>(const_cast<char*>(from) + last.Offset);
}

template <class T, class From>
std::shared_ptr<T> InterfaceCast(const std::shared_ptr<From>& iObject) {
  T* cast = InterfaceCast<T>(iObject.get());
  return cast ? std::shared_ptr<T>(iObject, cast) : nullptr;
}

}  // namespace skarvel
