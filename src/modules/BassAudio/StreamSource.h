#pragma once
// TBassStreamAudioSource: plays a client stream of stream data (a shared
// network stream, a record input, a test signal). It has no length and no
// position. Until it is attached the engine's no-audio mixer pulls it in real
// time; once attached it stays in the sink's mixer as a live source, pulled
// on while paused, and starting and stopping unpause and fade it in or pause
// and silence it. It can be armed to start on the frame another source of
// the sink ends (without a fade-in), and told a length to play from its
// start, after which the mixer gives no more of it and starts what follows
// it. It can be heard a delay late, ends itself when the connection stays
// lost too long or the input stays silent, and hands the stream's titles to
// the logger.
#include <cstdint>
#include <string>

#include "modules/BassAudio/BassAudioSource.h"
#include "modules/BassAudio/BassTypes.h"

namespace skarvel {

class TBassStreamAudioSource : public TBaseBassAudioSource, public virtual IFollowingAudioSource {
  SKARVEL_CLASS(TBassStreamAudioSource, TBaseBassAudioSource)

public:
  // iTimeout: seconds of lost connection before the source ends (-1: at
  // once, 0: never); iDelay, iFadeIn, iSilenceDetection in seconds (0: off).
  TBassStreamAudioSource(IInstanceData& iInstance, IPlaylistItemPtr iItem, IStreamDataPtr iStreamData, int iTimeout,
                         double iDelay, double iFadeIn, double iSilenceDetection);
  ~TBassStreamAudioSource() override;

  TAudioSourceCapabilities GetCapabilities() override;
  bool IsSilence() { return ReadField(fIsSilence); }
  // Seconds the sink's mixer plays from each start (0: until stopped); taken
  // at the next start or arming.
  void SetPlayLength(double iSeconds) { WriteField(fPlayLength, iSeconds); }
  // Whether it plays in a sink with a length that the mixer has not used up yet.
  bool IsPlayingLength();

  // IFollowingAudioSource: the leader must be a source of this engine in
  // the same sink. A fade-in rises from the first frame heard.
  bool StartAfter(const IAudioSourcePtr& iLeader, TTimeValue iPosition) override;
  void CancelStartAfter() override;
  bool HasStartedAfter() override;

protected:
  void AfterMessageQueueCreated() override;
  void BeforeDestruction() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void DoAttach() override;
  void DoDetach() override;
  void DoStart() override;
  void DoPause() override;
  void DoStop() override;
  std::string DoGetDynamicTitle() override;

  IStreamDataPtr fStreamData;
  int fTimeout;
  double fDelay;
  double fFadeIn;
  double fSilenceDetection;
  bool fIsActive = false;
  bool fTimeoutSent = false;
  TSilenceDetectorState fSilenceDetectorState;
  bool fIsSilence = false;
  uint32_t fSilenceDetectorDSP = 0;
  uint32_t fSilenceSeq = 0;
  IAudioSinkPtr fNoAudioSink;

private:
  // Into the attached sink's mixer again, paused or not, with the length to play.
  bool PlugIn(bool iPaused);
  // Paused and silent again when armed to follow another source.
  void Disarm();
  // The fade-in as the mixer's volume envelope, counted from the first frame
  // heard, so that it rises from the frame the leader starts it on.
  void ArmFadeIn();
  double fPlayLength = 0;
  bool fArmed = false;  // in the sink's mixer at full volume, for a leader to start
};

}  // namespace skarvel
