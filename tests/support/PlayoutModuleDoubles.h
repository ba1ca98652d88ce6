#pragma once
// The playout module as a module class that the instance creates itself
// (MakeModuleClass<TFakePlayoutModuleClass>()): it hands out the engine the
// test puts into Engine. For a module list the test fills by hand, see
// TFakePlayoutModule (ModuleDoubles.h).
#include <memory>

#include "Classes/interfaces/ModuleInterfaces.h"
#include "Instance/core/Modules.h"
#include "support/PlayoutEngineDoubles.h"

namespace skarvel::test {

class TFakePlayoutModuleClass : public TModule, public virtual IPlayoutModule {
  SKARVEL_CLASS(TFakePlayoutModuleClass, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TestPlayout"); }
  using TModule::TModule;
  void InitializePlayout() override {}
  void FinalizePlayout() override {}
  IPlayoutEnginePtr GetEngine() override { return Engine; }
  // Set by the test before the instance asks; reset when the test ends.
  static inline std::shared_ptr<TFakePlayoutEngine> Engine;
};

}  // namespace skarvel::test
