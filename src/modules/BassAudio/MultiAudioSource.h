#pragma once
// TBassMultiAudioSource: the source of an item made of parts on a time line
// (a container). Its channel is a decoding mixer of its own, (active regions
// + 1) x 2 channels, into which a stream multiplexer feeds the parts; that
// mixer goes into the attached sink without a matrix. To the playout it is
// one cueable source; inside, it logs each part as it starts, runs the
// parts' actions and shows the title of the part that started last.
// Looping restarts the time line at its end.
#include <map>
#include <memory>

#include "Classes/interfaces/LoggerInterfaces.h"
#include "modules/BassAudio/CueableSource.h"
#include "modules/BassAudio/StreamMultiplexer.h"

namespace skarvel {

class TBassMixer;

class TBassMultiAudioSource : public TBaseBassCueableSource, public virtual IMultiAudioSource {
  SKARVEL_CLASS(TBassMultiAudioSource, TBaseBassCueableSource)

public:
  // "BASS_Mixer_StreamCreate: ..." when the mixer cannot be made; the
  // multiplexer's errors otherwise.
  TBassMultiAudioSource(IInstanceData& iInstance, IPlaylistItemPtr iItem, const IMultiPlaylistPtr& iItems,
                        TOrdinalSet iRegions, TAudioPurpose iPurpose, bool iFailsafe);
  ~TBassMultiAudioSource() override;

  TAudioSourceCapabilities GetCapabilities() override;
  bool GetIsPlaying() override { return ReadField(fPluggedIn); }
  TTimeValue FindPreviousOffset(TTimeValue iFrom, TTimeValue iBefore) override;
  TTimeValue FindNextOffset(TTimeValue iFrom, TTimeValue iBefore) override;
  TTimeValue GetItemOffset(int iIndex) override;
  void SyncPlaylist(const IMultiPlaylistPtr& iPlaylist) override;

  TBassStreamMultiplexer& Multiplexer() { return *fMultiplexer; }

protected:
  void AfterMessageQueueCreated() override;
  void BeforeDestruction() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void DoStart() override;
  void DoPause() override;
  void DoStop() override;
  void DoReset() override;
  void DoSetOptions(TAudioSourceOptions iValue) override;
  TTimeValue DoGetDuration() override;
  TTimeValue DoGetPosition() override;
  void DoSetPosition(TTimeValue iValue) override;
  std::string DoGetDynamicTitle() override;
  void DoSetVolumeEnvelope(const IEnvelopePtr&) override {}
  void DoEOF() override;

private:
  void PartStarted(const IPlaylistItemPtr& iItem, uint8_t iRegion);
  void PartStopped(const IPlaylistItemPtr& iItem);
  // The time line restarted at iPosition, playing on when it played.
  void Restart(TTimeValue iPosition);

  std::shared_ptr<TBassMixer> fChannelMixer;
  std::shared_ptr<TBassStreamMultiplexer> fMultiplexer;
  IPlaylistItemPtr fLastStartedItem;
  std::map<IPlaylistItemPtr, ILoggingTicketPtr> fLoggingTickets;
  bool fPluggedIn = false;
  bool fDestroying = false;
};

}  // namespace skarvel
