#pragma once
// The advertising module: offers the advertising scheduler to the playlist
// generator. The script functions "UpdateAdvertising" and
// "UpdateAdvertisingEx" wait for the script host.
#include "Instance/core/Modules.h"

namespace skarvel {

class TDBAdvertisingModule : public TModule {
  SKARVEL_CLASS(TDBAdvertisingModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DBAdvertising").Description("Database Advertising"); }
  using TModule::TModule;

  void Initialize() override;
  void Finalize() override;
};

}  // namespace skarvel
