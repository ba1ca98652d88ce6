/*
 * Turns a connection's format settings into a running encoder on a channel. StreamEncoderSpec
 * decides between the MP3 library and an outside program, and StartStreamEncoder acts on that,
 * falling back to the program when the library refuses the format. Library encoders are kept in a
 * global list under a mutex, because the encoder's thread works on them through a raw pointer.
 * Such an encoder has to be ended with StopStreamEncoder for its last frames to reach the
 * receiver.
 */
#include "modules/Encoder/EncoderCommandLine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/text/Tools.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/Encoder/LameEncoder.h"

namespace skarvel {

namespace {

// Formats twice: the first pass only measures, the second writes into a string of that length. The
// extra byte in the second size is for the terminating zero, which falls on the string's own
// terminator.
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
      // The mono entry carries a second switch with it, so the line begins "lame -m m -a -r". Any
      // mode other than mono and stereo becomes joint stereo.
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
    // Neither the bitrate nor the mono setting enters this line; a FLAC stream keeps two channels
    // in every mode.
    case sfFLAC:
      return EncoderCommandLineFormat(
          "flac --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 --sample-rate=%d %s --ogg - -",
          iSamplerate, iOptions.c_str());
    case sfCustom:
      return iOptions;
  }
  // Reached only by a value outside the enumeration, which is then treated like the custom format.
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
  // Splitting comes first, so an empty line or an open quote raises its own message before
  // anything is started.
  const auto command = EncoderCommandArguments(iCommandLine);
  const auto handle = audio::EncodeStart(iChannel, command,
                                         audio::ENCODE_NOHEAD | audio::ENCODE_FP_16BIT | audio::ENCODE_AUTOFREE,
                                         iProc, iUser);
  if (handle != 0) return handle;
  // The error code is fetched before any other audio call, since a later one could replace it.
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

TStreamEncoderSpec StreamEncoderSpec(TBassStreamingFormat iFormat, TAudioMode iMode, int iSamplerate, int iBitrate,
                                     const std::string& iOptions) {
  TStreamEncoderSpec spec;
  spec.CommandLine = FormatEncoderCommandLine(iFormat, iMode, iSamplerate, iBitrate, iOptions);
  // "-q N" alone (with or without the blank) is what the library can be told as well as the program
  const std::string options = Trim(iOptions);
  // Both "-q 5" and "-q5" leave "5" here. "-q 10" leaves two characters and "-q 5 -k" leaves more,
  // so neither counts as quality only and the outside program gets the options.
  std::string quality = options.rfind("-q", 0) == 0 ? Trim(options.substr(2)) : std::string();
  const bool qualityOnly = quality.size() == 1 && quality[0] >= '0' && quality[0] <= '9';
  spec.InProcessMP3 = iFormat == sfMP3 && (options.empty() || qualityOnly);
  if (qualityOnly) spec.Quality = quality[0] - '0';
  spec.Mode = iMode;
  spec.Bitrate = iBitrate;
  return spec;
}

namespace {

// The MP3 library between an encoder's sample output and the connection's
// procedure. Lives until its encoder has ended (see StartStreamEncoder).
struct TInProcessMP3 {
  std::unique_ptr<TLameEncoder> Encoder;
  // Bytes of one float sample for each channel; StartStreamEncoder sets it from the channel, 8 for
  // stereo.
  size_t FrameBytes = 8;
  audio::ENCODEPROC Proc = nullptr;
  void* User = nullptr;
  audio::HENCODE Handle = 0;
  bool HeaderSkipped = false;
  // Bytes of an unfinished sample frame, kept until the next block completes it.
  std::vector<uint8_t> Pending;
  std::vector<uint8_t> Out;
};

// Guards the list, not the encoding: InProcessMP3Proc runs without it, on the entry it was given.
std::mutex gInProcessMP3Mutex;
std::vector<std::unique_ptr<TInProcessMP3>> gInProcessMP3s;

// On the encoder's thread. Throwing ends the encoder with the message as its failure.
void InProcessMP3Proc(audio::HENCODE iHandle, audio::DWORD iChannel, const void* iBuffer, audio::DWORD iLength,
                      void* iUser) {
  auto& self = *static_cast<TInProcessMP3*>(iUser);
  const auto* data = static_cast<const uint8_t*>(iBuffer);
  // The sample writer gives its WAV header once, first; the MP3 library wants samples only.
  if (!self.HeaderSkipped) {
    self.HeaderSkipped = true;
    if (iLength >= 4 && (std::memcmp(data, "RIFF", 4) == 0 || std::memcmp(data, "RF64", 4) == 0)) return;
  }
  self.Pending.insert(self.Pending.end(), data, data + iLength);
  // Only whole frames go to the library. With 8-byte frames and 20 pending bytes, 16 are encoded
  // now and 4 wait for the next block.
  const size_t whole = self.Pending.size() - self.Pending.size() % self.FrameBytes;
  if (whole == 0) return;
  self.Out.resize(static_cast<size_t>(self.Encoder->MaxOutputBytes(static_cast<int>(whole))));
  const int n = self.Encoder->EncodeBuffer(reinterpret_cast<const float*>(self.Pending.data()), static_cast<int>(whole),
                                           self.Out.data(), static_cast<int>(self.Out.size()));
  self.Pending.erase(self.Pending.begin(), self.Pending.begin() + static_cast<std::ptrdiff_t>(whole));
  if (n < 0) throw EMessage("MP3 encoder failed: LAME Error " + std::to_string(n));
  // Zero bytes is a normal result, as the library may hold samples back until it has enough for a
  // frame; the receiver is then not called.
  if (n > 0) self.Proc(iHandle, iChannel, self.Out.data(), static_cast<audio::DWORD>(n), self.User);
}

}  // namespace

audio::HENCODE StartStreamEncoder(uint32_t iChannel, const TStreamEncoderSpec& iSpec, audio::ENCODEPROC iProc,
                                  void* iUser) {
  audio::ChannelInfo info;
  if (!iSpec.InProcessMP3 || !audio::ChannelGetInfo(iChannel, &info))
    return StartEncoderProcess(iChannel, iSpec.CommandLine, iProc, iUser);
  auto mp3 = std::make_unique<TInProcessMP3>();
  try {
    // As the program: the quality asked for (its default 3), the bit reservoir on; mono folds the channels.
    const TLameStereoMode mode =
        iSpec.Mode == amMono ? smMono : iSpec.Mode == amStereo ? smStereo : smJointStereo;
    // Input and output rate are both the channel's own, so the library does not resample.
    mp3->Encoder = std::make_unique<TLameEncoder>(static_cast<int>(info.freq), iSpec.Bitrate, static_cast<int>(info.freq),
                                                  static_cast<int>(info.chans), mode, iSpec.Quality, false);
  } catch (const std::exception&) {
    // A rate or bitrate the library refuses: the program says why.
    return StartEncoderProcess(iChannel, iSpec.CommandLine, iProc, iUser);
  }
  mp3->FrameBytes = sizeof(float) * info.chans;
  mp3->Proc = iProc;
  mp3->User = iUser;
  // Held until the new entry is in the list with its handle, so a search by StopStreamEncoder
  // never meets a half-registered one.
  std::lock_guard lock(gInProcessMP3Mutex);
  // Those whose encoder has gone (stopped, or freed with its channel) are no longer called.
  std::erase_if(gInProcessMP3s, [](const auto& iOld) {
    return audio::EncodeIsActive(iOld->Handle) == static_cast<audio::DWORD>(-1);
  });
  // The procedure gets a raw pointer to the heap object. Moving the unique_ptr into the list
  // afterwards does not move the object, so the pointer stays valid.
  const auto handle = audio::EncodeStart(iChannel, audio::EncodeCommand{}, audio::ENCODE_PCM | audio::ENCODE_AUTOFREE,
                                         InProcessMP3Proc, mp3.get());
  if (handle == 0)
    throw EMessage("Error starting the MP3 encoder: " + BassErrorText(audio::ErrorGetCode()) + " " +
                   audio::EncodeLastFailure());
  mp3->Handle = handle;
  gInProcessMP3s.push_back(std::move(mp3));
  return handle;
}

// Takes the entry out of the list under the lock but stops the encoder after releasing it, so
// other starts and stops need not wait for that. The local owner keeps the object alive while the
// encoder's thread may still use it. A handle not in the list, such as that of an outside program,
// is simply stopped.
bool StopStreamEncoder(audio::HENCODE iHandle) {
  std::unique_ptr<TInProcessMP3> mp3;
  {
    std::lock_guard lock(gInProcessMP3Mutex);
    const auto it = std::find_if(gInProcessMP3s.begin(), gInProcessMP3s.end(),
                                 [iHandle](const auto& iEntry) { return iEntry->Handle == iHandle; });
    if (it != gInProcessMP3s.end()) {
      mp3 = std::move(*it);
      gInProcessMP3s.erase(it);
    }
  }
  // Once it returns the encoder's thread has given its last block: the MP3 library is ours alone.
  const bool stopped = audio::EncodeStop(iHandle);
  if (!mp3 || !stopped) return stopped;
  mp3->Out.resize(7200);
  const int n = mp3->Encoder->Flush(mp3->Out.data(), static_cast<int>(mp3->Out.size()));
  // Nothing left to flush counts as success; a negative count is a library error and gives false.
  if (n <= 0) return n == 0;
  try {
    mp3->Proc(iHandle, 0, mp3->Out.data(), static_cast<audio::DWORD>(n), mp3->User);
  } catch (const std::exception&) {
    return false;  // the receiver is gone with the stream: nothing more to give it
  }
  return true;
}

}  // namespace skarvel
