#pragma once
// TBassStreamAudioSource: plays a client stream of stream data (a shared
// network stream, a record input, a test signal). It has no length and no
// position. Until it is attached the engine's no-audio mixer pulls it in real
// time; once attached it stays in the sink's mixer, and starting and stopping
// only fade it in or silence it. It can be heard a delay late, ends itself
// when the connection stays lost too long or the input stays silent, and
// hands the stream's titles to the logger.
#include <cstdint>
#include <string>

#include "modules/BassAudio/BassAudioSource.h"
#include "modules/BassAudio/BassTypes.h"

namespace skarvel {

class TBassStreamAudioSource : public TBaseBassAudioSource {
  SKARVEL_CLASS(TBassStreamAudioSource, TBaseBassAudioSource)

public:
  // iTimeout: seconds of lost connection before the source ends (-1: at
  // once, 0: never); iDelay, iFadeIn, iSilenceDetection in seconds (0: off).
  TBassStreamAudioSource(IInstanceData& iInstance, IPlaylistItemPtr iItem, IStreamDataPtr iStreamData, int iTimeout,
                         double iDelay, double iFadeIn, double iSilenceDetection);
  ~TBassStreamAudioSource() override;

  TAudioSourceCapabilities GetCapabilities() override;
  bool IsSilence() { return ReadField(fIsSilence); }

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
};

}  // namespace skarvel
