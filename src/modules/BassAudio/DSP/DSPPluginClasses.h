#pragma once
// The DSP plug-in classes of the audio engine as the module enters them
// into the factory: the plug-in lists offer only those registered for
// their kind (streams, files).
namespace skarvel {

class TModuleDescription;

void DescribeDSPPluginClasses(TModuleDescription& d);

}  // namespace skarvel
