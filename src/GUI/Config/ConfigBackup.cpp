/*
 * Writes and reads ZIP archives in memory, using zlib only for raw deflate data and checksums.
 * Writing collects the entry names, then builds the local entries and the central directory side
 * by side and joins them at the end. Reading goes the other way: it finds the end record, walks
 * the central directory into TZipEntry records, and uses each record to locate, unpack and verify
 * its data. Restoring does this for every entry before it touches the disk. Failures surface as
 * exceptions.
 */
#include "GUI/Config/ConfigBackup.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

namespace fs = std::filesystem;

// A configuration file is small; an entry beyond this is no backup of ours.
constexpr uint64_t kBackupMaxEntrySize = 256ull << 20;

// One record of the central directory. LocalOffset counts from the start of the archive and leads
// to the entry's local header.
struct TZipEntry {
  std::string Name;
  uint32_t Crc = 0;
  uint32_t CompressedSize = 0;
  uint32_t Size = 0;
  uint16_t Method = 0;
  uint32_t LocalOffset = 0;
};

// Appends the low iBytes bytes, lowest first, as ZIP requires: 0x0800 in two bytes becomes 00 08.
// Higher bits are dropped.
void ZipPut(std::string& ioOut, uint32_t iValue, int iBytes) {
  for (int i = 0; i < iBytes; ++i) ioOut.push_back(static_cast<char>((iValue >> (8 * i)) & 0xFF));
}

