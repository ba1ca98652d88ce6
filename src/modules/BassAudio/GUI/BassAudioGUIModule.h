#pragma once
// The windows of the audio engine: the output file format dialog, the DSP
// plug-in dialog and the page of a DSP chain. Only the program with windows
// registers this module.
#include "Instance/core/Modules.h"

namespace skarvel {

class TBassAudioGUIModule : public TModule {
  SKARVEL_CLASS(TBassAudioGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("BassAudioGUI").Description("Audio engine windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
