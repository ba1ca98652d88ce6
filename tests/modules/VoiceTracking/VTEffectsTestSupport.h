#pragma once
// Default effects the test decides on: the module's effects list is of this
// class (the factory's first choice for a file effects list), configured
// from "DefaultEffect" sections as the real one; while Process is set, it
// runs instead of the effects, e.g. to fail or to hand back a voice of
// another length than the recording.
#include <functional>
#include <vector>

#include "Instance/core/Modules.h"
#include "Instance/files/FileData.h"
#include "Playlist/VirtualWAVFile.h"
#include "modules/BassAudio/DSP/DSPPluginList.h"

namespace skarvel::test {

class TTestVoiceEffects : public TBassFileDSPPluginList {
  SKARVEL_CLASS(TTestVoiceEffects, TBassFileDSPPluginList)

public:
  explicit TTestVoiceEffects(IInstanceData& iInstance) : TBassFileDSPPluginList(iInstance, true) {}
  static inline std::function<IFileDataPtr(const IFileDataPtr&, const IProgressIndicatorPtr&)> Process;

  IFileDataPtr ProcessFile(const IFileDataPtr& iFile, const IProgressIndicatorPtr& iPIndicator) override {
    if (Process) return Process(iFile, iPIndicator);
    return TBassFileDSPPluginList::ProcessFile(iFile, iPIndicator);
  }
};

class TTestVoiceEffectsModule : public TModule {
  SKARVEL_CLASS(TTestVoiceEffectsModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TestVoiceEffects"); }
  static void DescribeModule(TModuleDescription& d) {
    d.HiddenModule().ProvidesClass<TTestVoiceEffects>(IFileDSPPluginList::IID, 10);
  }
  using TModule::TModule;
};

// iSeconds of silence as a 16-bit stereo WAV at 48 kHz.
inline IFileDataPtr SilentWAV(IInstanceData& iInstance, double iSeconds) {
  auto data = CreateInstanceObject<TMemoryFileData>(iInstance);
  const std::vector<char> zeros(static_cast<size_t>(iSeconds * 48000) * 4, 0);
  data->Append(zeros.data(), static_cast<int>(zeros.size()));
  return CreateInstanceObject<TVirtualWAVFile>(iInstance, data, sf16bit, 2, 48000);
}

}  // namespace skarvel::test
