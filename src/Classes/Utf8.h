#pragma once
// Lenient UTF-8 decoding for comparisons and conversions of our own texts.
#include <string_view>

namespace skarvel {

// The code point at iIndex, advancing iIndex past it. A byte that does not
// start a valid sequence stands for itself in the range U+DC80..U+DCFF (a
// value no table holds), so every byte string decodes and compares.
inline char32_t NextCodePoint(std::string_view s, size_t& iIndex) {
  const unsigned char c = static_cast<unsigned char>(s[iIndex]);
  if (c < 0x80) {
    ++iIndex;
    return c;
  }
  const int length = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || iIndex + length > s.size()) {
    ++iIndex;
    return 0xDC00 | c;
  }
  char32_t cp = c & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    const unsigned char d = static_cast<unsigned char>(s[iIndex + k]);
    if ((d & 0xC0) != 0x80) {
      ++iIndex;
      return 0xDC00 | c;
    }
    cp = (cp << 6) | (d & 0x3F);
  }
  iIndex += length;
  return cp;
}

}  // namespace skarvel
