/*
 * Turns audio file data or a running stream into an encoded file, stream or callback output. The
 * settings become a command line and flags, an encoder is started on a decoding channel, and
 * reading blocks from that channel feeds it until the source ends or the encoder stops. Whole-file
 * calls do this in one go with progress, while the byte stream decodes only as its reader asks for
 * more. In both, the encoder has to be stopped before the source and the object its callback
 * writes into go away, and much of the order here serves that rule.
 */
#include "modules/BassAudio/FileEncoder.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/objects/GeneralTools.h"
#include "Playlist/FileDataStream.h"
#include "modules/BassAudio/BassTypes.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel {

namespace {

// "44.1" for 44100, "48" for 48000: the shortest decimal form.
std::string FileEncoderKiloHertz(int iRate) {
  // to_chars ignores the locale, so the separator is a point on every system, and it writes no
  // terminating zero, which is why the end comes from r.ptr. 22050 gives "22.05".
  char text[32];
  const auto r = std::to_chars(text, text + sizeof text, iRate / 1000.0);
  return std::string(text, r.ptr);
}

void FileEncoderAppend(std::vector<std::string>& ioArgs, const std::vector<std::string>& iMore) {
  ioArgs.insert(ioArgs.end(), iMore.begin(), iMore.end());
}

// The user's options as words; raises on an open quote.
std::vector<std::string> FileEncoderOptionWords(const std::string& iOptions) {
  std::vector<std::string> words;
  if (!audio::EncodeSplitCommandLine(iOptions, words))
    throw EMessage("Invalid encoder options (unmatched quote): " + iOptions);
  return words;
}

void FileEncoderReplaceAll(std::string& ioText, const std::string& iWhat, const std::string& iBy) {
  // The search goes on behind the inserted text, so a value that contains the placeholder itself
  // cannot loop forever. iWhat must not be empty, since an empty text is found at every position.
  for (size_t at = ioText.find(iWhat); at != std::string::npos; at = ioText.find(iWhat, at + iBy.size()))
    ioText.replace(at, iWhat.size(), iBy);
}

// Tag options of the encoders that take tags on their command line.
void FileEncoderAddTags(TEncoderFileFormat iFormat, const TEncoderTags& iTags, std::vector<std::string>& ioArgs) {
  // Value is a reference into iTags, so the table must not outlive this call. A null option means
  // that the program gets the tag through its general comment option instead.
  struct Field {
    const std::string& Value;
    const char* Lame;
    const char* Ogg;
    const char* Opus;
    const char* Vorbis;  // the comment name of oggenc's -c, opusenc's --comment, flac's -T
  };
  const Field fields[] = {{iTags.Title, "--tt", "-t", "--title", "TITLE"},
                          {iTags.Artist, "--ta", "-a", "--artist", "ARTIST"},
                          {iTags.Album, "--tl", "-l", "--album", "ALBUM"},
                          {iTags.Comment, "--tc", nullptr, nullptr, "COMMENT"}};
  for (const Field& f : fields) {
    // Empty tags are left out altogether, so no blank tag gets written.
    if (f.Value.empty()) continue;
    switch (iFormat) {
      // Option and value are separate arguments, so a title with blanks or quotes needs no
      // quoting.
      case effMP3: FileEncoderAppend(ioArgs, {f.Lame, f.Value}); break;
      case effOgg:
        if (f.Ogg)
          FileEncoderAppend(ioArgs, {f.Ogg, f.Value});
        else
          FileEncoderAppend(ioArgs, {"-c", std::string(f.Vorbis) + "=" + f.Value});
        break;
      case effOpus:
        if (f.Opus)
          FileEncoderAppend(ioArgs, {f.Opus, f.Value});
        else
          FileEncoderAppend(ioArgs, {"--comment", std::string(f.Vorbis) + "=" + f.Value});
        break;
      case effFLAC: FileEncoderAppend(ioArgs, {"-T", std::string(f.Vorbis) + "=" + f.Value}); break;
      default: break;  // twolame, WAV and custom command lines take no tags here
    }
  }
}

// Where the encoded bytes go; either member may be empty. The encoder keeps only a raw pointer to
// this, so it must live until the encoder has stopped.
struct TFileEncoderCallbackInfo {
  IWritableStreamPtr OutputStream;
  TFileEncoderCallback Callback;
};

void FileEncoderOutput(audio::HENCODE, audio::DWORD, const void* iBuffer, audio::DWORD iLength, void* iUser) {
  auto* info = static_cast<TFileEncoderCallbackInfo*>(iUser);
  // Write and the callback take the length as int, so a larger block is refused before the cast
  // could turn it negative.
  if (iLength > static_cast<audio::DWORD>(std::numeric_limits<int>::max())) throw ERangeError("Range check error");
  const int length = static_cast<int>(iLength);
  // A short write counts as a failure, and the callback sees a block only after the stream has
  // taken all of it.
  if (info->OutputStream && info->OutputStream->Write(iBuffer, length) != length)
    throw EMessage("Cannot write the encoded data");
  if (info->Callback) info->Callback(iBuffer, length);
}

// A decoding float stream over file data, freed with the object.
class TFileEncoderSource {
public:
  explicit TFileEncoderSource(const IFileDataPtr& iData) : fStream(std::make_shared<TFileDataStream>(iData)) {
    // Device 0 is the BASS device without sound output, so decoding works on a machine that has no
    // sound card.
    audio::SetDevice(0);
    // A decoding channel plays nothing: its samples move only when someone reads them. The library
    // gets a raw pointer to fStream, which therefore has to exist first.
    fHandle = audio::StreamCreateFileUser(audio::STREAMFILE_ONCALLER, audio::STREAM_DECODE | audio::SAMPLE_FLOAT,
                                          StreamFileProcs(), fStream.get());
    CheckBassCall("BASS_StreamCreateFileUser", fHandle != 0);
  }
  // The channel is freed in the body, before the members go, because it reads through fStream.
  ~TFileEncoderSource() { audio::StreamFree(fHandle); }
  // A copy would free the same handle twice.
  TFileEncoderSource(const TFileEncoderSource&) = delete;
  TFileEncoderSource& operator=(const TFileEncoderSource&) = delete;
  audio::HSTREAM Handle() const { return fHandle; }

private:
  std::shared_ptr<TFileDataStream> fStream;
  audio::HSTREAM fHandle = 0;
};

}  // namespace

