#include "modules/BassAudio/BassLevelInfo.h"

#include <algorithm>

namespace skarvel {

TBassLevelInfo::TBassLevelInfo(IInstanceData& iInstance, uint32_t iChannel, int iPriority)
    : TUpdateObject(iInstance), fChannel(iChannel) {
  InstallLevelMeter(iChannel, fLevelData, iPriority);
}

TBassLevelInfo::~TBassLevelInfo() {
  // Returns only when the meter runs no more: the data goes with this object.
  if (fLevelData.DSP != 0) audio::ChannelRemoveDSP(fChannel, fLevelData.DSP);
}

std::vector<double> TBassLevelInfo::GetLevels() {
  std::vector<double> levels(static_cast<size_t>(std::max(fLevelData.ChannelCount, 0)), 0.0);
  const size_t metered = std::min(levels.size(), static_cast<size_t>(TBassLevelData::kMaxChannels));
  for (size_t c = 0; c < metered; ++c) levels[c] = fLevelData.Levels[c].load(std::memory_order_relaxed);
  return levels;
}

}  // namespace skarvel
