#pragma once
// TBassFileEncoder: the audio of a channel into an encoded file or byte
// stream, through an outside command-line encoder (lame, twolame, oggenc,
// opusenc, flac, or the user's own command line) fed raw samples on its
// standard input, or through the audio library's own WAV writer. The
// encoder's file name, options and tags reach it as separate arguments;
// nothing goes through a shell.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/FileDataInterfaces.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/objects/UpdateObject.h"
#include "modules/BassAudio/EncoderSettings.h"
#include "platform/audio/Encoder.h"

namespace skarvel {

// Tags handed to the encoders that take them on their command line (lame,
// oggenc, opusenc, flac); empty ones are left out.
struct TEncoderTags {
  std::string Title;
  std::string Artist;
  std::string Album;
  std::string Comment;
};

class IBassFileEncoder : public virtual IFileEncoder {
public:
  static constexpr TGUID IID = "{5E92C0D4-1B7A-4E36-9F08-A2D4C61B83E5}"_guid;
  // Starts an encoder on the channel iStream; the handle. ioFilename "-":
  // no file, the output goes to iEncodeProc; a name without extension gains
  // the settings' one. iLimit: seconds (0: unlimited).
  virtual audio::HENCODE SetupEncoder(const IFileEncoderSettingsPtr& iSettings, uint32_t iStream,
                                      std::string& ioFilename, TTimeValue iLimit, bool iPaused,
                                      audio::ENCODEPROC iEncodeProc, void* iUser, const TEncoderTags& iTags) = 0;
  virtual int GetBytesPerSecond() = 0;
};
using IBassFileEncoderPtr = std::shared_ptr<IBassFileEncoder>;

// The argument vector and encoder flags for one format, channel rate and
// count, output name ("-" or the file, extension added) and tags. Raises the
// channel-count errors of MP3 and MP2 and "Unhandled format".
struct TEncoderInvocation {
  audio::EncodeCommand Command;
  uint32_t Flags = 0;
};
TEncoderInvocation BuildEncoderInvocation(const TEncoderSettingsValues& iSettings, int iRate, int iChannels,
                                          const std::string& iFilename, const TEncoderTags& iTags);
// A command as a person would type it, for messages.
std::string EncoderCommandText(const std::vector<std::string>& iArgs);
// The file name with "." and iExtension appended when it has no extension.
std::string WithDefaultExtension(const std::string& iFilename, const std::string& iExtension);

class TBassFileEncoder : public TUpdateObject, public virtual IBassFileEncoder {
  SKARVEL_CLASS(TBassFileEncoder, TUpdateObject)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TBassFileEncoder").Description("File encoder"); }
  using TUpdateObject::TUpdateObject;

  bool MustTranscode(const IFileEncoderSettingsPtr& iSettings, const IFileDataPtr& iData,
                     TTranscodeCondition iCondition) override;
  void EncodeFileData(const IFileEncoderSettingsPtr& iSettings, const IFileDataPtr& iData, std::string& ioFilename,
                      const IProgressIndicatorPtr& iProgressIndicator) override;
  void EncodeFileDataToStream(const IFileEncoderSettingsPtr& iSettings, const IFileDataPtr& iData,
                              const IWritableStreamPtr& iStream,
                              const IProgressIndicatorPtr& iProgressIndicator) override;
  void EncodeFileDataToStreamWithCallback(const IFileEncoderSettingsPtr& iSettings, const IFileDataPtr& iData,
                                          const IProgressIndicatorPtr& iProgressIndicator,
                                          const TFileEncoderCallback& iCallback,
                                          const IWritableStreamPtr& iStream) override;
  audio::HENCODE SetupEncoder(const IFileEncoderSettingsPtr& iSettings, uint32_t iStream, std::string& ioFilename,
                              TTimeValue iLimit, bool iPaused, audio::ENCODEPROC iEncodeProc, void* iUser,
                              const TEncoderTags& iTags) override;
  audio::HENCODE SetupEncoder(const IFileEncoderSettingsPtr& iSettings, uint32_t iStream, std::string& ioFilename,
                              TTimeValue iLimit = 0, bool iPaused = false) {
    return SetupEncoder(iSettings, iStream, ioFilename, iLimit, iPaused, nullptr, nullptr, {});
  }
  int GetBytesPerSecond() override { return ReadField(fBytesPerSecond); }
  // The encoded bytes of iData, made as the caller reads them: decoding and
  // encoding run on the reader's thread, a block at a time, so nothing
  // waits for a reader that is slow to take them.
  std::unique_ptr<ITranscodeStream> EncodeFileDataAsStream(const IFileEncoderSettingsPtr& iSettings,
                                                           const IFileDataPtr& iData);
  // Encoder flags added to every later SetupEncoder (ENCODE_KEEP_PARTIAL for recordings).
  void SetExtraFlags(uint32_t iFlags) { WriteField(fExtraFlags, iFlags); }

private:
  // Decodes iData whole into an encoder set up for ioFilename.
  void EncodeWhole(const IFileEncoderSettingsPtr& iSettings, const IFileDataPtr& iData, std::string& ioFilename,
                   const IProgressIndicatorPtr& iProgressIndicator, audio::ENCODEPROC iProc, void* iUser);
  int fBytesPerSecond = 0;
  uint32_t fExtraFlags = 0;
};

// Ends an encoder and raises "Error encoding %s: %s" with the name and the
// encoder's failure when it did not finish cleanly.
void StopEncoder(audio::HENCODE iEncoder, const std::string& iFilename);

// One block of iChannel (at most ioBuffer's size) decoded into the encoder
// attached to it, the bytes added to ioPosition; false once the channel
// ended or the encoder stopped taking data.
bool PumpEncoderBlock(audio::HSTREAM iChannel, audio::HENCODE iEncoder, std::vector<uint8_t>& ioBuffer,
                      int64_t& ioPosition);

// Pulls the decoding channel that iEncoder is attached to in blocks of
// iBlock bytes, as fast as it decodes, until the channel ends or iDone (may
// be empty) says so, reporting the bytes to a simple progress of iMax; then
// ends the encoder (StopEncoder). An encoder that gives up ends the pulling
// at once, and its reason is raised; the encoder is ended on every path.
void PumpIntoEncoder(audio::HSTREAM iChannel, audio::HENCODE iEncoder, const std::string& iFilename, size_t iBlock,
                     int64_t iMax, const IProgressIndicatorPtr& iProgressIndicator, const std::function<bool()>& iDone);

}  // namespace skarvel
