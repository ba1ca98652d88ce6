#pragma once
// TBassAutoCueEngine: finds the cue-in (the first sample above its level),
// the fade-out and the cue-out (the last samples above theirs) of a file item
// by decoding only what it must: forward from the start until the first
// audible sample, backward from the end in buffer-sized steps. Settings are
// the main category's "AutoCue" section, read when the engine is made.
#include <array>
#include <cstdint>

#include "Classes/objects/InstanceObject.h"
#include "Playlist/engine/AudioInterfaces.h"

namespace skarvel {

class TBassAutoCueEngine : public TInstanceObject, public virtual IAutoCueEngine {
  SKARVEL_CLASS(TBassAutoCueEngine, TInstanceObject)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("BassAutoCueEngine").Description("Automatic cue points"); }
  // Raises the number conversion error of a threshold that is no number.
  explicit TBassAutoCueEngine(IInstanceData& iInstance);

  void PerformAutoCueSelective(const IFilePlaylistItemPtr& iItem, TCuePositionTypes iTypes, bool iForce) override;

  // The positions found, seconds; 0 where not searched or not found, and
  // for a fade-out or cue-out within the file's last half millisecond.
  struct TAutoCuePositions {
    double CueIn = 0, FadeOut = 0, CueOut = 0;
  };
  // Linear levels; a sample counts when its absolute value is above its level.
  TAutoCuePositions DetectCuePositions(const IFilePlaylistItemPtr& iItem, bool iCueIn, bool iFadeOut, bool iCueOut,
                                       float iCueInLevel, float iFadeOutLevel, float iCueOutLevel);

  bool IsEnabled(TCuePositionType iType) const { return fEnabled[iType]; }
  int GetThreshold(TCuePositionType iType) const { return fThreshold[iType]; }
  double GetMaxFadeLength() const { return fMaxFadeLength; }
  uint32_t GetSearchBufferSize() const { return fSearchBufferSize; }

private:
  std::array<bool, CUE_POSITION_TYPE_COUNT> fEnabled{};
  std::array<int, CUE_POSITION_TYPE_COUNT> fThreshold{};
  double fMaxFadeLength = 0;
  uint32_t fSearchBufferSize = 262144;
};

}  // namespace skarvel
