// MIDI on JACK: each open port is a client of its own with one port,
// connected to the port the user picked. The process callback runs on the
// server's real-time thread, so it neither allocates nor locks; a client is
// deactivated and closed before anything the callback reads is freed.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <mutex>

#include "Classes/core/Exceptions.h"
#include "modules/MIDI/MidiPorts.h"
#include "platform/audio/JackServer.h"

namespace skarvel {

namespace {

// The client library prints to standard error by itself (a server that is
// not running, for one); callers learn of failures from our exceptions.
void JackMidiQuietOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
  });
}

class TJackClient {
public:
  explicit TJackClient(const std::string& iName) {
    if (!audio::JackServerListening(audio::JackDefaultServerName()))
      throw Exception("The JACK server is not running or cannot be reached.");
    JackMidiQuietOnce();
    jack_status_t status{};
    fClient = jack_client_open(iName.c_str(), JackNoStartServer, &status);
    if (!fClient) throw Exception("The JACK server is not running or cannot be reached.");
  }
  ~TJackClient() { Close(); }
  TJackClient(const TJackClient&) = delete;
  TJackClient& operator=(const TJackClient&) = delete;

  // Waits for a running process callback to return: afterwards nothing of
  // the server's threads reads the port's data any more.
  void Close() {
    if (!fClient) return;
    jack_deactivate(fClient);
    jack_client_close(fClient);
    fClient = nullptr;
  }
  jack_client_t* Get() const { return fClient; }

  // The MIDI ports with iFlags (JackPortIsOutput: those we can read from).
  std::vector<std::string> MidiPorts(unsigned long iFlags) const {
    std::vector<std::string> out;
    if (const char** ports = jack_get_ports(fClient, nullptr, JACK_DEFAULT_MIDI_TYPE, iFlags)) {
      for (const char** p = ports; *p; ++p) out.emplace_back(*p);
      jack_free(ports);
    }
    return out;
  }

  std::string MidiPortAt(unsigned long iFlags, int iIndex) const {
    const auto ports = MidiPorts(iFlags);
    if (iIndex < 0 || static_cast<size_t>(iIndex) >= ports.size())
      throw Exception("There is no JACK MIDI port number " + std::to_string(iIndex) + ".");
    return ports[static_cast<size_t>(iIndex)];
  }

  jack_port_t* Register(const std::string& iName, unsigned long iFlags) const {
    jack_port_t* port = jack_port_register(fClient, iName.c_str(), JACK_DEFAULT_MIDI_TYPE, iFlags, 0);
    if (!port) throw Exception("The JACK MIDI port \"" + iName + "\" cannot be created.");
    return port;
  }

  void Activate(JackProcessCallback iProcess, void* iArg) const {
    jack_set_process_callback(fClient, iProcess, iArg);
    if (jack_activate(fClient) != 0) throw Exception("The JACK client cannot be activated.");
  }

  void Connect(const std::string& iSource, const std::string& iDestination) const {
    const int error = jack_connect(fClient, iSource.c_str(), iDestination.c_str());
    if (error != 0 && error != EEXIST)
      throw Exception("JACK cannot connect \"" + iSource + "\" to \"" + iDestination + "\".");
  }

private:
  jack_client_t* fClient = nullptr;
};

class TJackMidiInputPort final : public IMidiInputPort {
public:
  TJackMidiInputPort(const std::string& iClient, int iIndex, IMidiPorts::TReceive iReceive)
      : fReceive(std::move(iReceive)), fClient(iClient) {
    const std::string source = fClient.MidiPortAt(JackPortIsOutput, iIndex);
    fPort = fClient.Register(iClient + " In " + std::to_string(iIndex), JackPortIsInput);
    fClient.Activate(&TJackMidiInputPort::Process, this);
    fClient.Connect(source, jack_port_name(fPort));
  }
  ~TJackMidiInputPort() override { fClient.Close(); }

private:
  static int Process(jack_nframes_t iFrames, void* iSelf) {
    auto* self = static_cast<TJackMidiInputPort*>(iSelf);
    void* buffer = jack_port_get_buffer(self->fPort, iFrames);
    if (!buffer) return 0;
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    for (jack_nframes_t i = 0; i < count; ++i) {
      jack_midi_event_t event;
      if (jack_midi_event_get(&event, buffer, i) != 0 || event.size == 0) continue;
      // Clock and active sensing are not wanted; system-exclusive is.
      if (event.buffer[0] == 0xF8 || event.buffer[0] == 0xFE) continue;
      self->fReceive(std::span<const uint8_t>(event.buffer, event.size));
    }
    return 0;
  }
  IMidiPorts::TReceive fReceive;
  TJackClient fClient;
  jack_port_t* fPort = nullptr;
};

