#pragma once
// The advertising module: offers the advertising scheduler to the playlist
// generator, the advertising item to hour templates and the script functions
// "UpdateAdvertising" and "UpdateAdvertisingEx" to scripts.
#include "Instance/core/Modules.h"
#include "modules/DBAdvertising/AdvertisingDBTemplateItem.h"
#include "modules/DBAdvertising/DBAdvertisingScriptPlugin.h"

namespace skarvel {

class TDBAdvertisingModule : public TModule {
  SKARVEL_CLASS(TDBAdvertisingModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DBAdvertising").Description("Advertising Scheduler"); }
  static void DescribeModule(TModuleDescription& d) {
    d.ProvidesClass<TAdvertisingDBTemplateItem>(IDBTemplateItem::IID, 0);
    d.ProvidesClass<TDBAdvertisingScriptPlugin>(IScriptPlugin::IID, 0);
  }
  using TModule::TModule;

  void Initialize() override;
  void Finalize() override;
};

}  // namespace skarvel
