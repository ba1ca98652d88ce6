#pragma once
// The three uses of a source control. On air: it works the item's action
// lists, ends at the cue-out point, sets the instance's clock correction when
// an item with an adjusting fixed time starts, and reports every cue marker
// (MSG_ONAIRSOURCECONTROL_MARKER: Data[0] the cue position type, ExtData the
// item). PFL: it rewinds at its end and keeps the instance's count of PFL
// plays, which switches the instance's PFL state (MSG_PFLSOURCECONTROL_START
// and _STOP: Data[0] the count after the change, ExtData the item). External
// PFL (editors and browsers outside the players): the same, and it keeps the
// external PFL count too (MSG_EXTPFLSOURCECONTROL_START/_STOP after them).
#include "Instance/services/InstanceOnAir.h"
#include "modules/Playout/SourceControl.h"

namespace skarvel {

class TOnAirSourceControl : public TBaseSourceControl {
  SKARVEL_CLASS(TOnAirSourceControl, TBaseSourceControl)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("OnAirSourceControl"); }
  using TBaseSourceControl::TBaseSourceControl;

 protected:
  void SetDefaultOptions() override;
  void DoStart() override;
  void DoMarker(TCuePositionType iType) override;
};

class TPFLSourceControl : public TBaseSourceControl {
  SKARVEL_CLASS(TPFLSourceControl, TBaseSourceControl)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("PFLSourceControl"); }
  using TBaseSourceControl::TBaseSourceControl;

 protected:
  void SetDefaultOptions() override;
  void DoStart() override;
  void DoStop() override;
  // Counts the play in or out with the instance and tells the observers the
  // count (-1 for an instance that keeps no PFL counts).
  void CountPlay(int (IInstanceOnAir::*iChange)(), TMessageType iMessage);
};

class TExtPFLSourceControl : public TPFLSourceControl {
  SKARVEL_CLASS(TExtPFLSourceControl, TPFLSourceControl)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("ExtPFLSourceControl"); }
  using TPFLSourceControl::TPFLSourceControl;

 protected:
  void DoStart() override;
  void DoStop() override;
};

}  // namespace skarvel

namespace skarvel {

// The voice-tracking output of a cart: a cart rewinds at its end, like the
// cartwall's on-air and PFL controls, and does nothing else of theirs.
class TCartwallVTSourceControl : public TBaseSourceControl {
  SKARVEL_CLASS(TCartwallVTSourceControl, TBaseSourceControl)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("CartwallVTSourceControl"); }
  using TBaseSourceControl::TBaseSourceControl;

 protected:
  void SetDefaultOptions() override { SetOptions({scoAutoFadeOut, scoAutoCueOut, scoAutoRewind}); }
};

}  // namespace skarvel
