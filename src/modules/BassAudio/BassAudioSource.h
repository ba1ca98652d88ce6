#pragma once
// TBaseBassAudioSource: the audio source that plays one channel of the audio
// library, made by a subclass (a file, file data, a client stream of stream
// data, a multi-part stream). It owns the channel, applies volume and
// amplification through one gain effect, fades out by sliding the channel's
// volume, meters the channel, and turns the library's syncs into messages
// handled on its own queue.
//
// Syncs run on the rendering thread: they only hand a small record to the
// engine's event ring (BassEvents.h), whose thread posts the message to the
// source's queue. They read TBassCallbackInfo, which the source writes under
// its lock, as single atomic values.
#include <atomic>
#include <cstdint>
#include <vector>

#include "Playlist/BaseAudioSource.h"
#include "modules/BassAudio/BassEvents.h"
#include "modules/BassAudio/BassInterfaces.h"
#include "modules/BassAudio/BassLevelInfo.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel {

// What every sync procedure of a source gets as its user pointer: one per
// source, embedded in it, so it lives as long as the channel's syncs.
struct TBassCallbackInfo {
  std::atomic<bool> Ready{false};  // the channel is set up
  IInstanceData* Instance = nullptr;
  TBassEvents* Events = nullptr;                 // the instance's event ring, set with Ready
  std::atomic<TMessageHandle> MessageHandle{0};  // the source's queue; 0: none any more
  std::atomic<bool> AutoLoop{false};             // asoLoop is effective
  std::atomic<bool> HasLoopOut{false};           // the item has a loop-out position
  std::atomic<int64_t> LoopStart{0};             // byte position a loop jumps back to
  // Counts the owner's moves of the channel's position (rewinds, seeks): the
  // end message carries the count at the end, so that its handler can tell
  // whether the position still is the end's.
  std::atomic<uint32_t> PositionEpoch{0};
  // The marker syncs act on the fade-out and the cue-out themselves: the
  // owner said it acts on them (TBaseBassCueableSource::SetMarkerActions).
  std::atomic<bool> ActOnFadeOut{false};
  std::atomic<bool> ActOnCueOut{false};
  std::atomic<uint32_t> MarkerFadeMs{0};  // from the fade-out marker to the item's fade end
  // A fade runs or ran to silence (the owner's or a marker's), or the
  // cue-out silenced the channel: no marker starts another; a start clears it.
  std::atomic<bool> Faded{false};
  std::atomic<bool> CueMode{false};  // a snippet repeats for cueing: no marker acts
};

// For sync procedures: hands the message for the source's queue to the event
// ring; nothing once the source's queue is gone. Never blocks or throws.
void PostFromCallback(const TBassCallbackInfo& iInfo, TMessageType iType, int iDataCount = 0,
                      int64_t iData = 0) noexcept;
// A sync that a source cannot do without could not be set: EBassAudio
// "BASS_ChannelSetSync: error <library error text>".
[[noreturn]] void RaiseBassSetSyncError();

class TBaseBassAudioSource : public TBaseAudioSource,
                             public virtual IBassAudioSource,
                             public virtual ILevelInfo {
  SKARVEL_CLASS(TBaseBassAudioSource, TBaseAudioSource)

public:
  // The channel does not exist yet: the subclass creates it and then calls
  // SetupChannel.
  TBaseBassAudioSource(IInstanceData& iInstance, IPlaylistItemPtr iItem, TCueDataClass iCueDataClass = nullptr);
  ~TBaseBassAudioSource() override;

  // IBassAudioSource
  uint32_t GetChannel() override { return ReadField(fChannel); }
  // The source itself: zero levels while it is not playing.
  ILevelInfoPtr GetLevelInfo() override;
  // ILevelInfo
  std::vector<double> GetLevels() override;

  // Stops the channel after a fade reached silence, restores its volume and
  // reports the end of the fade.
  virtual void EndOfFadeCallback();

protected:
  void AfterMessageQueueCreated() override;
  // Once, right after the subclass created fChannel: raises EBassAudio with
  // the library's error when it is 0; sets the end sync, the gain effect and
  // the meter, then applies the item (DoItemChange).
  virtual void SetupChannel();

  void BeforeDestruction() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void DoFadeOut(TTimeValue iDuration) override;
  void DoSetVolume(float iValue) override;
  void DoSetAmplification(float iValue) override;
  // Volume plus amplification, through the gain effect.
  void ApplyGain();
  // Undoes an earlier fade-out or cut, before a start.
  void RestoreFullVolume();
  // Removes the cue syncs and frees the channel; the destruction does it
  // too. Subclasses whose channel reads from a member of theirs call it in
  // their destructor, so that nothing reads the member after it is gone.
  void FreeChannel();

  uint32_t fChannel = 0;
  audio::ChannelInfo fChannelInfo;
  IBassAudioModulePtr fModule;
  TBassLevelInfoPtr fLevelInfo;
  std::vector<double> fNotPlayingLevels;  // one 0 per channel
  uint32_t fEOFSync = 0;
  uint32_t fEOFLoopSync = 0;
  uint32_t fEndOfFadeOutSync = 0;
  TBassCallbackInfo fCallbackInfo;
  uint32_t fAmplificationFX = 0;
  TBassEvents::TWatch fEventsWatch;  // the ring is looked into while syncs may post
};

}  // namespace skarvel
