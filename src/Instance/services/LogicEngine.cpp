/*
 * Keeps declared parameters and tells observers about them by three messages. A value set by
 * SetParameterValue passes through a queue to ApplyValue, which stores and announces it on the
 * worker thread. UpdateParameterValue only announces a wish and stores nothing; the table changes
 * once somebody answers with SetParameterValue. Declarations take effect at once on the caller's
 * thread and must be made before a value is applied, as ApplyValue drops unknown IDs.
 */
#include "Instance/services/LogicEngine.h"

#include "Classes/core/Exceptions.h"

namespace skarvel {

bool ExtractSetLogicParameterInfo(const TMessageRec& iMessage, TSetLogicParameterInfo& oInfo) {
  auto payload = std::dynamic_pointer_cast<TDataWrapper<TSetLogicParameterInfo>>(iMessage.ExtData);
  // The cast gives null for a missing payload as well as for one of another type; oInfo is then
  // left as it was.
  if (!payload) return false;
  oInfo = payload->Data();
  return true;
}

bool ExtractParameterInfo(const TMessageRec& iMessage, TParameterInfo& oInfo) {
  auto payload = std::dynamic_pointer_cast<TDataWrapper<TParameterInfo>>(iMessage.ExtData);
  if (!payload) return false;
  oInfo = payload->Data();
  return true;
}

TLogicEngine::TLogicEngine(IInstanceData& iInstance)
    : TUpdateObject(iInstance),
      fSetParameterQueue(std::make_unique<TAsyncQueue<TSetLogicParameterInfo>>(true, SetParameterThreadName)) {
  fSetParameterQueue->SetOnProcessItem([this](const TSetLogicParameterInfo& iItem, bool&) { ApplyValue(iItem); });
  fSetParameterQueue->Start();
}

// Covers an engine destroyed without an earlier BeforeDestruction; resetting the queue pointer a
// second time does nothing.
TLogicEngine::~TLogicEngine() { TLogicEngine::BeforeDestruction(); }

void TLogicEngine::BeforeDestruction() {
  // The worker applies values to this object: it ends while the object is
  // still whole. Values still queued are dropped.
  fSetParameterQueue.reset();
  TUpdateObject::BeforeDestruction();
}

void TLogicEngine::AddParameter(const TParameterInfo& iInfo, const TParameterValue* iValue) {
  TUpdateScope update(*this);
  // Checked before anything changes, so a second declaration leaves the engine as it was.
  if (fParameterMap.count(iInfo.ID)) AssertionFailure("Instance/LogicEngine", __LINE__, "Parameter \"" + iInfo.ID + "\" declared twice");
  auto state = std::make_unique<TParameterState>();
  state->Info = iInfo;
  if (iValue) {
    state->Value = *iValue;
    state->ValueKnown = true;
  }
  // The map points to states owned by fParameters. These stay valid when the vector grows, since
  // only the unique_ptrs move, not the states.
  fParameterMap.emplace(iInfo.ID, state.get());
  fParameters.push_back(std::move(state));
  // Carries the declaration alone; an initial value has to be read with TryGetParameterValue.
  NotifyObserversExt(MSG_LOGICENGINE_DECLAREPARAMETER, WrapData(iInfo));
}

void TLogicEngine::DeclareParameter(const TParameterInfo& iInfo) { AddParameter(iInfo, nullptr); }

void TLogicEngine::DeclareParameterWithValue(const TParameterInfo& iInfo, const TParameterValue& iValue) {
  AddParameter(iInfo, &iValue);
}

void TLogicEngine::SetParameterValue(const std::string& iID, const TParameterValue& iValue) {
  // The owner never waits for the engine's listeners.
  if (fSetParameterQueue) fSetParameterQueue->Enqueue({iID, iValue});
}

void TLogicEngine::ApplyValue(const TSetLogicParameterInfo& iItem) {
  TUpdateScope update(*this);
  auto it = fParameterMap.find(iItem.ID);
  if (it == fParameterMap.end()) return;  // never declared: dropped without a word
  TParameterState& state = *it->second;
  // Repeats are not announced: 5, 5, 6 makes two messages. The first value after a declaration
  // without one is announced whatever it is, because ValueKnown is still false.
  if (state.ValueKnown && state.Value.Equals(iItem.Value)) return;
  state.Value = iItem.Value;
  state.ValueKnown = true;
  NotifyObserversExt(MSG_LOGICENGINE_SETPARAMETER, WrapData(iItem));
}

void TLogicEngine::UpdateParameterValue(const std::string& iID, const TParameterValue& iValue) {
  TReadScope lock(*this);
  NotifyObserversExt(MSG_LOGICENGINE_UPDATEPARAMETER, WrapData(TSetLogicParameterInfo{iID, iValue}));
}

std::vector<TParameterInfo> TLogicEngine::GetParameters() {
  TReadScope lock(*this);
  std::vector<TParameterInfo> result;
  result.reserve(fParameters.size());
  // Walks the vector and not the map, so the result is in order of declaration instead of sorted
  // by ID.
  for (const auto& state : fParameters) result.push_back(state->Info);
  return result;
}

bool TLogicEngine::TryGetParameterValue(const std::string& iID, TParameterValue& oValue) {
  TReadScope lock(*this);
  auto it = fParameterMap.find(iID);
  // Undeclared and declared without a value both give false, with oValue untouched.
  if (it == fParameterMap.end() || !it->second->ValueKnown) return false;
  oValue = it->second->Value;
  return true;
}

}  // namespace skarvel
