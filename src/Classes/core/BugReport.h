#pragma once
// Crash reports ("bugreport.txt"): a text with the time, the program version,
// the thread, the reason and a symbolised call stack, written atomically; and
// a handler that writes one when the process dies of a fatal signal.
#include <functional>
#include <string>

namespace skarvel {

// The report of the calling thread's current call stack.
std::string BuildBugReport(const std::string& iThreadName, const std::string& iReason);
// Writes iText atomically; false when that fails.
bool WriteBugReport(const std::string& iFilename, const std::string& iText);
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
