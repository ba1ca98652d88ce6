#pragma once
// The instance's table of named state values as its users see it. Every
// instance object's queue may observe it, so the foundation declares it; the
// instance core implements it.
#include <memory>
#include <string>
#include <vector>

#include "Classes/objects/ParameterInfo.h"
#include "Classes/objects/UpdateObject.h"

namespace skarvel {

class ILogicEngine : public virtual IUpdateObject {
public:
  static constexpr TGUID IID = "{4A4F3EDE-DB54-42D4-96B6-AEE06725BA0B}"_guid;
  // Adds a parameter that has no value yet. Declaring an ID twice is a
  // programming error (EAssertionFailed); the engine stays unchanged.
  virtual void DeclareParameter(const TParameterInfo& iInfo) = 0;
  // Adds a parameter together with its first value.
  virtual void DeclareParameterWithValue(const TParameterInfo& iInfo, const TParameterValue& iValue) = 0;
  // The owner publishes a value. Returns at once: values are applied in
  // order on the engine's own thread, and only real changes are announced.
  virtual void SetParameterValue(const std::string& iID, const TParameterValue& iValue) = 0;
  // Anyone asks for a change; the owner decides and publishes.
  virtual void UpdateParameterValue(const std::string& iID, const TParameterValue& iValue) = 0;
  // Copies of all declarations in declaration order.
  virtual std::vector<TParameterInfo> GetParameters() = 0;
  // False for an unknown ID and for a parameter that never had a value.
  virtual bool TryGetParameterValue(const std::string& iID, TParameterValue& oValue) = 0;
};
using ILogicEnginePtr = std::shared_ptr<ILogicEngine>;

}  // namespace skarvel
