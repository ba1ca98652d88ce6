#pragma once
// The peak meter: a segmented bar per channel with a falling display level,
// colour zones for headroom and overload, and a clip indicator that stays lit
// for a while after the signal went above full scale. The look, thresholds
// and per-channel state are plain records drawn by one routine, so that
// lists can draw meters in their rows; TPeakmeter polls a level source 20
// times a second.
#include <QColor>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GUI/Framework/ClockTimer.h"
#include "Classes/core/Enums.h"

class QPainter;

namespace skarvel {

class IConfiguration;
class ILevelInfo;
class IConfigValues;

enum TPeakmeterOrientation { poHorizontal, poVertical };
enum TPeakmeterColor { pcEmptyBackground, pcBackground, pcInactive, pcActive, pcHeadroom, pcOverload, pcClip };
SKARVEL_DESCRIBE_ENUM(TPeakmeterColor, "", (pcEmptyBackground), (pcBackground), (pcInactive), (pcActive),
                      (pcHeadroom), (pcOverload), (pcClip))
enum TPeakmeterDimension {
  pdInactiveWidth,
  pdActiveWidth,
  pdHeadroomWidth,
  pdOverloadWidth,
  pdTotalWidth,
  pdHorizontalMargin,
  pdVerticalMargin,
  pdPadding,
  pdClipWidth,
  pdOverloadPadding
};
SKARVEL_DESCRIBE_ENUM(TPeakmeterDimension, "", (pdInactiveWidth), (pdActiveWidth), (pdHeadroomWidth),
                      (pdOverloadWidth), (pdTotalWidth), (pdHorizontalMargin), (pdVerticalMargin), (pdPadding),
                      (pdClipWidth), (pdOverloadPadding))
enum TPeakmeterOption { pmoVisible, pmoOverloadIndicator };
SKARVEL_DESCRIBE_ENUM(TPeakmeterOption, "pmo", (pmoVisible, "Enable peakmeter"),
                      (pmoOverloadIndicator, "Show clipping indicator"))
using TPeakmeterOptions = TSet<TPeakmeterOption>;

struct TPeakmeterSkin {
  std::array<QColor, 7> Colors;
  std::array<int, 10> Dimensions;

  static TPeakmeterSkin CreateDefault();
  // prefix + "pcActive" + "Color" as a colour text ("#rrggbb" or a colour
  // name), prefix + "pdTotalWidth" as a number; missing values keep the defaults.
  static TPeakmeterSkin LoadSkin(IConfigValues& iValues, const std::string& iPrefix);
};

struct TPeakmeterSettings {
  float OverloadThreshold = 0;
  float Headroom = -6;
  float BottomEnd = -40;
  int64_t ClipTimeout = 1000;

  // "Skarvel", section "Peakmeter": "Overload", "Headroom", "BottomEnd".
  static TPeakmeterSettings Create(IConfiguration& iConfig);
};

struct TPeakmeterChannelInfo {
  float DrawLevel = -200;  // dB
  int64_t LastOverload = 0;
};

struct TPeakmeterState {
  int64_t LastUpdate = 0;
  std::vector<TPeakmeterChannelInfo> ChannelInfo;
  bool Muted = false;

  // Reads the source's levels (none without a source or when it raises);
  // the display falls 40 dB in 3 s; the first update only starts the clock.
  void Update(ILevelInfo* iSource);
};

// The segments of one bar of the given length.
int PeakmeterSegmentCount(const TPeakmeterSkin& iSkin, const TPeakmeterOptions& iOptions, int iLength);
// The zone colour of segment k (1-based) of m at a level, and its filled width.
TPeakmeterColor PeakmeterSegmentZone(const TPeakmeterSettings& iSettings, float iLevel, int k, int m);

void DrawPeakmeter(QPainter& iPainter, const QRect& iRect, TPeakmeterOrientation iOrientation,
                   const TPeakmeterSkin& iSkin, const TPeakmeterOptions& iOptions,
                   const TPeakmeterSettings& iSettings, const TPeakmeterState& iState);

class TPeakmeter : public QWidget {
  Q_OBJECT
public:
  TPeakmeter(QWidget* iParent, IConfiguration* iConfig);
  ~TPeakmeter() override;

  void SetLevelInfo(std::shared_ptr<ILevelInfo> iSource);
  void SetMuted(bool iValue);
  void SetOrientation(TPeakmeterOrientation iValue);
  void SetOptions(TPeakmeterOptions iValue);
  TPeakmeterSkin& Skin() { return fSkin; }
  const TPeakmeterState& State() const { return fState; }
  // One timer tick: the state from the source, then a repaint.
  void Tick();

protected:
  void paintEvent(QPaintEvent* iEvent) override;

private:
  std::shared_ptr<ILevelInfo> fLevelInfo;
  TPeakmeterOrientation fOrientation = poHorizontal;
  TPeakmeterOptions fOptions{pmoVisible, pmoOverloadIndicator};
  TPeakmeterSkin fSkin = TPeakmeterSkin::CreateDefault();
  TPeakmeterSettings fSettings;
  TPeakmeterState fState;
  TClockTimer* fTimer;
};

}  // namespace skarvel
