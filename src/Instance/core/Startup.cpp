#include "Instance/core/Startup.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include <unistd.h>

#include "Classes/core/BugReport.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/core/StartOptions.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/IniFile.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/SaveTemporaries.h"
#include "Classes/text/Tools.h"
#include "Instance/core/FreezeWatchdog.h"
#include "Instance/core/StopDeadline.h"
#include "Instance/core/UpdateChecker.h"
#include "Instance/files/FileManager.h"
#include "Instance/services/AudioRouting.h"
#include "Instance/services/SystemLog.h"
#include "Playlist/FileNames.h"

namespace skarvel {

namespace {

// Plain messages of a headless start go to standard error.
void ShowMessage(const std::string& iText) { std::fprintf(stderr, "%s\n", iText.c_str()); }

// A save killed before it renamed its temporary file over the target leaves
// that file behind. In the folders this program saves into, the ones that no
// running save can own are removed; a file of another name never is.
void RemoveLeftoverSaveTemporaries(IInstanceData& iInstance) {
  std::vector<std::string> folders{iInstance.GetRootFolder(), GetConfigFolder(iInstance)};
  for (const TDefaultDirectory kind : {ddSavePlaylist, ddOpenPlaylist, ddSaveHourTemplate, ddCartwallPages,
                                       ddCartwallPresets, ddSchedulerSaveList})
    folders.push_back(GetDefaultDirectory(iInstance.GetConfig(), kind, ""));
  std::vector<std::string> seen, removed;
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    const std::string key = IncludeTrailingPathDelimiter(folder);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(key);
    for (std::string& path : RemoveStaleSaveTemporaries(folder)) removed.push_back(std::move(path));
  }
  if (removed.empty()) return;
  std::string list;
  for (const std::string& path : removed) list += (list.empty() ? "" : ", ") + path;
  if (ISystemLogPtr log = iInstance.GetSystemLog())
    log->Log(lcInfo, "Removed " + std::to_string(removed.size()) +
                         (removed.size() == 1 ? " temporary file" : " temporary files") +
                         " of saves that were cut off: " + list);
}

}  // namespace

namespace {

// The options of every run mode, each with the next argument as its value.
struct TStartOption {
  const char* Name;
  const char* Value;
  const char* Help;
};
constexpr TStartOption START_OPTIONS[] = {
    {"-rootfolder", "DIR", "where the configuration (DIR/config) and the daily logs (DIR/Log) live"},
    {"-mode", "ID", "the run mode (below)"},
    {"-instancename", "NAME", "the instance's name (default: the configured one, else the computer's name)"},
    {"-icontext", "TEXT", "a text that tells this instance's icon from others"},
    {"-sleep", "SECONDS", "waits that long before the start"},
};

const TStartOption* FindStartOption(const std::string& iArgument) {
  for (const auto& option : START_OPTIONS)
    if (iArgument == option.Name) return &option;
  return nullptr;
}

bool IsHelpOption(const std::string& iArgument) {
  return iArgument == "-h" || iArgument == "-help" || iArgument == "--help";
}
bool IsVersionOption(const std::string& iArgument) { return iArgument == "-version" || iArgument == "--version"; }

// "-" alone, or a negative number, reads as a plain argument.
bool LooksLikeOption(const std::string& iArgument) {
  return iArgument.size() > 1 && iArgument[0] == '-' && !std::isdigit(static_cast<unsigned char>(iArgument[1]));
}

// A run mode's own option as typed: its name, or with "--" (the database
// run modes read either).
bool IsRunModeOption(const TRunModeOption& iOption, const std::string& iArgument) {
  return iArgument == iOption.Name || iArgument == "-" + iOption.Name;
}

// The run modes that declare an option, in module order.
std::vector<const TProvidedMainWindow*> RunModesWithOption(const std::string& iArgument) {
  std::vector<const TProvidedMainWindow*> result;
  for (const auto& module : ModuleClasses())
    for (const auto& window : module.Description->MainWindows)
      for (const auto& option : window.Help.Options)
        if (IsRunModeOption(option, iArgument)) {
          result.push_back(&window);
          break;
        }
  return result;
}

// The run modes a program runs, in module order, each once (the first of a
// mode is the one that runs).
std::vector<const TProvidedMainWindow*> RegisteredRunModes() {
  std::vector<const TProvidedMainWindow*> result;
  for (const auto& module : ModuleClasses())
    for (const auto& window : module.Description->MainWindows) {
      bool known = false;
      for (const auto* seen : result) known = known || seen->ID == window.ID;
      if (!known) result.push_back(&window);
    }
  return result;
}

std::string RunModeNames() {
  const TProvidedMainWindow* standard = FindMainWindowClass("");
  std::string names;
  for (const auto* window : RegisteredRunModes())
    names += (names.empty() ? "" : ", ") + window->ID + (window == standard ? " (default)" : "");
  return names;
}

std::string ModeNotAvailable(const std::string& iMode, const TProgramDescription& iProgram) {
  for (const auto& other : iProgram.OtherProgramModes)
    if (other == iMode)
      return "The run mode \"" + iMode + "\" has windows: run " + iProgram.OtherProgram + " -mode " + iMode +
             ".\n" + iProgram.Name + " runs these modes: " + RunModeNames() + ".";
  return "The run mode \"" + iMode + "\" is not available.\n" + iProgram.Name + " runs these modes: " + RunModeNames() +
         ".";
}

TCommandLineCheck CommandLineError(const std::string& iText, const TProgramDescription& iProgram) {
  TCommandLineCheck check;
  check.Action = claError;
  check.Error = iProgram.Name + ": " + iText + "\n\"" + iProgram.Name + " --help\" lists the options.";
  return check;
}

}  // namespace

