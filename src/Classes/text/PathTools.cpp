#include "Classes/text/PathTools.h"

#include <algorithm>

namespace skarvel {

bool IsRelativeStoredPath(const std::string& iPath) {
  if (iPath.empty() || IsPathDelimiter(iPath[0])) return false;
  const char drive = iPath[0];
  const bool letter = (drive >= 'a' && drive <= 'z') || (drive >= 'A' && drive <= 'Z');
  return !(letter && iPath.size() >= 2 && iPath[1] == ':');
}

std::string StoredPathToNative(std::string iPath) {
  std::replace(iPath.begin(), iPath.end(), '\\', PATH_DELIMITER);
  return iPath;
}

std::string IncludeTrailingPathDelimiter(const std::string& iPath) {
  return !iPath.empty() && IsPathDelimiter(iPath.back()) ? iPath : iPath + PATH_DELIMITER;
}

std::string IncludeTrailingPathDelimiterIfNotEmpty(const std::string& iPath) {
  return iPath.empty() ? iPath : IncludeTrailingPathDelimiter(iPath);
}

std::string ExtractFileNameAnySeparator(const std::string& iPath) {
  const size_t separator = iPath.find_last_of("/\\");
  return separator == std::string::npos ? iPath : iPath.substr(separator + 1);
}

std::string ExtractFileExtAnySeparator(const std::string& iPath) {
  const std::string name = ExtractFileNameAnySeparator(iPath);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ExtractFileNameWithoutExt(const std::string& iPath) {
  const std::string name = ExtractFileNameAnySeparator(iPath);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ReplacePathPrefix(const std::string& iOldPrefix, const std::string& iNewPrefix, const std::string& iPath) {
  if (iPath.compare(0, iOldPrefix.size(), iOldPrefix) != 0) return iPath;
  return iNewPrefix + iPath.substr(iOldPrefix.size());
}

}  // namespace skarvel
