#include "modules/BassAudio/BassAudioSource.h"

#include <cmath>

#include "Playlist/CueDataInterfaces.h"
#include "Playlist/CueHelpers.h"
#include "modules/BassAudio/BassCueData.h"

namespace skarvel {

void PostFromCallback(const TBassCallbackInfo& iInfo, TMessageType iType, int iDataCount, int64_t iData) noexcept {
  const TMessageHandle target = iInfo.MessageHandle.load(std::memory_order_acquire);
  if (target != 0 && iInfo.Events) iInfo.Events->PostFromRender(target, iType, iDataCount, iData);
}

namespace {

void BassSourceEndSync(audio::HSYNC, audio::DWORD, audio::DWORD, void* iUser) {
  const auto& info = *static_cast<const TBassCallbackInfo*>(iUser);
  // Looping without a loop-out: the loop procedure jumps back instead.
  if (info.AutoLoop.load(std::memory_order_acquire) && !info.HasLoopOut.load(std::memory_order_acquire)) return;
  PostFromCallback(info, MSG_BASS_EOF, 1, info.PositionEpoch.load(std::memory_order_acquire));
}

void BassSourceEndOfFadeSync(audio::HSYNC, audio::DWORD, audio::DWORD, void* iUser) {
  PostFromCallback(*static_cast<const TBassCallbackInfo*>(iUser), MSG_BASS_ENDOFFADE);
}

}  // namespace

void RaiseBassSetSyncError() {
  throw EBassAudio("BASS_ChannelSetSync: error " + BassErrorText(audio::ErrorGetCode()));
}

TBaseBassAudioSource::TBaseBassAudioSource(IInstanceData& iInstance, IPlaylistItemPtr iItem,
                                           TCueDataClass iCueDataClass)
    : TBaseAudioSource(iInstance, std::move(iItem), iCueDataClass), fModule(GetBassAudioModule(iInstance)) {}

TBaseBassAudioSource::~TBaseBassAudioSource() {
  FreeChannel();
  fCallbackInfo.Instance = nullptr;
}

void TBaseBassAudioSource::AfterMessageQueueCreated() {
  TBaseAudioSource::AfterMessageQueueCreated();
  // Syncs that fired before (the channel was made in a constructor) had no
  // queue to go to; the channel does not play before its owner starts it.
  if (HasMessageQueue()) fCallbackInfo.MessageHandle.store(GetMessageHandle(), std::memory_order_release);
}

void TBaseBassAudioSource::BeforeDestruction() {
  // No sync posts to the queue that is about to go.
  fCallbackInfo.MessageHandle.store(0, std::memory_order_release);
  TBaseAudioSource::BeforeDestruction();
}

void TBaseBassAudioSource::FreeChannel() {
  SetDeleting();
  if (fCueData) fCueData->Clear();
  if (fChannel != 0) {
    audio::StreamFree(fChannel);
    fChannel = 0;
  }
  fCallbackInfo.Ready.store(false, std::memory_order_release);
  fEventsWatch.Reset();
}

void TBaseBassAudioSource::SetupChannel() {
  if (fChannel == 0) throw EBassAudio(BassFileErrorText());
  audio::ChannelGetInfo(fChannel, &fChannelInfo);
  fEventsWatch = GetBassEvents(Instance())->Watch();
  fCallbackInfo.Instance = &Instance();
  fCallbackInfo.Events = fEventsWatch.Events();
  fCallbackInfo.Ready.store(true, std::memory_order_release);
  fEOFSync = audio::ChannelSetSync(fChannel, audio::SYNC_END, 0, BassSourceEndSync, &fCallbackInfo);
  if (fEOFSync == 0) RaiseBassSetSyncError();
  fAmplificationFX = audio::ChannelSetFX(fChannel, audio::FX_VOLUME, 0);
  ApplyGain();
  // After every effect of higher priority: the meter hears gain, ramps and envelope.
  fLevelInfo = CreateInstanceObject<TBassLevelInfo>(Instance(), fChannel, -999);
  fNotPlayingLevels.assign(fChannelInfo.chans, 0.0);
  DoItemChange();
}

// ---------------------------------------------------------------- gain and fades

void TBaseBassAudioSource::DoSetVolume(float) { ApplyGain(); }
void TBaseBassAudioSource::DoSetAmplification(float) { ApplyGain(); }

void TBaseBassAudioSource::ApplyGain() {
  if (fAmplificationFX == 0) return;
  audio::FXVolumeParam param;
  param.fTarget = param.fCurrent = static_cast<float>(DBToLinear(static_cast<double>(fAmplification) + fVolume));
  param.fTime = 0;
  param.lChannel = 0;
  audio::FXSetParameters(fAmplificationFX, &param);
}

void TBaseBassAudioSource::DoFadeOut(TTimeValue iDuration) {
  const double ms = std::round(iDuration * 1000);
  if (!(ms >= 0 && ms <= 4294967295.0)) throw ERangeError("Range check error");
  // A slide that was cut short (a stop, a restart) never ended, and its
  // one-time sync would end the next fade a second time.
  if (fEndOfFadeOutSync != 0) audio::ChannelRemoveSync(fChannel, fEndOfFadeOutSync);
  fEndOfFadeOutSync = audio::ChannelSetSync(fChannel, audio::SYNC_ONETIME | audio::SYNC_SLIDE, 0,
                                            BassSourceEndOfFadeSync, &fCallbackInfo);
  if (fEndOfFadeOutSync == 0) RaiseBassSetSyncError();
  fCallbackInfo.Faded.store(true, std::memory_order_release);
  audio::ChannelSlideAttribute(fChannel, audio::ATTRIB_VOL, 0.0f, static_cast<audio::DWORD>(ms));
}

void TBaseBassAudioSource::EndOfFadeCallback() {
  TUpdateScope update(*this);
  fEndOfFadeOutSync = 0;
  const bool active = audio::ChannelIsActive(fChannel) == audio::ACTIVE_PLAYING;
  // A decoding channel (one inside a mixer) does not stop: it stays at the
  // fade's silence until it starts again.
  const bool decoding = (fChannelInfo.flags & audio::STREAM_DECODE) != 0;
  const bool stopped = active && !decoding && audio::ChannelStop(fChannel);
  DoEndOfFade();
  // Only once the stop took the channel out of the mix: a block rendered in
  // between would be heard at full volume.
  if (stopped) RestoreFullVolume();
  update.End();
}

void TBaseBassAudioSource::RestoreFullVolume() {
  fCallbackInfo.Faded.store(false, std::memory_order_release);
  audio::ChannelSetAttribute(fChannel, audio::ATTRIB_VOL, 1.0f);
}

// ---------------------------------------------------------------- levels

ILevelInfoPtr TBaseBassAudioSource::GetLevelInfo() { return Ref<ILevelInfo>(); }

std::vector<double> TBaseBassAudioSource::GetLevels() {
  TBassLevelInfoPtr meter;
  {
    TReadScope read(*this);
    if (!fIsPlaying || !fLevelInfo) return fNotPlayingLevels;
    meter = fLevelInfo;
  }
  return meter->GetLevels();
}

// ---------------------------------------------------------------- messages

void TBaseBassAudioSource::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseAudioSource::DoProcessMessage(iMessage);
  switch (iMessage.MessageType) {
    case MSG_BASS_MARKERSYNC:
      QueueMessage(MSG_AUDIOSOURCE_MARKER, MakeVariantArray({iMessage.DataAt(0)}));
      break;
    case MSG_BASS_EOF:
      DoEOF();
      break;
    case MSG_BASS_ENDOFFADE:
      EndOfFadeCallback();
      break;
    case MSG_BASS_CUESYNC:
      if (auto cueData = std::dynamic_pointer_cast<IBassCueData>(fCueData))
        if (auto item = cueData->FindItem(iMessage.DataAt(0).AsCardinal()))
          CueDataItemReached(item);
      break;
    default:
      break;
  }
}

}  // namespace skarvel
