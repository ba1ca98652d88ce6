/*
 * Plays time instead of sound: a thread derives the position from the system tick count and
 * reports whatever lies between two steps. A slave source adds another source to that clock and
 * hands it each start, stop, seek and volume change, so that the clock decides when it ends. The
 * slave can still end first, which arrives as a message, or hold the end back briefly while its
 * last frames are mixed. The free functions at the end link the start of one mixer channel to a
 * position or the end of another.
 */
#include "modules/BassAudio/SilenceSources.h"

#include <algorithm>
#include <cmath>

#include "Classes/messages/MessageQueue.h"
#include "Playlist/CueDataInterfaces.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/BassAudio/BassInterfaces.h"
#include "modules/BassAudio/StreamSource.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel {

namespace {
constexpr int64_t kSilenceClockStepMs = 5;
// The longest time that the clock waits past its due end for a slave that is still sounding; after
// that it ends the slave regardless.
constexpr int64_t kEndWaitMs = 500;

int64_t SilenceSecondsToMs(TTimeValue iSeconds) { return std::llround(iSeconds * 1000); }
}  // namespace

// ---------------------------------------------------------------- TSilenceAudioSource

TSilenceAudioSource::TSilenceAudioSource(IInstanceData& iInstance, IPlaylistItemPtr iItem, TTimeValue iDuration)
    : TBaseAudioSource(iInstance, std::move(iItem)), fDuration(iDuration) {}

TSilenceAudioSource::~TSilenceAudioSource() = default;

void TSilenceAudioSource::AfterMessageQueueCreated() {
  TBaseAudioSource::AfterMessageQueueCreated();
  // Started once the object is whole: the clock calls hooks of subclasses.
  fThread = std::make_unique<TSimpleThread>(
      true,
      [this] {
        // Not through fThread: it is cleared before the thread is joined.
        TSimpleThread& self = *TSimpleThread::Current();
        while (!self.Terminated() && !IsDeleting()) {
          try {
            // An exception costs only this step. fLastPosition is written at the end of a step, so
            // the next one starts from the same earlier position and skips no interval.
            ClockStep();
          } catch (...) {
            ReportDroppedException(&Instance(), "SilenceAudioThread");
          }
          // A late wake-up does not add up to drift, because each step works out the position from
          // the tick count and not from the number of steps.
          self.WaitForEvent(kSilenceClockStepMs);
        }
      },
      "SilenceAudioThread");
  fThread->Start();
}

// The order matters: the deleting flag makes the loop and a step under way do nothing more, then
// the thread is ended, and only then does the base class take down what ClockStep uses.
void TSilenceAudioSource::BeforeDestruction() {
  SetDeleting();
  fThread.reset();
  TBaseAudioSource::BeforeDestruction();
}

void TSilenceAudioSource::ClockStep() {
  TUpdateScope update(*this);
  if (fIsPlaying && !IsDeleting()) {
    const int64_t now = TickCount64();
    // Started at tick 10000 from position 2.5, the virtual start is 7500, so tick 10005 gives
    // 2.505 seconds.
    fPosition = static_cast<double>(now - fVirtualStartTime) / 1000.0;
    // Without a previous position there is no interval to search, so the first step only records
    // where it is. The interval excludes its start and includes its end: with steps at 1.995,
    // 2.000 and 2.005, a marker at 2.0 is reported by the second step and not again by the third.
    if (fLastPosition >= 0) {
      if (fItem) {
        for (int t = ptCueIn; t <= ptAnchor; ++t) {
          const TTimeValue p = fItem->GetEffectiveCuePosition(static_cast<TCuePositionType>(t));
          if (fLastPosition < p && p <= fPosition) QueueMessage(MSG_AUDIOSOURCE_MARKER, MakeVariantArray({t}));
        }
      }
      for (const auto& entry : fCueData->ToArray()) {
        auto item = std::dynamic_pointer_cast<ICueDataItem>(entry);
        if (!item) continue;
        const TTimeValue p = item->GetPosition();
        if (fLastPosition < p && p <= fPosition) CueDataItemReached(item);
      }
    }
    if (fFadeEnd >= 0 && fFadeEnd < fPosition) DoEndOfFade();
    // The mixer may be a little behind the clock: a slave that ends on its
    // frame is waited for, a while.
    const int64_t due = fVirtualStartTime + SilenceSecondsToMs(fDuration);
    // With a virtual start of 7500 and a duration of 180 seconds the end is due at tick 187500. A
    // slave still playing its length can delay it up to tick 188000; from 188001 on it ends
    // anyway. The position is then set back to the duration, since the clock has run past it.
    if (due < now && (now - due > kEndWaitMs || !EndWaitsForSound())) {
      fPosition = fDuration;
      DoEOF();
    }
    fLastPosition = fPosition;
  }
  update.End();
}