void ParseCommandLine(const std::vector<std::string>& iArguments, TStartupValues& ioValues) {
  if (!ioValues.Parameters) ioValues.Parameters = TStringsAdapter::Create();
  for (size_t i = 0; i < iArguments.size(); ++i) {
    const std::string& argument = iArguments[i];
    if (!FindStartOption(argument)) {
      ioValues.Parameters->Add(argument);
      continue;
    }
    std::string value = i + 1 < iArguments.size() ? iArguments[++i] : std::string();
    if (argument == "-rootfolder") {
      std::error_code ec;
      ioValues.RootFolder =
          value.empty() ? value : std::filesystem::absolute(std::filesystem::path(value), ec).lexically_normal().string();
    } else if (argument == "-mode") {
      ioValues.RunMode = value;
    } else if (argument == "-instancename") {
      ioValues.InstanceName = value;
    } else if (argument == "-icontext") {
      ioValues.IconText = value;
    } else {
      int32_t seconds = 0;
      ioValues.SleepSeconds = TryStrToInt32(value, seconds) ? seconds : 0;
    }
  }
}

TCommandLineCheck CheckCommandLine(const std::vector<std::string>& iArguments, const std::string& iRunMode,
                                   const TProgramDescription& iProgram) {
  // What each argument is, before anything is judged: a request for help or
  // the version wins over every fault of the rest.
  std::string fault;
  std::vector<std::string> modeOptions, plain;
  for (size_t i = 0; i < iArguments.size(); ++i) {
    const std::string& argument = iArguments[i];
    if (IsHelpOption(argument) || IsVersionOption(argument)) {
      TCommandLineCheck check;
      check.Action = IsHelpOption(argument) ? claHelp : claVersion;
      return check;
    }
    const std::vector<const TProvidedMainWindow*> owners = RunModesWithOption(argument);
    if (const TStartOption* option = FindStartOption(argument)) {
      if (i + 1 >= iArguments.size() && fault.empty())
        fault = "the option " + argument + " needs a value: " + argument + " " + option->Value;
      ++i;
    } else if (!owners.empty()) {
      if (i + 1 >= iArguments.size() && fault.empty()) {
        for (const auto& declared : owners.front()->Help.Options)
          if (IsRunModeOption(declared, argument))
            fault = "the option " + argument + " needs a value: " + argument + " " + declared.Value;
      }
      modeOptions.push_back(argument);
      ++i;
    } else if (LooksLikeOption(argument)) {
      if (fault.empty()) fault = "unknown option \"" + argument + "\"";
    } else {
      plain.push_back(argument);
    }
  }
  if (!fault.empty()) return CommandLineError(fault, iProgram);
  const TProvidedMainWindow* window = FindMainWindowClass(iRunMode);
  if (!window) {
    TCommandLineCheck check;
    check.Action = claError;
    check.Error = ModeNotAvailable(iRunMode, iProgram);
    return check;
  }
  for (const std::string& argument : modeOptions) {
    bool declared = false;
    for (const auto& option : window->Help.Options) declared = declared || IsRunModeOption(option, argument);
    if (declared) continue;
    std::string modes;
    for (const auto* owner : RunModesWithOption(argument)) modes += (modes.empty() ? "" : ", ") + owner->ID;
    return CommandLineError("the option " + argument + " is not used by the run mode " + window->ID + " (only by " +
                                modes + ")",
                            iProgram);
  }
  TCommandLineCheck check;
  if (window->Help.Arguments.empty()) check.Unused = plain;
  return check;
}

