// PulseAudio: the sinks and sources of the server libpulse finds; a device
// plays into one sink or records from one source.
#include <pulse/pulseaudio.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "platform/audio/DeviceBase.h"

namespace skarvel::audio::detail {
namespace {

constexpr DWORD kPulsePeriodMs = 10;
// What a device's thread asks for: realtime at the priority PulseAudio gives
// its own threads, else the nice value it gives them.
constexpr int kPulseRealtimePriority = 5;
constexpr int kPulseNice = -11;

// Realtime where the system allows it (threads it starts are not), else a
// lower nice value, else as it is.
DWORD PulseRaiseWithTheSystem() {
  sched_param param{};
  param.sched_priority = kPulseRealtimePriority;
  if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0) return DEVICE_PRIORITY_REALTIME;
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kPulseNice) == 0) return DEVICE_PRIORITY_NICE;
  return DEVICE_PRIORITY_NORMAL;
}
std::atomic<DEVICEPRIORITYPROC> gPulseRaise{&PulseRaiseWithTheSystem};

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

// A stream of its own connection on a threaded main loop, whose thread
// renders the output when the server asks for data and hands over the input
// when it arrives; the thread runs at a raised priority where allowed. A
// named device is asked for with PA_STREAM_DONT_MOVE: the server would
// otherwise take a stream opened on what was then the default for one that
// follows the default.
class PulseDevice final : public Device {
public:
  PulseDevice(DWORD iOutputs, DWORD iInputs) : Device(iOutputs, iInputs) {}
  ~PulseDevice() override {
    Stop();
    if (fLoop) pa_threaded_mainloop_stop(fLoop);
    if (fStream) {
      pa_stream_disconnect(fStream);
      pa_stream_unref(fStream);
    }
    if (fContext) {
      pa_context_disconnect(fContext);
      pa_context_unref(fContext);
    }
    if (fLoop) pa_threaded_mainloop_free(fLoop);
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
    fBuffer.assign(static_cast<size_t>(fPeriodFrames) * 8 * spec.channels, 0.0f);
    if (play) TimeProcessCalls();

    fLoop = pa_threaded_mainloop_new();
    if (!fLoop) return Fail(ERROR_MEM, false);
    fContext = pa_context_new(pa_threaded_mainloop_get_api(fLoop), iClient.empty() ? "Skarvel" : iClient.c_str());
    if (!fContext) return Fail(ERROR_MEM, false);
    pa_context_set_state_callback(fContext, &PulseDevice::ContextState, this);
    if (pa_context_connect(fContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return Fail(ERROR_DEVICE, false);
    // Queued before the loop's thread exists: queued from here while it runs,
    // the thread could run and free the queued call between the library's
    // two steps of queueing it, which aborts the program.
    pa_threaded_mainloop_once_unlocked(fLoop, &PulseDevice::RaiseThread, this);
    if (pa_threaded_mainloop_start(fLoop) < 0) return Fail(ERROR_DEVICE, false);
    pa_threaded_mainloop_lock(fLoop);
    bool ok = WaitLocked([&] { return pa_context_get_state(fContext); }, PA_CONTEXT_READY);
    if (ok) {
      fStream = pa_stream_new(fContext, play ? "Playout" : "Recording", &spec, nullptr);
      ok = fStream != nullptr;
    }
    if (ok) {
      const auto bytes = static_cast<uint32_t>(fPeriodFrames * spec.channels * sizeof(float));
      // Queued at the server when playing: the device buffer, at least four
      // periods. One period a read when recording.
      const auto queued = std::max<uint32_t>(
          4 * bytes, static_cast<uint32_t>(uint64_t{ConfigValue(CONFIG_DEV_BUFFER)} * Freq / 1000) * spec.channels *
                         static_cast<uint32_t>(sizeof(float)));
      pa_buffer_attr attr{};
      attr.maxlength = static_cast<uint32_t>(-1);
      attr.tlength = play ? queued : static_cast<uint32_t>(-1);
      attr.prebuf = static_cast<uint32_t>(-1);
      attr.minreq = play ? bytes : static_cast<uint32_t>(-1);
      attr.fragsize = play ? static_cast<uint32_t>(-1) : bytes;
      auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED |
                                                  (iId.empty() ? 0 : PA_STREAM_DONT_MOVE));
      pa_stream_set_state_callback(fStream, &PulseDevice::StreamState, this);
      const char* device = iId.empty() ? nullptr : iId.c_str();
      if (play) {
        pa_stream_set_write_callback(fStream, &PulseDevice::Write, this);
        pa_stream_set_underflow_callback(fStream, &PulseDevice::Underflow, this);
        ok = pa_stream_connect_playback(fStream, device, &attr, flags, nullptr, nullptr) == 0;
      } else {
        pa_stream_set_read_callback(fStream, &PulseDevice::Read, this);
        ok = pa_stream_connect_record(fStream, device, &attr, flags) == 0;
      }
      ok = ok && WaitLocked([&] { return pa_stream_get_state(fStream); }, PA_STREAM_READY);
    }
    pa_threaded_mainloop_unlock(fLoop);
    return ok ? true : Fail(ERROR_DEVICE, false);
  }

  bool Start() override {
    if (PullChannel) fPullScratch.assign(static_cast<size_t>(fPeriodFrames) * 8 * PullChannel->Chans, 0.0f);
    Running.store(true);
    Cork(false);
    return true;
  }

  void Stop() override {
    if (!Running.exchange(false)) return;
    Cork(true);
  }

  std::vector<std::string> Ports(bool iOutput) override {
    return iOutput ? Info.outputNames : Info.inputNames;
  }

private:
  // Under the loop's lock: waits until iState() reaches iGood; false when it fails.
  template <typename F, typename S>
  bool WaitLocked(F iState, S iGood) {
    while (true) {
      const auto state = iState();
      if (state == iGood) return true;
      if (!(PA_CONTEXT_IS_GOOD(pa_context_get_state(fContext))) ||
          (fStream && !PA_STREAM_IS_GOOD(pa_stream_get_state(fStream))))
        return false;
      pa_threaded_mainloop_wait(fLoop);
    }
  }

  void Cork(bool iCork) {
    if (!fLoop || !fStream || Lost.load()) return;
    pa_threaded_mainloop_lock(fLoop);
    if (pa_operation* op = pa_stream_cork(fStream, iCork ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
    pa_threaded_mainloop_unlock(fLoop);
  }

  // The loop's thread, once before it renders: raised above the programs
  // that share the machine, which would otherwise keep it waiting for the
  // processor until the server ran dry. What it got is kept for the owner
  // to report (this thread never logs).
  static void RaiseThread(pa_threaded_mainloop*, void* iUser) {
    static_cast<PulseDevice*>(iUser)->Priority.store(gPulseRaise.load()());
  }

  static void ContextState(pa_context* iContext, void* iUser) {
    auto* self = static_cast<PulseDevice*>(iUser);
    const pa_context_state_t state = pa_context_get_state(iContext);
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) self->Gone();
    pa_threaded_mainloop_signal(self->fLoop, 0);
  }
  static void StreamState(pa_stream* iStream, void* iUser) {
    auto* self = static_cast<PulseDevice*>(iUser);
    const pa_stream_state_t state = pa_stream_get_state(iStream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) self->Gone();
    pa_threaded_mainloop_signal(self->fLoop, 0);
  }
  // The loop's thread: the server played everything it had (a short device
  // buffer on a loaded machine). Counted only: the owner reports it.
  static void Underflow(pa_stream*, void* iUser) noexcept {
    auto* self = static_cast<PulseDevice*>(iUser);
    if (self->Running.load()) self->Underruns.fetch_add(1, std::memory_order_relaxed);
  }
  // The server or our device went away after the device was up.
  void Gone() {
    if (Running.load()) ReportLost();
  }

  // The loop's thread: as much as the server asks for, in pieces of our buffer.
  // Each call is timed on libpulse's clock, for the owner to read.
  static void Write(pa_stream* iStream, size_t iBytes, void* iUser) noexcept {
    auto* self = static_cast<PulseDevice*>(iUser);
    struct Timed {
      PulseDevice* Self;
      pa_usec_t Began = pa_rtclock_now();
      ~Timed() { Self->NoteProcessTime(static_cast<uint32_t>(pa_rtclock_now() - Began)); }
    } timed{self};
    const size_t frameBytes = self->Outputs * sizeof(float);
    while (iBytes >= frameBytes) {
      const size_t frames = std::min(iBytes / frameBytes, self->fBuffer.size() / self->Outputs);
      if (self->Running.load()) {
        self->RenderOutput(self->fBuffer.data(), static_cast<int64_t>(frames));
      } else {
        std::fill_n(self->fBuffer.begin(), frames * self->Outputs, 0.0f);
      }
      if (pa_stream_write(iStream, self->fBuffer.data(), frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      iBytes -= frames * frameBytes;
    }
  }
  static void Read(pa_stream* iStream, size_t, void* iUser) noexcept {
    auto* self = static_cast<PulseDevice*>(iUser);
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(iStream) > 0 && pa_stream_peek(iStream, &data, &bytes) == 0) {
      if (bytes == 0) break;
      const auto frames = static_cast<int64_t>(bytes / (self->Inputs * sizeof(float)));
      // A hole in the record (data null) is silence.
      if (self->Running.load() && data) self->TakeInputInterleaved(static_cast<const float*>(data), frames);
      pa_stream_drop(iStream);
    }
  }

  pa_threaded_mainloop* fLoop = nullptr;
  pa_context* fContext = nullptr;
  pa_stream* fStream = nullptr;
  DWORD fPeriodFrames = 0;
  std::vector<float> fBuffer;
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

namespace skarvel::audio {

void DeviceSetPriorityProc(DEVICEPRIORITYPROC iProc) {
  detail::gPulseRaise.store(iProc ? iProc : &detail::PulseRaiseWithTheSystem);
}

}  // namespace skarvel::audio
