// PulseAudio: the sinks and sources of the server libpulse finds; a device
// plays into one sink or records from one source through a simple stream on
// a thread of its own, one period at a time.
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <algorithm>
#include <memory>

#include "Classes/core/SimpleThread.h"
#include "platform/audio/DeviceBase.h"

namespace skarvel::audio::detail {
namespace {

constexpr DWORD kPulsePeriodMs = 10;

// A connection of its own for one question to the server, run to its end.
class PulseQuery {
public:
  PulseQuery() : fLoop(pa_mainloop_new()) {
    fContext = pa_context_new(pa_mainloop_get_api(fLoop), "skarvel-query");
    if (!fContext || pa_context_connect(fContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
    while (true) {
      const pa_context_state_t state = pa_context_get_state(fContext);
      if (state == PA_CONTEXT_READY) {
        fReady = true;
        return;
      }
      if (!PA_CONTEXT_IS_GOOD(state) || pa_mainloop_iterate(fLoop, 1, nullptr) < 0) return;
    }
  }
  ~PulseQuery() {
    if (fContext) {
      pa_context_disconnect(fContext);
      pa_context_unref(fContext);
    }
    pa_mainloop_free(fLoop);
  }
  PulseQuery(const PulseQuery&) = delete;
  PulseQuery& operator=(const PulseQuery&) = delete;

  bool Ready() const { return fReady; }
  pa_context* Context() { return fContext; }
  // Runs the loop until iOp is done; false when the connection broke.
  bool Wait(pa_operation* iOp) {
    if (!iOp) return false;
    bool ok = true;
    while (pa_operation_get_state(iOp) == PA_OPERATION_RUNNING)
      if (pa_mainloop_iterate(fLoop, 1, nullptr) < 0) {
        ok = false;
        break;
      }
    pa_operation_unref(iOp);
    return ok && PA_CONTEXT_IS_GOOD(pa_context_get_state(fContext));
  }

private:
  pa_mainloop* fLoop;
  pa_context* fContext = nullptr;
  bool fReady = false;
};

std::vector<std::string> PulseChannelNames(const pa_channel_map& iMap) {
  std::vector<std::string> out;
  for (unsigned k = 0; k < iMap.channels; ++k) out.emplace_back(pa_channel_position_to_pretty_string(iMap.map[k]));
  return out;
}

struct PulseListing {
  std::string DefaultSink, DefaultSource;
  std::vector<DeviceInfo> Sinks, Sources;
};

bool PulseListAll(PulseListing& oListing) {
  PulseQuery query;
  if (!query.Ready()) return false;
  pa_context* c = query.Context();
  const bool ok =
      query.Wait(pa_context_get_server_info(
          c,
          [](pa_context*, const pa_server_info* iInfo, void* iUser) {
            auto* l = static_cast<PulseListing*>(iUser);
            if (!iInfo) return;
            l->DefaultSink = iInfo->default_sink_name ? iInfo->default_sink_name : "";
            l->DefaultSource = iInfo->default_source_name ? iInfo->default_source_name : "";
          },
          &oListing)) &&
      query.Wait(pa_context_get_sink_info_list(
          c,
          [](pa_context*, const pa_sink_info* iInfo, int iEol, void* iUser) {
            if (iEol || !iInfo) return;
            DeviceInfo d;
            d.id = iInfo->name;
            d.name = iInfo->description ? iInfo->description : iInfo->name;
            d.freq = iInfo->sample_spec.rate;
            d.outputNames = PulseChannelNames(iInfo->channel_map);
            static_cast<PulseListing*>(iUser)->Sinks.push_back(std::move(d));
          },
          &oListing)) &&
      query.Wait(pa_context_get_source_info_list(
          c,
          [](pa_context*, const pa_source_info* iInfo, int iEol, void* iUser) {
            if (iEol || !iInfo) return;
            DeviceInfo d;
            d.id = iInfo->name;
            d.name = iInfo->description ? iInfo->description : iInfo->name;
            d.freq = iInfo->sample_spec.rate;
            d.inputNames = PulseChannelNames(iInfo->channel_map);
            if (iInfo->monitor_of_sink != PA_INVALID_INDEX) d.flags |= DEVICE_LOOPBACK;
            static_cast<PulseListing*>(iUser)->Sources.push_back(std::move(d));
          },
          &oListing));
  for (auto& d : oListing.Sinks)
    if (d.id == oListing.DefaultSink) d.flags |= DEVICE_DEFAULT;
  for (auto& d : oListing.Sources)
    if (d.id == oListing.DefaultSource) d.flags |= DEVICE_DEFAULT;
  return ok;
}

class PulseDevice final : public Device {
public:
  PulseDevice(DWORD iOutputs, DWORD iInputs) : Device(iOutputs, iInputs) {}
  ~PulseDevice() override {
    Stop();
    if (fStream) pa_simple_free(fStream);
  }

  bool Open(const std::string& iId, const std::string& iClient, DWORD iFreq, DWORD) override {
    // One direction per device: a sink or a source.
    if ((Outputs > 0) == (Inputs > 0)) return Fail(ERROR_ILLPARAM, false);
    const bool play = Outputs > 0;
    PulseListing listing;
    if (!PulseListAll(listing)) return Fail(ERROR_DEVICE, false);
    const std::string id = iId.empty() ? (play ? listing.DefaultSink : listing.DefaultSource) : iId;
    const auto& list = play ? listing.Sinks : listing.Sources;
    auto it = std::find_if(list.begin(), list.end(), [&](const DeviceInfo& d) { return d.id == id; });
    if (it == list.end()) return Fail(ERROR_DEVICE, false);
    Info = *it;
    if (iId.empty()) Info.flags |= DEVICE_DEFAULT;
    Freq = iFreq ? iFreq : Info.freq;
    fPeriodFrames = Freq * kPulsePeriodMs / 1000;
    Info.period = fPeriodFrames;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, Freq, static_cast<uint8_t>(play ? Outputs : Inputs)};
    if (!pa_sample_spec_valid(&spec)) return Fail(ERROR_FORMAT, false);
    const auto bytes = static_cast<uint32_t>(fPeriodFrames * spec.channels * sizeof(float));
    // Four periods queued at the server when playing; one period a read when recording.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = play ? 4 * bytes : static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = play ? bytes : static_cast<uint32_t>(-1);
    attr.fragsize = play ? static_cast<uint32_t>(-1) : bytes;
    int error = 0;
    // The default device is asked for by no name, so that the server moves
    // the stream when its default changes.
    fStream = pa_simple_new(nullptr, iClient.empty() ? "Skarvel" : iClient.c_str(),
                            play ? PA_STREAM_PLAYBACK : PA_STREAM_RECORD, iId.empty() ? nullptr : iId.c_str(),
                            play ? "Playout" : "Recording", &spec, nullptr, &attr, &error);
    if (!fStream) return Fail(ERROR_DEVICE, false);
    fBuffer.assign(static_cast<size_t>(fPeriodFrames) * spec.channels, 0.0f);
    return true;
  }

  bool Start() override {
    if (PullChannel) fPullScratch.assign(static_cast<size_t>(fPeriodFrames) * PullChannel->Chans, 0.0f);
    Running.store(true);
    fThread = std::make_unique<TSimpleThread>(true, [this] { Run(); }, Outputs ? "PulseOutput" : "PulseInput");
    fThread->SetPriority(tpTimeCritical);
    fThread->SetWaitsOutsideClock();
    fThread->Start();
    return true;
  }

  void Stop() override {
    Running.store(false);
    fThread.reset();  // a write or read returns within a period
  }

  std::vector<std::string> Ports(bool iOutput) override {
    return iOutput ? Info.outputNames : Info.inputNames;
  }

private:
  void Run() noexcept {
    TSimpleThread& self = *TSimpleThread::Current();
    const size_t bytes = fBuffer.size() * sizeof(float);
    while (!self.Terminated() && Running.load()) {
      int error = 0;
      if (Outputs) {
        RenderOutput(fBuffer.data(), fPeriodFrames);
        if (pa_simple_write(fStream, fBuffer.data(), bytes, &error) < 0) break;
      } else {
        if (pa_simple_read(fStream, fBuffer.data(), bytes, &error) < 0) break;
        TakeInputInterleaved(fBuffer.data(), fPeriodFrames);
      }
    }
    if (!self.Terminated() && Running.load()) ReportLost();
  }

  pa_simple* fStream = nullptr;
  DWORD fPeriodFrames = 0;
  std::vector<float> fBuffer;
  std::unique_ptr<TSimpleThread> fThread;
};

}  // namespace

std::unique_ptr<Device> NewPulseDevice(DWORD iOutputs, DWORD iInputs) {
  return std::make_unique<PulseDevice>(iOutputs, iInputs);
}

bool PulseList(std::vector<DeviceInfo>& oDevices) {
  PulseListing listing;
  if (!PulseListAll(listing)) return Fail(ERROR_DEVICE, false);
  oDevices = std::move(listing.Sinks);
  oDevices.insert(oDevices.end(), listing.Sources.begin(), listing.Sources.end());
  return true;
}

}  // namespace skarvel::audio::detail
