/*
 * Draws a progress bar for the first active player of the playout engine, driven by a timer. Each
 * tick sets the visibility and asks for a repaint, and paintEvent then queries the engine afresh,
 * so no player is kept between paints. Skin, colours and options are members that the drawing
 * reads, and a change to skin or colours ends in update().
 */
#include "GUI/Player/ProgressPanel.h"

#include "Classes/interfaces/ConfigurationInterface.h"

#include <QPainter>

#include <algorithm>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/objects/GeneralTools.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SkinManager.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"

namespace skarvel {

TProgressPanel::TProgressPanel(QWidget* iParent, IInstanceData& iInstance)
    : TProgressPanel(iParent, iInstance, GetPlayoutEngine(iInstance)) {}

TProgressPanel::TProgressPanel(QWidget* iParent, IInstanceData& iInstance, IPlayoutEnginePtr iEngine)
    : QWidget(iParent), fInstance(iInstance), fEngine(std::move(iEngine)) {
  // The timer tick and paintEvent use fEngine without a check, so a null engine has to fail here.
  if (!fEngine) throw Exception("Engine not found");
  // Qt no longer clears the background with this attribute, so every paint has to fill the whole
  // widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
  try {
    fSkinManager = GetInstanceSkinManager(iInstance);
  } catch (const std::exception&) {
    fSkinManager = nullptr;
  }
  // Without a skin manager the default skin's colours, never an empty table.
  auto defaults = std::make_shared<TSkinPalette>();
  defaults->Table = DefaultSkinColorTable();
  fColors = fSkinManager ? std::shared_ptr<ISkinColors>(fSkinManager) : std::shared_ptr<ISkinColors>(defaults);
  int interval = 100;
  if (auto config = iInstance.GetConfig()) {
    interval = config->ReadInteger("gui", "ProgressBar", "UpdateInterval", 100);
    fOptions = TEnumSet<TProgressBarOptions>::FromConfig(config, "gui", "ProgressBar", fOptions);
  }
  setFixedHeight(DEFAULT_HEIGHT);
  LoadSkin();
  fTimer = new TClockTimer(this);
  // A configured interval of 0 or -5 is raised to 1, so the timer never gets a zero or negative
  // value.
  fTimer->setInterval(std::max(1, interval));
  connect(fTimer, &TClockTimer::timeout, this, [this] { UpdateTimerTick(); });
  fTimer->start();
}

TProgressPanel::~TProgressPanel() { fTimer->stop(); }

int TProgressPanel::GetUpdateInterval() const { return fTimer->interval(); }

void TProgressPanel::LoadSkin() {
  // Starting from the defaults keeps values of a previously loaded skin from surviving.
  fSkin = TProgressBarSkin::CreateDefault();
  if (fSkinManager)
    if (IConfigValuesPtr values = fSkinManager->GetSectionValues("ProgressBar")) fSkin.LoadSkin(*values, "");
  update();
}

void TProgressPanel::SetSkinColors(std::shared_ptr<ISkinColors> iColors) {
  // A null table is ignored because paintEvent dereferences fColors.
  if (!iColors) return;
  fColors = std::move(iColors);
  update();
}

void TProgressPanel::UpdateTimerTick() {
  // The timer keeps running while the panel is hidden, which is how the panel can show itself
  // again.
  const bool active = !fEngine->GetActivePlayers().empty();
  if (fOptions.Contains(pboAutoHide))
    setVisible(active);
  else
    setVisible(true);
  update();
}

void TProgressPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const auto players = fEngine->GetActivePlayers();
  if (players.empty() || !players.front()) {
    TProgressBarSkin idle = fSkin;
    // The border of an empty bar is the normal one: nothing is wrong, nothing plays.
    idle.Colors[pbcIdleBorder] = fSkin.Colors[pbcBorder];
    DrawProgressBar(nullptr, fInstance, nullptr, false, fOptions, *fColors, idle, rect(), painter);
    return;
  }
  const IPlaylistPlayerControlPtr& player = players.front();
  IPlaylistItemPtr item;
  IAudioSourcePtr source;
  {
    // Item and source are read within one scope so they belong together; the drawing runs after
    // the scope ends, on the shared pointers.
    TReadScope read(*player);
    item = player->GetItem();
    source = player->GetSource();
  }
  try {
    DrawProgressBar(item, fInstance, source, true, fOptions, *fColors, fSkin, rect(), painter);
  } catch (const std::exception&) {
    // A source that went away between the look and the drawing: the next tick draws again.
  }
}

}  // namespace skarvel
