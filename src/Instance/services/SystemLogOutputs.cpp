/*
 * Carries system-log entries to text files, the system journal and e-mail. Log only queues an
 * entry; the output's worker takes it through ProcessEntry, which copies the settings under the
 * object's lock, applies the category and text filters and then calls the subclass's WriteEntry
 * without the lock. A standard exception from WriteEntry becomes a local-only entry in the system
 * log. What WriteEntry relies on has to be in place before the worker starts and stay until it has
 * ended, which fixes the order of steps in DoTurnOn and DoTurnOff. File names are built from the
 * entry's own time by ExpandTimePlaceholders.
 */
#include "Instance/services/SystemLogOutputs.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/Tools.h"
#include "Mail/ConfiguredEmail.h"

namespace skarvel {

namespace {

std::string Padded(int64_t iValue, int iWidth) { return IntToStrZeroPadded(iWidth, iValue); }

// A missing or non-numeric parameter gives width 1, so week 5 becomes "5" for "%w" and "05" for
// "%w{2}".
int WidthOf(const std::string& iParameter) {
  int32_t width;
  return !iParameter.empty() && TryStrToInt32(iParameter, width) ? width : 1;
}

std::string ExpandTimeCode(char iCode, const std::string& iParameter, TDateTime iTime) {
  const TDateTimeParts p = DecodeDateTime(iTime);
  switch (iCode) {
    case 'Y': return Padded(p.Year, 4);
    case 'y': return Padded(p.Year % 100, 2);
    case 'M': return Padded(p.Month, 2);
    case 'D': return Padded(p.Day, 2);
    case 'h': return Padded(p.Hour, 2);
    case 'm': return Padded(p.Minute, 2);
    case 's': return Padded(p.Second, 2);
    case 'w': return Padded(ISOWeek(iTime), WidthOf(iParameter));
    case 'W': {
      const int week = ISOWeek(iTime);
      // The year that the ISO week belongs to, which near New Year can differ from the calendar
      // year: 2027-01-01 lies in week 53 of 2026 and gives 2026, while 2024-12-30 lies in week 1
      // of 2025 and gives 2025.
      int year = p.Year;
      if (week >= 52 && p.Month == 1) --year;
      else if (week == 1 && p.Month == 12) ++year;
      return Padded(year, WidthOf(iParameter));
    }
    case 'T': {
      // "hh:nn+30": the time moved by that many seconds.
      std::string format = iParameter;
      TDateTime time = iTime;
      // Only a last sign followed by nothing but digits is an offset. "yyyy-mm-dd" therefore stays
      // whole, because "dd" follows its last "-", while "hh:nn-90" is cut to "hh:nn" and the time
      // moves back 90 seconds.
      const size_t sign = format.find_last_of("+-");
      if (sign != std::string::npos && sign + 1 < format.size() &&
          format.find_first_not_of("0123456789", sign + 1) == std::string::npos) {
        const double seconds = std::stod(format.substr(sign + 1));
        // A TDateTime counts in days, hence the division by the 86400 seconds of a day.
        time += (format[sign] == '+' ? seconds : -seconds) / 86400.0;
        format.resize(sign);
      }
      return FormatDateTimeEx(format, false, time);
    }
    case 't': return "\t";
    case 'r': return "\r";
    case 'n': return "\n";
    case 'x': return GetLocalComputerName();
    case '%': return "%";
    default: return {};
  }
}

}  // namespace

// Goes through the text once; i marks the start of what is not yet copied. Inserted values are not
// scanned again, so the "%" that "%%" yields cannot start another code.
std::string ExpandTimePlaceholders(const std::string& iText, TDateTime iTime) {
  std::string result;
  size_t i = 0;
  while (i < iText.size()) {
    const size_t percent = iText.find('%', i);
    if (percent == std::string::npos) break;
    size_t at = percent + 1;
    // "%^" before a code puts its value in upper case, as in "%^x" for the computer name.
    const bool upper = at < iText.size() && iText[at] == '^';
    if (upper) ++at;
    if (at >= iText.size() || IsWhiteSpaceASCII(iText[at])) {
      // A "%" before a blank or at the end is text.
      result.append(iText, i, at - i);
      // Scanning resumes at the blank itself: "100% done" first copies "100%", and " done" follows
      // as ordinary text.
      i = at;
      continue;
    }
    const char code = iText[at++];
    std::string parameter;
    if (at < iText.size() && iText[at] == '{') {
      // Without a closing "}" the parameter stays empty and the "{" is kept as ordinary text after
      // the value.
      const size_t close = iText.find('}', at + 1);
      if (close != std::string::npos) {
        parameter = iText.substr(at + 1, close - at - 1);
        at = close + 1;
      }
    }
    std::string value = ExpandTimeCode(code, parameter, iTime);
    if (upper) value = UpperCaseASCII(value);
    result.append(iText, i, percent - i);
    result += value;
    i = at;
  }
  result.append(iText, i, std::string::npos);
  return result;
}

// ---------------------------------------------------------------- TBaseSystemLogInterface

void TBaseSystemLogInterface::Log(const TSystemLogEntry& iEntry) {
  // The lock keeps DoTurnOff from destroying the queue between the test and the Enqueue.
  TReadScope read(*this);
  // The queue exists exactly while the output is active and enabled.
  if (fWorkerQueue) fWorkerQueue->Enqueue(iEntry);
}

void TBaseSystemLogInterface::DoTurnOn() {
  TConfigObject::DoTurnOn();
  // The queue is stored in fWorkerQueue only once it has its handler and has started, so if a step
  // before that raises, the output is left without a queue. The handler holds a bare this: the
  // queue must be gone before the object is.
  auto queue = std::make_unique<TAsyncQueue<TSystemLogEntry>>(true, GetObjectClassDescription() + " Worker");
  queue->SetOnProcessItem([this](const TSystemLogEntry& iEntry, bool& ioHandled) {
    ProcessEntry(iEntry);
    ioHandled = true;  // an output never retries an entry
  });
  queue->Start();
  fWorkerQueue = std::move(queue);
}

void TBaseSystemLogInterface::DoTurnOff() {
  TConfigObject::DoTurnOff();
  // Waits for an entry being written; entries still queued are dropped.
  fWorkerQueue.reset();
}

// Settings are read when the entry is processed, not when it was queued, so a change also affects
// entries still waiting. The lock is held just for the copying; a slow write then blocks neither
// setters nor callers of Log.
void TBaseSystemLogInterface::ProcessEntry(const TSystemLogEntry& iEntry) {
  // Turning off holds the lock while it waits for this thread: give up
  // rather than wait for a lock that comes back only after we ended.
  TSimpleThread* self = TSimpleThread::Current();
  // Waiting in short steps lets the worker notice between attempts that it has been told to end;
  // the entry is then dropped.
  while (!Mutex().LockWithTimeout(20))
    if (!self || self->Terminated()) return;
  std::string mustMatch, mustNotMatch;
  bool inCategories;
  // Copying strings and CaptureSettings can raise, so the lock is released on both ways out.
  try {
    inCategories = fCategories.Contains(iEntry.LogLevel);
    mustMatch = fMustMatch;
    mustNotMatch = fMustNotMatch;
    CaptureSettings();
  } catch (...) {
    EndRead();
    throw;
  }
  EndRead();
  if (!inCategories || !Passes(iEntry, mustMatch, mustNotMatch)) return;
  try {
    WriteEntry(iEntry);
  } catch (const std::exception& e) {
    LogError(e.what());
  }
}

// An empty expression filters nothing. One that does not compile counts as no match, with opposite
// effects: as iMustMatch it holds back every entry, as iMustNotMatch it holds back none.
bool TBaseSystemLogInterface::Passes(const TSystemLogEntry& iEntry, const std::string& iMustMatch,
                                     const std::string& iMustNotMatch) {
  // An expression that does not compile matches nothing; it is reported once.
  auto matches = [&](const std::string& iPattern) {
    try {
      return IsRegExMatch(iPattern, iEntry.LogMessage);
    } catch (const std::exception& e) {
      // Just the last reported expression is remembered, so a different bad one gets its own
      // report.
      if (fReportedBadPattern != iPattern) {
        fReportedBadPattern = iPattern;
        LogError(e.what());
      }
      return false;
    }
  };
  if (!iMustMatch.empty() && !matches(iMustMatch)) return false;
  if (!iMustNotMatch.empty() && matches(iMustNotMatch)) return false;
  return true;
}

void TBaseSystemLogInterface::LogError(const std::string& iMessage) {
  // Local only: it never comes back to an output, so it cannot loop.
  try {
    // Called from catch handlers on the worker, so a failure to log is swallowed here instead of
    // leaving ProcessEntry.
    if (auto log = Instance().GetSystemLog()) log->Log(lcError, iMessage, nullptr, true);
  } catch (...) {
  }
}

std::string TBaseSystemLogInterface::ExpandEntryText(const std::string& iText, const TSystemLogEntry& iEntry) {
  std::string result = ReplaceAll(iText, "$LEVEL", TEnum<TLogCategory>::ToCaption(iEntry.LogLevel));
  result = ReplaceAll(result, "$TIME", FormatDateTimeText("yyyy-mm-dd hh:nn:ss", iEntry.Timestamp));
  return ReplaceAll(result, "$MESSAGE", iEntry.LogMessage);
}

// ---------------------------------------------------------------- TFileSystemLogInterface

std::string TFileSystemLogInterface::DoGetCaption() {
  const std::string folder = StoredPathToNative(fOutputFolder);
  return GetObjectClassDescription() + " (" + IncludeTrailingPathDelimiterIfNotEmpty(folder) + fFilenameFormat + ")";
}

void TFileSystemLogInterface::CaptureSettings() {
  fWorkerFolder = fOutputFolder;
  fWorkerFormat = fFilenameFormat;
}

// Opens, appends and closes for each entry. The name follows the entry's timestamp, not the clock:
// an entry queued just before midnight still lands in the file of its own day.
void TFileSystemLogInterface::WriteEntry(const TSystemLogEntry& iEntry) {
  const std::string folder =
      IncludeTrailingPathDelimiterIfNotEmpty(StoredPathToNative(fWorkerFolder.empty() ? Instance().GetRootFolder()
                                                                                       : fWorkerFolder));
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // An existing folder is no error, which is why the error code is tested and not the function's
  // result.
  if (error) throw EFileError("Cannot create folder \"" + folder + "\". " + error.message());
  // The folder exists before the expansion: placeholders belong in the file-name format.
  const std::string filename = ExpandTimePlaceholders(folder + StoredPathToNative(fWorkerFormat), iEntry.Timestamp);
  const std::string line = FormatDateTimeText("yyyy-mm-dd hh:nn:ss", iEntry.Timestamp) + "\t" +
                           TEnum<TLogCategory>::ToCaption(iEntry.LogLevel) + "\t" + iEntry.LogMessage + "\r\n";
  // O_APPEND puts each write at the current end of the file, even when another process appends
  // too; O_CLOEXEC keeps the descriptor out of programs this process starts.
  const int file = ::open(filename.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (file < 0) throw EFileError("Cannot open file \"" + filename + "\". " + std::strerror(errno));
  size_t written = 0;
  while (written < line.size()) {
    // write may take only part of the line: if 60 of 100 bytes went out, the next round sends the
    // 40 from offset 60. A call interrupted by a signal is repeated.
    const ssize_t n = ::write(file, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, because close may overwrite errno.
      const int code = errno;
      ::close(file);
      throw EFileError("Error writing file \"" + filename + "\". " + std::strerror(code));
    }
    written += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (::close(file) != 0) throw EFileError("Error writing file \"" + filename + "\". " + std::strerror(errno));
}

// ---------------------------------------------------------------- TEventLogSystemLogInterface

namespace {

// Guards gJournalSink, which an output copies when it turns on; replacing the sink leaves outputs
// already on with their copy.
std::mutex gJournalSinkMutex;
TSystemJournalSink gJournalSink;

// The first call fixes the source for the whole process; a different iSource in a later call has
// no effect. The text goes through "%s" so that a "%" in a message is not read as a format.
void WriteToSyslog(const std::string& iSource, int iPriority, const std::string& iText) {
  // openlog keeps the pointer: the source lives as long as the process.
  static const std::string source = iSource;
  static std::once_flag opened;
  std::call_once(opened, [] { ::openlog(source.c_str(), LOG_PID, LOG_USER); });
  ::syslog(LOG_USER | iPriority, "%s", iText.c_str());
}

}  // namespace

void SetSystemJournalSink(TSystemJournalSink iSink) {
  std::lock_guard<std::mutex> guard(gJournalSinkMutex);
  gJournalSink = std::move(iSink);
}

int TEventLogSystemLogInterface::JournalPriority(TLogCategory iCategory) {
  switch (iCategory) {
    case lcError: return LOG_ERR;
    case lcWarning: return LOG_WARNING;
    default: return LOG_INFO;
  }
}

void TEventLogSystemLogInterface::DoTurnOn() {
  {
    std::lock_guard<std::mutex> guard(gJournalSinkMutex);
    // Set before the base class starts the worker, since WriteEntry calls it without a lock or a
    // null test.
    fEventLogger = gJournalSink ? gJournalSink : TSystemJournalSink(&WriteToSyslog);
  }
  TBaseSystemLogInterface::DoTurnOn();
}

void TEventLogSystemLogInterface::DoTurnOff() {
  // The base class goes first: it waits for the entry being written, which may still be using
  // fEventLogger.
  TBaseSystemLogInterface::DoTurnOff();
  fEventLogger = nullptr;
}

void TEventLogSystemLogInterface::WriteEntry(const TSystemLogEntry& iEntry) {
  // The same compact, ASCII-only JSON object as a line of the daily file.
  fEventLogger(PRODUCT_NAME, JournalPriority(iEntry.LogLevel), SaveSystemLogEntry(iEntry)->AsJSon(false, true));
}

// ---------------------------------------------------------------- TEmailSystemLogInterface

void TEmailSystemLogInterface::CaptureSettings() {
  fWorkerRecipient = fRecipient;
  fWorkerSubject = fSubject;
  fWorkerBody = fBody;
}

void TEmailSystemLogInterface::WriteEntry(const TSystemLogEntry& iEntry) {
  // An empty recipient means the default recipient of the SMTP settings.
  // The mail client's error texts never hold the password.
  SendConfiguredEmail(Instance(), fWorkerRecipient, ExpandEntryText(fWorkerSubject, iEntry),
                      ExpandEntryText(fWorkerBody, iEntry));
}

// ---------------------------------------------------------------- list and registration

ISystemLogInterfacePtr TSystemLogInterfaceList::GetItem(int iIndex) {
  // ISystemLogInterface derives virtually from IConfigObject, so only a dynamic cast can get down
  // to it; the result is null for an item that does not implement it.
  return std::dynamic_pointer_cast<ISystemLogInterface>(TConfigObjectList::GetItem(iIndex));
}

// All are registered under the common interface's IID rather than their own; a further kind of
// output needs its line here too.
void RegisterSystemLogInterfaceClasses(TFactoryRegistry& iRegistry) {
  iRegistry.RegisterClass<TFileSystemLogInterface>(ISystemLogInterface::IID);
  iRegistry.RegisterClass<TEventLogSystemLogInterface>(ISystemLogInterface::IID);
  iRegistry.RegisterClass<TEmailSystemLogInterface>(ISystemLogInterface::IID);
}

}  // namespace skarvel
