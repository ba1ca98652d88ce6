#include "Playlist/InfiniteSilencePlaylistItem.h"

#include <random>

#include "Classes/messages/MessageQueue.h"
#include "Classes/messages/Messages.h"

namespace skarvel {

IInfiniteSilencePlaylistItem::~IInfiniteSilencePlaylistItem() = default;

void TInfiniteSilencePlaylistItem::DescribeClass(TClassDescription& d) {
  d.ClassID("InfiniteSilence").Description("Silence (infinite)");
}

void TInfiniteSilencePlaylistItem::AfterClassConfig(const TClassConfig& iConfig) {
  TPlayablePlaylistItem::AfterClassConfig(iConfig);
  fItemType = pitSilence;
}

IAudioSourcePtr TInfiniteSilencePlaylistItem::BuildSource(TAudioPurpose) {
  return CreateInstanceObject<TInfiniteSilenceAudioSource>(Instance(), Ref<IPlaylistItem>());
}

// ---------------------------------------------------------------- TInfiniteSilenceAudioSource

namespace {
// Fade numbers only need to differ from the one before; a random start keeps
// a stale message of an earlier source object from matching by chance.
int NewFadeID() {
  static std::mutex mutex;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard<std::mutex> guard(mutex);
  return std::uniform_int_distribution<int>(0, 2147483646)(generator);
}
}  // namespace

void TInfiniteSilenceAudioSource::DoFadeOut(TTimeValue iDuration) {
  fFadeID = NewFadeID();
  // A negative duration would wrap to a wait of weeks; it ends at once instead.
  const auto delay = static_cast<uint32_t>(iDuration > 0 ? iDuration * 1000 : 0);
  PostMessageDelayedData(GetMessageHandle(), delay, MSG_BASS_ENDOFFADE, MakeVariantArray({fFadeID}));
}

void TInfiniteSilenceAudioSource::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseAudioSource::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_BASS_ENDOFFADE || !fIsPlaying) return;
  if (iMessage.DataAt(0).AsInteger() != fFadeID) return;
  DoEndOfFade();
}

}  // namespace skarvel
