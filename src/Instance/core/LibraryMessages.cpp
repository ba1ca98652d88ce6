/*
 * Messages from the ALSA library are turned into text lines and gathered per thread. A
 * thread-local pointer names the innermost live capture; each capture keeps the one it displaced,
 * so nested captures form a chain. The error handler appends to that innermost capture, and
 * LogLibraryMessages drains a capture into the log.
 */
#include "Instance/core/LibraryMessages.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "Classes/interfaces/SystemLogInterface.h"

namespace skarvel {

namespace {

thread_local TLibraryMessageCapture* tLibraryMessageCapture = nullptr;

// The library's own prefix and form, so a line reads as it would have on the terminal.
void AlsaLibraryMessage(const char* iFile, int iLine, const char* iFunction, int iError, const char* iFormat, ...) {
  if (!TLibraryMessageCapture::Active()) return;
  // vsnprintf cuts a longer text to 511 characters and ends it with a null, so no message overruns
  // the buffer.
  char text[512];
  va_list arguments;
  va_start(arguments, iFormat);
  std::vsnprintf(text, sizeof text, iFormat, arguments);
  va_end(arguments);
  std::string line = std::string("ALSA lib ") + (iFile ? iFile : "?") + ":" + std::to_string(iLine) + ":(" +
                     (iFunction ? iFunction : "?") + ") " + text;
  if (iError != 0) line += std::string(": ") + snd_strerror(iError);
  TLibraryMessageCapture::Add(line);
}

}  // namespace

void RouteAlsaLibraryMessages() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&AlsaLibraryMessage); });
}

// Captures must end in reverse order of their creation and on the creating thread, since the
// destructor puts fOuter back unconditionally.
TLibraryMessageCapture::TLibraryMessageCapture() : fOuter(tLibraryMessageCapture) { tLibraryMessageCapture = this; }

TLibraryMessageCapture::~TLibraryMessageCapture() { tLibraryMessageCapture = fOuter; }

std::vector<std::string> TLibraryMessageCapture::Take() {
  std::vector<std::string> result;
  result.swap(fMessages);
  return result;
}

void TLibraryMessageCapture::Add(const std::string& iText) {
  if (tLibraryMessageCapture) tLibraryMessageCapture->fMessages.push_back(iText);
}

bool TLibraryMessageCapture::Active() { return tLibraryMessageCapture != nullptr; }

void LogLibraryMessages(TLibraryMessageCapture& ioCapture, const std::shared_ptr<ISystemLog>& iLog,
                        const std::string& iPrefix) {
  for (const std::string& line : ioCapture.Take())
    if (iLog) iLog->Log(lcDebug, iPrefix + line);
}

}  // namespace skarvel
