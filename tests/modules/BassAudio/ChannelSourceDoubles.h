#pragma once
// A library channel source over a decoding stream that the test makes: it
// plugs the channel into the attached sink's mixer while it plays, and keeps
// its markers in the cue data of library sources. What the source base does
// with the channel is what the tests look at.
#include "modules/BassAudio/BassAudioSource.h"
#include "modules/BassAudio/BassCueData.h"

namespace skarvel::test {

class TTestChannelSource : public TBaseBassAudioSource {
  SKARVEL_CLASS(TTestChannelSource, TBaseBassAudioSource)

public:
  // Takes over iChannel (0: the creation failed).
  TTestChannelSource(IInstanceData& iInstance, IPlaylistItemPtr iItem, uint32_t iChannel)
      : TBaseBassAudioSource(iInstance, std::move(iItem), CreateBassCueData) {
    fChannel = iChannel;
    SetupChannel();
    auto cueData = std::dynamic_pointer_cast<IBassCueData>(fCueData);
    cueData->SetChannel(fChannel);
    cueData->SetCallbackInfo(&fCallbackInfo);
  }
  // Looping on without a loop-out, as a cueable source sets it.
  void SetAutoLoop(bool iValue) { fCallbackInfo.AutoLoop.store(iValue); }
  IBassCueDataPtr BassCueData() { return std::dynamic_pointer_cast<IBassCueData>(fCueData); }

protected:
  void DoStart() override {
    audio::ChannelSetAttribute(fChannel, audio::ATTRIB_VOL, 1.0f);
    audio::MixerStreamAddChannel(fAttachedSink->GetHandle(), fChannel, 0);
  }
  void DoPause() override { audio::MixerChannelRemove(fChannel); }
  void DoStop() override { audio::MixerChannelRemove(fChannel); }
};

}  // namespace skarvel::test
