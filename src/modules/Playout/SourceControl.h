#pragma once
// TBaseSourceControl: the smallest playing unit of the playout. It plays one
// item through one audio source on one sink, keeps the state of play, hands
// the source the item's cue data with the end-of-file warning and the
// next-item preroll markers, and tells its observers when the item reaches
// its start-next point, its warning, its fade and its end. What plays next
// is its owner's business. Subclasses (OnAirSourceControl.h) pick their
// options and add effects at start, stop and markers.
#include <memory>
#include <vector>

#include "Classes/objects/UpdateObject.h"
#include "Playlist/engine/PlayerInterfaces.h"

namespace skarvel {

// Seconds that end monitoring plays; 10 for an instance that does not say.
TTimeValue PlayoutEndMonDuration(IInstanceData& iInstance);

class TBaseSourceControl : public TUpdateObject, public virtual ISourceControl, public virtual ILevelInfo {
  SKARVEL_CLASS(TBaseSourceControl, TUpdateObject)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("SourceControl").MessageQueue(mqtDefault).ChangeMessage(MSG_SOURCECONTROL_CHANGE);
  }
  // Attaches the source to the sink; a cueable source is rewound and its
  // length written into the item.
  TBaseSourceControl(IInstanceData& iInstance, IAudioSourcePtr iSource, IAudioSinkPtr iSink);
  ~TBaseSourceControl() override;

  // ISourceControl
  IPlaylistItemPtr GetItem() override { return fItem; }
  IAudioSourcePtr GetSource() override { return fSource; }
  ILevelInfoPtr GetLevelInfo() override { return Ref<ILevelInfo>(); }
  bool IsCueable() override { return fIsCueable; }
  bool IsPlaying() override { return fSource->GetIsPlaying(); }
  TTimeValue GetDuration() override { return ReadField(fDuration); }
  TTimeValue GetPosition() override;
  void SetPosition(TTimeValue iValue) override;
  TSourceControlState GetState() override { return ReadField(fState); }
  TSourceControlOptions GetOptions() override { return ReadField(fOptions); }
  void SetOptions(TSourceControlOptions iValue) override;
  TDateTime GetStartTime() override { return ReadField(fStartTime); }
  TTimeValue GetStartPosition() override { return ReadField(fStartPosition); }
  int64_t GetStartTickCount() override { return ReadField(fStartTickCount); }
  float GetVolume() override { return ReadField(fVolume); }
  void SetVolume(float iValue) override;
  TTimeValue GetEOFWarning() override { return ReadField(fEOFWarning); }
  void SetEOFWarning(TTimeValue iValue) override;
  TTimeValue GetFadeDuration() override { return ReadField(fFadeDuration); }
  void SetFadeDuration(TTimeValue iValue) override { WriteField(fFadeDuration, iValue); }
  TTimeValue GetPreroll() override { return ReadField(fPreroll); }
  void SetPreroll(TTimeValue iValue) override { WriteField(fPreroll, iValue); }
  TTimeValue GetNextItemPreroll() override { return ReadField(fNextItemPreroll); }
  void SetNextItemPreroll(TTimeValue iValue) override { WriteField(fNextItemPreroll, iValue); }
  TTimeValue GetPlaybackDuration() override;
  bool IsAfterStartNext() override { return ReadField(fAfterStartNext); }
  bool IsAfterEOFWarning() override;
  void Play() override;
  void Pause() override;
  void Stop() override;
  void FadeOut() override;
  void EndMon(TTimeValue iDuration) override;

  // ILevelInfo: the source's levels, none when it has no level interface.
  std::vector<double> GetLevels() override;

 protected:
  void AfterMessageQueueCreated() override;
  void BeforeDestruction() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

  // Once, at the end of creation, before the cue data is applied.
  virtual void SetDefaultOptions() {}
  // DoStart on the way into playing (from stopped or paused), DoStop on the
  // way out of playing or fading: always in pairs.
  virtual void DoStart() {}
  virtual void DoStop() {}
  // A cue marker the source passed.
  virtual void DoMarker(TCuePositionType iType);

  // Sets the state and marks every change.
  void SetState(TSourceControlState iValue);
  // Posts iType to the observers.
  void Post(TMessageType iType, TVariantArray iData = nullptr, IInterfacePtr iExtData = nullptr);

  // Given at creation, held until destruction.
  const IAudioSourcePtr fSource;
  const IPlaylistItemPtr fItem;
  const bool fIsCueable;

 private:
  enum TEndKind { ekSourceEnd, ekEndOfFade, ekCueOut };
  void ApplyCueData();
  void InternalFadeOut(bool iManual);
  void EndReached(TEndKind iKind);
  void RestartLoop();
  bool LoopsHere();

  ILevelInfoPtr fSourceLevelInfo;
  TSourceControlState fState = scsStopped;
  TSourceControlOptions fOptions;
  TTimeValue fEOFWarning = 0;
  TTimeValue fEOFWarningPosition = 0;
  TTimeValue fDuration = 0;
  TDateTime fStartTime = 0;
  TTimeValue fStartPosition = 0;
  int64_t fStartTickCount = 0;
  float fVolume = 0;
  bool fAfterStartNext = false;
  TTimeValue fFadeDuration = 0;
  TTimeValue fPreroll = 0;
  TTimeValue fNextItemPreroll = 0;
};

}  // namespace skarvel
