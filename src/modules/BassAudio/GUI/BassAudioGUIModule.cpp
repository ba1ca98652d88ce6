/*
 * Ties the audio engine's dialogs and configuration pages to the adapter interfaces through which
 * the rest of the program asks for them. DescribeModule is the one place where this happens, and
 * it only fills in the module description: no window is created here. Dialogs for single objects
 * go in under IConfigFormAdapter, settings pages under IConfigPageAdapter, and the page that edits
 * a list of effects under IListConfigPageAdapter.
 */
#include "modules/BassAudio/GUI/BassAudioGUIModule.h"

#include "modules/BassAudio/GUI/AudioDeviceConfigPages.h"
#include "modules/BassAudio/GUI/AudioProcessingConfigPages.h"
#include "modules/BassAudio/GUI/AudioRoutingConfigPage.h"
#include "GUI/Config/ListConfigPageAdapter.h"
#include "modules/BassAudio/GUI/DSPConfigForms.h"
#include "modules/BassAudio/GUI/DeviceDSPConfigPage.h"
#include "modules/BassAudio/GUI/EncoderSettingsConfigForm.h"
#include "modules/BassAudio/GUI/PluginHostConfigForms.h"

namespace skarvel {

void TBassAudioGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBassFileEncoderSettingsConfigForm>, 0);
  // The parameter and downmix forms below derive from this one, yet each has its own entry because
  // the adapter template is instantiated for one form class at a time.
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseBassDSPPluginConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseParameterizedDSPPluginConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TCustomDownmixDSPPluginConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TLV2PluginConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TLADSPAPluginConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TStereoToolDSPPluginConfigForm>, 0);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TBassAudioDeviceDSPPluginsConfigPageForm>, 136);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TAudioRoutingConfigPageForm>, 150);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TBassAudioConfigPageForm>, 140);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TBassPulseConfigPageForm>, 139);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TBassAlsaConfigPageForm>, 138);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TBassJackConfigPageForm>, 137);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TAutoCueConfigPageForm>, 70);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TNormalizationConfigPageForm>, 70);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<THookConfigPageForm>, 70);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TAudioEditorConfigPageForm>, 70);
  // This page shows whichever effect list it is handed through SetEditedList, so its adapter names
  // the list interface as well as the form, unlike the page adapters above.
  d.ProvidesAdapter(IListConfigPageAdapter::IID, ListConfigPageAdapter<TBassDSPPluginsConfigPageForm, IDSPPluginList>,
                    0);
}

}  // namespace skarvel