std::string CommandLineHelp(const TProgramDescription& iProgram) {
  auto line = [](const std::string& iLeft, const std::string& iRight) {
    std::string text = "  " + iLeft;
    text.resize(std::max<size_t>(text.size() + 2, 24), ' ');
    return text + iRight + "\n";
  };
  std::string text = "Usage: " + iProgram.Name + " [OPTION]...\n" + "Skarvel " +
                     GetProgramVersionString(true, true) +
                     ": radio automation and playout. Without -mode it runs the default run mode.\n\nOptions:\n";
  for (const auto& option : START_OPTIONS) {
    std::string help = option.Help;
    if (std::string(option.Name) == "-rootfolder") help += "; default: " + DefaultRootFolder(GetProgramFolder());
    text += line(std::string(option.Name) + " " + option.Value, help);
  }
  text += line("-h, --help", "shows this help and ends");
  text += line("-version, --version", "shows the version and ends");
  text += "\nRun modes (-mode ID):\n";
  const TProvidedMainWindow* standard = FindMainWindowClass("");
  for (const auto* window : RegisteredRunModes()) {
    text += line(window->ID + (window == standard ? " (default)" : ""), window->Help.Summary);
    for (const auto& option : window->Help.Options) text += line("  " + option.Name + " " + option.Value, option.Help);
    if (!window->Help.Arguments.empty()) text += line("  " + window->Help.Arguments, "");
  }
  for (const auto& mode : iProgram.OtherProgramModes)
    text += line(mode, "run " + iProgram.OtherProgram + " -mode " + mode);
  // What a stop may take at most, whatever the program is doing (a long
  // playlist being read, say); the program's own tests hold it to this.
  text += "\nThe terminal shows the notable steps; the daily log in the root folder's \"Log\" folder holds\n"
          "every entry. SIGTERM or SIGINT (Ctrl+C) stops a run mode that runs until stopped, within " +
          std::to_string(DEFAULT_STOP_SECONDS) +
          " seconds.\nA stop that takes longer (\"StopTimeout\" in [Options] of config/Skarvel.ini) is logged as an\n"
          "error and ends the program with exit status " +
          std::to_string(STOP_OVERRUN_EXIT_CODE) + ".\n";
  return text;
}

std::vector<std::string> SplitCommandLine(const std::string& iCommandLine) {
  std::vector<std::string> result;
  size_t i = 0;
  const size_t n = iCommandLine.size();
  for (;;) {
    while (i < n && IsBlank(iCommandLine[i])) ++i;
    if (i >= n) break;
    std::string argument;
    bool quoted = false;
    while (i < n && (quoted || static_cast<unsigned char>(iCommandLine[i]) > 32)) {
      const char c = iCommandLine[i];
      if (c == '\\') {
        size_t backslashes = 0;
        while (i < n && iCommandLine[i] == '\\') {
          ++backslashes;
          ++i;
        }
        if (i < n && iCommandLine[i] == '"') {
          argument.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) {
            argument += '"';
            ++i;
          }
          // An even run leaves the quote to switch quoting below.
        } else {
          argument.append(backslashes, '\\');
        }
        continue;
      }
      if (c == '"') quoted = !quoted;
      else argument += c;
      ++i;
    }
    result.push_back(argument);
  }
  return result;
}

const TProvidedMainWindow* FindMainWindowClass(const std::string& iMode) {
  const TProvidedMainWindow* best = nullptr;
  int bestPriority = -1;
  for (const auto& module : ModuleClasses())
    for (const auto& window : module.Description->MainWindows) {
      if (!iMode.empty()) {
        if (window.ID == iMode) return &window;
      } else if (window.Priority > bestPriority) {
        best = &window;
        bestPriority = window.Priority;
      }
    }
  return iMode.empty() ? best : nullptr;
}

