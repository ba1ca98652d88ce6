#pragma once
// What a press on a waveform hit: a cue marker, a cue-data marker, the volume
// envelope line or one of its points, the waveform or the ruler. The single
// display and the multi-item editor share it; the editor fills ItemIndex and
// HitAbsolutePosition, the display leaves them 0.
#include <memory>

#include "Playlist/PlaylistTypes.h"

namespace skarvel {

class ICueDataItem;
using ICueDataItemPtr = std::shared_ptr<ICueDataItem>;
class IEnvelopePoint;
using IEnvelopePointPtr = std::shared_ptr<IEnvelopePoint>;

enum TWaveformHitType { htNone, htWaveform, htCuePosition, htCueData, htEnvelope, htEnvelopePoint, htTimeline };

// Whether the pointer is above the middle line, or at or below it.
enum TEnvelopeDirection { edAbove, edBelow };

struct TWaveformHitInfo {
  int ItemIndex = 0;
  int HitX = 0, HitY = 0;
  TWaveformHitType HitType = htNone;
  int Offset = 0;  // pixels between the pointer and the hit marker or point
  TCuePositionType CuePositionType = ptCueIn;
  bool CuePositionNegative = false;  // the hit cue value counts from the end
  ICueDataItemPtr CueDataItem;
  double HitPosition = 0;          // seconds within the item
  double HitAbsolutePosition = 0;  // seconds on the editor's time axis
  int HitOffset = 0;               // scroll offset at the time of the hit
  IEnvelopePointPtr EnvelopePoint;
  TEnvelopeDirection EnvelopeDirection = edBelow;
};

}  // namespace skarvel