std::string WithDefaultExtension(const std::string& iFilename, const std::string& iExtension) {
  // The name "-" stands for output to a callback and stays as it is. "take1" with "mp3" becomes
  // "take1.mp3", while "mix.v2" counts as having an extension already. Applying this twice changes
  // nothing more, which the callers rely on.
  if (iFilename == "-" || iExtension.empty() || std::filesystem::path(iFilename).has_extension()) return iFilename;
  return iFilename + "." + iExtension;
}

// Serves error messages only: words with blanks or quotes, and empty words, are put in quotes, but
// quotes inside a word are not escaped, so the text is not meant to be split or run again.
std::string EncoderCommandText(const std::vector<std::string>& iArgs) {
  std::string text;
  for (const auto& a : iArgs) {
    if (!text.empty()) text += ' ';
    text += a.find_first_of(" \t\"'") == std::string::npos && !a.empty() ? a : "\"" + a + "\"";
  }
  return text;
}

// Works in two steps: the first switch builds the arguments, the second picks the flags that
// decide in which form the samples arrive. Both must agree, since the raw options on the command
// line promise 16-bit samples without a header. Rate and channel count are those of the source,
// not wishes from the settings.
TEncoderInvocation BuildEncoderInvocation(const TEncoderSettingsValues& iSettings, int iRate, int iChannels,
                                          const std::string& iFilename, const TEncoderTags& iTags) {
  using namespace audio;
  TEncoderInvocation r;
  auto& args = r.Command.Args;
  const bool toFile = iFilename != "-";
  const std::string rate = std::to_string(iRate), chans = std::to_string(iChannels),
                    bitrate = std::to_string(iSettings.Bitrate);
  // Two-channel mode letters of lame and twolame.
  auto modeWords = [&](bool iTwoLame) -> std::vector<std::string> {
    switch (iSettings.Mode) {
      // Mono from a two-channel source needs the -a downmix besides the mode letter.
      case esmMono: return {"s", "-a"};
      case esmStereo: return {"j"};
      case esmLRStereo: return {"s"};
      // lame forces mid/side with f; twolame has no such mode and falls back to plain stereo.
      case esmMSStereo: return {iTwoLame ? "s" : "f"};
      case esmDualMono: return {"d"};
    }
    return {"j"};
  };
  auto output = [&]() {
    // The index is taken before the name is added, so it points at the name itself. For lame with
    // one mode word, no tags and no options, eleven words come before it and OutputArg is 11. With
    // "-" it keeps its default.
    if (toFile) r.Command.OutputArg = static_cast<int>(args.size());
    args.push_back(iFilename);
  };
  switch (iSettings.Format) {
    case effMP3: {
      if (iChannels != 1 && iChannels != 2) throw EMessage("Invalid channel count " + std::to_string(iChannels) + " for LAME");
      args = {"lame", "-m"};
      // A source with one channel is encoded as mono whatever mode the settings name.
      FileEncoderAppend(args, iChannels == 1 ? std::vector<std::string>{"m"} : modeWords(false));
      // lame wants the rate in kilohertz, whereas the other programs here get it in hertz.
      FileEncoderAppend(args, {"-r", "--bitwidth", "16", "-s", FileEncoderKiloHertz(iRate), "-b", bitrate});
      FileEncoderAddTags(effMP3, iTags, args);
      // The user's words go in after the built options but before the input and output names,
      // which have to come last.
      FileEncoderAppend(args, FileEncoderOptionWords(iSettings.Options));
      args.push_back("-");
      output();
      break;
    }
    case effMP2: {
      if (iChannels != 1 && iChannels != 2) throw EMessage("Invalid channel count " + std::to_string(iChannels) + " for TwoLAME");
      args = {"twolame", "-r", "--samplesize", "16", "-s", rate, "-N", chans, "-m"};
      FileEncoderAppend(args, iChannels == 1 ? std::vector<std::string>{"m"} : modeWords(true));
      FileEncoderAppend(args, {"-b", bitrate});
      FileEncoderAppend(args, FileEncoderOptionWords(iSettings.Options));
      args.push_back("-");
      output();
      break;
    }
    case effOgg:
      args = {"oggenc"};
      if (iSettings.Mode == esmMono) args.push_back("--downmix");
      FileEncoderAppend(args, {"-r", "-C", chans, "-R", rate, "-b", bitrate});
      FileEncoderAddTags(effOgg, iTags, args);
      FileEncoderAppend(args, FileEncoderOptionWords(iSettings.Options));
      args.push_back("-o");
      output();
      // oggenc names its output by -o, so the final "-" is the input, the reverse of the order
      // lame uses.
      args.push_back("-");
      break;
    case effOpus:
      args = {"opusenc", "--raw", "--raw-bits", "16", "--raw-rate", rate, "--raw-chan", chans, "--bitrate", bitrate};
      if (iSettings.Mode == esmMono) args.push_back("--downmix-mono");
      FileEncoderAddTags(effOpus, iTags, args);
      FileEncoderAppend(args, FileEncoderOptionWords(iSettings.Options));
      args.push_back("-");
      output();
      break;
    case effFLAC:
      args = {"flac", "--force-raw-format", "--endian=little", "--sign=signed", "--channels=" + chans, "--bps=16",
              "--sample-rate=" + rate};
      FileEncoderAddTags(effFLAC, iTags, args);
      FileEncoderAppend(args, FileEncoderOptionWords(iSettings.Options));
      FileEncoderAppend(args, {"--ogg", "-o"});
      output();
      args.push_back("-");
      break;
    case effWAV16:
    case effWAV16RF64:
    case effWAV32:
    case effWAV32RF64:
      // WAV needs no program because the library writes it itself; the only argument is the file
      // name, and output to a callback has none.
      if (toFile) args = {iFilename};
      break;
    case effCustom:
    case effCustom32: {
      // Placeholders are filled in word by word, after splitting: a value
      // with blanks or quotes stays one argument.
      args = FileEncoderOptionWords(iSettings.Options);
      if (args.empty()) throw EMessage("The custom encoder has no command line");
      for (size_t i = 0; i < args.size(); ++i) {
        // Only a word that is exactly the placeholder is marked as the output argument. In a word
        // such as --out=$FILENAME the name is filled in, but OutputArg stays unset.
        if (args[i] == "$FILENAME" && toFile) r.Command.OutputArg = static_cast<int>(i);
        FileEncoderReplaceAll(args[i], "$FILENAME", iFilename);
        FileEncoderReplaceAll(args[i], "$SAMPLERATE", rate);
        FileEncoderReplaceAll(args[i], "$CHANNELS", chans);
      }
      break;
    }
    default: throw EMessage("Unhandled format");
  }
  // ENCODE_FP_16BIT turns the float samples into 16-bit ones, and ENCODE_NOHEAD leaves out the WAV
  // header that raw input must not have. effCustom32 therefore receives bare samples in the
  // stream's own format.
  switch (iSettings.Format) {
    case effWAV16: r.Flags = ENCODE_PCM | ENCODE_FP_16BIT; break;
    case effWAV16RF64: r.Flags = ENCODE_PCM | ENCODE_RF64 | ENCODE_FP_16BIT; break;
    case effWAV32: r.Flags = ENCODE_PCM; break;
    case effWAV32RF64: r.Flags = ENCODE_PCM | ENCODE_RF64; break;
    case effCustom32: r.Flags = ENCODE_NOHEAD; break;
    default: r.Flags = ENCODE_NOHEAD | ENCODE_FP_16BIT; break;
  }
  return r;
}

