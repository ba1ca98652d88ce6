#pragma once
// TBaseAudioSource: what every audio source shares whatever makes its sound.
// It holds the item, the options, its own cue data and the generic settings,
// logs the item while it plays, runs the item's start and stop actions, and
// turns the events of its subclasses into messages for its observers. The
// sound itself is the subclasses' business, through the Do* hooks, which all
// run inside the source's update bracket.
#include <cstdint>
#include <memory>
#include <vector>

#include "Classes/messages/MessageRec.h"
#include "Playlist/engine/AudioInterfaces.h"

namespace skarvel {

class ICueDataItem;
using ICueDataItemPtr = std::shared_ptr<ICueDataItem>;
class ILoggingTicket;
using ILoggingTicketPtr = std::shared_ptr<ILoggingTicket>;

// Makes the cue data a source class keeps its markers in (the plain list
// when a class names none).
using TCueDataClass = ICueDataPtr (*)(IInstanceData& iInstance);

class TBaseAudioSource : public TUpdateObject, public virtual IAudioSource {
  SKARVEL_CLASS(TBaseAudioSource, TUpdateObject)

public:
  static void DescribeClass(TClassDescription& d);
  TBaseAudioSource(IInstanceData& iInstance, IPlaylistItemPtr iItem, TCueDataClass iCueDataClass = nullptr);
  ~TBaseAudioSource() override;

  // IAudioSource
  void Attach(const IAudioSinkPtr& iSink) override;
  void Detach() override { Attach(nullptr); }
  IPlaylistItemPtr GetItem() override { return ReadField(fItem); }
  uint8_t GetRegion() override { return ReadField(fRegion); }
  void SetRegion(uint8_t iValue) override { WriteField(fRegion, iValue); }
  TAudioSourceCapabilities GetCapabilities() override { return {}; }
  TAudioSourceOptions GetOptions() override { return ReadField(fOptions); }
  void SetOptions(TAudioSourceOptions iValue) override;
  float GetAmplification() override { return ReadField(fAmplification); }
  void SetAmplification(float iValue) override;
  float GetVolume() override { return ReadField(fVolume); }
  void SetVolume(float iValue) override;
  TTimeValue GetPreroll() override { return ReadField(fPreroll); }
  void SetPreroll(TTimeValue iValue) override;
  TTimeValue GetNextItemPreroll() override { return ReadField(fNextItemPreroll); }
  void SetNextItemPreroll(TTimeValue iValue) override;
  bool GetIsPlaying() override { return ReadField(fIsPlaying); }
  void Start() override;
  void Pause() override;
  void Stop() override;
  void FadeOut(TTimeValue iDuration) override;
  void Reset() override;
  void ChangeDevice(const IPlaybackDevicePtr& iDevice) override;
  void SetCueData(const ICueDataPtr& iValue) override;
  TTimeValue GetDuration() override;
  TTimeValue GetPosition() override;
  void SetPosition(TTimeValue iValue) override;
  float GetPitch() override { return ReadField(fPitch); }
  void SetPitch(float iValue) override;
  float GetTempo() override { return ReadField(fTempo); }
  void SetTempo(float iValue) override;
  void SetVolumeEnvelope(const IEnvelopePtr& iValue) override;
  ILevelInfoPtr GetLevelInfo() override { return nullptr; }
  std::string GetDynamicTitle() override;
  bool IsCueable() override { return GetCapabilities().Contains(ascCueable); }
  bool IsGrowing() override { return ReadField(fIsGrowing); }
  void CueModeOn(TTimeValue) override {}
  void CueModeOff() override {}

  // The source's own cue data (shares the source's lock).
  ICueDataPtr GetCueData() const { return fCueData; }
  IAudioSinkPtr GetAttachedSink() { return ReadField(fAttachedSink); }

protected:
  void AfterMessageQueueCreated() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  // Sends the queued event messages after the change message.
  void NotifyChange() override;

  // The hooks, called inside the source's update bracket.
  virtual void DoAttach() {}
  virtual void DoDetach() {}
  virtual void DoStart() {}
  virtual void DoPause() {}
  virtual void DoStop() {}
  virtual void DoFadeOut(TTimeValue) {}
  // To the item's cue-in when the item is cueable.
  virtual void DoReset();
  // The item reported a change (and once when a library source is set up).
  virtual void DoItemChange() {}
  virtual void DoSetVolume(float) {}
  virtual void DoSetAmplification(float) {}
  virtual void DoSetTempo(float) {}
  virtual void DoSetPitch(float) {}
  virtual void DoSetPreroll(TTimeValue) {}
  virtual void DoSetNextItemPreroll(TTimeValue) {}
  // Stores the options and the effective ones.
  virtual void DoSetOptions(TAudioSourceOptions iValue);
  // The three raise "Source is not cueable".
  virtual TTimeValue DoGetDuration();
  virtual TTimeValue DoGetPosition();
  virtual void DoSetPosition(TTimeValue iValue);
  // Raises "Source does not support dynamic titles.".
  virtual std::string DoGetDynamicTitle();
  virtual void DoSetVolumeEnvelope(const IEnvelopePtr&) {}
  // The end of the audio and the end of a fade-out: stop as Stop does when
  // playing, then tell the observers either way.
  virtual void DoEOF();
  virtual void DoEndOfFade();

  // Playback passed a marker of the cue data: warnings and prerolls go to
  // the observers, a track marker opens a log entry of its own, an action
  // marker runs its actions.
  virtual void CueDataItemReached(const ICueDataItemPtr& iItem);
  // Appends a message for the observers; it leaves when the outermost
  // update bracket ends.
  void QueueMessage(TMessageType iType, TVariantArray iData = nullptr);
  bool HasEffectiveOption(TAudioSourceOption iOption) const { return fEffectiveOptions.Contains(iOption); }

  IPlaylistItemPtr fItem;  // set once, never replaced
  TAudioSourceOptions fOptions;
  TAudioSourceOptions fDisabledOptions;  // switched off for good by a subclass
  TAudioSourceOptions fEffectiveOptions;
  int64_t fStartTime = 0;  // tick count (ms) when playback started
  bool fIsGrowing = false;
  std::vector<TMessageRec> fPendingMessages;
  ICueDataPtr fCueData;
  bool fIsPlaying = false;
  float fVolume = 0;         // dB
  float fAmplification = 0;  // dB
  float fTempo = 0;
  float fPitch = 0;
  TTimeValue fPreroll = 0;
  TTimeValue fNextItemPreroll = 0;
  uint8_t fRegion = 0;
  ILoggingTicketPtr fLoggingTicket;
  ILoggingTicketPtr fCurrentTrackMarkerLoggingTicket;
  IAudioSinkPtr fAttachedSink;

private:
  // Releases the tickets and runs the stop actions.
  void FinishPlayback();
  // Clears the playing flag and calls DoStop when playing.
  void StopPlaying();
  void LogTrackMarker(const ICueDataItemPtr& iItem);
};

}  // namespace skarvel
