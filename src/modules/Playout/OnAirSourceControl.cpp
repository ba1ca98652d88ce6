/*
 * Gives the on-air and PFL uses of a source control their default options and their effects on the
 * instance. Each start, stop or marker step runs the inherited step first, then changes the clock
 * correction or a play count, or posts a message with the item. The external PFL control builds on
 * the PFL one, so a single external play moves both counts.
 */
#include "modules/Playout/OnAirSourceControl.h"

#include <cmath>

#include "Classes/core/Clock.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Instance/services/InstanceRuntimeState.h"

namespace skarvel {

namespace {

// Keeps the fraction of the day, so that dates drop out of a difference: 45000.75 gives 0.75.
double OnAirSourceControlTimeOfDay(TDateTime iValue) { return iValue - std::floor(iValue); }

}  // namespace

// ---------------------------------------------------------------- on air

void TOnAirSourceControl::SetDefaultOptions() { SetOptions({scoAutoCueOut, scoWorkActionLists}); }

// Only an item with hard or soft timing moves the clock. With a fixed time of 0.50 and a clock at
// 0.51 the correction becomes -0.01.
void TOnAirSourceControl::DoStart() {
  TBaseSourceControl::DoStart();
  if (!fItem || !fItem->GetOptions().Contains(pioAdjustTime)) return;
  const TTiming timing = fItem->GetTiming();
  if (timing != timHard && timing != timSoft) return;
  // From the uncorrected clock, so that the corrected one shows the item's
  // fixed time at the moment it starts.
  if (auto state = Instance().GetService<IInstanceRuntimeState>())
    state->SetTimeCorrection(OnAirSourceControlTimeOfDay(fItem->GetFixTime()) - OnAirSourceControlTimeOfDay(Now()));
}

void TOnAirSourceControl::DoMarker(TCuePositionType iType) {
  TBaseSourceControl::DoMarker(iType);
  Post(MSG_ONAIRSOURCECONTROL_MARKER, MakeVariantArray({static_cast<int32_t>(iType)}), fItem);
}

// ---------------------------------------------------------------- PFL

void TPFLSourceControl::SetDefaultOptions() { SetOptions({scoAutoCueOut, scoAutoRewind}); }

void TPFLSourceControl::CountPlay(int (IInstanceOnAir::*iChange)(), TMessageType iMessage) {
  auto onAir = Instance().GetService<IInstanceOnAir>();
  // The change runs while the message is built, so observers get the count that this very call
  // returned.
  Post(iMessage, MakeVariantArray({onAir ? (onAir.get()->*iChange)() : -1}), fItem);
}

void TPFLSourceControl::DoStart() {
  TBaseSourceControl::DoStart();
  CountPlay(&IInstanceOnAir::IncPFLCount, MSG_PFLSOURCECONTROL_START);
}

void TPFLSourceControl::DoStop() {
  TBaseSourceControl::DoStop();
  CountPlay(&IInstanceOnAir::DecPFLCount, MSG_PFLSOURCECONTROL_STOP);
}

void TExtPFLSourceControl::DoStart() {
  TPFLSourceControl::DoStart();
  CountPlay(&IInstanceOnAir::IncExtPFLCount, MSG_EXTPFLSOURCECONTROL_START);
}

void TExtPFLSourceControl::DoStop() {
  TPFLSourceControl::DoStop();
  CountPlay(&IInstanceOnAir::DecExtPFLCount, MSG_EXTPFLSOURCECONTROL_STOP);
}

}  // namespace skarvel