std::string DefaultRootFolder(const std::string& iProgramFolder) {
  std::string folder = ReadLocalSettingFolder("RootFolder", "");
  if (!folder.empty()) return IncludeTrailingPathDelimiter(folder);
  std::error_code ec;
  if (std::filesystem::is_directory(std::filesystem::path(iProgramFolder) / "config", ec))
    return IncludeTrailingPathDelimiterIfNotEmpty(iProgramFolder);
  return IncludeTrailingPathDelimiterIfNotEmpty(GetSpecialFolder(CSIDL_COMMON_APPDATA)) + PRODUCT_NAME + "/" +
         std::to_string(GetProgramVersion().Major) + ".x/";
}

namespace {

// An integer of the configuration's options; a value below iLeast is logged
// and the default used.
int ReadOptionAtLeast(IInstanceData& iInstance, const char* iName, int iLeast, int iDefault) {
  int value = iDefault;
  if (auto config = iInstance.GetConfig()) value = config->ReadInteger("Skarvel", "Options", iName, iDefault);
  if (value < iLeast) {
    if (auto log = iInstance.GetSystemLog())
      log->Log(lcWarning, std::string(iName) + " " + std::to_string(value) + " is below " + std::to_string(iLeast) +
                              "; " + std::to_string(iDefault) + " is used");
    value = iDefault;
  }
  return value;
}

// The shutdown time of the instance's configuration.
int64_t ReadStopLimitMs(IInstanceData& iInstance) {
  return int64_t(ReadOptionAtLeast(iInstance, "StopTimeout", 1, DEFAULT_STOP_SECONDS)) * 1000;
}

// An overrun stop: the error goes to the log (whose writer also puts it on
// standard error) and, should the writer not take it in time, straight to
// standard error; then the process ends without running anything more.
[[noreturn]] void EndOverrunStop(const std::weak_ptr<ISystemLog>& iLog, int64_t iLimitMs, const std::string& iStage) {
  constexpr int64_t kFlushMs = 2000;
  const std::string text = StopOverrunText(iLimitMs, iStage);
  bool written = false;
  try {
    if (ISystemLogPtr log = iLog.lock()) {
      log->Log(lcError, text);
      if (auto system = std::dynamic_pointer_cast<TSystemLog>(log)) written = system->Flush(kFlushMs);
    }
  } catch (...) {
    // The process ends all the same.
  }
  if (!written) std::fprintf(stderr, "Skarvel: %s\n", text.c_str());
  std::fflush(stderr);
  ::_exit(STOP_OVERRUN_EXIT_CODE);
}

// The process's deadline while a run mode runs.
class TInstalledStopDeadline {
public:
  explicit TInstalledStopDeadline(TStopDeadline& iDeadline) { InstallStopDeadline(&iDeadline); }
  ~TInstalledStopDeadline() { InstallStopDeadline(nullptr); }
  TInstalledStopDeadline(const TInstalledStopDeadline&) = delete;
  TInstalledStopDeadline& operator=(const TInstalledStopDeadline&) = delete;
};

}  // namespace

TBugReportSettings ApplyCrashReporterSettings(IInstanceData& iInstance) {
  constexpr int DEFAULT_FREEZE_TIMEOUT = 60;
  TBugReportSettings settings;
  settings.File = iInstance.GetRootFolder() + "bugreport.txt";
  if (auto config = iInstance.GetConfig()) {
    settings.File = config->ReadString("Skarvel", "Options", "BugReportFile", settings.File);
    settings.AutoSave = config->ReadOnOff("Skarvel", "Options", "AutoSaveBugReport", true);
    settings.AutoSaveIfNotSent = config->ReadOnOff("Skarvel", "Options", "AutoSaveBugReportIfNotSent", true);
  }
  SetFreezeTimeout(ReadOptionAtLeast(iInstance, "FreezeTimeout", 0, DEFAULT_FREEZE_TIMEOUT));
  SetBugReportSettings(settings);
  return settings;
}

