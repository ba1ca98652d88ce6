#pragma once
// Program start-up: the command line, the root folder, the run-mode choice
// and the run routine that hands control to the run mode's main window.
#include <string>
#include <vector>

#include "Classes/core/BugReport.h"
#include "Classes/lists/StringsInterface.h"
#include "Instance/core/Modules.h"

namespace skarvel {

struct TStartupValues {
  std::string RunMode;
  std::string RootFolder;  // ends with "/" once decided
  std::string InstanceName;
  std::string IconText;
  int SleepSeconds = 0;
  IStringsPtr Parameters;  // arguments that are no options, in order
};

// Fills the values from the arguments after the program's own name. An option
// takes the next argument as its value, even one beginning with "-"; a
// missing one reads as empty (CheckCommandLine refuses that).
void ParseCommandLine(const std::vector<std::string>& iArguments, TStartupValues& ioValues);

// The program a start runs as, for its help and its messages.
struct TProgramDescription {
  std::string Name = "skarvel";
  // The installation's other program and the run modes that only it offers:
  // a start that asks for one of those names the program to use instead.
  std::string OtherProgram;
  std::vector<std::string> OtherProgramModes;
};

enum TCommandLineAction { claRun, claHelp, claVersion, claError };

struct TCommandLineCheck {
  TCommandLineAction Action = claRun;
  // claError: what is wrong, naming the argument, in one or more lines.
  std::string Error;
  // claRun: arguments that are no options, which the run mode does not read.
  std::vector<std::string> Unused;
};

// Judges a command line before anything starts: "-h", "-help", "--help"
// ask for the help and "-version", "--version" for the version (the first
// of them wins); an option without its value, an option no part of the
// program knows, an option of another run mode than iRunMode's, and a run
// mode that is not registered are errors. Options a run mode declares
// ("-db ID") take the next argument as their value, as the program's own do.
TCommandLineCheck CheckCommandLine(const std::vector<std::string>& iArguments, const std::string& iRunMode,
                                   const TProgramDescription& iProgram);
// The options, the run modes and their options, for standard output.
std::string CommandLineHelp(const TProgramDescription& iProgram);

// Splits a raw command line into arguments: blanks separate, double quotes
// group, backslashes escape quotes as the raw command lines of the original
// platform do.
std::vector<std::string> SplitCommandLine(const std::string& iCommandLine);

// The main window of a run mode: an exact ID, or for the empty ID the mode
// with the highest priority (the first of equal ones; negative never).
const TProvidedMainWindow* FindMainWindowClass(const std::string& iMode);

// The root folder when "-rootfolder" gave none: the start option
// "RootFolder", else the program's folder when it holds "config", else the
// common data folder + "Skarvel/<major>.x". Ends with "/".
std::string DefaultRootFolder(const std::string& iProgramFolder);

// Reads the crash reporter's settings from the instance's configuration
// ("Skarvel", "Options": "BugReportFile" (default the root folder's
// "bugreport.txt"), "AutoSaveBugReport" and "AutoSaveBugReportIfNotSent"
// (default on), "FreezeTimeout" (seconds, default 60)) and makes them the
// process's. A freeze time-out below 0 is refused with a warning and 60 used.
TBugReportSettings ApplyCrashReporterSettings(IInstanceData& iInstance);

// The run routine; returns the process's exit code: 2 for a command line
// that CheckCommandLine refuses, which ends the start before anything (a
// folder, a port, a thread) is made.
int RunProgram(const std::vector<std::string>& iArguments, const TProgramDescription& iProgram = {});

}  // namespace skarvel
