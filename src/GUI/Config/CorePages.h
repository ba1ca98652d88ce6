#pragma once
// The configuration pages the GUI's core module enters into the factory.
#include <vector>

#include "Instance/core/Modules.h"

namespace skarvel {

struct TCorePageEntry {
  IFactoryClassPtr (*Adapter)();
  int Priority;
};
// Every core page with its priority, in registration order.
const std::vector<TCorePageEntry>& CorePageEntries();
void DescribeCorePages(TModuleDescription& d);

}  // namespace skarvel
