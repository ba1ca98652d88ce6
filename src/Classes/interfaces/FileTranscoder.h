#pragma once
// File encoding as the layers below the audio engine reach it: the database
// core's import, the database server's transcoded downloads and the folder
// importer. The audio module registers the one implementation as a service
// of the instance; GetFileTranscoder finds it. Formats are named by the file
// encoder settings' own keys ("AudioFormat", "Bitrate", "Mode",
// "EncoderOptions", "FileExtension", "MimeType"); missing keys take the
// encoder's defaults.
#include <cstddef>
#include <memory>
#include <string>

#include "Classes/core/Enums.h"
#include "Classes/core/Guid.h"
#include "Classes/core/Interface.h"

namespace skarvel {

class IConfigValues;
using IConfigValuesPtr = std::shared_ptr<IConfigValues>;
class IProgressIndicator;
using IProgressIndicatorPtr = std::shared_ptr<IProgressIndicator>;
class IInstanceData;

// When a file is encoded again on its way in.
enum TTranscodeCondition { tcNever, tcOtherFormat, tcAlways };
SKARVEL_DESCRIBE_ENUM(TTranscodeCondition, "tc", (tcNever, "Never transcode (keep original format)"),
                      (tcOtherFormat, "Transcode if file has a different format"),
                      (tcAlways, "Always transcode or reencode"))

// The encoded bytes of one file, made while they are read. Read raises the
// encoder's failure; freeing it early ends the encoder.
class ITranscodeStream {
public:
  virtual ~ITranscodeStream() = default;
  // Up to iSize bytes into oBuffer; 0 once the whole file is encoded.
  virtual size_t Read(char* oBuffer, size_t iSize) = 0;
};

class IFileTranscoder : public virtual IInterface {
public:
  static constexpr TGUID IID = "{2E7C95A4-1F63-4B08-9D5A-C7E30B18F462}"_guid;
  // The audio module's default file format ("bass" [DefaultFileFormat]).
  virtual IConfigValuesPtr GetDefaultFileEncoderSettings() = 0;
  // The extension (without dot) and MIME type that files of this format get.
  virtual std::string GetEffectiveExtension(const IConfigValuesPtr& iSettings) = 0;
  virtual std::string GetEffectiveMimeType(const IConfigValuesPtr& iSettings) = 0;
  // Whether iFilename has to be encoded to meet iSettings under iCondition;
  // only tcOtherFormat opens the file.
  virtual bool MustTranscode(const IConfigValuesPtr& iSettings, const std::string& iFilename,
                             TTranscodeCondition iCondition) = 0;
  // Encodes iSource into iTarget, which gains the format's extension when
  // it has none; the name written. The file appears whole or not at all.
  virtual std::string TranscodeFile(const IConfigValuesPtr& iSettings, const std::string& iSource,
                                    const std::string& iTarget, const IProgressIndicatorPtr& iProgressIndicator) = 0;
  // The encoded bytes of iSource, made as they are read.
  virtual std::unique_ptr<ITranscodeStream> OpenTranscodeStream(const IConfigValuesPtr& iSettings,
                                                                const std::string& iSource) = 0;
};
using IFileTranscoderPtr = std::shared_ptr<IFileTranscoder>;
SKARVEL_REGISTER_INTERFACE(IFileTranscoder);

// The registered transcoder; raises "No audio engine is loaded: files cannot
// be transcoded" when there is none.
IFileTranscoderPtr GetFileTranscoder(IInstanceData& iInstance);

}  // namespace skarvel
