#pragma once
// Sets of the system's enumerations as script values and back: element n of
// the script's set is ordinal n.
#include "Classes/core/Enums.h"
#include "platform/script/ScriptValue.h"

namespace skarvel::script {

template <class E>
Value SetValue(const TSet<E>& iSet) {
  Value result;
  result.k = VKind::Set;
  auto bits = std::make_shared<SetObj>();
  for (int i = 0; i < 256; ++i)
    if (iSet.Ordinals().Contains(i)) bits->bits.set(static_cast<size_t>(i));
  // the empty set carries no bits object
  if (bits->bits.any()) result.p = std::move(bits);
  return result;
}

template <class E>
TSet<E> SetArg(const Value& iValue) {
  TOrdinalSet ordinals;
  if (iValue.p)
    for (int i = 0; i < 256; ++i)
      if (static_cast<SetObj*>(iValue.p.get())->bits.test(static_cast<size_t>(i))) ordinals.Include(i);
  return TSet<E>::FromOrdinals(ordinals);
}

}  // namespace skarvel::script
