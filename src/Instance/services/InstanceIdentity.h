#pragma once
// The name and description the station gives itself ("InstanceName" and
// "Description" of its settings' "General" section), which scripts may change
// while it runs; each change is announced to the instance's observers
// (MSG_INSTANCE_CHANGE). Registered by the instance.
#include <memory>
#include <string>

#include "Classes/core/Interface.h"

namespace skarvel {

class IInstanceIdentity : public virtual IInterface {
public:
  static constexpr TGUID IID = "{5B8E1C37-4D92-4A06-B7F3-2C69E0A41D85}"_guid;
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& iValue) = 0;
  virtual std::string GetDescription() = 0;
  virtual void SetDescription(const std::string& iValue) = 0;
};
using IInstanceIdentityPtr = std::shared_ptr<IInstanceIdentity>;

}  // namespace skarvel