// Returns a running encoder or raises, so callers need no check for 0. ioFilename comes back with
// the extension that was really used.
audio::HENCODE TBassFileEncoder::SetupEncoder(const IFileEncoderSettingsPtr& iSettings, uint32_t iStream,
                                              std::string& ioFilename, TTimeValue iLimit, bool iPaused,
                                              audio::ENCODEPROC iEncodeProc, void* iUser, const TEncoderTags& iTags) {
  const TEncoderSettingsValues settings = ReadEncoderSettings(iSettings);
  ioFilename = WithDefaultExtension(ioFilename, settings.Extension);
  audio::ChannelInfo info;
  if (!audio::ChannelGetInfo(iStream, &info)) throw EMessage("Error determining stream samplerate for " + ioFilename);
  TEncoderInvocation invocation =
      BuildEncoderInvocation(settings, static_cast<int>(info.freq), static_cast<int>(info.chans), ioFilename, iTags);
  uint32_t flags = invocation.Flags | audio::ENCODE_AUTOFREE | ReadField(fExtraFlags);
  if (iPaused) flags |= audio::ENCODE_PAUSE;

  // A failed call gives the largest QWORD value, which the range check below catches too.
  const audio::QWORD perSecond = audio::ChannelSeconds2Bytes(iStream, 1.0);
  if (perSecond > std::numeric_limits<int32_t>::max()) throw ERangeError("Range check error");
  int bytesPerSecond = static_cast<int>(perSecond);
  // The count is for 4-byte float samples, and the encoder gets 2-byte ones: 44100 Hz stereo makes
  // 352800 bytes a second here and 176400 after halving.
  if (flags & audio::ENCODE_FP_16BIT) bytesPerSecond /= 2;
  WriteField(fBytesPerSecond, bytesPerSecond);
  // The limit counts bytes after conversion: 10 seconds at 176400 bytes a second are 1764000. A
  // limit of 0, which the callers in this file pass, means none. At that rate the check below
  // refuses anything beyond nearly 6.8 hours.
  const double limit = std::trunc(bytesPerSecond * iLimit);
  if (limit < 0 || limit > std::numeric_limits<uint32_t>::max()) throw ERangeError("Range check error");

  const audio::HENCODE handle = audio::EncodeStart(iStream, invocation.Command, flags, iEncodeProc, iUser,
                                                   static_cast<audio::QWORD>(limit));
  if (handle != 0) return handle;
  // The code is read first, because a later library call could replace it.
  const int code = audio::ErrorGetCode();
  const std::string detail = audio::EncodeLastFailure();
  const std::string command = EncoderCommandText(invocation.Command.Args);
  // For the two formats whose program is most plainly named, a failed open is reported as a
  // program that may be missing; other cases show the library's own error and detail.
  if (code == audio::ERROR_FILEOPEN && (settings.Format == effMP3 || settings.Format == effOgg)) {
    const std::string program = invocation.Command.Args.empty() ? std::string() : invocation.Command.Args[0];
    throw EMessage("Error starting encoder process " + command + ": " + program + " missing?");
  }
  throw EMessage("Error starting encoder for " + ioFilename + ": " + BassErrorText(code) +
                 (detail.empty() ? std::string() : " (" + detail + ")"));
}