// The counterpart of ZipPut: the bytes 50 4B 03 04 give 0x04034b50. Each read is checked against
// the end of the data, so the parsers below can follow offsets from the archive and get an
// exception when one points outside.
uint32_t ZipGet(const std::string& iData, size_t iAt, int iBytes) {
  if (iAt + static_cast<size_t>(iBytes) > iData.size()) throw Exception("The archive is damaged.");
  uint32_t value = 0;
  for (int i = iBytes - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(iData[iAt + static_cast<size_t>(i)]);
  return value;
}

// Binary mode keeps line ends as they are, so sizes and checksums match the file on disk. An empty
// file gives an empty string.
std::string ReadBackupFile(const std::string& iName) {
  std::ifstream in(iName, std::ios::binary);
  if (!in) throw Exception("Cannot open " + iName);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The negative window size makes zlib write raw deflate data without its own header and trailer,
// which is the form a ZIP entry holds.
std::string ZipDeflate(const std::string& iData) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Exception("Cannot compress the archive.");
  // deflateBound gives room enough for the worst case, so a single call with Z_FINISH completes
  // the stream. The surplus is cut off afterwards.
  std::string out(deflateBound(&stream, static_cast<uLong>(iData.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(iData.data()));
  stream.avail_in = static_cast<uInt>(iData.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw Exception("Cannot compress the archive.");
  return out;
}

// iSize is the size the directory declares, and the output buffer is exactly that large. A stream
// that yields more cannot finish and one that yields less fails the comparison with total_out, so
// both are rejected.
std::string ZipInflate(const std::string& iData, uint32_t iSize) {
  std::string out(iSize, '\0');
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw Exception("Cannot read the archive.");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(iData.data()));
  stream.avail_in = static_cast<uInt>(iData.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&stream, Z_FINISH);
  // An entry of size 0 leaves no output room, for which inflate may report Z_BUF_ERROR, so that
  // result is accepted there.
  const bool complete = (result == Z_STREAM_END || (result == Z_BUF_ERROR && iSize == 0)) && stream.total_out == iSize;
  inflateEnd(&stream);
  if (!complete) throw Exception("The archive is damaged.");
  return out;
}

uint32_t ZipCrc32(const std::string& iData) {
  return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(iData.data()), static_cast<uInt>(iData.size())));
}

// Only iText is lowered, so iPrefix must be given in lower case: "Standard.skt" matches
// "standard".
bool BackupStartsWithNoCase(const std::string& iText, const std::string& iPrefix) {
  return iText.size() >= iPrefix.size() && LowerCaseASCII(iText.substr(0, iPrefix.size())) == iPrefix;
}

bool BackupEndsWithNoCase(const std::string& iText, const std::string& iSuffix) {
  return iText.size() >= iSuffix.size() && LowerCaseASCII(iText.substr(iText.size() - iSuffix.size())) == iSuffix;
}

// The end record is 22 bytes long plus a comment of up to 65535 bytes, so its signature is
// searched backwards from the last place it can start.
std::vector<TZipEntry> ZipReadCentralDirectory(const std::string& iData) {
  if (iData.size() < 22) throw Exception("The file is no ZIP archive.");
  size_t end = std::string::npos;
  const size_t lowest = iData.size() > 22 + 65535 ? iData.size() - 22 - 65535 : 0;
  // The comparison comes before the decrement, so the body sees positions from size - 22 down to
  // lowest inclusive. For 100 bytes that is 78 down to 0, and the unsigned counter is not used
  // after it wraps.
  for (size_t at = iData.size() - 22 + 1; at-- > lowest;)
    if (ZipGet(iData, at, 4) == 0x06054b50) {
      end = at;
      break;
    }
  if (end == std::string::npos) throw Exception("The file is no ZIP archive.");
  // Offset 10 of the end record holds the total number of entries, offset 16 the start of the
  // central directory.
  const uint32_t count = ZipGet(iData, end + 10, 2);
  size_t at = ZipGet(iData, end + 16, 4);
  std::vector<TZipEntry> entries;
  for (uint32_t i = 0; i < count; ++i) {
    if (ZipGet(iData, at, 4) != 0x02014b50) throw Exception("The archive is damaged.");
    TZipEntry entry;
    entry.Method = static_cast<uint16_t>(ZipGet(iData, at + 10, 2));
    entry.Crc = ZipGet(iData, at + 16, 4);
    entry.CompressedSize = ZipGet(iData, at + 20, 4);
    entry.Size = ZipGet(iData, at + 24, 4);
    const uint32_t nameLength = ZipGet(iData, at + 28, 2);
    const uint32_t extraLength = ZipGet(iData, at + 30, 2);
    const uint32_t commentLength = ZipGet(iData, at + 32, 2);
    entry.LocalOffset = ZipGet(iData, at + 42, 4);
    // substr would silently shorten a name that runs past the end, so the length is checked first.
    if (at + 46 + nameLength > iData.size()) throw Exception("The archive is damaged.");
    entry.Name = iData.substr(at + 46, nameLength);
    entries.push_back(std::move(entry));
    // A record is 46 fixed bytes and three variable fields. With the name "config/a.ini" and no
    // extra field or comment, the next one starts 58 bytes on.
    at += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

// Sizes, method and checksum come from the central directory; the local header serves only to find
// where the data starts. The size limit is tested first because ZipInflate allocates the declared
// size up front.
std::string ZipEntryData(const std::string& iData, const TZipEntry& iEntry) {
  if (iEntry.Size > kBackupMaxEntrySize) throw Exception("The archive entry " + iEntry.Name + " is too large.");
  const size_t at = iEntry.LocalOffset;
  if (ZipGet(iData, at, 4) != 0x04034b50) throw Exception("The archive is damaged.");
  // The local header has its own name and extra lengths, and the extra field may differ from the
  // one in the directory. A header at 0 with a 12-byte name and no extra field puts the data at
  // 42.
  const size_t start = at + 30 + ZipGet(iData, at + 26, 2) + ZipGet(iData, at + 28, 2);
  if (start + iEntry.CompressedSize > iData.size()) throw Exception("The archive is damaged.");
  const std::string stored = iData.substr(start, iEntry.CompressedSize);
  std::string content;
  if (iEntry.Method == 0)
    content = stored;
  else if (iEntry.Method == 8)
    content = ZipInflate(stored, iEntry.Size);
  else
    throw Exception("The archive entry " + iEntry.Name + " uses an unknown compression.");
  // The size test matters for stored entries, whose content has not passed through ZipInflate. The
  // checksum covers the uncompressed content.
  if (content.size() != iEntry.Size || ZipCrc32(content) != iEntry.Crc)
    throw Exception("The archive entry " + iEntry.Name + " is damaged.");
  return content;
}

// The relative path an entry names, or empty when it would leave the root folder.
fs::path ZipSafeEntryPath(const std::string& iName) {
  // Backslashes are turned first, so that "..\x" splits into parts on every platform and its ".."
  // is found. A colon is refused for drive names, and a name ending in "/", as folder entries
  // have, gives the empty path too.
  std::string name = iName;
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.empty() || name.front() == '/' || name.find(':') != std::string::npos || name.back() == '/') return {};
  fs::path path(name);
  for (const auto& part : path)
    if (part == ".." || part == "." || part.empty()) return {};
  return path;
}

}  // namespace

// 5 March 2024, 14:07:09 gives "config-20240305140709.zip". The fixed widths make such names sort
// by time.
std::string DefaultConfigBackupName(TDateTime iNow) {
  const TDateTimeParts p = DecodeDateTime(iNow);
  char text[64];
  std::snprintf(text, sizeof text, "config-%04d%02d%02d%02d%02d%02d.zip", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                p.Second);
  return text;
}

std::vector<std::string> CollectConfigBackupEntries(const std::string& iRootFolder) {
  const fs::path root(iRootFolder);
  std::vector<std::string> entries;
  std::error_code ec;
  std::vector<std::string> names;
  // With the error code, a config folder that cannot be opened counts as empty instead of
  // throwing.
  for (const auto& file : fs::directory_iterator(root / "config", ec))
    if (file.is_regular_file(ec)) names.push_back(file.path().filename().string());
  // Directory iteration has no defined order; sorting gives the same archive order for the same
  // files.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) entries.push_back("config/" + name);
  // One pass for each extension puts all ".skt" files before the ".ske" files, each group sorted
  // by itself.
  for (const char* extension : {".skt", ".ske"}) {
    names.clear();
    for (const auto& file : fs::directory_iterator(root, ec)) {
      const std::string name = file.path().filename().string();
      if (file.is_regular_file(ec) && BackupStartsWithNoCase(name, "standard") && BackupEndsWithNoCase(name, extension))
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    entries.insert(entries.end(), names.begin(), names.end());
  }
  return entries;
}

void WriteConfigBackup(const std::string& iRootFolder, const std::string& iArchive) {
  const fs::path root(iRootFolder);
  const TDateTimeParts now = DecodeDateTime(Now());
  // DOS time counts seconds in steps of two: 14:07:09 becomes 14 << 11 | 7 << 5 | 4 = 28900. The
  // year counts from 1980, and earlier years are held at 0 so that the field does not go negative.
  const uint32_t dosTime = static_cast<uint32_t>(now.Hour << 11 | now.Minute << 5 | now.Second / 2);
  const uint32_t dosDate = static_cast<uint32_t>(std::max(0, now.Year - 1980) << 9 | now.Month << 5 | now.Day);
  std::string archive;
  std::string directory;
  uint32_t count = 0;
  for (const std::string& name : CollectConfigBackupEntries(iRootFolder)) {
    const std::string content = ReadBackupFile((root / name).string());
    const std::string packed = ZipDeflate(content);
    const uint32_t crc = ZipCrc32(content);
    // Taken before the local header is appended, since the directory must point at the header and
    // not at the data.
    const uint32_t offset = static_cast<uint32_t>(archive.size());
    ZipPut(archive, 0x04034b50, 4);
    ZipPut(archive, 20, 2);
    ZipPut(archive, 0x0800, 2);  // names in UTF-8
    // Method 8 is deflate, which ZipEntryData expects for packed data. Checksum and sizes can
    // stand in the header because the content was compressed beforehand.
    ZipPut(archive, 8, 2);
    ZipPut(archive, dosTime, 2);
    ZipPut(archive, dosDate, 2);
    ZipPut(archive, crc, 4);
    ZipPut(archive, static_cast<uint32_t>(packed.size()), 4);
    ZipPut(archive, static_cast<uint32_t>(content.size()), 4);
    ZipPut(archive, static_cast<uint32_t>(name.size()), 2);
    ZipPut(archive, 0, 2);
    archive += name;
    archive += packed;
    // Repeats the values of the local header. The order and widths of the fields must stay as they
    // are: ZipReadCentralDirectory reads them at fixed offsets, such as the local offset at 42.
    ZipPut(directory, 0x02014b50, 4);
    ZipPut(directory, 20, 2);
    ZipPut(directory, 20, 2);
    ZipPut(directory, 0x0800, 2);
    ZipPut(directory, 8, 2);
    ZipPut(directory, dosTime, 2);
    ZipPut(directory, dosDate, 2);
    ZipPut(directory, crc, 4);
    ZipPut(directory, static_cast<uint32_t>(packed.size()), 4);
    ZipPut(directory, static_cast<uint32_t>(content.size()), 4);
    ZipPut(directory, static_cast<uint32_t>(name.size()), 2);
    ZipPut(directory, 0, 2);
    ZipPut(directory, 0, 2);
    ZipPut(directory, 0, 2);
    ZipPut(directory, 0, 2);
    ZipPut(directory, 0, 4);
    ZipPut(directory, offset, 4);
    directory += name;
    ++count;
  }
  // Must be read before the directory is appended, as the end record stores where the directory
  // starts.
  const uint32_t directoryOffset = static_cast<uint32_t>(archive.size());
  archive += directory;
  ZipPut(archive, 0x06054b50, 4);
  ZipPut(archive, 0, 2);
  ZipPut(archive, 0, 2);
  // The count appears twice, for this disk and for the whole archive. With nothing to back up, the
  // archive is just this 22-byte record, which the reader accepts as having no entries.
  ZipPut(archive, count, 2);
  ZipPut(archive, count, 2);
  ZipPut(archive, static_cast<uint32_t>(directory.size()), 4);
  ZipPut(archive, directoryOffset, 4);
  ZipPut(archive, 0, 2);
  SaveBytesToFileAtomic(iArchive, archive);
}

// Reads only the directory, so names are returned as stored, without checking paths or contents.
std::vector<std::string> ReadConfigBackupEntries(const std::string& iArchive) {
  std::vector<std::string> names;
  for (const auto& entry : ZipReadCentralDirectory(ReadBackupFile(iArchive))) names.push_back(entry.Name);
  return names;
}

// Holds the unpacked contents of all entries in memory at once, the price of checking them all
// before writing.
std::vector<std::string> RestoreConfigBackup(const std::string& iArchive, const std::string& iRootFolder) {
  const std::string data = ReadBackupFile(iArchive);
  const std::vector<TZipEntry> entries = ZipReadCentralDirectory(data);
  std::vector<std::pair<fs::path, std::string>> files;
  // Everything is read and checked before the first file is replaced.
  for (const auto& entry : entries) {
    fs::path path = ZipSafeEntryPath(entry.Name);
    if (path.empty()) throw Exception("The archive entry \"" + entry.Name + "\" lies outside the root folder.");
    files.emplace_back(std::move(path), ZipEntryData(data, entry));
  }
  std::vector<std::string> restored;
  const fs::path root(iRootFolder);
  for (const auto& [path, content] : files) {
    const fs::path target = root / path;
    // Lets a backup be restored into a root folder that has no "config" folder yet.
    fs::create_directories(target.parent_path());
    SaveBytesToFileAtomic(target.string(), content);
    // generic_string gives "/" as separator on every platform, as in the archive.
    restored.push_back(path.generic_string());
  }
  return restored;
}

}  // namespace skarvel
