/*
 * Gathers the stateless helpers other code leans on: number and colour parsing, Base64, hex and
 * URL encodings, conversions between UTF-8, Windows-1252, UTF-16 and the RDS character set, byte
 * sets, Linux process calls, durable file saving and regular expressions. Text is held as UTF-8 in
 * std::string, and the same type also carries raw bytes where a function says so. Parsers named
 * Try report failure by their result, while others return a default or raise an exception. The
 * state kept between calls is built on first use: a lower-casing locale, the reverse RDS table
 * and, for each thread, a cache of compiled patterns that the regular expression functions share.
 */
#include "Classes/text/Tools.h"

// Has to stand before pcre2.h, which uses it to map its generic names to the library for 8-bit
// code units; offsets and lengths in the matching code are therefore bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <pcre2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unordered_map>

#include "Classes/core/Exceptions.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/SaveTemporaries.h"
#include "Classes/text/Utf8.h"

namespace skarvel {

namespace {


const char HEX_DIGITS[] = "0123456789ABCDEF";

// Appends exactly three characters with upper-case digits: byte 0x2F becomes "%2F".
void AppendPercent(std::string& ioText, uint8_t iByte) {
  ioText += '%';
  ioText += HEX_DIGITS[iByte >> 4];
  ioText += HEX_DIGITS[iByte & 15];
}

// The run-time library's integer reading: leading blanks, a sign, decimal or
// "$"/"0x" hexadecimal (hexadecimal may use all 32 bits), nothing after it.

// Digits only, within iMax.
bool TryParseDigits(const std::string& iText, int& oValue, int iMax) {
  // An empty text is no number, and signs and blanks are refused too, so callers trim first.
  // oValue is written on success only.
  if (iText.empty()) return false;
  long value = 0;
  for (char c : iText) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Testing after each digit keeps value close to iMax, so a digit string of any length is
    // refused before the long could overflow.
    if (value > iMax) return false;
  }
  oValue = static_cast<int>(value);
  return true;
}

}  // namespace

// The sign comes before the hexadecimal prefix, so "-$10" reads as -16. Only spaces are skipped in
// front, not tabs, and a trailing blank makes the text invalid. oValue is left untouched on
// failure.
bool TryStrToInt32(const std::string& iText, int32_t& oValue) {
  size_t p = 0;
  const size_t n = iText.size();
  while (p < n && iText[p] == ' ') ++p;
  bool negative = false;
  if (p < n && (iText[p] == '+' || iText[p] == '-')) negative = iText[p++] == '-';
  bool hex = false;
  if (p < n && iText[p] == '$') {
    hex = true;
    ++p;
  } else if (p + 1 < n && iText[p] == '0' && (iText[p + 1] == 'x' || iText[p + 1] == 'X')) {
    hex = true;
    p += 2;
  }
  // Reached with nothing left for an empty text, a lone sign or a bare "$" or "0x": none of them
  // is a number.
  if (p >= n) return false;
  uint64_t value = 0;
  for (; p < n; ++p) {
    const char c = iText[p];
    const int digit = HexDigitValue(c);
    if (digit < 0 || (!hex && digit > 9)) return false;
    value = value * (hex ? 16 : 10) + digit;
    // The bound is tested per digit, so value is at most 0xFFFFFFFF before the next multiplication
    // by 16 and the 64-bit arithmetic cannot wrap.
    if (value > 0xFFFFFFFFull) return false;
  }
  if (hex) {
    // Hexadecimal text is taken as a bit pattern: "$FFFFFFFF" gives -1, and so does "-$1". The
    // negation is done unsigned, where wrapping is defined.
    const uint32_t bits = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    oValue = static_cast<int32_t>(bits);
    return true;
  }
  // The negative side reaches one further than the positive: "-2147483648" is accepted and
  // "2147483648" is not.
  if (negative ? value > 0x80000000ull : value > 0x7FFFFFFFull) return false;
  oValue = static_cast<int32_t>(negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value));
  return true;
}

// ---------------------------------------------------------------- system and process

int32_t LockedIncrement(int32_t& ioValue) {
  // fetch_add returns the value before the change, so one is added again to return the new one.
  // The addition is unsigned because a signed one would be undefined at the largest int32_t.
  return static_cast<int32_t>(static_cast<uint32_t>(std::atomic_ref<int32_t>(ioValue).fetch_add(1)) + 1u);
}

int32_t LockedDecrement(int32_t& ioValue) {
  return static_cast<int32_t>(static_cast<uint32_t>(std::atomic_ref<int32_t>(ioValue).fetch_sub(1)) - 1u);
}

// This is the kernel's thread number, the kind listed in /proc/self/task, and not a pthread_t.
uint32_t CurrentThreadID() { return static_cast<uint32_t>(gettid()); }

namespace {
// Both tables are indexed by the priority 0..5, from most to least urgent, and must stay in step
// with each other and with the thresholds in GetProcessPriority.
constexpr int PRIORITY_NICE[6] = {-20, -10, -5, 0, 10, 19};
const char* const PRIORITY_NAMES[6] = {"realtime", "high", "above normal", "normal", "below normal", "idle"};
}  // namespace

int GetProcessPriority() {
  // -1 is a legitimate nice value as well as the error result, so only a cleared errno can tell
  // the two apart.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  if (nice == -1 && errno != 0) return 3;
  // The limits lie between the values of PRIORITY_NICE, so each value set by SetProcessPriority
  // reads back as its own index, and a nice value set from outside falls to a neighbour: -12 gives
  // 1, and 5 gives 4.
  if (nice <= -15) return 0;
  if (nice <= -8) return 1;
  if (nice < 0) return 2;
  if (nice == 0) return 3;
  if (nice < 15) return 4;
  return 5;
}

void SetProcessPriority(int iIndex) {
  if (iIndex < 0 || iIndex > 5) throw ERangeError("Range check error");
  const int nice = PRIORITY_NICE[iIndex];
  // Linux keeps a nice value per thread: set it on each one.
  std::vector<pid_t> threads;
  if (DIR* dir = opendir("/proc/self/task")) {
    // The directory has one entry per thread, named by its number; the names beginning with a dot
    // are "." and "..".
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') threads.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
    closedir(dir);
  }
  // Without a readable /proc at least the main thread, whose number equals the process id, is set.
  if (threads.empty()) threads.push_back(getpid());
  for (pid_t tid : threads) {
    // A thread may end between the listing and this call; ESRCH then means there is nothing left
    // to set and is passed over.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0 || errno == ESRCH) continue;
    // Kept at once, because the string work below may change errno.
    const int error = errno;
    std::string message = std::string("Cannot set the process priority to ") + PRIORITY_NAMES[iIndex] + " (nice " +
                          std::to_string(nice) + "): " + std::strerror(error);
    if (error == EACCES || error == EPERM) message += "; raising the priority needs root or CAP_SYS_NICE";
    throw EOSError(message);
  }
}

bool GetProgramFileVersion(int& oMajor, int& oMinor, int& oRelease, int& oBuild) {
  const TProgramVersion version = GetProgramVersion();
  oMajor = version.Major;
  oMinor = version.Minor;
  oRelease = version.Patch;
  oBuild = version.Build;
  return true;
}