// Turns an encoder that ended badly into an exception. Without this check, a file cut short would
// pass as finished.
void StopEncoder(audio::HENCODE iEncoder, const std::string& iFilename) {
  if (!audio::EncodeStop(iEncoder))
    throw EMessage("Error encoding " + iFilename + ": " + audio::EncodeLastFailure());
}

// Decides from the cheapest facts first: the condition, then the settings, and only then is the
// source opened to learn its type and channels. Bitrate and sample rate are not compared, so a 320
// kbit/s MP3 is accepted where the settings say 128.
bool TBassFileEncoder::MustTranscode(const IFileEncoderSettingsPtr& iSettings, const IFileDataPtr& iData,
                                     TTranscodeCondition iCondition) {
  if (iCondition == tcNever) return false;
  if (iCondition == tcAlways) return true;
  const TEncoderSettingsValues settings = ReadEncoderSettings(iSettings);
  if (settings.Format == effCustom) return true;
  audio::ChannelInfo info;
  {
    // The block frees the channel as soon as the information is copied.
    TFileEncoderSource source(iData);
    CheckBassCall("BASS_ChannelGetInfo", audio::ChannelGetInfo(source.Handle(), &info));
  }
  // Every mode but mono asks for exactly two channels, so a mono or six-channel file is transcoded
  // even when its format matches.
  if (settings.Mode != esmMono && info.chans != 2) return true;
  if (settings.Mode == esmMono && info.chans != 1) return true;
  switch (settings.Format) {
    case effMP3: return info.ctype != audio::CTYPE_STREAM_MP3;
    case effMP2: return info.ctype != audio::CTYPE_STREAM_MP2;
    case effOgg: return info.ctype != audio::CTYPE_STREAM_OGG;
    case effOpus: return info.ctype != audio::CTYPE_STREAM_OPUS;
    // FLAC in its own container or in Ogg is FLAC already: the samples are the same.
    case effFLAC: return info.ctype != audio::CTYPE_STREAM_FLAC && info.ctype != audio::CTYPE_STREAM_FLAC_OGG;
    case effWAV16:
    case effWAV16RF64: return info.ctype != audio::CTYPE_STREAM_WAV_PCM;
    case effWAV32:
    case effWAV32RF64: return info.ctype != audio::CTYPE_STREAM_WAV_FLOAT;
    case effCustom32: return false;
    default: return true;
  }
}

