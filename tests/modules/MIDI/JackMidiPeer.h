#pragma once
// A MIDI device of the test's own on a JACK server: a client with an output
// port it plays into ("client:keys") and an input port that keeps what
// reaches it ("client:in"). Closed before its buffers are freed, so that the
// server's thread never reads freed memory when a test ends.
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <mutex>
#include <string>
#include <vector>

#include "modules/MIDI/MidiPorts.h"

namespace skarvel::test {

class TJackMidiPeer {
public:
  explicit TJackMidiPeer(const std::string& iClient) {
    jack_status_t status{};
    fClient = jack_client_open(iClient.c_str(), JackNoStartServer, &status);
    if (!fClient) return;
    fKeys = jack_port_register(fClient, "keys", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    fIn = jack_port_register(fClient, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(fClient, &TJackMidiPeer::Process, this);
    fActive = fKeys && fIn && jack_activate(fClient) == 0;
  }
  ~TJackMidiPeer() {
    if (fClient) {
      jack_deactivate(fClient);
      jack_client_close(fClient);
    }
    jack_ringbuffer_free(fOut);
  }
  TJackMidiPeer(const TJackMidiPeer&) = delete;
  TJackMidiPeer& operator=(const TJackMidiPeer&) = delete;

  bool Active() const { return fActive; }

  void Play(const TMidiBytes& iMessage) {
    const auto size = static_cast<uint32_t>(iMessage.size());
    std::lock_guard lock(fPlayMutex);
    jack_ringbuffer_write(fOut, reinterpret_cast<const char*>(&size), sizeof(size));
    jack_ringbuffer_write(fOut, reinterpret_cast<const char*>(iMessage.data()), size);
  }

  std::vector<TMidiBytes> Received() {
    std::lock_guard lock(fReceivedMutex);
    return fReceived;
  }

private:
  // A test's peer may lock and allocate on the server's thread.
  static int Process(jack_nframes_t iFrames, void* iSelf) {
    auto* self = static_cast<TJackMidiPeer*>(iSelf);
    if (void* in = jack_port_get_buffer(self->fIn, iFrames)) {
      const jack_nframes_t count = jack_midi_get_event_count(in);
      for (jack_nframes_t i = 0; i < count; ++i) {
        jack_midi_event_t event;
        if (jack_midi_event_get(&event, in, i) != 0) continue;
        std::lock_guard lock(self->fReceivedMutex);
        self->fReceived.emplace_back(event.buffer, event.buffer + event.size);
      }
    }
    if (void* out = jack_port_get_buffer(self->fKeys, iFrames)) {
      jack_midi_clear_buffer(out);
      uint32_t size = 0;
      while (jack_ringbuffer_peek(self->fOut, reinterpret_cast<char*>(&size), sizeof(size)) == sizeof(size) &&
             jack_ringbuffer_read_space(self->fOut) >= sizeof(size) + size) {
        jack_midi_data_t* data = jack_midi_event_reserve(out, 0, size);
        if (!data) break;  // the period is full: the rest goes in the next one
        jack_ringbuffer_read_advance(self->fOut, sizeof(size));
        jack_ringbuffer_read(self->fOut, reinterpret_cast<char*>(data), size);
      }
    }
    return 0;
  }

  jack_ringbuffer_t* fOut = jack_ringbuffer_create(16 * 1024);
  jack_client_t* fClient = nullptr;
  jack_port_t* fKeys = nullptr;
  jack_port_t* fIn = nullptr;
  bool fActive = false;
  std::mutex fPlayMutex;
  std::mutex fReceivedMutex;
  std::vector<TMidiBytes> fReceived;
};

}  // namespace skarvel::test