uint64_t GetAvailablePhysicalMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kilobytes;
  std::string unit;
  // Each line is a key, a number and mostly a unit. The extraction stops at the first line that
  // does not fit this form or at the end of the file, which leads to the fallback below.
  while (meminfo >> key >> kilobytes) {
    // Takes the rest of the line whether or not it has a unit; otherwise a "kB" would be read as
    // the next key.
    std::getline(meminfo, unit);
    if (key == "MemAvailable:") return kilobytes * 1024;
  }
  // For a system whose meminfo cannot be read or has no MemAvailable. This figure leaves out the
  // page cache that could be reclaimed, so it tends to be lower; 0 means unknown.
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  return static_cast<uint64_t>(info.freeram + info.bufferram) * info.mem_unit;
}

std::string NewGUIDString() { return TGUID::NewGUID().ToString(); }

bool SameGUID(const TGUID& iGUID1, const TGUID& iGUID2) { return iGUID1.ToString() == iGUID2.ToString(); }

// The bytes go to a temporary file that is flushed and then renamed over the target, so a reader
// opening the name finds either the old content or the complete new one. A failure up to and
// including the rename removes the temporary and raises EFileError with the target left as it was.
void SaveBytesToFileAtomic(const std::string& iFilename, const std::string& iBytes, bool iOwnerOnly) {
  auto fail = [&](const std::string& iWhat) {
    throw EFileError("Cannot create file \"" + iFilename + "\". " + iWhat);
  };
  // A link stays a link: the file it points to is replaced.
  std::string target = iFilename;
  // rename() would replace the link itself, so the link is resolved first. When resolving fails,
  // the name is used as given.
  std::error_code linkError;
  if (std::filesystem::is_symlink(target, linkError)) {
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(target, linkError);
    if (!linkError) target = resolved.string();
  }
  std::string temporary;
  const int fd = CreateSaveTemporary(target, temporary);
  if (fd < 0) fail(std::strerror(errno));
  struct stat existing {};
  // The mode is set explicitly because the new file would otherwise not inherit that of the file
  // it replaces. With iOwnerOnly it is 0600 whatever the old mode; otherwise a regular file's
  // permission bits carry over, and a new file gets 0644. fchmod is not subject to the umask.
  fchmod(fd, iOwnerOnly                                                ? 0600
             : stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) ? (existing.st_mode & 07777)
                                                                         : 0644);
  size_t written = 0;
  // write() may take only part of the bytes, so the loop goes on from the count reached; an empty
  // iBytes skips it and yields an empty file.
  while (written < iBytes.size()) {
    const ssize_t n = write(fd, iBytes.data() + written, iBytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // close() and unlink() can overwrite errno, so the cause of the failure is kept before the
      // clean-up.
      const int error = errno;
      close(fd);
      unlink(temporary.c_str());
      fail(std::strerror(error));
    }
    written += static_cast<size_t>(n);
  }
  // The content must be on disk before the rename gives it the final name, or a power loss could
  // leave that name on an incomplete file. close() is checked because some file systems report
  // write errors only there.
  if (fsync(fd) != 0 || close(fd) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    fail(std::strerror(error));
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    fail(std::strerror(error));
  }
  // The rename itself made durable; best effort.
  const std::string folder = std::filesystem::path(target).parent_path().string();
  // A bare file name has an empty parent path, which stands for the current directory.
  const int folderFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    (void)fsync(folderFd);
    close(folderFd);
  }
}

// ---------------------------------------------------------------- text, bytes and encodings

