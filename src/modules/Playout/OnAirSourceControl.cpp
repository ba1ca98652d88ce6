#include "modules/Playout/OnAirSourceControl.h"

#include <cmath>

#include "Classes/core/Clock.h"
#include "Instance/core/InstanceData.h"

namespace skarvel {

namespace {

// Counts one PFL play in or out with the instance core; -1 without it.
int OnAirSourceControlCount(IInstanceData& iInstance, int (TInstanceData::*iChange)()) {
  TInstanceData* instance = PlayoutInstanceData(iInstance);
  return instance ? (instance->*iChange)() : -1;
}

double OnAirSourceControlTimeOfDay(TDateTime iValue) { return iValue - std::floor(iValue); }

}  // namespace

// ---------------------------------------------------------------- on air

void TOnAirSourceControl::SetDefaultOptions() { SetOptions({scoAutoCueOut, scoWorkActionLists}); }

void TOnAirSourceControl::DoStart() {
  TBaseSourceControl::DoStart();
  if (!fItem || !fItem->GetOptions().Contains(pioAdjustTime)) return;
  const TTiming timing = fItem->GetTiming();
  if (timing != timHard && timing != timSoft) return;
  // From the uncorrected clock, so that the corrected one shows the item's
  // fixed time at the moment it starts.
  if (TInstanceData* instance = PlayoutInstanceData(Instance()))
    instance->SetTimeCorrection(OnAirSourceControlTimeOfDay(fItem->GetFixTime()) -
                                OnAirSourceControlTimeOfDay(Now()));
}

void TOnAirSourceControl::DoMarker(TCuePositionType iType) {
  TBaseSourceControl::DoMarker(iType);
  Post(MSG_ONAIRSOURCECONTROL_MARKER, MakeVariantArray({static_cast<int32_t>(iType)}), fItem);
}

// ---------------------------------------------------------------- PFL

void TPFLSourceControl::SetDefaultOptions() { SetOptions({scoAutoCueOut, scoAutoRewind}); }

void TPFLSourceControl::DoStart() {
  TBaseSourceControl::DoStart();
  const int count = OnAirSourceControlCount(Instance(), &TInstanceData::IncPFLCount);
  Post(MSG_PFLSOURCECONTROL_START, MakeVariantArray({count}), fItem);
}

void TPFLSourceControl::DoStop() {
  TBaseSourceControl::DoStop();
  const int count = OnAirSourceControlCount(Instance(), &TInstanceData::DecPFLCount);
  Post(MSG_PFLSOURCECONTROL_STOP, MakeVariantArray({count}), fItem);
}

void TExtPFLSourceControl::DoStart() {
  TPFLSourceControl::DoStart();
  const int count = OnAirSourceControlCount(Instance(), &TInstanceData::IncExtPFLCount);
  Post(MSG_EXTPFLSOURCECONTROL_START, MakeVariantArray({count}), fItem);
}

void TExtPFLSourceControl::DoStop() {
  TPFLSourceControl::DoStop();
  const int count = OnAirSourceControlCount(Instance(), &TInstanceData::DecExtPFLCount);
  Post(MSG_EXTPFLSOURCECONTROL_STOP, MakeVariantArray({count}), fItem);
}

}  // namespace skarvel
