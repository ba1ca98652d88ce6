#pragma once
// The two Ember+ modules: the consumer remotes with their rules and script
// function, and the provider remote.
#include "Instance/core/Modules.h"
#include "modules/EmberPlus/EmberPlusInterfaces.h"

namespace skarvel {

class TEmberPlusModule : public TModule, public virtual IEmberPlusModule {
  SKARVEL_CLASS(TEmberPlusModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("EmberPlus").Description("Ember+ Consumer"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

class TEmberPlusProviderModule : public TModule, public virtual IEmberPlusProviderModule {
  SKARVEL_CLASS(TEmberPlusProviderModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("EmberPlusProvider").Description("Ember+ Provider");
  }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
