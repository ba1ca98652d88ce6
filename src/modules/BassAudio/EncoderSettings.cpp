/*
 * Holds the settings of a file encoder: its declared fields, the fallbacks for an empty extension
 * or MIME type, a one-line summary, and a plain copy of the values. EncoderFormatInfo supplies the
 * fallbacks from a table by format. ReadEncoderSettings gathers the values under one read scope,
 * so that callers can work on without the object.
 */
#include "modules/BassAudio/EncoderSettings.h"

#include <cstdio>

#include "Classes/core/Exceptions.h"
#include "Classes/objects/ConfigValues.h"

namespace skarvel {

const TEncoderFormatInfo& EncoderFormatInfo(TEncoderFileFormat iFormat) {
  // Rows are found by the format's ordinal, so their order must follow the enum. A new format
  // needs its row here and a matching upper bound in the check below.
  static const TEncoderFormatInfo kInfo[] = {
      {"lame", "mp3", "audio/mpeg"},   {"twolame", "mp2", "audio/mpeg"}, {"oggenc", "ogg", "audio/ogg"},
      {"opusenc", "opus", "audio/opus"}, {"flac", "flac", "audio/ogg"},   {"", "wav", "audio/x-wav"},
      {"", "wav", "audio/x-wav"},      {"", "wav", "audio/x-wav"},      {"", "wav", "audio/x-wav"},
      {"", "", "application/octet-stream"}, {"", "", ""}};
  const int i = static_cast<int>(iFormat);
  if (i < 0 || i > static_cast<int>(effCustom32)) throw EMessage("Unhandled format");
  return kInfo[i];
}

void TBassFileEncoderSettings::DescribeClass(TClassDescription& d) {
  d.ClassID("TBassFileEncoderSettings").Description("File encoder settings").XMLNodeName("EncoderSettings");
  using T = TBassFileEncoderSettings;
  TFieldDeclarer<T> f(d);
  f.Enum("AudioFormat", &T::fAudioFormat, effMP3);
  f.Integer("Bitrate", &T::fBitrate, 128);
  f.Enum("Mode", &T::fMode, esmStereo);
  f.String("EncoderOptions", &T::fEncoderOptions);
  f.String("FileExtension", &T::fFileExtension);
  f.String("MimeType", &T::fMimeType);
}

// A text set by the user wins; an empty one falls back to the format's table row.
std::string TBassFileEncoderSettings::GetEffectiveExtension() {
  TReadScope read(*this);
  return fFileExtension.empty() ? EncoderFormatInfo(fAudioFormat).Extension : fFileExtension;
}

std::string TBassFileEncoderSettings::GetEffectiveMimeType() {
  TReadScope read(*this);
  return fMimeType.empty() ? EncoderFormatInfo(fAudioFormat).MimeType : fMimeType;
}

std::string TBassFileEncoderSettings::GetSummary() {
  TReadScope read(*this);
  // Each pattern must take an integer and then a string, in that order, because one snprintf call
  // serves them all. A bitrate of 128 with MP3 starts the text with "MP3, 128 kbps, ". Other
  // formats return their caption alone.
  const char* pattern = nullptr;
  switch (fAudioFormat) {
    case effMP3: pattern = "MP3, %d kbps, %s"; break;
    case effMP2: pattern = "MP2, %d kbps, %s"; break;
    case effOgg: pattern = "Ogg Vorbis, %d kbps, %s"; break;
    case effOpus: pattern = "Opus, %d kbps, %s"; break;
    default: return TEnum<TEncoderFileFormat>::ToCaption(fAudioFormat);
  }
  char text[200];
  std::snprintf(text, sizeof text, pattern, fBitrate, TEnum<TEncoderStereoMode>::ToCaption(fMode).c_str());
  return text;
}

IConfigValuesPtr TBassFileEncoderSettings::GetEmbeddedConfig() {
  IConfigValuesPtr values = GetConfig();
  values->DeleteKey("Enabled");
  return values;
}

TEncoderSettingsValues ReadEncoderSettings(const IFileEncoderSettingsPtr& iSettings) {
  auto settings = std::dynamic_pointer_cast<IBassFileEncoderSettings>(iSettings);
  auto object = std::dynamic_pointer_cast<TBassFileEncoderSettings>(iSettings);
  // A null pointer also ends here, since casting it gives null.
  if (!settings || !object) throw EMessage("Invalid encoder settings class");
  TReadScope read(*object);
  TEncoderSettingsValues v;
  v.Format = object->GetAudioFormat();
  v.Bitrate = object->GetBitrate();
  v.Mode = object->GetMode();
  v.Options = object->GetEncoderOptions();
  // This is the effective extension, so an empty field already carries the format's default.
  v.Extension = object->GetEffectiveExtension();
  return v;
}

}  // namespace skarvel
