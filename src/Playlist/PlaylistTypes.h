/*
 * Gives the playlist model its shared vocabulary: plain enumerations, sets over them, two arrays
 * indexed by enumeration value and one small record. Nothing here runs on its own. An enumeration
 * is followed by a SKARVEL_DESCRIBE_ENUM line that lists the same values again with the prefix to
 * strip and, for many of them, a caption. Where several values can apply at once, a TSet alias
 * follows as well. A new value therefore has to be entered both in the enumeration and in its
 * description, and the arrays take their size from the last value of their enumeration.
 */
#pragma once
// Enumerations, sets and records of the playlist model. Stored values are
// written by key (the value name without its prefix), so the order and the
// names of the values below are part of every playlist file: append new
// values, never reorder or rename.
#include <array>
#include <cstdint>
#include <vector>

#include "Classes/core/Enums.h"
#include "Classes/core/SkarvelTypes.h"

namespace skarvel {

using TBytes = std::vector<uint8_t>;
// Region numbers 0..255.
using TSetOfByte = TOrdinalSet;
// Built from the set's own capacity instead of a literal 256, so it follows that constant if it
// changes. Being inline, it is one object shared by all sources that include this header.
inline constexpr TSetOfByte ALL_REGIONS = TOrdinalSet::Range(TOrdinalSet::CAPACITY);

// ---------------------------------------------------------------- item

// The kind of content; stored as "Type".
enum TPlaylistItemType {
  // Ordinal 0, so a zero-initialized type reads as "(not set)". It is still an ordinary value: a
  // TPlaylistItemTypes set that contains pitUnknown is not the same as an empty set.
  pitUnknown,
  pitMusic,
  pitVoice,
  pitNews,
  pitWeather,
  pitTraffic,
  pitAdvertising,
  pitPackage,
  pitJingle,
  pitSound,
  pitTrailer,
  pitPromo,
  pitSponsorship,
  pitSweeper,
  pitDrop,
  pitStationID,
  pitBed,
  pitInstrumental,
  pitShow,
  pitStream,
  pitContainer,
  pitPlaylist,
  pitCommand,
  pitCartwallPage,
  pitBreak,
  pitDummy,
  pitSilence,
  pitError,
  pitOther,
  pitCustom1,
  pitCustom2,
  // Ordinal 31, which makes 32 values in all. A mask with one bit per type fills 32 bits exactly;
  // one more value would need bit 32.
  pitCustom3
};
// Each entry pairs a value with its caption, and the two may differ: pitVoice has the key "Voice"
// but the caption "Voice Track". Since files hold the key, a caption can be reworded without
// affecting stored playlists, while renaming the enumerator cannot.
SKARVEL_DESCRIBE_ENUM(TPlaylistItemType, "pit", (pitUnknown, "(not set)"), (pitMusic, "Music"),
                      (pitVoice, "Voice Track"), (pitNews, "News"), (pitWeather, "Weather"), (pitTraffic, "Traffic"),
                      (pitAdvertising, "Advertising"), (pitPackage, "Package"), (pitJingle, "Jingle"),
                      (pitSound, "Sound"), (pitTrailer, "Trailer"), (pitPromo, "Promo"),
                      (pitSponsorship, "Sponsorship"), (pitSweeper, "Sweeper"), (pitDrop, "Drop"),
                      (pitStationID, "Station ID"), (pitBed, "Bed"), (pitInstrumental, "Instrumental"),
                      (pitShow, "Show"), (pitStream, "Stream"), (pitContainer, "Container"),
                      (pitPlaylist, "Playlist"), (pitCommand, "Command"), (pitCartwallPage, "Cartwall Page"),
                      (pitBreak, "Break"), (pitDummy, "Dummy"), (pitSilence, "Silence"), (pitError, "Error"),
                      (pitOther, "Other"), (pitCustom1, "Custom 1"), (pitCustom2, "Custom 2"),
                      (pitCustom3, "Custom 3"))
using TPlaylistItemTypes = TSet<TPlaylistItemType>;

// How an item's start time is determined.
enum TTiming { timNormal, timHard, timSoft, timBacktimed, timFixed, timExcluded };
// The key is much shorter than the caption here: timHard gives "Hard", shown as "Hard fixed time".
// An item has exactly one timing, so there is no set type for it.
SKARVEL_DESCRIBE_ENUM(TTiming, "tim", (timNormal, "Normal"), (timHard, "Hard fixed time"),
                      (timSoft, "Soft fixed time"), (timBacktimed, "Backtimed"), (timFixed, "Fixed"),
                      (timExcluded, "Excluded from backtiming"))

// Stored as the set "Options".
enum TPlaylistItemOption {
  pioNoLogging,
  pioSkipInAutomation,
  pioFadeOutAll,
  // The broader of two flags: this one has no condition, while pioNoFadeOutAfterStartNext covers
  // only the time after Start Next. They are separate members, so neither implies the other in the
  // set.
  pioNoFadeOut,
  pioNoFadeOutAfterStartNext,
  pioNoOverlap,
  pioAdjustTime,
  pioFadeOnStop,
  pioLinked,
  pioDontMoveToHistory,
  pioHourlyFixTime,
  pioNoPrebuffering,
  pioNoFileManager,
  pioVBR,
  pioExpandVariables,
  pioDontUpdateDuration,
  // This and pioErrorCheckError are opposites by their captions, yet they are independent members
  // and the set type lets both be present. Code that sets one should clear the other.
  pioErrorCheckIgnore,
  pioErrorCheckError,
  pioFailsafeContainerPlayback,
  pioPreventFloat,
  // The key is "AutoAutoCue", since only "pio" is stripped. Keep it apart from picAutoCue, which
  // is a capability, and fitAutoCue, which is a preparation step; this option repeats the work
  // every time the file is opened.
  pioAutoAutoCue,
  pioAutoNormalize,
  pioDynamicContent,
  pioAutoReload
};
// Many options are phrased as exceptions ("Don't", "Exclude", "Avoid"), so an empty set stands for
// the ordinary behaviour. When testing one, mind the double negative: logging applies when
// pioNoLogging is absent.
SKARVEL_DESCRIBE_ENUM(TPlaylistItemOption, "pio", (pioNoLogging, "Exclude from logging"),
                      (pioSkipInAutomation, "Skip in automation mode"),
                      (pioFadeOutAll, "Fade out all other players in automation mode"),
                      (pioNoFadeOut, "Don't fade out in automation"),
                      (pioNoFadeOutAfterStartNext, "Don't fade out in automation when after Start Next"),
                      (pioNoOverlap, "Avoid overlap with previous item"),
                      (pioAdjustTime, "Set internal clock to fixed time when started"),
                      (pioFadeOnStop, "Always fade out on STOP"), (pioLinked, "Linked to next item"),
                      (pioDontMoveToHistory, "Don't move to history"), (pioHourlyFixTime, "Hourly fixed time"),
                      (pioNoPrebuffering, "Do not prebuffer"), (pioNoFileManager, "Do not use File Manager"),
                      (pioVBR, "Extra handling for VBR files"),
                      (pioExpandVariables, "Expand variables in URL/filename"),
                      (pioDontUpdateDuration, "Don't automatically update duration field"),
                      (pioErrorCheckIgnore, "Never consider as erroneous during error check"),
                      (pioErrorCheckError, "Always consider as erroneous during error check"),
                      (pioFailsafeContainerPlayback, "Failsafe container playback"),
                      (pioPreventFloat, "Prevent auto float around this item"),
                      (pioAutoAutoCue, "Automatically redo Auto Cue every time the file is opened"),
                      (pioAutoNormalize, "Automatically redo normalization every time the file is opened"),
                      (pioDynamicContent, "Dynamic content"),
                      (pioAutoReload, "Try to reload player when content changes"))
using TPlaylistItemOptions = TSet<TPlaylistItemOption>;

// Shares the prefix "pic" with TPlaylistItemCategory below. Both are unscoped enumerations in one
// namespace, so their value names must not collide: adding picStream here, for example, would not
// compile. A key such as "Stream" can only be resolved once the enumeration is known.
enum TPlaylistItemCapability { picPlayable, picCueable, picEditDuration, picAutoCue };
SKARVEL_DESCRIBE_ENUM(TPlaylistItemCapability, "pic", (picPlayable), (picCueable), (picEditDuration), (picAutoCue))
using TPlaylistItemCapabilities = TSet<TPlaylistItemCapability>;

// The broad class of an item, declared per item class.
enum TPlaylistItemCategory { picFile, picStream, picBreak, picCommand, picContainer, picDummy, picOther };
// Coarser than TPlaylistItemType and numbered differently: picStream is 1 while pitStream is 19.
// Never cast between the two, even where the names match.
SKARVEL_DESCRIBE_ENUM(TPlaylistItemCategory, "pic", (picFile, "File"), (picStream, "Stream"), (picBreak, "Break"),
                      (picCommand, "Command"), (picContainer, "Container"), (picDummy, "Dummy"),
                      (picOther, "Other"))

// Why an audio source or file data is opened.
enum TAudioPurpose : int {
  // The fixed underlying type int on this enumeration lets other headers declare it without its
  // values.
  apOnAir,
  apPFL,
  apVT,
  apMixdown,
  apAnalyze,
  apImport,
  apExport,
  apUpdateDynamicContent,
  apOther
};
// Entries without a caption supply only the value, unlike the pairs used for the item types.
SKARVEL_DESCRIBE_ENUM(TAudioPurpose, "ap", (apOnAir), (apPFL), (apVT), (apMixdown), (apAnalyze), (apImport),
                      (apExport), (apUpdateDynamicContent), (apOther))
using TAudioPurposes = TSet<TAudioPurpose>;

// ---------------------------------------------------------------- cue positions

enum TCuePositionType {
  // Ordinals serve both as index into TCuePositions and as bit number in the 32-bit set. ptCueIn
  // (0) and ptStartNext (11) together give 1 + 2048 = 2049. Reordering would silently change the
  // meaning of both.
  ptCueIn,
  ptFadeIn,
  ptRamp1,
  ptRamp2,
  ptRamp3,
  ptHookIn,
  ptHookFade,
  ptHookOut,
  ptLoopIn,
  ptLoopOut,
  ptOutro,
  ptStartNext,
  ptFadeOut,
  ptFadeEnd,
  ptCueOut,
  // Comes after ptCueOut in the enumeration, so ordinal order is not a timeline. Compare the
  // positions themselves to find out which point comes first.
  ptPreroll,
  // CUE_POSITION_TYPE_COUNT is derived from this value: 16 + 1 = 17 array elements. A type
  // appended after it must take its place in that expression, or indexing TCuePositions with the
  // new type runs past the end. The 32-bit set has room for 15 more types.
  ptAnchor
};
// Because 0 means "not set" in TCuePositions, a point exactly at the start of the audio cannot be
// told from a missing one. Negative values need the duration before they can be compared: -5 in a
// 180 second item lies at 175.
SKARVEL_DESCRIBE_ENUM(TCuePositionType, "pt", (ptCueIn, "Cue In"), (ptFadeIn, "Fade In"), (ptRamp1, "Ramp 1"),
                      (ptRamp2, "Ramp 2"), (ptRamp3, "Ramp 3"), (ptHookIn, "Hook In"), (ptHookFade, "Hook Fade"),
                      (ptHookOut, "Hook Out"), (ptLoopIn, "Loop In"), (ptLoopOut, "Loop Out"), (ptOutro, "Outro"),
                      (ptStartNext, "Start Next"), (ptFadeOut, "Fade Out"), (ptFadeEnd, "Fade End"),
                      (ptCueOut, "Cue Out"), (ptPreroll, "Preroll"), (ptAnchor, "Anchor"))
inline constexpr int CUE_POSITION_TYPE_COUNT = ptAnchor + 1;
// Passed on as a 32-bit set, bit n for the type with ordinal n
// (TEnumSet<TCuePositionTypes>::ToIntegerSet / FromIntegerSet).
using TCuePositionTypes = TSet<TCuePositionType>;
// Seconds by type. 0 = not set; a negative value counts back from the end
// of the audio (-5 is five seconds before the end).
using TCuePositions = std::array<TTimeValue, CUE_POSITION_TYPE_COUNT>;

// ---------------------------------------------------------------- item in a list

// Play state of an item in its list.
enum TPlaylistItemState { pisNormal, pisPlayed, pisSkipped, pisPlaying };
// Exactly one state holds at a time, in contrast to the TPlaylistItemStatusFlag values, which can
// be combined.
SKARVEL_DESCRIBE_ENUM(TPlaylistItemState, "pis", (pisNormal, "Normal"), (pisPlayed, "Played"),
                      (pisSkipped, "Skipped"), (pisPlaying, "Playing"))

// Stored with the item metadata.
enum TPlaylistItemFlag { pifDummy };
// A set type although there is a single value, so further flags can be appended without changing
// the type of the fields that hold it.
SKARVEL_DESCRIBE_ENUM(TPlaylistItemFlag, "pif", (pifDummy))
using TPlaylistItemFlags = TSet<TPlaylistItemFlag>;

// Set at run time by the playlist and the playout; never stored.
enum TPlaylistItemStatusFlag {
  pisfInLinkChain,
  pisfLinkSlave,
  pisfLinkSlavePadded,
  pisfError,
  pisfPrebufferError,
  pisfFixedStart,
  pisfFixedStartWait,
  pisfOverflow,
  pisfWasStarted,
  pisfPrebuffering,
  pisfRealtime
};
// The prefix is "pisf", one letter longer than the "pis" of TPlaylistItemState. With the shorter
// one, pisfError would get the key "fError".
SKARVEL_DESCRIBE_ENUM(TPlaylistItemStatusFlag, "pisf", (pisfInLinkChain), (pisfLinkSlave), (pisfLinkSlavePadded),
                      (pisfError), (pisfPrebufferError), (pisfFixedStart), (pisfFixedStartWait), (pisfOverflow),
                      (pisfWasStarted), (pisfPrebuffering), (pisfRealtime))
using TPlaylistItemStatusFlags = TSet<TPlaylistItemStatusFlag>;

enum TStartTimeType { sttStarted, sttCalculated, sttReal, sttSinceLastBreak, sttExpected };
SKARVEL_DESCRIBE_ENUM(TStartTimeType, "stt", (sttStarted), (sttCalculated), (sttReal), (sttSinceLastBreak),
                      (sttExpected))

enum TCalculatedDurationType { cdtTotal, cdtRemaining, cdtUnderrun, cdtOffset };
SKARVEL_DESCRIBE_ENUM(TCalculatedDurationType, "cdt", (cdtTotal), (cdtRemaining), (cdtUnderrun), (cdtOffset))

// Preparation steps for an item made from a file; stored as a set in the
// factory's configuration.
enum TFileImportTask {
  // Reads the SMD file, whereas fitAutoSaveSMD at the end of the list writes it. The two are
  // chosen independently.
  fitSMD,
  fitTags,
  fitNativeTags,
  fitDuration,
  fitTilde,
  fitAutoCue,
  fitLoudness,
  fitNormalize,
  fitDatabaseLookup,
  fitUnpackPlaylists,
  fitAutoSaveSMD
};
// A set of tasks records which steps are wanted, not their sequence. Code that carries them out
// has to fix the order itself, for example reading metadata before saving it.
SKARVEL_DESCRIBE_ENUM(TFileImportTask, "fit", (fitSMD, "Read SMD file"), (fitTags, "Read XML file tag"),
                      (fitNativeTags, "Read native file tag"), (fitDuration, "Determine playback duration"),
                      (fitTilde, "Process tilde information"), (fitAutoCue, "Perform Auto Cue"),
                      (fitLoudness, "Perform R128 loudness analysis"), (fitNormalize, "Perform normalization"),
                      (fitDatabaseLookup, "Look up file in databases"),
                      (fitUnpackPlaylists, "Unpack embedded playlists"), (fitAutoSaveSMD, "Save metadata in SMD"))
using TFileImportTasks = TSet<TFileImportTask>;

// The member initializers make a default-constructed record mean "not playing". Check IsPlaying
// before using the rest, because 0 is also a genuine position at the start of an item.
struct TItemPlaybackInfo {
  bool IsPlaying = false;
  double Position = 0;       // seconds
  double StartPosition = 0;  // seconds: where playback started
  TDateTime StartTime = 0;   // when playback started
};

enum TBacktimingOption { btoWaitHard, btoWaitSoft, btoLiveRemaining };
// Waiting for hard and for soft times are separate members, so either, both or neither can be
// chosen.
SKARVEL_DESCRIBE_ENUM(TBacktimingOption, "bto", (btoWaitHard), (btoWaitSoft), (btoLiveRemaining))
using TBacktimingOptions = TSet<TBacktimingOption>;

// ---------------------------------------------------------------- actions

enum TActionOption { aoUseVariables, aoConfirmationDialog, aoIgnoreErrors };
// The empty set means no variable substitution, no dialog, and a failing action ends the list.
SKARVEL_DESCRIBE_ENUM(TActionOption, "ao", (aoUseVariables, "Enable substitution of variables"),
                      (aoConfirmationDialog, "Show confirmation dialog when run manually"),
                      (aoIgnoreErrors, "Ignore errors (keep processing action list if action fails)"))
using TActionOptions = TSet<TActionOption>;

// ---------------------------------------------------------------- levels

enum TLevelType { ltPeak, ltTruePeak, ltLoudness };
// TLevelsByType has ltLoudness + 1 = 3 elements, so a level type added after ltLoudness must also
// go into that size. Its elements are plain doubles: without braces a local array starts with
// indeterminate values. Zero is no marker for "not measured" either, as 0 dBFS is full scale.
SKARVEL_DESCRIBE_ENUM(TLevelType, "lt", (ltPeak, "Peak (dBFS)"), (ltTruePeak, "True Peak (dBTP)"),
                      (ltLoudness, "Loudness (LUFS)"))
using TLevelsByType = std::array<double, ltLoudness + 1>;

// Stored by key in the normalization configuration ("Method").
enum TNormalizationMethod { nmPeak, nmTruePeak, nmR128 };
// Not interchangeable with TLevelType despite the similar order. nmR128 and ltLoudness are both 2,
// but the R128 method involves two measures, loudness and true peak.
SKARVEL_DESCRIBE_ENUM(TNormalizationMethod, "nm", (nmPeak, "Peak (dBFS)"), (nmTruePeak, "True Peak (dBTP)"),
                      (nmR128, "EBU R128 (LUFS + dBTP)"))

// ---------------------------------------------------------------- region containers

// How the regions of a region container that end earlier are filled up.
enum TAutoFillMethod { afmNone, afmSilence, afmFillerFadeOut, afmFillerFadeIn };
// afmNone is a real member, so a TAutoFillMethods set holding only afmNone offers the choice
// "None", while an empty set offers nothing at all.
SKARVEL_DESCRIBE_ENUM(TAutoFillMethod, "afm", (afmNone, "None"), (afmSilence, "Silence"),
                      (afmFillerFadeOut, "Filler with fade out"), (afmFillerFadeIn, "Filler with fade in"))
using TAutoFillMethods = TSet<TAutoFillMethod>;

}  // namespace skarvel
