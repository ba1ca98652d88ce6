#pragma once
// Checks on update objects that several test programs share.
#include <future>

#include "Classes/objects/UpdateObject.h"

namespace skarvel::test {

// True when another thread can open an update bracket on the object at once,
// that is, when no thread holds it.
inline bool FreeForOtherThreads(TUpdateObject& iObject) {
  return std::async(std::launch::async, [&] {
           const bool got = iObject.BeginUpdateWithTimeout(0);
           if (got) iObject.EndUpdate();
           return got;
         }).get();
}

}  // namespace skarvel::test
