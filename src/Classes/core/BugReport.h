#pragma once
// Crash reports ("bugreport.txt"): a text with the time, the program version,
// the thread, the reason and a symbolised call stack, written atomically; and
// a handler that writes one when the process dies of a fatal signal.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace skarvel {

// The report of the calling thread's current call stack.
std::string BuildBugReport(const std::string& iThreadName, const std::string& iReason);
// The call stack of another running thread (a TSimpleThread, by its full
// name): the thread is sent a real-time signal whose handler records its
// stack. False when no such thread runs or it did not answer within
// iTimeoutMs; oError then says which.
bool CaptureThreadStack(const std::string& iThreadName, int iTimeoutMs, std::vector<void*>& oFrames,
                        uint32_t& oThreadID, std::string& oError);
// The report of that thread's call stack, for a thread that hangs; when the
// stack cannot be taken, the report says why in its place.
std::string BuildThreadBugReport(const std::string& iThreadName, const std::string& iReason, int iTimeoutMs);
// Writes iText atomically; false when that fails, with the reason in oError
// when given.
bool WriteBugReport(const std::string& iFilename, const std::string& iText, std::string* oError = nullptr);

// Where reports go and whether they are saved without asking ("BugReportFile",
// "AutoSaveBugReport" and "AutoSaveBugReportIfNotSent" in the options).
// Nobody is asked and no report is ever sent, so a report is saved when
// either switch is on.
struct TBugReportSettings {
  std::string File;  // empty: the instance's root folder + "bugreport.txt"
  bool AutoSave = true;
  bool AutoSaveIfNotSent = true;
  bool SavesReports() const { return AutoSave || AutoSaveIfNotSent; }
};
void SetBugReportSettings(const TBugReportSettings& iSettings);
TBugReportSettings GetBugReportSettings();
// On SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT writes a report to iFilename,
// then lets the signal take its default action. Calling it again changes the file.
void InstallCrashHandler(const std::string& iFilename);

// Extra sections that every report ends with ("[name]" and the text). The
// crash handler cannot run code, so it writes the texts as they were at the
// last RefreshBugReportSections; reports built in the running program ask the
// providers anew.
void RegisterBugReportSection(const std::string& iName, std::function<std::string()> iProvider);
void UnregisterBugReportSection(const std::string& iName);
void RefreshBugReportSections();

// Seconds the watched message threads may stay unresponsive before a freeze
// report is written; 0 switches freeze detection off. Default 60.
void SetFreezeTimeout(int iSeconds);
int GetFreezeTimeout();

// One line of backtrace_symbols(), "module(symbol+0x1f) [0x...]", with the
// symbol demangled: "symbol+0x1f in module [0x...]".
std::string FormatBacktraceSymbol(const std::string& iSymbol);

}  // namespace skarvel
