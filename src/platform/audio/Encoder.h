#pragma once
// Encoders on channels. An encoder takes what its channel renders (after the
// channel's DSPs) and hands it, 16-bit integer or 32-bit float, to an outside
// encoder program on its standard input or to our own WAV writer. The program
// is started from an argument vector, never through a shell. The encoder's
// output goes to a file, or to a procedure ("-" as the program's output).
//
// Data passes through a ring to the encoder's own thread ("AudioEncoder"),
// which writes to the program and reads what it gives back. A renderer that
// finds the ring full never waits (what does not fit is lost); any other
// thread (ChannelGetData of a decoding channel) waits for room, at most
// ENCODE_STALL_MS on the clock. An encoder that dies, refuses data or ends
// with an error is reported by EncodeIsActive, EncodeStop and
// EncodeGetFailure; nothing waits for it without bound.
#include <string>
#include <vector>

#include "platform/audio/AudioLibrary.h"

namespace skarvel::audio {

using HENCODE = DWORD;

// Encoder flags.
constexpr DWORD ENCODE_NOHEAD = 1;        // raw samples, no WAV header (programs always get raw samples)
constexpr DWORD ENCODE_FP_16BIT = 4;      // 16-bit integer samples, else 32-bit float
constexpr DWORD ENCODE_PAUSE = 32;        // starts paused
constexpr DWORD ENCODE_PCM = 64;          // our WAV writer instead of a program
constexpr DWORD ENCODE_RF64 = 128;        // with ENCODE_PCM: RF64 from the start
constexpr DWORD ENCODE_AUTOFREE = 0x40000;  // ends (EncodeStop) when its channel is freed
// A file encoder that fails (a full disk, a program that died) keeps what it
// wrote so far under the file's name instead of dropping it: for recordings,
// where the part already recorded cannot be made again.
constexpr DWORD ENCODE_KEEP_PARTIAL = 0x80000;

// Milliseconds a thread feeding an encoder waits for the program to take data.
constexpr int ENCODE_STALL_MS = 30000;

// Output of an encoder; runs on the encoder's thread.
using ENCODEPROC = void (*)(HENCODE iHandle, DWORD iChannel, const void* iBuffer, DWORD iLength, void* iUser);
// Told once when an encoder ends by itself (its limit reached, or it failed),
// never for EncodeStop; runs on the encoder's thread.
using ENCODENOTIFYPROC = void (*)(HENCODE iHandle, void* iUser);

struct EncodeCommand {
  // The program (looked up on PATH) and its arguments, each passed as it is.
  // With ENCODE_PCM: the WAV file, or nothing for output to the procedure only.
  std::vector<std::string> Args;
  // The argument that names the program's output file: the program writes
  // under a temporary name beside it, and the file takes its name only when
  // the program ended cleanly. -1: none (output on its standard output).
  int OutputArg = -1;
};

// Starts an encoder on a channel. iLimit: bytes of input after which the
// encoder finishes by itself (0: none). Fails with ERROR_FILEOPEN when the
// program cannot be started or the file not created, ERROR_HANDLE for an
// unknown channel, ERROR_ILLPARAM for an empty command.
HENCODE EncodeStart(DWORD iChannel, const EncodeCommand& iCommand, DWORD iFlags, ENCODEPROC iProc, void* iUser,
                    QWORD iLimit = 0);
// Ends the input, waits for the encoder to finish (killing a program that
// has not ended within ENCODE_STALL_MS on the clock) and frees the handle.
// False (ERROR_CREATE) when the encoder failed: the file is then not written.
bool EncodeStop(HENCODE iHandle);
// ACTIVE_PLAYING, ACTIVE_PAUSED, or ACTIVE_STOPPED once it failed or
// finished (the limit reached); (DWORD)-1 with ERROR_HANDLE when unknown.
DWORD EncodeIsActive(HENCODE iHandle);
bool EncodeSetPaused(HENCODE iHandle, bool iPaused);
// Why an encoder failed (empty while it works): the program's exit and the
// last lines it wrote to its standard error.
std::string EncodeGetFailure(HENCODE iHandle);
// The failure text of the last EncodeStart or EncodeStop on this thread.
std::string EncodeLastFailure();
// Bytes of input the encoder took so far (in its input format: 16-bit or
// float samples); (QWORD)-1 with ERROR_HANDLE when unknown.
QWORD EncodeGetCount(HENCODE iHandle);
// Hands float samples of the channel's format to the encoder directly, also
// while it is paused (silence between takes). Not from a render callback of
// the encoder's own channel; waits for a block of the channel under way.
bool EncodeWrite(HENCODE iHandle, const void* iBuffer, DWORD iLength);
// Installs (or with nullptr removes) the end notification. An encoder that
// ended before it was installed is told at once, on the calling thread.
bool EncodeSetNotify(HENCODE iHandle, ENCODENOTIFYPROC iProc, void* iUser);

// Words of a command line as encoder option texts write them: blanks
// separate, double or single quotes group, a backslash outside single quotes
// takes the next character as it is. Nothing else is special: no variables,
// command substitution, globbing or redirection. False on an open quote.
bool EncodeSplitCommandLine(const std::string& iText, std::vector<std::string>& oWords);

}  // namespace skarvel::audio
