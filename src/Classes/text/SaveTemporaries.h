#pragma once
// The temporary files of atomic saves. A save writes a hidden file beside its
// target, ".<name>.skarvel-<process id>-<6 letters or digits>.tmp", and
// renames it over the target once it is whole. A process killed during a
// save leaves that file behind; a later start removes the ones that no save
// still under way can own.
#include <cstdint>
#include <string>
#include <vector>

namespace skarvel {

// Creates the temporary file for a save of iTarget, beside it and readable by
// its owner alone: its descriptor, or -1 with errno set.
int CreateSaveTemporary(const std::string& iTarget, std::string& oPath);

// Whether iName (without folder) is the name of such a file; its process id in oPid.
bool IsSaveTemporaryName(const std::string& iName, int64_t& oPid);

// Removes from iFolder (not from its subfolders) the temporary files of saves
// that can no longer finish: those of processes that no longer run, and
// those of this process's id written before this process began (an earlier
// process had the id). Never a file of another name, never one of a running
// process. The paths removed.
std::vector<std::string> RemoveStaleSaveTemporaries(const std::string& iFolder);

}  // namespace skarvel