int RunProgram(const std::vector<std::string>& iArguments, const TProgramDescription& iProgram) {
  // A file that reaches the size limit (RLIMIT_FSIZE) must fail its write,
  // which every writer handles like a full disk, not end the playout.
  ::signal(SIGXFSZ, SIG_IGN);
  TStartupValues values;
  values.RunMode = ReadLocalSetting("RunMode", "");
  values.Parameters = TStringsAdapter::Create();
  ParseCommandLine(iArguments, values);

  // Nothing is made, waited for or bound before the command line is known good.
  const TCommandLineCheck check = CheckCommandLine(iArguments, values.RunMode, iProgram);
  switch (check.Action) {
    case claHelp:
      std::fputs(CommandLineHelp(iProgram).c_str(), stdout);
      return 0;
    case claVersion:
      std::printf("%s %s\n", PRODUCT_NAME, GetProgramVersionString(true, true).c_str());
      return 0;
    case claError:
      ShowMessage(check.Error);
      return 2;
    case claRun:
      break;
  }
  for (const std::string& argument : check.Unused)
    ShowMessage(iProgram.Name + ": " + argument + " is not used: the run mode " +
                FindMainWindowClass(values.RunMode)->ID + " reads no arguments besides its options");

  if (values.SleepSeconds > 0) {
    if (values.SleepSeconds > INT32_MAX / 1000) {
      ShowMessage("Invalid sleep time: " + std::to_string(values.SleepSeconds));
      return 2;
    }
    Sleep(int64_t(values.SleepSeconds) * 1000);
  }

  values.RootFolder = values.RootFolder.empty() ? DefaultRootFolder(GetProgramFolder())
                                                : IncludeTrailingPathDelimiter(values.RootFolder);
  std::error_code ec;
  std::filesystem::create_directories(values.RootFolder, ec);
  if (ec || !std::filesystem::is_directory(values.RootFolder)) {
    ShowMessage("Fatal: Unable to create root folder " + values.RootFolder);
    return 1;
  }
  const std::string configFolder = values.RootFolder + "config";
  std::filesystem::create_directories(configFolder, ec);
  if (ec || !std::filesystem::is_directory(configFolder)) {
    ShowMessage("Fatal: Unable to create config folder " + configFolder);
    return 1;
  }

  // The user-interface language: the start option "Locale", whose default is
  // "config/GUI.ini" [General] "Locale". Translations come with the GUI.
  TIniFile gui;
  if (std::filesystem::exists(configFolder + "/GUI.ini", ec)) {
    try {
      gui.LoadFromFile(configFolder + "/GUI.ini");
    } catch (const std::exception& e) {
      ShowMessage(e.what());  // the start goes on in the default language
    }
  }
  const std::string locale = ReadLocalSetting("Locale", gui.ReadString("General", "Locale", ""));
  (void)locale;

  // Registered: the command line's check found it.
  const TProvidedMainWindow* window = FindMainWindowClass(values.RunMode);
  std::unique_ptr<TBaseMainWindow> mainWindow =
      window->Create(values.RootFolder, values.RunMode, values.IconText, values.InstanceName);

  // Crash reports go where the configuration says; a freeze of the message
  // thread is reported too. Reports that are not to be saved are only logged.
  IInstanceData& instance = mainWindow->Instance();
  RemoveLeftoverSaveTemporaries(instance);
  const TBugReportSettings reports = ApplyCrashReporterSettings(instance);
  if (reports.SavesReports()) InstallCrashHandler(reports.File);
  RegisterBugReportSection("audio", [&instance] { return FormatAudioAssignmentReport(instance); });
  RegisterBugReportSection("filemanager", [] { return FileManagerCacheReport(); });
  RefreshBugReportSections();
  auto watchdog = std::make_unique<TFreezeWatchdog>(instance, reports.SavesReports() ? reports.File : std::string());
  auto updates = std::make_unique<TUpdateChecker>(instance);
  if (updates->AutomaticChecksEnabled()) updates->CheckInBackground();

  // A stop request (SIGTERM, SIGINT) arms it: from then on the run mode, and
  // everything that ends after it, has the shutdown time to finish.
  const int64_t stopLimitMs = ReadStopLimitMs(instance);
  TStopDeadline deadline(stopLimitMs, [log = std::weak_ptr<ISystemLog>(instance.GetSystemLog()),
                                       stopLimitMs](const std::string& iStage) {
    EndOverrunStop(log, stopLimitMs, iStage);
  });
  int exitCode = 0;
  {
    TInstalledStopDeadline installed(deadline);
    deadline.SetStage("the run mode " + window->ID + " stops");
    mainWindow->Run(values.Parameters);
    exitCode = mainWindow->ExitCode();
    deadline.SetStage("the update check, the freeze watchdog and the instance end");
    updates.reset();
    watchdog.reset();
    UnregisterBugReportSection("audio");
    UnregisterBugReportSection("filemanager");
    mainWindow.reset();
  }
  deadline.Disarm();
  return exitCode;
}

}  // namespace skarvel
