/*
 * Merges sections of an ini file into one process-wide option list and answers reads from it, with
 * placeholders replaced. A load computes its result from the file and an environment without
 * touching shared state, then installs options, warnings and environment together under one mutex.
 * Readers take the same mutex, load the default file if nothing has been installed yet, copy out
 * what they need and do further text or path work on that copy. The mutex is not recursive, so
 * code that already holds it must use the functions ending in Locked.
 */
#include "Classes/core/StartOptions.h"
#include "Classes/text/Tools.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "Classes/text/PathTools.h"
#include "Classes/core/Exceptions.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/IniFile.h"

namespace skarvel {

namespace {

// Options, Warnings and Environment belong to the same load and are replaced together. Mutex
// guards all the other fields, Loaded included.
struct TStartOptionsState {
  std::mutex Mutex;
  bool Loaded = false;
  TStartOptionsEnvironment Environment;
  TStringList Options;  // names ignore letter case (the list's default)
  std::vector<std::string> Warnings;
};

// A function-local static is built on first use, so options can be read even while other static
// objects are being initialised.
TStartOptionsState& State() {
  static TStartOptionsState state;
  return state;
}

// For version 5.2, "$MAJORRELEASE/$RELEASE" becomes "5/5.2". The computer name goes in last, so a
// name that happens to contain another placeholder is not expanded again.
std::string Replace(std::string iValue, const TStartOptionsEnvironment& iEnvironment) {
  const std::string major = std::to_string(iEnvironment.Version.Major);
  iValue = ReplaceAll(iValue, "$RELEASE", major + "." + std::to_string(iEnvironment.Version.Minor));
  iValue = ReplaceAll(iValue, "$MAJORRELEASE", major);
  iValue = ReplaceAll(iValue, "$HOSTNAME", iEnvironment.ComputerName);
  return iValue;
}

struct TLoaded {
  TStringList Options;
  std::vector<std::string> Warnings;
};

// Touches no shared state, so it can run with or without the lock. Sections are applied in merge
// order and SetValue overwrites by name: "A=1" in "Default" followed by "A=2" in "All" ends as 2.
TLoaded Compute(const std::string& iFileName, const TStartOptionsEnvironment& iEnvironment) {
  TLoaded result;
  std::error_code ec;
  // The error_code overload does not throw on a file system error; such a path counts as missing
  // and gives an empty result without a warning.
  if (!std::filesystem::exists(iFileName, ec)) return result;
  TIniFile ini;
  try {
    ini.LoadFromFile(iFileName, &result.Warnings);
  } catch (const std::exception& e) {
    // Unreadable counts as missing, but unlike a missing file it is worth a word.
    result.Warnings.push_back(std::string("Cannot read the start options: ") + e.what());
  }
  // The branch comes from the environment's program folder, even when iFileName lies somewhere
  // else.
  const std::string branch = ReadSourceBranch(iEnvironment.ProgramFolder);
  for (const auto& section : GetLocalSettingsSections(iEnvironment.Version, iEnvironment.ComputerName, branch))
    for (const auto& value : ini.ReadSectionValues(section)) result.Options.SetValue(value.Name, value.Value);
  return result;
}

std::string SettingsFileName(const TStartOptionsEnvironment& iEnvironment) {
  return (std::filesystem::path(iEnvironment.ProgramFolder) / LOCAL_SETTINGS_FILE_NAME).string();
}

// The caller must hold the mutex. Loaded is set last, so if a copy throws during the first load,
// the next reader tries again.
void InstallLocked(TStartOptionsState& ioState, const TStartOptionsEnvironment& iEnvironment, const TLoaded& iLoaded) {
  ioState.Environment = iEnvironment;
  ioState.Options.Assign(iLoaded.Options);
  ioState.Warnings = iLoaded.Warnings;
  ioState.Loaded = true;
}

// Takes the lock itself, so it must not be called with the lock held. Its callers finish reading
// the file beforehand, which keeps readers from waiting on the disk.
std::vector<std::string> Install(const TStartOptionsEnvironment& iEnvironment, const TLoaded& iLoaded) {
  auto& state = State();
  std::lock_guard<std::mutex> guard(state.Mutex);
  InstallLocked(state, iEnvironment, iLoaded);
  return iLoaded.Warnings;
}

// Called with the state's lock held; the first reader loads when start-up did not.
void EnsureLoadedLocked(TStartOptionsState& ioState) {
  // The lock stays held through the file access below, so threads that race for the first read
  // wait and the file is loaded once.
  if (ioState.Loaded) return;
  const TStartOptionsEnvironment environment = GetDefaultStartOptionsEnvironment();
  InstallLocked(ioState, environment, Compute(SettingsFileName(environment), environment));
}

// Value and environment copied under one lock, so placeholders are replaced with the environment
// the value was loaded with, even if another load follows.
struct TSnapshot {
  TStartOptionsEnvironment Environment;
  bool Found = false;
  std::string Value;
};

TSnapshot Lookup(const std::string& iName) {
  auto& state = State();
  std::unique_lock<std::mutex> lock(state.Mutex);
  EnsureLoadedLocked(state);
  TSnapshot result;
  result.Environment = state.Environment;
  const int index = state.Options.IndexOfName(iName);
  // Found is kept apart from Value so that a stored empty text is not mistaken for a missing
  // option.
  if (index >= 0) {
    result.Found = true;
    result.Value = state.Options.GetValueFromIndex(index);
  }
  return result;
}

// Expects separators already turned into "/": "C:/A" matches, "C:" and "C:A" do not. The cast is
// needed because isalpha is undefined for negative char values.
bool IsDriveForm(const std::string& iPath) {
  return iPath.size() >= 3 && std::isalpha(static_cast<unsigned char>(iPath[0])) && iPath[1] == ':' && iPath[2] == '/';
}

}  // namespace

TStartOptionsEnvironment GetDefaultStartOptionsEnvironment() {
  return {GetProgramVersion(), GetLocalComputerName(), GetProgramFolder()};
}

std::string ReadSourceBranch(const std::string& iProgramFolder) {
  try {
    std::ifstream file(std::filesystem::path(iProgramFolder) / ".git" / "HEAD", std::ios::binary);
    if (!file) return {};
    // A HEAD file is one short line; never read more than a screenful of whatever lies there.
    std::string line(4096, '\0');
    // A file shorter than the buffer sets the stream's fail state, which is expected here; gcount
    // tells how much arrived.
    file.read(line.data(), static_cast<std::streamsize>(line.size()));
    line.resize(static_cast<size_t>(file.gcount()));
    // Without a line break find_first_of gives npos and the whole text is kept.
    line = line.substr(0, line.find_first_of("\r\n"));
    static const std::string prefix = "ref: refs/heads/";
    // "ref: refs/heads/feature/x" yields "feature/x", slashes included. A bare commit hash lacks
    // the prefix and yields an empty branch.
    if (line.compare(0, prefix.size(), prefix) != 0) return {};
    line.erase(0, prefix.size());
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
  } catch (...) {
    return {};
  }
}

std::vector<std::string> GetLocalSettingsSections(const TProgramVersion& iVersion, const std::string& iComputerName,
                                                  const std::string& iBranch) {
  const std::string major = std::to_string(iVersion.Major);
  const std::string majorMinor = major + "." + std::to_string(iVersion.Minor);
  const std::string product = PRODUCT_NAME;
  std::vector<std::string> sections = {"Default",
                                       "All",
                                       major,
                                       majorMinor,
                                       product,
                                       product + " " + major,
                                       product + " " + majorMinor,
                                       iComputerName};
  // Last in the list, so a branch section overrides even the one for the computer.
  if (!iBranch.empty()) sections.push_back(iBranch);
  return sections;
}

std::vector<std::string> LoadLocalSettings() { return LoadLocalSettings(GetDefaultStartOptionsEnvironment()); }

std::vector<std::string> LoadLocalSettings(const TStartOptionsEnvironment& iEnvironment) {
  return Install(iEnvironment, Compute(SettingsFileName(iEnvironment), iEnvironment));
}

std::vector<std::string> LoadLocalSettingsFromFile(const std::string& iFileName,
                                                   const TStartOptionsEnvironment& iEnvironment) {
  return Install(iEnvironment, Compute(iFileName, iEnvironment));
}

// Installing an empty result still sets Loaded, so later reads see no options instead of loading
// the file.
void ResetLocalSettings(const TStartOptionsEnvironment& iEnvironment) { Install(iEnvironment, TLoaded()); }

std::vector<std::string> GetLocalSettingsWarnings() {
  auto& state = State();
  std::unique_lock<std::mutex> lock(state.Mutex);
  EnsureLoadedLocked(state);
  return state.Warnings;
}

// The clone is made under the lock, so a load on another thread cannot change the list halfway
// through the copy.
IStringsPtr GetStartOptions() {
  auto& state = State();
  std::unique_lock<std::mutex> lock(state.Mutex);
  EnsureLoadedLocked(state);
  return TStringsAdapter::CreateCloned(state.Options);
}

std::string ReplaceLocalSettingPlaceholders(const std::string& iValue) {
  auto& state = State();
  std::unique_lock<std::mutex> lock(state.Mutex);
  EnsureLoadedLocked(state);
  return Replace(iValue, state.Environment);
}

std::string ReadLocalSetting(const std::string& iName, const std::string& iDefault) {
  const TSnapshot found = Lookup(iName);
  return Replace(found.Found ? found.Value : iDefault, found.Environment);
}

std::string ReadLocalSettingFolder(const std::string& iName, const std::string& iDefault) {
  const TSnapshot found = Lookup(iName);
  const std::string value = StoredPathToNative(Replace(found.Found ? found.Value : iDefault, found.Environment));
  // An empty value must leave here, since joined to the program folder below it would turn into
  // that folder.
  if (value.empty()) return value;
  std::filesystem::path path(value);
  // Where drive letters are not part of the path syntax, "C:/A" is not absolute and would land
  // below the program folder without the second test.
  if (!path.is_absolute() && !IsDriveForm(value)) path = std::filesystem::path(found.Environment.ProgramFolder) / path;
  // Normalising is purely textual and needs no existing folder: "data/../cfg" under "/opt/app/"
  // gives "/opt/app/cfg/".
  return IncludeTrailingPathDelimiter(path.lexically_normal().string());
}

std::string GetConfigAlias(const std::string& iCategory) {
  return ReadLocalSetting("ConfigAlias_" + iCategory, iCategory);
}

// Placeholders are replaced before the separators. Unlike ReadLocalSettingFolder, a relative name
// stays relative.
std::string GetConfigRedirect(const std::string& iCategory) {
  return StoredPathToNative(ReadLocalSetting("ConfigRedirect_" + iCategory, ""));
}

}  // namespace skarvel
