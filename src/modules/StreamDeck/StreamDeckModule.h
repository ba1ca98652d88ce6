#pragma once
// The module of the Stream Deck remote.
#include "Instance/core/Modules.h"

namespace skarvel {

class TStreamDeckModule : public TModule {
  SKARVEL_CLASS(TStreamDeckModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("StreamDeck").Description("Elgato Stream Deck remote control");
  }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
