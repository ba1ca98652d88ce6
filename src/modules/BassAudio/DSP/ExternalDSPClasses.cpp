/*
 * Enters the effect hosts into the factory: three classes are provided for streams, and
 * TBassVSTPlugin is entered a second time for files, so both interfaces lead to it.
 */
#include "modules/BassAudio/DSP/ExternalDSPClasses.h"

#include "Instance/core/Modules.h"
#include "modules/BassAudio/DSP/LADSPAHost.h"
#include "modules/BassAudio/DSP/LV2Host.h"
#include "modules/BassAudio/DSP/ProcessorHost.h"

namespace skarvel {

void DescribeExternalDSPPluginClasses(TModuleDescription& d) {
  d.ProvidesClass<TStereoToolDSPPlugin>(IStreamDSPPlugin::IID, 0);
  d.ProvidesClass<TBassVSTPlugin>(IStreamDSPPlugin::IID, 0);
  d.ProvidesClass<TBassWADSPPlugin>(IStreamDSPPlugin::IID, 0);
  d.ProvidesClass<TBassVSTPlugin>(IFileDSPPlugin::IID, 0);
}

}  // namespace skarvel
