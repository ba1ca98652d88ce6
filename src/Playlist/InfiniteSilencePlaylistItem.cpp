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

void TInfiniteSilenceAudioSource::DescribeClass(TClassDescription& d) { d.MessageQueue(mqtAudio); }

TInfiniteSilenceAudioSource::TInfiniteSilenceAudioSource(IInstanceData& iInstance, IPlaylistItemPtr iItem)
    : TUpdateObject(iInstance), fItem(std::move(iItem)) {}

void TInfiniteSilenceAudioSource::Start() { WriteField(fState, TState::Playing); }
void TInfiniteSilenceAudioSource::Pause() {
  TUpdateScope update(*this);
  if (fState == TState::Playing) WriteField(fState, TState::Paused);
}
void TInfiniteSilenceAudioSource::Stop() {
  TUpdateScope update(*this);
  WriteField(fState, TState::Stopped);
  // The end of a fade begun before the stop must not end a later start.
  fFadeID = -1;
}
bool TInfiniteSilenceAudioSource::IsPlaying() { return ReadField(fState) == TState::Playing; }

void TInfiniteSilenceAudioSource::FadeOut(TTimeValue iDuration) {
  TUpdateScope update(*this);
  if (fState != TState::Playing) return;
  fFadeID = NewFadeID();
  // A negative duration would wrap to a wait of weeks; it ends at once instead.
  const auto delay = static_cast<uint32_t>(iDuration > 0 ? iDuration * 1000 : 0);
  PostMessageDelayedData(GetMessageHandle(), delay, MSG_BASS_ENDOFFADE, MakeVariantArray({fFadeID}));
}

void TInfiniteSilenceAudioSource::DoProcessMessage(const TMessageRec& iMessage) {
  TUpdateObject::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_BASS_ENDOFFADE || fState != TState::Playing) return;
  if (iMessage.DataAt(0).AsInteger() != fFadeID) return;
  Stop();
  NotifyObserversData(MSG_AUDIOSOURCE_ENDOFFADE, {});
}

}  // namespace skarvel
