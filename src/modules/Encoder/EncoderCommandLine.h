#pragma once
// The command lines of the outside encoder programs that the streaming
// connections run, and the argument vector each is started from: the line is
// split into words by the encoder layer's rules, never handed to a shell, so
// encoder options from the settings cannot start anything else.
#include <string>

#include "Classes/interfaces/EncoderInterfaces.h"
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

}  // namespace skarvel
