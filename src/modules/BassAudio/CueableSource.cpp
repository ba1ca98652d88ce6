/*
 * Keeps a playing channel in step with its playlist item by turning cue positions into library
 * syncs and volume envelopes. SetupChannel arms the end-of-channel sync, and DoItemChange re-arms
 * the markers and refreshes loop start, fade length, tempo and pitch whenever the item or the cue
 * offset changes. The sync callbacks run on the rendering thread and read their settings from
 * atomics in fCallbackInfo, which the methods of the source store beforehand. Cue mode adds a
 * further sync that repeats a short snippet, and a delayed message that posts itself again watches
 * a growing file.
 */
#include "modules/BassAudio/CueableSource.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Playlist/CueHelpers.h"
#include "Playlist/FileNames.h"
#include "Classes/interfaces/GlobalOptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Playlist/EnvelopeInterface.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/BassAudio/BassCueData.h"
#include "modules/BassAudio/BassTypes.h"

namespace skarvel {

namespace {

constexpr uint32_t kCueableFileSizeCheckMs = 1000;


// Rendering thread: never throws, allocates or locks.
void CueableMarkerProc(audio::HSYNC, audio::DWORD iChannel, audio::DWORD, void* iUser) noexcept {
  // The user value is the record of one marker type inside the source, so one callback serves the
  // syncs of all types and tells them apart by Type.
  auto& marker = *static_cast<TMarkerSyncInfo*>(iUser);
  TBassCallbackInfo& info = *marker.CallbackInfo;
  const bool autoLoop = info.AutoLoop.load(std::memory_order_acquire);
  const bool hasLoopOut = info.HasLoopOut.load(std::memory_order_acquire);
  // What the owner will do once it hears of the marker starts here, on its
  // frame: the volume commands of the rendering thread apply at once.
  if (!autoLoop && !info.CueMode.load(std::memory_order_acquire)) {
    // The exchange lets the slide start only while Faded was still false, so passing the fade-out
    // marker a second time does not begin another fade.
    if (marker.Type == ptFadeOut && info.ActOnFadeOut.load(std::memory_order_acquire) &&
        !info.Faded.exchange(true, std::memory_order_acq_rel))
      audio::ChannelSlideAttribute(iChannel, audio::ATTRIB_VOL, 0.0f, info.MarkerFadeMs.load(std::memory_order_acquire));
    // The cue-out mutes whether or not a fade has begun, and sets Faded so that a fade-out marker
    // passed later cannot start a slide.
    if (marker.Type == ptCueOut && info.ActOnCueOut.load(std::memory_order_acquire)) {
      info.Faded.store(true, std::memory_order_release);
      audio::ChannelSetAttribute(iChannel, audio::ATTRIB_VOL, 0.0f);
    }
  }
  // Looping without a loop-out jumps back at the cue-out without a word.
  if (!(autoLoop && !hasLoopOut && marker.Type == ptCueOut))
    PostFromCallback(info, MSG_BASS_MARKERSYNC, 1, static_cast<int64_t>(marker.Type));
  // With a loop-out, that marker is the one that jumps; without one, the cue-out takes its place.
  // Loop-in 10 and loop-out 20 repeat 10 to 20; with no loop-out and a cue-out at 50, playback
  // runs 10 to 50.
  if (autoLoop && (marker.Type == ptLoopOut || (marker.Type == ptCueOut && !hasLoopOut)))
    audio::ChannelSetPosition(iChannel, static_cast<audio::QWORD>(info.LoopStart.load(std::memory_order_acquire)),
                              audio::POS_BYTE);
}

// The end of the channel while looping without a loop-out: back to the loop start.
void CueableLoopProc(audio::HSYNC, audio::DWORD iChannel, audio::DWORD, void* iUser) noexcept {
  // This sync is armed once for the life of the channel and decides when it fires, so looping can
  // be switched on or off without touching it.
  auto& info = *static_cast<TBassCallbackInfo*>(iUser);
  if (info.AutoLoop.load(std::memory_order_acquire) && !info.HasLoopOut.load(std::memory_order_acquire))
    audio::ChannelSetPosition(iChannel, static_cast<audio::QWORD>(info.LoopStart.load(std::memory_order_acquire)),
                              audio::POS_BYTE);
}

void CueableCueModeProc(audio::HSYNC, audio::DWORD iChannel, audio::DWORD, void* iUser) noexcept {
  // The user value here is the atomic start of the snippet, not the callback record, and it is
  // read afresh at each repeat.
  auto& position = *static_cast<std::atomic<int64_t>*>(iUser);
  audio::ChannelSetPosition(iChannel, static_cast<audio::QWORD>(position.load(std::memory_order_acquire)),
                            audio::POS_BYTE);
}

}  // namespace

TBaseBassCueableSource::TBaseBassCueableSource(IInstanceData& iInstance, IPlaylistItemPtr iItem)
    : TBaseBassAudioSource(iInstance, std::move(iItem), CreateBassCueData) {
  // The index equals the type's number, so fMarkerSyncInfo[t] and positions[t] belong together in
  // DoItemChange. The library is later given the addresses of these elements, which must therefore
  // stay where they are.
  for (int t = 0; t < CUE_POSITION_TYPE_COUNT; ++t) {
    fMarkerSyncInfo[t].Type = static_cast<TCuePositionType>(t);
    fMarkerSyncInfo[t].CallbackInfo = &fCallbackInfo;
  }
}

// The marker syncs point into this object: the channel goes first.
TBaseBassCueableSource::~TBaseBassCueableSource() { FreeChannel(); }

double TBaseBassCueableSource::BytesToSeconds(uint64_t iBytes) const {
  return audio::ChannelBytes2Seconds(fChannel, iBytes);
}

uint64_t TBaseBassCueableSource::SecondsToBytes(double iSeconds) const {
  return audio::ChannelSeconds2Bytes(fChannel, iSeconds);
}

void TBaseBassCueableSource::SetupChannel() {
  TBaseBassAudioSource::SetupChannel();
  fEOFLoopSync = audio::ChannelSetSync(fChannel, audio::SYNC_END, 0, CueableLoopProc, &fCallbackInfo);
  // Unlike a marker sync, which may fail silently, a missing end sync makes the set-up fail.
  if (fEOFLoopSync == 0) RaiseBassSetSyncError();
  if (auto cueData = std::dynamic_pointer_cast<IBassCueData>(fCueData)) {
    cueData->SetChannel(fChannel);
    cueData->SetCallbackInfo(&fCallbackInfo);
  }
  // The size read here is the baseline that CheckFileSize compares with. If it cannot be read, the
  // file is not watched at all.
  if (!fFileSizeFilename.empty() && Instance().GetOptions().Contains(goHandleGrowingFiles)) {
    fFileSizeChecked = TryGetFileSize(fFileSizeFilename, fFileSize);
    fWatchFileSize = fFileSizeChecked;
    if (fWatchFileSize && HasMessageQueue()) PostFileSizeCheck();
  }
}

void TBaseBassCueableSource::AfterMessageQueueCreated() {
  TBaseBassAudioSource::AfterMessageQueueCreated();
  // Set-up runs inside the constructor, before the source has its queue.
  if (fWatchFileSize) PostFileSizeCheck();
}

// Each post leads to one check. CheckFileSize posts the next, which keeps the watch going about
// once a second. The message needs the source's queue handle, so callers must wait until the queue
// exists.
void TBaseBassCueableSource::PostFileSizeCheck() {
  Instance().GetMessageDispatcher().PostMessageDelayed(GetMessageHandle(), GetObjectID(), kCueableFileSizeCheckMs,
                                                       MSG_AUDIOSOURCE_CHECK_FILESIZE, TVariantArray());
}

// An offset change moves all armed markers although the item's positions stay the same. With an
// offset of 30, a marker at 45 is armed at 15 seconds of the channel.
void TBaseBassCueableSource::SetCueOffset(TTimeValue iValue) {
  TUpdateScope update(*this);
  fCueOffset = iValue;
  DoItemChange();
  update.End();
}

void TBaseBassCueableSource::SetMarkerActions(bool iFadeOut, bool iCueOut) {
  fCallbackInfo.ActOnFadeOut.store(iFadeOut, std::memory_order_release);
  fCallbackInfo.ActOnCueOut.store(iCueOut, std::memory_order_release);
}

void TBaseBassCueableSource::DoItemChange() {
  if (!fCallbackInfo.Ready.load() || fChannel == 0) return;
  TCuePositions positions;
  double tempo = 0;
  double pitch = 0;
  TTimeValue fadeEnd = 0;
  {
    // The item is locked only while its values are copied; the library calls below work on the
    // copies.
    TReadScope read(*fItem);
    positions = fItem->GetEffectiveCuePositions();
    fadeEnd = fItem->IsCueable() ? fItem->GetFadeEnd() : 0;
    tempo = fItem->GetTempo();
    pitch = fItem->GetPitch();
  }
  const bool offsetChanged = fCueOffset != fLastCueOffset;
  for (int t = 0; t < CUE_POSITION_TYPE_COUNT; ++t) {
    TMarkerSyncInfo& marker = fMarkerSyncInfo[t];
    // Markers that did not move keep their sync. The stored position starts at 0, so a type that
    // was never set is skipped here as well.
    if (positions[t] == marker.Position && !offsetChanged) continue;
    if (marker.Sync != 0) {
      audio::ChannelRemoveSync(fChannel, marker.Sync);
      marker.Sync = 0;
    }
    marker.Position = positions[t];
    // Nothing is armed for a position that is not set; a failing sync leaves the marker silent.
    if (marker.Position > 0)
      marker.Sync = audio::ChannelSetSync(fChannel, audio::SYNC_POS, SecondsToBytes(marker.Position - fCueOffset),
                                          CueableMarkerProc, &marker);
  }
  fCallbackInfo.HasLoopOut.store(positions[ptLoopOut] > 0, std::memory_order_release);
  // As the owner's automatic fade: from the marker to the fade end, within the audio.
  const double fadeLength = std::min(fadeEnd, DoGetDuration() + fCueOffset) - positions[ptFadeOut];
  // With the marker at 200, the fade end at 210 and audio ending at 205, the fade lasts 5000 ms. A
  // fade end before the marker gives 0, and the upper limit of one day keeps the milliseconds
  // within 32 bits.
  fCallbackInfo.MarkerFadeMs.store(static_cast<uint32_t>(std::lround(std::clamp(fadeLength, 0.0, 86400.0) * 1000)),
                                   std::memory_order_release);
  // A loop-in that is not set falls back to the cue-in, and a negative cue-in to the start of the
  // channel.
  const double loopStart = positions[ptLoopIn] > 0 ? positions[ptLoopIn] : positions[ptCueIn];
  fCallbackInfo.LoopStart.store(static_cast<int64_t>(SecondsToBytes(std::max(loopStart, 0.0))),
                                std::memory_order_release);
  if (positions[ptCueIn] != fLastCuePositions[ptCueIn] || positions[ptFadeIn] != fLastCuePositions[ptFadeIn])
    ApplyFadeInRamp(positions);
  fLastCuePositions = positions;
  fLastCueOffset = fCueOffset;
  SetTempo(static_cast<float>(tempo));
  SetPitch(static_cast<float>(pitch));
}

// Rebuilds the ramp from nothing: the old effect goes first, so two ramps never multiply, and
// without a fade-in none is added.
void TBaseBassCueableSource::ApplyFadeInRamp(const TCuePositions& iPositions) {
  if (fFadeInEnvelopeFX != 0) {
    audio::ChannelRemoveFX(fChannel, fFadeInEnvelopeFX);
    fFadeInEnvelopeFX = 0;
  }
  const double fadeIn = iPositions[ptFadeIn];
  if (fadeIn <= 0) return;
  fFadeInEnvelopeFX = audio::ChannelSetFX(fChannel, audio::FX_VOLUME_ENV, 0);
  const double start = std::max(iPositions[ptCueIn], 0.0);
  if (fFadeInEnvelopeFX == 0 || start >= fadeIn) return;
  // Silence up to the cue-in, then a straight rise of the gain to full at the fade-in.
  const audio::EnvNode nodes[] = {{0.0, 0.0f}, {start, 0.0f}, {fadeIn, 1.0f}};
  audio::FXVolumeEnvParam param;
  param.lChannel = audio::FX_CHANALL;
  param.lNodeCount = 3;
  param.pNodes = nodes;
  param.bFollow = true;
  audio::FXSetParameters(fFadeInEnvelopeFX, &param);
}

// The option is mirrored into an atomic because the sync callbacks cannot ask the source itself;
// it takes effect at the next marker or channel end.
void TBaseBassCueableSource::DoSetOptions(TAudioSourceOptions iValue) {
  TBaseBassAudioSource::DoSetOptions(iValue);
  fCallbackInfo.AutoLoop.store(iValue.Contains(asoLoop), std::memory_order_release);
}

TTimeValue TBaseBassCueableSource::DoGetDuration() {
  return BytesToSeconds(audio::ChannelGetLength(fChannel, audio::POS_BYTE));
}

uint64_t TBaseBassCueableSource::GetChannelBytePosition() {
  return audio::ChannelGetPosition(fChannel, audio::POS_BYTE);
}

void TBaseBassCueableSource::SetChannelBytePosition(uint64_t iBytes) {
  // A stalled or ended channel starts afresh.
  if (audio::ChannelIsActive(fChannel) != audio::ACTIVE_PLAYING) audio::ChannelStop(fChannel);
  audio::ChannelSetPosition(fChannel, iBytes, audio::POS_BYTE);
}

// In cue mode the held position is reported, so a display stands still while the snippet repeats.
TTimeValue TBaseBassCueableSource::DoGetPosition() {
  if (fCueMode) return BytesToSeconds(static_cast<uint64_t>(fCueModePosition.load()));
  return BytesToSeconds(GetChannelBytePosition());
}

// Ignored in cue mode, where the snippet's start rules the position; CueModeOn moves it instead.
void TBaseBassCueableSource::DoSetPosition(TTimeValue iValue) {
  if (fCueMode) return;
  SetChannelBytePosition(SecondsToBytes(iValue));
}

void TBaseBassCueableSource::DoSetVolumeEnvelope(const IEnvelopePtr& iValue) {
  TTimeValueArray positions;
  TEnvelopeValueArray values;
  if (iValue) iValue->GetSortedPoints(positions, values);
  // No envelope and an envelope without points are treated alike: the effect is removed and the
  // gain is left alone.
  if (positions.empty()) {
    if (fVolumeEnvelopeFX != 0) {
      audio::ChannelRemoveFX(fChannel, fVolumeEnvelopeFX);
      fVolumeEnvelopeFX = 0;
    }
    return;
  }
  if (fVolumeEnvelopeFX == 0) fVolumeEnvelopeFX = audio::ChannelSetFX(fChannel, audio::FX_VOLUME_ENV, 0);
  const double length = DoGetDuration();
  std::vector<audio::EnvNode> nodes;
  // Two extra nodes hold gain 1 at the start and the end of the channel. For 60 seconds of audio,
  // points at 10 and 70 become nodes at 0, 10, 60 and 60, since later points are pulled back to
  // the end.
  nodes.reserve(positions.size() + 2);
  nodes.push_back({0.0, 1.0f});
  for (size_t i = 0; i < positions.size(); ++i)
    nodes.push_back({std::min(positions[i], length), static_cast<float>(DBToLinear(values[i]))});
  nodes.push_back({length, 1.0f});
  audio::FXVolumeEnvParam param;
  param.lChannel = audio::FX_CHANALL;
  param.lNodeCount = static_cast<int>(nodes.size());
  param.pNodes = nodes.data();
  param.bFollow = true;
  CheckBassCall("BASS_FX_SetParameters", audio::FXSetParameters(fVolumeEnvelopeFX, &param));
}

// May be called again while cue mode is on, to move the snippet. For 12 seconds the sync is armed
// at 12.1 and jumps back to 12.
void TBaseBassCueableSource::CueModeOn(TTimeValue iPosition) {
  TUpdateScope update(*this);
  if (fCueModeSync != 0) {
    audio::ChannelRemoveSync(fChannel, fCueModeSync);
    fCueModeSync = 0;
  }
  DoSetPosition(iPosition);
  // Stored before the sync is armed, because the callback reads it as soon as it fires.
  fCueModePosition.store(static_cast<int64_t>(SecondsToBytes(iPosition)), std::memory_order_release);
  fCueModeSync = audio::ChannelSetSync(fChannel, audio::SYNC_POS, SecondsToBytes(iPosition + CUE_MODE_LOOP_LENGTH),
                                       CueableCueModeProc, &fCueModePosition);
  // Seeks directly, since DoSetPosition above does nothing when cue mode was already on.
  SetChannelBytePosition(static_cast<uint64_t>(fCueModePosition.load()));
  // Set before the channel starts, so that a marker inside the snippet neither fades nor mutes it.
  fCallbackInfo.CueMode.store(true, std::memory_order_release);
  DoStart();
  fCueMode = true;
  update.End();
}

void TBaseBassCueableSource::CueModeOff() {
  TUpdateScope update(*this);
  if (fCueModeSync != 0) {
    audio::ChannelRemoveSync(fChannel, fCueModeSync);
    fCueModeSync = 0;
  }
  // Two flags carry the mode: this one for the source's own methods, the atomic one for the marker
  // callback.
  fCueMode = false;
  fCallbackInfo.CueMode.store(false, std::memory_order_release);
  // A channel that only cue mode put into the mixer leaves it: Stop would not
  // take it out, since the source is not playing. Start puts it back.
  if (!fIsPlaying) DoPause();
  update.End();
}

// Growth is noticed once, by a size that differs from the one at set-up, and from then on each
// check updates the duration.
void TBaseBassCueableSource::CheckFileSize() {
  int64_t size = 0;
  if (!fIsGrowing && fFileSizeChecked && TryGetFileSize(fFileSizeFilename, size) && size != fFileSize)
    fIsGrowing = true;
  if (fIsGrowing) {
    // The largest of the three is taken, so the duration never shrinks: an item of 60 seconds
    // whose channel reports 75 becomes 75.
    const TTimeValue duration = std::max({fItem->GetDuration(), DoGetDuration(), DoGetPosition()});
    fItem->SetDuration(duration);
  }
  PostFileSizeCheck();
}

void TBaseBassCueableSource::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseBassAudioSource::DoProcessMessage(iMessage);
  switch (iMessage.MessageType) {
    case MSG_AUDIOSOURCE_CHECK_FILESIZE:
      if (iMessage.Sender == GetObjectID()) CheckFileSize();
      break;
    case MSG_FILEDATA_FILECHANGE:
      // Observers hear of the first change only; further messages are dropped while the flag is
      // set.
      if (!fContentChangeNotified) {
        fContentChangeNotified = true;
        NotifyObserversExt(MSG_AUDIOSOURCE_CONTENTCHANGE, nullptr);
      }
      break;
    default: break;
  }
}

}  // namespace skarvel
