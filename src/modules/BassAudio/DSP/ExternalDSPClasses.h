#pragma once
// The hosts of outside plug-ins as the audio engine module enters them into
// the factory: LV2 effects for streams and files, LADSPA effects and the
// outside sound processor for streams.
namespace skarvel {

class TModuleDescription;

void DescribeExternalDSPPluginClasses(TModuleDescription& d);

}  // namespace skarvel
