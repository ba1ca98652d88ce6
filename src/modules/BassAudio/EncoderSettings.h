#pragma once
// The stored description of a wanted audio file format: format, bit rate,
// stereo mode, extra encoder options (or the whole command line of the
// custom formats), extension and MIME type.
#include <memory>
#include <string>

#include "Classes/core/Enums.h"
#include "Classes/interfaces/FileTranscoder.h"
#include "Classes/objects/ConfigObject.h"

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

// The format's command (program or writer), default extension and MIME type.
struct TEncoderFormatInfo {
  const char* Command;
  const char* Extension;
  const char* MimeType;
};
const TEncoderFormatInfo& EncoderFormatInfo(TEncoderFileFormat iFormat);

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

class IBassFileEncoderSettings : public virtual IFileEncoderSettings {
public:
  static constexpr TGUID IID = "{0D8F4A61-2C95-4B7E-A3D0-E61F58B9C274}"_guid;
};
using IBassFileEncoderSettingsPtr = std::shared_ptr<IBassFileEncoderSettings>;

class TBassFileEncoderSettings : public TBaseConfigObject, public virtual IBassFileEncoderSettings {
  SKARVEL_CLASS(TBassFileEncoderSettings, TBaseConfigObject)

public:
  static void DescribeClass(TClassDescription& d);
  using TBaseConfigObject::TBaseConfigObject;

  TEncoderFileFormat GetAudioFormat() override { return ReadField(fAudioFormat); }
  void SetAudioFormat(TEncoderFileFormat iValue) override { WriteField(fAudioFormat, iValue); }
  int GetBitrate() override { return ReadField(fBitrate); }
  void SetBitrate(int iValue) override { WriteField(fBitrate, iValue); }
  TEncoderStereoMode GetMode() override { return ReadField(fMode); }
  void SetMode(TEncoderStereoMode iValue) override { WriteField(fMode, iValue); }
  std::string GetEncoderOptions() override { return ReadField(fEncoderOptions); }
  void SetEncoderOptions(const std::string& iValue) override { WriteField(fEncoderOptions, iValue); }
  std::string GetFileExtension() override { return ReadField(fFileExtension); }
  void SetFileExtension(const std::string& iValue) override { WriteField(fFileExtension, iValue); }
  std::string GetMimeType() override { return ReadField(fMimeType); }
  void SetMimeType(const std::string& iValue) override { WriteField(fMimeType, iValue); }
  std::string GetEffectiveExtension() override;
  std::string GetEffectiveMimeType() override;
  std::string GetSummary() override;
  void PreferLinear() override { SetAudioFormat(effWAV16); }
  IConfigValuesPtr GetEmbeddedConfig() override;

private:
  TEncoderFileFormat fAudioFormat = effMP3;
  int fBitrate = 128;
  TEncoderStereoMode fMode = esmStereo;
  std::string fEncoderOptions;
  std::string fFileExtension;
  std::string fMimeType;
};

// A copy of the settings' values, taken under their read lock.
struct TEncoderSettingsValues {
  TEncoderFileFormat Format = effMP3;
  int Bitrate = 128;
  TEncoderStereoMode Mode = esmStereo;
  std::string Options;
  std::string Extension;  // effective
};
// "Invalid encoder settings class" for settings of another class.
TEncoderSettingsValues ReadEncoderSettings(const IFileEncoderSettingsPtr& iSettings);

}  // namespace skarvel
