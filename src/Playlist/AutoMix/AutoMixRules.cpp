/*
 * Tries a list of rules on two neighbouring items until one of them applies. A rule first checks
 * both item types and then leaves the decision to its DoExecute. The ramp rule compares the first
 * item's length with the second one's intro and either starts the second under the end of the
 * first or places the first inside the intro. Settings are in milliseconds and positions in
 * seconds, hence the divisions by 1000.
 */
#include "Playlist/AutoMix/AutoMixRules.h"

#include <algorithm>
#include <random>

#include "Playlist/CueHelpers.h"
#include "Playlist/EnvelopeInterface.h"

namespace skarvel {

IOverlayAutoMixRule::~IOverlayAutoMixRule() = default;

// ---------------------------------------------------------------- the list

bool TAutoMixRuleList::Execute(const IPlaylistItemPtr& iItem1, const IPlaylistItemPtr& iItem2) {
  TReadScope read(*this);
  for (int i = 0; i < DoGetCount(); ++i) {
    auto rule = std::dynamic_pointer_cast<IAutoMixRule>(DoGetItem(i));
    // The order of the list is the priority: the first enabled rule that returns true ends the
    // search, and later ones are not asked.
    if (rule && rule->GetEnabled() && rule->Execute(iItem1, iItem2)) return true;
  }
  return false;
}

IBaseListPtr TAutoMixRuleList::CreateEmpty() { return CreateInstanceObject<TAutoMixRuleList>(Instance(), true); }

// ---------------------------------------------------------------- the base rule

void TBaseAutoMixRule::DescribeClass(TClassDescription& d) {
  d.XMLNodeName("AutoMixRule");
  TFieldDeclarer<TBaseAutoMixRule> f(d);
  f.EnumSetList("Item1Types", &TBaseAutoMixRule::fItem1Types);
  f.EnumSetList("Item2Types", &TBaseAutoMixRule::fItem2Types);
}

namespace {
std::string AutoMixTypeCaptions(const TPlaylistItemTypes& iTypes) {
  const TEnumTypeInfo& type = DescribeEnum(TPlaylistItemType{});
  std::string result;
  for (int i = 0; i < type.Count(); ++i)
    if (iTypes.Contains(static_cast<TPlaylistItemType>(i))) result += (result.empty() ? "" : ", ") + type.Caption(i);
  return result;
}
}  // namespace

std::string TBaseAutoMixRule::DoGetCaption() {
  TReadScope read(*this);
  return GetObjectClassDescription() + " (" + AutoMixTypeCaptions(fItem1Types) + " -> " +
         AutoMixTypeCaptions(fItem2Types) + ")";
}

bool TBaseAutoMixRule::Execute(const IPlaylistItemPtr& iItem1, const IPlaylistItemPtr& iItem2) {
  TReadScope read(*this);
  // A rule with an empty type set on either side matches nothing.
  if (!fItem1Types.Contains(iItem1->GetItemType()) || !fItem2Types.Contains(iItem2->GetItemType())) return false;
  return DoExecute(iItem1, iItem2);
}

// ---------------------------------------------------------------- the overlay rules

void TBaseOverlayAutoMixRule::DescribeClass(TClassDescription& d) {
  TFieldDeclarer<TBaseOverlayAutoMixRule> f(d);
  f.Integer("DuckLevel", &TBaseOverlayAutoMixRule::fDuckLevel, -6);
  f.Integer("FadeDuration", &TBaseOverlayAutoMixRule::fFadeDuration, 200);
  f.Integer("Margin", &TBaseOverlayAutoMixRule::fMargin, 0);
  f.Integer("CueMargin", &TBaseOverlayAutoMixRule::fCueMargin, 0);
  f.Enum("Placement", &TBaseOverlayAutoMixRule::fPlacement, ampEnd);
}

namespace {
double AutoMixRandomFraction() {
  // One generator per thread, seeded on first use, so concurrent rules share no random state and
  // need no lock.
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}
}  // namespace

bool TRampOverlayAutoMixRule::DoExecute(const IPlaylistItemPtr& iItem1, const IPlaylistItemPtr& iItem2) {
  if (!iItem1->IsCueable() || !iItem2->IsCueable()) return false;
  // The overlay's own start-next marker must not shorten it here: the rule sets that marker.
  const TTimeValue length1 = iItem1->GetEffectivePlaybackDurationEx(TCuePositionTypes{ptStartNext});
  const TCuePositions positions = iItem2->GetEffectiveCuePositions();
  const TTimeValue cueIn = positions[ptCueIn];
  // The intro runs from cue-in to the latest marker of the ramp group. With cue-in at 2 and ramps
  // at 10 and 14 it is 12 seconds; a margin of 500 leaves 11.5.
  TTimeValue intro = 0;
  for (int type = 0; type < CUE_POSITION_TYPE_COUNT; ++type)
    if (CuePositionGroup(static_cast<TCuePositionType>(type)) == CuePositionGroup(ptRamp1))
      intro = std::max(intro, positions[static_cast<size_t>(type)] - cueIn);
  intro -= fMargin / 1000.0;
  if (intro <= 0) return false;

  // No refusal follows from here on, so a rule that returns false has changed neither item.
  iItem1->CreateSnapshot(false);
  iItem2->CreateSnapshot(false);
  iItem1->SetCuePosition(ptStartNext, 0);
  iItem1->SetPadding(0);
  const double fade = fFadeDuration / 1000.0;
  // At least a millisecond, so that the two ends of a fade never fall on the same position.
  const double fadeLength = fade > 0.001 ? fade : 0.001;
  const double duck = fDuckLevel;

  if (length1 > intro) {
    // The next item starts under the end of the overlay; counted back from the file's end.
    const TTimeValue end = iItem1->GetEffectivePlaybackEnd();
    // The result is normally negative. With a duration of 20, a playback end of 19 and an intro of
    // 8 it is -9: nine seconds before the file's end, eight before playback ends.
    iItem1->SetCuePosition(ptStartNext, end - iItem1->GetDuration() - intro);
    if (fDuckLevel != 0 && intro > fade) {
      IEnvelopePtr envelope = iItem2->GetVolumeEnvelope();
      // With cue-in at 2, an intro of 8 and a fade of 0.2, the second item stays ducked up to 9.8
      // and is back at 0 dB at 10, where its intro ends.
      envelope->AddPoint(0, duck, "");
      envelope->AddPoint(cueIn + intro - fadeLength, duck, "");
      envelope->AddPoint(cueIn + intro, 0, "");
    }
    return true;
  }

  // The overlay fits into the intro: it is laid over the start of the next item.
  const double room = intro - length1;
  // The cue margin cannot push the overlay past the intro. An intro of 12 and an overlay of 4 give
  // a room of 8; a cue margin of 1000 makes lo 1.001, so the middle is 4.5005 and the end 8.
  const double lo = std::min(fCueMargin / 1000.0 + 0.001, room);
  double offset = room;
  switch (fPlacement) {
    case ampBeginning: offset = lo; break;
    case ampMiddle: offset = (lo + room) / 2; break;
    case ampRandom: offset = lo + AutoMixRandomFraction() * (room - lo); break;
    case ampEnd: offset = room; break;
  }
  iItem1->SetPadding(std::max(offset, 0.001));
  if (fDuckLevel != 0) {
    // Ducks only beneath the overlay. With cue-in at 2, offset 8, length 4 and fade 0.2 the level
    // falls from 10 to 10.2, holds until 13.8 and is back at 0 dB at 14.
    IEnvelopePtr envelope = iItem2->GetVolumeEnvelope();
    envelope->AddPoint(0, 0, "");
    envelope->AddPoint(cueIn + offset, 0, "");
    envelope->AddPoint(cueIn + offset + fadeLength, duck, "");
    envelope->AddPoint(cueIn + offset + length1 - fadeLength, duck, "");
    envelope->AddPoint(cueIn + offset + length1, 0, "");
  }
  return true;
}

}  // namespace skarvel
