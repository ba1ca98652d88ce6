#include "modules/MIDI/MidiPorts.h"

#include <RtMidi.h>
#include <alsa/asoundlib.h>

#include <mutex>

#include "Classes/core/Exceptions.h"
#include "Classes/text/Tools.h"
#include "Instance/core/LibraryMessages.h"

namespace skarvel {

namespace {

RtMidi::Api MidiPortsApi(const std::string& iAPI) {
  if (SameTextASCII(iAPI, "JACK")) return RtMidi::UNIX_JACK;
  if (SameTextASCII(iAPI, "ALSA")) return RtMidi::LINUX_ALSA;
  return RtMidi::UNSPECIFIED;
}

// Without a callback RtMidi writes its warnings and errors to standard
// error (and raises the errors); with one it only calls it. Warnings join the
// calling thread's library messages; an error is raised after the call, as
// the library would have.
class TRtMidiErrors {
public:
  void Attach(RtMidi& iMidi) { iMidi.setErrorCallback(&TRtMidiErrors::Received, this); }
  void Check() {
    std::string error;
    {
      std::lock_guard lock(fMutex);
      error.swap(fError);
    }
    if (!error.empty()) throw Exception(error);
  }

private:
  static void Received(RtMidiError::Type iType, const std::string& iText, void* iSelf) {
    if (iType == RtMidiError::WARNING || iType == RtMidiError::DEBUG_WARNING) {
      TLibraryMessageCapture::Add("RtMidi: " + iText);
      return;
    }
    auto* self = static_cast<TRtMidiErrors*>(iSelf);
    std::lock_guard lock(self->fMutex);
    if (self->fError.empty()) self->fError = iText;
  }
  std::mutex fMutex;
  std::string fError;
};

// Why the ALSA sequencer cannot be used, empty when it can. Asked before
// RtMidi opens it: RtMidi writes a failure of its constructor to standard
// error before anybody can give it a callback.
std::string AlsaSequencerProblem() {
  snd_seq_t* sequencer = nullptr;
  const int error = snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
  if (error < 0) return std::string("the ALSA sequencer cannot be opened (") + snd_strerror(error) + ")";
  snd_seq_close(sequencer);
  return {};
}

class TRtMidiInputPort final : public IMidiInputPort {
public:
  TRtMidiInputPort(RtMidi::Api iApi, const std::string& iClient, int iIndex, IMidiPorts::TReceive iReceive)
      : fReceive(std::move(iReceive)), fIn(iApi, iClient) {
    fErrors.Attach(fIn);
    // System-exclusive messages are wanted; clock and active sensing are not.
    fIn.ignoreTypes(false, true, true);
    fIn.setCallback(&TRtMidiInputPort::Received, this);
    fIn.openPort(static_cast<unsigned>(iIndex), iClient + " In " + std::to_string(iIndex));
    fErrors.Check();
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
  // Before the port: the library may report while the port closes.
  TRtMidiErrors fErrors;
  RtMidiIn fIn;
};

class TRtMidiOutputPort final : public IMidiOutputPort {
public:
  TRtMidiOutputPort(RtMidi::Api iApi, const std::string& iClient, int iIndex) : fOut(iApi, iClient) {
    fErrors.Attach(fOut);
    fOut.openPort(static_cast<unsigned>(iIndex), iClient + " Out " + std::to_string(iIndex));
    fErrors.Check();
  }
  ~TRtMidiOutputPort() override { fOut.closePort(); }
  void Send(const TMidiBytes& iMessage) override {
    fOut.sendMessage(iMessage.data(), iMessage.size());
    fErrors.Check();
  }

private:
  // Before the port: the library may report while the port closes.
  TRtMidiErrors fErrors;
  RtMidiOut fOut;
};

class TRtMidiPorts final : public IMidiPorts {
public:
  TRtMidiPorts(RtMidi::Api iApi, std::string iClient) : fApi(iApi), fClient(std::move(iClient)) {}

  std::vector<std::string> InputNames() override {
    return Translate([&] {
      TRtMidiErrors errors;
      RtMidiIn in(fApi, fClient);
      return Names(in, errors);
    });
  }
  std::vector<std::string> OutputNames() override {
    return Translate([&] {
      TRtMidiErrors errors;
      RtMidiOut out(fApi, fClient);
      return Names(out, errors);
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
  // ioErrors outlives iMidi: the library may report while it closes.
  static std::vector<std::string> Names(RtMidi& iMidi, TRtMidiErrors& ioErrors) {
    ioErrors.Attach(iMidi);
    std::vector<std::string> result;
    for (unsigned i = 0; i < iMidi.getPortCount(); ++i) result.push_back(iMidi.getPortName(i));
    ioErrors.Check();
    return result;
  }
  // The library's own errors become ours, with its text.
  template <class F>
  auto Translate(F&& iCall) -> decltype(iCall()) {
    // JACK alone needs no sequencer; any other choice starts with ALSA's.
    if (fApi != RtMidi::UNIX_JACK)
      if (const std::string problem = AlsaSequencerProblem(); !problem.empty()) throw Exception(problem);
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

std::unique_ptr<IMidiPorts> CreateMidiPorts(const std::string& iAPI, const std::string& iClientName) {
  // RtMidi's JACK output frees its buffer while the server may still be
  // running its callback, which crashes now and then when a port closes.
  if (MidiPortsApi(iAPI) == RtMidi::UNIX_JACK) return CreateJackMidiPorts(iClientName);
  return std::make_unique<TRtMidiPorts>(MidiPortsApi(iAPI), iClientName);
}

}  // namespace skarvel
