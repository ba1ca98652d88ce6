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
};

class TSlaveAudioSource : public TSilenceAudioSource {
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

private:
  IAudioSourcePtr fSlaveSource;
  ILevelInfoPtr fSlaveSourceLevelInfo;
};

}  // namespace skarvel
