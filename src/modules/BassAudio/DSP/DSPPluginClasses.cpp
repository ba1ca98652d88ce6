/*
 * Registers the plug-in classes with the module, each under the interface of every chain kind it
 * can serve. Effects that work on passing samples mostly appear for both streams and files, while
 * the normalizers are entered for files only. The loudness analyzer and the file chain itself are
 * registered here too.
 */
#include "modules/BassAudio/DSP/DSPPluginClasses.h"

#include "Instance/core/Modules.h"
#include "modules/BassAudio/DSP/BuiltinEffects.h"
#include "modules/BassAudio/DSP/DSPPluginList.h"
#include "modules/BassAudio/DSP/DownmixDSPPlugins.h"
#include "modules/BassAudio/DSP/NormalizeDSPPlugins.h"
#include "modules/BassAudio/LoudnessAnalyzer.h"

namespace skarvel {

namespace {

// T must implement both interfaces. The word template is required because the type returned by the
// first call depends on T.
template <class T>
void DescribeStreamAndFilePlugin(TModuleDescription& d) {
  d.ProvidesClass<T>(IStreamDSPPlugin::IID, 0).template ProvidesClass<T>(IFileDSPPlugin::IID, 0);
}

}  // namespace

void DescribeDSPPluginClasses(TModuleDescription& d) {
  DescribeStreamAndFilePlugin<TAmplificationDSPPlugin>(d);
  // Streams only, as the class does not implement IFileDSPPlugin.
  d.ProvidesClass<TDynamicAmplificationDSPPlugin>(IStreamDSPPlugin::IID, 0);
  DescribeStreamAndFilePlugin<TCompressorDSPPlugin>(d);
  DescribeStreamAndFilePlugin<TAdvancedCompressorDSPPlugin>(d);
  DescribeStreamAndFilePlugin<TEchoDelayDSPPlugin>(d);
  DescribeStreamAndFilePlugin<TLeftChannelOnlyDSPPlugin>(d);
  DescribeStreamAndFilePlugin<TRightChannelOnlyDSPPlugin>(d);
  DescribeStreamAndFilePlugin<TStereoToMonoDSPPlugin>(d);
  DescribeStreamAndFilePlugin<TCustomDownmixDSPPlugin>(d);
  d.ProvidesClass<TNormalizePeakDSPPlugin>(IFileDSPPlugin::IID, 0);
  d.ProvidesClass<TNormalizeTruePeakDSPPlugin>(IFileDSPPlugin::IID, 0);
  d.ProvidesClass<TNormalizeLoudnessDSPPlugin>(IFileDSPPlugin::IID, 0);
  d.ProvidesClass<TBassLoudnessAnalyzer>(ILoudnessAnalyzer::IID, 0);
  // A file chain for those who hold one without naming the engine (voice tracking's default effects).
  d.ProvidesClass<TBassFileDSPPluginList>(IFileDSPPluginList::IID, 0);
}

}  // namespace skarvel