// Counting back from the current position lets a paused or repositioned source go on from there. A
// fade end left from earlier play is dropped, or it would end the new run at once.
void TSilenceAudioSource::DoStart() {
  fVirtualStartTime = TickCount64() - SilenceSecondsToMs(fPosition);
  fFadeEnd = -1.0;
}

void TSilenceAudioSource::DoFadeOut(TTimeValue iDuration) { fFadeEnd = fPosition + iDuration; }

// Moving fLastPosition along keeps a jump from reporting the markers it skips. A source that is
// not playing needs no new virtual start here, because DoStart computes it.
void TSilenceAudioSource::DoSetPosition(TTimeValue iValue) {
  fPosition = iValue;
  fLastPosition = iValue;
  if (fIsPlaying) fVirtualStartTime = TickCount64() - SilenceSecondsToMs(iValue);
}

// An item's own duration replaces the one given to the constructor; without an item the old value
// stays.
void TSilenceAudioSource::DoItemChange() {
  if (fItem) fDuration = fItem->GetDuration();
}

// ---------------------------------------------------------------- TSlaveAudioSource

TSlaveAudioSource::TSlaveAudioSource(IInstanceData& iInstance, IPlaylistItemPtr iItem, TTimeValue iDuration,
                                     IAudioSourcePtr iSlave, bool iDisableLoggingAndActionLists)
    : TSilenceAudioSource(iInstance, std::move(iItem), iDuration),
      fSlaveSource(std::move(iSlave)),
      fSlaveSourceLevelInfo(fSlaveSource->GetLevelInfo()) {
  if (iDisableLoggingAndActionLists) fDisabledOptions = {asoLogging, asoWorkActionLists};
}

TSlaveAudioSource::~TSlaveAudioSource() { fSlaveSourceLevelInfo.reset(); }

// Observing needs the message queue, so it cannot begin in the constructor. It brings the slave's
// end message to DoProcessMessage.
void TSlaveAudioSource::AfterMessageQueueCreated() {
  TSilenceAudioSource::AfterMessageQueueCreated();
  if (MessageQueue()) MessageQueue()->BeginObserve(fSlaveSource);
}

// Cueable whatever the slave can do, since the position belongs to the clock; DoSetPosition passes
// a seek on only to a slave that supports it.
TAudioSourceCapabilities TSlaveAudioSource::GetCapabilities() {
  TAudioSourceCapabilities result{ascCueable};
  if (fSlaveSource->GetCapabilities().Contains(ascDynamicTitle)) result.Include(ascDynamicTitle);
  return result;
}

void TSlaveAudioSource::DoProcessMessage(const TMessageRec& iMessage) {
  TSilenceAudioSource::DoProcessMessage(iMessage);
  // The slave ended by itself (a stream lost for longer than its timeout).
  if (iMessage.MessageType == MSG_AUDIOSOURCE_EOF && iMessage.Sender == fSlaveSource->GetObjectID()) DoEOF();
}

void TSlaveAudioSource::DoAttach() { fSlaveSource->Attach(fAttachedSink); }
void TSlaveAudioSource::DoDetach() { fSlaveSource->Detach(); }

// With a duration of 30 and a position of 12 the stream gets 18 seconds. At or past the end it
// gets 0.001, so the length stays above zero. Other kinds of slave are limited by the clock alone.
void TSlaveAudioSource::PassPlayLength() {
  if (auto stream = std::dynamic_pointer_cast<TBassStreamAudioSource>(fSlaveSource))
    stream->SetPlayLength(std::max(fDuration - fPosition, 0.001));
}

// The stream must know its length before it starts, and the length depends on the position from
// which the clock starts.
void TSlaveAudioSource::DoStart() {
  TSilenceAudioSource::DoStart();
  PassPlayLength();
  fSlaveSource->Start();
}

