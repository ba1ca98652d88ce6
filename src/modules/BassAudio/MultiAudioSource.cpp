#include "modules/BassAudio/MultiAudioSource.h"

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/messages/Messages.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/BassAudio/BassCueData.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/Mixers.h"

namespace skarvel {

TBassMultiAudioSource::TBassMultiAudioSource(IInstanceData& iInstance, IPlaylistItemPtr iItem,
                                             const IMultiPlaylistPtr& iItems, TOrdinalSet iRegions,
                                             TAudioPurpose iPurpose, bool iFailsafe)
    : TBaseBassCueableSource(iInstance, std::move(iItem)) {
  const int regions = iInstance.GetActiveRegionCount() + 1;
  fChannel = audio::MixerStreamCreate(static_cast<audio::DWORD>(iInstance.GetSystemSampleRate()),
                                      static_cast<audio::DWORD>(regions * 2),
                                      audio::SAMPLE_FLOAT | audio::MIXER_END | audio::STREAM_DECODE);
  CheckBassCall("BASS_Mixer_StreamCreate", fChannel != 0);
  try {
    fChannelMixer = CreateInstanceObject<TBassMixer>(iInstance, regions, fChannel);
    fMultiplexer = CreateInstanceObject<TBassStreamMultiplexer>(iInstance, fChannelMixer, iItems, iRegions, iPurpose,
                                                                iFailsafe, MutexPtr());
  } catch (...) {
    fChannelMixer.reset();
    FreeChannel();
    throw;
  }
  fMultiplexer->SetOnItemStarted([this](const IPlaylistItemPtr& iPart, uint8_t iRegion) { PartStarted(iPart, iRegion); });
  fMultiplexer->SetOnItemStopped([this](const IPlaylistItemPtr& iPart) { PartStopped(iPart); });
  SetupChannel();
}

TBassMultiAudioSource::~TBassMultiAudioSource() {
  fMultiplexer.reset();
  fChannelMixer.reset();
  FreeChannel();
}

void TBassMultiAudioSource::AfterMessageQueueCreated() {
  TBaseBassCueableSource::AfterMessageQueueCreated();
  MessageQueue()->BeginObserve(fMultiplexer);
}

void TBassMultiAudioSource::BeforeDestruction() {
  {
    TUpdateScope update(*this);
    fDestroying = true;
    update.End();
  }
  if (HasMessageQueue()) MessageQueue()->EndObserve(fMultiplexer);
  // Its parts report their stop while the tickets still exist.
  fMultiplexer.reset();
  {
    TUpdateScope update(*this);
    fLoggingTickets.clear();
    update.End();
  }
  TBaseBassCueableSource::BeforeDestruction();
}

TAudioSourceCapabilities TBassMultiAudioSource::GetCapabilities() {
  TAudioSourceCapabilities capabilities = TBaseBassCueableSource::GetCapabilities();
  capabilities.Include(ascDynamicTitle);
  return capabilities;
}

void TBassMultiAudioSource::DoStart() {
  RestoreFullVolume();
  fMultiplexer->PlaybackStarted();
  if (fAttachedSink && !fPluggedIn) {
    CheckBassCall("BASS_Mixer_StreamAddChannel", audio::MixerStreamAddChannel(fAttachedSink->GetHandle(), fChannel, 0));
    fAttachedSink->IncActiveSourceCount(1);
    fPluggedIn = true;
  }
}

void TBassMultiAudioSource::DoPause() {
  fMultiplexer->PlaybackPaused();
  if (fPluggedIn) {
    if (fAttachedSink) fAttachedSink->DecActiveSourceCount(1);
    audio::MixerChannelRemove(fChannel);
    fPluggedIn = false;
  }
}

void TBassMultiAudioSource::DoStop() {
  if (fDestroying || !fMultiplexer) return;
  DoPause();
  fMultiplexer->ResetAllChannels(0);
  SetCueOffset(0);
  if (auto cueData = std::dynamic_pointer_cast<IBassCueData>(fCueData)) cueData->SetStartPos(0);
  fLastStartedItem.reset();
}

void TBassMultiAudioSource::Restart(TTimeValue iPosition) {
  const bool playing = fPluggedIn;
  if (playing) DoPause();
  fLastStartedItem.reset();
  fMultiplexer->ResetAllChannels(iPosition);
  // The mixer starts again from 0: the container's markers keep their places.
  SetCueOffset(iPosition);
  if (auto cueData = std::dynamic_pointer_cast<IBassCueData>(fCueData)) cueData->SetStartPos(iPosition);
  if (playing) DoStart();
}

void TBassMultiAudioSource::DoSetPosition(TTimeValue iValue) {
  TUpdateScope update(*this);
  Restart(iValue);
  update.End();
}

void TBassMultiAudioSource::DoReset() { DoSetPosition(0); }

TTimeValue TBassMultiAudioSource::DoGetPosition() {
  TReadScope lock(*this);
  if (!fMultiplexer) return 0;
  // While plugged in, what is heard: the sink's buffering taken into account.
  const audio::QWORD bytes = fPluggedIn ? audio::MixerChannelGetPosition(fChannel, audio::POS_BYTE)
                                        : audio::ChannelGetPosition(fChannel, audio::POS_BYTE);
  const uint64_t start = fMultiplexer->GetStartChannelPos();
  return BytesToSeconds(bytes > start ? bytes - start : 0) + fMultiplexer->GetStartPosition();
}

TTimeValue TBassMultiAudioSource::DoGetDuration() {
  TReadScope lock(*this);
  return fMultiplexer ? fMultiplexer->GetDuration() : 0;
}

void TBassMultiAudioSource::DoEOF() {
  if (HasEffectiveOption(asoLoop)) {
    DoSetPosition(0);
    return;
  }
  DoPause();
  TBaseBassCueableSource::DoEOF();
}

void TBassMultiAudioSource::DoSetOptions(TAudioSourceOptions iValue) {
  TBaseBassCueableSource::DoSetOptions(iValue);
  // The library never loops the mixer: the end restarts the time line.
  fCallbackInfo.AutoLoop.store(false, std::memory_order_release);
}

std::string TBassMultiAudioSource::DoGetDynamicTitle() {
  TReadScope lock(*this);
  return fLastStartedItem ? GetItemTitleArtist(fLastStartedItem) : std::string();
}

void TBassMultiAudioSource::PartStarted(const IPlaylistItemPtr& iItem, uint8_t iRegion) {
  TUpdateScope update(*this);
  fLastStartedItem = iItem;
  const bool forceNoForward = !HasEffectiveOption(asoLogging) ||
                              (fItem && fItem->GetOptions().Contains(pioNoLogging)) ||
                              (fAttachedSink && fAttachedSink->IsMuted());
  if (auto logger = Instance().GetLogger()) fLoggingTickets[iItem] = logger->StartLog(iItem, iRegion, forceNoForward);
  if (HasEffectiveOption(asoWorkActionLists))
    if (auto actions = iItem->GetStartActions()) actions->ExecuteAsync(0, 0);
  update.End();
}

void TBassMultiAudioSource::PartStopped(const IPlaylistItemPtr& iItem) {
  TUpdateScope update(*this);
  // Releasing the ticket closes the log entry.
  fLoggingTickets.erase(iItem);
  if (HasEffectiveOption(asoWorkActionLists))
    if (auto actions = iItem->GetStopActions()) actions->ExecuteAsync(0, 0);
  update.End();
}

void TBassMultiAudioSource::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseBassCueableSource::DoProcessMessage(iMessage);
  if (iMessage.MessageType == MSG_STREAMMULTIPLEXER_FILECHANGE && !fContentChangeNotified) {
    fContentChangeNotified = true;
    QueueMessage(MSG_AUDIOSOURCE_CONTENTCHANGE);
  }
}

