/*
 * Adds fade, amplification and padding to the common item for everything that can be played, and
 * configures the dummy item. The setters go through WriteFieldEx with a change flag, whereas the
 * snapshot methods assign the padding fields directly. Creating a snapshot copies the padding, and
 * reverting copies it back, which lets automatic mixing start again from the earlier value.
 */
#include "Playlist/PlayableItems.h"

namespace skarvel {

// ---------------------------------------------------------------- TPlayablePlaylistItem

void TPlayablePlaylistItem::DescribeClass(TClassDescription& d) {
  using T = TPlayablePlaylistItem;
  TFieldDeclarer<T> f(d);
  f.Float("FadeDuration", &T::fFadeDuration).Filter(ITEMFILTER_FADEDURATION).Change(ITEMCHANGE_GENERAL);
  f.Float("Amplification", &T::fAmplification).Filter(ITEMFILTER_AMPLIFICATION).Change(ITEMCHANGE_GENERAL);
  f.TimeValue("Padding", &T::fPadding).Filter(ITEMFILTER_PADDING).Change(ITEMCHANGE_PADDING);
  // Unlike the other three fields, this one declares no change flag; here only the snapshot
  // methods write it.
  f.TimeValue("SnapshotPadding", &T::fSnapshotPadding).Filter(ITEMFILTER_SNAPSHOT);
}

TPlaylistItemCapabilities TPlayablePlaylistItem::GetCapabilities() {
  return TPlaylistItem::GetCapabilities() | TPlaylistItemCapabilities{picPlayable};
}

TTimeValue TPlayablePlaylistItem::GetFadeDuration() { return ReadField(fFadeDuration); }
void TPlayablePlaylistItem::SetFadeDuration(TTimeValue iValue) {
  WriteFieldEx(fFadeDuration, iValue, ITEMCHANGE_GENERAL);
}
double TPlayablePlaylistItem::GetAmplification() { return ReadField(fAmplification); }
void TPlayablePlaylistItem::SetAmplification(double iValue) {
  WriteFieldEx(fAmplification, iValue, ITEMCHANGE_GENERAL);
}
TTimeValue TPlayablePlaylistItem::GetPadding() { return ReadField(fPadding); }
void TPlayablePlaylistItem::SetPadding(TTimeValue iValue) { WriteFieldEx(fPadding, iValue, ITEMCHANGE_PADDING); }
TTimeValue TPlayablePlaylistItem::GetSnapshotPadding() { return ReadField(fSnapshotPadding); }

// A plain playable item belongs to the caller's default region only, so the set has exactly one
// element.
TSetOfByte TPlayablePlaylistItem::GetRegions(uint8_t iDefault) { return TSetOfByte{iDefault}; }

void TPlayablePlaylistItem::DoCreateSnapshot() { fSnapshotPadding = fPadding; }
void TPlayablePlaylistItem::DoDeleteSnapshot() { fSnapshotPadding = 0; }
// With a padding of 2 when the snapshot was created and -3 set since, this brings back 2.
void TPlayablePlaylistItem::DoRevertSnapshot() { fPadding = fSnapshotPadding; }

// ---------------------------------------------------------------- TDummyPlaylistItem

IDummyPlaylistItem::~IDummyPlaylistItem() = default;

void TDummyPlaylistItem::DescribeClass(TClassDescription& d) {
  d.ClassID("Dummy").Description("Dummy");
  ItemCategoryAttribute(d, picDummy);
}

void TDummyPlaylistItem::AfterClassConfig(const TClassConfig& iConfig) {
  TPlaylistItem::AfterClassConfig(iConfig);
  // Assigned after the base has applied its configuration, so these values replace whatever it put
  // into the two fields.
  fTitle = "Dummy";
  fItemType = pitDummy;
}

TPlaylistItemCapabilities TDummyPlaylistItem::GetCapabilities() {
  return TPlaylistItem::GetCapabilities() | TPlaylistItemCapabilities{picEditDuration};
}

}  // namespace skarvel
