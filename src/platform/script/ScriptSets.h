#pragma once
// Sets of the system's enumerations as script values and back: element n of
// the script's set is ordinal n.
#include "Classes/core/Enums.h"
#include "platform/script/ScriptValue.h"

namespace skarvel::script {

// A set of small ordinals (regions, bytes) as a script set, and back; the
// empty set carries no bits object.
inline Value OrdinalSetValue(const TOrdinalSet& iSet) {
  Value result;
  result.k = VKind::Set;
  auto bits = std::make_shared<SetObj>();
  for (int i = 0; i < TOrdinalSet::CAPACITY; ++i)
    if (iSet.Contains(i)) bits->bits.set(static_cast<size_t>(i));
  if (bits->bits.any()) result.p = std::move(bits);
  return result;
}

inline TOrdinalSet OrdinalSetArg(const Value& iValue) {
  TOrdinalSet ordinals;
  if (iValue.k == VKind::Set && iValue.p)
    for (int i = 0; i < TOrdinalSet::CAPACITY; ++i)
      if (static_cast<SetObj*>(iValue.p.get())->bits.test(static_cast<size_t>(i))) ordinals.Include(i);
  return ordinals;
}

template <class E>
Value SetValue(const TSet<E>& iSet) {
  return OrdinalSetValue(iSet.Ordinals());
}

template <class E>
TSet<E> SetArg(const Value& iValue) {
  return TSet<E>::FromOrdinals(OrdinalSetArg(iValue));
}

}  // namespace skarvel::script
