#include "modules/MIDI/MidiPorts.h"

#include <RtMidi.h>

#include "Classes/core/Exceptions.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

RtMidi::Api MidiPortsApi(const std::string& iAPI) {
  if (SameTextASCII(iAPI, "JACK")) return RtMidi::UNIX_JACK;
  if (SameTextASCII(iAPI, "ALSA")) return RtMidi::LINUX_ALSA;
  return RtMidi::UNSPECIFIED;
}

class TRtMidiInputPort final : public IMidiInputPort {
public:
  TRtMidiInputPort(RtMidi::Api iApi, const std::string& iClient, int iIndex, IMidiPorts::TReceive iReceive)
      : fReceive(std::move(iReceive)), fIn(iApi, iClient) {
    // System-exclusive messages are wanted; clock and active sensing are not.
    fIn.ignoreTypes(false, true, true);
    fIn.setCallback(&TRtMidiInputPort::Received, this);
    fIn.openPort(static_cast<unsigned>(iIndex), iClient + " In " + std::to_string(iIndex));
  }
  ~TRtMidiInputPort() override {
    fIn.closePort();
    fIn.cancelCallback();
  }

private:
  static void Received(double, std::vector<unsigned char>* iMessage, void* iSelf) {
    if (iMessage && !iMessage->empty())
      static_cast<TRtMidiInputPort*>(iSelf)->fReceive(std::span<const uint8_t>(iMessage->data(), iMessage->size()));
  }
  IMidiPorts::TReceive fReceive;
  RtMidiIn fIn;
};

class TRtMidiOutputPort final : public IMidiOutputPort {
public:
  TRtMidiOutputPort(RtMidi::Api iApi, const std::string& iClient, int iIndex) : fOut(iApi, iClient) {
    fOut.openPort(static_cast<unsigned>(iIndex), iClient + " Out " + std::to_string(iIndex));
  }
  ~TRtMidiOutputPort() override { fOut.closePort(); }
  void Send(const TMidiBytes& iMessage) override { fOut.sendMessage(iMessage.data(), iMessage.size()); }

private:
  RtMidiOut fOut;
};

class TRtMidiPorts final : public IMidiPorts {
public:
  TRtMidiPorts(RtMidi::Api iApi, std::string iClient) : fApi(iApi), fClient(std::move(iClient)) {}

  std::vector<std::string> InputNames() override {
    return Translate([&] {
      RtMidiIn in(fApi, fClient);
      return Names(in);
    });
  }
  std::vector<std::string> OutputNames() override {
    return Translate([&] {
      RtMidiOut out(fApi, fClient);
      return Names(out);
    });
  }
  std::unique_ptr<IMidiInputPort> OpenInput(int iIndex, TReceive iReceive) override {
    return Translate([&]() -> std::unique_ptr<IMidiInputPort> {
      return std::make_unique<TRtMidiInputPort>(fApi, fClient, iIndex, std::move(iReceive));
    });
  }
  std::unique_ptr<IMidiOutputPort> OpenOutput(int iIndex) override {
    return Translate([&]() -> std::unique_ptr<IMidiOutputPort> {
      return std::make_unique<TRtMidiOutputPort>(fApi, fClient, iIndex);
    });
  }

private:
  static std::vector<std::string> Names(RtMidi& iMidi) {
    std::vector<std::string> result;
    for (unsigned i = 0; i < iMidi.getPortCount(); ++i) result.push_back(iMidi.getPortName(i));
    return result;
  }
  // The library's own errors become ours, with its text.
  template <class F>
  static auto Translate(F&& iCall) -> decltype(iCall()) {
    try {
      return iCall();
    } catch (const RtMidiError& e) {
      throw Exception(e.getMessage());
    }
  }
  RtMidi::Api fApi;
  std::string fClient;
};

}  // namespace

std::unique_ptr<IMidiPorts> CreateRtMidiPorts(const std::string& iAPI, const std::string& iClientName) {
  return std::make_unique<TRtMidiPorts>(MidiPortsApi(iAPI), iClientName);
}

}  // namespace skarvel
