/*
 * Implements an item that plays silence for its own duration by handing generated zero samples to
 * the audio source factory as file data.
 */
#include "Playlist/SilencePlaylistItem.h"

#include "Playlist/engine/AudioInterfaces.h"
#include "Playlist/SilenceFileData.h"

namespace skarvel {

ISilencePlaylistItem::~ISilencePlaylistItem() = default;

void TSilencePlaylistItem::DescribeClass(TClassDescription& d) { d.ClassID("Silence").Description("Silence"); }

void TSilencePlaylistItem::AfterClassConfig(const TClassConfig& iConfig) {
  TCueablePlaylistItem::AfterClassConfig(iConfig);
  fItemType = pitSilence;
}

TPlaylistItemCapabilities TSilencePlaylistItem::GetCapabilities() {
  return TCueablePlaylistItem::GetCapabilities() | TPlaylistItemCapabilities{picEditDuration};
}

IStringsPtr TSilencePlaylistItem::DoConsistencyCheck() {
  IStringsPtr messages = TCueablePlaylistItem::DoConsistencyCheck();
  // The message joins those the base class has already collected.
  if (GetDuration() == 0) messages->Add("Duration should be greater than 0 seconds.");
  return messages;
}

IAudioSourcePtr TSilencePlaylistItem::BuildSource(TAudioPurpose) {
  // The length is taken from the duration now; a later change of the duration does not reach data
  // already built.
  auto data = CreateInstanceObject<TSilenceFileData>(Instance(), GetDuration());
  return AudioSourceFactory(Instance()).CreateFileDataAudioSource(Ref<IPlaylistItem>(), data);
}

}  // namespace skarvel
