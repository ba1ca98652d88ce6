#include "modules/Encoder/EncoderCommandLine.h"

#include <cstdio>

#include "Classes/core/Exceptions.h"
#include "modules/BassAudio/BassTypes.h"

namespace skarvel {

namespace {

std::string EncoderCommandLineFormat(const char* iTemplate, auto... iArgs) {
  const int n = std::snprintf(nullptr, 0, iTemplate, iArgs...);
  std::string result(static_cast<size_t>(n), '\0');
  std::snprintf(result.data(), result.size() + 1, iTemplate, iArgs...);
  return result;
}

}  // namespace

std::string FormatEncoderCommandLine(TBassStreamingFormat iFormat, TAudioMode iMode, int iSamplerate, int iBitrate,
                                     const std::string& iOptions) {
  const bool mono = iMode == amMono;
  switch (iFormat) {
    case sfMP3: {
      const char* mode = mono ? "m -a" : iMode == amStereo ? "s" : "j";
      return EncoderCommandLineFormat("lame -m %s -r -s %d -b %d %s -", mode, iSamplerate, iBitrate,
                                      iOptions.c_str());
    }
    case sfOggVorbis:
      return EncoderCommandLineFormat("oggenc -r -R %d -m %d -M %d %s %s -", iSamplerate, iBitrate, iBitrate,
                                      mono ? "--downmix" : "", iOptions.c_str());
    case sfOpus:
      return EncoderCommandLineFormat(
          "opusenc --raw --raw-bits 16 --raw-rate %d --raw-chan 2 --bitrate %d %s %s - -", iSamplerate, iBitrate,
          mono ? "--downmix-mono" : "", iOptions.c_str());
    case sfFLAC:
      return EncoderCommandLineFormat(
          "flac --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 --sample-rate=%d %s --ogg - -",
          iSamplerate, iOptions.c_str());
    case sfCustom:
      return iOptions;
  }
  return iOptions;
}

std::string EncoderContentType(TBassStreamingFormat iFormat, const std::string& iMimeType) {
  switch (iFormat) {
    case sfMP3:
      return "audio/mpeg";
    case sfOggVorbis:
    case sfOpus:
    case sfFLAC:
      return "audio/ogg";
    case sfCustom:
      break;
  }
  return iMimeType;
}

audio::EncodeCommand EncoderCommandArguments(const std::string& iCommandLine) {
  audio::EncodeCommand command;
  if (!audio::EncodeSplitCommandLine(iCommandLine, command.Args))
    throw EMessage("Encoder command line has an open quote: " + iCommandLine);
  if (command.Args.empty()) throw EMessage("Encoder command line is empty");
  return command;
}

audio::HENCODE StartEncoderProcess(uint32_t iChannel, const std::string& iCommandLine, audio::ENCODEPROC iProc,
                                   void* iUser) {
  const auto command = EncoderCommandArguments(iCommandLine);
  const auto handle = audio::EncodeStart(iChannel, command,
                                         audio::ENCODE_NOHEAD | audio::ENCODE_FP_16BIT | audio::ENCODE_AUTOFREE,
                                         iProc, iUser);
  if (handle != 0) return handle;
  const int code = audio::ErrorGetCode();
  std::string reason;
  if (code == audio::ERROR_FILEOPEN)
    reason = command.Args[0] + " missing?";
  else
    reason = BassErrorText(code);
  const auto detail = audio::EncodeLastFailure();
  if (!detail.empty()) reason += " (" + detail + ")";
  throw EMessage("Error starting encoding process \"" + iCommandLine + "\": " + reason);
}

}  // namespace skarvel
