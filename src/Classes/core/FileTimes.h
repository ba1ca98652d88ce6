#pragma once
// When a file was last written, as the cache keys of stores and imported
// items, the file watchers and the scripts read it. Every reading of a file's
// time goes through here; links are followed, and a file that cannot be
// read answers false and leaves the out value alone.
#include <cstdint>
#include <string>

#include "Classes/core/SkarvelTypes.h"

namespace skarvel {

// Days since 1899-12-30 of the last change, in local time; fractions of a
// second are kept, so that two versions written within one second differ.
bool TryGetFileModificationTime(const std::string& iFilename, TDateTime& oLocalTime);

// The last change as nanoseconds since 1970-01-01 UTC, at the file system's
// own resolution: a stamp that changes whenever the file is written again,
// for noticing a change and for ordering two files by age.
bool TryGetFileChangeStamp(const std::string& iFilename, int64_t& oStamp);

}  // namespace skarvel
