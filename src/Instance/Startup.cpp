/*
 * Takes the program from its arguments to the end of its main window. RunProgram merges stored
 * settings with the command line, prepares the root and config folders, picks a main window class
 * among the registered modules and creates the window, which brings the instance with it. Crash
 * reporting, the freeze watchdog and the update check are set up after that, because they need the
 * instance or its configuration, and they are taken down before the window. The result is 0 after
 * a normal run, 1 for an unusable folder or run mode and 2 for an invalid sleep time.
 */
#include "Instance/Startup.h"

#include <climits>
#include <cstdio>
#include <filesystem>

#include "Classes/BugReport.h"
#include "Classes/ConfigurationInterface.h"
#include "Classes/IniFile.h"
#include "Classes/InstanceServices.h"
#include "Classes/SkarvelTypes.h"
#include "Classes/StartOptions.h"
#include "Classes/StringsAdapter.h"
#include "Classes/Tools.h"
#include "Instance/AudioRouting.h"
#include "Instance/FileManager.h"
#include "Instance/FreezeWatchdog.h"
#include "Instance/UpdateChecker.h"

namespace skarvel {

namespace {

std::string WithSlash(std::string iFolder) {
  if (!iFolder.empty() && iFolder.back() != '/') iFolder += '/';
  return iFolder;
}

// Plain messages of a headless start go to standard error.
void ShowMessage(const std::string& iText) { std::fprintf(stderr, "%s\n", iText.c_str()); }

}  // namespace

// Overwrites only the values whose option is present, so the caller can fill in defaults
// beforehand. Arguments that are no known option are collected in Parameters in their order.
void ParseCommandLine(const std::vector<std::string>& iArguments, TStartupValues& ioValues) {
  if (!ioValues.Parameters) ioValues.Parameters = TStringsAdapter::Create();
  for (size_t i = 0; i < iArguments.size(); ++i) {
    const std::string& argument = iArguments[i];
    // Moves the loop's own index, so the value is not read again as an argument. It is taken
    // whatever it looks like: "-mode -sleep 5" sets the mode to "-sleep" and leaves "5" as a
    // parameter. At the end of the list the value is empty.
    auto next = [&]() -> std::string { return i + 1 < iArguments.size() ? iArguments[++i] : std::string(); };
    if (argument == "-rootfolder") {
      std::string value = next();
      std::error_code ec;
      // A relative path is fixed against the current folder now. An empty value stays empty, which
      // makes RunProgram use the default folder.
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
      // Text that is no 32-bit number counts as 0, which means no pause.
      ioValues.SleepSeconds = TryStrToInt32(next(), seconds) ? seconds : 0;
    } else {
      ioValues.Parameters->Add(argument);
    }
  }
}

// Splits at blanks and control characters outside quotes. Quotes only switch the splitting off and
// are removed, so "" yields an empty argument, and a missing closing quote extends the argument to
// the end of the text.
std::vector<std::string> SplitCommandLine(const std::string& iCommandLine) {
  std::vector<std::string> result;
  size_t i = 0;
  const size_t n = iCommandLine.size();
  for (;;) {
    while (i < n && static_cast<unsigned char>(iCommandLine[i]) <= 32) ++i;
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
        // Backslashes are special only before a quote, where each pair stands for one: \\" gives
        // one backslash and then switches quoting, while \" gives a plain quote character.
        // Elsewhere, as in C:\Data, they are kept as they are.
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

// With a mode, returns the first window class whose ID matches exactly, or null; an unknown mode
// does not fall back to the default. Without one, the highest priority wins, the first found keeps
// a tie, and priorities below 0 are not chosen. The result points into the module descriptions and
// must not be deleted.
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

// The stored setting comes first, then the program's own folder if it contains "config", and last
// a folder in the common application data named after the major version, such as "7.x/" for major
// version 7.
std::string DefaultRootFolder(const std::string& iProgramFolder) {
  std::string folder = ReadLocalSettingFolder("RootFolder", "");
  if (!folder.empty()) return WithSlash(folder);
  std::error_code ec;
  if (std::filesystem::is_directory(std::filesystem::path(iProgramFolder) / "config", ec))
    return WithSlash(iProgramFolder);
  return WithSlash(GetSpecialFolder(CSIDL_COMMON_APPDATA)) + PRODUCT_NAME + "/" +
         std::to_string(GetProgramVersion().Major) + ".x/";
}

int RunProgram(const std::vector<std::string>& iArguments) {
  TStartupValues values;
  // Set before the command line is parsed, so that "-mode" overrides it.
  values.RunMode = ReadLocalSetting("RunMode", "");
  values.Parameters = TStringsAdapter::Create();
  ParseCommandLine(iArguments, values);

  if (values.SleepSeconds > 0) {
    // Keeps the milliseconds within 32 bits: 2147483 seconds are accepted, 2147484 are refused.
    if (values.SleepSeconds > INT32_MAX / 1000) {
      ShowMessage("Invalid sleep time: " + std::to_string(values.SleepSeconds));
      return 2;
    }
    Sleep(int64_t(values.SleepSeconds) * 1000);
  }

  values.RootFolder = values.RootFolder.empty() ? DefaultRootFolder(GetProgramFolder()) : WithSlash(values.RootFolder);
  std::error_code ec;
  std::filesystem::create_directories(values.RootFolder, ec);
  // An existing folder is no error for create_directories; the second test makes sure that the
  // path really is a folder.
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
  // Tested before the window is created, so a wrong mode ends the start without an instance.
  if (!window) {
    ShowMessage("The run mode \"" + values.RunMode + "\" is not available.");
    return 1;
  }
  std::unique_ptr<TBaseMainWindow> mainWindow =
      window->Create(values.RootFolder, values.RunMode, values.IconText, values.InstanceName);

  // Crash reports go where the configuration says; a freeze of the message
  // thread is reported too.
  IInstanceData& instance = mainWindow->Instance();
  std::string reportFile = values.RootFolder + "bugreport.txt";
  bool autoSave = true;
  if (auto config = instance.GetConfig()) {
    reportFile = config->ReadString("Skarvel", "Options", "BugReportFile", reportFile);
    autoSave = config->ReadOnOff("Skarvel", "Options", "AutoSaveBugReport", true);
    const int freezeTimeout = config->ReadInteger("Skarvel", "Options", "FreezeTimeout", 60);
    // A negative timeout is replaced by 60 and logged; 0 is passed on unchanged.
    if (freezeTimeout < 0) {
      if (auto log = instance.GetSystemLog())
        log->Log(lcWarning, "FreezeTimeout " + std::to_string(freezeTimeout) + " is below 0; 60 is used");
      SetFreezeTimeout(60);
    } else {
      SetFreezeTimeout(freezeTimeout);
    }
  }
  InstallCrashHandler(reportFile);
  RegisterBugReportSection("audio", [&instance] { return FormatAudioAssignmentReport(instance); });
  RegisterBugReportSection("filemanager", [] { return FileManagerCacheReport(); });
  RefreshBugReportSections();
  auto watchdog = std::make_unique<TFreezeWatchdog>(instance, autoSave ? reportFile : std::string());
  auto updates = std::make_unique<TUpdateChecker>(instance);
  if (updates->AutomaticChecksEnabled()) updates->CheckInBackground();

  mainWindow->Run(values.Parameters);
  // Taken down in reverse order of creation, then the report sections, and the window last,
  // because the "audio" section would otherwise read an instance that no longer exists.
  updates.reset();
  watchdog.reset();
  UnregisterBugReportSection("audio");
  UnregisterBugReportSection("filemanager");
  mainWindow.reset();
  return 0;
}

}  // namespace skarvel
