/*
 * Builds names for temporary files from a folder, a fixed prefix, a new GUID and the caller's
 * extension; it only joins strings and creates no file.
 */
#include "Classes/interfaces/TemporaryFiles.h"

#include <filesystem>

#include "Classes/text/PathTools.h"
#include "Classes/text/Tools.h"

namespace skarvel {

TTemporaryFiles::TTemporaryFiles(std::string iFolder) : fFolder(IncludeTrailingPathDelimiterIfNotEmpty(iFolder)) {}

TTemporaryFiles::TTemporaryFiles() : TTemporaryFiles(std::filesystem::temp_directory_path().string()) {}

std::string TTemporaryFiles::GetTempFilename(const std::string& iExtension) {
  return fFolder + "Skarvel-" + NewGUIDString() + iExtension;
}

}  // namespace skarvel
