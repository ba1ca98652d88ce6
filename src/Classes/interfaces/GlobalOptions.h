/*
 * Declares the switches as an enum, gives each one a readable caption, and defines a set type that
 * holds any combination of them as one value. IInstanceData::GetOptions hands out such a set.
 */
#pragma once
// The instance-wide switches of the "Options" section.
#include "Classes/core/Enums.h"

namespace skarvel {

// No enumerator has an explicit value, so they count from 0 in this order: goStartNextEffectiveEnd
// is 0 and goRTLText is 15. Inserting one in the middle shifts all that follow.
enum TGlobalOption {
  goStartNextEffectiveEnd,
  goFadeOutEffectiveEnd,
  goFadeOutToCueOut,
  goOutroEOFWarning,
  goStartOnAir,
  goOnAirConfirmation,
  goRemotesForTagging,
  goDebugMode,
  goSimulationMode,
  goFailsafeContainers,
  goReverseHookContainers,
  goControlPanelAutoSave,
  goSinglePropertiesDialog,
  goNoEventsDuringTimeSwitch,
  goHandleGrowingFiles,
  goRTLText
};

// The "go" prefix is left out of the keys, as pcRed has the key "Red", so goDebugMode becomes
// "DebugMode". Renaming an enumerator therefore changes its key as well.
SKARVEL_DESCRIBE_ENUM(TGlobalOption, "go",
                      (goStartNextEffectiveEnd, "Regard Start Next marker as EOF"),
                      (goFadeOutEffectiveEnd, "Regard Fade Out marker as EOF"),
                      (goFadeOutToCueOut, "Use Cue Out marker for end of fade"),
                      (goOutroEOFWarning, "Use Outro marker for EOF warning"),
                      (goStartOnAir, "Start in ON AIR mode"),
                      (goOnAirConfirmation, "Show confirmation dialog when entering or leaving ON AIR mode"),
                      (goRemotesForTagging, "Enable remote controls in file tagger and database applications"),
                      (goDebugMode, "Debug mode"),
                      (goSimulationMode, "Simulation mode"),
                      (goFailsafeContainers, "Container playback ignores erroneous items"),
                      (goReverseHookContainers, "Use reverse order in Hook Containers"),
                      (goControlPanelAutoSave, "Auto-save changes made in Control Panel"),
                      (goSinglePropertiesDialog, "Only a single Item Properties dialog may be open at a time"),
                      (goNoEventsDuringTimeSwitch, "Do not execute any events during switch to standard time"),
                      (goHandleGrowingFiles, "Enable detection of growing files"),
                      (goRTLText, "Enable optimizations for right-to-left languages"))

using TGlobalOptions = TSet<TGlobalOption>;

}  // namespace skarvel
