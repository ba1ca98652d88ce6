#include "Classes/messages/MessageRec.h"

namespace skarvel {

const TVariant& TMessageRec::DataAt(size_t iIndex) const {
  static const TVariant empty;
  return Data && iIndex < Data->size() ? (*Data)[iIndex] : empty;
}

}  // namespace skarvel
