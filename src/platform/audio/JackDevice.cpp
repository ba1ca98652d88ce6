// JACK: one client per device, a port per channel; the server's process
// callback pulls the output and hands over the input, one period at a time.
#include <jack/jack.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "platform/audio/DeviceBase.h"
#include "platform/audio/JackServer.h"

namespace skarvel::audio::detail {
namespace {

// The client library prints to stderr by itself (a server that is not
// running, for one); callers learn of failures from our results instead.
void JackQuietOnce() {
  static std::once_flag once;
  // These handlers are global to the process, so one call covers the clients opened by devices and
  // by JackGetInfo.
  std::call_once(once, [] {
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
  });
}

std::string JackServer(const std::string& iId) {
  return iId.empty() ? JackDefaultServerName() : iId;
}

jack_client_t* JackOpenClient(const std::string& iServer, const std::string& iClient) {
  if (!JackServerListening(iServer)) return nullptr;
  JackQuietOnce();
  jack_status_t status{};
  // JackNoStartServer makes the open fail rather than launch a server. JackServerName tells the
  // library to read the extra argument iServer, which it would otherwise ignore.
  const auto options = static_cast<jack_options_t>(JackNoStartServer | JackServerName);
  return jack_client_open(iClient.c_str(), options, &status, iServer.c_str());
}

std::vector<std::string> JackPhysicalPorts(jack_client_t* iClient, unsigned long iFlags) {
  std::vector<std::string> out;
  // Null means no port matched and yields an empty list. The names are copied because the
  // null-terminated array belongs to the library and goes back through jack_free.
  if (const char** ports = jack_get_ports(iClient, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | iFlags)) {
    for (const char** p = ports; *p; ++p) out.emplace_back(*p);
    jack_free(ports);
  }
  return out;
}

void JackDescribe(jack_client_t* iClient, const std::string& iServer, DeviceInfo* oInfo) {
  oInfo->id = iServer;
  oInfo->name = iServer;
  oInfo->freq = jack_get_sample_rate(iClient);
  oInfo->period = jack_get_buffer_size(iClient);
  // The default is whatever name an empty ID resolves to, so it follows JACK_DEFAULT_SERVER.
  oInfo->flags = iServer == JackServer("") ? DEVICE_DEFAULT : 0;
  // The server's playback ports take what we play, its capture ports give.
  oInfo->outputNames = JackPhysicalPorts(iClient, JackPortIsInput);
  oInfo->inputNames = JackPhysicalPorts(iClient, JackPortIsOutput);
}

// Open registers ports and callbacks, Start activates the client, and from then on JACK calls
// Process on its own thread until Stop deactivates it. Buffers are sized before activation, so the
// callback only fills them.
class JackDevice final : public Device {
public:
  static constexpr int64_t kChunkFrames = 1024;

  JackDevice(DWORD iOutputs, DWORD iInputs) : Device(iOutputs, iInputs) {}

  ~JackDevice() override {
    // Stop comes first so that Process no longer runs when the client and the buffers go away.
    Stop();
    if (fClient) jack_client_close(fClient);
  }

