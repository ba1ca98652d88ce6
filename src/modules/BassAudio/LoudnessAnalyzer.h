#pragma once
// TBassLoudnessAnalyzer: one decoding pass over a channel gives its
// duration, sample and true peak, integrated loudness and loudness range
// (EBU R128), and for every level from -100 to 0 dB the times of the first
// and last sample reaching it; every decoded block feeds the three measures
// of LoudnessMeasures.h.
#include "Classes/objects/InstanceObject.h"
#include "Playlist/engine/AudioInterfaces.h"

namespace skarvel {

class TBassLoudnessAnalyzer : public TInstanceObject, public virtual ILoudnessAnalyzer {
  SKARVEL_CLASS(TBassLoudnessAnalyzer, TInstanceObject)

public:
  using TInstanceObject::TInstanceObject;
  // Raises "BASS_StreamCreateFile: Error %s" for data the library cannot decode.
  void AnalyzeFile(const IFileDataPtr& iFileData, TLoudnessInfo& oResult,
                   const IProgressIndicatorPtr& iPIndicator) override;
  // Consumes the channel: afterwards it stands at its end.
  void AnalyzeChannel(uint32_t iChannel, TLoudnessInfo& oResult, const IProgressIndicatorPtr& iPIndicator) override;
};

}  // namespace skarvel