class TJackMidiOutputPort final : public IMidiOutputPort {
public:
  static constexpr size_t kBufferBytes = 64 * 1024;

  TJackMidiOutputPort(const std::string& iClient, int iIndex)
      : fBuffer(jack_ringbuffer_create(kBufferBytes)), fClient(iClient) {
    if (!fBuffer) throw Exception("Out of memory for a JACK MIDI output.");
    const std::string destination = fClient.MidiPortAt(JackPortIsInput, iIndex);
    fPort = fClient.Register(iClient + " Out " + std::to_string(iIndex), JackPortIsOutput);
    fClient.Activate(&TJackMidiOutputPort::Process, this);
    fClient.Connect(jack_port_name(fPort), destination);
  }
  ~TJackMidiOutputPort() override {
    fClient.Close();
    jack_ringbuffer_free(fBuffer);
  }

  void Send(const TMidiBytes& iMessage) override {
    if (iMessage.empty()) return;
    const auto size = static_cast<uint32_t>(iMessage.size());
    std::lock_guard lock(fSendMutex);
    if (jack_ringbuffer_write_space(fBuffer) < sizeof(size) + size)
      throw Exception("The JACK MIDI output is full; the message was not sent.");
    // The reader takes a message only once all its bytes are there.
    jack_ringbuffer_write(fBuffer, reinterpret_cast<const char*>(&size), sizeof(size));
    jack_ringbuffer_write(fBuffer, reinterpret_cast<const char*>(iMessage.data()), size);
  }

private:
  static int Process(jack_nframes_t iFrames, void* iSelf) {
    auto* self = static_cast<TJackMidiOutputPort*>(iSelf);
    void* buffer = jack_port_get_buffer(self->fPort, iFrames);
    if (!buffer) return 0;
    jack_midi_clear_buffer(buffer);
    // The server takes a new connection into its graph a cycle or so after
    // jack_connect returns: what is sent meanwhile waits, instead of going
    // out on a port that leads nowhere yet. (Reading the count takes no lock.)
    if (!self->fConnected) {
      if (jack_port_connected(self->fPort) <= 0) return 0;
      self->fConnected = true;
    }
    uint32_t size = 0;
    while (jack_ringbuffer_peek(self->fBuffer, reinterpret_cast<char*>(&size), sizeof(size)) == sizeof(size) &&
           jack_ringbuffer_read_space(self->fBuffer) >= sizeof(size) + size) {
      jack_ringbuffer_read_advance(self->fBuffer, sizeof(size));
      if (jack_midi_data_t* data = jack_midi_event_reserve(buffer, 0, size))
        jack_ringbuffer_read(self->fBuffer, reinterpret_cast<char*>(data), size);
      else
        jack_ringbuffer_read_advance(self->fBuffer, size);  // the period is full: dropped
    }
    return 0;
  }
  std::mutex fSendMutex;
  bool fConnected = false;  // the callback's own
  jack_ringbuffer_t* fBuffer;
  TJackClient fClient;
  jack_port_t* fPort = nullptr;
};

class TJackMidiPorts final : public IMidiPorts {
public:
  explicit TJackMidiPorts(std::string iClient) : fClient(std::move(iClient)) {}
  std::vector<std::string> InputNames() override { return TJackClient(fClient).MidiPorts(JackPortIsOutput); }
  std::vector<std::string> OutputNames() override { return TJackClient(fClient).MidiPorts(JackPortIsInput); }
  std::unique_ptr<IMidiInputPort> OpenInput(int iIndex, TReceive iReceive) override {
    return std::make_unique<TJackMidiInputPort>(fClient, iIndex, std::move(iReceive));
  }
  std::unique_ptr<IMidiOutputPort> OpenOutput(int iIndex) override {
    return std::make_unique<TJackMidiOutputPort>(fClient, iIndex);
  }

private:
  std::string fClient;
};

}  // namespace

std::unique_ptr<IMidiPorts> CreateJackMidiPorts(const std::string& iClientName) {
  return std::make_unique<TJackMidiPorts>(iClientName);
}

}  // namespace skarvel
