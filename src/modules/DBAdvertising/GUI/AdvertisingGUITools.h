#pragma once
// Small pieces the advertising windows share: the highlight colours of the
// block grids for the skin's light or dark mode, and the region names.
#include <QColor>
#include <QString>

#include <string>
#include <vector>

#include "Classes/core/SkarvelTypes.h"

namespace skarvel {

class IInstanceData;

// The colour of a light/dark pair (0xRRGGBB each) for the skin mode in use.
QColor AdModeColor(IInstanceData& iInstance, uint32_t iLightRGB, uint32_t iDarkRGB);
// Booked cells (light and dark) and the grey of separators and odd hours.
inline constexpr uint32_t AdBookedLight = 0x2ECC71, AdBookedDark = 0x1E8449;
inline constexpr uint32_t AdStripeLight = 0xE0E0E0, AdStripeDark = 0x3A3A3A;

// The instance's names of regions 1 ... 255, index 0 standing for region 1.
std::vector<std::string> AdRegionNames(IInstanceData& iInstance);

// A caption of the advertising windows, translated.
QString AdText(const char* iText);
// The translated format filled with one number.
QString AdFormat(const char* iFormat, int iNumber);

}  // namespace skarvel
