#pragma once
// The audio engine's module: it will own the audio library for the process
// and enter the engine's classes (sources, sinks, devices, analyzers) into
// the factory under the interfaces of Playlist/engine. It stands second in
// the module order, right after the core module, so that every later module
// finds the engine's classes registered.
//
// Until the engine's classes exist it registers nothing; the program then
// runs without sound as before ("No audio engine is registered" from the
// creators that need one).
#include "Instance/core/Modules.h"

namespace skarvel {

class TBassAudioModule : public TModule {
  SKARVEL_CLASS(TBassAudioModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("BassAudio").Description("Audio engine"); }
  using TModule::TModule;
};

}  // namespace skarvel
