#pragma once
// The mixdown module: the offline mixdown offered to the parts of the
// program that do not see the audio engine (scripts, the playlist windows'
// interactive command) through IMixdownModule.
#include "Instance/core/Modules.h"
#include "Playlist/engine/MixdownInterfaces.h"
#include "modules/BassAudio/Mixdown.h"

namespace skarvel {

class TMixdownModule : public TModule, public virtual IMixdownModule {
  SKARVEL_CLASS(TMixdownModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Mixdown").Description("Mixdown"); }
  static void DescribeModule(TModuleDescription& d) { d.HiddenModule(); }
  using TModule::TModule;

  // Without a mixdown dialog service (no GUI) the last step raises.
  void MixdownPlaylistInteractive(const IPlaylistPtr& iPlaylist) override;
  TMixdownSettings GetDefaultMixdownSettings() override;
  IInterfacePtr CreateEncoderSettings(const TMixdownFormat& iFormat) override;
  std::string GetEncoderSummary(const IInterfacePtr& iEncoderSettings) override;
  std::string GetEncoderExtension(const IInterfacePtr& iEncoderSettings) override;
  void RenderMixdown(const IPlaylistPtr& iItems, std::string& ioOutputFilename,
                     const IProgressIndicatorPtr& iProgressIndicator, const TMixdownSettings& iSettings) override;
};

// Between the engine's options and the settings other layers hold; raises
// "Invalid mixdown settings" when the settings hold objects of other classes.
TMixdownSettings MixdownSettingsOf(const TMixdownOptions& iOptions);
TMixdownOptions MixdownOptionsOf(const TMixdownSettings& iSettings);

}  // namespace skarvel
