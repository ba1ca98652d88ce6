#pragma once
// Types that the foundation shares with the user interface: the predefined
// colour palette and the font settings that configuration values carry.
#include <array>
#include <cstdint>
#include <string>

#include "Classes/core/Enums.h"
#include "Classes/text/Tools.h"

namespace skarvel {

// Stored by key ("Red", "Gray3"); the order is that of the palette table below.
enum TPredefinedColor : uint8_t {
  pcLightRed,
  pcRed,
  pcDarkRed,
  pcLightOrange,
  pcOrange,
  pcDarkOrange,
  pcLightYellow,
  pcYellow,
  pcDarkYellow,
  pcLightGreen,
  pcGreen,
  pcDarkGreen,
  pcLightCyan,
  pcCyan,
  pcDarkCyan,
  pcLightBlue,
  pcBlue,
  pcDarkBlue,
  pcLightPurple,
  pcPurple,
  pcDarkPurple,
  pcWhite,
  pcGray1,
  pcGray2,
  pcGray3,
  pcGray4,
  pcGray5,
  pcGray6,
  pcGray7,
  pcBlack
};

SKARVEL_DESCRIBE_ENUM(TPredefinedColor, "pc", (pcLightRed), (pcRed), (pcDarkRed), (pcLightOrange), (pcOrange),
                      (pcDarkOrange), (pcLightYellow), (pcYellow), (pcDarkYellow), (pcLightGreen), (pcGreen),
                      (pcDarkGreen), (pcLightCyan), (pcCyan), (pcDarkCyan), (pcLightBlue), (pcBlue), (pcDarkBlue),
                      (pcLightPurple), (pcPurple), (pcDarkPurple), (pcWhite), (pcGray1), (pcGray2), (pcGray3),
                      (pcGray4), (pcGray5), (pcGray6), (pcGray7), (pcBlack))

constexpr int PREDEFINED_COLOR_COUNT = pcBlack + 1;

// A colour from its red, green and blue parts (red in the low byte).
constexpr TColor RGBToColor(uint8_t iRed, uint8_t iGreen, uint8_t iBlue) {
  return static_cast<TColor>(iRed) | static_cast<TColor>(iGreen) << 8 | static_cast<TColor>(iBlue) << 16;
}

// The screen colour of each predefined colour, by ordinal.
inline constexpr std::array<TColor, PREDEFINED_COLOR_COUNT> PREDEFINED_COLORS = {
    RGBToColor(0xFF, 0x76, 0x75),  // LightRed
    RGBToColor(0xE7, 0x4C, 0x3C),  // Red
    RGBToColor(0xC0, 0x39, 0x2B),  // DarkRed
    RGBToColor(0xF9, 0x8F, 0x5F),  // LightOrange
    RGBToColor(0xE6, 0x7E, 0x22),  // Orange
    RGBToColor(0xD3, 0x54, 0x00),  // DarkOrange
    RGBToColor(0xF7, 0xEC, 0x72),  // LightYellow
    RGBToColor(0xF1, 0xC4, 0x0F),  // Yellow
    RGBToColor(0xF3, 0x9C, 0x12),  // DarkYellow
    RGBToColor(0xA0, 0xE6, 0xA0),  // LightGreen
    RGBToColor(0x2E, 0xCC, 0x71),  // Green
    RGBToColor(0x27, 0xAE, 0x60),  // DarkGreen
    RGBToColor(0xA0, 0xD6, 0xB2),  // LightCyan
    RGBToColor(0x1A, 0xBC, 0x9C),  // Cyan
    RGBToColor(0x16, 0xA0, 0x85),  // DarkCyan
    RGBToColor(0xA0, 0xB2, 0xD6),  // LightBlue
    RGBToColor(0x34, 0x98, 0xDB),  // Blue
    RGBToColor(0x29, 0x80, 0xB9),  // DarkBlue
    RGBToColor(0x9B, 0x59, 0xD6),  // LightPurple
    RGBToColor(0x9B, 0x59, 0xB6),  // Purple
    RGBToColor(0x8E, 0x44, 0xAD),  // DarkPurple
    RGBToColor(0xFF, 0xFF, 0xFF),  // White
    RGBToColor(0xEC, 0xF0, 0xF1),  // Gray1
    RGBToColor(0xBD, 0xC3, 0xC7),  // Gray2
    RGBToColor(0x95, 0xA5, 0xA6),  // Gray3
    RGBToColor(0x7F, 0x8C, 0x8D),  // Gray4
    RGBToColor(0x34, 0x49, 0x5E),  // Gray5
    RGBToColor(0x2C, 0x3E, 0x50),  // Gray6
    RGBToColor(0x18, 0x23, 0x2E),  // Gray7
    RGBToColor(0x00, 0x00, 0x00),  // Black
};

constexpr TColor PredefinedColorToColor(TPredefinedColor iColor) { return PREDEFINED_COLORS[iColor]; }

// The settings of a text font as configuration values store them. An empty
// name or a size of 0 leaves the choice to the user interface's default font.
struct TFont {
  std::string Name;
  int Size = 0;  // points
  TFontStyles Style = 0;
  TColor Color = 0;
  bool operator==(const TFont&) const = default;
};

}  // namespace skarvel
