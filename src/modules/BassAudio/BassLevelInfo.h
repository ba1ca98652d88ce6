#pragma once
// TBassLevelInfo: the peak meter on one library channel. The meter's DSP
// writes the peaks of each completed 10 ms window on the rendering thread;
// GetLevels reads the latest ones at any time, without a lock.
#include <cstdint>
#include <vector>

#include "modules/BassAudio/BassTypes.h"

namespace skarvel {

class TBassLevelInfo : public TUpdateObject, public virtual ILevelInfo {
  SKARVEL_CLASS(TBassLevelInfo, TUpdateObject)

public:
  // Installs the meter at iPriority: it measures what the DSPs and effects
  // of higher priority left.
  TBassLevelInfo(IInstanceData& iInstance, uint32_t iChannel, int iPriority);
  ~TBassLevelInfo() override;

  // Linear peaks, one per channel of the channel.
  std::vector<double> GetLevels() override;
  uint32_t GetChannel() const { return fChannel; }

private:
  uint32_t fChannel;
  TBassLevelData fLevelData;
};
using TBassLevelInfoPtr = std::shared_ptr<TBassLevelInfo>;

}  // namespace skarvel