  // A failure part way leaves the client open; the destructor closes it.
  bool Open(const std::string& iId, const std::string& iClient, DWORD iFreq, DWORD iFlags) override {
    const std::string server = JackServer(iId);
    fClient = JackOpenClient(server, iClient.empty() ? "skarvel" : iClient);
    if (!fClient) return Fail(ERROR_DEVICE, false);
    JackDescribe(fClient, server, &Info);
    Freq = Info.freq;
    // The rate is the server's: at 48000, a request for 0 or 48000 passes and 44100 fails.
    if (iFreq != 0 && iFreq != Freq) return Fail(ERROR_FREQ, false);
    fAutoConnect = (iFlags & DEVICE_AUTOCONNECT) != 0;
    for (DWORD k = 0; k < Outputs; ++k) {
      jack_port_t* port = jack_port_register(fClient, ("out_" + std::to_string(k + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                             JackPortIsOutput, 0);
      if (!port) return Fail(ERROR_CREATE, false);
      fOutPorts.push_back(port);
    }
    for (DWORD k = 0; k < Inputs; ++k) {
      jack_port_t* port = jack_port_register(fClient, ("in_" + std::to_string(k + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                             JackPortIsInput, 0);
      if (!port) return Fail(ERROR_CREATE, false);
      fInPorts.push_back(port);
    }
    // One chunk of interleaved samples: 2 outputs take 1024 * 2 = 2048 floats.
    fScratch.assign(static_cast<size_t>(kChunkFrames * std::max<DWORD>(Outputs, 1)), 0.0f);
    fOutBuffers.assign(Outputs, nullptr);
    fInBuffers.assign(Inputs, nullptr);
    TimeProcessCalls();
    // JACK accepts callbacks only while the client is inactive, so they are set here, before
    // Start. They hold this object's address, so it must outlive the client's activity.
    if (jack_set_process_callback(fClient, &JackDevice::Process, this) != 0) return Fail(ERROR_DEVICE, false);
    jack_set_xrun_callback(fClient, &JackDevice::Late, this);
    jack_on_info_shutdown(fClient, &JackDevice::Shutdown, this);
    return true;
  }

  bool Start() override {
    // Sized before jack_activate, since Process may run before that call returns.
    if (PullChannel) fPullScratch.assign(static_cast<size_t>(kChunkFrames * PullChannel->Chans), 0.0f);
    if (jack_activate(fClient) != 0) return Fail(ERROR_START, false);
    Running.store(true);
    // Ports can be connected only once the client is active. Pairs are made by index up to the
    // shorter list: 2 outputs and 8 playback ports give 2 connections.
    if (fAutoConnect) {
      const auto playback = JackPhysicalPorts(fClient, JackPortIsInput);
      for (size_t k = 0; k < fOutPorts.size() && k < playback.size(); ++k)
        jack_connect(fClient, jack_port_name(fOutPorts[k]), playback[k].c_str());
      const auto capture = JackPhysicalPorts(fClient, JackPortIsOutput);
      for (size_t k = 0; k < fInPorts.size() && k < capture.size(); ++k)
        jack_connect(fClient, capture[k].c_str(), jack_port_name(fInPorts[k]));
    }
    return true;
  }

  void Stop() override {
    // The exchange lets only one caller go on, so the destructor's call after an explicit Stop, or
    // without a Start, does nothing.
    if (!Running.exchange(false)) return;
    if (!Lost.load()) jack_deactivate(fClient);
  }

  std::vector<std::string> Ports(bool iOutput) override {
    std::vector<std::string> out;
    for (jack_port_t* p : iOutput ? fOutPorts : fInPorts) out.emplace_back(jack_port_name(p));
    return out;
  }

private:
  // Timed on the server's own microsecond clock, which its load figures use.
  static int Process(jack_nframes_t iFrames, void* iArg) noexcept {
    auto* self = static_cast<JackDevice*>(iArg);
    const jack_time_t start = jack_get_time();
    self->ProcessInput(iFrames);
    self->ProcessOutput(iFrames);
    // Clamped before narrowing, so a huge duration reads as the maximum instead of wrapping to a
    // small one.
    self->NoteProcessTime(static_cast<uint32_t>(std::min<jack_time_t>(jack_get_time() - start, UINT32_MAX)));
    return 0;
  }

  // A period ran late somewhere in the graph (the server's notification thread).
  static int Late(void* iArg) noexcept {
    auto* self = static_cast<JackDevice*>(iArg);
    // Late periods count only between Start and Stop. The counter orders no other data, so relaxed
    // is enough.
    if (self->Running.load()) self->Underruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }

  // Input first: a record client and the output of the same period then see
  // the same moment.
  void ProcessInput(jack_nframes_t iFrames) noexcept {
    if (fInPorts.empty()) return;
    // JACK may move a port's buffer between periods, so the pointers are fetched anew in each
    // callback.
    for (size_t k = 0; k < fInPorts.size(); ++k)
      fInBuffers[k] = static_cast<const float*>(jack_port_get_buffer(fInPorts[k], iFrames));
    TakeInput(fInBuffers.data(), iFrames);
  }

  void ProcessOutput(jack_nframes_t iFrames) noexcept {
    if (fOutPorts.empty()) return;
    for (size_t k = 0; k < fOutPorts.size(); ++k)
      fOutBuffers[k] = static_cast<float*>(jack_port_get_buffer(fOutPorts[k], iFrames));
    const size_t chans = fOutPorts.size();
    // The period may exceed the scratch: 2500 frames go as 1024, 1024 and 452.
    for (int64_t done = 0; done < iFrames;) {
      const int64_t n = std::min<int64_t>(kChunkFrames, iFrames - done);
      RenderOutput(fScratch.data(), n);
      // Splits interleaved frames into the port buffers: with 2 channels, frame 3 of channel 1
      // comes from fScratch[7].
      for (int64_t f = 0; f < n; ++f)
        for (size_t c = 0; c < chans; ++c) fOutBuffers[c][done + f] = fScratch[static_cast<size_t>(f) * chans + c];
      done += n;
    }
  }

  static void Shutdown(jack_status_t, const char*, void* iArg) noexcept {
    // Only reports the loss; the client stays allocated until the destructor closes it.
    static_cast<JackDevice*>(iArg)->ReportLost();
  }

  jack_client_t* fClient = nullptr;
  bool fAutoConnect = false;
  // In channel order; the handles belong to the client and end with it.
  std::vector<jack_port_t*> fOutPorts;
  std::vector<jack_port_t*> fInPorts;
  // Valid only within the callback that filled them.
  std::vector<float*> fOutBuffers;
  std::vector<const float*> fInBuffers;
  std::vector<float> fScratch;
};

}  // namespace

std::unique_ptr<Device> NewJackDevice(DWORD iOutputs, DWORD iInputs) {
  return std::make_unique<JackDevice>(iOutputs, iInputs);
}

bool JackGetInfo(const std::string& iId, DeviceInfo* oInfo) {
  const std::string server = JackServer(iId);
  // A short-lived client without ports, never activated, just to query the server. When it can't
  // open, oInfo is left untouched.
  jack_client_t* client = JackOpenClient(server, "skarvel-probe");
  if (!client) return Fail(ERROR_DEVICE, false);
  JackDescribe(client, server, oInfo);
  jack_client_close(client);
  return true;
}

}  // namespace skarvel::audio::detail
