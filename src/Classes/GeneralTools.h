#pragma once
// Tools that build on the object model and the instance.
#include <string>
#include <vector>

#include "Classes/FactoryInterface.h"
#include "Classes/InstanceServices.h"

namespace skarvel {

// CreateInstance of the first class that accepts the class ID; raises
// "Unknown class: %s" when none does.
IInterfacePtr CreateObjectFromClassList(IInstanceData& iInstance, const std::vector<IFactoryClassPtr>& iClasses,
                                        const std::string& iClassID);
// The registered class of the interface with the highest priority (the first
// of equal ones), or nullptr.
IFactoryClassPtr FindHighestPriorityClass(IInstanceData& iInstance, const TGUID& iGUID);

}  // namespace skarvel
