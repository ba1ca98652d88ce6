#pragma once
// Sources without a channel of their own. TSilenceAudioSource plays nothing
// for a fixed duration: its "SilenceAudioThread" advances the position on the
// clock while it plays and reports markers, cue data, the end of a fade and
// the end as a library source does. TSlaveAudioSource keeps that clock and
// drives another source with every operation, ending it when the duration
// runs out (stream and live-feed items of a given length).
#include <memory>

#include "Classes/core/SimpleThread.h"
#include "Playlist/BaseAudioSource.h"
#include "Playlist/engine/AudioInterfaces.h"

namespace skarvel {

class TSilenceAudioSource : public TBaseAudioSource, public virtual ILevelInfo {
  SKARVEL_CLASS(TSilenceAudioSource, TBaseAudioSource)

public:
  TSilenceAudioSource(IInstanceData& iInstance, IPlaylistItemPtr iItem, TTimeValue iDuration);
  ~TSilenceAudioSource() override;

  TAudioSourceCapabilities GetCapabilities() override { return {ascCueable}; }
  // One channel at 0.
  std::vector<double> GetLevels() override { return {0.0}; }

protected:
  void AfterMessageQueueCreated() override;
  void BeforeDestruction() override;
  void DoStart() override;
  void DoFadeOut(TTimeValue iDuration) override;
  TTimeValue DoGetDuration() override { return fDuration; }
  TTimeValue DoGetPosition() override { return fPosition; }
  void DoSetPosition(TTimeValue iValue) override;
  void DoItemChange() override;

  TTimeValue fDuration;
  TTimeValue fPosition = 0;
  TTimeValue fLastPosition = -1.0;  // position at the previous clock step; < 0: none yet
  int64_t fVirtualStartTime = 0;    // tick (ms) at which position 0 would have been
  TTimeValue fFadeEnd = -1.0;       // < 0: no fade running

private:
  void ClockStep();
  std::unique_ptr<TSimpleThread> fThread;

protected:
  // Whether the end that the clock reached waits for the sound: a slave
  // that the mixer ends itself on its frame.
  virtual bool EndWaitsForSound() { return false; }
};

// A slave that can be armed to follow another source (a stream) makes its
// master followable too: armed, the slave plays the master's duration from
// the leader's frame on, and a source armed to follow the master starts on
// the frame the slave's duration ends.
class TSlaveAudioSource : public TSilenceAudioSource, public virtual IFollowingAudioSource {
  SKARVEL_CLASS(TSlaveAudioSource, TSilenceAudioSource)

public:
  // With iDisableLoggingAndActionLists the slave logs and runs the actions,
  // this source never does.
  TSlaveAudioSource(IInstanceData& iInstance, IPlaylistItemPtr iItem, TTimeValue iDuration, IAudioSourcePtr iSlave,
                    bool iDisableLoggingAndActionLists);
  ~TSlaveAudioSource() override;

  TAudioSourceCapabilities GetCapabilities() override;
  ILevelInfoPtr GetLevelInfo() override { return fSlaveSourceLevelInfo; }
  IAudioSourcePtr GetSlave() const { return fSlaveSource; }

  bool StartAfter(const IAudioSourcePtr& iLeader, TTimeValue iPosition) override;
  void CancelStartAfter() override;
  bool HasStartedAfter() override;

protected:
  void AfterMessageQueueCreated() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void DoAttach() override;
  void DoDetach() override;
  void DoStart() override;
  void DoPause() override;
  void DoStop() override;
  void DoFadeOut(TTimeValue iDuration) override;
  void DoSetVolume(float iValue) override;
  void DoSetAmplification(float iValue) override;
  void DoSetPosition(TTimeValue iValue) override;
  void DoSetOptions(TAudioSourceOptions iValue) override;
  std::string DoGetDynamicTitle() override;
  void DoEOF() override;
  void DoEndOfFade() override;
  bool EndWaitsForSound() override;

private:
  // Tells a stream slave what is left of the duration to play from its start.
  void PassPlayLength();
  IAudioSourcePtr fSlaveSource;
  ILevelInfoPtr fSlaveSourceLevelInfo;
};

// The channel whose frame a follower of iLeader waits for: an engine
// source's own, or, for its end only (iPosition below 0), the slave's of a
// slave source; 0 when there is none.
uint32_t FollowedChannel(const IAudioSourcePtr& iLeader, TTimeValue iPosition);
// Arms the mixer to start iChannel when iLeader reaches iPosition seconds
// (below 0: its end).
bool StartChannelAfter(uint32_t iChannel, uint32_t iLeader, TTimeValue iPosition);

}  // namespace skarvel
