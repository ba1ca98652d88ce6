#pragma once
// Byte sequences written by hand as hex text, and back.
#include <cstdint>
#include <string>

namespace skarvel::test {

// "FE 00 0E" -> the bytes; blanks are ignored.
inline std::string EmberHex(const std::string& iText) {
  std::string bytes;
  int high = -1;
  for (char c : iText) {
    int nibble = -1;
    if (c >= '0' && c <= '9') nibble = c - '0';
    if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
    if (nibble < 0) continue;
    if (high < 0) {
      high = nibble;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + nibble));
      high = -1;
    }
  }
  return bytes;
}

inline std::string EmberToHex(const std::string& iBytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (char c : iBytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (!text.empty()) text += ' ';
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

}  // namespace skarvel::test
