#pragma once
// The instance's table of named state values. Owners declare their
// parameters and publish every change; anyone may read the table, follow its
// announcements and request changes, which go to the owner as messages. The
// engine knows no parameter of its own: it stores, orders, announces and
// forwards.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/AsyncQueue.h"
#include "Classes/interfaces/LogicEngineInterface.h"
#include "Classes/messages/MessageRec.h"
#include "Classes/objects/ParameterInfo.h"
#include "Classes/objects/UpdateObject.h"

namespace skarvel {

// The (ID, value) payload of MSG_LOGICENGINE_UPDATEPARAMETER and
// MSG_LOGICENGINE_SETPARAMETER; false when the message carries none.
bool ExtractSetLogicParameterInfo(const TMessageRec& iMessage, TSetLogicParameterInfo& oInfo);
// The declaration carried by MSG_LOGICENGINE_DECLAREPARAMETER.
bool ExtractParameterInfo(const TMessageRec& iMessage, TParameterInfo& oInfo);

class TParameterState {
public:
  TParameterInfo Info;
  TParameterValue Value;
  bool ValueKnown = false;
};

// Not reference-counted: the instance owns and frees it.
class TLogicEngine : public TUpdateObject, public virtual ILogicEngine {
  SKARVEL_CLASS(TLogicEngine, TUpdateObject)

public:
  static constexpr const char* SetParameterThreadName = "LogicEngineSetParameterQueueThread";
  static void DescribeClass(TClassDescription& d) { d.IsRefCounted(false); }

  explicit TLogicEngine(IInstanceData& iInstance);
  ~TLogicEngine() override;

  // IObservable and IUpdateObject come from TUpdateObject.
  void AddObserver(TMessageHandle iHandle) override { TUpdateObject::AddObserver(iHandle); }
  void RemoveObserver(TMessageHandle iHandle) override { TUpdateObject::RemoveObserver(iHandle); }
  TObjectID GetObjectID() const override { return TUpdateObject::GetObjectID(); }

  void DeclareParameter(const TParameterInfo& iInfo) override;
  void DeclareParameterWithValue(const TParameterInfo& iInfo, const TParameterValue& iValue) override;
  void SetParameterValue(const std::string& iID, const TParameterValue& iValue) override;
  void UpdateParameterValue(const std::string& iID, const TParameterValue& iValue) override;
  std::vector<TParameterInfo> GetParameters() override;
  bool TryGetParameterValue(const std::string& iID, TParameterValue& oValue) override;

  void BeforeDestruction() override;

private:
  void AddParameter(const TParameterInfo& iInfo, const TParameterValue* iValue);
  void ApplyValue(const TSetLogicParameterInfo& iItem);

  std::vector<std::unique_ptr<TParameterState>> fParameters;
  std::map<std::string, TParameterState*> fParameterMap;  // exact IDs: letter case counts
  std::unique_ptr<TAsyncQueue<TSetLogicParameterInfo>> fSetParameterQueue;
};

}  // namespace skarvel
