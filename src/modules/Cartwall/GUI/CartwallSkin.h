#pragma once
// The cartwall's look: font and handle colours, the cart and page colours of
// every on-air mode, the three cart fonts and two sizes. The window loads it
// from the skin's section "Cartwall"; every face and the page view draw with it.
#include <array>
#include <string>

#include "Classes/core/Enums.h"
#include "GUI/Framework/ColorConfig.h"
#include "GUI/Waveform/ProgressBar.h"
#include "Playlist/engine/CartwallInterfaces.h"

namespace skarvel {

enum TCartwallColor { ccNormalFont, ccInverseFont, ccResizeNodeActive, ccResizeNodeInactive };
SKARVEL_DESCRIBE_ENUM(TCartwallColor, "cc", (ccNormalFont), (ccInverseFont), (ccResizeNodeActive),
                      (ccResizeNodeInactive))

enum TCartwallPlayerStateCategory {
  cpscActivePlayer,
  cpscInactivePlayer,
  cpscSelectedPlayer,
  cpscDisabledPlayer,
  cpscFlashEOF,
  cpscBackground,
  cpscGrid
};
SKARVEL_DESCRIBE_ENUM(TCartwallPlayerStateCategory, "cpsc", (cpscActivePlayer), (cpscInactivePlayer),
                      (cpscSelectedPlayer), (cpscDisabledPlayer), (cpscFlashEOF), (cpscBackground), (cpscGrid))

enum TCartwallDimension { cdIconMargin, cdInverseFontColorThreshold };
enum TCartwallFont { cfIndex, cfTitle, cfTime };
SKARVEL_DESCRIBE_ENUM(TCartwallFont, "cf", (cfIndex), (cfTitle), (cfTime))

constexpr int CARTWALL_MODE_COUNT = oamVT + 1;
constexpr int CARTWALL_CATEGORY_COUNT = cpscGrid + 1;

class TCartwallSkin {
 public:
  std::array<TColorConfig, ccResizeNodeInactive + 1> Colors;
  std::array<std::array<TColorConfig, CARTWALL_CATEGORY_COUNT>, CARTWALL_MODE_COUNT> PlayerColors;
  std::array<int, cdInverseFontColorThreshold + 1> Dimensions{};
  std::array<TFontConfig, cfTime + 1> Fonts;
  TProgressBarSkin ProgressBarSkin;

  TCartwallSkin() { LoadDefaults(); }
  void LoadDefaults();
  // Keys of the section "Cartwall"; an empty or missing value keeps the current one.
  void LoadSkin(const IConfigValuesPtr& iValues);
};

// The page tabs' colours: the tab, its text, its border and its outline when
// active, under the mouse and inactive; the line below the tabs and the
// background of the row.
enum TCartwallTabColor {
  ctcTabActive,
  ctcTabHot,
  ctcTabInActive,
  ctcTxtActive,
  ctcTxtHot,
  ctcTxtInActive,
  ctcBrdActive,
  ctcBrdHot,
  ctcBrdInActive,
  ctcBrdBottom,
  ctcBackground,
  ctcOutActive,
  ctcOutHot,
  ctcOutInActive
};
SKARVEL_DESCRIBE_ENUM(TCartwallTabColor, "ctc", (ctcTabActive), (ctcTabHot), (ctcTabInActive), (ctcTxtActive),
                      (ctcTxtHot), (ctcTxtInActive), (ctcBrdActive), (ctcBrdHot), (ctcBrdInActive), (ctcBrdBottom),
                      (ctcBackground), (ctcOutActive), (ctcOutHot), (ctcOutInActive))

struct TCartwallTabSkin {
  int Height = 0;  // 0: as the font needs
  TFontConfig Font;
  std::array<TColorConfig, ctcOutInActive + 1> Colors;

  TCartwallTabSkin() { LoadDefaults(smLight); }
  void LoadDefaults(TSkinMode iMode);
  // iPrefix + "Height", the font keys after iPrefix and iPrefix + "Color" +
  // the colour's key ("TabColorTabActive"); a missing value keeps the current one.
  void LoadSkin(const IConfigValuesPtr& iValues, const std::string& iPrefix);
};

// The colours of the skin colours the cartwall draws with (its carts, their
// progress bars and the waveform), light and dark, for a program whose skin
// manager brings none.
void AddCartwallSkinColors(TSkinColorTable& ioTable);

}  // namespace skarvel
