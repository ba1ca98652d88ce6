#include "modules/BassAudio/MixdownModule.h"

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"

namespace skarvel {

namespace {
IFileEncoderSettingsPtr MixdownEncoderSettings(const IInterfacePtr& iSettings) {
  auto settings = std::dynamic_pointer_cast<IFileEncoderSettings>(iSettings);
  if (!settings) throw EMessage("Invalid mixdown settings: no encoder settings");
  return settings;
}
}  // namespace

TMixdownSettings MixdownSettingsOf(const TMixdownOptions& iOptions) {
  TMixdownSettings s;
  s.SampleRate = iOptions.SampleRate;
  s.EncoderSettings = iOptions.EncoderSettings;
  s.DSPPlugins = iOptions.DSPPlugins;
  s.IncludedRegions = iOptions.IncludedRegions;
  s.CreateCueSheet = iOptions.CreateCueSheet;
  s.CueSheetItemTypes = iOptions.CueSheetItemTypes;
  return s;
}

TMixdownOptions MixdownOptionsOf(const TMixdownSettings& iSettings) {
  TMixdownOptions o;
  o.SampleRate = iSettings.SampleRate;
  o.EncoderSettings = MixdownEncoderSettings(iSettings.EncoderSettings);
  // No chain is an empty chain; something else in its place is a mistake.
  o.DSPPlugins = std::dynamic_pointer_cast<IStreamDSPPluginList>(iSettings.DSPPlugins);
  if (iSettings.DSPPlugins && !o.DSPPlugins) throw EMessage("Invalid mixdown settings: no stream DSP plug-in list");
  o.IncludedRegions = iSettings.IncludedRegions;
  o.CreateCueSheet = iSettings.CreateCueSheet;
  o.CueSheetItemTypes = iSettings.CueSheetItemTypes;
  return o;
}

void TMixdownModule::MixdownPlaylistInteractive(const IPlaylistPtr& iPlaylist) {
  std::vector<std::string> rejected;
  IPlaylistPtr playlist = CollectMixableItems(Instance(), iPlaylist, rejected);
  if (!rejected.empty()) {
    std::string text = "The following items are not suitable for mixdown:\r\n\r\n";
    for (const auto& summary : rejected) text += summary + "\r\n";
    text += "\r\nIgnore them and continue?";
    if (!ConfirmYesNo(text, true)) return;
  }
  if (playlist->GetCount() == 0) {
    TMessageBoxRequest request;
    request.Caption = GetApplicationTitle();
    request.Text = "Playlist is empty.";
    request.Icon = mbiInformation;
    request.Buttons = {mrOK};
    request.DefaultButton = mrOK;
    GetMessageDialogService()->ShowMessageBox(request);
    return;
  }
  auto dialog = Instance().GetService<IMixdownDialogService>();
  if (!dialog) throw EMessage("The mixdown dialog needs the user interface");
  dialog->ShowMixdownDialog(playlist);
}

TMixdownSettings TMixdownModule::GetDefaultMixdownSettings() {
  return MixdownSettingsOf(DefaultMixdownOptions(Instance()));
}

IInterfacePtr TMixdownModule::CreateEncoderSettings(const TMixdownFormat& iFormat) {
  const TEnumTypeInfo& formats = DescribeEnum(TEncoderFileFormat{});
  const TEnumTypeInfo& modes = DescribeEnum(TEncoderStereoMode{});
  if (iFormat.FileFormat < 0 || iFormat.FileFormat >= formats.Count())
    throw EMessage("Invalid file format " + std::to_string(iFormat.FileFormat));
  if (iFormat.StereoMode < 0 || iFormat.StereoMode >= modes.Count())
    throw EMessage("Invalid stereo mode " + std::to_string(iFormat.StereoMode));
  auto settings = CreateInstanceObject<TBassFileEncoderSettings>(Instance());
  settings->SetAudioFormat(static_cast<TEncoderFileFormat>(iFormat.FileFormat));
  settings->SetBitrate(iFormat.Bitrate);
  settings->SetMode(static_cast<TEncoderStereoMode>(iFormat.StereoMode));
  settings->SetEncoderOptions(iFormat.EncoderOptions);
  return settings;
}

std::string TMixdownModule::GetEncoderSummary(const IInterfacePtr& iEncoderSettings) {
  return MixdownEncoderSettings(iEncoderSettings)->GetSummary();
}

std::string TMixdownModule::GetEncoderExtension(const IInterfacePtr& iEncoderSettings) {
  return MixdownEncoderSettings(iEncoderSettings)->GetEffectiveExtension();
}

void TMixdownModule::RenderMixdown(const IPlaylistPtr& iItems, std::string& ioOutputFilename,
                                   const IProgressIndicatorPtr& iProgressIndicator,
                                   const TMixdownSettings& iSettings) {
  if (!iItems) throw EMessage("No playlist to mix down");
  skarvel::RenderMixdown(Instance(), iItems, ioOutputFilename, iProgressIndicator, MixdownOptionsOf(iSettings));
}

}  // namespace skarvel
