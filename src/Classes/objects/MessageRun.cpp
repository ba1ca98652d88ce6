/*
 * Brackets a group of changes on a receiver: construction begins the run, and End posts a marker
 * to the receiver's own queue or, where no queue takes it, calls EndProcessMessages directly. The
 * held receiver pointer doubles as the sign that a run is still open.
 */
#include "Classes/objects/MessageRun.h"

#include <utility>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Classes/objects/UpdateObject.h"

namespace skarvel {

TQueuedMessageRun::TQueuedMessageRun(const IInterfacePtr& iReceiver)
    : fReceiver(std::dynamic_pointer_cast<INotifiedMessageReceiver>(iReceiver)) {
  if (fReceiver) fReceiver->BeginProcessMessages();
}

TQueuedMessageRun::~TQueuedMessageRun() {
  if (!fReceiver) return;
  try {
    End();
  } catch (...) {
    try {
      auto* object = dynamic_cast<TInstanceObject*>(fReceiver.get());
      ReportDroppedException(object ? &object->Instance() : nullptr, "ending a run of messages");
    } catch (...) {
    }
  }
}

void TQueuedMessageRun::End() {
  // Emptied before anything that can throw, so a second End, or the destructor after an explicit
  // End, finds no receiver and cannot close the run twice.
  auto receiver = std::exchange(fReceiver, nullptr);
  if (!receiver) return;
  auto* object = dynamic_cast<TInstanceObject*>(receiver.get());
  if (object && object->HasMessageQueue()) {
    const TMessageRec marker =
        TMessageRec::Create(object->GetObjectID(), MSG_NONE, std::make_shared<TMessageRunEnd>());
    // A queue that is gone takes nothing more: the run ends here then.
    if (object->Instance().GetMessageDispatcher().PostMessage(object->GetMessageHandle(), marker)) return;
  }
  receiver->EndProcessMessages();
}

}  // namespace skarvel
