#pragma once
// When a file was last written, as the cache keys of stores and imported
// items read it.
#include <string>

#include "Classes/core/SkarvelTypes.h"

namespace skarvel {

// Days since 1899-12-30 of the last change, in local time, links followed;
// fractions of a second are kept, so that two versions written within one
// second differ.
bool TryGetFileModificationTime(const std::string& iFilename, TDateTime& oLocalTime);

}  // namespace skarvel