// Reading the channel is what feeds the encoder attached to it; the bytes in ioBuffer are not used
// afterwards. False means that there is nothing more to do, because either the source or the
// encoder has ended.
bool PumpEncoderBlock(audio::HSTREAM iChannel, audio::HENCODE iEncoder, std::vector<uint8_t>& ioBuffer,
                      int64_t& ioPosition) {
  const audio::DWORD got = audio::ChannelGetData(iChannel, ioBuffer.data(), static_cast<audio::DWORD>(ioBuffer.size()));
  // An error on a channel that has not stopped is no end: the caller tries again with the position
  // unchanged.
  if (got == static_cast<audio::DWORD>(-1)) return audio::ChannelIsActive(iChannel) != audio::ACTIVE_STOPPED;
  // An encoder that gave up takes nothing more: say why instead of decoding on.
  if (audio::EncodeIsActive(iEncoder) == audio::ACTIVE_STOPPED) return false;
  ioPosition += got;
  return true;
}

// Takes over the encoder: it is stopped on every way out, whether the loop ends or something
// raises.
void PumpIntoEncoder(audio::HSTREAM iChannel, audio::HENCODE iEncoder, const std::string& iFilename, size_t iBlock,
                     int64_t iMax, const IProgressIndicatorPtr& iProgressIndicator, const std::function<bool()>& iDone) {
  bool stopped = false;
  try {
    // Works on a copy because the next call takes it by reference and may put another indicator
    // there.
    IProgressIndicatorPtr progress = iProgressIndicator;
    EnsureProgressIndicator(progress);
    auto access = progress->StartSimpleProgress(iMax, rmPercent);
    std::vector<uint8_t> buffer(iBlock);
    int64_t position = 0;
    // iDone may be empty; if given, it is asked before each block and can end the encoding early.
    while (!(iDone && iDone()) && PumpEncoderBlock(iChannel, iEncoder, buffer, position))
      access->SetPosition(position);
    access.reset();
    // Set before the stop, not after: StopEncoder raises on failure, and the handler below must
    // not stop the same encoder again.
    stopped = true;
    StopEncoder(iEncoder, iFilename);
  } catch (...) {
    if (!stopped) audio::EncodeStop(iEncoder);
    throw;
  }
}

