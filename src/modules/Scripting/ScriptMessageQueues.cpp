/*
 * Holds messages for a script between the dispatcher, which may deliver on other threads, and the
 * script's own thread. Arrived appends each message to one waiting list shared by the queues, and
 * the host takes the list whole and asks for each procedure before calling it. The rest converts
 * messages to script records and back. The dispatcher calls in under its own lock, so its methods
 * are called here only without fMutex; the opposite order could deadlock.
 */
#include "modules/Scripting/ScriptMessageQueues.h"

#include <algorithm>

#include "Classes/messages/MessageDispatcher.h"
#include "modules/Scripting/ScriptApi.h"
#include "platform/script/ScriptVariants.h"

namespace skarvel {

namespace {
// One pointer per thread, null outside a scope, so scripts running on different threads do not see
// each other's queues.
thread_local TScriptMessageQueues* tCurrentScriptMessageQueues = nullptr;
}  // namespace

TScriptMessageQueues::~TScriptMessageQueues() { DeleteAll(); }

void TScriptMessageQueues::SetWake(std::function<void()> iWake) {
  std::lock_guard<std::mutex> lock(fMutex);
  fWake = std::move(iWake);
}

bool TScriptMessageQueues::HasWake() {
  std::lock_guard<std::mutex> lock(fMutex);
  return static_cast<bool>(fWake);
}

TMessageHandle TScriptMessageQueues::Create(IMessageDispatcher& iDispatcher, script::Value iProc, bool iCatchAll) {
  auto queue = std::make_shared<TQueue>();
  queue->Dispatcher = &iDispatcher;
  queue->Proc = std::move(iProc);
  // the dispatcher first, without our lock: it calls Arrived under its own
  const TMessageHandle handle =
      iDispatcher.CreateQueue([this, queue](const TMessageRec& iMessage) { Arrived(queue, iMessage); }, iCatchAll);
  std::lock_guard<std::mutex> lock(fMutex);
  // A message may arrive before this line; it is kept all the same, because Arrived works on the
  // queue object and not on the map.
  fQueues.emplace(handle, std::move(queue));
  return handle;
}

void TScriptMessageQueues::Arrived(const TQueuePtr& iQueue, const TMessageRec& iMessage) {
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    // A delivery already under way can get here after the deletion.
    if (iQueue->Deleted) return;
    // Only the message that finds the list empty wakes the owner: three arrivals before a Take
    // cause one wake.
    if (fWaiting.empty()) wake = fWake;
    fWaiting.emplace_back(iQueue, iMessage);
  }
  // Called without the lock, since the wake may use methods here that take it.
  if (wake) wake();
}

bool TScriptMessageQueues::Delete(TMessageHandle iHandle) {
  TQueuePtr queue;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    auto it = fQueues.find(iHandle);
    if (it == fQueues.end()) return false;
    queue = std::move(it->second);
    fQueues.erase(it);
    queue->Deleted = true;
    // Messages of the deleted queue go; those of other queues keep their order.
    fWaiting.erase(std::remove_if(fWaiting.begin(), fWaiting.end(), [&](const auto& w) { return w.first == queue; }),
                   fWaiting.end());
  }
  queue->Dispatcher->DeleteQueue(iHandle);
  return true;
}

bool TScriptMessageQueues::Owns(TMessageHandle iHandle) {
  std::lock_guard<std::mutex> lock(fMutex);
  return fQueues.count(iHandle) > 0;
}

size_t TScriptMessageQueues::Count() {
  std::lock_guard<std::mutex> lock(fMutex);
  return fQueues.size();
}

void TScriptMessageQueues::DeleteAll() {
  std::map<TMessageHandle, TQueuePtr> queues;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    queues.swap(fQueues);
    for (auto& [handle, queue] : queues) queue->Deleted = true;
    fWaiting.clear();
  }
  // the dispatcher deletes under its lock: a delivery under way ends first
  for (auto& [handle, queue] : queues) queue->Dispatcher->DeleteQueue(handle);
}

std::vector<TScriptMessageQueues::TDelivery> TScriptMessageQueues::Take() {
  std::vector<TDelivery> deliveries;
  std::lock_guard<std::mutex> lock(fMutex);
  deliveries.reserve(fWaiting.size());
  for (auto& [queue, message] : fWaiting) deliveries.push_back({queue, std::move(message)});
  fWaiting.clear();
  return deliveries;
}

script::Value TScriptMessageQueues::ProcOf(const TDelivery& iDelivery) {
  std::lock_guard<std::mutex> lock(fMutex);
  // The flag is read under the lock, as a queue can be deleted after Take.
  return iDelivery.Queue->Deleted ? script::Value() : iDelivery.Queue->Proc;
}

script::Value ScriptMessageValue(const TMessageRec& iMessage) {
  script::Value data;
  data.k = script::VKind::Agg;
  auto elements = std::make_shared<script::AggObj>();
  if (iMessage.Data)
    for (const auto& value : *iMessage.Data) elements->v.push_back(script::VariantToScript(value));
  data.p = std::move(elements);
  script::Value record = ScriptApiImports()->DefaultOf("TMessageRec");
  // The record is made unshared before its fields are replaced.
  script::MakeUnique(record);
  // ScriptMessageOf reads the fields by these positions, 0 to 4, so both must change together.
  record.Agg().v = {script::Value::Int(iMessage.Sender), script::Value::Int(iMessage.MessageType), std::move(data),
                    ScriptObjectValue(iMessage.ExtData, "IInterface"), script::Value::Int(iMessage.Created)};
  return record;
}

TMessageRec ScriptMessageOf(const script::Value& iRecord) {
  const auto& fields = iRecord.Agg().v;
  const int64_t type = fields.at(1).i;
  // Checked before the cast, which would accept any number.
  if (type < 0 || type >= MESSAGE_TYPE_COUNT)
    throw script::EScriptException("ERangeError", "Unknown message type " + std::to_string(type));
  TMessageRec message;
  message.Sender = fields.at(0).i;
  message.MessageType = static_cast<TMessageType>(type);
  if (fields.at(2).p) {
    std::vector<TVariant> data;
    for (const auto& value : fields.at(2).Agg().v)
      data.push_back(script::ScriptToVariant(value, "A message carries numbers, texts and booleans only"));
    message.Data = MakeVariantArray(std::move(data));
  }
  message.ExtData = ScriptObjectOf(fields.at(3));
  // a message made now unless the script says when
  if (fields.at(4).i != 0) message.Created = fields.at(4).i;
  return message;
}

TScriptMessageQueues* CurrentScriptMessageQueues() { return tCurrentScriptMessageQueues; }

// The former pointer is saved, so a script run from within another gives the thread back to the
// outer one.
TScriptMessageQueuesScope::TScriptMessageQueuesScope(TScriptMessageQueues& iQueues) : fSaved(tCurrentScriptMessageQueues) {
  tCurrentScriptMessageQueues = &iQueues;
}

TScriptMessageQueuesScope::~TScriptMessageQueuesScope() { tCurrentScriptMessageQueues = fSaved; }

}  // namespace skarvel
