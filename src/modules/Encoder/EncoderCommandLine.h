#pragma once
// The command lines of the outside encoder programs that the streaming
// connections run, and the argument vector each is started from: the line is
// split into words by the encoder layer's rules, never handed to a shell, so
// encoder options from the settings cannot start anything else.
#include <string>

#include "modules/Encoder/api/EncoderInterfaces.h"
#include "platform/audio/Encoder.h"

namespace skarvel {

// The program's command line as text; iSamplerate is not used by the custom
// format, whose line is iOptions itself.
std::string FormatEncoderCommandLine(TBassStreamingFormat iFormat, TAudioMode iMode, int iSamplerate, int iBitrate,
                                     const std::string& iOptions);
// "audio/mpeg", "audio/ogg", or iMimeType for the custom format.
std::string EncoderContentType(TBassStreamingFormat iFormat, const std::string& iMimeType);
// The words of the line; EMessage for an empty line or an open quote.
audio::EncodeCommand EncoderCommandArguments(const std::string& iCommandLine);
// Starts the program on iChannel (16-bit samples, no header, freed with the
// channel) with its standard output handed to iProc. Raises "Error starting
// encoding process ..." when it cannot be started.
audio::HENCODE StartEncoderProcess(uint32_t iChannel, const std::string& iCommandLine, audio::ENCODEPROC iProc,
                                   void* iUser);

// How a streaming connection's encoder is made: MP3 without options of its
// own, or with nothing but the program's algorithm quality ("-q N"), is
// encoded in the program by the MP3 library (no program to start, no samples
// through a pipe); everything else by the program of the command line.
struct TStreamEncoderSpec {
  std::string CommandLine;
  bool InProcessMP3 = false;
  TAudioMode Mode = amJointStereo;
  int Bitrate = 128;
  int Quality = 3;  // the MP3 library's algorithm quality, 0 (best, slowest) .. 9; the program's default is 3
};
TStreamEncoderSpec StreamEncoderSpec(TBassStreamingFormat iFormat, TAudioMode iMode, int iSamplerate, int iBitrate,
                                     const std::string& iOptions);
// As StartEncoderProcess, in the program where the spec allows and the MP3
// library takes the channel's format; iProc gets the MP3 bytes either way.
audio::HENCODE StartStreamEncoder(uint32_t iChannel, const TStreamEncoderSpec& iSpec, audio::ENCODEPROC iProc,
                                  void* iUser);
// Stops an encoder of StartStreamEncoder (as audio::EncodeStop). The MP3
// library's last frames, which it holds until told the stream ends, go to
// the encoder's procedure on the calling thread before this returns.
bool StopStreamEncoder(audio::HENCODE iHandle);

}  // namespace skarvel
