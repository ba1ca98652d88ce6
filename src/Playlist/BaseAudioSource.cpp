/*
 * Runs the common life of an audio source and leaves the sound to Do* hooks called inside an
 * update bracket. A setter compares, stores the new value and then calls its hook. Start opens a
 * log ticket and runs the item's start actions; Pause, Stop, the end of the audio and the end of a
 * fade all pass through FinishPlayback, which undoes this. Events are queued in fPendingMessages
 * while the bracket is open, and NotifyChange sends them on. The cue data shares the source's
 * mutex, so one lock guards both.
 */
#include "Playlist/BaseAudioSource.h"

#include "Classes/core/Clock.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/messages/MessageQueue.h"
#include "Playlist/ActionsCueDataItem.h"
#include "Playlist/CueData.h"
#include "Playlist/EOFWarningCueDataItem.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/NextItemPrerollCueDataItem.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Playlist/engine/AudioEngineInterfaces.h"

namespace skarvel {

void TBaseAudioSource::DescribeClass(TClassDescription& d) { d.MessageQueue(mqtAudio); }

TBaseAudioSource::TBaseAudioSource(IInstanceData& iInstance, IPlaylistItemPtr iItem, TCueDataClass iCueDataClass)
    : TUpdateObject(iInstance), fItem(std::move(iItem)) {
  // Without a class function the source gets a plain TCueData, so fCueData is set from here on.
  fCueData = iCueDataClass ? iCueDataClass(iInstance) : CreateInstanceObject<TCueData>(iInstance);
  fCueData->SetSharedLock(MutexPtr());
}

TBaseAudioSource::~TBaseAudioSource() = default;

void TBaseAudioSource::AfterMessageQueueCreated() {
  TUpdateObject::AfterMessageQueueCreated();
  // With no message queue nothing is observed, so item changes do not arrive through
  // DoProcessMessage.
  if (!MessageQueue()) return;
  MessageQueue()->BeginObserve(fCueData);
  if (fItem) MessageQueue()->BeginObserve(fItem);
}

// ---------------------------------------------------------------- sink

void TBaseAudioSource::Attach(const IAudioSinkPtr& iSink) {
  TUpdateScope update(*this);
  // Attaching the same sink again does nothing. Otherwise DoDetach runs while fAttachedSink still
  // holds the old sink, and DoAttach runs once it holds the new one. A null sink only detaches.
  if (iSink != fAttachedSink) {
    if (fAttachedSink) {
      DoDetach();
      fAttachedSink = nullptr;
    }
    if (iSink) {
      fAttachedSink = iSink;
      DoAttach();
    }
  }
  update.End();
}

// The new sink is opened before Attach lets go of the old one, so if Open throws, the old sink
// stays attached. The device must not be null.
void TBaseAudioSource::ChangeDevice(const IPlaybackDevicePtr& iDevice) { Attach(iDevice->Open()); }

// ---------------------------------------------------------------- properties

void TBaseAudioSource::SetOptions(TAudioSourceOptions iValue) {
  TUpdateScope update(*this);
  if (iValue != fOptions) DoSetOptions(iValue);
  update.End();
}

// An override must call this or store both fields itself, as SetOptions stores nothing. With
// asoLogging and asoWorkActionLists set and asoLogging disabled, only asoWorkActionLists is
// effective. A later change to fDisabledOptions counts from the next call on.
void TBaseAudioSource::DoSetOptions(TAudioSourceOptions iValue) {
  fOptions = iValue;
  fEffectiveOptions = iValue - fDisabledOptions;
}

namespace {
// Stores a changed value and calls its hook, all in the caller's bracket.
template <class T, class F>
void BaseAudioSourceSetProperty(TUpdateObject& iSource, T& ioField, T iValue, F&& iHook) {
  TUpdateScope update(iSource);
  // The field is written before the hook runs, so a hook may read either the field or its
  // argument. Going from 0 to -6 stores -6 and calls the hook once; setting -6 again skips both.
  if (!(ioField == iValue)) {
    ioField = iValue;
    iHook(iValue);
  }
  update.End();
}
}  // namespace

void TBaseAudioSource::SetAmplification(float iValue) {
  BaseAudioSourceSetProperty(*this, fAmplification, iValue, [this](float v) { DoSetAmplification(v); });
}
void TBaseAudioSource::SetVolume(float iValue) {
  BaseAudioSourceSetProperty(*this, fVolume, iValue, [this](float v) { DoSetVolume(v); });
}
void TBaseAudioSource::SetTempo(float iValue) {
  BaseAudioSourceSetProperty(*this, fTempo, iValue, [this](float v) { DoSetTempo(v); });
}
void TBaseAudioSource::SetPitch(float iValue) {
  BaseAudioSourceSetProperty(*this, fPitch, iValue, [this](float v) { DoSetPitch(v); });
}
void TBaseAudioSource::SetPreroll(TTimeValue iValue) {
  BaseAudioSourceSetProperty(*this, fPreroll, iValue, [this](TTimeValue v) { DoSetPreroll(v); });
}
void TBaseAudioSource::SetNextItemPreroll(TTimeValue iValue) {
  BaseAudioSourceSetProperty(*this, fNextItemPreroll, iValue, [this](TTimeValue v) { DoSetNextItemPreroll(v); });
}

void TBaseAudioSource::SetCueData(const ICueDataPtr& iValue) {
  TUpdateScope update(*this);
  // The content is synchronized into the source's own list instead of swapping the pointer, so the
  // lock and the observation set up at creation stay in force.
  fCueData->Sync(iValue, true);
  update.End();
}

void TBaseAudioSource::SetVolumeEnvelope(const IEnvelopePtr& iValue) {
  TUpdateScope update(*this);
  // The envelope is neither compared nor kept here; the hook receives it on every call, null
  // included.
  DoSetVolumeEnvelope(iValue);
  update.End();
}

// ---------------------------------------------------------------- position

TTimeValue TBaseAudioSource::GetDuration() {
  TReadScope read(*this);
  return DoGetDuration();
}

TTimeValue TBaseAudioSource::GetPosition() {
  TReadScope read(*this);
  return DoGetPosition();
}

void TBaseAudioSource::SetPosition(TTimeValue iValue) {
  TUpdateScope update(*this);
  DoSetPosition(iValue);
  update.End();
}

// A subclass that reports ascCueable has to override these three, or position calls on it raise.
TTimeValue TBaseAudioSource::DoGetDuration() { throw Exception("Source is not cueable"); }
TTimeValue TBaseAudioSource::DoGetPosition() { throw Exception("Source is not cueable"); }
void TBaseAudioSource::DoSetPosition(TTimeValue) { throw Exception("Source is not cueable"); }

std::string TBaseAudioSource::GetDynamicTitle() {
  TReadScope read(*this);
  return DoGetDynamicTitle();
}

std::string TBaseAudioSource::DoGetDynamicTitle() { throw Exception("Source does not support dynamic titles."); }

void TBaseAudioSource::Reset() {
  TUpdateScope update(*this);
  DoReset();
  update.End();
}

void TBaseAudioSource::DoReset() {
  // Calls the hook directly because the bracket is already open. Without an item, or with one that
  // is not cueable, the position stays as it is.
  if (fItem && fItem->IsCueable()) DoSetPosition(fItem->GetEffectiveCuePosition(ptCueIn));
}

// ---------------------------------------------------------------- playback

void TBaseAudioSource::Start() {
  TUpdateScope update(*this);
  if (!fIsPlaying) {
    // Read once, so that the item's notice and the log entry below follow the same decision.
    const bool logging = HasEffectiveOption(asoLogging);
    if (logging)
      if (auto notify = std::dynamic_pointer_cast<INotifyItemStarted>(fItem)) notify->ItemStarted(Ref<IAudioSource>());
    // The playing flag is set only after this returns. If DoStart throws, the source still counts
    // as stopped and no log entry is opened.
    DoStart();
    fIsPlaying = true;
    fStartTime = TickCount64();
    if (logging && fItem) {
      if (auto logger = Instance().GetLogger()) {
        // A sink that is muted at this moment sets the flag; without a sink it stays false. Muting
        // later does not alter the entry.
        const bool forceNoForward = fAttachedSink && fAttachedSink->IsMuted();
        fLoggingTicket = logger->StartLog(fItem, fRegion, forceNoForward);
      }
    }
    if (HasEffectiveOption(asoWorkActionLists) && fItem)
      if (auto actions = fItem->GetStartActions()) actions->ExecuteAsync(0, 0);
  }
  update.End();
}

void TBaseAudioSource::Pause() {
  TUpdateScope update(*this);
  if (fIsPlaying) {
    // Cleared before the hook, so a DoEOF raised from within DoPause finds nothing left to stop.
    // Pausing also closes the log entry and runs the stop actions, so the next Start logs and runs
    // the start actions again.
    fIsPlaying = false;
    DoPause();
    FinishPlayback();
  }
  update.End();
}

void TBaseAudioSource::Stop() {
  TUpdateScope update(*this);
  StopPlaying();
  update.End();
}

// Opens no bracket of its own and relies on the caller's. The early return keeps the stop actions
// from running twice when Stop and an end event both arrive.
void TBaseAudioSource::StopPlaying() {
  if (!fIsPlaying) return;
  fIsPlaying = false;
  DoStop();
  FinishPlayback();
}

void TBaseAudioSource::FinishPlayback() {
  // The track marker's ticket is dropped before the ticket of the item it belongs to. Either may
  // be null already.
  fCurrentTrackMarkerLoggingTicket = nullptr;
  fLoggingTicket = nullptr;
  if (HasEffectiveOption(asoWorkActionLists) && fItem)
    if (auto actions = fItem->GetStopActions()) actions->ExecuteAsync(0, 0);
}

void TBaseAudioSource::FadeOut(TTimeValue iDuration) {
  TUpdateScope update(*this);
  // The source still counts as playing during the fade; DoEndOfFade clears the flag.
  if (fIsPlaying) DoFadeOut(iDuration);
  update.End();
}

void TBaseAudioSource::DoEOF() {
  // Stopping comes first, so observers that get the message find the source no longer playing.
  StopPlaying();
  QueueMessage(MSG_AUDIOSOURCE_EOF);
}

void TBaseAudioSource::DoEndOfFade() {
  StopPlaying();
  QueueMessage(MSG_AUDIOSOURCE_ENDOFFADE);
}

// ---------------------------------------------------------------- messages

void TBaseAudioSource::QueueMessage(TMessageType iType, TVariantArray iData) {
  // The source's own object ID goes in as sender, which lets a receiver tell sources apart.
  fPendingMessages.push_back(TMessageRec::Create(GetObjectID(), iType, std::move(iData), nullptr));
}

void TBaseAudioSource::NotifyChange() {
  TUpdateObject::NotifyChange();
  // Taken first: an observer's handling may not reach back into this list.
  std::vector<TMessageRec> pending;
  // Messages queued while this loop runs land in the emptied list and wait for the next
  // NotifyChange.
  pending.swap(fPendingMessages);
  for (const auto& message : pending) NotifyObservers(message);
}

void TBaseAudioSource::DoProcessMessage(const TMessageRec& iMessage) {
  TUpdateObject::DoProcessMessage(iMessage);
  // The cue data is observed too, so the sender ID decides whether the item itself has changed.
  if (fItem && iMessage.Sender == fItem->GetObjectID()) DoItemChange();
}

// The first matching case wins. A track marker that may not be logged falls through to the action
// test, so a marker that is both kinds can still run its actions.
void TBaseAudioSource::CueDataItemReached(const ICueDataItemPtr& iItem) {
  if (IsDeleting() || !iItem) return;
  if (std::dynamic_pointer_cast<IEOFWarningCueDataItem>(iItem)) {
    QueueMessage(MSG_AUDIOSOURCE_CUEDATA_EOFWARNING);
  } else if (std::dynamic_pointer_cast<INextItemPrerollCueDataItem>(iItem)) {
    QueueMessage(MSG_AUDIOSOURCE_CUEDATA_NEXTITEMPREROLL);
  } else if (std::dynamic_pointer_cast<ITrackCueDataItem>(iItem) && HasEffectiveOption(asoLogging) && fItem &&
             !fItem->GetOptions().Contains(pioNoLogging)) {
    LogTrackMarker(iItem);
  } else if (auto actions = std::dynamic_pointer_cast<IActionsCueDataItem>(iItem)) {
    if (HasEffectiveOption(asoWorkActionLists))
      if (auto list = actions->GetActions()) list->ExecuteAsync(0, 0);
  }
}

void TBaseAudioSource::LogTrackMarker(const ICueDataItemPtr& iItem) {
  auto marker = std::dynamic_pointer_cast<ITrackCueDataItem>(iItem);
  // The previous marker's entry ends here even if no new one can be opened below.
  fCurrentTrackMarkerLoggingTicket = nullptr;
  auto files = Instance().GetService<IFilePlaylistItemFactory>();
  if (!files) return;
  // The logger takes a playlist item, so a temporary one is filled from the marker, with the
  // options of the playing item.
  IPlaylistItemPtr track = files->CreateFilePlaylistItem(marker->GetFilename(), {});
  track->SetTitle(marker->GetTitle());
  track->SetArtist(marker->GetArtist());
  track->SetDatabaseID(marker->GetDatabaseID());
  track->GetAttributes()->Assign(marker->GetAttributes());
  const TPlaylistItemType type = marker->GetItemType();
  // A marker of type pitUnknown takes the type of the playing item: inside a pitContainer item it
  // is logged as pitContainer.
  track->SetItemType(type == pitUnknown ? fItem->GetItemType() : type);
  track->SetOptions(fItem->GetOptions());
  // Unlike the item's own entry, which is opened with a flag when muted, a marker gets no entry at
  // all while the sink is muted or absent.
  if (fAttachedSink && !fAttachedSink->IsMuted())
    if (auto logger = Instance().GetLogger())
      fCurrentTrackMarkerLoggingTicket = logger->StartLog(track, fRegion, false);
}

}  // namespace skarvel
