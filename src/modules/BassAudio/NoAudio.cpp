#include "modules/BassAudio/NoAudio.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/Mixers.h"
#include "platform/audio/Channel.h"

namespace skarvel {

TBassNoAudioSinkProvider::TBassNoAudioSinkProvider(IInstanceData& iInstance) : TInstanceObject(iInstance) {
  int device = 0;
  if (auto config = iInstance.GetConfig()) {
    const std::string clock = config->ReadString("bass", "NoAudio", "ClockSource", "GetTickCount64");
    fClockSource = TEnum<TBassNoAudioClockSource>::FromKey(clock, bnacsGetTickCount64);
    fBufferSize = config->ReadInteger("bass", "NoAudio", "BufferSize", 500);
    fUpdateInterval = config->ReadInteger("bass", "NoAudio", "UpdateInterval", kDefaultUpdateInterval);
    device = config->ReadInteger("bass", "NoAudio", "BassDevice", 0);
  }
  // A step of nothing would never catch up, a pause of nothing would spin.
  fBufferSize = std::max(fBufferSize, 1);
  fUpdateInterval = std::max(fUpdateInterval, 1);
  const auto rate = static_cast<audio::DWORD>(iInstance.GetSystemSampleRate());
  if (fClockSource == bnacsBassDevice0) {
    audio::Init(device, rate, 0);
    CheckBassCall("BASS_SetDevice", audio::SetDevice(static_cast<audio::DWORD>(device)));
    CheckBassCall("BASS_Start", audio::Start());
    fMixerChannel = audio::MixerStreamCreate(rate, 2, audio::MIXER_NONSTOP | audio::SAMPLE_FLOAT);
    CheckBassCall("BASS_Mixer_StreamCreate", fMixerChannel != 0);
    // Device 0 is the library's no-sound output, which nobody hears; there the
    // mixer keeps its volume, so that a capture of it shows what played.
    if (device != 0) audio::ChannelSetAttribute(fMixerChannel, audio::ATTRIB_VOL, 0);
    if (!audio::ChannelPlay(fMixerChannel, false)) {
      const int error = audio::ErrorGetCode();
      audio::StreamFree(fMixerChannel);
      throw EBassAudio("BASS_ChannelPlay: " + BassErrorText(error));
    }
  } else {
    fMixerChannel =
        audio::MixerStreamCreate(rate, 2, audio::MIXER_NONSTOP | audio::SAMPLE_FLOAT | audio::STREAM_DECODE);
    CheckBassCall("BASS_Mixer_StreamCreate", fMixerChannel != 0);
    fEvents = GetBassEvents(iInstance);
    fPullThread = std::make_unique<TSimpleThread>(true, [this] { PullLoop(); }, "NoAudioPullThread");
    fPullThread->SetPriority(tpTimeCritical);
    fPullThread->Start();
  }
  fAudioSink = CreateInstanceObject<TBassMixer>(iInstance, 1, fMixerChannel);
}

TBassNoAudioSinkProvider::~TBassNoAudioSinkProvider() {
  fPullThread.reset();
  fAudioSink.reset();
  audio::StreamFree(fMixerChannel);
}

// The mixer's position follows the clock since the start: at most
// fBufferSize of audio a step, one step every fUpdateInterval, so a backlog
// after a stall is caught up in steps.
void TBassNoAudioSinkProvider::PullLoop() {
  TSimpleThread& self = *TSimpleThread::Current();
  // The mixer's format is fixed: the clock's milliseconds become bytes here,
  // not through the handle table at every step.
  audio::ChannelInfo info;
  if (!audio::ChannelGetInfo(fMixerChannel, &info) || info.freq == 0) return;
  const audio::QWORD rate = info.freq;
  const audio::QWORD frameBytes = static_cast<audio::QWORD>(info.chans) * sizeof(float);
  // Whole frames, rounded down, as the position of the frame playing at that time.
  const auto bytesAt = [&](int64_t iMs) { return static_cast<audio::QWORD>(iMs) * rate / 1000 * frameBytes; };
  const audio::QWORD limit = bytesAt(fBufferSize);
  std::vector<uint8_t> scratch(static_cast<size_t>(limit));
  const int64_t start = TickCount64();
  while (!self.Terminated()) {
    try {
      const audio::QWORD target = bytesAt(TickCount64() - start);
      const audio::QWORD position = audio::ChannelGetPosition(fMixerChannel, audio::POS_BYTE);
      if (position != static_cast<audio::QWORD>(-1) && position < target) {
        const auto n = static_cast<audio::DWORD>(std::min(target - position, limit));
        {
          audio::detail::RenderScope rendering;
          audio::ChannelGetData(fMixerChannel, scratch.data(), n);
        }
        // What the step ended or reached is handled at the step's time.
        fEvents->WakeOnVirtualClock();
      }
    } catch (...) {
      // The next step tries again.
    }
    self.WaitForEvent(fUpdateInterval);
  }
}

namespace {
audio::DWORD NoAudioSilenceProc(audio::HSTREAM, void* iBuffer, audio::DWORD iLength, void*) {
  std::memset(iBuffer, 0, iLength);
  return iLength;
}
}  // namespace

TBassNoRecordDeviceAccess::TBassNoRecordDeviceAccess(IInstanceData& iInstance, int iSampleRate)
    : TUpdateObject(iInstance),
      fChannel(audio::StreamCreate(static_cast<audio::DWORD>(iSampleRate), 2,
                                   audio::STREAM_DECODE | audio::SAMPLE_FLOAT, NoAudioSilenceProc, nullptr)) {}

TBassNoRecordDeviceAccess::~TBassNoRecordDeviceAccess() {
  if (fChannel) audio::StreamFree(fChannel);
}

}  // namespace skarvel
