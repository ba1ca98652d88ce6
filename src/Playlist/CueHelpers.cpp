/*
 * Derives times, levels and texts from a playlist item's cue markers and from fader values. Marker
 * times pass through stages: ResolveCuePositions turns stored entries into plain times,
 * SanitizeCuePositions drops those that cannot apply, and the fade-end and playback-end
 * calculations sanitize their input themselves before choosing an end. The ramp countdowns all go
 * through ViewRamps, which reads the item under its lock, and differ in where the position comes
 * from and how the result is formatted. Throughout, a marker time of 0 means not set, and -200 dB
 * stands for silence.
 */
#include "Playlist/CueHelpers.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel {

// ---------------------------------------------------------------- marker groups and command words

int CuePositionGroup(TCuePositionType iType) {
  switch (iType) {
    case ptRamp1:
    case ptRamp2:
    case ptRamp3:
      return 1;
    case ptHookIn:
    case ptHookFade:
    case ptHookOut:
      return 2;
    case ptLoopIn:
    case ptLoopOut:
      return 3;
    case ptOutro:
      return 4;
    case ptStartNext:
      return 5;
    case ptFadeIn:
    case ptFadeOut:
    case ptFadeEnd:
      return 6;
    case ptCueOut:
      return 7;
    case ptPreroll:
    case ptAnchor:
      return 8;
    // The cue-in has no case of its own and gets its group 0 from here.
    default:
      return 0;
  }
}

TColor CuePositionGroupColor(int iGroup) {
  // Indexed by the result of CuePositionGroup, so a new group needs an entry here as well. With
  // red in the low byte, 0x0000FF for the cue-out group is pure red and 0x00FFFF for the ramps is
  // yellow.
  static constexpr std::array<TColor, 9> colors = {0x00FF00, 0x00FFFF, 0xFF00FF, 0x00A5FF, 0x008080,
                                                   0xC0DCC0, 0xF0CAA6, 0x0000FF, 0x4080FF};
  return iGroup >= 0 && iGroup < static_cast<int>(colors.size()) ? colors[static_cast<size_t>(iGroup)] : 0;
}

