#pragma once
// The MIDI ports of the computer as the MIDI module sees them: numbered
// input and output ports, an input that hands each complete message to a
// callback, an output that sends bytes. RtMidi serves the ALSA sequencer,
// our own clients JACK; tests put their own ports behind the interface.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace skarvel {

using TMidiBytes = std::vector<uint8_t>;

class IMidiInputPort {
public:
  virtual ~IMidiInputPort() = default;  // closes the port
};

class IMidiOutputPort {
public:
  virtual ~IMidiOutputPort() = default;  // closes the port
  virtual void Send(const TMidiBytes& iMessage) = 0;
};

class IMidiPorts {
public:
  // A view of the driver's bytes, valid during the call.
  using TReceive = std::function<void(std::span<const uint8_t>)>;
  virtual ~IMidiPorts() = default;
  virtual std::vector<std::string> InputNames() = 0;
  virtual std::vector<std::string> OutputNames() = 0;
  // iReceive runs on the driver's thread, one complete message at a time
  // (a system-exclusive message whole, from 0xF0 to 0xF7); that thread may
  // be a real-time one, so iReceive must neither allocate nor lock. Raises
  // on failure.
  virtual std::unique_ptr<IMidiInputPort> OpenInput(int iIndex, TReceive iReceive) = 0;
  virtual std::unique_ptr<IMidiOutputPort> OpenOutput(int iIndex) = 0;
};

// iAPI: "ALSA", "JACK" or empty for RtMidi's first available.
std::unique_ptr<IMidiPorts> CreateMidiPorts(const std::string& iAPI, const std::string& iClientName);
std::unique_ptr<IMidiPorts> CreateJackMidiPorts(const std::string& iClientName);

}  // namespace skarvel
