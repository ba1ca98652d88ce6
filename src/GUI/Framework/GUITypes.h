/*
 * Names the switches and the display modes of the playout's windows and gives each a caption. The
 * option enums are each followed by a description, which pairs the members with their captions in
 * the order of declaration, and by a set type for the members switched on. OptionSwitchForms walks
 * such an enum by ordinal to build command texts. A new member needs an entry in both the enum and
 * its description.
 */
#pragma once
// The option sets of the playlist and player windows, as the configuration
// program edits them: stored one on/off key per member.
#include <string>
#include <vector>

#include "Classes/core/Enums.h"

namespace skarvel {

// Without explicit values the members number from 0, here up to 21 for plgoAutoRecycle. Inserting
// one in the middle moves the ordinals behind it, and with them what the first iCount options are
// in OptionSwitchForms; appending leaves them alone. The names are unscoped and share one
// namespace, so the prefix keeps plgoNearestRamp, poNearestRamp and pboNearestRamp apart.
enum TPlaylistGUIOption {
  plgoSaveConfirmation,
  plgoRampOverlay,
  plgoNearestRamp,
  plgoEOFWarningOverlay,
  plgoExpandNewItems,
  plgoIconClickPFL,
  plgoAlwaysShowDuration,
  plgoAlwaysShowRamp,
  plgoTruncateTime,
  plgoScrollIntoView,
  plgoSpacebarAutomationNext,
  plgoEscapeAutomationBreak,
  plgoEscapeAutomationStop,
  plgoColorRibbon,
  plgoItemColorsRibbon,
  plgoItemColorsRow,
  plgoFixedItemColors,
  plgoBreakDuration,
  plgoAlbumArt,
  plgoPlayerState,
  plgoPlayerProgress,
  plgoAutoRecycle
};
// The second argument repeats the prefix of the member names. The two Escape captions name
// different commands for one key, and nothing here keeps both from being on, so code that reads
// the set has to settle which comes first.
SKARVEL_DESCRIBE_ENUM(TPlaylistGUIOption, "plgo", (plgoSaveConfirmation, "Show save confirmation"),
                      (plgoRampOverlay, "Show ramp countdown overlay"), (plgoNearestRamp, "Show only nearest ramp"),
                      (plgoEOFWarningOverlay, "Show EOF warning countdown overlay"),
                      (plgoExpandNewItems, "Expand new items by default"),
                      (plgoIconClickPFL, "Click on playlist icon toggles Extra PFL"),
                      (plgoAlwaysShowDuration, "Always show duration"), (plgoAlwaysShowRamp, "Always show ramp"),
                      (plgoTruncateTime, "Auto-truncate time"),
                      (plgoScrollIntoView, "Automatically scroll to playing item"),
                      (plgoSpacebarAutomationNext, "Spacebar triggers AUTOMATION NEXT"),
                      (plgoEscapeAutomationBreak, "Escape triggers AUTOMATION BREAK"),
                      (plgoEscapeAutomationStop, "Escape triggers AUTOMATION STOP"),
                      (plgoColorRibbon, "Show color ribbon"),
                      (plgoItemColorsRibbon, "Use item colors for color ribbon"),
                      (plgoItemColorsRow, "Use item colors for row color"),
                      (plgoFixedItemColors, "Item-specific colors have priority over skin.ini"),
                      (plgoBreakDuration, "Show break duration"), (plgoAlbumArt, "Show album art"),
                      (plgoPlayerState, "Show player state"),
                      (plgoPlayerProgress, "Show player progress as row background"),
                      (plgoAutoRecycle, "Auto recycle items on move/drop"))
using TPlaylistGUIOptions = TSet<TPlaylistGUIOption>;

// cboBottom has no counterpart for the top: leaving it out means the top, as its caption says. An
// empty set thus describes a hidden bar whose place would be the top.
enum TControlBarOption {
  cboVisible,
  cboBottom,
  cboSeparateAutomationButtons,
  cboAssistNextButton,
  cboAssistNextButtonAutomation,
  cboAutomationFlash,
  cboShowEvents,
  cboShowDuration,
  cboShowEditButton,
  cboUpDownButtons
};
SKARVEL_DESCRIBE_ENUM(TControlBarOption, "cbo", (cboVisible, "Show control bar"),
                      (cboBottom, "Position at bottom (default is at top)"),
                      (cboSeparateAutomationButtons, "Separate ASSIST/AUTO buttons"),
                      (cboAssistNextButton, "Show NEXT button in assist mode"),
                      (cboAssistNextButtonAutomation, "Alwayse use automation for NEXT button"),
                      (cboAutomationFlash, "AUTO button flashes while playing"),
                      (cboShowEvents, "Show next event time box"),
                      (cboShowDuration, "Show item count and duration boxes"), (cboShowEditButton, "Show Edit button"),
                      (cboUpDownButtons, "Always show move up/down buttons"))
using TControlBarOptions = TSet<TControlBarOption>;

// poTruncateTime and poNearestRamp carry the same captions as their playlist counterparts but
// belong to another type, so the two windows' choices are separate.
enum TPlayerOption {
  poTruncateTime,
  poCueEditor,
  poPFLSaveButtons,
  poFlashEOFWarning,
  poShowRamp,
  poShowRampWhenIdle,
  poNearestRamp,
  poSwapArtistTitle,
  poItemColor,
  poCueMode,
  poDragging,
  poVolumeSlider,
  poTransparentButtons
};
// The poCueMode caption is also that of ceoStutter below; a change of wording belongs in both
// places.
SKARVEL_DESCRIBE_ENUM(TPlayerOption, "po", (poTruncateTime, "Auto-truncate time"),
                      (poCueEditor, "Show cue editor during PFL"),
                      (poPFLSaveButtons, "Show save buttons in PFL cue dialog"),
                      (poFlashEOFWarning, "Flash during EOF warning"), (poShowRamp, "Show ramp"),
                      (poShowRampWhenIdle, "Show ramp when idle"), (poNearestRamp, "Show only nearest ramp"),
                      (poSwapArtistTitle, "Swap artist and title"), (poItemColor, "Use item color when idle"),
                      (poCueMode, "Use \"stutter\" mode while cueing"), (poDragging, "Allow dragging"),
                      (poVolumeSlider, "Show volume slider"), (poTransparentButtons, "Transparent buttons"))
using TPlayerOptions = TSet<TPlayerOption>;

// Being in the set means that the button is shown; it says nothing of whether the button can be
// pressed.
enum TPlayerButton { btnStart, btnStop, btnPause, btnClose, btnPFL, btnLoop, btnFadeOut, btnReset };
SKARVEL_DESCRIBE_ENUM(TPlayerButton, "btn", (btnStart, "Show Start button"), (btnStop, "Show Stop button"),
                      (btnPause, "Show Pause button"), (btnClose, "Show Close button"), (btnPFL, "Show PFL button"),
                      (btnLoop, "Show Loop button"), (btnFadeOut, "Show Fade Out button"),
                      (btnReset, "Show Reset button"))
using TPlayerButtons = TSet<TPlayerButton>;

// pboEnabled is a member like the others, so a set can keep pboRamp or pboSplit while the bar as a
// whole is off.
enum TProgressBarOption { pboEnabled, pboRamp, pboSplit, pboNearestRamp, pboAutoHide };
SKARVEL_DESCRIBE_ENUM(TProgressBarOption, "pbo", (pboEnabled, "Enable progress bar"),
                      (pboRamp, "Show ramp in progress bar"), (pboSplit, "Split progress bar during ramp"),
                      (pboNearestRamp, "Show only nearest ramp"), (pboAutoHide, "Auto-hide when inactive"))
using TProgressBarOptions = TSet<TProgressBarOption>;

// The two current-position members are separate switches and not a choice of one, so the line and
// the colour can be on together.
enum TWaveformOption {
  woVisible,
  woLiveUpdate,
  woCurrentPositionLine,
  woCurrentPositionColor,
  woCueData,
  woCueDataLabel,
  woCueDataPosition,
  woCueDataTest,
  woFadeEnvelope,
  woVolumeEnvelope,
  woTimeline,
  woTitles,
  woScrollbar,
  woMouseNavigation,
  woSeeking,
  woReadOnly
};
// woReadOnly takes something away when it is on, so a set filled with all members also asks for a
// read-only display.
SKARVEL_DESCRIBE_ENUM(TWaveformOption, "wo", (woVisible, "Enable waveform display"), (woLiveUpdate, "Live update"),
                      (woCurrentPositionLine, "Show current position as line"),
                      (woCurrentPositionColor, "Show segment before current position using a different color"),
                      (woCueData, "Show cue markers"), (woCueDataLabel, "Show cue marker labels"),
                      (woCueDataPosition, "Show cue marker position"),
                      (woCueDataTest, "Immediately test cue markers after modification"),
                      (woFadeEnvelope, "Show fade envelope"), (woVolumeEnvelope, "Show volume envelope"),
                      (woTimeline, "Show timeline"), (woTitles, "Show item titles"), (woScrollbar, "Show scrollbar"),
                      (woMouseNavigation, "Mouse navigation"), (woSeeking, "Allow seek on mouse click"),
                      (woReadOnly, "Read only"))
using TWaveformOptions = TSet<TWaveformOption>;

// One mode holds at a time, so there is no set type, and dmBoth is a value of its own. A test for
// dmElapsed alone therefore misses the mode that shows both times.
enum TPlayerDisplayMode { dmElapsed, dmRemain, dmBoth, dmBacktime };
SKARVEL_DESCRIBE_ENUM(TPlayerDisplayMode, "dm", (dmElapsed, "Elapsed time"), (dmRemain, "Remaining time"),
                      (dmBoth, "Elapsed and remaining time"), (dmBacktime, "Backtiming mode"))

// The main window's options ("gui", "MainWindow", one switch per member).
enum TMainFormOption {
  mfoRememberPosition,
  mfoStatusBar,
  mfoCloseConfirmation,
  mfoMinimizeToTray,
  mfoSmallIcons,
  mfoPlaylistTabs,
  mfoPlayerTabs,
  mfoPlaylistsSideBySide,
  mfoReduceRDPFlicker
};
// mfoPlaylistTabs and mfoPlaylistsSideBySide both concern how playlists are arranged, yet each is
// its own switch: readers of the set must cope with both on and both off.
SKARVEL_DESCRIBE_ENUM(TMainFormOption, "mfo", (mfoRememberPosition, "Remember window size and position"),
                      (mfoStatusBar, "Show status bar"),
                      (mfoCloseConfirmation, "Show close confirmation if there are active players"),
                      (mfoMinimizeToTray, "Minimize to tray"), (mfoSmallIcons, "Use small icons"),
                      (mfoPlaylistTabs, "Use separate tabs for playlists"),
                      (mfoPlayerTabs, "Show players inside playlist tabs"),
                      (mfoPlaylistsSideBySide, "Side-by-side alignment of playlists"),
                      (mfoReduceRDPFlicker, "Reduce flicker in RDP sessions"))
using TMainFormOptions = TSet<TMainFormOption>;

// A single option still gets a set type, so members can be added later without changing the type
// its users hold.
enum TCueEditorOption { ceoStutter };
SKARVEL_DESCRIBE_ENUM(TCueEditorOption, "ceo", (ceoStutter, "Use \"stutter\" mode while cueing"))
using TCueEditorOptions = TSet<TCueEditorOption>;

// The browser's options are the browsers' own (GUI/Browsers/BrowserTypes.h).

// The cartwall window's options ("gui", "Cartwall", one switch per member).
enum TCartwallWindowOption { cwwoAlwaysOnTop, cwwoRememberPosition, cwwoAlwaysShowButton };
SKARVEL_DESCRIBE_ENUM(TCartwallWindowOption, "cwwo", (cwwoAlwaysOnTop, "Always on top"),
                      (cwwoRememberPosition, "Remember window position and size"),
                      (cwwoAlwaysShowButton, "Show Cartwall button in toolbar"))
using TCartwallWindowOptions = TSet<TCartwallWindowOption>;

// How a command switches an option: on, off or over.
enum TOptionSwitch { osOn, osOff, osToggle };

// The whole commands that switch the first iCount options of E, as command
// pickers offer them: iWords, the option's key, then "ON", "OFF" and "ON/OFF".
template <class E>
std::vector<std::string> OptionSwitchForms(const std::string& iWords, int iCount = TEnum<E>::Count()) {
  // The outer loop walks the options, so the three forms of one option stay together: an iCount of
  // 2 gives six strings, three for ordinal 0 and then three for ordinal 1. Zero or less gives an
  // empty list; a count above TEnum<E>::Count() would hand FromOrd ordinals that have no member.
  std::vector<std::string> forms;
  for (int o = 0; o < iCount; ++o)
    for (const char* state : {" ON", " OFF", " ON/OFF"})
      forms.push_back(iWords + " " + TEnum<E>::ToKey(TEnum<E>::FromOrd(o)) + state);
  return forms;
}

}  // namespace skarvel
