#pragma once
// Path texts. Stored paths may come from Windows installations: "\" in them
// is read as a separator; this system writes "/".
#include <string>

namespace skarvel {

inline constexpr char PATH_DELIMITER = '/';

// "/" or "\".
inline bool IsPathDelimiter(char iChar) { return iChar == '/' || iChar == '\\'; }
// Neither rooted ("/" or "\" first) nor with a drive letter ("C:"): a name
// that resolves against some folder. The empty path is not relative.
bool IsRelativeStoredPath(const std::string& iPath);
// "\" read as a separator: the path with this system's separators.
std::string StoredPathToNative(std::string iPath);
// The path ending in a delimiter: "/" added unless it ends in "/" or "\"; an
// empty path becomes "/".
std::string IncludeTrailingPathDelimiter(const std::string& iPath);
// The same, but an empty path (no folder) stays empty.
std::string IncludeTrailingPathDelimiterIfNotEmpty(const std::string& iPath);
// The part after the last "/" or "\".
std::string ExtractFileNameAnySeparator(const std::string& iPath);
// The extension of the file name with its dot; empty when there is none.
std::string ExtractFileExtAnySeparator(const std::string& iPath);
std::string ExtractFileNameWithoutExt(const std::string& iPath);
// iNewPrefix + the rest when iPath begins with iOldPrefix (exact case), else iPath.
std::string ReplacePathPrefix(const std::string& iOldPrefix, const std::string& iNewPrefix, const std::string& iPath);

}  // namespace skarvel
