#pragma once
// The file encoder as a service of the instance (IFileTranscoder), for the
// layers that may not include the audio engine: the database core's import,
// the database server and the folder importer. The audio module registers
// it while it is initialized.
#include <memory>
#include <string>

#include "Classes/interfaces/FileTranscoder.h"
#include "modules/BassAudio/EncoderSettings.h"

namespace skarvel {

class IFileData;
using IFileDataPtr = std::shared_ptr<IFileData>;

class TBassFileTranscoder : public IFileTranscoder {
public:
  // iDefaults: the module's default file format, kept by reference.
  TBassFileTranscoder(IInstanceData& iInstance, IBassFileEncoderSettingsPtr iDefaults);

  IConfigValuesPtr GetDefaultFileEncoderSettings() override;
  std::string GetEffectiveExtension(const IConfigValuesPtr& iSettings) override;
  std::string GetEffectiveMimeType(const IConfigValuesPtr& iSettings) override;
  bool MustTranscode(const IConfigValuesPtr& iSettings, const std::string& iFilename,
                     TTranscodeCondition iCondition) override;
  std::string TranscodeFile(const IConfigValuesPtr& iSettings, const std::string& iSource, const std::string& iTarget,
                            const IProgressIndicatorPtr& iProgressIndicator) override;
  std::unique_ptr<ITranscodeStream> OpenTranscodeStream(const IConfigValuesPtr& iSettings,
                                                        const std::string& iSource) override;

  // Settings of the encoder with these keys; the encoder's defaults for the rest.
  IFileEncoderSettingsPtr SettingsOf(const IConfigValuesPtr& iSettings);

private:
  // The file's data for the import purpose: through the file manager when
  // the instance has one, otherwise read from the local file.
  IFileDataPtr OpenFile(const std::string& iFilename);

  IInstanceData& fInstance;
  IBassFileEncoderSettingsPtr fDefaults;
};

// Registers a transcoder with these default settings under IFileTranscoder;
// UnregisterFileTranscoder takes it away again.
void RegisterFileTranscoder(IInstanceData& iInstance, const IBassFileEncoderSettingsPtr& iDefaults);
void UnregisterFileTranscoder(IInstanceData& iInstance);

}  // namespace skarvel
