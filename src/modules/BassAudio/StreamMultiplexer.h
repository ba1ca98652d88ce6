#pragma once
// TBassStreamMultiplexer: a time line of playlist items played as one
// signal. Every item of the wanted regions gets a decoding channel that is
// scheduled into the mixer at the item's offset, cut to its cue-in and
// play-until positions, faded in and out by a volume envelope and routed to
// the item's region. Position syncs report each item's start and stop on the
// object's queue ("Audio" dispatch thread); the time line restarts from any
// position with ResetAllChannels.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Classes/core/Enums.h"
#include "Classes/objects/UpdateObject.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "modules/BassAudio/BassAudioSource.h"

namespace skarvel {

class IStream;

class TBassStreamMultiplexer : public TUpdateObject {
  SKARVEL_CLASS(TBassStreamMultiplexer, TUpdateObject)

public:
  static void DescribeClass(TClassDescription& d) { d.MessageQueue(mqtAudio); }

  struct TItemInfo {
    IPlaylistItemPtr Item;
    double Offset = 0, Duration = 0, CueIn = 0, FadeIn = 0, FadeOut = 0, CueOut = 0, PlayUntil = 0;
    std::shared_ptr<IStream> Stream;
    uint32_t Channel = 0;  // 0: the item's region is not wanted
    uint8_t Region = 0;
    int ChannelCount = 0;
    bool HasEnvelope = false;
    uint32_t StartSync = 0, StopSync = 0, EOFSync = 0;
    bool Playing = false;
    bool PlayingWhenPaused = false;
  };
  using TItemStartedEvent = std::function<void(const IPlaylistItemPtr& iItem, uint8_t iRegion)>;
  using TItemStoppedEvent = std::function<void(const IPlaylistItemPtr& iItem)>;

  // "Playlist must not be empty." for an empty time line; "Cannot handle item
  // "%s": %s" for an item that cannot be opened, unless iFailsafe plays
  // silence of its duration in its place.
  TBassStreamMultiplexer(IInstanceData& iInstance, IAudioSinkPtr iMixer, const IMultiPlaylistPtr& iItems,
                         TOrdinalSet iRegions, TAudioPurpose iPurpose, bool iFailsafe, IMutexPtr iSharedLock);
  ~TBassStreamMultiplexer() override;

  // Offsets and cue positions again from the list, without reopening.
  void SyncInfo(const IMultiPlaylistPtr& iPlaylist);
  // Restarts the time line at iNewStartPos seconds.
  void ResetAllChannels(double iNewStartPos);
  void PlaybackStarted();
  void PlaybackPaused();

  TItemInfo GetItemInfo(int iIndex);
  int GetItemCount() { return static_cast<int>(ReadField(fInfo).size()); }
  double GetDuration() { return ReadField(fDuration); }
  double GetStartPosition() { return ReadField(fStartPosTV); }
  uint64_t GetStartChannelPos() { return ReadField(fStartChannelPos); }
  bool GetEnded() { return ReadField(fEnded); }
  // Called with the object's lock held, on the thread that handles the sync.
  void SetOnItemStarted(TItemStartedEvent iEvent) { fOnItemStarted = std::move(iEvent); }
  void SetOnItemStopped(TItemStoppedEvent iEvent) { fOnItemStopped = std::move(iEvent); }

protected:
  void AfterMessageQueueCreated() override;
  void BeforeDestruction() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  void OpenItem(TItemInfo& ioInfo, const IMultiPlaylistItemMetadataPtr& iMetadata, TAudioPurpose iPurpose,
                bool iFailsafe);
  void Schedule(TItemInfo& ioInfo);
  void ApplyEnvelope(TItemInfo& ioInfo);
  void StartRecord(TItemInfo& ioInfo);
  void StopRecord(TItemInfo& ioInfo);
  void FreeRecords();

  IAudioSinkPtr fMixer;
  uint32_t fMixerChannel = 0;
  TOrdinalSet fRegions;
  std::vector<TItemInfo> fInfo;
  std::vector<IObservablePtr> fObserved;  // file data, observed once the queue exists
  double fDuration = 0;
  double fStartPosTV = 0;
  uint64_t fStartChannelPos = 0;
  uint32_t fEndSync = 0;
  bool fEnded = false;
  bool fPaused = false;
  bool fDestroying = false;
  TBassCallbackInfo fCallbackInfo;
  TBassEvents::TWatch fEventsWatch;
  TItemStartedEvent fOnItemStarted;
  TItemStoppedEvent fOnItemStopped;
};

}  // namespace skarvel
