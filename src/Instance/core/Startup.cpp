#include "Instance/core/Startup.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "Classes/core/BugReport.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/core/StartOptions.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/IniFile.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/Tools.h"
#include "Instance/core/FreezeWatchdog.h"
#include "Instance/core/UpdateChecker.h"
#include "Instance/files/FileManager.h"
#include "Instance/services/AudioRouting.h"

namespace skarvel {

namespace {

// Plain messages of a headless start go to standard error.
void ShowMessage(const std::string& iText) { std::fprintf(stderr, "%s\n", iText.c_str()); }

}  // namespace

void ParseCommandLine(const std::vector<std::string>& iArguments, TStartupValues& ioValues) {
  if (!ioValues.Parameters) ioValues.Parameters = TStringsAdapter::Create();
  for (size_t i = 0; i < iArguments.size(); ++i) {
    const std::string& argument = iArguments[i];
    auto next = [&]() -> std::string { return i + 1 < iArguments.size() ? iArguments[++i] : std::string(); };
    if (argument == "-rootfolder") {
      std::string value = next();
      std::error_code ec;
      ioValues.RootFolder =
          value.empty() ? value : std::filesystem::absolute(std::filesystem::path(value), ec).lexically_normal().string();
    } else if (argument == "-mode") {
      ioValues.RunMode = next();
    } else if (argument == "-instancename") {
      ioValues.InstanceName = next();
    } else if (argument == "-icontext") {
      ioValues.IconText = next();
    } else if (argument == "-sleep") {
      int32_t seconds = 0;
      ioValues.SleepSeconds = TryStrToInt32(next(), seconds) ? seconds : 0;
    } else {
      ioValues.Parameters->Add(argument);
    }
  }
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

TBugReportSettings ApplyCrashReporterSettings(IInstanceData& iInstance) {
  constexpr int DEFAULT_FREEZE_TIMEOUT = 60;
  TBugReportSettings settings;
  settings.File = iInstance.GetRootFolder() + "bugreport.txt";
  int freezeTimeout = DEFAULT_FREEZE_TIMEOUT;
  if (auto config = iInstance.GetConfig()) {
    settings.File = config->ReadString("Skarvel", "Options", "BugReportFile", settings.File);
    settings.AutoSave = config->ReadOnOff("Skarvel", "Options", "AutoSaveBugReport", true);
    settings.AutoSaveIfNotSent = config->ReadOnOff("Skarvel", "Options", "AutoSaveBugReportIfNotSent", true);
    freezeTimeout = config->ReadInteger("Skarvel", "Options", "FreezeTimeout", DEFAULT_FREEZE_TIMEOUT);
  }
  if (freezeTimeout < 0) {
    if (auto log = iInstance.GetSystemLog())
      log->Log(lcWarning, "FreezeTimeout " + std::to_string(freezeTimeout) + " is below 0; " +
                              std::to_string(DEFAULT_FREEZE_TIMEOUT) + " is used");
    freezeTimeout = DEFAULT_FREEZE_TIMEOUT;
  }
  SetFreezeTimeout(freezeTimeout);
  SetBugReportSettings(settings);
  return settings;
}

int RunProgram(const std::vector<std::string>& iArguments) {
  // A file that reaches the size limit (RLIMIT_FSIZE) must fail its write,
  // which every writer handles like a full disk, not end the playout.
  ::signal(SIGXFSZ, SIG_IGN);
  TStartupValues values;
  values.RunMode = ReadLocalSetting("RunMode", "");
  values.Parameters = TStringsAdapter::Create();
  ParseCommandLine(iArguments, values);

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

  const TProvidedMainWindow* window = FindMainWindowClass(values.RunMode);
  if (!window) {
    ShowMessage("The run mode \"" + values.RunMode + "\" is not available.");
    return 1;
  }
  std::unique_ptr<TBaseMainWindow> mainWindow =
      window->Create(values.RootFolder, values.RunMode, values.IconText, values.InstanceName);

  // Crash reports go where the configuration says; a freeze of the message
  // thread is reported too. Reports that are not to be saved are only logged.
  IInstanceData& instance = mainWindow->Instance();
  const TBugReportSettings reports = ApplyCrashReporterSettings(instance);
  if (reports.SavesReports()) InstallCrashHandler(reports.File);
  RegisterBugReportSection("audio", [&instance] { return FormatAudioAssignmentReport(instance); });
  RegisterBugReportSection("filemanager", [] { return FileManagerCacheReport(); });
  RefreshBugReportSections();
  auto watchdog = std::make_unique<TFreezeWatchdog>(instance, reports.SavesReports() ? reports.File : std::string());
  auto updates = std::make_unique<TUpdateChecker>(instance);
  if (updates->AutomaticChecksEnabled()) updates->CheckInBackground();

  mainWindow->Run(values.Parameters);
  const int exitCode = mainWindow->ExitCode();
  updates.reset();
  watchdog.reset();
  UnregisterBugReportSection("audio");
  UnregisterBugReportSection("filemanager");
  mainWindow.reset();
  return exitCode;
}

}  // namespace skarvel
