/*
 * Holds a GUID as 16 bytes in the order its text shows them, so comparison follows that order too.
 * A _guid literal runs FromString during compilation, where a malformed text stops the build;
 * called at run time, the same function throws a plain C string.
 */
#pragma once
// GUIDs as 16 bytes, parsed at compile time from their "{...}" text form.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace skarvel {

struct TGUID {
  std::array<uint8_t, 16> Bytes{};

  constexpr bool operator==(const TGUID&) const = default;
  constexpr auto operator<=>(const TGUID&) const = default;

  // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"; braces optional.
  static constexpr TGUID FromString(std::string_view iText) {
    TGUID result;
    if (!iText.empty() && iText.front() == '{') iText.remove_prefix(1);
    if (!iText.empty() && iText.back() == '}') iText.remove_suffix(1);
    // Counts hex digits only; hyphens are skipped wherever they stand.
    int nibble = 0;
    for (char c : iText) {
      int v;
      if (c >= '0' && c <= '9') v = c - '0';
      else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
      else if (c == '-') continue;
      else throw "invalid GUID character";
      // Checked before the write, so a 33rd digit never reaches Bytes[16].
      if (nibble >= 32) throw "GUID too long";
      // For "4F" the first digit sets 0x40 and the second adds 0x0F, which relies on Bytes
      // starting at zero.
      result.Bytes[nibble / 2] = static_cast<uint8_t>(result.Bytes[nibble / 2] | (nibble % 2 == 0 ? v << 4 : v));
      ++nibble;
    }
    if (nibble != 32) throw "GUID too short";
    return result;
  }

  // Upper-case "{...}" form.
  std::string ToString() const;
  static TGUID NewGUID();
};

consteval TGUID operator""_guid(const char* iText, size_t iLength) {
  return TGUID::FromString(std::string_view(iText, iLength));
}

}  // namespace skarvel
