#pragma once
// Backups of the configuration as a ZIP file: "config/*" (files of that
// folder only, hidden ones too), then "standard*.skt" and "standard*.ske" of
// the root folder, each entry deflated and named by its path below the root
// folder with "/". The archive is written to a temporary file and renamed.
#include <string>
#include <vector>

#include "Classes/core/SkarvelTypes.h"

namespace skarvel {

// "config-YYYYMMDDhhnnss.zip" for the local time given.
std::string DefaultConfigBackupName(TDateTime iNow);
// The entry names a backup of the root folder holds, in archive order.
std::vector<std::string> CollectConfigBackupEntries(const std::string& iRootFolder);
// Replaces iArchive only when the whole archive was written.
void WriteConfigBackup(const std::string& iRootFolder, const std::string& iArchive);
// The archive's entry names; EInOutError-like exceptions for an archive that
// cannot be read.
std::vector<std::string> ReadConfigBackupEntries(const std::string& iArchive);
// Extracts every entry below the root folder, overwriting files. An entry
// whose name leaves the root folder (absolute, "..", a drive) refuses the
// whole archive before anything is written. The names extracted.
std::vector<std::string> RestoreConfigBackup(const std::string& iArchive, const std::string& iRootFolder);

}  // namespace skarvel