void AppendUTF8(std::string& ioText, char32_t iCodePoint) {
  // The leading byte tells the length and each further byte carries six bits: U+20AC gives E2 82
  // AC. The code point is not checked, so a surrogate would be encoded as three bytes; UTF16ToUTF8
  // replaces those before calling.
  const uint32_t c = iCodePoint;
  if (c < 0x80) {
    ioText += static_cast<char>(c);
  } else if (c < 0x800) {
    ioText += static_cast<char>(0xC0 | (c >> 6));
    ioText += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    ioText += static_cast<char>(0xE0 | (c >> 12));
    ioText += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    ioText += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    ioText += static_cast<char>(0xF0 | (c >> 18));
    ioText += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    ioText += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    ioText += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AssignIStringsToStrings(const IStringsPtr& iSource, TStringList& oDestination) {
  // The lines are collected before the destination is cleared, so a source that reads from that
  // same list is not emptied while being copied. A null source leaves the destination empty. Only
  // the text of each item is carried over.
  TStringList copy;
  if (iSource)
    for (const auto& line : iSource->ToStringArray()) copy.Add(line);
  oDestination.BeginUpdate();
  oDestination.Clear();
  for (const auto& item : copy.Items()) oDestination.Add(item.Line);
  oDestination.EndUpdate();
}

void AssignStringsToIStrings(const TStringList& iSource, const IStringsPtr& oDestination) {
  if (!oDestination) return;
  std::vector<std::string> lines;
  lines.reserve(iSource.Count());
  for (const auto& item : iSource.Items()) lines.push_back(item.Line);
  // Every BeginWrite needs its EndWrite, so the latter is called on the exception path as well
  // before the exception travels on.
  oDestination->BeginWrite();
  try {
    oDestination->Clear();
    oDestination->AddStringArray(lines);
  } catch (...) {
    oDestination->EndWrite();
    throw;
  }
  oDestination->EndWrite();
}

namespace {

std::string DelimitedText(const std::vector<std::string>& iLines, char iDelimiter, char iQuoteChar) {
  // A list holding one empty line would otherwise give the same text as an empty list. The two
  // quotes are written here even when iQuoteChar is another character or none.
  if (iLines.size() == 1 && iLines[0].empty()) return "\"\"";
  std::string result;
  for (size_t i = 0; i < iLines.size(); ++i) {
    if (i > 0) result += iDelimiter;
    // With '\0' lines are joined as they are, so a delimiter inside a line can no longer be told
    // from one between lines.
    if (iQuoteChar == '\0') {
      result += iLines[i];
      continue;
    }
    result += iQuoteChar;
    for (char c : iLines[i]) {
      // A quote inside a line is doubled, the form ReadQuotedItem undoes: a"b becomes "a""b".
      if (c == iQuoteChar) result += c;
      result += c;
    }
    result += iQuoteChar;
  }
  return result;
}

}  // namespace

// Refuses blanks and the characters that would end or split the host part of a URL. An empty text
// passes, as does a colon, so a caller that needs a non-empty name or no port must test for that
// itself.
bool IsPlainHostName(std::string_view iHost) {
  for (char c : iHost)
    if (IsBlank(c) || std::string_view("/@?#\\").find(c) != std::string_view::npos) return false;
  return true;
}

// ioPos must stand on the opening quote, which is skipped without being looked at. Afterwards it
// is just behind the closing quote, or at the end of the text when the quote is never closed; the
// item read so far is returned in both cases.
std::string ReadQuotedItem(std::string_view iText, size_t& ioPos, char iQuote) {
  std::string item;
  size_t p = ioPos + 1;
  while (p < iText.size()) {
    if (iText[p] == iQuote) {
      // Two quotes in a row stand for one in the item, so 'a''b' is read as a'b. The look-ahead
      // must come before the test for the end of the item.
      if (p + 1 < iText.size() && iText[p + 1] == iQuote) {
        item += iQuote;
        p += 2;
        continue;
      }
      ++p;
      break;
    }
    item += iText[p++];
  }
  ioPos = p;
  return item;
}

std::string StringsToDelimitedText(const IStringsPtr& iList, char iDelimiter, char iQuoteChar) {
  return iList ? DelimitedText(iList->ToStringArray(), iDelimiter, iQuoteChar) : std::string();
}

std::string StringsToDelimitedText(const TStringList& iList, char iDelimiter, char iQuoteChar) {
  std::vector<std::string> lines;
  for (const auto& item : iList.Items()) lines.push_back(item.Line);
  return DelimitedText(lines, iDelimiter, iQuoteChar);
}

std::string AnsiStrToHex(const std::string& iBytes) {
  std::string result;
  for (size_t i = 0; i < iBytes.size(); ++i) {
    if (i > 0) result += ' ';
    // char may be signed; without the cast a byte from 0x80 up would turn into a negative table
    // index.
    const uint8_t b = static_cast<uint8_t>(iBytes[i]);
    result += HEX_DIGITS[b >> 4];
    result += HEX_DIGITS[b & 15];
  }
  return result;
}

std::string BytesToHex(const std::vector<uint8_t>& iBytes) { return AnsiStrToHex(BytesToAnsiStr(iBytes)); }

std::string Int64ToHex16(int64_t iValue) {
  char buffer[20];
  // The cast prints the two's complement bits, so -1 gives sixteen F digits. Sixteen digits and
  // the terminator fit in the buffer.
  std::snprintf(buffer, sizeof buffer, "%016llX", static_cast<unsigned long long>(iValue));
  return buffer;
}

std::string BytesToBase64(const std::vector<uint8_t>& iBytes) {
  // Four characters for each started group of three bytes, plus one for the terminating NUL that
  // EVP_EncodeBlock writes. One input byte needs 5 here, and the resize below cuts it to 4.
  std::string result(4 * ((iBytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(result.data()), iBytes.data(), static_cast<int>(iBytes.size()));
  result.resize(length < 0 ? 0 : static_cast<size_t>(length));
  return result;
}

// oBytes is emptied at the start and filled only at the very end, so it holds no partial data when
// the result is false.
bool TryBase64ToBytes(const std::string& iText, std::vector<uint8_t>& oBytes) {
  oBytes.clear();
  // Line breaks and blanks are allowed between the characters; missing padding is completed.
  std::string text;
  text.reserve(iText.size() + 2);
  for (char c : iText)
    if (!IsWhiteSpaceASCII(c)) text += c;
  // A single left-over character carries just six bits and cannot form a byte, so no padding could
  // complete it. Two or three can: "QUI" becomes "QUI=" and decodes to "AB".
  if (text.size() % 4 == 1) return false;
  while (text.size() % 4 != 0) text += '=';
  // Text made of nothing but white space is valid and means no bytes.
  if (text.empty()) return true;
  std::unique_ptr<EVP_ENCODE_CTX, void (*)(EVP_ENCODE_CTX*)> context(EVP_ENCODE_CTX_new(), EVP_ENCODE_CTX_free);
  if (!context) return false;
  std::vector<uint8_t> bytes(text.size() / 4 * 3 + 3);
  int length = 0, finalLength = 0;
  EVP_DecodeInit(context.get());
  // The decoder returns 0 or 1 for good input, 0 once it has met the end of the data, so only a
  // negative result is an error.
  if (EVP_DecodeUpdate(context.get(), bytes.data(), &length, reinterpret_cast<const unsigned char*>(text.data()),
                       static_cast<int>(text.size())) < 0)
    return false;
  if (EVP_DecodeFinal(context.get(), bytes.data() + length, &finalLength) < 0) return false;
  bytes.resize(static_cast<size_t>(length + finalLength));
  oBytes = std::move(bytes);
  return true;
}

// Invalid text and empty text both give an empty result; a caller that must tell them apart uses
// TryBase64ToBytes.
std::vector<uint8_t> Base64ToBytes(const std::string& iText) {
  std::vector<uint8_t> result;
  if (!TryBase64ToBytes(iText, result)) result.clear();
  return result;
}

namespace {
// Marks a stored value as encoded. EncodePassword, IsStoredPassword and DecodePassword all depend
// on it, so a change would make values already stored read as plain text.
const std::string PASSWORD_PREFIX = "base64:";
}

bool RestrictToOwner(const std::string& iFilename) {
  struct stat existing {};
  if (stat(iFilename.c_str(), &existing) != 0) return false;
  // Nothing is granted to group or others, so chmod is not called and the result is true even for
  // a file that the process may not change.
  if ((existing.st_mode & 077) == 0) return true;
  // The owner's own bits are kept and all the rest dropped: 0644 becomes 0600 and 0755 becomes
  // 0700.
  return chmod(iFilename.c_str(), existing.st_mode & 0700) == 0;
}

// The prefix is added even when the password itself begins with it, and DecodePassword takes off
// exactly one, so any password comes back unchanged.
std::string EncodePassword(const std::string& iPassword) { return PASSWORD_PREFIX + BytesToBase64(AnsiStrToBytes(iPassword)); }

bool IsStoredPassword(const std::string& iStored) { return iStored.compare(0, PASSWORD_PREFIX.size(), PASSWORD_PREFIX) == 0; }

std::string DecodePassword(const std::string& iStored) {
  // A value without the prefix is returned as it is, which lets plain stored values be read too.
  // Behind the prefix, invalid Base64 gives an empty password.
  if (iStored.compare(0, PASSWORD_PREFIX.size(), PASSWORD_PREFIX) != 0) return iStored;
  return BytesToAnsiStr(Base64ToBytes(iStored.substr(PASSWORD_PREFIX.size())));
}

// The time taken depends on the length and not on where the first difference lies. A difference in
// length is answered at once, so the length itself is not hidden.
bool ConstantTimeEquals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string StringToMD5Hex(const std::string& iText) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The call can fail where the library's configuration does not offer MD5. On success the digest
  // has 16 bytes, giving 32 lower-case digits.
  if (EVP_Digest(iText.data(), iText.size(), digest, &length, EVP_md5(), nullptr) != 1)
    throw Exception("MD5 digest is not available");
  static const char lower[] = "0123456789abcdef";
  std::string result;
  for (unsigned int i = 0; i < length; ++i) {
    result += lower[digest[i] >> 4];
    result += lower[digest[i] & 15];
  }
  return result;
}

std::string URLEncodeBytes(const std::vector<uint8_t>& iBytes) {
  // These are encoded although they are printable ASCII. "/" is among them, so a path must be
  // encoded segment by segment, while "?", "=" and ":" pass through unchanged.
  static const std::string reserved = " #%&*+/<>[]";
  std::string result;
  for (uint8_t b : iBytes) {
    // Byte 128 too: left raw it would break the UTF-8 sequences it continues.
    if (b < 33 || b >= 128 || reserved.find(static_cast<char>(b)) != std::string::npos) AppendPercent(result, b);
    else result += static_cast<char>(b);
  }
  return result;
}

namespace {

// Windows-1252, the code page the "ANSI" texts of older peers use: the
// characters of bytes 0x80 to 0x9F (the others are those of Latin-1).
constexpr char16_t WINDOWS_1252_HIGH[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string UTF8ToWindows1252(const std::string& iText) {
  const char16_t* upper = WINDOWS_1252_HIGH;
  std::string result;
  for (size_t i = 0; i < iText.size();) {
    const char32_t c = NextCodePoint(iText, i);
    // In these two ranges the code page has the same values as Unicode, so the code point is the
    // byte; the rest must be looked up. NextCodePoint moves i on, which is why the loop header has
    // no step.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      result += static_cast<char>(c);
      continue;
    }
    // Stays when the table has no such character. The euro sign U+20AC is found at index 0 and
    // becomes byte 0x80, while a Greek letter becomes one question mark.
    char byte = '?';
    for (int k = 0; k < 32; ++k)
      if (upper[k] == c) {
        byte = static_cast<char>(0x80 + k);
        break;
      }
    result += byte;
  }
  return result;
}

namespace {

// The text without what iStrip takes at its end, and at its start with iLeft.
template <class TStrip>
std::string Stripped(std::string_view iText, bool iLeft, TStrip iStrip) {
  // last stops at first, so a text made entirely of strippable characters gives an empty string
  // with both settings of iLeft.
  size_t first = 0, last = iText.size();
  while (iLeft && first < last && iStrip(iText[first])) ++first;
  while (last > first && iStrip(iText[last - 1])) --last;
  return std::string(iText.substr(first, last - first));
}

}  // namespace

std::string LowerCaseASCII(std::string iText) {
  for (char& c : iText) c = LowerCaseASCII(c);
  return iText;
}

char32_t LowerCaseUnicode(char32_t iCodePoint) {
  if (iCodePoint < 0x80) return static_cast<char32_t>(LowerCaseASCII(static_cast<char>(iCodePoint)));
  // The case tables of the C library's UTF-8 locale, held for the process's life;
  // the process's own locale ("C" unless set) knows A..Z only.
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  // When the system lacks that locale, letters outside ASCII stay as they are. Surrogates are not
  // characters and are returned unchanged.
  if (!unicode || (iCodePoint >= 0xD800 && iCodePoint <= 0xDFFF)) return iCodePoint;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(iCodePoint), unicode));
}

std::string LowerCaseUTF8(const std::string& iText) {
  std::string result;
  result.reserve(iText.size());
  for (size_t index = 0; index < iText.size();) {
    // Letters of ASCII lower on their own, without decoding.
    if (const char c = iText[index]; static_cast<unsigned char>(c) < 0x80) {
      result += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      ++index;
      continue;
    }
    const size_t start = index;
    const char32_t codePoint = NextCodePoint(iText, index);
    const char32_t lower = LowerCaseUnicode(codePoint);
    // Only a changed letter is encoded anew; for the rest the original bytes are copied. A
    // lower-case form may take more or fewer bytes than its capital, so the reserved size is only
    // an estimate.
    if (lower != codePoint) AppendUTF8(result, lower);
    else result.append(iText, start, index - start);
  }
  return result;
}

std::string UpperCaseASCII(std::string iText) {
  for (char& c : iText)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return iText;
}

bool SameTextASCII(std::string_view a, std::string_view b) {
  // Equal sizes turn the prefix comparison into a comparison of the whole texts; the size test
  // comes first because it is the cheap one.
  return a.size() == b.size() && StartsTextASCII(a, b);
}

bool StartsTextASCII(std::string_view iText, std::string_view iPrefix) {
  if (iText.size() < iPrefix.size()) return false;
  for (size_t i = 0; i < iPrefix.size(); ++i)
    if (LowerCaseASCII(iText[i]) != LowerCaseASCII(iPrefix[i])) return false;
  return true;
}

std::string Trim(std::string_view iText) { return Stripped(iText, true, IsBlank); }

std::string TrimRight(std::string_view iText) { return Stripped(iText, false, IsBlank); }

// Tabs and line ends stay, unlike with Trim, which removes whatever IsBlank accepts.
std::string TrimSpaces(std::string_view iText) {
  return Stripped(iText, true, [](char c) { return c == ' '; });
}

std::string ReplaceAll(std::string iText, std::string_view iFrom, std::string_view iTo) {
  // An empty pattern is found at every position, so the loop would insert iTo without end.
  if (iFrom.empty()) return iText;
  // The search goes on behind the inserted text, so replacing "a" by "aa" ends, and matches that
  // arise from the replacement itself are not replaced again.
  for (size_t at = iText.find(iFrom); at != std::string::npos; at = iText.find(iFrom, at + iTo.size()))
    iText.replace(at, iFrom.size(), iTo);
  return iText;
}

// The conversion comes first, so é is sent as the single byte %E9, where URLEncodeUTF8 gives
// %C3%A9. A character outside the code page arrives as a question mark.
std::string URLEncodeAnsi(const std::string& iText) { return URLEncodeBytes(AnsiStrToBytes(UTF8ToWindows1252(iText))); }

std::string URLEncodeUTF8(const std::string& iText) { return URLEncodeBytes(AnsiStrToBytes(iText)); }

// Form encoding writes a space as "+", so a real plus must be escaped: "a+b c" becomes "a%2Bb+c".
// Multi-byte characters are escaped byte by byte.
std::string FormURLEncodeUTF8(const std::string& iText) {
  static const std::string unreserved = "!'()*-._~";
  std::string result;
  for (char c : iText) {
    const uint8_t b = static_cast<uint8_t>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || unreserved.find(c) != std::string::npos)
      result += c;
    else if (b == ' ')
      result += '+';
    else
      AppendPercent(result, b);
  }
  return result;
}

namespace {

// The RDS character set (basic code table of the RDS standard). Codes 0..31
// are control codes; 0 marks an unassigned position. Position $9D/$A4 hold the
// g with breve that Turkish needs, and $CE the D with stroke that pairs with
// $DE (its glyph is the one of the capital eth).
constexpr char32_t RDS_CHARACTERS[256] = {
    // 0x00
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,
    // 0x20: as ASCII, but the currency sign in place of the dollar
    U' ', U'!', U'"', U'#', 0x00A4, U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    // 0x50: horizontal bar in place of the circumflex accent
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', 0x2015, U'_',
    // 0x60: double vertical line in place of the grave accent
    0x2016, U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    // 0x70: overline in place of the tilde; 0x7F unassigned
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', 0x00AF, 0,
    // 0x80: á à é è í ì ó ò ú ù Ñ Ç Ş ß ¡ Ĳ
    0x00E1, 0x00E0, 0x00E9, 0x00E8, 0x00ED, 0x00EC, 0x00F3, 0x00F2,
    0x00FA, 0x00F9, 0x00D1, 0x00C7, 0x015E, 0x00DF, 0x00A1, 0x0132,
    // 0x90: â ä ê ë î ï ô ö û ü ñ ç ş ğ ı ĳ
    0x00E2, 0x00E4, 0x00EA, 0x00EB, 0x00EE, 0x00EF, 0x00F4, 0x00F6,
    0x00FB, 0x00FC, 0x00F1, 0x00E7, 0x015F, 0x011F, 0x0131, 0x0133,
    // 0xA0: ª α © ‰ Ğ ě ň ő π € £ $ ← ↑ → ↓
    0x00AA, 0x03B1, 0x00A9, 0x2030, 0x011E, 0x011B, 0x0148, 0x0151,
    0x03C0, 0x20AC, 0x00A3, 0x0024, 0x2190, 0x2191, 0x2192, 0x2193,
    // 0xB0: º ¹ ² ³ ± İ ń ű µ ¿ ÷ ° ¼ ½ ¾ §
    0x00BA, 0x00B9, 0x00B2, 0x00B3, 0x00B1, 0x0130, 0x0144, 0x0171,
    0x00B5, 0x00BF, 0x00F7, 0x00B0, 0x00BC, 0x00BD, 0x00BE, 0x00A7,
    // 0xC0: Á À É È Í Ì Ó Ò Ú Ù Ř Č Š Ž Đ Ŀ
    0x00C1, 0x00C0, 0x00C9, 0x00C8, 0x00CD, 0x00CC, 0x00D3, 0x00D2,
    0x00DA, 0x00D9, 0x0158, 0x010C, 0x0160, 0x017D, 0x0110, 0x013F,
    // 0xD0: Â Ä Ê Ë Î Ï Ô Ö Û Ü ř č š ž đ ŀ
    0x00C2, 0x00C4, 0x00CA, 0x00CB, 0x00CE, 0x00CF, 0x00D4, 0x00D6,
    0x00DB, 0x00DC, 0x0159, 0x010D, 0x0161, 0x017E, 0x0111, 0x0140,
    // 0xE0: Ã Å Æ Œ ŷ Ý Õ Ø Þ Ŋ Ŕ Ć Ś Ź Ŧ ð
    0x00C3, 0x00C5, 0x00C6, 0x0152, 0x0177, 0x00DD, 0x00D5, 0x00D8,
    0x00DE, 0x014A, 0x0154, 0x0106, 0x015A, 0x0179, 0x0166, 0x00F0,
    // 0xF0: ã å æ œ ŵ ý õ ø þ ŋ ŕ ć ś ź ŧ; 0xFF unassigned
    0x00E3, 0x00E5, 0x00E6, 0x0153, 0x0175, 0x00FD, 0x00F5, 0x00F8,
    0x00FE, 0x014B, 0x0155, 0x0107, 0x015B, 0x017A, 0x0167, 0,
};

// The reverse of RDS_CHARACTERS, built once on the first call. Positions below 32 are left out
// because StrToEBULatin passes those codes through itself, and unassigned positions are skipped so
// that 0 is not taken for a character.
const std::unordered_map<char32_t, uint8_t>& RDSCodes() {
  static const std::unordered_map<char32_t, uint8_t> codes = [] {
    std::unordered_map<char32_t, uint8_t> result;
    // Going downwards lets a lower code overwrite a higher one, should a character stand in the
    // table twice.
    for (int i = 255; i >= 32; --i)  // the first position wins
      if (RDS_CHARACTERS[i] != 0) result[RDS_CHARACTERS[i]] = static_cast<uint8_t>(i);
    return result;
  }();
  return codes;
}

}  // namespace

std::string StrToEBULatin(const std::string& iText) {
  const auto& codes = RDSCodes();
  std::string result;
  for (size_t i = 0; i < iText.size();) {
    const char32_t c = NextCodePoint(iText, i);
    // Control codes, line ends among them, keep their values and need no lookup.
    if (c <= 31) {
      result += static_cast<char>(c);
      continue;
    }
    const auto found = codes.find(c);
    // The result is in RDS codes and no longer UTF-8: "$" becomes 0xAB and the euro sign 0xA9. A
    // character the set lacks, such as "^", becomes one underscore.
    result += found != codes.end() ? static_cast<char>(found->second) : '_';
  }
  return result;
}

// Writes one underscore for each replaced code point, not for each byte, so a two-byte é gives a
// single one. Tabs and line breaks fall below 32 and are replaced as well.
std::string ReplaceNonASCII(const std::string& iText) {
  std::string result;
  for (size_t i = 0; i < iText.size();) {
    const char32_t c = NextCodePoint(iText, i);
    result += (c >= 32 && c <= 127) ? static_cast<char>(c) : '_';
  }
  return result;
}

std::vector<uint8_t> AnsiStrToBytes(const std::string& iText) { return std::vector<uint8_t>(iText.begin(), iText.end()); }

std::string BytesToAnsiStr(const std::vector<uint8_t>& iBytes) { return std::string(iBytes.begin(), iBytes.end()); }

// ---------------------------------------------------------------- colours and font styles

TColor ColorToRGB(TColor iColor) {
  // The top bit marks a system colour whose index is in the low byte. Without it the value is a
  // plain colour, and bits above the three colour bytes are dropped.
  if ((iColor & 0x80000000u) == 0) return iColor & 0x00FFFFFFu;
  // The desktop's default system colours, by index (red in the low byte).
  static const TColor systemColors[] = {
      0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000, 0xB4B4B4,
      0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969,
      0xE3E3E3, 0x000000, 0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0};
  // Index 13 gives 0xD77800, which ColorToHTML shows as "#0078D7" because red is the low byte. An
  // index beyond the table gives black.
  const size_t index = iColor & 0xFF;
  return index < std::size(systemColors) ? systemColors[index] : 0;
}

// oColor is written only on success, so a caller may keep a default in it.
bool TryHTMLToColor(const std::string& iText, TColor& oColor) {
  if (iText.empty() || iText[0] != '#') return false;
  int rgb[3];
  if (iText.size() == 7) {
    for (int k = 0; k < 3; ++k) {
      const int high = HexDigitValue(iText[1 + 2 * k]), low = HexDigitValue(iText[2 + 2 * k]);
      if (high < 0 || low < 0) return false;
      rgb[k] = high * 16 + low;
    }
  } else if (iText.size() == 4) {
    for (int k = 0; k < 3; ++k) {
      const int digit = HexDigitValue(iText[1 + k]);
      if (digit < 0) return false;
      rgb[k] = digit * 16;
    }
  } else {
    return false;
  }
  // HTML puts red first while a TColor has it in the low byte: "#FF8000" becomes 0x0080FF.
  oColor = static_cast<TColor>(rgb[0] | rgb[1] << 8 | rgb[2] << 16);
  return true;
}

TColor StrToColorDef(const std::string& iText, TColor iDefault) {
  if (iText.empty()) return iDefault;
  TColor color;
  if (TryHTMLToColor(iText, color)) return color;
  int32_t value;
  // Numbers are read after the HTML form and may be decimal or hexadecimal. A system colour has
  // its top bit set and therefore appears as a negative decimal: "-2147483633" is 0x8000000F.
  if (TryStrToInt32(iText, value)) return static_cast<TColor>(value);
  return iDefault;
}

std::string ColorToHTML(TColor iColor) {
  // No colour is written as an empty text, which StrToColorDef reads back as whatever default it
  // is given; clNone survives only with that default.
  if (iColor == clNone) return std::string();
  // A system colour is resolved to its current table value, so its index cannot be recovered from
  // the text.
  const TColor rgb = ColorToRGB(iColor);
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
  return buffer;
}

// The letters come in a fixed order, so equal styles give equal texts. No style gives an empty
// text, which StrToFontStylesDef answers with its default.
std::string FontStylesToStr(TFontStyles iStyles) {
  std::string result;
  if (iStyles & fsBold) result += 'B';
  if (iStyles & fsItalic) result += 'I';
  if (iStyles & fsUnderline) result += 'U';
  if (iStyles & fsStrikeOut) result += 'S';
  return result;
}

TFontStyles StrToFontStylesDef(const std::string& iText, TFontStyles iDefault) {
  if (iText.empty()) return iDefault;
  int32_t value;
  // A number is taken as a bit mask of the four styles, higher bits ignored. "0" is thus the way
  // to say no style at all, since an empty text means the default.
  if (TryStrToInt32(iText, value)) return static_cast<TFontStyles>(value & 0x0F);
  TFontStyles result = 0;
  // Letters count in any order but only as capitals; other characters are ignored.
  if (iText.find('B') != std::string::npos) result |= fsBold;
  if (iText.find('I') != std::string::npos) result |= fsItalic;
  if (iText.find('U') != std::string::npos) result |= fsUnderline;
  if (iText.find('S') != std::string::npos) result |= fsStrikeOut;
  return result;
}

// ---------------------------------------------------------------- byte sets

std::string ByteSetToString(const TByteSet& iSet) {
  std::string result;
  for (int v = 0; v < 256; ++v) {
    if (!iSet[v]) continue;
    // v is moved on to the last member of the run, so the outer loop continues behind it. The set
    // {1, 2, 3, 7} gives "1-3, 7", and two neighbours also form a range: "4-5".
    const int start = v;
    while (v + 1 < 256 && iSet[v + 1]) ++v;
    if (!result.empty()) result += ", ";
    result += std::to_string(start);
    if (v > start) result += "-" + std::to_string(v);
  }
  return result;
}

TByteSet StringToByteSet(const std::string& iText, const TByteSet& iAllowed) {
  TByteSet result;
  size_t start = 0;
  while (true) {
    const size_t comma = iText.find(',', start);
    // The last item has no comma behind it and reaches to the end of the text. An empty text is
    // one empty item, which leads to an empty set.
    const std::string item = Trim(iText.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    int first, last;
    const size_t dash = item.find('-');
    // A plain number is tried before a range. In a range, blanks around the dash are allowed and
    // the first bound must be the smaller one, so "3 - 7" sets five members.
    if (TryParseDigits(item, first, 255)) {
      result.set(first);
    } else if (dash != std::string::npos && TryParseDigits(Trim(item.substr(0, dash)), first, 255) &&
               TryParseDigits(Trim(item.substr(dash + 1)), last, 255) && first < last) {
      for (int v = first; v <= last; ++v) result.set(v);
    } else {
      // Also a number above 255: it names no member.
      result.reset();
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Values outside iAllowed are dropped silently at the end, so a range may span them.
  return result & iAllowed;
}

namespace {
// FirstInByteSet and LastInByteSet rely on this check: their loops have no end of their own and
// would run outside the set if it had no member.
void CheckNotEmpty(const TByteSet& iSet) {
  if (iSet.none()) throw Exception("Set is empty");
}
}  // namespace

uint8_t NextInByteSet(const TByteSet& iSet, uint8_t iValue) {
  CheckNotEmpty(iSet);
  // The search includes iValue itself, so stepping through a set means passing the last result
  // plus one. When no member lies at or above iValue the result is 0, whether or not 0 is a
  // member.
  for (int v = iValue; v < 256; ++v)
    if (iSet[v]) return static_cast<uint8_t>(v);
  return 0;
}

uint8_t FirstInByteSet(const TByteSet& iSet) {
  CheckNotEmpty(iSet);
  for (int v = 0;; ++v)
    if (iSet[v]) return static_cast<uint8_t>(v);
}

uint8_t LastInByteSet(const TByteSet& iSet) {
  CheckNotEmpty(iSet);
  for (int v = 255;; --v)
    if (iSet[v]) return static_cast<uint8_t>(v);
}

uint8_t ByteSetCount(const TByteSet& iSet) {
  const size_t count = iSet.count();
  // The full set has 256 members, one more than the result type can hold; cast without this test
  // it would count as 0.
  if (count > 255) throw EIntOverflow("Integer overflow");
  return static_cast<uint8_t>(count);
}

// ---------------------------------------------------------------- region mapping, weekday-hour filter

TRegionMappingArray ParseRegionMapping(const std::string& iText) {
  TRegionMappingArray result{};
  // An empty text means no mapping is configured, so each value maps to itself.
  if (iText.empty()) {
    for (int i = 0; i < 256; ++i) result[i] = static_cast<uint8_t>(i);
    return result;
  }
  int32_t value;
  // A single number goes to position 0 and leaves the others at 0. It is tried before the list
  // form, so a text without a comma that reads as a number is not treated as a list of one. Out of
  // range it raises, unlike the entries of a list.
  if (TryStrToInt32(iText, value)) {
    if (value < 0 || value > 255) throw ERangeError("Range check error");
    result[0] = static_cast<uint8_t>(value);
    return result;
  }
  // Split at commas with the blanks around them.
  std::vector<std::string> items;
  size_t start = 0;
  while (true) {
    const size_t comma = iText.find(',', start);
    size_t end = comma == std::string::npos ? iText.size() : comma;
    size_t begin = start;
    // Only blanks next to a comma are removed: the end of an item is trimmed if a comma follows,
    // and its start if one came before. Blanks at the outer ends of the text stay.
    if (comma != std::string::npos)
      while (end > begin && IsWhiteSpaceASCII(iText[end - 1])) --end;
    if (start > 0)
      while (begin < end && IsWhiteSpaceASCII(iText[begin])) ++begin;
    items.push_back(iText.substr(begin, end - begin));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Lists fill positions from 1, leaving position 0 at 0, and entries after the 255th are ignored.
  // "5, x, 300" gives 5 at 1, 0 at 2 because it is unreadable, and 255 at 3 because it is clamped.
  for (size_t k = 1; k <= items.size() && k <= 255; ++k)
    result[k] = TryStrToInt32(items[k - 1], value) ? static_cast<uint8_t>(std::clamp(value, 0, 255)) : 0;
  return result;
}

std::string WeekdayHourFilterToString(const TWeekdayHourFilter& iFilter, bool iDefault) {
  std::string result;
  bool allDefault = true;
  for (const auto& day : iFilter)
    for (bool hour : day) {
      result += hour ? '1' : '0';
      allDefault = allDefault && hour == iDefault;
    }
  // A filter equal to the default throughout is stored as an empty text. Reading it back needs the
  // same iDefault, or the meaning of that empty text turns around.
  return allDefault ? std::string() : result;
}

TWeekdayHourFilter StringToWeekdayHourFilter(const std::string& iText, bool iDefault) {
  TWeekdayHourFilter result;
  for (auto& day : result) day.fill(iDefault);
  // One character per hour, day after day: index 25 is hour 1 of the second day. Hours beyond a
  // short text keep the default, characters beyond 168 are ignored, and anything but '1' means
  // off.
  for (size_t i = 0; i < iText.size() && i < 168; ++i) result[i / 24][i % 24] = iText[i] == '1';
  return result;
}

// ---------------------------------------------------------------- longest common subsequence

std::vector<size_t> LongestCommonSubsequenceIndices(size_t iCount1, size_t iCount2,
                                                    const std::function<bool(size_t, size_t)>& iEqual) {
  // Collects ascending positions in the first list. With A B C D and A C X D, head becomes 1 and D
  // is matched from the end; the middle B C against C X adds position 2, so the result is 0, 2, 3.
  // iEqual must answer the same each time, since the way back asks it again.
  std::vector<size_t> result;
  if (iCount1 == 0 || iCount2 == 0) return result;
  size_t head = 0;
  while (head < iCount1 && head < iCount2 && iEqual(head, head)) ++head;
  size_t end1 = iCount1, end2 = iCount2;
  // Stopping at head keeps the common end from claiming entries already counted in the common
  // start when one list is short or repeats itself.
  while (end1 > head && end2 > head && iEqual(end1 - 1, end2 - 1)) {
    --end1;
    --end2;
  }
  // Time and memory grow with n times m, so cutting off the equal start and end first is what
  // keeps long lists with few changes affordable.
  const size_t n = end1 - head, m = end2 - head;
  // lengths[i][j]: longest common subsequence of the first i middle entries of list 1 and the first j of list 2.
  std::vector<uint32_t> lengths((n + 1) * (m + 1), 0);
  auto at = [&](size_t i, size_t j) -> uint32_t& { return lengths[i * (m + 1) + j]; };
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j)
      at(i, j) = iEqual(head + i - 1, head + j - 1) ? at(i - 1, j - 1) + 1 : std::max(at(i - 1, j), at(i, j - 1));
  std::vector<size_t> middle;
  // Walks back from the far corner of the table, so the matches are found last to first and are
  // inserted in reverse below. On a tie the entry of the second list is given up, which decides
  // between several subsequences of equal length.
  for (size_t i = n, j = m; i > 0 && j > 0;) {
    if (iEqual(head + i - 1, head + j - 1)) {
      middle.push_back(head + i - 1);
      --i;
      --j;
    } else if (at(i, j - 1) < at(i - 1, j)) {
      --i;
    } else {
      --j;
    }
  }
  for (size_t i = 0; i < head; ++i) result.push_back(i);
  result.insert(result.end(), middle.rbegin(), middle.rend());
  for (size_t i = end1; i < iCount1; ++i) result.push_back(i);
  return result;
}

// ---------------------------------------------------------------- regular expressions

namespace {

// A compiled pattern with the match data its matches fill. Compiling is
// dear, and so is a fresh match data: its first match allocates the
// matcher's backtracking frames (tens of KiB), which on a heap busy with
// small objects costs more than the match. Each thread keeps the patterns
// it used last, with their match data, so that a pattern run once per item
// of a large list is compiled and set up once.
struct TCompiledRegEx {
  // Declared before the match data and therefore destroyed after it.
  std::unique_ptr<pcre2_code, void (*)(pcre2_code*)> Code{nullptr, pcre2_code_free};
  std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> MatchData{nullptr, pcre2_match_data_free};
  // Options that belong to the match call and not to the compilation; Match adds them each time.
  uint32_t MatchOptions = 0;
};

TCompiledRegEx CompileRegEx(const std::string& iPattern, TRegExOptions iOptions) {
  // Invalid UTF-8 in the searched text does not make a match fail with an error: the bad bytes
  // simply match nothing. The pattern itself must still be valid.
  uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (iOptions & roIgnoreCase) options |= PCRE2_CASELESS;
  if (iOptions & roMultiLine) options |= PCRE2_MULTILINE;
  if (iOptions & roExplicitCapture) options |= PCRE2_NO_AUTO_CAPTURE;
  if (iOptions & roSingleLine) options |= PCRE2_DOTALL;
  if (iOptions & roIgnorePatternSpace) options |= PCRE2_EXTENDED;
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  TCompiledRegEx result;
  result.Code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(iPattern.data()), iPattern.size(), options, &errorCode,
                                  &errorOffset, nullptr));
  if (!result.Code) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(errorCode, message, sizeof message);
    throw ERegularExpressionError("Error in regular expression at offset " + std::to_string(errorOffset) + ": " +
                                  reinterpret_cast<const char*>(message));
  }
  // Sized from the pattern, so there is room for the whole match and each of its groups.
  result.MatchData.reset(pcre2_match_data_create_from_pattern(result.Code.get(), nullptr));
  if (!result.MatchData) throw std::bad_alloc();
  if (iOptions & roNotEmpty) result.MatchOptions |= PCRE2_NOTEMPTY;
  return result;
}

// The calling thread's compiled patterns by options and text. A pattern
// that does not compile is not kept: it raises each time.
class TRegExCache {
 public:
  TCompiledRegEx& Get(const std::string& iPattern, TRegExOptions iOptions) {
    // The options come first with a fixed length, so a pattern cannot be mistaken for part of
    // them, and one text compiled with different options gets separate entries.
    std::string key(reinterpret_cast<const char*>(&iOptions), sizeof iOptions);
    key += iPattern;
    auto it = fEntries.find(key);
    if (it != fEntries.end()) return *it->second;
    // Compiled before the cache is possibly cleared, so a pattern that raises does not cost the
    // thread its other entries.
    auto compiled = std::make_unique<TCompiledRegEx>(CompileRegEx(iPattern, iOptions));
    // Patterns made from user text could grow the cache without end: it
    // starts afresh once it holds many.
    if (fEntries.size() >= cMaxEntries) fEntries.clear();
    return *fEntries.emplace(std::move(key), std::move(compiled)).first->second;
  }

 private:
  static constexpr size_t cMaxEntries = 32;
  std::unordered_map<std::string, std::unique_ptr<TCompiledRegEx>> fEntries;
};

// Valid until the thread's next regular expression call.
TCompiledRegEx& CachedRegEx(const std::string& iPattern, TRegExOptions iOptions) {
  // Each match writes to the match data of its entry, so sharing entries between threads would
  // need locking; one cache per thread needs none.
  thread_local TRegExCache cache;
  return cache.Get(iPattern, iOptions);
}

// The match's return code: negative when there is none.
int Match(TCompiledRegEx& ioRegEx, const std::string& iText, size_t iOffset, uint32_t iOptions) {
  // iOffset is a starting point within the whole text, so "^" and look-behind still see what lies
  // in front of it, which would be lost by passing a substring.
  const int rc = pcre2_match(ioRegEx.Code.get(), reinterpret_cast<PCRE2_SPTR>(iText.data()), iText.size(), iOffset,
                             ioRegEx.MatchOptions | iOptions, ioRegEx.MatchData.get(), nullptr);
  // Finding nothing is an ordinary result and is returned; other negative codes, such as an
  // exceeded match limit, raise.
  if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) {
    PCRE2_UCHAR message[256];
    pcre2_get_error_message(rc, message, sizeof message);
    throw ERegularExpressionError(std::string("Regular expression match failed: ") + reinterpret_cast<const char*>(message));
  }
  return rc;
}

}  // namespace

