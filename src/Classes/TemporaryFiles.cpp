/*
 * Builds names for temporary files from a folder, a new GUID and the caller's extension, without
 * creating the file.
 */
#include "Classes/TemporaryFiles.h"

#include <filesystem>

#include "Classes/Tools.h"

namespace skarvel {

namespace {

std::string WithSlash(std::string iFolder) {
  // An empty folder stays empty, as a lone slash would mean the root.
  if (!iFolder.empty() && iFolder.back() != '/') iFolder += '/';
  return iFolder;
}

}  // namespace

TTemporaryFiles::TTemporaryFiles(std::string iFolder) : fFolder(WithSlash(std::move(iFolder))) {}

TTemporaryFiles::TTemporaryFiles() : TTemporaryFiles(std::filesystem::temp_directory_path().string()) {}

std::string TTemporaryFiles::GetTempFilename(const std::string& iExtension) {
  return fFolder + "Skarvel-" + NewGUIDString() + iExtension;
}

}  // namespace skarvel
