/*
 * Pins down the playlist enumerations as data: the number, key and caption of their values, and
 * the text and bit forms of the sets built from them. Most enumerations get a hand-written table,
 * which ExpectEnumTable compares with the type's own TEnumTypeInfo in both directions, ordinal to
 * key and key to ordinal. The set tests rest on the same ordinals, since these decide the order of
 * keys in a set's text and the bit a value takes in its integer form. In a type with a full table,
 * a renamed key, a moved value or an added one fails here until the table is changed too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Playlist/engine/AudioInterfaces.h"
#include "Playlist/PlaylistTypes.h"

using namespace skarvel;

namespace {

// One value of a stored enumeration: its ordinal, its stored key and the
// caption users see.
struct TEnumCase {
  // The enumerator converted to int, so this is the number the type really uses.
  int Value;
  // Written as a literal and not derived from Value. If a new enumerator were put before pitNews,
  // pitNews would become 4 while its row still says 3, and the comparison of the two would fail.
  int Ordinal;
  // The key has no enumerator prefix, so pitMusic is "Music". It must match exactly in both
  // directions.
  const char* Key;
  // May differ from the key, as "Voice Track" does for the key "Voice". It is only compared with
  // the type's caption and is never used for reading a value back.
  const char* Caption;
};

// Every value of the type must be in the table, in ordinal order, and each
// stored key must read back to its value.
void ExpectEnumTable(const TEnumTypeInfo& iType, const std::vector<TEnumCase>& iCases) {
  // A new enumerator without a row in the table is caught here, before the rows are looked at.
  // ASSERT_EQ leaves only this helper, not the calling test, so a test that checks several types
  // still goes on to the next one.
  ASSERT_EQ(iType.Count(), static_cast<int>(iCases.size())) << iType.Name();
  for (size_t i = 0; i < iCases.size(); ++i) {
    const TEnumCase& c = iCases[i];
    // Adds the type and key to each failure message of this pass, since the line number alone is
    // the same for every row of every table.
    SCOPED_TRACE(std::string(iType.Name()) + " " + c.Key);
    // Compares the real enumerator with the literal, which catches a renumbered type.
    EXPECT_EQ(c.Value, c.Ordinal);
    // Compares the literal with the row's position. With the count checked above, this proves that
    // the ordinals run from 0 to Count() - 1 without gaps or duplicates.
    EXPECT_EQ(c.Ordinal, static_cast<int>(i));
    EXPECT_EQ(iType.Key(c.Ordinal), c.Key);
    EXPECT_EQ(iType.Caption(c.Ordinal), c.Caption);
    // No row has a negative ordinal, so -1 shows up in the last comparison if TryFromKey returns
    // true without setting the result.
    int read = -1;
    EXPECT_TRUE(iType.TryFromKey(c.Key, read));
    EXPECT_EQ(read, c.Ordinal);
  }
}

// The value for an item without a type has ordinal 0 and a real key, "Unknown", while its caption
// is "(not set)". Keys stay free of blanks where captions have them, as in "StationID" and
// "Station ID".
TEST(PlaylistEnumKeys, ItemTypeIsStoredByKey) {
  ExpectEnumTable(EnumTypeInfo<TPlaylistItemType>(),
                  {{pitUnknown, 0, "Unknown", "(not set)"},
                   {pitMusic, 1, "Music", "Music"},
                   {pitVoice, 2, "Voice", "Voice Track"},
                   {pitNews, 3, "News", "News"},
                   {pitWeather, 4, "Weather", "Weather"},
                   {pitTraffic, 5, "Traffic", "Traffic"},
                   {pitAdvertising, 6, "Advertising", "Advertising"},
                   {pitPackage, 7, "Package", "Package"},
                   {pitJingle, 8, "Jingle", "Jingle"},
                   {pitSound, 9, "Sound", "Sound"},
                   {pitTrailer, 10, "Trailer", "Trailer"},
                   {pitPromo, 11, "Promo", "Promo"},
                   {pitSponsorship, 12, "Sponsorship", "Sponsorship"},
                   {pitSweeper, 13, "Sweeper", "Sweeper"},
                   {pitDrop, 14, "Drop", "Drop"},
                   {pitStationID, 15, "StationID", "Station ID"},
                   {pitBed, 16, "Bed", "Bed"},
                   {pitInstrumental, 17, "Instrumental", "Instrumental"},
                   {pitShow, 18, "Show", "Show"},
                   {pitStream, 19, "Stream", "Stream"},
                   {pitContainer, 20, "Container", "Container"},
                   {pitPlaylist, 21, "Playlist", "Playlist"},
                   {pitCommand, 22, "Command", "Command"},
                   {pitCartwallPage, 23, "CartwallPage", "Cartwall Page"},
                   {pitBreak, 24, "Break", "Break"},
                   {pitDummy, 25, "Dummy", "Dummy"},
                   {pitSilence, 26, "Silence", "Silence"},
                   {pitError, 27, "Error", "Error"},
                   {pitOther, 28, "Other", "Other"},
                   {pitCustom1, 29, "Custom1", "Custom 1"},
                   {pitCustom2, 30, "Custom2", "Custom 2"},
                   {pitCustom3, 31, "Custom3", "Custom 3"}});
}

// Several captions say more than their key, such as "Excluded from backtiming" for "Excluded", so
// the two texts can't be swapped for one another.
TEST(PlaylistEnumKeys, TimingIsStoredByKey) {
  ExpectEnumTable(EnumTypeInfo<TTiming>(), {{timNormal, 0, "Normal", "Normal"},
                                            {timHard, 1, "Hard", "Hard fixed time"},
                                            {timSoft, 2, "Soft", "Soft fixed time"},
                                            {timBacktimed, 3, "Backtimed", "Backtimed"},
                                            {timFixed, 4, "Fixed", "Fixed"},
                                            {timExcluded, 5, "Excluded", "Excluded from backtiming"}});
}

// These keys also make up the text form of option sets, where commas separate them, so a key must
// not contain a comma. The 24 rows match the count that the set test below expects from
// AllValues().
TEST(PlaylistEnumKeys, ItemOptionIsStoredByKey) {
  ExpectEnumTable(
      EnumTypeInfo<TPlaylistItemOption>(),
      {{pioNoLogging, 0, "NoLogging", "Exclude from logging"},
       {pioSkipInAutomation, 1, "SkipInAutomation", "Skip in automation mode"},
       {pioFadeOutAll, 2, "FadeOutAll", "Fade out all other players in automation mode"},
       {pioNoFadeOut, 3, "NoFadeOut", "Don't fade out in automation"},
       {pioNoFadeOutAfterStartNext, 4, "NoFadeOutAfterStartNext", "Don't fade out in automation when after Start Next"},
       {pioNoOverlap, 5, "NoOverlap", "Avoid overlap with previous item"},
       {pioAdjustTime, 6, "AdjustTime", "Set internal clock to fixed time when started"},
       {pioFadeOnStop, 7, "FadeOnStop", "Always fade out on STOP"},
       {pioLinked, 8, "Linked", "Linked to next item"},
       {pioDontMoveToHistory, 9, "DontMoveToHistory", "Don't move to history"},
       {pioHourlyFixTime, 10, "HourlyFixTime", "Hourly fixed time"},
       {pioNoPrebuffering, 11, "NoPrebuffering", "Do not prebuffer"},
       {pioNoFileManager, 12, "NoFileManager", "Do not use File Manager"},
       {pioVBR, 13, "VBR", "Extra handling for VBR files"},
       {pioExpandVariables, 14, "ExpandVariables", "Expand variables in URL/filename"},
       {pioDontUpdateDuration, 15, "DontUpdateDuration", "Don't automatically update duration field"},
       {pioErrorCheckIgnore, 16, "ErrorCheckIgnore", "Never consider as erroneous during error check"},
       {pioErrorCheckError, 17, "ErrorCheckError", "Always consider as erroneous during error check"},
       {pioFailsafeContainerPlayback, 18, "FailsafeContainerPlayback", "Failsafe container playback"},
       {pioPreventFloat, 19, "PreventFloat", "Prevent auto float around this item"},
       {pioAutoAutoCue, 20, "AutoAutoCue", "Automatically redo Auto Cue every time the file is opened"},
       {pioAutoNormalize, 21, "AutoNormalize", "Automatically redo normalization every time the file is opened"},
       {pioDynamicContent, 22, "DynamicContent", "Dynamic content"},
       {pioAutoReload, 23, "AutoReload", "Try to reload player when content changes"}});
}

// The ordinals matter beyond this table: each is also the bit number of its type in the integer
// form of a cue position set, so moving a type changes the meaning of such a number.
TEST(PlaylistEnumKeys, CuePositionTypeIsStoredByKey) {
  ExpectEnumTable(EnumTypeInfo<TCuePositionType>(), {{ptCueIn, 0, "CueIn", "Cue In"},
                                                     {ptFadeIn, 1, "FadeIn", "Fade In"},
                                                     {ptRamp1, 2, "Ramp1", "Ramp 1"},
                                                     {ptRamp2, 3, "Ramp2", "Ramp 2"},
                                                     {ptRamp3, 4, "Ramp3", "Ramp 3"},
                                                     {ptHookIn, 5, "HookIn", "Hook In"},
                                                     {ptHookFade, 6, "HookFade", "Hook Fade"},
                                                     {ptHookOut, 7, "HookOut", "Hook Out"},
                                                     {ptLoopIn, 8, "LoopIn", "Loop In"},
                                                     {ptLoopOut, 9, "LoopOut", "Loop Out"},
                                                     {ptOutro, 10, "Outro", "Outro"},
                                                     {ptStartNext, 11, "StartNext", "Start Next"},
                                                     {ptFadeOut, 12, "FadeOut", "Fade Out"},
                                                     {ptFadeEnd, 13, "FadeEnd", "Fade End"},
                                                     {ptCueOut, 14, "CueOut", "Cue Out"},
                                                     {ptPreroll, 15, "Preroll", "Preroll"},
                                                     {ptAnchor, 16, "Anchor", "Anchor"}});
  // TCuePositions has a fixed size, and its 17 elements match the 17 rows above, ordinals 0 to 16.
  // A new cue position type needs this size raised together with the table.
  EXPECT_EQ(std::tuple_size_v<TCuePositions>, 17u);
}

TEST(PlaylistEnumKeys, MetadataEnumerationsAreStoredByKey) {
  ExpectEnumTable(EnumTypeInfo<TPlaylistItemState>(), {{pisNormal, 0, "Normal", "Normal"},
                                                       {pisPlayed, 1, "Played", "Played"},
                                                       {pisSkipped, 2, "Skipped", "Skipped"},
                                                       {pisPlaying, 3, "Playing", "Playing"}});
  // A type with a single value still has to pass the full check, so a second flag can't be added
  // without giving it a row here.
  ExpectEnumTable(EnumTypeInfo<TPlaylistItemFlag>(), {{pifDummy, 0, "Dummy", "Dummy"}});
}

TEST(PlaylistEnumKeys, CategoryActionLevelAndImportKeys) {
  // These enumerators share the prefix "pic" with those of TPlaylistItemCapability, checked
  // further down. The two are separate types with ordinals of their own.
  ExpectEnumTable(EnumTypeInfo<TPlaylistItemCategory>(), {{picFile, 0, "File", "File"},
                                                          {picStream, 1, "Stream", "Stream"},
                                                          {picBreak, 2, "Break", "Break"},
                                                          {picCommand, 3, "Command", "Command"},
                                                          {picContainer, 4, "Container", "Container"},
                                                          {picDummy, 5, "Dummy", "Dummy"},
                                                          {picOther, 6, "Other", "Other"}});
  ExpectEnumTable(EnumTypeInfo<TActionOption>(),
                  {{aoUseVariables, 0, "UseVariables", "Enable substitution of variables"},
                   {aoConfirmationDialog, 1, "ConfirmationDialog", "Show confirmation dialog when run manually"},
                   {aoIgnoreErrors, 2, "IgnoreErrors", "Ignore errors (keep processing action list if action fails)"}});
  ExpectEnumTable(EnumTypeInfo<TLevelType>(), {{ltPeak, 0, "Peak", "Peak (dBFS)"},
                                               {ltTruePeak, 1, "TruePeak", "True Peak (dBTP)"},
                                               {ltLoudness, 2, "Loudness", "Loudness (LUFS)"}});
  // "Peak" and "TruePeak" are also keys of TLevelType, with the same captions. A key is unique
  // only within its type, so it can't be read without knowing which type it belongs to.
  ExpectEnumTable(EnumTypeInfo<TNormalizationMethod>(), {{nmPeak, 0, "Peak", "Peak (dBFS)"},
                                                         {nmTruePeak, 1, "TruePeak", "True Peak (dBTP)"},
                                                         {nmR128, 2, "R128", "EBU R128 (LUFS + dBTP)"}});
  // The ordinals give the order in which the keys appear in the text form of a task set, and the
  // 11 rows match the count expected there.
  ExpectEnumTable(EnumTypeInfo<TFileImportTask>(),
                  {{fitSMD, 0, "SMD", "Read SMD file"},
                   {fitTags, 1, "Tags", "Read XML file tag"},
                   {fitNativeTags, 2, "NativeTags", "Read native file tag"},
                   {fitDuration, 3, "Duration", "Determine playback duration"},
                   {fitTilde, 4, "Tilde", "Process tilde information"},
                   {fitAutoCue, 5, "AutoCue", "Perform Auto Cue"},
                   {fitLoudness, 6, "Loudness", "Perform R128 loudness analysis"},
                   {fitNormalize, 7, "Normalize", "Perform normalization"},
                   {fitDatabaseLookup, 8, "DatabaseLookup", "Look up file in databases"},
                   {fitUnpackPlaylists, 9, "UnpackPlaylists", "Unpack embedded playlists"},
                   {fitAutoSaveSMD, 10, "AutoSaveSMD", "Save metadata in SMD"}});
}

// Run-time sets are never stored, but their values keep the prefix-free keys
// that logs and scripts show.
TEST(PlaylistEnumKeys, RuntimeEnumerationsDropTheirPrefix) {
  // One row checks a whole type by its number of values and one sample key, in place of a full
  // table.
  struct TCase {
    const TEnumTypeInfo& Type;
    // Has to be raised with each value added to the type, even though the sample key stays right.
    int Count;
    // Filled from the enumerator with no literal beside it. Values of these types may therefore be
    // reordered without failing the test, unlike those in the full tables.
    int Ordinal;
    const char* Key;
  };
  const TCase cases[] = {
      {EnumTypeInfo<TPlaylistItemCapability>(), 4, picAutoCue, "AutoCue"},
      {EnumTypeInfo<TAudioPurpose>(), 9, apUpdateDynamicContent, "UpdateDynamicContent"},
      {EnumTypeInfo<TPlaylistItemStatusFlag>(), 11, pisfRealtime, "Realtime"},
      {EnumTypeInfo<TStartTimeType>(), 5, sttExpected, "Expected"},
      {EnumTypeInfo<TCalculatedDurationType>(), 4, cdtOffset, "Offset"},
      {EnumTypeInfo<TBacktimingOption>(), 3, btoLiveRemaining, "LiveRemaining"},
      {EnumTypeInfo<TAudioSourceOption>(), 4, asoWorkActionLists, "WorkActionLists"},
      {EnumTypeInfo<TMetadataPart>(), 8, mpArtwork, "Artwork"},
  };
  for (const TCase& c : cases) {
    // The rows share the same two checks, so the type's name is needed to tell which one failed.
    SCOPED_TRACE(std::string(c.Type.Name()));
    EXPECT_EQ(c.Type.Count(), c.Count);
    EXPECT_EQ(c.Type.Key(c.Ordinal), c.Key);
  }
}

// ---------------------------------------------------------------- sets

TEST(PlaylistSetForms, ItemOptionsTextForm) {
  using TOptions = TEnumSet<TPlaylistItemOptions>;
  // The values are given in reverse and come out by ordinal, NoLogging with 0 before
  // DynamicContent with 22, so equal sets give equal texts.
  EXPECT_EQ(TOptions::ToString({pioDynamicContent, pioNoLogging}), "NoLogging,DynamicContent");
  // The empty set has a text of its own. It must not be written as an empty string, because that
  // reads back as the caller's default, as the last check of this test shows.
  EXPECT_EQ(TOptions::ToString({}), "-");
  // A full set is shortened to one word and doesn't list its 24 keys.
  EXPECT_EQ(TOptions::ToString(TOptions::AllValues()), "All");
  EXPECT_EQ(TOptions::AllValues().Count(), 24);

  // The second argument is the default. pioVBR is missing from the expected result, so a text with
  // keys replaces the default and is not merged with it.
  const TPlaylistItemOptions read = TOptions::FromString("ErrorCheckIgnore,AutoReload", {pioVBR});
  EXPECT_EQ(read, TPlaylistItemOptions({pioErrorCheckIgnore, pioAutoReload}));
  // An empty text counts as no value at all and gives the default back unchanged.
  EXPECT_EQ(TOptions::FromString("", {pioVBR}), TPlaylistItemOptions({pioVBR}));
}

TEST(PlaylistSetForms, FileImportTasksTextForm) {
  using TTasks = TEnumSet<TFileImportTasks>;
  // Given with ordinals 6, 0 and 10, written as 0, 6 and 10.
  EXPECT_EQ(TTasks::ToString({fitLoudness, fitSMD, fitAutoSaveSMD}), "SMD,Loudness,AutoSaveSMD");
  // The short form is also understood on reading. The empty default makes sure that the values
  // come from the text.
  EXPECT_EQ(TTasks::FromString("All", {}), TTasks::AllValues());
  EXPECT_EQ(TTasks::AllValues().Count(), 11);
}

// Cue position sets travel as 32 bits, bit n for the type with ordinal n.
TEST(PlaylistSetForms, CuePositionTypesAsIntegerSet) {
  using TTypes = TEnumSet<TCuePositionTypes>;
  // Ordinals 0, 12 and 14 give 0x1 + 0x1000 + 0x4000 = 0x5001.
  EXPECT_EQ(TTypes::ToIntegerSet({ptCueIn, ptFadeOut, ptCueOut}), 0x5001u);
  // Seventeen types fill bits 0 to 16, which is 2^17 - 1 = 0x1FFFF.
  EXPECT_EQ(TTypes::ToIntegerSet(TTypes::AllValues()), 0x1FFFFu);
  // The way back: 0x10004 has bits 16 and 2 set, the ordinals of ptAnchor and ptRamp1.
  EXPECT_EQ(TTypes::FromIntegerSet(0x10004u), TCuePositionTypes({ptRamp1, ptAnchor}));
  // Bits above the last type are no cue positions.
  EXPECT_EQ(TTypes::FromIntegerSet(0xFFFFFFFFu), TTypes::AllValues());
}

TEST(PlaylistSetForms, AllRegionsCoverZeroTo255) {
  // The count and the two ends belong together: a range that stopped at 254 would lack 255, and
  // one that began at 1 would lack 0.
  EXPECT_EQ(ALL_REGIONS.Count(), 256);
  EXPECT_TRUE(ALL_REGIONS.Contains(0));
  EXPECT_TRUE(ALL_REGIONS.Contains(255));
}

}  // namespace
