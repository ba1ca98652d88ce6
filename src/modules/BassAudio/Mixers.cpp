#include "modules/BassAudio/Mixers.h"

#include <exception>

#include "Classes/interfaces/InstanceServices.h"
#include "modules/BassAudio/BassTypes.h"

namespace skarvel {

// ---------------------------------------------------------------- TBassMixer

TBassMixer::TBassMixer(IInstanceData& iInstance, int iRegionCount, uint32_t iChannel)
    : TUpdateObject(iInstance), fChannel(0), fRegionCount(iRegionCount) {
  SetChannel(iChannel);
}

void TBassMixer::SetChannel(uint32_t iChannel) {
  fChannel = iChannel;
  fInfo = {};
  audio::ChannelGetInfo(iChannel, &fInfo);
}

int TBassMixer::GetChannelCount() { return static_cast<int>(fInfo.chans); }

int TBassMixer::GetSamplerate() { return static_cast<int>(fInfo.freq); }

int TBassMixer::GetChannelsPerRegion() {
  return fRegionCount > 0 ? static_cast<int>(fInfo.chans) / fRegionCount : 0;
}

void TBassMixer::IncActiveSourceCount(int iIncrement) {
  TUpdateScope update(*this);
  DoIncActiveSourceCount(iIncrement);
  update.End();
}

void TBassMixer::DecActiveSourceCount(int iIncrement) {
  TUpdateScope update(*this);
  DoDecActiveSourceCount(iIncrement);
  update.End();
}

void TBassMixer::DoIncActiveSourceCount(int iIncrement) {
  const int before = fActiveSourceCount;
  fActiveSourceCount += iIncrement;
  if (before <= 0 && fActiveSourceCount > 0) NotifyObserversData(MSG_MIXER_ACTIVE, nullptr);
}

void TBassMixer::DoDecActiveSourceCount(int iIncrement) {
  int n = iIncrement;
  if (n > fActiveSourceCount) {
    if (auto log = Instance().GetSystemLog())
      log->Log(lcDebug, std::string(ClassName()) + ": DoDecActiveSourceCount, current " +
                            std::to_string(fActiveSourceCount) + ", increment " + std::to_string(n));
    n = fActiveSourceCount;
  }
  const int before = fActiveSourceCount;
  fActiveSourceCount -= n;
  if (before > 0 && fActiveSourceCount == 0) NotifyObserversData(MSG_MIXER_INACTIVE, nullptr);
}

// ---------------------------------------------------------------- TBassMixerWithParent

TBassMixerWithParent::TBassMixerWithParent(IInstanceData& iInstance, int iRegionCount, uint32_t iChannel,
                                           IAudioSinkPtr iParentMixer)
    : TBassMixer(iInstance, iRegionCount, iChannel), fParentMixer(std::move(iParentMixer)) {
  if (!fParentMixer) AssertionFailure(__FILE__, __LINE__, "A mixer with a parent needs its parent");
}

void TBassMixerWithParent::DoIncActiveSourceCount(int iIncrement) {
  TBassMixer::DoIncActiveSourceCount(iIncrement);
  fParentMixer->IncActiveSourceCount(iIncrement);
}

void TBassMixerWithParent::DoDecActiveSourceCount(int iIncrement) {
  // The parent gets what this level took, so a clamped decrement stays clamped above too.
  const int before = fActiveSourceCount;
  TBassMixer::DoDecActiveSourceCount(iIncrement);
  fParentMixer->DecActiveSourceCount(before - fActiveSourceCount);
}

void TBassMixerWithParent::BeforeDestruction() {
  TBassMixer::BeforeDestruction();
  try {
    if (fActiveSourceCount > 0) fParentMixer->DecActiveSourceCount(fActiveSourceCount);
  } catch (...) {
    ReportDroppedException(&Instance(), "releasing a mixer's counts");
  }
  fActiveSourceCount = 0;
  fParentMixer.reset();
}

// ---------------------------------------------------------------- TBassSlaveMixer

TBassSlaveMixer::TBassSlaveMixer(IInstanceData& iInstance, IInterfacePtr iLocker, IAudioSinkPtr iParentMixer)
    : TBassMixerWithParent(iInstance, iParentMixer ? iParentMixer->GetRegionCount() : 1,
                           iParentMixer ? iParentMixer->GetHandle() : 0, iParentMixer),
      fLocker(std::move(iLocker)) {}

void TBassSlaveMixer::BeforeDestruction() {
  TBassMixerWithParent::BeforeDestruction();
  try {
    fLocker.reset();
  } catch (...) {
    ReportDroppedException(&Instance(), "releasing a device");
  }
}

// ---------------------------------------------------------------- TBassVirtualMixer

namespace {

uint32_t VirtualMixerCreate(IInstanceData& iInstance, int iRegionCount) {
  const uint32_t mixer =
      audio::MixerStreamCreate(static_cast<audio::DWORD>(iInstance.GetSystemSampleRate()),
                               static_cast<audio::DWORD>(2 * iRegionCount),
                               audio::SAMPLE_FLOAT | audio::MIXER_NONSTOP | audio::STREAM_DECODE);
  CheckBassCall("BASS_Mixer_StreamCreate", mixer != 0);
  return mixer;
}

int VirtualMixerRegionCount(IInstanceData& iInstance, const std::string& iRoutingID) {
  auto routing = iInstance.GetPlaybackRouting();
  TAudioRoutingNode node;
  if (!routing || !routing->TryGetNode(iRoutingID, node)) throw Exception("Unknown audio routing node ID: " + iRoutingID);
  return node.HasRegions ? iInstance.GetActiveRegionCount() + 1 : 1;
}

}  // namespace

TBassVirtualMixer::TBassVirtualMixer(IInstanceData& iInstance, const std::string& iRoutingID)
    : TBassMixer(iInstance, VirtualMixerRegionCount(iInstance, iRoutingID), 0),
      fRoutingID(iRoutingID),
      fRouting(iInstance.GetPlaybackRouting()) {
  fNoAudioSink = GetBassAudioModule(iInstance)->GetNoAudioMixer();
  SetChannel(VirtualMixerCreate(iInstance, fRegionCount));
  fCurrentDevices.resize(static_cast<size_t>(fRegionCount));
}

void TBassVirtualMixer::AfterMessageQueueCreated() {
  TBassMixer::AfterMessageQueueCreated();
  MessageQueue()->BeginObserve(fRouting);
  TUpdateScope update(*this);
  Rebuild();
  update.End();
}

void TBassVirtualMixer::BeforeDestruction() {
  if (MessageQueue()) MessageQueue()->EndObserve(fRouting);
  TBassMixer::BeforeDestruction();
  // The splitters leave the devices' mixers before the mixer they read goes.
  Disconnect();
  for (auto& region : fCurrentDevices) {
    region.Sink.reset();
    region.Device.reset();
  }
  fGivenDevices.clear();
  audio::StreamFree(fChannel);
}

void TBassVirtualMixer::DoProcessMessage(const TMessageRec& iMessage) {
  TBassMixer::DoProcessMessage(iMessage);
  if (iMessage.MessageType == MSG_AUDIOROUTING_CHANGE) Rebuild();
}

std::vector<TBassVirtualMixer::TRegionInfo> TBassVirtualMixer::GetRegions() { return ReadField(fCurrentDevices); }

bool TBassVirtualMixer::IsMuted() {
  TReadScope read(*this);
  for (const auto& region : fCurrentDevices)
    if (region.Device && region.Device->IsMuted()) return true;
  return false;
}

void TBassVirtualMixer::DoIncActiveSourceCount(int iIncrement) {
  TBassMixer::DoIncActiveSourceCount(iIncrement);
  for (auto& region : fCurrentDevices)
    if (region.Sink) region.Sink->IncActiveSourceCount(iIncrement);
}

void TBassVirtualMixer::DoDecActiveSourceCount(int iIncrement) {
  const int before = fActiveSourceCount;
  TBassMixer::DoDecActiveSourceCount(iIncrement);
  for (auto& region : fCurrentDevices)
    if (region.Sink) region.Sink->DecActiveSourceCount(before - fActiveSourceCount);
}

// Frees every splitter and takes the counts back from the sinks; the sinks
// and devices stay in the regions for the caller.
void TBassVirtualMixer::Disconnect() {
  for (auto& region : fCurrentDevices) {
    if (region.Splitter) audio::StreamFree(region.Splitter);
    region.Splitter = 0;
    if (region.Sink && fActiveSourceCount > 0) {
      try {
        region.Sink->DecActiveSourceCount(fActiveSourceCount);
      } catch (...) {
        ReportDroppedException(&Instance(), "disconnecting a region");
      }
    }
  }
  if (fNoAudioSplitter) audio::StreamFree(fNoAudioSplitter);
  fNoAudioSplitter = 0;
}

void TBassVirtualMixer::Rebuild() {
  const TPlaybackDeviceArray devices = fRouting->GetPlaybackDevices(fRoutingID);
  if (devices.size() != fCurrentDevices.size())
    AssertionFailure(__FILE__, __LINE__, "The routing node's regions do not match the mixer's");
  // Compared with what was given, not with what got connected: else every
  // change of any node would cut and rejoin a whole-device connection.
  if (devices == fGivenDevices && !fRegionFailed) return;
  fGivenDevices = devices;
  fRegionFailed = false;

  // The old sinks keep their devices acquired until the new ones are open:
  // a device that stays does not tear down its mixer in between.
  std::vector<IAudioSinkPtr> oldSinks;
  for (const auto& region : fCurrentDevices) oldSinks.push_back(region.Sink);
  Disconnect();
  for (auto& region : fCurrentDevices) region = {};

  bool connected = false;
  for (size_t i = 0; i < fCurrentDevices.size(); ++i) {
    TRegionInfo& region = fCurrentDevices[i];
    if (!devices[i]) continue;  // an empty device list: nothing to set
    try {
      region.Device = devices[i];
      region.Sink = region.Device->Open();
      const uint32_t target = region.Sink->GetHandle();
      if (i == 0 && region.Sink->GetRegionCount() >= fRegionCount) {
        // The whole device: one split carries every region. Nobody else reads
        // the mixer, and nobody asks for its past: it reads past the ring.
        region.Splitter = audio::SplitStreamCreate(fChannel, audio::STREAM_DECODE | audio::SPLIT_DIRECT, nullptr);
        CheckBassCall("BASS_Split_StreamCreate", region.Splitter != 0);
        CheckBassCall("BASS_Mixer_StreamAddChannel", audio::MixerStreamAddChannel(target, region.Splitter, 0));
        region.Sink->IncActiveSourceCount(fActiveSourceCount);
        connected = true;
        break;
      }
      const int map[] = {static_cast<int>(2 * i), static_cast<int>(2 * i + 1), -1};
      region.Splitter = audio::SplitStreamCreate(fChannel, audio::STREAM_DECODE, map);
      CheckBassCall("BASS_Split_StreamCreate", region.Splitter != 0);
      CheckBassCall("BASS_Mixer_StreamAddChannel",
                    audio::MixerStreamAddChannel(target, region.Splitter,
                                                 audio::MIXER_CHAN_MATRIX | audio::MIXER_CHAN_PAUSE));
      // The region lands in the sink's first region.
      TBassMatrix matrix(fChannelsPerRegion, region.Sink->GetChannelCount());
      matrix.SetMixpoints(fChannelsPerRegion, region.Sink->GetChannelsPerRegion(), 0, 0);
      matrix.Apply(region.Splitter);
      audio::MixerChannelFlags(region.Splitter, 0, audio::MIXER_CHAN_PAUSE);
      region.Sink->IncActiveSourceCount(fActiveSourceCount);
      connected = true;
    } catch (const std::exception& e) {
      if (auto log = Instance().GetSystemLog())
        log->Log(lcError, "Error setting device for " + fRoutingID + ", region " + std::to_string(i) + ", to " +
                              (devices[i] ? devices[i]->GetID() : std::string()) + ": " + e.what());
      if (region.Splitter) audio::StreamFree(region.Splitter);
      region = {};
      fRegionFailed = true;
    }
  }
  if (!connected && fNoAudioSink) {
    // Nothing hears the mixer: the no-audio clock consumes it, silently.
    fNoAudioSplitter = audio::SplitStreamCreate(fChannel, audio::STREAM_DECODE | audio::SPLIT_DIRECT, nullptr);
    if (fNoAudioSplitter) {
      audio::MixerStreamAddChannel(fNoAudioSink->GetHandle(), fNoAudioSplitter, 0);
      audio::ChannelSetAttribute(fNoAudioSplitter, audio::ATTRIB_VOL, 0);
    }
  }
  oldSinks.clear();
}

}  // namespace skarvel