bool TryRegExMatch(const std::string& iText, const std::string& iPattern, TRegExValues& oValues, TRegExOptions iOptions) {
  // Cleared before the pattern is compiled, so old values remain neither after a failed match nor
  // after an exception.
  oValues.Strings.clear();
  TCompiledRegEx& regex = CachedRegEx(iPattern, iOptions);
  if (Match(regex, iText, 0, 0) < 0) return false;
  uint32_t groups = 0;
  // The count leaves out the whole match, hence the loop up to and including groups.
  pcre2_pattern_info(regex.Code.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(regex.MatchData.get());
  for (uint32_t g = 0; g <= groups; ++g) {
    const PCRE2_SIZE start = ovector[2 * g], end = ovector[2 * g + 1];
    // A group that took no part still gets an empty entry, so positions equal group numbers:
    // "(a)|(b)" on "b" gives "b", "", "b".
    oValues.Strings.push_back(start == PCRE2_UNSET ? std::string() : iText.substr(start, end - start));
  }
  return true;
}

bool TryRegExMatchStrings(const std::string& iPattern, const std::string& iText, IStringsPtr& oStrings) {
  // The caller receives a new list in any case, empty when nothing matches.
  oStrings = TStringsAdapter::Create();
  TRegExValues values;
  if (!TryRegExMatch(iText, iPattern, values)) return false;
  oStrings->AddStringArray(values.Strings);
  return true;
}

// The pattern comes first here and in RegExSplit, but second in TryRegExMatch; as both are
// strings, a mix-up compiles.
bool IsRegExMatch(const std::string& iPattern, const std::string& iText) {
  TCompiledRegEx& regex = CachedRegEx(iPattern, 0);
  return Match(regex, iText, 0, 0) >= 0;
}

IStringsPtr RegExSplit(const std::string& iPattern, const std::string& iText) {
  IStringsPtr result = TStringsAdapter::Create();
  // Fetched before the test for an empty text, so a malformed pattern raises whatever the text is.
  // The reference stays valid because nothing in the loop asks for another pattern.
  TCompiledRegEx& regex = CachedRegEx(iPattern, 0);
  if (iText.empty()) return result;
  std::vector<std::string> pieces;
  size_t pieceStart = 0, offset = 0;
  uint32_t options = 0;
  // A separator at the end leaves an empty last piece: "," on "a,b," gives "a", "b", "". The
  // offset may equal the size, since an empty match is possible there too.
  while (offset <= iText.size()) {
    if (Match(regex, iText, offset, options) < 0) {
      // With no special options set, the search covered the whole rest of the text and there is
      // nothing more to find.
      if (options == 0 || offset >= iText.size()) break;
      // No non-empty match where the empty one was: move on by one character.
      options = 0;
      ++offset;
      while (offset < iText.size() && (static_cast<unsigned char>(iText[offset]) & 0xC0) == 0x80) ++offset;
      continue;
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(regex.MatchData.get());
    const size_t matchStart = ovector[0], matchEnd = ovector[1];
    pieces.push_back(iText.substr(pieceStart, matchStart - pieceStart));
    pieceStart = matchEnd;
    offset = matchEnd;
    // After an empty match the same search would find it again forever, so the next try must be
    // non-empty and start right here. "x*" on "ab" thus gives "", "a", "b", "".
    options = matchStart == matchEnd ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
  }
  pieces.push_back(iText.substr(pieceStart));
  result->AddStringArray(pieces);
  return result;
}


// ---------------------------------------------------------------- text files

bool IsValidUTF8(const std::string& iText) { return IsWellFormedUTF8(iText, false); }

std::string Windows1252ToUTF8(const std::string& iBytes) {
  const char16_t* high = WINDOWS_1252_HIGH;
  std::string result;
  // Leaves some room for characters that grow to two or three bytes; it is only a guess, and the
  // string grows when needed.
  result.reserve(iBytes.size() + iBytes.size() / 4);
  for (char ch : iBytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80)
      result += ch;
    else
      AppendUTF8(result, c < 0xA0 ? high[c - 0x80] : c);
  }
  return result;
}

std::string UTF16ToUTF8(const std::string& iBytes, bool iLittleEndian) {
  std::string result;
  auto unit = [&](size_t p) -> char32_t {
    const unsigned char b0 = static_cast<unsigned char>(iBytes[p]), b1 = static_cast<unsigned char>(iBytes[p + 1]);
    return iLittleEndian ? (b1 << 8 | b0) : (b0 << 8 | b1);
  };
  // Starts behind the two bytes of the byte order mark, so callers must pass the text with it. An
  // odd byte at the end is dropped.
  for (size_t p = 2; p + 1 < iBytes.size(); p += 2) {
    char32_t cp = unit(p);
    if (cp >= 0xD800 && cp <= 0xDBFF && p + 3 < iBytes.size()) {
      const char32_t low = unit(p + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half of the pair carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. The extra step of p skips the second half.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        p += 2;
      }
    }
    // Catches a half without its partner, which UTF-8 cannot represent; a joined pair is already
    // above this range.
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    AppendUTF8(result, cp);
  }
  return result;
}

std::string DecodeFileBytes(const std::string& iBytes) {
  // The UTF-16 marks are tested first, because their bytes would fail the UTF-8 test and be read
  // as Windows-1252.
  if (iBytes.compare(0, 2, "\xFF\xFE") == 0) return UTF16ToUTF8(iBytes, true);
  if (iBytes.compare(0, 2, "\xFE\xFF") == 0) return UTF16ToUTF8(iBytes, false);
  const size_t from = iBytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  if (IsValidUTF8(iBytes)) return iBytes.substr(from);
  // Line by line: a list that an older program added to in its code page
  // keeps the lines that were written in UTF-8.
  std::string text;
  text.reserve(iBytes.size() + iBytes.size() / 4);
  for (size_t start = from; start < iBytes.size();) {
    const size_t lineEnd = iBytes.find_first_of("\r\n", start);
    // The line end stays with its line and is copied along. A "\r\n" is cut in two, with "\n"
    // forming a line of its own, which does no harm as both bytes are the same in either encoding.
    const size_t end = lineEnd == std::string::npos ? iBytes.size() : lineEnd + 1;
    const std::string line = iBytes.substr(start, end - start);
    text += IsValidUTF8(line) ? line : Windows1252ToUTF8(line);
    start = end;
  }
  return text;
}

std::vector<std::string> SplitLines(const std::string& iText) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < iText.size(); ++i) {
    if (iText[i] != '\r' && iText[i] != '\n') continue;
    lines.push_back(iText.substr(start, i - start));
    // Takes the second byte of "\r\n" along, so the pair ends one line and not two.
    if (iText[i] == '\r' && i + 1 < iText.size() && iText[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text behind the last line end is a line as well, but a final line end opens no further one:
  // "a\n\nb\n" gives "a", "", "b", and an empty text gives no lines.
  if (start < iText.size()) lines.push_back(iText.substr(start));
  return lines;
}

}  // namespace skarvel
