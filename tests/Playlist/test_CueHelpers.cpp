/*
 * Runs the cue, text and level helpers against tables of hand-worked cases. Positions are written
 * as short type and value lists, spread into a full array in which 0 means unset, passed through
 * the helper and compared as text or as seconds. The text helpers get their input through
 * TFakeItem, which resolves its stored positions with the same functions the later tables check
 * directly, so a broken resolving rule shows up in both places. The instance supplies the default
 * fade length and the options, and the playing source supplies the current position. The level
 * tests stand apart and need neither item nor instance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "../Classes/TestInstance.h"
#include "Classes/objects/UpdateObject.h"
#include "Playlist/BaseAudioSource.h"
#include "Playlist/CueHelpers.h"

using namespace skarvel;

namespace {

using TPositionList = std::vector<std::pair<TCuePositionType, TTimeValue>>;

// Types missing from the list stay 0, which the helpers read as unset, so a case cannot set a
// marker to exactly 0. If a type is listed twice, the later value wins.
TCuePositions MakePositions(const TPositionList& iList) {
  TCuePositions result{};
  for (const auto& [type, value] : iList) result[type] = value;
  return result;
}

// Walks the array in type order, so the order in which a case lists its markers has no effect on
// the comparison. Unset entries are left out, and a failed check prints just the markers that are
// set. std::to_string keeps six decimals: 0.001 becomes 0.001000, while differences well below a
// millionth of a second vanish.
std::string Describe(const TCuePositions& iPositions) {
  std::string result;
  for (int i = 0; i < CUE_POSITION_TYPE_COUNT; ++i)
    if (iPositions[i] != 0)
      result += TEnum<TCuePositionType>::ToKey(static_cast<TCuePositionType>(i)) + "=" +
                std::to_string(iPositions[i]) + " ";
  return result;
}

// An instance whose default fade length differs from the built-in one, so
// that a test sees which one was used.
class TCueHelperTestInstance : public test::TTestInstance {
public:
  double GetDefaultFadeDuration() override { return fDefaultFade; }
  // Must stay different from the 2 s a plain test instance gives, or a helper that skips the
  // instance would still pass. The table of effective times counts on 3, for example a fade-out at
  // 170 ending at 173.
  double fDefaultFade = 3;
};

// An item that answers what the text helpers ask: title, artist and the
// effective positions and display end, computed by the shared rules.
class TFakeItem : public TSerializableObject, public virtual IPlaylistItem {
  SKARVEL_CLASS(TFakeItem, TSerializableObject)

public:
  using TSerializableObject::TSerializableObject;
  std::string fTitle, fArtist;
  TTimeValue fDuration = 0;
  // Holds the positions as stored, so a negative value still means a distance from the end. The
  // getter for one position returns it unchanged; just the effective getters resolve it.
  TCuePositions fPositions{};
  // Cueable from the start, since a ramp countdown comes out empty without this flag. One test
  // clears it to show that.
  TPlaylistItemCapabilities fCapabilities{picCueable};

  std::string GetTitle() override { return ReadField(fTitle); }
  void SetTitle(const std::string& iValue) override { WriteField(fTitle, iValue); }
  std::string GetArtist() override { return ReadField(fArtist); }
  void SetArtist(const std::string& iValue) override { WriteField(fArtist, iValue); }
  TTimeValue GetDuration() override { return ReadField(fDuration); }
  void SetDuration(TTimeValue iValue) override { WriteField(fDuration, iValue); }
  TTimeValue GetCuePosition(TCuePositionType iType) override { return ReadField(fPositions[iType]); }
  void SetCuePosition(TCuePositionType iType, TTimeValue iValue) override { WriteField(fPositions[iType], iValue); }
  // Resolves on each call from the stored positions and the current duration, with nothing ignored
  // and nothing cached, so a test may change either field between two calls.
  TCuePositions GetEffectiveCuePositions() override {
    TReadScope read(*this);
    return ResolveCuePositions(fPositions, {}, fDuration);
  }
  // Resolves the whole array to return one entry, which keeps it in step with the array getter.
  TTimeValue GetEffectiveCuePosition(TCuePositionType iType) override { return GetEffectiveCuePositions()[iType]; }
  // Opens a read scope and then calls the array getter, which opens its own on the same object, so
  // read scopes have to nest. The display end is worked out from resolved positions: a stored -10
  // with a duration of 180 enters the calculation as 170.
  TTimeValue GetEffectiveDisplayEnd() override {
    TReadScope read(*this);
    return CalculateDisplayEnd(Instance(), GetEffectiveCuePositions(), fDuration);
  }

  // Nothing below is used by the helpers.
  std::string GetComment() override { return {}; }
  void SetComment(const std::string&) override {}
  TPlaylistItemType GetItemType() override { return {}; }
  void SetItemType(TPlaylistItemType) override {}
  TTimeValue GetEffectivePlaybackDuration() override { return {}; }
  TTimeValue GetEffectivePlaybackDurationEx(TCuePositionTypes) override { return {}; }
  TTimeValue GetEffectivePlaybackEnd() override { return {}; }
  TTimeValue GetEffectivePlaybackEndEx(TCuePositionTypes) override { return {}; }
  TTimeValue GetEffectiveDisplayDuration() override { return {}; }
  TTimeValue GetEffectivePreroll() override { return {}; }
  TTimeValue GetAudibleDuration() override { return {}; }
  std::string GetEndType() override { return {}; }
  void SetEndType(const std::string&) override {}
  TColor GetColor() override { return {}; }
  void SetColor(TColor) override {}
  std::string GetDatabase() override { return {}; }
  void SetDatabase(const std::string&) override {}
  std::string GetDatabaseID() override { return {}; }
  void SetDatabaseID(const std::string&) override {}
  std::string GetExternalID() override { return {}; }
  void SetExternalID(const std::string&) override {}
  IStringsPtr GetAttributes() override { return {}; }
  // Hands out the field instead of an empty value because FormatRampTimeValues decides by it.
  // IsCueable stays false throughout, and the countdown texts still appear.
  TPlaylistItemCapabilities GetCapabilities() override { return fCapabilities; }
  TPlaylistItemOptions GetOptions() override { return {}; }
  void SetOptions(TPlaylistItemOptions) override {}
  bool GetCustomized() override { return {}; }
  void SetCustomized(bool) override {}
  TTiming GetTiming() override { return {}; }
  void SetTiming(TTiming) override {}
  TDateTime GetFixTime() override { return {}; }
  void SetFixTime(TDateTime) override {}
  int GetFixTimeFrame() override { return {}; }
  void SetFixTimeFrame(int) override {}
  std::string GetFilteredXML(uint32_t) override { return {}; }
  std::string ErrorCheck() override { return {}; }
  IStringsPtr ConsistencyCheck() override { return {}; }
  std::string GetIconFilename() override { return {}; }
  void SetIconFilename(const std::string&) override {}
  TBytes GetIconData() override { return {}; }
  void SetIconData(const TBytes&) override {}
  std::string GetSummary() override { return {}; }
  void CheckMaxAge() override {}
  void Traverse(const TItemCallback&, bool) override {}
  void TraverseEx(const TItemCallback&, const TItemCallback&, const TSetOfByte&, bool) override {}
  void ExpandVariables(TDateTime, bool&) override {}
  TPlaylistItemCategory GetItemCategory() override { return {}; }
  bool IsPlayable() override { return {}; }
  bool IsCueable() override { return {}; }
  bool IsFile() override { return {}; }
  IFilePlaylistItemPtr AsFile() override { return {}; }
  bool IsDynamicContent() override { return {}; }
  bool UpdateDynamicContent() override { return {}; }
  TSetOfByte GetRegions(uint8_t) override { return {}; }
  IActionListPtr GetStartActions() override { return {}; }
  IActionListPtr GetStopActions() override { return {}; }
  TTimeValue GetFadeDuration() override { return {}; }
  void SetFadeDuration(TTimeValue) override {}
  double GetAmplification() override { return {}; }
  void SetAmplification(double) override {}
  TTimeValue GetPadding() override { return {}; }
  void SetPadding(TTimeValue) override {}
  IAudioSourcePtr BuildSource(TAudioPurpose) override { return {}; }
  ICueDataPtr GetCueData() override { return {}; }
  double GetPitch() override { return {}; }
  void SetPitch(double) override {}
  double GetTempo() override { return {}; }
  void SetTempo(double) override {}
  TTimeValue GetFadeEnd() override { return {}; }
  IEnvelopePtr GetVolumeEnvelope() override { return {}; }
  void AutoSearchPosition(TCuePositionType) override {}
  void AutoSearchPositions(TCuePositionTypes) override {}
  bool HasSnapshot() override { return {}; }
  void CreateSnapshot(bool) override {}
  void DeleteSnapshot() override {}
  void RevertSnapshot() override {}
  TTimeValue GetSnapshotCuePosition(TCuePositionType) override { return {}; }
  TTimeValue GetSnapshotPadding() override { return {}; }
  IEnvelopePtr GetSnapshotVolumeEnvelope() override { return {}; }
  bool GetAutoMixLocked() override { return {}; }
  void SetAutoMixLocked(bool) override {}
};

// ---------------------------------------------------------------- marker groups

TEST(CueMarkerGroups, EveryTypeHasItsGroupColourAndCommandName) {
  struct TCase {
    TCuePositionType Type;
    int Group;
    TColor Color;
    const char* Command;
  } cases[] = {
      {ptCueIn, 0, 0x00FF00, "CUEIN"},         {ptFadeIn, 6, 0xF0CAA6, "FADEIN"},
      {ptRamp1, 1, 0x00FFFF, "RAMP1"},         {ptRamp2, 1, 0x00FFFF, "RAMP2"},
      {ptRamp3, 1, 0x00FFFF, "RAMP3"},         {ptHookIn, 2, 0xFF00FF, "HOOKIN"},
      {ptHookFade, 2, 0xFF00FF, "HOOKFADE"},   {ptHookOut, 2, 0xFF00FF, "HOOKOUT"},
      {ptLoopIn, 3, 0x00A5FF, "LOOPIN"},       {ptLoopOut, 3, 0x00A5FF, "LOOPOUT"},
      {ptOutro, 4, 0x008080, "OUTRO"},         {ptStartNext, 5, 0xC0DCC0, "STARTNEXT"},
      {ptFadeOut, 6, 0xF0CAA6, "FADEOUT"},     {ptFadeEnd, 6, 0xF0CAA6, "FADEEND"},
      {ptCueOut, 7, 0x0000FF, "CUEOUT"},       {ptPreroll, 8, 0x4080FF, "PREROLL"},
      {ptAnchor, 8, 0x4080FF, "ANCHOR"},
  };
  // A new position type makes this check fail until it gets a row here. The count alone does not
  // notice one type listed twice in place of another.
  ASSERT_EQ(std::size(cases), static_cast<size_t>(CUE_POSITION_TYPE_COUNT));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    EXPECT_EQ(CuePositionGroup(c.Type), c.Group);
    // The colour is looked up by the expected group, not by the group just computed, so a wrong
    // group and a wrong colour are reported separately.
    EXPECT_EQ(CuePositionGroupColor(c.Group), c.Color);
    EXPECT_EQ(CuePositionCommandName(c.Type), c.Command);
  }
}

// The count is one past the last type and -1 lies below the first; both land in group 0, which is
// also the cue-in's group. Group numbers run from 0 to 8, so 9 and -1 are the nearest values
// outside and give colour 0.
TEST(CueMarkerGroups, ValuesOutsideTheRangesFallBack) {
  EXPECT_EQ(CuePositionGroup(static_cast<TCuePositionType>(CUE_POSITION_TYPE_COUNT)), 0);
  EXPECT_EQ(CuePositionGroup(static_cast<TCuePositionType>(-1)), 0);
  EXPECT_EQ(CuePositionGroupColor(9), 0u);
  EXPECT_EQ(CuePositionGroupColor(-1), 0u);
}

// ---------------------------------------------------------------- command words

TEST(CommandWords, PlayerCommandsInValueOrder) {
  // The index of each word is the numeric value of its command, so inserting or reordering enum
  // values shifts the words and fails here.
  const char* words[] = {"(none)",      "START",          "PAUSE",   "STOP",         "FADEOUT",
                         "START/PAUSE", "PAUSE/STOP",     "PAUSE/PAUSE/STOP",      "START/PAUSE/STOP",
                         "START/STOP",  "START/FADEOUT",  "PFL ON",  "PFL OFF",      "PFL ON/OFF",
                         "RESET",       "CLOSE"};
  // Has to be an ASSERT: it ends the test before the loop can read beyond the end of the word list
  // when the enum has grown.
  ASSERT_EQ(std::size(words), static_cast<size_t>(pcClose + 1));
  for (int i = 0; i <= pcClose; ++i) EXPECT_EQ(PlayerCommandToString(static_cast<TPlayerCommand>(i)), words[i]) << i;
}

// Shares many words with the player commands but numbers them differently: START is 1 in both,
// while RESET is 14 there and 10 here. A value must therefore not be passed from one enum to the
// other.
TEST(CommandWords, CartwallCommandsInValueOrder) {
  const char* words[] = {"CLICK",      "START",            "PAUSE",      "STOP",     "FADEOUT",
                         "START/PAUSE", "PAUSE/STOP",      "START/PAUSE/STOP",       "START/STOP",
                         "START/FADEOUT", "RESET",         "CLOSE",      "SELECT",   "DESELECT",
                         "SELECT/DESELECT"};
  ASSERT_EQ(std::size(words), static_cast<size_t>(cicSelectDeselect + 1));
  for (int i = 0; i <= cicSelectDeselect; ++i)
    EXPECT_EQ(CartwallItemCommandToString(static_cast<TCartwallItemCommand>(i)), words[i]) << i;
}

// ---------------------------------------------------------------- item texts

class ItemTextTest : public ::testing::Test {
protected:
  TCueHelperTestInstance fInstance;
  // Fills the fields directly, without the setters. The duration of 180 matters to the ramp cases:
  // a ramp stored as -10 resolves to 170, and without a cue-out the display end is 180.
  std::shared_ptr<TFakeItem> NewItem(const std::string& iTitle, const std::string& iArtist) {
    auto item = CreateInstanceObject<TFakeItem>(fInstance);
    item->fTitle = iTitle;
    item->fArtist = iArtist;
    item->fDuration = 180;
    return item;
  }
};

// An empty title keeps its separator, so the text shows that something is missing. An empty artist
// is treated differently and drops the separator, as the next test shows.
TEST_F(ItemTextTest, TitleAndArtistInBothOrders) {
  auto item = NewItem("Song", "Band");
  EXPECT_EQ(GetItemTitleArtist(item), "Song - Band");
  EXPECT_EQ(GetItemArtistTitle(item), "Band - Song");
  auto untitled = NewItem("", "Band");
  EXPECT_EQ(GetItemTitleArtist(untitled), " - Band");
  EXPECT_EQ(GetItemArtistTitle(untitled), "Band - ");
}

TEST_F(ItemTextTest, WithoutArtistOnlyTheTitle) {
  auto item = NewItem("News at nine", "");
  EXPECT_EQ(GetItemTitleArtist(item), "News at nine");
  EXPECT_EQ(GetItemArtistTitle(item), "News at nine");
  // A null item is accepted and gives an empty text, so callers need no check of their own.
  EXPECT_EQ(GetItemTitleArtist(nullptr), "");
}

TEST_F(ItemTextTest, RampCountdown) {
  // Each ramp is first held between the cue-in and the display end, then the position is
  // subtracted. With a cue-in at 5 and a ramp at 3, position 1 leaves 5 - 1 = 4. With a cue-out at
  // 30 and a ramp at 40, position 35 would leave -5 and shows 00:00. That differs from a ramp at
  // or before the position, which gives no text at all.
  struct TCase {
    const char* Name;
    TPositionList Positions;
    // When set, the ramp nearest in time is shown, whatever its type: ramp 2 at 12 comes before
    // ramp 1 at 20. Once 12 is reached, ramp 1 takes over with 20 - 12 = 8.
    bool NextOnly;
    TTimeValue Position;
    const char* Text;
    // The unrounded seconds belonging to the first time in the text, or 0 when the text is empty.
    // The minutes case shows the difference: 95.5 is returned while the text cuts it to 01:35.
    TTimeValue TimeLeft;
  } cases[] = {
      {"nearest ramp only", {{ptRamp1, 20}, {ptRamp2, 12}}, true, 0, "00:12", 12},
      {"all ramps in type order", {{ptRamp1, 20}, {ptRamp2, 12}}, false, 0, "00:20|00:12", 20},
      {"passed ramps drop out", {{ptRamp1, 20}, {ptRamp2, 12}}, false, 15, "00:05", 5},
      {"next only after the first passed", {{ptRamp1, 20}, {ptRamp2, 12}}, true, 12, "00:08", 8},
      {"a ramp at the position has passed", {{ptRamp2, 12}}, false, 12, "", 0},
      {"nothing ahead", {{ptRamp1, 20}, {ptRamp2, 12}}, false, 25, "", 0},
      {"unset ramps do not count", {{ptRamp3, 0}}, false, 0, "", 0},
      {"the display end comes first", {{ptRamp3, 40}, {ptCueOut, 30}}, false, 0, "00:30", 30},
      {"never before the cue-in", {{ptRamp1, 3}, {ptCueIn, 5}}, true, 1, "00:04", 4},
      {"counted back from the end", {{ptRamp1, -10}}, true, 160, "00:10", 10},
      {"past the display end nothing is left", {{ptRamp1, 40}, {ptCueOut, 30}}, true, 35, "00:00", 0},
      {"minutes", {{ptRamp1, 95.5}}, true, 0, "01:35", 95.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto item = NewItem("Song", "Band");
    item->fPositions = MakePositions(c.Positions);
    // Starts at a value no case expects, so a helper that leaves the output untouched when no ramp
    // is ahead fails the check for 0.
    TTimeValue left = -1;
    EXPECT_EQ(FormatRampCountdownEx(item, c.NextOnly, "nn:ss", "|", c.Position, left), c.Text);
    EXPECT_DOUBLE_EQ(left, c.TimeLeft);
    // The short form has to give the same text as the extended one, just without reporting the
    // time left.
    EXPECT_EQ(FormatRampCountdown(item, c.NextOnly, "nn:ss", "|", c.Position), c.Text);
  }
}

namespace {

// A playing source at a given position.
class TPositionSource : public TBaseAudioSource {
  SKARVEL_CLASS(TPositionSource, TBaseAudioSource)
public:
  explicit TPositionSource(IInstanceData& iInstance) : TBaseAudioSource(iInstance, nullptr) {}
  TTimeValue GetDuration() override { return 180; }
  bool IsCueable() override { return Cueable; }
  // Throws for a source that is not cueable, so a countdown on a stream can succeed only if it
  // does not depend on this position.
  TTimeValue GetPosition() override {
    if (!Cueable) throw Exception("Source is not cueable");
    return Position;
  }
  TTimeValue Position = 0;
  bool Cueable = true;
};

}  // namespace

TEST_F(ItemTextTest, CountdownsFromAPlayingSource) {
  auto item = NewItem("Song", "Band");
  // The cue-in at 2 makes the two starting points distinguishable. Counting from position 10 gives
  // 20 - 10 = 10 and 12 - 10 = 2; counting from the cue-in gives 18 and 10.
  item->fPositions = MakePositions({{ptCueIn, 2}, {ptRamp1, 20}, {ptRamp2, 12}});
  auto source = CreateInstanceObject<TPositionSource>(fInstance);
  source->Position = 10;
  EXPECT_EQ(FormatSourceRampCountdown(item, source, false, "nn:ss", "|"), "00:10|00:02");
  source->Cueable = false;  // a stream: counts from the cue-in
  EXPECT_EQ(FormatSourceRampCountdown(item, source, false, "nn:ss", "|"), "00:18|00:10");
  // No source at all is handled like a stream. The nearest ramp at 12 minus the cue-in at 2 leaves
  // 10.
  EXPECT_EQ(FormatSourceRampCountdown(item, nullptr, true, "nn:ss", "|"), "00:10");

  struct TCase {
    const char* Name;
    TTimeValue Position;
    // ShowPassed fills the places of ramps that have passed or are unset with 0. At position 15
    // ramp 1 has 5 s left, ramp 2 has passed and ramp 3 is unset, giving 5|0|0. Together with
    // NextOnly it turns the empty text into a single 0 when no ramp lies ahead.
    bool ShowPassed, NextOnly;
    const char* Text;
  } cases[] = {
      {"all ahead, unset ramp 3 left out", 10, false, false, "10|2"},
      {"passed and unset ramps as zero", 15, true, false, "5|0|0"},
      {"next only", 10, false, true, "2"},
      {"next only, nothing ahead", 30, false, true, ""},
      {"next only, nothing ahead, zero shown", 30, true, true, "0"},
  };
  // The stream check above left the source not cueable. Without this reset the rows would count
  // from the cue-in and ignore their positions.
  source->Cueable = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    source->Position = c.Position;
    EXPECT_EQ(FormatRampTimeValues(item, source, "s", "|", c.ShowPassed, true, c.NextOnly), c.Text);
  }
  // Passed ramps are asked for here, so the text would hold zeros if the capability were not
  // checked first.
  item->fCapabilities = {};  // only cueable items have ramps to count down to
  EXPECT_EQ(FormatRampTimeValues(item, source, "s", "|", true, true, false), "");
}

// ---------------------------------------------------------------- cue positions

TEST(CueSanitizing, ClearsWhatCannotApply) {
  // The limits are inclusive: a ramp at the cue-in, a loop-out at the cue-out and a hook-in at the
  // full duration of 180 all stay. Negative values are cleared and not counted back from the end,
  // unlike in ResolveCuePositions.
  struct TCase {
    const char* Name;
    // The cue-in and cue-out are judged before they limit the others. A cue-in at 200 in 180 s is
    // cleared first, so a ramp at 5 survives. With a cue-in at 50, a cue-out at 40 is cleared and
    // a fade-out at 60 is not measured against it.
    TPositionList Positions;
    // A duration of 0 is taken literally and not as unknown, so a marker at 1 s already lies past
    // the end.
    TTimeValue Duration;
    TPositionList Expected;
  } cases[] = {
      {"an outro before the cue-in", {{ptCueIn, 10}, {ptOutro, 5}}, 180, {{ptCueIn, 10}}},
      {"a ramp at the cue-in stays", {{ptCueIn, 10}, {ptRamp1, 10}}, 180, {{ptCueIn, 10}, {ptRamp1, 10}}},
      {"negative and past the end", {{ptRamp1, -1}, {ptOutro, 181}, {ptHookIn, 180}}, 180, {{ptHookIn, 180}}},
      {"after the cue-out",
       {{ptCueOut, 100}, {ptHookOut, 120}, {ptRamp1, 90}, {ptLoopOut, 100}},
       180,
       {{ptCueOut, 100}, {ptRamp1, 90}, {ptLoopOut, 100}}},
      {"a cue-out before the cue-in", {{ptCueIn, 50}, {ptCueOut, 40}, {ptFadeOut, 60}}, 180,
       {{ptCueIn, 50}, {ptFadeOut, 60}}},
      {"a cue-in past the end orders nothing", {{ptCueIn, 200}, {ptRamp1, 5}}, 180, {{ptRamp1, 5}}},
      {"duration 0 clears every set position", {{ptCueIn, 1}, {ptCueOut, 2}, {ptAnchor, 3}}, 0, {}},
      {"nothing set", {}, 180, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Describe(SanitizeCuePositions(MakePositions(c.Positions), c.Duration)),
              Describe(MakePositions(c.Expected)));
  }
}

// Stored positions through every rule an item applies: resolution with and
// without an ignore set, playback end (with the ignore set), display end and
// fade end (without). Duration 180 s, the instance's default fade 3 s.
TEST(EffectiveCueTimes, TableOfCases) {
  struct TCase {
    const char* Name;
    // Negative values count back from the duration: -5 becomes 175. If the result still lies
    // before the start, a cue-in or ramp becomes 0 and thus unset. A cue-out or start-next becomes
    // 0.001 instead, because 0 would read as no end marker and let the item play to 180.
    TPositionList Stored;
    TTimeValue Duration;
    // 0 takes the instance's default. A fade-out at 170 ends at 173 with the default of 3 and at
    // 175 with an own length of 5.
    TTimeValue FadeDuration;
    // goFadeOutToCueOut stretches the fade to the cue-out: 170 and 178 give 178 instead of 173. A
    // usable fade-end marker still comes first and ends it at 176. The two EffectiveEnd options
    // move the display end from the cue-out at 175 to the start-next at 160, or with both set to
    // the fade-out at 150.
    TGlobalOptions Options;
    // Ignored types are unset before the playback end is chosen. With start-next at 170 and
    // fade-out at 160, playback ends at 170, or at 160 once start-next is ignored.
    TCuePositionTypes Ignore;
    TPositionList Effective;  // resolved with the ignore set; every other entry 0
    // Playback ends at the start-next, else the fade-out, else the cue-out, else the duration,
    // skipping markers before the cue-in. The display end is less strict: with a cue-in at 50 and
    // a cue-out at 40, playback runs to 180 but the display ends at 40. The fade end is limited by
    // both cue-out and duration: 170 + 3 is cut to a cue-out at 172, and 180 + 3 to a duration of
    // 181.
    TTimeValue PlaybackEnd, DisplayEnd, FadeEnd;
  } cases[] = {
      {"nothing set", {}, 180, 0, {}, {}, {}, 180, 180, 180},
      {"cue-out counted back", {{ptCueOut, -5}}, 180, 0, {}, {}, {{ptCueOut, 175}}, 175, 175, 175},
      {"an end marker before the start stays set",
       {{ptCueOut, -200}}, 180, 0, {}, {}, {{ptCueOut, 0.001}}, 0.001, 0.001, 0.001},
      {"a cue-in before the start becomes unset", {{ptCueIn, -200}}, 180, 0, {}, {}, {}, 180, 180, 180},
      {"start-next and fade-out counted back",
       {{ptStartNext, -500}, {ptFadeOut, -10}, {ptRamp1, -500}}, 180, 0, {}, {},
       {{ptStartNext, 0.001}, {ptFadeOut, 170}}, 0.001, 180, 173},
      {"duration 0 ends at once",
       {{ptCueIn, 5}, {ptCueOut, 10}, {ptFadeOut, 8}}, 0, 0, {}, {},
       {{ptCueIn, 5}, {ptCueOut, 10}, {ptFadeOut, 8}}, 0, 0, 0},
      {"a cue-out before the cue-in only limits the display",
       {{ptCueIn, 50}, {ptCueOut, 40}}, 180, 0, {}, {}, {{ptCueIn, 50}, {ptCueOut, 40}}, 180, 40, 180},
      {"a cue-out past the end",
       {{ptCueOut, 200}}, 180, 0, {}, {}, {{ptCueOut, 200}}, 180, 180, 180},
      {"start-next wins over an earlier fade-out",
       {{ptStartNext, 170}, {ptFadeOut, 160}}, 180, 0, {}, {},
       {{ptStartNext, 170}, {ptFadeOut, 160}}, 170, 180, 163},
      {"ignoring start-next falls back to the fade-out",
       {{ptStartNext, 170}, {ptFadeOut, 160}}, 180, 0, {}, {ptStartNext}, {{ptFadeOut, 160}}, 160, 180, 163},
      {"ignoring the cue-out",
       {{ptCueOut, 100}}, 180, 0, {}, {ptCueOut}, {}, 180, 100, 100},
      {"a start-next before the cue-in is not usable",
       {{ptCueIn, 30}, {ptStartNext, 20}, {ptFadeOut, 25}}, 180, 0, {}, {},
       {{ptCueIn, 30}, {ptStartNext, 20}, {ptFadeOut, 25}}, 180, 180, 180},
      {"default fade length", {{ptFadeOut, 170}}, 180, 0, {}, {}, {{ptFadeOut, 170}}, 170, 180, 173},
      {"the item's fade length", {{ptFadeOut, 170}}, 180, 5, {}, {}, {{ptFadeOut, 170}}, 170, 180, 175},
      {"the fade stops at the end of the audio", {{ptFadeOut, 180}}, 181, 0, {}, {}, {{ptFadeOut, 180}}, 180,
       181, 181},
      {"the fade stops at the cue-out",
       {{ptFadeOut, 170}, {ptCueOut, 172}}, 180, 0, {}, {}, {{ptFadeOut, 170}, {ptCueOut, 172}}, 170, 172, 172},
      {"a cue-out at the fade-out ends the fade there",
       {{ptFadeOut, 170}, {ptCueOut, 170}}, 180, 10, {}, {}, {{ptFadeOut, 170}, {ptCueOut, 170}}, 170, 170, 170},
      {"fade to the cue-out when the option says so",
       {{ptFadeOut, 170}, {ptCueOut, 178}}, 180, 0, {goFadeOutToCueOut}, {},
       {{ptFadeOut, 170}, {ptCueOut, 178}}, 170, 178, 178},
      {"without the option the fade length counts",
       {{ptFadeOut, 170}, {ptCueOut, 178}}, 180, 0, {}, {}, {{ptFadeOut, 170}, {ptCueOut, 178}}, 170, 178, 173},
      {"a fade-end after the fade-out",
       {{ptFadeOut, 170}, {ptFadeEnd, 176}}, 180, 0, {goFadeOutToCueOut}, {},
       {{ptFadeOut, 170}, {ptFadeEnd, 176}}, 170, 180, 176},
      {"a fade-end after the cue-out is dropped",
       {{ptFadeOut, 170}, {ptFadeEnd, 176}, {ptCueOut, 174}}, 180, 0, {}, {},
       {{ptFadeOut, 170}, {ptFadeEnd, 176}, {ptCueOut, 174}}, 170, 174, 173},
      {"a fade-end before the fade-out counts for nothing",
       {{ptFadeOut, 170}, {ptFadeEnd, 165}}, 180, 0, {}, {}, {{ptFadeOut, 170}, {ptFadeEnd, 165}}, 170, 180, 173},
      {"no fade-out: the cue-out", {{ptCueOut, 150}}, 180, 0, {}, {}, {{ptCueOut, 150}}, 150, 150, 150},
      {"display end at start-next with its option",
       {{ptStartNext, 160}, {ptFadeOut, 150}, {ptCueOut, 175}}, 180, 0, {goStartNextEffectiveEnd}, {},
       {{ptStartNext, 160}, {ptFadeOut, 150}, {ptCueOut, 175}}, 160, 160, 153},
      {"display end at the fade-out with its option",
       {{ptStartNext, 160}, {ptFadeOut, 150}, {ptCueOut, 175}}, 180, 0,
       {goStartNextEffectiveEnd, goFadeOutEffectiveEnd}, {},
       {{ptStartNext, 160}, {ptFadeOut, 150}, {ptCueOut, 175}}, 160, 150, 153},
  };
  TCueHelperTestInstance instance;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The rows share one instance, so options are set even when a row has none. Otherwise
    // goFadeOutToCueOut would carry over into the next row and turn its 173 into 178.
    instance.SetOptions(c.Options);
    const TCuePositions stored = MakePositions(c.Stored);
    const TCuePositions ignored = ResolveCuePositions(stored, c.Ignore, c.Duration);
    // Display and fade end ignore no markers, so they need their own resolved array. In the case
    // that ignores the cue-out at 100, playback runs to 180 while both of these stay at 100.
    const TCuePositions all = ResolveCuePositions(stored, {}, c.Duration);
    EXPECT_EQ(Describe(ignored), Describe(MakePositions(c.Effective)));
    EXPECT_DOUBLE_EQ(CalculatePlaybackEnd(ignored, c.Duration), c.PlaybackEnd);
    EXPECT_DOUBLE_EQ(CalculateDisplayEnd(instance, all, c.Duration), c.DisplayEnd);
    EXPECT_DOUBLE_EQ(CalculateFadeEnd(instance, all, c.FadeDuration, c.Duration), c.FadeEnd);
  }
}

// Zero and negative item lengths both fall back to the instance: 100 + 7.5 = 107.5. The positions
// go in unresolved, which works because none of them is negative.
TEST(EffectiveCueTimes, TheInstanceSuppliesTheDefaultFade) {
  TCueHelperTestInstance instance;
  const TCuePositions positions = MakePositions({{ptFadeOut, 100}});
  instance.fDefaultFade = 7.5;
  EXPECT_DOUBLE_EQ(CalculateFadeEnd(instance, positions, 0, 180), 107.5);
  EXPECT_DOUBLE_EQ(CalculateFadeEnd(instance, positions, -1, 180), 107.5);
  test::TTestInstance plain;  // an instance core that says nothing: 2 s
  EXPECT_DOUBLE_EQ(CalculateFadeEnd(plain, positions, 0, 180), 102);
}

// ---------------------------------------------------------------- levels

TEST(LevelConversion, DecibelsAndLinearFactors) {
  // -200 dB is the floor and counts as silence: it and anything lower give exactly 0, while -199.9
  // still gives a tiny factor. Above the floor the factor is 10 to the power of dB / 20, so 20 dB
  // is 10 and -6 dB about 0.501.
  EXPECT_EQ(DBToLinear(-200), 0);
  EXPECT_EQ(DBToLinear(-250), 0);
  EXPECT_GT(DBToLinear(-199.9), 0);
  EXPECT_DOUBLE_EQ(DBToLinear(0), 1);
  EXPECT_NEAR(DBToLinear(-6), 0.501187, 1e-6);
  EXPECT_DOUBLE_EQ(DBToLinear(20), 10);
  EXPECT_EQ(LinearToDB(0), -200);
  // Zero and negative factors have no logarithm, so they are mapped to the floor.
  EXPECT_EQ(LinearToDB(-0.5), -200);
  EXPECT_DOUBLE_EQ(LinearToDB(1), 0);
  EXPECT_NEAR(LinearToDB(0.5), -6.0206, 1e-4);
  EXPECT_DOUBLE_EQ(LinearToDB(10), 20);
  // Stays above the floor, where converting there and back is possible. Values at or below -200
  // collapse to 0 and could not return.
  for (double db = -190; db <= 12; db += 7.25) {
    EXPECT_NEAR(LinearToDB(DBToLinear(db)), db, 1e-9) << db;
  }
}

TEST(LevelConversion, FaderLaw) {
  // The law is made of straight pieces that get steeper towards the bottom. From 1 to 0.5 it falls
  // 20 dB, and from 0.5 to 0.3 another 10, so 0.4 lies halfway at -25. The last piece drops from
  // -60 at 0.03 to -200 at 0, which puts 0.015 at -130. Overhead raises the top end only, and a
  // negative overhead counts as 0.
  struct TCase {
    double Overhead, Position, Level;
  } cases[] = {
      {0, 1, 0},     {0, 0.75, -10},  {0, 0.5, -20},  {0, 0.4, -25},   {0, 0.3, -30},
      {0, 0.15, -40}, {0, 0.09, -50}, {0, 0.03, -60}, {0, 0.015, -130}, {0, 0, -200},
      {10, 1, 10},   {6, 1, 6},       {10, 0, -200},  {-5, 0.5, -20},  // no overhead below 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Overhead) + " " + std::to_string(c.Position));
    EXPECT_NEAR(FaderPositionToDB(c.Overhead, c.Position), c.Level, 1e-9);
    EXPECT_NEAR(ScaleToDB(c.Overhead, c.Position), c.Level, 1e-9);
  }
  // Below 0 only the fader reading stops at silence.
  EXPECT_EQ(FaderPositionToDB(0, -0.01), -200);
  EXPECT_LT(ScaleToDB(0, -0.01), -200);
}

// Levels at or below -200 share scale 0, so the sweep starts at -199.5, the first step that can be
// converted back. Steps of 0.5 are exact in binary, so the loop also reaches the overhead itself,
// where the scale is 1.
TEST(LevelConversion, ScaleIsTheInverseOfTheFaderLaw) {
  EXPECT_DOUBLE_EQ(DBToScale(0, -20), 0.5);
  EXPECT_DOUBLE_EQ(DBToScale(0, 0), 1);
  EXPECT_DOUBLE_EQ(DBToScale(10, 10), 1);
  EXPECT_EQ(DBToScale(0, -200), 0);
  EXPECT_EQ(DBToScale(6, -300), 0);
  for (double overhead : {0.0, 6.0, 10.0}) {
    for (double db = -199.5; db <= overhead; db += 0.5) {
      EXPECT_NEAR(ScaleToDB(overhead, DBToScale(overhead, db)), db, 1e-9) << overhead << " " << db;
    }
  }
}

TEST(LevelConversion, ConsoleFaderValues) {
  struct TCase {
    const char* Curve;
    // Numbers are taken from the end of the text, in the order value, minimum, maximum, unused.
    // One number alone is a value in 0 to 100, so 50 is position 0.5 and -20 dB. "50 0 200" is
    // position 0.25, a third of the way from -30 at 0.3 to -40 at 0.15, hence -33.3. In "fader 3
    // volume 100" the word in between keeps the 3 out.
    const char* Parameter;
    bool Ok;
    // Compared only for accepted parameters, so the 0 in the rejected rows is a filler. RODECASTER
    // looks the value up directly and leaves the given range aside: "127 0 10" is 6.0. Values
    // above 127 are held at the top, even one too long for an integer.
    double Level;
  } cases[] = {
      {"DEFAULT", "50", true, -20},
      {"DHD", "50", true, -20},
      {"DEFAULT", "50 0 200", true, -100.0 / 3},
      {"DEFAULT", "fader 3 volume 100", true, 0},
      {"DEFAULT", "0", true, -200},
      {"DEFAULT", "50 200", true, -20},           // the second number is the unused one
      {"DEFAULT", "150 100 200 7", true, -20},    // range and the unused number
      {"DEFAULT", "1 2 3 4 5", true, -200},       // the last four count: 2 below the range 3..4
      {"DEFAULT", "5 10 10", false, 0},           // empty range
      {"DEFAULT", "5 10 0", false, 0},            // maximum 0
      {"DEFAULT", "50 ", false, 0},
      {"DEFAULT", "volume", false, 0},
      {"DEFAULT", "", false, 0},
      {"SOMETHING", "50", false, 0},
      {"RODECASTER", "200", true, 6.0},
      {"RODECASTER", "0", true, -200},
      {"RODECASTER", "2", true, -200},
      {"RODECASTER", "3", true, -57.2},
      {"RODECASTER", "26", true, -23.7},
      {"RODECASTER", "64", true, -5.9},
      {"RODECASTER", "83", true, -0.3},
      {"RODECASTER", "84", true, 0},
      {"RODECASTER", "94", true, 0},
      {"RODECASTER", "95", true, 0.2},
      {"RODECASTER", "127 0 10", true, 6.0},
      {"RODECASTER", "99999999999999999999999", true, 6.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Curve) + " '" + c.Parameter + "'");
    double level = 12345;
    // Stops the test on a mismatch, because the level means nothing if acceptance itself is wrong.
    ASSERT_EQ(VolumeCurveToDB(c.Curve, c.Parameter, level), c.Ok);
    if (c.Ok) {
      EXPECT_NEAR(level, c.Level, 1e-9);
    }
  }
}

TEST(LevelConversion, RodecasterLevelsRise) {
  // Lies below the -200 floor, so value 0 passes the strict comparison too.
  double previous = -1000;
  for (int value = 0; value <= 127; ++value) {
    double level = 0;
    ASSERT_TRUE(VolumeCurveToDB("RODECASTER", std::to_string(value), level));
    // Two stretches are flat: 1 and 2 repeat the silence of value 0, and 85 to 94 repeat the 0 dB
    // of value 84. Elsewhere two equal neighbours would mean a wrong table entry.
    if ((value >= 1 && value <= 2) || (value >= 85 && value <= 94)) {
      EXPECT_EQ(level, previous) << value;
    } else {
      EXPECT_GT(level, previous) << value;
    }
    previous = level;
  }
}

}  // namespace
