#pragma once
// A module's header that hands the instance's class to its includers, by a
// relative path: refused.
#include "../../Instance/core/InstanceData.h"

namespace skarvel {

void StartSample(IInstanceData& iInstance);

}  // namespace skarvel
