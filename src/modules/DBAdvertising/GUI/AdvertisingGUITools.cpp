/*
 * Looks up what the advertising windows display: a colour for the skin's mode, region names, and
 * translated captions as QString. The functions keep no state and take what they need from the
 * instance or from Translate on each call.
 */
#include "modules/DBAdvertising/GUI/AdvertisingGUITools.h"

#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/Translate.h"
#include "Classes/interfaces/InstanceRegions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Instance/core/Modules.h"

namespace skarvel {

QColor AdModeColor(IInstanceData& iInstance, uint32_t iLightRGB, uint32_t iDarkRGB) {
  bool dark = false;
  try {
    if (ISkinManagerPtr skin = GetInstanceSkinManager(iInstance)) dark = skin->GetMode() == smDark;
  } catch (const std::exception&) {
    // Without the GUI's core module (a window on its own) the light colours are used.
  }
  const uint32_t rgb = dark ? iDarkRGB : iLightRGB;
  // Splits 0xRRGGBB into bytes: 0x2ECC71 gives red 0x2E, green 0xCC and blue 0x71.
  return QColor(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>(rgb & 0xFF));
}

std::vector<std::string> AdRegionNames(IInstanceData& iInstance) {
  std::vector<std::string> names = NamesOfRegions(iInstance.GetAllRegionConfig(), 255);
  // Guarantees 255 entries, so the loop can give each gap its number: an empty index 4 becomes
  // "Region 5".
  names.resize(255);
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i].empty()) names[i] = "Region " + std::to_string(i + 1);
  return names;
}

QString AdText(const char* iText) { return QString::fromStdString(Translate(iText)); }

QString AdFormat(const char* iFormat, int iNumber) {
  std::string text = Translate(iFormat);
  const auto at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(iNumber));
  return QString::fromStdString(text);
}

}  // namespace skarvel