void TBassFileEncoder::EncodeWhole(const IFileEncoderSettingsPtr& iSettings, const IFileDataPtr& iData,
                                   std::string& ioFilename, const IProgressIndicatorPtr& iProgressIndicator,
                                   audio::ENCODEPROC iProc, void* iUser) {
  TFileEncoderSource source(iData);
  const audio::QWORD length = audio::ChannelGetLength(source.Handle(), audio::POS_BYTE);
  // Checked before the encoder starts, so a source of unknown length leaves nothing to clean up.
  CheckBassCall("BASS_ChannelGetLength", length != static_cast<audio::QWORD>(-1));
  const audio::HENCODE encoder = SetupEncoder(iSettings, source.Handle(), ioFilename, 0, false, iProc, iUser, {});
  // Length and position both count decoded bytes of this channel, so the progress fits. A block of
  // 131072 bytes is about 0.37 seconds of 44100 Hz float stereo.
  PumpIntoEncoder(source.Handle(), encoder, ioFilename, 131072, static_cast<int64_t>(length), iProgressIndicator, {});
}

void TBassFileEncoder::EncodeFileData(const IFileEncoderSettingsPtr& iSettings, const IFileDataPtr& iData,
                                      std::string& ioFilename, const IProgressIndicatorPtr& iProgressIndicator) {
  // Done before the source is opened, so the caller's name is complete even if a later step
  // raises.
  ioFilename = WithDefaultExtension(ioFilename, ReadEncoderSettings(iSettings).Extension);
  // The encoder writes the file itself, under a temporary name until it is complete.
  EncodeWhole(iSettings, iData, ioFilename, iProgressIndicator, nullptr, nullptr);
}

void TBassFileEncoder::EncodeFileDataToStream(const IFileEncoderSettingsPtr& iSettings, const IFileDataPtr& iData,
                                              const IWritableStreamPtr& iStream,
                                              const IProgressIndicatorPtr& iProgressIndicator) {
  EncodeFileDataToStreamWithCallback(iSettings, iData, iProgressIndicator, nullptr, iStream);
}

void TBassFileEncoder::EncodeFileDataToStreamWithCallback(const IFileEncoderSettingsPtr& iSettings,
                                                          const IFileDataPtr& iData,
                                                          const IProgressIndicatorPtr& iProgressIndicator,
                                                          const TFileEncoderCallback& iCallback,
                                                          const IWritableStreamPtr& iStream) {
  // Living on the stack is enough, since EncodeWhole stops the encoder before it returns or
  // raises.
  TFileEncoderCallbackInfo info{iStream, iCallback};
  std::string name = "-";
  EncodeWhole(iSettings, iData, name, iProgressIndicator, FileEncoderOutput, &info);
}