TTimeValue TBassMultiAudioSource::FindPreviousOffset(TTimeValue, TTimeValue iBefore) {
  TUpdateScope update(*this);
  const TTimeValue position = DoGetPosition();
  TTimeValue best = 0;
  for (int i = 0; i < fMultiplexer->GetItemCount(); ++i) {
    const auto info = fMultiplexer->GetItemInfo(i);
    const TTimeValue start = info.Offset + info.CueIn;
    if (start > best && start < position) best = start;
  }
  update.End();
  return std::max(best - iBefore, 0.0);
}

TTimeValue TBassMultiAudioSource::FindNextOffset(TTimeValue, TTimeValue iBefore) {
  TUpdateScope update(*this);
  const TTimeValue position = DoGetPosition();
  TTimeValue best = fMultiplexer->GetDuration();
  for (int i = 0; i < fMultiplexer->GetItemCount(); ++i) {
    const auto info = fMultiplexer->GetItemInfo(i);
    const TTimeValue start = info.Offset + info.CueIn;
    if (start > position && start < best) best = start;
  }
  update.End();
  return std::max(best - iBefore, 0.0);
}

TTimeValue TBassMultiAudioSource::GetItemOffset(int iIndex) {
  TReadScope lock(*this);
  return fMultiplexer->GetItemInfo(iIndex).Offset;
}

void TBassMultiAudioSource::SyncPlaylist(const IMultiPlaylistPtr& iPlaylist) {
  TUpdateScope update(*this);
  const TTimeValue position = DoGetPosition();
  fMultiplexer->SyncInfo(iPlaylist);
  Restart(position);
  update.End();
}

}  // namespace skarvel
