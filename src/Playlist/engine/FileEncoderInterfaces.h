#pragma once
// File encoding as the audio engine offers it: the stored description of a
// wanted audio file format (format, bit rate, stereo mode, extra encoder
// options or the whole command line of the custom formats, extension and
// MIME type) and the encoder that turns a file's audio into a file or a
// stream of that format. The audio module implements both and enters them
// into the factory under these interfaces.
#include <functional>
#include <memory>
#include <string>

#include "Classes/core/Enums.h"
#include "Classes/interfaces/FileDataInterfaces.h"
#include "Classes/interfaces/FileTranscoder.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/objects/ConfigObject.h"
#include "Classes/objects/UpdateObject.h"

namespace skarvel {

enum TEncoderFileFormat {
  effMP3, effMP2, effOgg, effOpus, effFLAC, effWAV16, effWAV16RF64, effWAV32, effWAV32RF64, effCustom, effCustom32
};
SKARVEL_DESCRIBE_ENUM(TEncoderFileFormat, "eff", (effMP3, "MP3"), (effMP2, "MP2 (requires twolame.exe)"),
                      (effOgg, "Ogg Vorbis"), (effOpus, "Opus"), (effFLAC, "FLAC"),
                      (effWAV16, "WAV (linear PCM, 16-bit)"), (effWAV16RF64, "WAV (linear PCM, 16-bit, RF64)"),
                      (effWAV32, "WAV (linear PCM, 32-bit)"), (effWAV32RF64, "WAV (linear PCM, 32-bit, RF64)"),
                      (effCustom, "Custom"), (effCustom32, "Custom (32-bit)"))

enum TEncoderStereoMode { esmMono, esmStereo, esmLRStereo, esmMSStereo, esmDualMono };
SKARVEL_DESCRIBE_ENUM(TEncoderStereoMode, "esm", (esmMono, "mono"), (esmStereo, "joint stereo"),
                      (esmLRStereo, "LR stereo"), (esmMSStereo, "MS stereo"), (esmDualMono, "dual mono"))

class IFileEncoderSettings : public virtual IBaseConfigObject {
public:
  static constexpr TGUID IID = "{6C1E0B52-7F3A-4D9E-8B21-5A9D3E47C0F1}"_guid;
  virtual TEncoderFileFormat GetAudioFormat() = 0;
  virtual void SetAudioFormat(TEncoderFileFormat iValue) = 0;
  virtual int GetBitrate() = 0;
  virtual void SetBitrate(int iValue) = 0;
  virtual TEncoderStereoMode GetMode() = 0;
  virtual void SetMode(TEncoderStereoMode iValue) = 0;
  virtual std::string GetEncoderOptions() = 0;
  virtual void SetEncoderOptions(const std::string& iValue) = 0;
  virtual std::string GetFileExtension() = 0;
  virtual void SetFileExtension(const std::string& iValue) = 0;
  virtual std::string GetMimeType() = 0;
  virtual void SetMimeType(const std::string& iValue) = 0;
  virtual std::string GetEffectiveExtension() = 0;
  virtual std::string GetEffectiveMimeType() = 0;
  virtual std::string GetSummary() = 0;
  virtual void PreferLinear() = 0;
  virtual IConfigValuesPtr GetEmbeddedConfig() = 0;
};
using IFileEncoderSettingsPtr = std::shared_ptr<IFileEncoderSettings>;

// Receives each block of encoded output.
using TFileEncoderCallback = std::function<void(const void* iBuffer, int iLength)>;

class IFileEncoder : public virtual IUpdateObject {
public:
  static constexpr TGUID IID = "{B43D7A10-9E2C-4F58-86A1-3C0E7D95F2B6}"_guid;
  virtual bool MustTranscode(const IFileEncoderSettingsPtr& iSettings, const IFileDataPtr& iData,
                             TTranscodeCondition iCondition) = 0;
  // oFilename gains the settings' extension when it has none.
  virtual void EncodeFileData(const IFileEncoderSettingsPtr& iSettings, const IFileDataPtr& iData,
                              std::string& ioFilename, const IProgressIndicatorPtr& iProgressIndicator) = 0;
  virtual void EncodeFileDataToStream(const IFileEncoderSettingsPtr& iSettings, const IFileDataPtr& iData,
                                      const IWritableStreamPtr& iStream,
                                      const IProgressIndicatorPtr& iProgressIndicator) = 0;
  virtual void EncodeFileDataToStreamWithCallback(const IFileEncoderSettingsPtr& iSettings,
                                                  const IFileDataPtr& iData,
                                                  const IProgressIndicatorPtr& iProgressIndicator,
                                                  const TFileEncoderCallback& iCallback,
                                                  const IWritableStreamPtr& iStream) = 0;
};
using IFileEncoderPtr = std::shared_ptr<IFileEncoder>;

}  // namespace skarvel
