/*
 * Runs an effect on a target channel by routing each of its blocks through a private worker
 * stream. Attach records the channel and priority and, when the plug-in is active and enabled,
 * calls StartProcessing, which builds the stream, sets the callback and lets the subclass install
 * its effect; StopProcessing undoes this. ProcessBlock is called by the audio library with the
 * object as user pointer, so all it reads must be in place before the callback is set. fIsTurnedOn
 * records whether that setup currently stands.
 */
#include "modules/BassAudio/DSP/BaseDSPPlugin.h"

#include <algorithm>

#include "Classes/core/DebugTools.h"
#include "Classes/text/Tools.h"
#include "modules/BassAudio/BassLevelInfo.h"

namespace skarvel {

void TBaseBassDSPPlugin::DescribeClass(TClassDescription& d) {
  d.XMLNodeName("DSPPlugin");
  TFieldDeclarer<TBaseBassDSPPlugin> f(d);
  f.String("Channels", &TBaseBassDSPPlugin::fChannels, "").Change(CHANGE_CONFIG_RESTART);
}

// Blanks and commas both end a part, and empty parts are dropped. With two channels, "2, 1 9"
// gives {1, 0}: 2 and 1 become 0-based in the order written, and 9 exceeds the channel count. An
// empty result makes ParseChannelSelection use the whole channel.
std::vector<int> ParseDSPChannelSelection(const std::string& iText, uint32_t iChannelCount) {
  std::vector<int> result;
  std::string part;
  const auto take = [&] {
    int32_t n = 0;
    if (!part.empty() && TryStrToInt32(part, n) && n >= 1 && static_cast<uint32_t>(n) <= iChannelCount)
      result.push_back(n - 1);
    part.clear();
  };
  for (char c : iText) {
    if (c == ' ' || c == ',') take();
    else part += c;
  }
  take();
  return result;
}

void TBaseBassDSPPlugin::Attach(uint32_t iChannel, int32_t iPriority) {
  TUpdateScope update(*this);
  if (fActive && fEnabled && iChannel != 0 && iChannel == fAttachedChannel && fIsTurnedOn) {
    // Re-ordering a running chain: no restart.
    audio::ChannelSetDSPPriority(fAttachedChannel, fAttachedChannelDSP, iPriority);
    fAttachedPriority = iPriority;
  } else {
    // The old callback must leave the old channel before fAttachedChannel is overwritten, because
    // StopProcessing removes it by that field.
    if (fIsTurnedOn) StopProcessing();
    fAttachedChannel = iChannel;
    fAttachedPriority = iPriority;
    fAttachedChannelInfo = {};
    if (iChannel) audio::ChannelGetInfo(iChannel, &fAttachedChannelInfo);
    if (fActive && fEnabled && iChannel) StartProcessing();
  }
  update.End();
}

// Only the effect is exchanged; the worker stream and the callback stay. Without a running chain
// nothing happens, as the next start installs the effect anyway.
void TBaseBassDSPPlugin::Reattach() {
  TUpdateScope update(*this);
  if (fAttachedChannel && fIsTurnedOn) {
    RemoveEffect();
    InstallEffect();
  }
  update.End();
}

ILevelInfoPtr TBaseBassDSPPlugin::GetLevelBefore() {
  TReadScope read(*this);
  if (!fAttachedChannel) return nullptr;
  // Higher priorities run first, so the meter sits just ahead of this plug-in. The list spaces its
  // entries by 3, which leaves room for both meters: entry 0 at 0 has its later meter at -1, and
  // entry 1 at -3 has its earlier one at -2.
  return CreateInstanceObject<TBassLevelInfo>(Instance(), fAttachedChannel, fAttachedPriority + 1);
}

ILevelInfoPtr TBaseBassDSPPlugin::GetLevelAfter() {
  TReadScope read(*this);
  if (!fAttachedChannel) return nullptr;
  return CreateInstanceObject<TBassLevelInfo>(Instance(), fAttachedChannel, fAttachedPriority - 1);
}

void TBaseBassDSPPlugin::DoTurnOn() {
  TConfigObject::DoTurnOn();
  if (fAttachedChannel) StartProcessing();
}

void TBaseBassDSPPlugin::DoTurnOff() {
  TConfigObject::DoTurnOff();
  if (fAttachedChannel && fIsTurnedOn) StopProcessing();
}

void TBaseBassDSPPlugin::ParseChannelSelection() {
  fTargetChannels = ParseDSPChannelSelection(fChannels, fAttachedChannelInfo.chans);
  fUsingTargetChannels = !fTargetChannels.empty();
  fWorkerChannelCount =
      fUsingTargetChannels ? static_cast<uint32_t>(fTargetChannels.size()) : fAttachedChannelInfo.chans;
}

void TBaseBassDSPPlugin::StartProcessing() {
  if (!fAttachedChannel) AssertionFailure(__FILE__, __LINE__, "A DSP plug-in started without a channel");
  try {
    fAttachedChannelInfo = {};
    // The channel information has to be fresh before the selection is parsed, since its channel
    // count limits the valid numbers and its rate sets that of the worker stream.
    CheckBassCall("BASS_ChannelGetInfo", audio::ChannelGetInfo(fAttachedChannel, &fAttachedChannelInfo));
    ParseChannelSelection();
    fWorkerStream = audio::StreamCreate(fAttachedChannelInfo.freq, fWorkerChannelCount,
                                        audio::STREAM_DECODE | audio::SAMPLE_FLOAT, audio::STREAMPROC_DUMMY(), nullptr);
    CheckBassCall("BASS_StreamCreate", fWorkerStream != 0);
    fWorkerChannelInfo = {};
    audio::ChannelGetInfo(fWorkerStream, &fWorkerChannelInfo);
    // The callback never allocates: the gather buffer is made here.
    fScratch.assign(fUsingTargetChannels ? size_t{kSelectionFrames} * fWorkerChannelCount : 0, 0.0f);
    // Makes the library hand floating-point samples to DSP callbacks whatever the channel's own
    // format; ProcessBlock casts its buffer to float and relies on this.
    audio::SetConfig(audio::CONFIG_FLOATDSP, 1);
    fAttachedChannelDSP = audio::ChannelSetDSP(fAttachedChannel, &ProcessBlock, this, fAttachedPriority);
    CheckBassCall("BASS_ChannelSetDSP", fAttachedChannelDSP != 0);
    InstallEffect();
  } catch (...) {
    if (fAttachedChannelDSP) audio::ChannelRemoveDSP(fAttachedChannel, fAttachedChannelDSP);
    fAttachedChannelDSP = 0;
    if (fWorkerStream) audio::StreamFree(fWorkerStream);
    fWorkerStream = 0;
    fIsTurnedOn = false;
    throw;
  }
  fIsTurnedOn = true;
}

void TBaseBassDSPPlugin::StopProcessing() {
  // Callback first, then the effect, then the stream: the callback never
  // reaches a freed worker stream.
  try {
    audio::ChannelRemoveDSP(fAttachedChannel, fAttachedChannelDSP);
    fAttachedChannelDSP = 0;
    RemoveEffect();
    audio::StreamFree(fWorkerStream);
    fWorkerStream = 0;
  } catch (...) {
    fIsTurnedOn = false;
    throw;
  }
  fIsTurnedOn = false;
}

void TBaseBassDSPPlugin::ProcessBlock(audio::HDSP, audio::DWORD, void* iBuffer, audio::DWORD iLength, void* iUser) {
  auto& self = *static_cast<TBaseBassDSPPlugin*>(iUser);
  auto* block = static_cast<float*>(iBuffer);
  // Without a selection the worker stream has the same channel layout as the target, so the block
  // is processed in place with no copying.
  if (!self.fUsingTargetChannels) {
    audio::ChannelGetData(self.fWorkerStream, block, iLength);
    return;
  }
  const uint32_t chans = self.fAttachedChannelInfo.chans;
  const uint32_t worker = self.fWorkerChannelCount;
  if (chans == 0) return;
  // iLength counts bytes and a sample takes 4. A stereo block of 96000 bytes holds 12000 frames
  // and goes through in parts of 4096, 4096 and 3808. Only the selected channels are gathered and
  // written back; the others keep their samples.
  uint32_t frames = iLength / 4 / chans;
  float* scratch = self.fScratch.data();
  while (frames > 0) {
    const uint32_t n = std::min(frames, kSelectionFrames);
    for (uint32_t f = 0; f < n; ++f)
      for (uint32_t j = 0; j < worker; ++j)
        scratch[f * worker + j] = block[f * chans + static_cast<uint32_t>(self.fTargetChannels[j])];
    audio::ChannelGetData(self.fWorkerStream, scratch, n * worker * 4);
    // In increasing j: for a channel named twice the later result stays.
    for (uint32_t f = 0; f < n; ++f)
      for (uint32_t j = 0; j < worker; ++j)
        block[f * chans + static_cast<uint32_t>(self.fTargetChannels[j])] = scratch[f * worker + j];
    block += n * chans;
    frames -= n;
  }
}

}  // namespace skarvel
