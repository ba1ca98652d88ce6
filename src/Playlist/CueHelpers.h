#pragma once
// Plain functions on cue positions, audio levels and item texts that the
// playlist model, the audio engine, the views and the console remotes share.
// They keep no state.
#include <string>

#include "Classes/text/Tools.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/PlaylistTypes.h"
#include "Playlist/engine/PlayoutInterfaces.h"

namespace skarvel {

class IInstanceData;

class IAudioSource;
using IAudioSourcePtr = std::shared_ptr<IAudioSource>;
class IStandardAttributeList;

// ---------------------------------------------------------------- marker groups and command words

// 0 cue-in, 1 ramps, 2 hook, 3 loop, 4 outro, 5 start-next, 6 fades, 7 cue-out,
// 8 preroll and anchor; a value outside the type is group 0.
int CuePositionGroup(TCuePositionType iType);
// Colour of a marker group, red in the low byte; 0 outside 0..8.
TColor CuePositionGroupColor(int iGroup);
// The upper-cased stored key of the type: "CUEIN", "FADEOUT", ...
std::string CuePositionCommandName(TCuePositionType iType);

std::string PlayerCommandToString(TPlayerCommand iCommand);
std::string CartwallItemCommandToString(TCartwallItemCommand iCommand);

// ---------------------------------------------------------------- item texts

// "title - artist" / "artist - title"; the title alone when the artist is empty.
std::string GetItemTitleArtist(const IPlaylistItemPtr& iItem);
std::string GetItemArtistTitle(const IPlaylistItemPtr& iItem);

// Countdown to the ramp markers that lie after iPosition (seconds), each
// formatted with FormatDateTimeEx tokens and joined with iSeparator; with
// iNextOnly only the nearest one. A ramp counts down to the item's display end
// when that comes first. oTimeLeft is the longest of the countdowns, 0 when
// no ramp lies ahead.
std::string FormatRampCountdownEx(const IPlaylistItemPtr& iItem, bool iNextOnly, const std::string& iFormat,
                                  const std::string& iSeparator, TTimeValue iPosition, TTimeValue& oTimeLeft);
std::string FormatRampCountdown(const IPlaylistItemPtr& iItem, bool iNextOnly, const std::string& iFormat,
                                const std::string& iSeparator, TTimeValue iPosition);

// The same from a playing source's position: that of iSource when it is given
// and cueable, else the item's cue-in.
std::string FormatSourceRampCountdown(const IPlaylistItemPtr& iItem, const IAudioSourcePtr& iSource, bool iNextOnly,
                                      const std::string& iFormat, const std::string& iSeparator);
// Countdown texts through FormatTimeValue, for cueable items only. With
// iShowPassed a ramp that is not set or already passed gives a zero entry (with
// iNextOnly: the zero entry when no ramp lies ahead).
std::string FormatRampTimeValues(const IPlaylistItemPtr& iItem, const IAudioSourcePtr& iSource,
                                 const std::string& iFormat, const std::string& iSeparator, bool iShowPassed,
                                 bool iTruncate, bool iNextOnly);

// ---------------------------------------------------------------- combined lists

// Copies of the instance's attribute definitions and automix rules with those
// of every database merged in (definitions, by name) or appended (rules), in
// database order; nullptr when the instance has no list.
std::shared_ptr<IStandardAttributeList> GetCombinedStandardAttributes(IInstanceData& iInstance);
IAutoMixRuleListPtr GetCombinedAutoMixRules(IInstanceData& iInstance);

// ---------------------------------------------------------------- cue positions

// Stored positions as the rules use them: the types in iIgnore unset, and a
// negative entry counted back from iDuration. An end-type marker (start-next,
// fade-out, fade-end, cue-out) that reaches before the start stays set at
// 0.001 s; any other becomes unset.
TCuePositions ResolveCuePositions(const TCuePositions& iPositions, TCuePositionTypes iIgnore, TTimeValue iDuration);

// A copy without the positions that cannot apply: those outside 0..iDuration,
// those (other than the cue-in) before the cue-in, and those after a set
// cue-out.
TCuePositions SanitizeCuePositions(const TCuePositions& iPositions, TTimeValue iDuration);

// Where the fade-out of resolved positions is over. iFadeDuration 0 or less
// takes the instance's default fade length.
TTimeValue CalculateFadeEnd(IInstanceData& iInstance, const TCuePositions& iPositions, TTimeValue iFadeDuration,
                            TTimeValue iDuration);

// Where playback of resolved positions ends and the next item is due: the
// sanitized cue-out, then start-next, or the fade-out when start-next is not
// usable; iDuration when none applies.
TTimeValue CalculatePlaybackEnd(const TCuePositions& iPositions, TTimeValue iDuration);

// The end shown to the user (positions not sanitized): cue-out, and with the
// instance options goStartNextEffectiveEnd / goFadeOutEffectiveEnd also
// start-next and fade-out.
TTimeValue CalculateDisplayEnd(IInstanceData& iInstance, const TCuePositions& iPositions, TTimeValue iDuration);

// ---------------------------------------------------------------- levels

// The level of a console fader value. iParameter ends in the value, optionally
// followed by the minimum and maximum of its range and one more number that is
// not used. Curves "DEFAULT" and "DHD" (fader law, range 0..100 by default)
// and "RODECASTER" (a table over 0..127). False for any other curve, a text
// that does not end in a number, or an unusable range.
bool VolumeCurveToDB(const std::string& iCurveName, const std::string& iParameter, double& oLevel);

// The fader law: position 0..1 to dB, reaching +iOverhead dB at 1 when
// iOverhead is above 0. FaderPositionToDB never goes below -200 dB.
double FaderPositionToDB(double iOverhead, double iPosition);
double ScaleToDB(double iOverhead, double iPosition);
// The inverse: 0 at -200 dB or below.
double DBToScale(double iOverhead, double iLevel);

// 10^(dB/20); 0 at -200 dB or below.
double DBToLinear(double iLevel);
// 20 log10(factor); -200 dB for 0 (and for anything not above 0).
double LinearToDB(double iFactor);

}  // namespace skarvel
