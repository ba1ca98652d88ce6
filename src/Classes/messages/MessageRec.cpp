#include "Classes/messages/MessageRec.h"

#include <atomic>

#include "Classes/messages/RoutedCommand.h"

namespace skarvel {

namespace {
std::atomic<uint64_t> gMessageRecSequence{1};
}  // namespace

// Release on the count, acquire on reading it: whoever reads a later number
// also sees what the sender wrote before making its message.
uint64_t NextMessageSequence() { return gMessageRecSequence.fetch_add(1, std::memory_order_acq_rel); }
uint64_t CurrentMessageSequence() { return gMessageRecSequence.load(std::memory_order_acquire); }

const TVariant& TMessageRec::DataAt(size_t iIndex) const {
  static const TVariant empty;
  return Data && iIndex < Data->size() ? (*Data)[iIndex] : empty;
}

bool RunRoutedCommand(const TMessageRec& iMessage) {
  if (iMessage.MessageType != MSG_COMMAND) return false;
  auto command = std::dynamic_pointer_cast<IRoutedCommand>(iMessage.ExtData);
  if (!command) return false;
  command->Run();
  return true;
}

}  // namespace skarvel