namespace {

// The encoder's output waits here until the reader takes it; the encoder's
// thread appends, the reader's thread decodes and takes.
class TFileEncoderByteStream : public ITranscodeStream {
public:
  TFileEncoderByteStream(TBassFileEncoder& iEncoder, const IFileEncoderSettingsPtr& iSettings,
                         const IFileDataPtr& iData)
      : fSource(iData) {
    std::string name = "-";
    // The callback may run as soon as the encoder starts. By then all members exist, since this is
    // the constructor's body and not its initializer list.
    fEncoder = iEncoder.SetupEncoder(iSettings, fSource.Handle(), name, 0, false, Output, this, {});
  }
  ~TFileEncoderByteStream() override {
    // A reader that went away early: the encoder ends before what it writes into goes.
    if (fEncoder) audio::EncodeStop(fEncoder);
  }
  TFileEncoderByteStream(const TFileEncoderByteStream&) = delete;
  TFileEncoderByteStream& operator=(const TFileEncoderByteStream&) = delete;

  // Hands out waiting output first and decodes another block only when there is none, so little
  // piles up with a slow reader. It returns 0 only at the end or for a size of 0, and may return
  // fewer bytes than asked.
  size_t Read(char* oBuffer, size_t iSize) override {
    if (iSize == 0) return 0;
    for (;;) {
      {
        // The lock ends with this block: Output needs it while the code below decodes or waits for
        // the encoder to stop, and holding it there could block both sides.
        std::lock_guard<std::mutex> lock(fLock);
        if (fTaken < fPending.size()) {
          const size_t n = std::min(iSize, fPending.size() - fTaken);
          std::memcpy(oBuffer, fPending.data() + fTaken, n);
          fTaken += n;
          // The text is cleared only once all of it is taken, which saves moving bytes at each
          // read. With 5000 bytes waiting, reads of 4096 give 4096, then 904, and then it is
          // empty.
          if (fTaken == fPending.size()) {
            fPending.clear();
            fTaken = 0;
          }
          return n;
        }
      }
      // Reached with no output waiting, so a stopped encoder means that everything was delivered.
      if (!fEncoder) return 0;
      if (!PumpEncoderBlock(fSource.Handle(), fEncoder, fBuffer, fPosition)) {
        const audio::HENCODE encoder = fEncoder;
        // Cleared before the stop so that the destructor does not stop it again if StopEncoder
        // raises. The loop then goes round once more for the last output.
        fEncoder = 0;
        // Waits for the encoder's last output; its failure is the reader's.
        StopEncoder(encoder, "stream");
      }
    }
  }

private:
  static void Output(audio::HENCODE, audio::DWORD, const void* iBuffer, audio::DWORD iLength, void* iUser) {
    auto* self = static_cast<TFileEncoderByteStream*>(iUser);
    std::lock_guard<std::mutex> lock(self->fLock);
    self->fPending.append(static_cast<const char*>(iBuffer), iLength);
  }

  // Declared first and so destroyed last, after the buffers; the destructor has stopped the
  // encoder by then.
  TFileEncoderSource fSource;
  audio::HENCODE fEncoder = 0;
  std::vector<uint8_t> fBuffer = std::vector<uint8_t>(65536);
  int64_t fPosition = 0;
  std::mutex fLock;
  std::string fPending;
  size_t fTaken = 0;
};

}  // namespace

std::unique_ptr<ITranscodeStream> TBassFileEncoder::EncodeFileDataAsStream(const IFileEncoderSettingsPtr& iSettings,
                                                                           const IFileDataPtr& iData) {
  // Encoding is set up here, so bad settings raise at this call and not at the first read. The
  // stream uses the encoder object only while it is being built and keeps no reference to it.
  return std::make_unique<TFileEncoderByteStream>(*this, iSettings, iData);
}

}  // namespace skarvel
