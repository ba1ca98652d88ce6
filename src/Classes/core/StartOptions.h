#pragma once
// Start options: the options in "LocalSettings.ini" beside the program file,
// which apply before the configuration folder is known. One installation can
// serve several computers, program versions and source branches, so the file's
// sections are merged in a fixed order into one process-wide list:
// "Default", "All", "<major>", "<major>.<minor>", "Skarvel", "Skarvel <major>",
// "Skarvel <major>.<minor>", the computer name, the source branch; a later
// section wins per name, and "Name=" in a later section cancels an earlier value.
#include <string>
#include <vector>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/lists/StringsInterface.h"

namespace skarvel {

inline constexpr const char* LOCAL_SETTINGS_FILE_NAME = "LocalSettings.ini";

// What the merge order and the placeholders depend on.
struct TStartOptionsEnvironment {
  TProgramVersion Version;
  std::string ComputerName;
  // Holds "LocalSettings.ini" and ".git/HEAD"; relative folders in options are
  // taken from here. With a trailing delimiter.
  std::string ProgramFolder;
};
// The running program's: its version, computer name and folder.
TStartOptionsEnvironment GetDefaultStartOptionsEnvironment();

// The branch named by "<folder>.git/HEAD" ("ref: refs/heads/<branch>"); empty
// when the file is missing, unreadable or holds a detached commit.
std::string ReadSourceBranch(const std::string& iProgramFolder);
// The section names in merge order; an empty branch adds no section.
std::vector<std::string> GetLocalSettingsSections(const TProgramVersion& iVersion, const std::string& iComputerName,
                                                  const std::string& iBranch);

// Fill the process-wide start options anew. The file is optional: a missing
// one leaves every option at its default. The result (also kept for
// GetLocalSettingsWarnings) describes every line that was skipped and a file
// that exists but could not be read. The first read of an option loads
// "LocalSettings.ini" beside the program when none of these ran before.
std::vector<std::string> LoadLocalSettings();
std::vector<std::string> LoadLocalSettings(const TStartOptionsEnvironment& iEnvironment);
std::vector<std::string> LoadLocalSettingsFromFile(const std::string& iFileName,
                                                   const TStartOptionsEnvironment& iEnvironment);
// Empty start options on the given environment, as after a start without a file.
void ResetLocalSettings(const TStartOptionsEnvironment& iEnvironment = GetDefaultStartOptionsEnvironment());
std::vector<std::string> GetLocalSettingsWarnings();
// A copy of the merged name=value lines.
IStringsPtr GetStartOptions();

// "$RELEASE" -> "<major>.<minor>", "$MAJORRELEASE" -> "<major>", "$HOSTNAME" ->
// the computer name, in this order, exact letter case.
std::string ReplaceLocalSettingPlaceholders(const std::string& iValue);

// The option's value or iDefault, placeholders replaced in either.
std::string ReadLocalSetting(const std::string& iName, const std::string& iDefault);
// As ReadLocalSetting, as a folder: "\" read as "/", a relative folder taken
// from the program folder, a non-empty result with a trailing delimiter.
// Windows drive forms ("C:\A") are kept as they stand apart from the separator.
std::string ReadLocalSettingFolder(const std::string& iName, const std::string& iDefault);
// "ConfigAlias_" + category: the category whose file is used instead; the
// category itself by default.
std::string GetConfigAlias(const std::string& iCategory);
// "ConfigRedirect_" + category: a complete file name that wins over the alias;
// empty by default. "\" is read as "/".
std::string GetConfigRedirect(const std::string& iCategory);

}  // namespace skarvel
