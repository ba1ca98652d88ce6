/*
 * Turns one client channel of shared stream data into a source that a sink can mix. The channel is
 * created silent and parked in the no-audio mixer; attaching moves it through PlugIn into the
 * sink's mixer. Sound begins either by DoStart alone, which plugs in anew and slides the volume
 * up, or by StartAfter, which arms the paused channel for a leader until DoStart takes over.
 * fIsActive and fArmed are never set together, and with a sink attached each change of fIsActive
 * is matched in its count of active sources.
 */
#include "modules/BassAudio/StreamSource.h"

#include <cmath>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/interfaces/LoggerInterfaces.h"
#include "modules/BassAudio/SilenceSources.h"

namespace skarvel {

TBassStreamAudioSource::TBassStreamAudioSource(IInstanceData& iInstance, IPlaylistItemPtr iItem,
                                               IStreamDataPtr iStreamData, int iTimeout, double iDelay,
                                               double iFadeIn, double iSilenceDetection)
    : TBaseBassAudioSource(iInstance, std::move(iItem)),
      fStreamData(std::move(iStreamData)),
      fTimeout(iTimeout),
      fDelay(iDelay),
      fFadeIn(iFadeIn),
      fSilenceDetection(iSilenceDetection) {
  fChannel = fStreamData->CreateClientStream();
  if (fChannel != 0) {
    fLevelInfo = std::make_shared<TBassLevelInfo>(iInstance, fChannel, -999);
    // Silent until started.
    audio::ChannelSetAttribute(fChannel, audio::ATTRIB_VOL, 0.0f);
    // With no dry signal, no feedback and full wet signal the echo effect leaves a single copy of
    // the sound, fDelay seconds late.
    if (fDelay > 0) {
      const uint32_t echo = audio::ChannelSetFX(fChannel, audio::FX_ECHO4, 0);
      CheckBassCall("BASS_ChannelSetFX", echo != 0);
      audio::FXEcho4Param param;
      param.fDryMix = 0.0f;
      param.fWetMix = 1.0f;
      param.fFeedback = 0.0f;
      param.fDelay = static_cast<float>(fDelay);
      param.bStereo = false;
      param.lChannel = audio::FX_CHANALL;
      CheckBassCall("BASS_FXSetParameters", audio::FXSetParameters(echo, &param));
    }
    // Pulled in real time, unheard, until a sink takes it.
    fNoAudioSink = fModule->GetNoAudioMixer();
    if (fNoAudioSink) audio::MixerStreamAddChannel(fNoAudioSink->GetHandle(), fChannel, 0);
  }
  SetupChannel();
}

TBassStreamAudioSource::~TBassStreamAudioSource() = default;

void TBassStreamAudioSource::AfterMessageQueueCreated() {
  TBaseBassAudioSource::AfterMessageQueueCreated();
  if (MessageQueue()) MessageQueue()->BeginObserve(fStreamData);
}

// Stops first, so that the silence detector and the sink's count are undone while the channel
// still exists, then takes the channel out of its mixer before handing it back to the stream data.
void TBassStreamAudioSource::BeforeDestruction() {
  {
    TUpdateScope update(*this);
    if (fIsActive) Stop();
    update.End();
  }
  if (fChannel != 0) {
    audio::MixerChannelRemove(fChannel);
    fStreamData->FreeClientStream(fChannel);
    fChannel = 0;
  }
  TBaseBassAudioSource::BeforeDestruction();
}

TAudioSourceCapabilities TBassStreamAudioSource::GetCapabilities() {
  if (fStreamData->HasDynamicTitle()) return {ascDynamicTitle};
  return {};
}

std::string TBassStreamAudioSource::DoGetDynamicTitle() { return fStreamData->GetDynamicTitle(); }

// Needs an attached sink. The channel first leaves the mixer it is in, the no-audio one or the
// sink's own, because it can be in one mixer at a time.
bool TBassStreamAudioSource::PlugIn(bool iPaused) {
  audio::MixerChannelRemove(fChannel);
  std::vector<float> matrix;
  uint32_t flags = 0;
  GetSourceMixMatrix(*fAttachedSink, fChannel, 0, matrix, flags);
  const uint32_t mixer = fAttachedSink->GetHandle();
  // Counted in bytes of the mixer's format, not the channel's: 10 seconds in a 48000 Hz stereo
  // float mixer are 10 * 48000 * 2 * 4 = 3840000 bytes. Zero sets no limit.
  const audio::QWORD length = fPlayLength > 0 ? audio::ChannelSeconds2Bytes(mixer, fPlayLength) : 0;
  // Paused until the matrix is set, so that no sample is mixed without it.
  const bool added = audio::MixerStreamAddChannelEx(
      mixer, fChannel, flags | audio::MIXER_CHAN_LIVE | audio::MIXER_CHAN_PAUSE, 0, length);
  if (added && flags == audio::MIXER_CHAN_MATRIX) audio::MixerChannelSetMatrix(fChannel, matrix.data());
  if (added && !iPaused) audio::MixerChannelFlags(fChannel, 0, audio::MIXER_CHAN_PAUSE);
  return added;
}

// Does nothing unless armed, so DoDetach, DoPause and CancelStartAfter can call it whatever the
// state.
void TBassStreamAudioSource::Disarm() {
  if (!fArmed) return;
  fArmed = false;
  // Setting the pause takes the start after the leader back.
  audio::MixerChannelFlags(fChannel, audio::MIXER_CHAN_PAUSE, audio::MIXER_CHAN_PAUSE);
  audio::ChannelSetAttribute(fChannel, audio::ATTRIB_VOL, 0.0f);
  if (fFadeIn > 0) audio::MixerChannelSetEnvelope(fChannel, audio::MIXER_ENV_VOL, nullptr, 0);
}

void TBassStreamAudioSource::ArmFadeIn() {
  const audio::QWORD length = audio::ChannelSeconds2Bytes(fChannel, fFadeIn);
  // A failed conversion returns all ones; the source then stays armed without an envelope and
  // comes in at full volume.
  if (length == ~audio::QWORD{0}) return;
  const audio::MixerNode nodes[] = {{0, 0.0f}, {length, 1.0f}};
  audio::MixerChannelSetEnvelope(fChannel, audio::MIXER_ENV_VOL, nodes, 2);
  // From the first frame the mixer hears, not from where the live stream is.
  audio::MixerChannelSetEnvelopePos(fChannel, audio::MIXER_ENV_VOL, 0);
}

void TBassStreamAudioSource::DoAttach() {
  fArmed = false;
  PlugIn(!fIsActive);
  if (fIsActive) fAttachedSink->IncActiveSourceCount(1);
}

// Leaves fIsActive as it is, so a source detached while playing is unpaused and counted again by
// the next DoAttach.
void TBassStreamAudioSource::DoDetach() {
  if (fIsActive) fAttachedSink->DecActiveSourceCount(1);
  Disarm();
  audio::MixerChannelRemove(fChannel);
}

// Plugs the channel in at the first call and only links it anew at later ones while armed. The
// answer is false without a usable leader, sink or channel, and for a source already active. An
// armed source does not count as active until DoStart.
bool TBassStreamAudioSource::StartAfter(const IAudioSourcePtr& iLeader, TTimeValue iPosition) {
  // The leader's channel is read before this source's lock is taken.
  const uint32_t leader = FollowedChannel(iLeader, iPosition);
  if (leader == 0) return false;
  TUpdateScope update(*this);
  bool armed = false;
  if (!fIsActive && fAttachedSink && fChannel != 0) {
    if (!fArmed) {
      // Unheard while paused; heard whole from the leader's frame on.
      audio::ChannelSetAttribute(fChannel, audio::ATTRIB_VOL, 1.0f);
      fArmed = PlugIn(true);
      if (fArmed && fFadeIn > 0) ArmFadeIn();
    }
    armed = fArmed && StartChannelAfter(fChannel, leader, iPosition);
    // A refused link must not leave the channel waiting at full volume.
    if (fArmed && !armed) Disarm();
  }
  update.End();
  return armed;
}

// A false answer about the used length can also mean that the call failed, so the error code is
// read right after it, before another library call replaces it.
bool TBassStreamAudioSource::IsPlayingLength() {
  TReadScope read(*this);
  return fIsActive && fAttachedSink && fPlayLength > 0 && !audio::MixerChannelLengthUsed(fChannel) &&
         audio::ErrorGetCode() == audio::ERROR_OK;
}

void TBassStreamAudioSource::CancelStartAfter() {
  TUpdateScope update(*this);
  Disarm();
  update.End();
}

bool TBassStreamAudioSource::HasStartedAfter() {
  TReadScope read(*this);
  return fArmed && audio::MixerChannelStartedAfter(fChannel);
}

void TBassStreamAudioSource::DoStart() {
  // A second start would raise the sink's count twice against a single decrease in DoPause.
  if (fIsActive) return;
  fTimeoutSent = false;
  if (fSilenceDetection > 0) {
    // Each start gets its own number, which the alarm brings back. An alarm from start 1 that is
    // handled after start 2 carries 1, differs from fSilenceSeq and is ignored.
    ++fSilenceSeq;
    fSilenceDetectorState.Instance = &Instance();
    fSilenceDetectorState.ThresholdLevel = static_cast<float>(fModule->GetSilenceDetectionThreshold());
    fSilenceDetectorState.AlarmParameter = static_cast<int64_t>(fSilenceSeq);
    fSilenceDetectorState.AlarmDuration = fSilenceDetection;
    fSilenceDetectorState.AlarmMessageHandle = GetMessageHandle();
    fSilenceDetectorDSP = InstallSilenceDetector(Instance(), fChannel, fSilenceDetectorState, 0);
  }
  if (fArmed) {
    // At full volume already, and sounding when its leader got there first.
    fArmed = false;
    // Starts it now if the leader has not got there yet. PlugIn is left out here, as it would
    // restart the length already running.
    audio::MixerChannelFlags(fChannel, 0, audio::MIXER_CHAN_PAUSE);
  } else {
    audio::ChannelSlideAttribute(fChannel, audio::ATTRIB_VOL, 1.0f,
                                 static_cast<audio::DWORD>(std::llround(fFadeIn * 1000)));
    // Plugged in anew: its length counts from now.
    if (fAttachedSink) PlugIn(false);
  }
  if (fAttachedSink) fAttachedSink->IncActiveSourceCount(1);
  fIsActive = true;
}

void TBassStreamAudioSource::DoPause() {
  // Comes before the check of fIsActive: an armed source is not active and would otherwise keep
  // waiting for its leader.
  Disarm();
  if (!fIsActive) return;
  if (fSilenceDetectorDSP != 0) {
    audio::ChannelRemoveDSP(fChannel, fSilenceDetectorDSP);
    fSilenceDetectorDSP = 0;
  }
  if (fAttachedSink) audio::MixerChannelFlags(fChannel, audio::MIXER_CHAN_PAUSE, audio::MIXER_CHAN_PAUSE);
  // Ends a fade-in under way.
  audio::ChannelSlideAttribute(fChannel, audio::ATTRIB_VOL, 0.0f, 0);
  audio::ChannelSetAttribute(fChannel, audio::ATTRIB_VOL, 0.0f);
  if (fAttachedSink) fAttachedSink->DecActiveSourceCount(1);
  fIsActive = false;
}

void TBassStreamAudioSource::DoStop() { DoPause(); }

void TBassStreamAudioSource::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseBassAudioSource::DoProcessMessage(iMessage);
  switch (iMessage.MessageType) {
    case MSG_STREAMDATA_CONNECTIONLOST:
      if (fTimeoutSent) break;
      // A timeout of 30 needs a reported value of at least 30000. With -1 the first message ends
      // the source, and 0 meets neither condition.
      if (fTimeout == -1 ||
          (fTimeout > 0 && iMessage.Data && !iMessage.Data->empty() &&
           (*iMessage.Data)[0].AsInt64() >= static_cast<int64_t>(fTimeout) * 1000)) {
        DoEOF();
        fTimeoutSent = true;
      }
      break;
    case MSG_STREAMDATA_SONGTITLE:
      if (fIsPlaying && fLoggingTicket && iMessage.Data && !iMessage.Data->empty())
        fLoggingTicket->SetCurrentTitle((*iMessage.Data)[0].AsString());
      break;
    case MSG_SILENCE_ALARM:
      if (iMessage.Data && !iMessage.Data->empty() &&
          (*iMessage.Data)[0].AsInt64() == static_cast<int64_t>(fSilenceSeq)) {
        fIsSilence = true;
        if (fIsPlaying) DoEOF();
      }
      break;
    case MSG_SILENCE_OK: fIsSilence = false; break;
    default: break;
  }
}

}  // namespace skarvel
