/*
 * Hands a ready-made message record to the inherited observer notification.
 */
#include "Instance/services/ObserveAdapter.h"

namespace skarvel {

void TObserveAdapter::BroadcastMessage(const TMessageRec& iMessage) { NotifyObservers(iMessage); }

}  // namespace skarvel
