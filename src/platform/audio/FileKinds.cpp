/*
 * Turns a file's size and first bytes into a phrase such as "a PNG image". A size of zero answers
 * first, then the binary signatures, then WebP; only a head that passes as text is sorted further,
 * by its opening word. The result depends on the arguments alone.
 */
#include "platform/audio/FileKinds.h"

#include <cctype>
#include <cstring>

namespace skarvel::audio::detail {

namespace {

bool StartsWith(const std::string& iHead, const char* iPrefix, size_t iLength) {
  return iHead.size() >= iLength && std::memcmp(iHead.data(), iPrefix, iLength) == 0;
}

// Text in any ASCII-compatible encoding: no NUL and no control characters
// besides the usual white space (UTF-8 and Latin-1 letters are above 0x7F).
bool LooksLikeText(const std::string& iHead) {
  // An empty head would pass the loop below and be called text.
  if (iHead.empty()) return false;
  for (unsigned char c : iHead)
    if (c == 0 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F) return false;
  return true;
}

std::string TextKind(const std::string& iHead) {
  size_t start = 0;
  if (StartsWith(iHead, "\xEF\xBB\xBF", 3)) start = 3;  // a UTF-8 byte order mark
  while (start < iHead.size() && std::isspace(static_cast<unsigned char>(iHead[start]))) ++start;
  const std::string text = iHead.substr(start);
  // Only the text is lowered, so iWord must be given in lower case.
  auto startsWithNoCase = [&](const char* iWord) {
    const size_t n = std::strlen(iWord);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(text[i])) != iWord[i]) return false;
    return true;
  };
  // Longer words go first: "[playlist]" would also match "[", and "<html" would match "<".
  if (startsWithNoCase("#extm3u")) return "an M3U playlist";
  if (startsWithNoCase("[playlist]")) return "a PLS playlist";
  if (startsWithNoCase("<!doctype html") || startsWithNoCase("<html")) return "an HTML page";
  if (startsWithNoCase("<?xml") || startsWithNoCase("<")) return "an XML document";
  if (startsWithNoCase("{") || startsWithNoCase("[")) return "a JSON or other text file";
  return "a text file";
}

}  // namespace

std::string FileContentKind(const std::string& iHead, int64_t iSize) {
  if (iSize == 0) return "an empty file";
  struct TSignature {
    const char* Bytes;
    size_t Length;
    // FailureDetail puts this after "the file is ", hence the article.
    const char* Kind;
  };
  // Lengths are explicit because a signature may hold a NUL: SQLite's 16 bytes are 15 characters
  // and the literal's own terminator.
  static const TSignature signatures[] = {
      {"\x89PNG\r\n\x1A\n", 8, "a PNG image"},
      {"\xFF\xD8\xFF", 3, "a JPEG image"},
      {"GIF87a", 6, "a GIF image"},
      {"GIF89a", 6, "a GIF image"},
      {"%PDF-", 5, "a PDF document"},
      {"PK\x03\x04", 4, "a ZIP archive (or an office document)"},
      {"\x1F\x8B", 2, "a gzip archive"},
      {"7z\xBC\xAF\x27\x1C", 6, "a 7-Zip archive"},
      {"Rar!\x1A\x07", 6, "a RAR archive"},
      {"\x7F" "ELF", 4, "a program"},
      {"SQLite format 3", 16, "an SQLite database"},
  };
  for (const auto& signature : signatures)
    if (StartsWith(iHead, signature.Bytes, signature.Length)) return signature.Kind;
  // RIFF is also the start of WAV files, so the form name at bytes 8 to 11 decides.
  if (iHead.size() >= 12 && StartsWith(iHead, "RIFF", 4) && iHead.compare(8, 4, "WEBP") == 0) return "a WebP image";
  // After the signatures, since a head such as "GIF89a" can itself pass as text.
  if (LooksLikeText(iHead)) return TextKind(iHead);
  return {};
}

}  // namespace skarvel::audio::detail
