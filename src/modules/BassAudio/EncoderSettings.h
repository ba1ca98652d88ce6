#pragma once
// The audio engine's file encoder settings (IFileEncoderSettings): the
// formats' commands, extensions and MIME types, and the class that stores
// the wanted format.
#include <memory>
#include <string>

#include "Classes/core/Enums.h"
#include "Classes/interfaces/FileTranscoder.h"
#include "Classes/objects/ConfigObject.h"
#include "Playlist/engine/FileEncoderInterfaces.h"

namespace skarvel {

// The format's command (program or writer), default extension and MIME type.
struct TEncoderFormatInfo {
  const char* Command;
  const char* Extension;
  const char* MimeType;
};
const TEncoderFormatInfo& EncoderFormatInfo(TEncoderFileFormat iFormat);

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
