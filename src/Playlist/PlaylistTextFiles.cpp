/*
 * Reads and writes the line-based files of the playlist formats, turns the names listed in them
 * into full paths, and writes out named date formats. Reading goes by the bytes and ignores the
 * encoding argument; writing uses it only to decide on the byte-order mark. ListFolder supplies
 * the folder that ExpandListFilename resolves relative names against. The functions share no
 * state.
 */
#include "Playlist/PlaylistTextFiles.h"

#include <filesystem>

#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/text/Tools.h"
#include "Playlist/FileNames.h"

namespace skarvel {

namespace {

constexpr const char* UTF8_BOM = "\xEF\xBB\xBF";

// The bit 0x20 folds ASCII capitals to lower case, so iLetter must be lower case: "DDd" gives
// "ddd".
std::string LowerRunOf(const std::string& iFormat, size_t iFrom, char iLetter) {
  size_t n = 0;
  while (iFrom + n < iFormat.size() && (iFormat[iFrom + n] | 0x20) == iLetter) ++n;
  return std::string(n, iLetter);
}

}  // namespace

std::vector<std::string> ReadTextFileLines(const std::string& iFilename, TTextEncoding) {
  const TBytes raw = LoadBytesFromFile(iFilename);
  return SplitLines(DecodeFileBytes(std::string(raw.begin(), raw.end())));
}

void WriteTextFileLines(const std::string& iFilename, const std::vector<std::string>& iLines,
                        TTextEncoding iEncoding) {
  std::string text = iEncoding == teUTF8 ? UTF8_BOM : "";
  for (const std::string& line : iLines) text += line + "\r\n";
  SaveBytesToFileAtomic(iFilename, text);
}

std::vector<std::string> SplitFields(const std::string& iText, char iSeparator) {
  // Never returned empty: an empty text gives one empty field, and "a,,b" gives "a", "" and "b".
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t next = iText.find(iSeparator, start);
    fields.push_back(iText.substr(start, next == std::string::npos ? std::string::npos : next - start));
    if (next == std::string::npos) return fields;
    start = next + 1;
  }
}

std::string ExpandListFilename(const std::string& iFolder, const std::string& iName) {
  // Tested before the separators are converted, so that an address is returned unaltered.
  if (GetFileLocationKind(iName) != flkFile) return iName;
  const std::string name = StoredPathToNative(iName);
  if (!IsRelativeStoredPath(name)) return name;
  // A list named without a folder has an empty iFolder; the current directory then stands in.
  const std::filesystem::path base = iFolder.empty() ? std::filesystem::current_path() : std::filesystem::path(iFolder);
  // Resolves ".." by text alone, without asking the disk: "../c.wav" in /a/b becomes /a/c.wav.
  return (std::filesystem::absolute(base) / name).lexically_normal().string();
}

std::string ListFolder(const std::string& iListFilename) {
  return std::filesystem::path(StoredPathToNative(iListFilename)).parent_path().string();
}

std::string ExpandNamedDateTimeFormat(const std::string& iFormat) {
  std::string format;
  for (size_t i = 0; i < iFormat.size();) {
    const char c = iFormat[i];
    // Must come before the letter cases, or the "c" in "epoch" would be expanded to a date and
    // time.
    if (iFormat.compare(i, 5, "epoch") == 0) {
      format += "epoch";
      i += 5;
      continue;
    }
    if (c == '"' || c == '\'') {
      // Quoted text is copied with its quotes, its letters unexpanded; an unclosed quote runs to
      // the end.
      size_t close = iFormat.find(c, i + 1);
      close = close == std::string::npos ? iFormat.size() : close + 1;
      format += iFormat.substr(i, close - i);
      i = close;
      continue;
    }
    const char lower = static_cast<char>(c | 0x20);
    if (lower == 't') {
      const size_t n = LowerRunOf(iFormat, i, 't').size();
      format += n == 1 ? "hh:nn" : "hh:nn:ss";
      i += n;
    } else if (lower == 'd') {
      const size_t n = LowerRunOf(iFormat, i, 'd').size();
      // Runs of one to four pass through in lower case. The output is not scanned again, so the
      // letters written here are not expanded a second time.
      format += n == 5 ? "yyyy-mm-dd" : n >= 6 ? "dddd, d mmmm yyyy" : std::string(n, 'd');
      i += n;
    } else if (lower == 'c' && (i + 1 >= iFormat.size() || (iFormat[i + 1] | 0x20) != 'c')) {
      format += "yyyy-mm-dd hh:nn:ss";
      ++i;
    } else {
      format += c;
      ++i;
    }
  }
  return format;
}

std::string FormatDateTimeNamed(const std::string& iFormat, TDateTime iValue) {
  return FormatDateTimeText(ExpandNamedDateTimeFormat(iFormat), iValue);
}

}  // namespace skarvel
