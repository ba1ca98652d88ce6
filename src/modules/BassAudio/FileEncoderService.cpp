/*
 * Lets other parts of the instance transcode with plain config values and file names. SettingsOf
 * turns the config values into encoder settings, OpenFile turns a source name into file data, and
 * a TBassFileEncoder made for the single call does the work. The transcoder itself keeps just the
 * instance and the default settings, so calls share no encoder. Registration places it among the
 * instance's services until it is removed by interface ID.
 */
#include "modules/BassAudio/FileEncoderService.h"

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/ConfigValues.h"
#include "Instance/files/CachedFileData.h"
#include "Playlist/FileManagerInterface.h"
#include "modules/BassAudio/FileEncoder.h"

namespace skarvel {

// The instance is kept as a plain reference and must outlive the transcoder.
TBassFileTranscoder::TBassFileTranscoder(IInstanceData& iInstance, IBassFileEncoderSettingsPtr iDefaults)
    : fInstance(iInstance), fDefaults(std::move(iDefaults)) {}

IConfigValuesPtr TBassFileTranscoder::GetDefaultFileEncoderSettings() { return fDefaults->GetEmbeddedConfig(); }

IFileEncoderSettingsPtr TBassFileTranscoder::SettingsOf(const IConfigValuesPtr& iSettings) {
  auto settings = CreateInstanceObject<TBassFileEncoderSettings>(fInstance);
  // Null settings leave the new object at its own defaults; fDefaults is not consulted here. A
  // caller that wants the module's defaults passes in what GetDefaultFileEncoderSettings returns.
  if (iSettings) settings->SetConfig(iSettings);
  return settings;
}

std::string TBassFileTranscoder::GetEffectiveExtension(const IConfigValuesPtr& iSettings) {
  return SettingsOf(iSettings)->GetEffectiveExtension();
}

std::string TBassFileTranscoder::GetEffectiveMimeType(const IConfigValuesPtr& iSettings) {
  return SettingsOf(iSettings)->GetEffectiveMimeType();
}

IFileDataPtr TBassFileTranscoder::OpenFile(const std::string& iFilename) {
  // The file manager is looked up on each call, so one that appears or goes away later is taken
  // into account.
  if (auto files = fInstance.GetFileManager()) return files->CreateFileDataForFile(iFilename, apImport, false);
  return CreateInstanceObject<TCachedFileData>(fInstance, iFilename, false, false, false);
}

bool TBassFileTranscoder::MustTranscode(const IConfigValuesPtr& iSettings, const std::string& iFilename,
                                        TTranscodeCondition iCondition) {
  auto encoder = CreateInstanceObject<TBassFileEncoder>(fInstance);
  // Only tcOtherFormat opens the source file; for any other condition the encoder gets null file
  // data and decides without it.
  return encoder->MustTranscode(SettingsOf(iSettings), iCondition == tcOtherFormat ? OpenFile(iFilename) : nullptr,
                                iCondition);
}

std::string TBassFileTranscoder::TranscodeFile(const IConfigValuesPtr& iSettings, const std::string& iSource,
                                               const std::string& iTarget,
                                               const IProgressIndicatorPtr& iProgressIndicator) {
  // EncodeFileData takes the name by reference and may change it, so it works on a copy. Callers
  // must go on with the returned name, not with iTarget.
  std::string target = iTarget;
  CreateInstanceObject<TBassFileEncoder>(fInstance)->EncodeFileData(SettingsOf(iSettings), OpenFile(iSource), target,
                                                                    iProgressIndicator);
  return target;
}

std::unique_ptr<ITranscodeStream> TBassFileTranscoder::OpenTranscodeStream(const IConfigValuesPtr& iSettings,
                                                                           const std::string& iSource) {
  // Encoding is not finished when this returns; it proceeds as the caller reads the stream.
  return CreateInstanceObject<TBassFileEncoder>(fInstance)->EncodeFileDataAsStream(SettingsOf(iSettings),
                                                                                   OpenFile(iSource));
}

void RegisterFileTranscoder(IInstanceData& iInstance, const IBassFileEncoderSettingsPtr& iDefaults) {
  iInstance.GetServices().RegisterService<IFileTranscoder>(std::make_shared<TBassFileTranscoder>(iInstance, iDefaults));
}

// A caller still holding the service's shared pointer keeps the transcoder alive after this, along
// with its reference to the instance.
void UnregisterFileTranscoder(IInstanceData& iInstance) { iInstance.GetServices().RemoveService(IFileTranscoder::IID); }

}  // namespace skarvel
