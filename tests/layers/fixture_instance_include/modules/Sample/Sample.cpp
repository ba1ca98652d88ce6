// A module that includes the instance's class to reach the system log: refused.
#include "modules/Sample/Sample.h"

#include "Instance/core/InstanceData.h"
#include "modules/Scripting/ScriptApiInstanceData.h"  // another header of a like name: accepted
// #include "Instance/core/InstanceData.h" in a comment: accepted

namespace skarvel {

void StartSample(IInstanceData& iInstance) { iInstance.GetSystemLog(); }

}  // namespace skarvel
