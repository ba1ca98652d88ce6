#pragma once
// The module classes of the whole program, for a fixture's module list:
//   TModuleClassListScope fProgramModules{ProgramModuleClasses()};
#include <vector>

#include "Instance/core/Modules.h"
#include "app/ProgramModules.h"

namespace skarvel::test {

inline std::vector<TModuleClass> ProgramModuleClasses() {
  TModuleClassListScope scope({});
  RegisterProgramModules();
  return ModuleClasses();
}

}  // namespace skarvel::test
