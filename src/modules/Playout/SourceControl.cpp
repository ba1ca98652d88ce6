/*
 * Turns calls from the owner and messages from the audio source into one state of play. The public
 * calls work inside an update scope, drive the source and record the outcome with SetState. The
 * source's messages arrive in DoProcessMessage, which hands ends to EndReached and markers to
 * DoMarker; EndReached then chooses between a loop restart, a rewind and resting at the end.
 * ApplyCueData carries the item's data to the source, at the end of creation and again when the
 * item or the warning time changes.
 */
#include "modules/Playout/SourceControl.h"

#include <algorithm>

#include "Classes/core/Clock.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Instance/services/InstanceRunInfo.h"
#include "Playlist/EOFWarningCueDataItem.h"

namespace skarvel {

TTimeValue PlayoutEndMonDuration(IInstanceData& iInstance) {
  auto runInfo = iInstance.GetService<IInstanceRunInfo>();
  return runInfo ? runInfo->GetEndMonDuration() : 10.0;
}

// The item is read from fSource because iSource has been moved from by then; this relies on
// fSource being declared before fItem and fIsCueable. A source without an item counts as not
// cueable, and its duration stays 0.
TBaseSourceControl::TBaseSourceControl(IInstanceData& iInstance, IAudioSourcePtr iSource, IAudioSinkPtr iSink)
    : TUpdateObject(iInstance),
      fSource(std::move(iSource)),
      fItem(fSource->GetItem()),
      fIsCueable(fItem && fItem->IsCueable()) {
  fSource->Attach(iSink);
  fSourceLevelInfo = fSource->GetLevelInfo();
  if (fIsCueable) {
    fSource->Reset();
    fDuration = fSource->GetDuration();
    // Written before this object observes the item, which begins in AfterMessageQueueCreated, so
    // the write is not answered by another ApplyCueData.
    fItem->SetDuration(fDuration);
  }
}

TBaseSourceControl::~TBaseSourceControl() = default;

void TBaseSourceControl::AfterMessageQueueCreated() {
  TUpdateObject::AfterMessageQueueCreated();
  if (MessageQueue()) {
    if (fItem) MessageQueue()->BeginObserve(fItem);
    MessageQueue()->BeginObserve(fSource);
  }
  TUpdateScope update(*this);
  // Called here and not in the constructor, where a virtual call would not reach the subclass.
  SetDefaultOptions();
  ApplyCueData();
  update.End();
}

void TBaseSourceControl::BeforeDestruction() {
  // Set first, so that DoProcessMessage drops what still arrives while the object is taken down.
  SetDeleting();
  {
    TUpdateScope update(*this);
    // Gives a running play its DoStop. The destructor would be too late, since the subclass part
    // is gone by then.
    if (fState == scsPlaying || fState == scsFading) DoStop();
    update.End();
  }
  if (MessageQueue()) {
    if (fItem) MessageQueue()->EndObserve(fItem);
    MessageQueue()->EndObserve(fSource);
  }
  fSourceLevelInfo.reset();
  TUpdateObject::BeforeDestruction();
}

void TBaseSourceControl::SetState(TSourceControlState iValue) {
  // There is no comparison with the old state: setting the same state again still marks a change.
  fState = iValue;
  fChanged |= CHANGE_ALL;
}

void TBaseSourceControl::Post(TMessageType iType, TVariantArray iData, IInterfacePtr iExtData) {
  NotifyObserversData(iType, std::move(iData), std::move(iExtData));
}

// ---------------------------------------------------------------- properties

TTimeValue TBaseSourceControl::GetPosition() {
  if (!fIsCueable) return 0;
  TReadScope read(*this);
  return fSource->GetPosition();
}

void TBaseSourceControl::SetPosition(TTimeValue iValue) {
  if (!fIsCueable) return;
  TUpdateScope update(*this);
  fSource->SetPosition(iValue);
  // Play starts only from stopped or paused, so without this step a seek back from the end would
  // leave Play without effect.
  if (fState == scsEOF) SetState(scsPaused);
  update.End();
}

void TBaseSourceControl::SetOptions(TSourceControlOptions iValue) {
  TUpdateScope update(*this);
  if (!(fOptions == iValue)) {
    fOptions = iValue;
    fChanged |= CHANGE_ALL;
    // Starts from the source's present options, so those that have no counterpart here keep their
    // value.
    TAudioSourceOptions options = fSource->GetOptions();
    auto pass = [&](TSourceControlOption iFrom, TAudioSourceOption iTo) {
      if (iValue.Contains(iFrom))
        options.Include(iTo);
      else
        options.Exclude(iTo);
    };
    pass(scoLogging, asoLogging);
    pass(scoWorkActionLists, asoWorkActionLists);
    pass(scoLoop, asoLoop);
    fSource->SetOptions(options);
    // The source starts the fade and the silence of the cue-out on their
    // frames; DoMarker follows with the rest when it hears of them.
    if (auto acting = std::dynamic_pointer_cast<IMarkerActingAudioSource>(fSource))
      acting->SetMarkerActions(iValue.Contains(scoAutoFadeOut), iValue.Contains(scoAutoCueOut));
  }
  update.End();
}

void TBaseSourceControl::SetVolume(float iValue) {
  TUpdateScope update(*this);
  if (fVolume != iValue) {
    fVolume = iValue;
    fChanged |= 1;
    // A running fade owns the volume; the value returns at a cue-out or a loop restart.
    if (fState != scsFading) fSource->SetVolume(iValue);
  }
  update.End();
}

void TBaseSourceControl::SetEOFWarning(TTimeValue iValue) {
  TUpdateScope update(*this);
  if (fEOFWarning != iValue) {
    fEOFWarning = iValue;
    fChanged |= CHANGE_ALL;
    ApplyCueData();
  }
  update.End();
}

TTimeValue TBaseSourceControl::GetPlaybackDuration() {
  const int64_t start = ReadField(fStartTickCount);
  // Milliseconds since the last Play, given in seconds: a start at 5000 and a clock at 12500 make
  // 7.5. It is not the position in the item, and a Play after a pause counts from 0 again. The
  // subtraction is unsigned because a signed one could overflow.
  return static_cast<double>(static_cast<uint64_t>(TickCount64()) - static_cast<uint64_t>(start)) / 1000.0;
}

bool TBaseSourceControl::IsAfterEOFWarning() {
  TReadScope read(*this);
  // A warning time of 0 switches the warning off. Standing exactly on the warning position does
  // not count as after it, and neither does a paused item.
  return fEOFWarning > 0 && fIsCueable && (fState == scsPlaying || fState == scsFading) &&
         fSource->GetPosition() > fEOFWarningPosition;
}

std::vector<double> TBaseSourceControl::GetLevels() {
  // The local reference keeps the level object alive during the call, even if BeforeDestruction
  // resets the field meanwhile.
  ILevelInfoPtr levels = ReadField(fSourceLevelInfo);
  return levels ? levels->GetLevels() : std::vector<double>{};
}

// ---------------------------------------------------------------- cue data

void TBaseSourceControl::ApplyCueData() {
  if (!fItem) return;
  fSource->SetAmplification(static_cast<float>(fItem->GetAmplification()));
  // The amplification above also applies to items that cannot be cued; everything below needs
  // positions.
  if (!fIsCueable) return;
  fEOFWarningPosition = SourceEOFWarningPosition(Instance(), fItem, fEOFWarning);
  fSource->SetCueData(CreateSourceCueData(Instance(), fItem, fEOFWarning, fNextItemPreroll));
  // Only a stopped source is rewound to match the new cue data; in the other states this would
  // lose the place reached.
  if (fState == scsStopped) fSource->Reset();
  // This asks the source, while fIsCueable came from the item; the two may differ.
  if (fSource->IsCueable()) {
    fSource->SetTempo(static_cast<float>(fItem->GetTempo()));
    fSource->SetPitch(static_cast<float>(fItem->GetPitch()));
    fSource->SetVolumeEnvelope(fItem->GetVolumeEnvelope());
  }
}

// ---------------------------------------------------------------- play

void TBaseSourceControl::Play() {
  TUpdateScope update(*this);
  if (fState == scsStopped || fState == scsPaused) {
    fStartTime = Instance().FakeNow();
    // Read before Start, while the source still rests at the place where the play begins.
    if (fIsCueable) fStartPosition = fSource->GetPosition();
    fAfterStartNext = false;
    fSource->Start();
    fStartTickCount = TickCount64();
    // Runs before the state changes, so a subclass still reads stopped or paused in DoStart and
    // can tell a fresh start from a resumed one.
    DoStart();
    SetState(scsPlaying);
  }
  update.End();
}

void TBaseSourceControl::Pause() {
  TUpdateScope update(*this);
  if (fState == scsPlaying || fState == scsFading) {
    fSource->Pause();
    DoStop();
    SetState(scsPaused);
  }
  update.End();
}

void TBaseSourceControl::Stop() {
  TUpdateScope update(*this);
  {
    TUpdateScope source(*fSource);
    if (fSource->GetIsPlaying()) fSource->Stop();
    if (fIsCueable) fSource->Reset();
    source.End();
  }
  // A paused or ended play has had its DoStop already, so it gets no second one; the state becomes
  // stopped in either case.
  if (fState == scsPlaying || fState == scsFading) DoStop();
  SetState(scsStopped);
  update.End();
}

void TBaseSourceControl::FadeOut() {
  TUpdateScope update(*this);
  InternalFadeOut(true);
  update.End();
}

void TBaseSourceControl::InternalFadeOut(bool iManual) {
  if (fState != scsPlaying) return;
  // The first length above 0 counts: the item's, then this control's, then the instance's default.
  // A manual fade is cut to what is left: 5 seconds asked for at 178 of 180 become 2. A looping
  // item is not cut, as it plays on past its end.
  TTimeValue length = fItem ? fItem->GetFadeDuration() : 0;
  if (length <= 0) length = fFadeDuration;
  if (length <= 0) length = Instance().GetDefaultFadeDuration();
  if (fIsCueable && !fOptions.Contains(scoLoop)) {
    const TTimeValue position = fSource->GetPosition();
    // The automatic fade at the fade-out point ends at the item's fade end.
    if (!iManual) length = fItem->GetFadeEnd() - position;
    length = std::min(length, fSource->GetDuration() - position);
  }
  // A position already past the fade end gives a negative length, which becomes a fade of 0.
  fSource->FadeOut(std::max(length, 0.0));
  SetState(scsFading);
  Post(MSG_SOURCECONTROL_FADE);
}

void TBaseSourceControl::EndMon(TTimeValue iDuration) {
  if (!fIsCueable) return;
  TUpdateScope update(*this);
  {
    TUpdateScope source(*fSource);
    // A negative duration asks for the instance's own. With a playback end of 200 and a length of
    // 10 the source jumps to 190; an item shorter than the length plays from 0.
    const TTimeValue length = iDuration >= 0 ? iDuration : PlayoutEndMonDuration(Instance());
    fSource->SetPosition(std::max(fItem->GetEffectivePlaybackEnd() - length, 0.0));
    // At rest at the end the play counts as paused, so that it starts again
    // (and its start is counted) instead of claiming to play in silence.
    if (fState == scsEOF) SetState(scsPaused);
    if (!fSource->GetIsPlaying()) Play();
    source.End();
  }
  SetState(scsPlaying);
  update.End();
}

// ---------------------------------------------------------------- messages

void TBaseSourceControl::DoProcessMessage(const TMessageRec& iMessage) {
  TUpdateObject::DoProcessMessage(iMessage);
  if (IsDeleting()) return;
  // Whatever the item reports is taken as a change of its data, without a look at the message
  // type.
  if (fItem && iMessage.Sender == fItem->GetObjectID()) {
    ApplyCueData();
    fChanged |= CHANGE_ALL;
    return;
  }
  if (iMessage.Sender != fSource->GetObjectID()) return;
  switch (iMessage.MessageType) {
    case MSG_AUDIOSOURCE_EOF:
      EndReached(ekSourceEnd);
      break;
    case MSG_AUDIOSOURCE_ENDOFFADE:
      EndReached(ekEndOfFade);
      break;
    case MSG_AUDIOSOURCE_MARKER:
      DoMarker(static_cast<TCuePositionType>(iMessage.DataAt(0).AsInteger()));
      break;
    case MSG_AUDIOSOURCE_CUEDATA_EOFWARNING:
      Post(MSG_SOURCECONTROL_EOFWARNING);
      break;
    case MSG_AUDIOSOURCE_CUEDATA_NEXTITEMPREROLL:
      Post(MSG_SOURCECONTROL_STARTNEXT);
      fAfterStartNext = true;
      fChanged |= CHANGE_ALL;
      break;
    case MSG_AUDIOSOURCE_CONTENTCHANGE:
      Post(MSG_SOURCECONTROL_CONTENTCHANGE);
      break;
    default:
      break;
  }
}

void TBaseSourceControl::DoMarker(TCuePositionType iType) {
  switch (iType) {
    case ptLoopOut:
      // A source with ascLoop jumps back by itself; restarting it here as well would repeat the
      // jump.
      if (fOptions.Contains(scoLoop) && !fSource->GetCapabilities().Contains(ascLoop)) RestartLoop();
      break;
    case ptStartNext:
      Post(MSG_SOURCECONTROL_STARTNEXT);
      fAfterStartNext = true;
      fChanged |= CHANGE_ALL;
      break;
    case ptFadeOut:
      if (fState == scsPlaying && fOptions.Contains(scoAutoFadeOut) && !fOptions.Contains(scoLoop))
        InternalFadeOut(false);
      break;
    case ptCueOut:
      if ((fState == scsPlaying || fState == scsFading) && fOptions.Contains(scoAutoCueOut)) EndReached(ekCueOut);
      break;
    default:
      break;
  }
}

bool TBaseSourceControl::LoopsHere() {
  return fIsCueable && fOptions.Contains(scoLoop) && !fSource->GetCapabilities().Contains(ascLoop);
}

void TBaseSourceControl::EndReached(TEndKind iKind) {
  // Lets one play end once: after a cue-out the state is no longer playing or fading, so a later
  // end message from the source does nothing.
  if (fState != scsPlaying && fState != scsFading) return;
  if (iKind == ekCueOut) fSource->SetVolume(fVolume);
  // The end of a fade finishes the item even when it loops; the other two ends go back to the loop
  // start.
  if (iKind != ekEndOfFade && LoopsHere()) {
    RestartLoop();
    return;
  }
  Post(MSG_SOURCECONTROL_EOF, MakeVariantArray({GetPlaybackDuration()}));
  if (fOptions.Contains(scoAutoRewind)) {
    // Stop sees the state still playing or fading, so it calls DoStop itself and none is needed
    // here.
    Stop();
    return;
  }
  switch (iKind) {
    case ekSourceEnd:
      SetState(scsEOF);
      DoStop();
      break;
    case ekEndOfFade:
      fSource->Pause();
      SetState(scsEOF);
      DoStop();
      break;
    case ekCueOut:
      fSource->Pause();
      DoStop();
      SetState(scsEOF);
      break;
  }
}

void TBaseSourceControl::RestartLoop() {
  const TTimeValue loopIn = fItem->GetEffectiveCuePosition(ptLoopIn);
  if (loopIn > 0)
    fSource->SetPosition(loopIn);
  else
    fSource->Reset();
  fSource->SetVolume(fVolume);
  // Started directly and not through Play, so start time and tick count stay and all rounds of a
  // loop count as one play.
  fSource->Start();
}

}  // namespace skarvel