// Arms only the slave; the clock here begins with DoStart. False means that the slave cannot
// follow or that this source already plays. The read lock is given up before the slave is called.
bool TSlaveAudioSource::StartAfter(const IAudioSourcePtr& iLeader, TTimeValue iPosition) {
  auto following = std::dynamic_pointer_cast<IFollowingAudioSource>(fSlaveSource);
  if (!following) return false;
  {
    TReadScope read(*this);
    if (fIsPlaying) return false;
    PassPlayLength();
  }
  return following->StartAfter(iLeader, iPosition);
}

void TSlaveAudioSource::CancelStartAfter() {
  if (auto following = std::dynamic_pointer_cast<IFollowingAudioSource>(fSlaveSource)) following->CancelStartAfter();
}

bool TSlaveAudioSource::HasStartedAfter() {
  auto following = std::dynamic_pointer_cast<IFollowingAudioSource>(fSlaveSource);
  return following && following->HasStartedAfter();
}

bool TSlaveAudioSource::EndWaitsForSound() {
  auto stream = std::dynamic_pointer_cast<TBassStreamAudioSource>(fSlaveSource);
  return stream && stream->IsPlayingLength();
}

uint32_t FollowedChannel(const IAudioSourcePtr& iLeader, TTimeValue iPosition) {
  if (auto bass = std::dynamic_pointer_cast<IBassAudioSource>(iLeader)) return bass->GetChannel();
  // A slave's channel has a time line of its own: only its end is the master's.
  if (auto slave = std::dynamic_pointer_cast<TSlaveAudioSource>(iLeader); slave && iPosition < 0)
    if (auto bass = std::dynamic_pointer_cast<IBassAudioSource>(slave->GetSlave())) return bass->GetChannel();
  return 0;
}

void TSlaveAudioSource::DoPause() { fSlaveSource->Pause(); }
void TSlaveAudioSource::DoStop() { fSlaveSource->Stop(); }

// Both fade over the same time: the slave makes it audible, while the clock notices its end and
// stops the slave in DoEndOfFade.
void TSlaveAudioSource::DoFadeOut(TTimeValue iDuration) {
  TSilenceAudioSource::DoFadeOut(iDuration);
  fSlaveSource->FadeOut(iDuration);
}

void TSlaveAudioSource::DoSetVolume(float iValue) { fSlaveSource->SetVolume(iValue); }
void TSlaveAudioSource::DoSetAmplification(float iValue) { fSlaveSource->SetAmplification(iValue); }

void TSlaveAudioSource::DoSetPosition(TTimeValue iValue) {
  TSilenceAudioSource::DoSetPosition(iValue);
  if (fSlaveSource->IsCueable()) fSlaveSource->SetPosition(iValue);
}

// Looping is withheld from the slave because the end of play is decided here.
void TSlaveAudioSource::DoSetOptions(TAudioSourceOptions iValue) {
  TSilenceAudioSource::DoSetOptions(iValue);
  fSlaveSource->SetOptions(iValue - TAudioSourceOptions{asoLoop});
}

std::string TSlaveAudioSource::DoGetDynamicTitle() { return fSlaveSource->GetDynamicTitle(); }

// Reached from the clock or from the slave's own end message; either way the slave is stopped
// before the end is handled as for any source.
void TSlaveAudioSource::DoEOF() {
  fSlaveSource->Stop();
  TSilenceAudioSource::DoEOF();
}

void TSlaveAudioSource::DoEndOfFade() {
  fSlaveSource->Stop();
  TSilenceAudioSource::DoEndOfFade();
}

bool StartChannelAfter(uint32_t iChannel, uint32_t iLeader, TTimeValue iPosition) {
  // All bits set stands for the leader's end, but the library also returns it when a conversion
  // fails. A failed conversion is therefore refused below, or the channel would be armed for the
  // end instead of the wanted position. For a 48 kHz stereo float leader, 2 seconds become 768000
  // bytes.
  const audio::QWORD at = iPosition < 0 ? ~audio::QWORD{0} : audio::ChannelSeconds2Bytes(iLeader, iPosition);
  return (iPosition < 0 || at != ~audio::QWORD{0}) && audio::MixerChannelStartAfter(iChannel, iLeader, at);
}

}  // namespace skarvel
