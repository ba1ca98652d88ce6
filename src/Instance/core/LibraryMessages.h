#pragma once
// Libraries that write their complaints to standard error by themselves (the
// ALSA library when a sequencer or card cannot be opened, RtMidi's warnings)
// would fill the terminal of a playout started by hand. Once routed here,
// their messages reach only the thread that made the call, which collects
// them while it works and logs them at Debug. A message on a thread that
// collects nothing (a rendering thread) is dropped unformatted: no
// allocation, no lock, no output there.
#include <memory>
#include <string>
#include <vector>

namespace skarvel {

class ISystemLog;

// From now on, for the whole process, the ALSA library's messages go to
// the capture of the calling thread. Idempotent.
void RouteAlsaLibraryMessages();

// Collects this thread's library messages while it lives; captures nest,
// the innermost collects.
class TLibraryMessageCapture {
public:
  TLibraryMessageCapture();
  ~TLibraryMessageCapture();
  TLibraryMessageCapture(const TLibraryMessageCapture&) = delete;
  TLibraryMessageCapture& operator=(const TLibraryMessageCapture&) = delete;

  // The messages collected so far; the capture starts empty again.
  std::vector<std::string> Take();
  // A library's message for the innermost capture of this thread; dropped
  // without one.
  static void Add(const std::string& iText);
  static bool Active();

private:
  TLibraryMessageCapture* fOuter;
  std::vector<std::string> fMessages;
};

// Logs what the capture collected so far at Debug, each line after iPrefix
// ("MIDI: "), and empties it. Nothing without a log.
void LogLibraryMessages(TLibraryMessageCapture& ioCapture, const std::shared_ptr<ISystemLog>& iLog,
                        const std::string& iPrefix);

}  // namespace skarvel
