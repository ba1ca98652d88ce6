#pragma once
// The configuration pages the GUI's core module enters into the factory.
#include "Instance/core/Modules.h"

namespace skarvel {

void DescribeCorePages(TModuleDescription& d);

}  // namespace skarvel
