#pragma once
// A free-standing progress bar for the main window: it follows the first
// player the playout engine lists as on air, whichever playlist it belongs
// to, and shows an empty bar (or hides itself) while nothing plays.
#include <QWidget>

#include <memory>

#include "GUI/Framework/ClockTimer.h"
#include "GUI/Framework/GUITypes.h"
#include "GUI/Waveform/ProgressBar.h"


namespace skarvel {

class IInstanceData;
class IPlayoutEngine;
using IPlayoutEnginePtr = std::shared_ptr<IPlayoutEngine>;
class ISkinManager;
using ISkinManagerPtr = std::shared_ptr<ISkinManager>;

class TProgressPanel : public QWidget {
  Q_OBJECT
public:
  static constexpr int DEFAULT_HEIGHT = 32;
  // The instance's engine; "Engine not found" without one.
  TProgressPanel(QWidget* iParent, IInstanceData& iInstance);
  TProgressPanel(QWidget* iParent, IInstanceData& iInstance, IPlayoutEnginePtr iEngine);
  ~TProgressPanel() override;

  // Reads the skin section "ProgressBar" again (keys without a prefix).
  void LoadSkin();
  void SetSkinColors(std::shared_ptr<ISkinColors> iColors);
  const TProgressBarOptions& GetOptions() const { return fOptions; }
  int GetUpdateInterval() const;
  const TProgressBarSkin& Skin() const { return fSkin; }
  // One timer tick: visibility by the active players, then a repaint.
  void UpdateTimerTick();

protected:
  void paintEvent(QPaintEvent* iEvent) override;

private:
  IInstanceData& fInstance;
  ISkinManagerPtr fSkinManager;
  std::shared_ptr<ISkinColors> fColors;
  IPlayoutEnginePtr fEngine;
  TClockTimer* fTimer;
  TProgressBarSkin fSkin = TProgressBarSkin::CreateDefault();
  TProgressBarOptions fOptions{pboRamp, pboSplit};
};

}  // namespace skarvel
