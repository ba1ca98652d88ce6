/*
 * Builds, checks and takes apart file names for the playlist code, and does the file system work
 * around them: wildcard search, reading whole files, copying. Searches run as a chain: the audio
 * search narrows the general one, which tests names with the wildcard matcher. Names made from
 * item data are cleaned of path separators and other unsafe characters before use as a file name.
 * No state is kept here, but results depend on two process-wide settings, the C locale for letter
 * case and the current directory for relative names, and one function changes the latter. Lookups
 * mostly report failure by a return value, while functions that must deliver a result raise.
 */
#include "Playlist/FileNames.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"

#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/SaveTemporaries.h"
#include "Classes/text/Utf8.h"
#include "Playlist/PlaceholderTemplates.h"
#include "Playlist/PlaylistTextFiles.h"

namespace skarvel {

namespace fs = std::filesystem;

namespace {

// The sign stands before the padding and does not count towards the width: -5 at width 3 gives
// "-005". Longer numbers are not cut, so 123 at width 2 stays "123".
std::string ZeroPadded(int iValue, int iWidth) {
  const bool negative = iValue < 0;
  // Widened to 64 bits before the sign changes, because negating the smallest int would overflow.
  std::string digits = std::to_string(negative ? -static_cast<int64_t>(iValue) : static_cast<int64_t>(iValue));
  if (static_cast<int>(digits.size()) < iWidth) digits.insert(0, static_cast<size_t>(iWidth) - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

// Folders the search never enters: shell bookkeeping, and hidden folders,
// which the file dialogs' search does not enter either.
bool IsSkippedFolder(const std::string& iName) {
  // FindFiles asks this of subfolders it comes across, not of the folder the search starts in, so
  // a search started inside a hidden folder still works.
  return iName.empty() || iName[0] == '.' || SameTextASCII(iName, ".appledouble") ||
         SameTextASCII(iName, "$recycle.bin");
}

IPlaylistItemPtr AsItem(const IFilePlaylistItemPtr& iItem) { return iItem; }

}  // namespace

namespace {
// towlower follows the process's LC_CTYPE locale, so which letters beyond ASCII are folded depends
// on it.
char32_t LowerCaseCodePoint(char32_t iCodePoint) { return static_cast<char32_t>(std::towlower(iCodePoint)); }
}  // namespace

std::string LowerCaseFileName(const std::string& iName) {
  std::string result;
  result.reserve(iName.size());
  // The loop has no step of its own; NextCodePoint moves i past the character it reads.
  for (size_t i = 0; i < iName.size();) AppendUTF8(result, LowerCaseCodePoint(NextCodePoint(iName, i)));
  return result;
}

// The file dialogs' wildcards: "*" any run, "?" one character, letter case
// ignored; "*.*" takes every name, dots or not.
bool WildcardMatch(const std::string& iPattern, const std::string& iName) {
  // Matching is done on whole code points, so that "?" takes one character and not one byte of a
  // multi-byte UTF-8 sequence.
  auto decode = [](const std::string& s) {
    std::u32string result;
    for (size_t i = 0; i < s.size();) result += LowerCaseCodePoint(NextCodePoint(s, i));
    return result;
  };
  // Without this shortcut the pattern would demand a dot, and a name such as "README" would fail.
  if (iPattern == "*.*") return true;
  const std::u32string pattern = decode(iPattern), name = decode(iName);
  // starP is the last "*" met and starN the place in the name where its run ends for now. On a
  // mismatch the run grows by one character and matching resumes after the star. With "*.sks" and
  // "a.b.sks" the first dot matches, "s" fails against "b", and the run grows until it is "a.b".
  // Going back to the last star is enough, as an earlier one has already taken the shortest run
  // that works.
  size_t p = 0, n = 0, starP = std::u32string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == U'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::u32string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  // The name is used up here, so the rest of the pattern may hold nothing but stars, which accept
  // an empty run: "abc*" takes "abc".
  return p == pattern.size();
}

// ---------------------------------------------------------------- dialog filters

std::string GetScriptFileFilter() {
  // A filter is a chain of description and pattern pairs separated by "|", with ";" between the
  // patterns of one pair.
  return std::string(PRODUCT_NAME) + " Script files (*.sks, *.sksx)|*.sks;*.sksx|All files|*.*";
}

std::string GetActionListFileFilter() { return std::string(PRODUCT_NAME) + " Action List (*.ska)|*.ska|All files|*.*"; }

std::string GetAudioFileFilter(IInstanceData& iInstance) {
  std::string list;
  IStringsPtr extensions = iInstance.GetFactory().GetAudioFileExtensions();
  for (const std::string& extension : extensions->ToStringArray()) {
    if (!list.empty()) list += ';';
    list += "*." + extension;
  }
  return "Audio files (" + list + ")|" + list + "|All files|*.*";
}

// oClasses runs parallel to the filter's entries, offset by one: entry 0 is "All supported files",
// entry i + 1 belongs to oClasses[i], and "All files" comes last. A dialog's chosen index can be
// mapped back to its class this way, so both must be filled in the same order.
std::string GetPlaylistImportFilterEx(IInstanceData& iInstance, std::vector<IFileStorageClassPtr>& oClasses) {
  oClasses.clear();
  std::vector<std::string> all;  // sorted, each once, letter case ignored
  std::string parts;
  for (const IFactoryClassPtr& factoryClass : iInstance.GetFactory().GetClasses(IPlaylistImporter::IID)) {
    auto storageClass = std::dynamic_pointer_cast<IFileStorageClass>(factoryClass);
    if (!storageClass) continue;
    IStringsPtr extensionList = storageClass->GetExtensions();
    const std::vector<std::string> extensions = extensionList ? extensionList->ToStringArray() : std::vector<std::string>();
    for (const std::string& extension : extensions) {
      auto place = std::lower_bound(all.begin(), all.end(), extension, [](const std::string& a, const std::string& b) {
        return LowerCaseASCII(a) < LowerCaseASCII(b);
      });
      // lower_bound gives the sorted place, and an equal extension could stand only there. The
      // spelling met first is kept.
      if (place == all.end() || !SameTextASCII(*place, extension)) all.insert(place, extension);
    }
    // Left out of both oClasses and parts, which keeps their positions in step.
    if (extensions.empty()) continue;
    oClasses.push_back(storageClass);
    std::string joined;
    // The first "*." is added where the list is used, so "a" and "b" join to "a;*.b" here and
    // become "*.a;*.b" there.
    for (const std::string& extension : extensions) joined += (joined.empty() ? "" : ";*.") + extension;
    parts += storageClass->GetClassDescription() + "|*." + joined + "|";
  }
  std::string allJoined;
  for (const std::string& extension : all) allJoined += (allJoined.empty() ? "" : ";*.") + extension;
  return "All supported files|*." + allJoined + "|" + parts + "All files|*.*";
}

std::string GetPlaylistImportFilter(IInstanceData& iInstance) {
  std::vector<IFileStorageClassPtr> classes;
  return GetPlaylistImportFilterEx(iInstance, classes);
}

// ---------------------------------------------------------------- files and folders of the instance

std::string GetConfigFolder(IInstanceData& iInstance) {
  return IncludeTrailingPathDelimiter(iInstance.GetRootFolder()) + "config" + PATH_DELIMITER;
}

// The enum key is part of the file name; renaming a key would leave lists already saved under the
// old name unfound.
std::string GetStandardActionListFilename(IInstanceData& iInstance, TStandardActionList iKind) {
  return GetConfigFolder(iInstance) + TEnum<TStandardActionList>::ToKey(iKind) + "Actions.ska";
}

IActionListPtr LoadStandardActionList(IInstanceData& iInstance, TStandardActionList iKind) {
  IActionListPtr list = iInstance.GetFactory().CreateActionList();
  const std::string filename = GetStandardActionListFilename(iInstance, iKind);
  std::error_code error;
  // A missing file is normal and gives the new list without a log entry. An error while checking
  // counts as missing too.
  if (!fs::exists(filename, error)) return list;
  try {
    list->LoadFromFile(filename);
  } catch (const std::exception& e) {
    // A load error does not reach the caller, who still gets the list, in whatever state the
    // failed load left it.
    iInstance.GetSystemLog()->Log(lcWarning, "Error loading " + filename + ": " + e.what());
  }
  return list;
}

// Unlike loading, saving lets its exceptions through, so the caller learns that the list was not
// stored.
void SaveStandardActionList(IInstanceData& iInstance, TStandardActionList iKind, const IActionListPtr& iList) {
  iList->SaveToFile(GetStandardActionListFilename(iInstance, iKind));
}

std::string GetDefaultDirectory(const IConfigurationPtr& iConfiguration, TDefaultDirectory iKind,
                                const std::string& iFallback) {
  if (!iConfiguration) return iFallback;
  const std::string folder = iConfiguration->ReadString("defaultdirectories", "DefaultDirectories",
                                                        TEnum<TDefaultDirectory>::ToKey(iKind), "");
  // An empty entry counts as not set. The fallback is returned as given, without conversion to a
  // native path.
  return folder.empty() ? iFallback : StoredPathToNative(folder);
}

void ChangeToDefaultDirectory(IInstanceData& iInstance, TDefaultDirectory iKind) {
  const std::string folder = GetDefaultDirectory(iInstance.GetConfig(), iKind, "");
  if (folder.empty()) return;
  std::error_code ignored;
  // This changes the directory of the whole process, so relative names on other threads are
  // affected as well. If the folder cannot be entered, the current one stays.
  fs::current_path(folder, ignored);
}

std::string CollapseDataFolderPath(IInstanceData& iInstance, const std::string& iPath) {
  const std::string root = iInstance.GetRootFolder();
  if (root.empty()) return iPath;
  // The trailing delimiter keeps a sibling out: with the root "/data", the path "/data2/x" does
  // not match "/data/".
  const std::string prefix = StoredPathToNative(IncludeTrailingPathDelimiter(root));
  if (StoredPathToNative(iPath).compare(0, prefix.size(), prefix) != 0) return iPath;
  // The comparison uses the native spelling but the cut is made in iPath itself, so this relies on
  // StoredPathToNative keeping the length of the text.
  return DATAFOLDER_PREFIX + iPath.substr(prefix.size());
}

std::string ExpandDataFolderPath(IInstanceData& iInstance, const std::string& iPath) {
  const std::string prefix = DATAFOLDER_PREFIX;
  const size_t length = prefix.size();
  // The prefix's last character is compared separately, so that either kind of path delimiter is
  // accepted there. The size test comes first because it guards the index.
  if (iPath.size() < length || iPath.compare(0, length - 1, prefix, 0, length - 1) != 0 ||
      !IsPathDelimiter(iPath[length - 1]))
    return iPath;
  return IncludeTrailingPathDelimiter(iInstance.GetRootFolder()) + StoredPathToNative(iPath.substr(length));
}

// The first class in the factory's order that supports the extension wins. The result is never
// null: an unsupported extension raises EMessage, and a class whose instance is no importer raises
// instead of letting the next one try.
IPlaylistImporterPtr CreatePlaylistImporterForFile(IInstanceData& iInstance, const std::string& iFilename) {
  std::string extension = ExtractFileExtAnySeparator(iFilename);
  if (!extension.empty()) extension.erase(0, 1);
  for (const IFactoryClassPtr& factoryClass : iInstance.GetFactory().GetClasses(IPlaylistImporter::IID)) {
    auto storageClass = std::dynamic_pointer_cast<IFileStorageClass>(factoryClass);
    if (!storageClass || !storageClass->SupportsExtension(extension)) continue;
    auto importer = std::dynamic_pointer_cast<IPlaylistImporter>(factoryClass->CreateInstance(iInstance));
    if (!importer) throw EIntfCastError("Interface not supported");
    return importer;
  }
  throw EMessage("Unknown file extension: " + extension);
}

std::string GetExportFilename(IInstanceData& iInstance, const IFilePlaylistItemPtr& iItem, int iIndex) {
  if (!iItem) throw EArgumentOutOfRange("Argument out of range");
  const std::string filename = iItem->GetFilename();
  std::string name = ExtractFileNameAnySeparator(filename);
  IConfigurationPtr config = iInstance.GetConfig();
  const std::string format = config ? config->ReadString(PRODUCT_NAME, "Options", "ExportFilenameFormat", "") : "";
  if (!format.empty()) {
    TExpandVariablesContext context;
    context.Index = iIndex;
    const std::string expanded = ExpandVariablesEx(iInstance, context, AsItem(iItem), format);
    // Cleaning turns separators in expanded values, such as a slash in a title, into spaces, so
    // they cannot form a path. The extension is the source file's and is added afterwards, so the
    // format should not contain one. A format that expands to nothing usable raises in
    // MakeFileNameSafe.
    name = MakeFileNameSafe(expanded) + ExtractFileExtAnySeparator(filename);
  }
  // The name goes into a folder of the caller's: "." or ".." would leave it.
  if (name == "." || name == "..") throw Exception("Resulting FileName was empty Input string was: " + name);
  return name;
}

std::string ExpandPlaylistImportFilename(IInstanceData& iInstance, const std::string& iFolder,
                                         const std::string& iPattern, int iRegion, int iBlock, TDateTime iTime) {
  // Checked before the cast to uint8_t below, which would turn 256 into region 0.
  if (iRegion < 0 || iRegion > 255) throw ERangeError("Range check error");
  // The folder is joined on first, so placeholders in iFolder are replaced too. For block 7, "%B"
  // gives "7", "%2B" gives "07" and "%3B" gives "007".
  std::string name = IncludeTrailingPathDelimiterIfNotEmpty(iFolder) + iPattern;
  name = ReplaceAll(name, "%B", std::to_string(iBlock));
  name = ReplaceAll(name, "%2B", ZeroPadded(iBlock, 2));
  name = ReplaceAll(name, "%3B", ZeroPadded(iBlock, 3));
  name = ReplaceAll(name, "%2N", ZeroPadded(iRegion, 2));
  name = ReplaceAll(name, "%3N", ZeroPadded(iRegion, 3));
  TExpandVariablesContext context;
  context.CurrentTime = iTime;
  context.Region = static_cast<uint8_t>(iRegion);
  return ExpandVariablesWithContext(iInstance, context, name);
}

// ---------------------------------------------------------------- file names and files

bool SplitArtistTitle(const std::string& iName, TArtistTitle& oResult) {
  // Lazy artist and title: titles hold " - " more often than artists do
  // ("Band - Song - Radio Edit"), and a greedy artist would take a final year
  // for the title.
  static const char* const SEPARATED[] = {R"((.*)\s+--\s+(.*)~.*)", R"((.*)\s+--\s+(.*))",
                                          R"(^(.*?)\s+-\s+(.*?)(\s+-\s+(\d\d\d\d))?$)"};
  TRegExValues m;
  // The order matters: " -- " is tried before " - ", and the form with "~" first, so that the text
  // from the last "~" on is dropped from the title.
  for (const char* pattern : SEPARATED) {
    if (!TryRegExMatch(iName, pattern, m)) continue;
    // Only the third pattern has a fourth group, the year: "Band - Song - 1999" gives "Band",
    // "Song" and "1999", while "Band - Song - Radio Edit" keeps "Song - Radio Edit" as its title.
    oResult = {m.GetString(1), m.GetString(2), m.GetCount() > 4 ? m.GetString(4) : std::string()};
    return true;
  }
  // Last form, artist in brackets after an optional track number: "07 (Band) Song" gives "Band"
  // and "Song". When this fails as well, oResult is left untouched.
  if (!TryRegExMatch(iName, R"(^(\d+\s+)?\((.*)\)\s+(\d\d\?\s+)?(.*))", m)) return false;
  oResult = {m.GetString(2), m.GetString(4), {}};
  return true;
}

// Each run of unsafe characters, spaces included, shrinks to one space. The first of a run becomes
// a space and the others a "*" that is erased afterwards; "*" can serve as the mark because it is
// unsafe itself and does not survive otherwise. "AC/DC: Live" becomes "AC DC Live".
std::string MakeFileNameSafe(const std::string& iFilename) {
  static constexpr const char* kUnsafe = "\t\n\r \"*/:<>?\\|";
  std::string text = iFilename;
  for (size_t i = 0; i < text.size(); ++i) {
    // strchr also finds the string's terminator, so a NUL byte would count as unsafe without the
    // second test.
    if (std::strchr(kUnsafe, text[i]) == nullptr || text[i] == '\0') continue;
    if (i == 0) text[i] = ' ';
    else text[i] = text[i - 1] == ' ' || text[i - 1] == '*' ? '*' : ' ';
  }
  text.erase(std::remove(text.begin(), text.end(), '*'), text.end());
  text = Trim(text);
  if (text.empty()) throw Exception("Resulting FileName was empty Input string was: " + iFilename);
  return text;
}

TFileLocationKind GetFileLocationKind(const std::string& iFilename) {
  if (iFilename.empty()) return flkEmpty;
  // Sixteen characters are enough for the longest prefix, "dbserver:", and save folding a long
  // address.
  const std::string name = LowerCaseASCII(iFilename.substr(0, 16));
  auto startsWith = [&](const char* prefix) { return name.compare(0, std::strlen(prefix), prefix) == 0; };
  if (startsWith("http:") || startsWith("https:") || startsWith("ftp:")) return flkInternet;
  if (startsWith("ram:")) return flkMemory;
  if (startsWith("dbserver:")) return flkDBServer;
  return flkFile;
}

bool TryGetFileSize(const std::string& iFilename, int64_t& oSize) {
  std::error_code error;
  // Folders and missing files give false, and oSize is then left unchanged.
  if (!fs::is_regular_file(iFilename, error)) return false;
  const uintmax_t size = fs::file_size(iFilename, error);
  if (error) return false;
  oSize = static_cast<int64_t>(size);
  return true;
}

IStringsPtr FindFiles(const std::string& iPattern, bool iRecursive) {
  IStringsPtr result = TStringsAdapter::Create();
  const size_t separator = iPattern.find_last_of("/\\");
  const std::string start = separator == std::string::npos ? std::string() : iPattern.substr(0, separator + 1);
  const std::string mask = separator == std::string::npos ? iPattern : iPattern.substr(separator + 1);
  // Working from a queue finishes one level of folders before the next. Each entry is empty or
  // ends in a delimiter, so names can simply be appended.
  std::deque<std::string> folders{start};
  while (!folders.empty()) {
    const std::string folder = folders.front();
    folders.pop_front();
    std::error_code error;
    const fs::path native = folder.empty() ? fs::path(".") : fs::path(StoredPathToNative(folder));
    std::vector<std::string> subfolders;
    // A folder that cannot be read ends its own loop without raising, and the search goes on with
    // the next.
    for (fs::directory_iterator it(native, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      std::error_code typeError;
      // Linked folders are not entered: a link back up would never end.
      if (it->is_directory(typeError)) {
        // The mask is not applied to subfolders: "*.mp3" still descends into "Album".
        if (iRecursive && !it->is_symlink(typeError) && !IsSkippedFolder(name)) subfolders.push_back(name);
        continue;
      }
      if (WildcardMatch(mask, name)) result->Add(folder + name);
    }
    for (const std::string& name : subfolders) folders.push_back(folder + name + PATH_DELIMITER);
  }
  return result;
}

IStringsPtr FindAudioFiles(IInstanceData& iInstance, const std::string& iPattern, bool iRecursive) {
  IFactory& factory = iInstance.GetFactory();
  IStringsPtr result = TStringsAdapter::Create();
  for (const std::string& name : FindFiles(iPattern, iRecursive)->ToStringArray())
    if (factory.IsAudioFile(name)) result->Add(name);
  return result;
}

TBytes LoadBytesFromFile(const std::string& iFilename) {
  std::ifstream stream(iFilename, std::ios::binary);
  if (!stream) throw EFileError("Cannot open file \"" + iFilename + "\". " + std::strerror(errno));
  // istreambuf_iterator delivers raw bytes, where istream_iterator would skip white space. The
  // extra parentheses keep the line from being parsed as a function declaration.
  TBytes bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  if (stream.bad()) throw EFileError("Cannot read file \"" + iFilename + "\". " + std::strerror(errno));
  return bytes;
}

std::vector<std::string> LoadLinesFromFile(const std::string& iFilename) {
  return ReadTextFileLines(iFilename, teUTF8);
}

// Follows one link only, so a link to a link gives the second link. Names that are no link, or
// cannot be read as one, come back unchanged.
std::string ResolveShellLink(const std::string& iFilename) {
  std::error_code error;
  const fs::path link(iFilename);
  if (!fs::is_symlink(link, error)) return iFilename;
  fs::path target = fs::read_symlink(link, error);
  if (error) return iFilename;
  // A relative target counts from the link's folder: "/a/b/link" pointing to "../c/x" gives
  // "/a/c/x".
  if (target.is_relative()) target = link.parent_path() / target;
  return target.lexically_normal().string();
}

bool IsNetworkPath(const std::string& iFilename) {
  if (iFilename.size() >= 2 && IsPathDelimiter(iFilename[0]) && IsPathDelimiter(iFilename[1])) return true;
  if (iFilename.empty()) return false;
  // The nearest existing folder tells on which file system the name lies.
  fs::path path = fs::path(StoredPathToNative(iFilename));
  std::error_code error;
  // The climb ends at the root, whose parent is itself, or at an empty path when no part of a
  // relative name exists; the latter gives false below.
  while (!path.empty() && !fs::exists(path, error)) {
    const fs::path parent = path.parent_path();
    if (parent == path) break;
    path = parent;
  }
  struct statfs info {};
  if (path.empty() || statfs(path.c_str(), &info) != 0) return false;
  // The cast lets values with the top bit set compare equal where f_type is a signed 32-bit type.
  switch (static_cast<uint32_t>(info.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
      return true;
    default:
      return false;
  }
}

std::string GetTempFolder() {
  std::error_code error;
  const fs::path folder = fs::temp_directory_path(error);
  // /tmp stands in when the environment names a temporary folder that does not exist.
  return IncludeTrailingPathDelimiter(error ? std::string("/tmp") : folder.string());
}

std::string GetCommonAppDataFolder() { return GetSpecialFolder(CSIDL_COMMON_APPDATA); }

void CopyFileOrRaise(const std::string& iSource, const std::string& iTarget, bool iOverwrite) {
  std::error_code error;
  if (!fs::is_regular_file(iSource, error)) throw EOSError(error ? error.message() : std::strerror(ENOENT));
  // This early test just saves a useless copy; the link below decides when the target appears
  // during copying.
  if (!iOverwrite && fs::exists(iTarget, error)) throw EOSError(std::strerror(EEXIST));
  // Copied beside the target first, so that a reader never sees half a file.
  std::string temporary;
  // Being beside the target also puts the temporary on the same file system, which both rename and
  // link require.
  const int handle = CreateSaveTemporary(iTarget, temporary);
  if (handle < 0) throw EOSError(std::strerror(errno));
  ::close(handle);
  // Always throws, after removing the temporary. The message is built before the call, so the
  // removal cannot disturb errno first.
  auto fail = [&](const std::string& iMessage) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw EOSError(iMessage);
  };
  // overwrite_existing is needed because CreateSaveTemporary has already created the file.
  if (!fs::copy_file(iSource, temporary, fs::copy_options::overwrite_existing, error)) fail(error.message());
  if (iOverwrite) {
    if (::rename(temporary.c_str(), iTarget.c_str()) != 0) fail(std::strerror(errno));
  } else {
    // A link fails when the target appeared meanwhile; rename would replace it.
    if (::link(temporary.c_str(), iTarget.c_str()) != 0) fail(std::strerror(errno));
    // After the link the file has two names, and removing the temporary one leaves the target
    // intact.
    std::error_code ignored;
    fs::remove(temporary, ignored);
  }
}

}  // namespace skarvel