std::string CuePositionCommandName(TCuePositionType iType) {
  std::string key = TEnum<TCuePositionType>::ToKey(iType);
  // Only ASCII letters are changed, so the command word does not depend on the locale.
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

std::string PlayerCommandToString(TPlayerCommand iCommand) {
  switch (iCommand) {
    case pcNone: return "(none)";
    case pcStart: return "START";
    case pcPause: return "PAUSE";
    case pcStop: return "STOP";
    case pcFadeOut: return "FADEOUT";
    case pcStartPause: return "START/PAUSE";
    case pcPauseStop: return "PAUSE/STOP";
    case pcPausePauseStop: return "PAUSE/PAUSE/STOP";
    case pcStartPauseStop: return "START/PAUSE/STOP";
    case pcStartStop: return "START/STOP";
    case pcStartFadeOut: return "START/FADEOUT";
    case pcPFLOn: return "PFL ON";
    case pcPFLOff: return "PFL OFF";
    case pcPFLOnOff: return "PFL ON/OFF";
    case pcReset: return "RESET";
    case pcClose: return "CLOSE";
  }
  // Reached only by a value outside the enumeration. It gives an empty text, unlike pcNone, which
  // has a visible one.
  return {};
}

std::string CartwallItemCommandToString(TCartwallItemCommand iCommand) {
  switch (iCommand) {
    case cicClick: return "CLICK";
    case cicStart: return "START";
    case cicPause: return "PAUSE";
    case cicStop: return "STOP";
    case cicFadeOut: return "FADEOUT";
    case cicStartPause: return "START/PAUSE";
    case cicPauseStop: return "PAUSE/STOP";
    case cicStartPauseStop: return "START/PAUSE/STOP";
    case cicStartStop: return "START/STOP";
    case cicStartFadeOut: return "START/FADEOUT";
    case cicReset: return "RESET";
    case cicClose: return "CLOSE";
    case cicSelect: return "SELECT";
    case cicDeselect: return "DESELECT";
    case cicSelectDeselect: return "SELECT/DESELECT";
  }
  return {};
}

// ---------------------------------------------------------------- item texts

namespace {

std::string JoinPair(const std::string& iFirst, const std::string& iSecond) { return iFirst + " - " + iSecond; }

}  // namespace

std::string GetItemTitleArtist(const IPlaylistItemPtr& iItem) {
  if (!iItem) return {};
  const std::string title = iItem->GetTitle(), artist = iItem->GetArtist();
  return artist.empty() ? title : JoinPair(title, artist);
}

std::string GetItemArtistTitle(const IPlaylistItemPtr& iItem) {
  if (!iItem) return {};
  const std::string title = iItem->GetTitle(), artist = iItem->GetArtist();
  return artist.empty() ? title : JoinPair(artist, title);
}

namespace {

// The ramp markers (1, 2, 3) as the countdowns see them: set, ahead of the
// position, and the time to each (never negative, at least to the cue-in,
// ending at the display end).
struct TRampView {
  std::array<bool, 3> Ahead{};
  std::array<TTimeValue, 3> Left{};
  int Nearest = -1;  // index of the nearest ramp ahead
};

// Collects the ramps that are set and still ahead of iPosition. The item must not be null; callers
// check that first.
TRampView ViewRamps(const IPlaylistItemPtr& iItem, TTimeValue iPosition) {
  TCuePositions positions;
  TTimeValue displayEnd;
  {
    // One consistent view of the item.
    TReadScope read(*iItem);
    // Both values are read under the same lock, so the markers and the display end belong to the
    // same state of the item.
    positions = iItem->GetEffectiveCuePositions();
    displayEnd = iItem->GetEffectiveDisplayEnd();
  }
  static constexpr TCuePositionType ramps[] = {ptRamp1, ptRamp2, ptRamp3};
  TRampView view;
  for (int i = 0; i < 3; ++i) {
    const TTimeValue marker = positions[ramps[i]];
    // A ramp exactly at the position counts as passed.
    if (!(marker > 0 && marker > iPosition)) continue;
    view.Ahead[i] = true;
    // The target is the marker, capped by the display end and then raised to the cue-in. With
    // position 5, marker 12 and display end 10 the time left is 5; if the display end is already
    // behind the position, the outer maximum makes it 0.
    view.Left[i] = std::max(std::max(std::min(marker, displayEnd), positions[ptCueIn]) - iPosition, 0.0);
    // Compares the markers themselves, not the capped times, which can be equal for several ramps.
    // Of two ramps at the same time the lower-numbered one wins.
    if (view.Nearest < 0 || marker < positions[ramps[view.Nearest]]) view.Nearest = i;
  }
  return view;
}

// Without a cueable source the countdown starts from the cue-in, as if the item were about to
// start. iItem must not be null.
TTimeValue SourcePositionOrCueIn(const IPlaylistItemPtr& iItem, const IAudioSourcePtr& iSource) {
  if (iSource && iSource->IsCueable()) return iSource->GetPosition();
  return iItem->GetEffectiveCuePosition(ptCueIn);
}

}  // namespace

std::string FormatRampCountdownEx(const IPlaylistItemPtr& iItem, bool iNextOnly, const std::string& iFormat,
                                  const std::string& iSeparator, TTimeValue iPosition, TTimeValue& oTimeLeft) {
  // Set before any return, so the caller gets a defined value even without an item or a ramp
  // ahead.
  oTimeLeft = 0;
  if (!iItem) return {};
  const TRampView view = ViewRamps(iItem, iPosition);
  auto format = [&](TTimeValue iSeconds) { return FormatDateTimeEx(iFormat, false, TimeValueToDateTime(iSeconds)); };
  if (iNextOnly) {
    if (view.Nearest < 0) return {};
    oTimeLeft = view.Left[static_cast<size_t>(view.Nearest)];
    return format(oTimeLeft);
  }
  std::string result;
  // A flag rather than a test for an empty result, so the separator still appears if the format
  // yields an empty text for the first ramp.
  bool first = true;
  for (size_t i = 0; i < 3; ++i) {
    if (!view.Ahead[i]) continue;
    if (!first) result += iSeparator;
    result += format(view.Left[i]);
    first = false;
    oTimeLeft = std::max(oTimeLeft, view.Left[i]);
  }
  return result;
}

std::string FormatRampCountdown(const IPlaylistItemPtr& iItem, bool iNextOnly, const std::string& iFormat,
                                const std::string& iSeparator, TTimeValue iPosition) {
  // Left uninitialized because FormatRampCountdownEx assigns it first; the value is dropped here.
  TTimeValue timeLeft;
  return FormatRampCountdownEx(iItem, iNextOnly, iFormat, iSeparator, iPosition, timeLeft);
}

std::string FormatSourceRampCountdown(const IPlaylistItemPtr& iItem, const IAudioSourcePtr& iSource, bool iNextOnly,
                                      const std::string& iFormat, const std::string& iSeparator) {
  if (!iItem) return {};
  return FormatRampCountdown(iItem, iNextOnly, iFormat, iSeparator, SourcePositionOrCueIn(iItem, iSource));
}

std::string FormatRampTimeValues(const IPlaylistItemPtr& iItem, const IAudioSourcePtr& iSource,
                                 const std::string& iFormat, const std::string& iSeparator, bool iShowPassed,
                                 bool iTruncate, bool iNextOnly) {
  if (!iItem || !iItem->GetCapabilities().Contains(picCueable)) return {};
  const TRampView view = ViewRamps(iItem, SourcePositionOrCueIn(iItem, iSource));
  auto format = [&](TTimeValue iSeconds) { return FormatTimeValue(iFormat, iTruncate, iSeconds); };
  if (iNextOnly) {
    if (view.Nearest >= 0) return format(view.Left[static_cast<size_t>(view.Nearest)]);
    return iShowPassed ? format(0) : std::string();
  }
  std::string result;
  bool first = true;
  for (size_t i = 0; i < 3; ++i) {
    // With iShowPassed no ramp is skipped, so the result has exactly three entries and each ramp
    // keeps its place. If only the third is ahead, the first two show zero.
    if (!view.Ahead[i] && !iShowPassed) continue;
    if (!first) result += iSeparator;
    result += format(view.Ahead[i] ? view.Left[i] : 0);
    first = false;
  }
  return result;
}

// ---------------------------------------------------------------- combined lists

std::shared_ptr<IStandardAttributeList> GetCombinedStandardAttributes(IInstanceData& iInstance) {
  auto own = iInstance.GetStandardAttributes();
  if (!own) return nullptr;
  // Merging works on a copy, so the instance's own definitions stay as they are.
  auto result = std::dynamic_pointer_cast<IStandardAttributeList>(own->CloneList());
  if (auto databases = iInstance.GetDatabases()) {
    // Held over the whole loop, so the count and the indexes stay valid while the databases are
    // visited.
    TReadScope read(*databases);
    for (int i = 0; i < databases->GetCount(); ++i)
      if (auto attributes = databases->GetItem(i)->GetStandardAttributes()) result->Merge(attributes);
  }
  return result;
}

IAutoMixRuleListPtr GetCombinedAutoMixRules(IInstanceData& iInstance) {
  auto own = iInstance.GetAutoMixRules();
  if (!own) return nullptr;
  auto result = std::dynamic_pointer_cast<IAutoMixRuleList>(own->CloneList());
  if (auto databases = iInstance.GetDatabases()) {
    TReadScope read(*databases);
    for (int i = 0; i < databases->GetCount(); ++i)
      // Copies: the database keeps its own rules.
      if (auto rules = databases->GetItem(i)->GetAutoMixRules()) result->Append(rules->CloneList(), true);
  }
  return result;
}

// ---------------------------------------------------------------- cue positions

namespace {

bool IsSet(TTimeValue iPosition) { return iPosition > 0; }

}  // namespace

// Has to run before SanitizeCuePositions, which would discard the negative entries instead of
// counting them back from the end.
TCuePositions ResolveCuePositions(const TCuePositions& iPositions, TCuePositionTypes iIgnore, TTimeValue iDuration) {
  TCuePositions result = iPositions;
  for (int i = 0; i < CUE_POSITION_TYPE_COUNT; ++i) {
    const auto type = static_cast<TCuePositionType>(i);
    TTimeValue& position = result[static_cast<size_t>(i)];
    if (iIgnore.Contains(type)) {
      position = 0;
    } else if (position < 0) {
      const bool endMarker = type == ptStartNext || type == ptFadeOut || type == ptFadeEnd || type == ptCueOut;
      // With a duration of 180, an entry of -10 becomes 170. An entry of -200 would land at -20: a
      // fade-out is then held at 0.001, since 0 would read as not set, while a ramp becomes 0.
      position = std::max(iDuration + position, endMarker ? 0.001 : 0.0);
    }
  }
  return result;
}

// The order of the passes matters: each limit is itself checked before it is applied to the other
// markers. With duration 200, cue-in 10 and cue-out 150, a ramp at 5 and a fade-out at 160 are
// both reset to 0.
TCuePositions SanitizeCuePositions(const TCuePositions& iPositions, TTimeValue iDuration) {
  TCuePositions result = iPositions;
  for (TTimeValue& position : result)
    if (position < 0 || position > iDuration) position = 0;
  // Read after the range pass, so a cue-in beyond the duration counts as 0 and removes nothing.
  const TTimeValue cueIn = result[ptCueIn];
  for (int i = 0; i < CUE_POSITION_TYPE_COUNT; ++i)
    if (i != ptCueIn && result[static_cast<size_t>(i)] < cueIn) result[static_cast<size_t>(i)] = 0;
  // A cue-out before the cue-in is already gone here, so it cannot wipe out the markers behind it.
  // Markers exactly at the cue-out are kept.
  const TTimeValue cueOut = result[ptCueOut];
  if (IsSet(cueOut))
    for (int i = 0; i < CUE_POSITION_TYPE_COUNT; ++i)
      if (i != ptCueOut && IsSet(result[static_cast<size_t>(i)]) && result[static_cast<size_t>(i)] > cueOut)
        result[static_cast<size_t>(i)] = 0;
  return result;
}

// Choices in falling priority: no fade-out, an explicit fade end, a fade stretched to the cue-out
// by option, and last a fade of fixed length. A set cue-out limits every one of them.
TTimeValue CalculateFadeEnd(IInstanceData& iInstance, const TCuePositions& iPositions, TTimeValue iFadeDuration,
                            TTimeValue iDuration) {
  const TCuePositions positions = SanitizeCuePositions(iPositions, iDuration);
  const TTimeValue fadeOut = positions[ptFadeOut], fadeEnd = positions[ptFadeEnd], cueOut = positions[ptCueOut];
  // Without a fade-out there is nothing to fade, so the end of the audio itself is returned.
  if (!IsSet(fadeOut)) return IsSet(cueOut) ? cueOut : iDuration;
  // A fade end at or before the fade-out is ignored, and the length is worked out as if it were
  // not set.
  if (IsSet(fadeEnd) && fadeEnd > fadeOut) {
    const TTimeValue result = std::min(fadeEnd, iDuration);
    return IsSet(cueOut) ? std::min(result, cueOut) : result;
  }
  if (IsSet(cueOut) && cueOut > fadeOut && iInstance.GetOptions().Contains(goFadeOutToCueOut)) return cueOut;
  const TTimeValue fadeLength = iFadeDuration > 0 ? iFadeDuration : iInstance.GetDefaultFadeDuration();
  // A fade-out at 170 with length 5 ends at 175, or at 172 if the cue-out is there. With a
  // duration of 173 and no cue-out it ends at 173.
  const TTimeValue result = std::min(fadeOut + fadeLength, iDuration);
  if (!IsSet(cueOut)) return result;
  // After sanitizing, a set cue-out cannot lie before the fade-out, so the first case means both
  // are at the same time and the fade has no length.
  return cueOut <= fadeOut ? fadeOut : std::min(result, cueOut);
}

// With duration 180, fade-out 160 and start-next 170 the result is 170; without the start-next it
// is 160. A cue-out at 165 limits the first case to 165.
TTimeValue CalculatePlaybackEnd(const TCuePositions& iPositions, TTimeValue iDuration) {
  const TCuePositions positions = SanitizeCuePositions(iPositions, iDuration);
  const TTimeValue cueIn = positions[ptCueIn];
  auto usable = [&](TCuePositionType iType) { return IsSet(positions[iType]) && positions[iType] >= cueIn; };
  TTimeValue result = iDuration;
  if (usable(ptCueOut)) result = std::min(result, positions[ptCueOut]);
  // A fade-out before a usable start-next does not end playback early.
  if (usable(ptStartNext)) result = std::min(result, positions[ptStartNext]);
  else if (usable(ptFadeOut)) result = std::min(result, positions[ptFadeOut]);
  return result;
}

TTimeValue CalculateDisplayEnd(IInstanceData& iInstance, const TCuePositions& iPositions, TTimeValue iDuration) {
  // Works on the positions as given, so a negative entry that has not been resolved counts as not
  // set.
  TTimeValue result = IsSet(iPositions[ptCueOut]) ? std::min(iPositions[ptCueOut], iDuration) : iDuration;
  const TGlobalOptions options = iInstance.GetOptions();
  // Both options may apply together; the earliest of the enabled markers then wins, unlike in
  // CalculatePlaybackEnd, where a start-next overrides the fade-out.
  if (options.Contains(goStartNextEffectiveEnd) && IsSet(iPositions[ptStartNext]))
    result = std::min(result, iPositions[ptStartNext]);
  if (options.Contains(goFadeOutEffectiveEnd) && IsSet(iPositions[ptFadeOut]))
    result = std::min(result, iPositions[ptFadeOut]);
  return result;
}

// ---------------------------------------------------------------- levels

namespace {

constexpr double kSilence = -200;

// The 128 steps of the RODECaster's faders: linear in dB between the
// measured points, 0 dB across the unity detent (84..94).
constexpr std::array<double, 128> MakeRodecasterLevels() {
  struct TPoint {
    int Index;
    double Level;
  };
  // The indexes must rise strictly and run from 0 to 127: equal neighbours would divide by zero
  // below, and a gap at either end would leave entries at 0 dB.
  constexpr TPoint points[] = {{0, kSilence}, {2, kSilence}, {3, -57.2}, {26, -23.7}, {64, -5.9},
                               {83, -0.3},    {84, 0.0},     {94, 0.0},   {95, 0.2},   {127, 6.0}};
  std::array<double, 128> levels{};
  for (size_t p = 0; p + 1 < std::size(points); ++p) {
    const TPoint a = points[p], b = points[p + 1];
    // Neighbouring segments share their end point and compute the same level for it. Step 45 lies
    // halfway between 26 and 64, so it gets -23.7 + 17.8 / 2 = -14.8 dB.
    for (int i = a.Index; i <= b.Index; ++i)
      levels[static_cast<size_t>(i)] = a.Level + (b.Level - a.Level) * (i - a.Index) / (b.Index - a.Index);
  }
  return levels;
}
constexpr std::array<double, 128> kRodecasterLevels = MakeRodecasterLevels();

// Digits only, so no locale and no overflow exception: a huge value is just large.
double DigitsToNumber(const std::string& iDigits) {
  double result = 0;
  for (char c : iDigits) result = result * 10 + (c - '0');
  return result;
}

// The curve position that corresponds to iOverhead dB, found by extending the top segment beyond
// 1: an overhead of 10 gives 30 * 0.5 / 20 + 0.5 = 1.25. ScaleToDB multiplies by it and DBToScale
// divides by it, so both must use the same formula.
double OverheadFactor(double iOverhead) { return (iOverhead + 20) * 0.5 / 20 + 0.5; }

}  // namespace

bool VolumeCurveToDB(const std::string& iCurveName, const std::string& iParameter, double& oLevel) {
  TRegExValues groups;
  // The range is recognized only as a pair. "50 0 200" is value 50 in 0..200, while in "50 7" the
  // 7 is the unused extra number and the default range applies.
  if (!TryRegExMatch(iParameter, R"((\d+)(\s+(\d+)\s+(\d+))?(\s+(\d+))?$)", groups)) return false;
  const double value = DigitsToNumber(groups.GetString(1));
  if (iCurveName == "DEFAULT" || iCurveName == "DHD") {
    double minimum = 0, maximum = 100;
    if (!groups.GetString(2).empty()) {
      minimum = DigitsToNumber(groups.GetString(3));
      maximum = DigitsToNumber(groups.GetString(4));
    }
    // Also keeps the division below from having a zero divisor. oLevel is left untouched whenever
    // the result is false.
    if (minimum >= maximum || maximum == 0) return false;
    // Value 50 in 0..200 is position 0.25. A value below the minimum gives a negative position,
    // which FaderPositionToDB limits to -200 dB.
    oLevel = FaderPositionToDB(0, (value - minimum) / (maximum - minimum));
    return true;
  }
  if (iCurveName == "RODECASTER") {
    // Clamped while still a double, because converting a number too large for the index type would
    // be undefined.
    oLevel = kRodecasterLevels[static_cast<size_t>(std::clamp(value, 0.0, 127.0))];
    return true;
  }
  return false;
}

// Five straight segments that meet at -20, -30, -40 and -60 dB, for positions 0.5, 0.3, 0.15 and
// 0.03. Position 0.75 without overhead gives -(1 - 0.5) * 20 = -10 dB. With an overhead of 10,
// position 1 becomes 1.25 and gives +10 dB. The breakpoints must match those in DBToScale.
double ScaleToDB(double iOverhead, double iPosition) {
  const double e = iOverhead > 0 ? iPosition * OverheadFactor(iOverhead) : iPosition;
  if (e >= 0.5) return -(1 - (e - 0.5) / 0.5) * 20;
  if (e >= 0.3) return -20 - (1 - (e - 0.3) / 0.2) * 10;
  if (e >= 0.15) return -30 - (1 - (e - 0.15) / 0.15) * 10;
  if (e >= 0.03) return -40 - (1 - (e - 0.03) / 0.12) * 20;
  return -60 - (1 - e / 0.03) * 140;
}

double FaderPositionToDB(double iOverhead, double iPosition) {
  // Returns the silence level exactly, without rounding, so that comparisons against kSilence
  // hold.
  if (iPosition == 0) return kSilence;
  return std::max(ScaleToDB(iOverhead, iPosition), kSilence);
}

// Picks the segment by level and undoes the matching line of ScaleToDB: -10 dB gives 10 * 0.5 / 20
// + 0.5 = 0.75.
double DBToScale(double iOverhead, double iLevel) {
  double result;
  if (iLevel <= kSilence) return 0;
  if (iLevel <= -60) result = (iLevel + 200) * 0.03 / 140;
  else if (iLevel <= -40) result = (iLevel + 60) * 0.12 / 20 + 0.03;
  else if (iLevel <= -30) result = (iLevel + 40) * 0.15 / 10 + 0.15;
  else if (iLevel <= -20) result = (iLevel + 30) * 0.2 / 10 + 0.3;
  else result = (iLevel + 20) * 0.5 / 20 + 0.5;
  // The overhead is removed last, as ScaleToDB applies it first. With an overhead of 10, +10 dB is
  // 1.25 / 1.25 = 1, and 0 dB lies at 0.8.
  return iOverhead > 0 ? result / OverheadFactor(iOverhead) : result;
}

// The cut to exactly 0 makes silence truly silent, where the power alone would leave a factor of
// 1e-10.
double DBToLinear(double iLevel) { return iLevel <= kSilence ? 0 : std::pow(10.0, iLevel / 20); }

// The test keeps the logarithm away from 0 and negative factors. A factor of 0.5 gives about -6
// dB. Tiny factors are not limited, so the result can fall below -200 dB.
double LinearToDB(double iFactor) { return iFactor > 0 ? 20 * std::log10(iFactor) : kSilence; }

}  // namespace skarvel
