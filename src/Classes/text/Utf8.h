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

// Well-formed UTF-8: no overlong forms, surrogates or code points past
// U+10FFFF. With iRejectControls, control characters other than tab (and
// DEL) count as malformed too.
inline bool IsWellFormedUTF8(std::string_view iText, bool iRejectControls = false) {
  const auto* p = reinterpret_cast<const unsigned char*>(iText.data());
  const auto* end = p + iText.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      if (iRejectControls && ((c < 0x20 && c != '\t') || c == 0x7F)) return false;
      ++p;
      continue;
    }
    int more;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= more) return false;
    for (int i = 1; i <= more; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    p += more + 1;
  }
  return true;
}

}  // namespace skarvel
