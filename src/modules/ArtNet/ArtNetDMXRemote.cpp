#include "modules/ArtNet/ArtNetDMXRemote.h"

#include <charconv>
#include <cmath>
#include <regex>
#include <vector>

#include "Classes/core/Clock.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "Instance/remotes/UDPServer.h"
#include "Instance/services/RemoteInterfaces.h"

namespace skarvel {

namespace {

constexpr char kArtNetFlushTicker[] = "FLUSH";

// The numbers of a command; a number too large for an int fails the command.
std::vector<int> ArtNetNumbers(const std::smatch& iMatch) {
  std::vector<int> numbers;
  for (size_t i = 1; i < iMatch.size(); ++i) {
    const std::string text = iMatch[i].str();
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) throw ERangeError("Range check error: " + text);
    numbers.push_back(value);
  }
  return numbers;
}

uint8_t ArtNetByte(int iValue) {
  if (iValue < 0 || iValue > 255) throw ERangeError("Range check error: " + std::to_string(iValue));
  return static_cast<uint8_t>(iValue);
}

}  // namespace

// ---------------------------------------------------------------- universes

TArtDMXUniverse::TArtDMXUniverse(int iIndex) : Index(iIndex) {
  static constexpr uint8_t kHeader[] = {'A', 'r', 't', '-', 'N', 'e', 't', 0, 0x00, 0x50, 0, 14};
  std::copy(std::begin(kHeader), std::end(kHeader), Packet.begin());
  Packet[12] = 1;  // sequence
  Packet[13] = 0;  // physical input
  Packet[14] = static_cast<uint8_t>(iIndex & 0xFF);
  Packet[15] = static_cast<uint8_t>((iIndex >> 8) & 0x7F);
  Packet[16] = kDMXChannels >> 8;
  Packet[17] = kDMXChannels & 0xFF;
}

void TArtDMXUniverse::AddFade(int iChannel, int iFromValue, int64_t iDuration, int iToValue, int64_t iNow) {
  TDMXFadeInfo fade;
  fade.FromValue = static_cast<uint8_t>(std::clamp(iFromValue, 0, 255));
  fade.ToValue = static_cast<uint8_t>(std::clamp(iToValue, 0, 255));
  fade.FromTS = iNow;
  fade.ToTS = iNow + iDuration;
  Fades[iChannel] = fade;
}

uint8_t DMXFadeValue(const TDMXFadeInfo& iFade, int64_t iNow) {
  if (iNow >= iFade.ToTS) return iFade.ToValue;
  const int64_t product = (int64_t(iFade.ToValue) - int64_t(iFade.FromValue)) * (iNow - iFade.FromTS);
  // Halves to even, as the default rounding mode does.
  const double step = std::nearbyint(static_cast<double>(product) / static_cast<double>(iFade.ToTS - iFade.FromTS));
  return static_cast<uint8_t>(std::clamp(static_cast<int64_t>(iFade.FromValue) + static_cast<int64_t>(step),
                                         int64_t{0}, int64_t{255}));
}

// ---------------------------------------------------------------- the remote

TArtNetDMXRemote::TArtNetDMXRemote(IInstanceData& iInstance) : TBaseNetworkClientRemote(iInstance) {}

TArtNetDMXRemote::~TArtNetDMXRemote() { StopFadeThread(); }

void TArtNetDMXRemote::AfterClassConfig(const TClassConfig& iConfig) {
  TBaseNetworkClientRemote::AfterClassConfig(iConfig);
  // Art-Net's own broadcast network.
  fHost = "2.255.255.255";
}

std::string TArtNetDMXRemote::VocabularyServer() const { return "ArtNetDMX " + std::to_string(GetObjectID()); }

void TArtNetDMXRemote::TakeRemoteID() {
  std::lock_guard<std::mutex> guard(fVerbMutex);
  fActiveRemoteID = fRemoteID;
}

void TArtNetDMXRemote::DoUpdate() {
  TBaseNetworkClientRemote::DoUpdate();
  TakeRemoteID();
}

void TArtNetDMXRemote::AfterMessageQueueCreated() {
  TBaseNetworkClientRemote::AfterMessageQueueCreated();
  TakeRemoteID();
  if (auto controller = Instance().GetService<IRemoteController>()) {
    controller->GetVocabulary().AddServer(VocabularyServer(), [this](TCommandVerbs& oVerbs) {
      std::lock_guard<std::mutex> guard(fVerbMutex);
      if (!fActiveRemoteID.empty()) oVerbs.push_back({fActiveRemoteID, true, false});
    });
    fRemoteController = std::dynamic_pointer_cast<IObservable>(controller);
    if (fRemoteController && MessageQueue()) MessageQueue()->BeginObserve(fRemoteController);
  }
}

void TArtNetDMXRemote::BeforeDestruction() {
  StopFadeThread();
  if (fRemoteController) {
    if (MessageQueue()) MessageQueue()->EndObserve(fRemoteController);
    if (auto controller = std::dynamic_pointer_cast<IRemoteController>(fRemoteController))
      controller->GetVocabulary().RemoveServer(VocabularyServer());
  }
  TBaseNetworkClientRemote::BeforeDestruction();
}

void TArtNetDMXRemote::DoTurnOn() {
  TBaseNetworkClientRemote::DoTurnOn();
  fUniverses.clear();
  fSendFailed = false;
  StartTicker(kFlushMs, kArtNetFlushTicker);
  fFadeThread = std::make_unique<TSimpleThread>(true, [this] { FadeLoop(); }, "ArtDMX FadeThread");
  fFadeThread->Start();
}

void TArtNetDMXRemote::DoTurnOff() {
  StopFadeThread();
  StopTicker(kArtNetFlushTicker);
  TBaseNetworkClientRemote::DoTurnOff();
}

void TArtNetDMXRemote::StopFadeThread() {
  // The thread waits for the update bracket in short attempts and sees the
  // end between them, so this may run while the bracket is held.
  fFadeThread.reset();
}

void TArtNetDMXRemote::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseNetworkClientRemote::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_EXECUTE || !iMessage.Data || !fRemoteController ||
      iMessage.Sender != fRemoteController->GetObjectID())
    return;
  try {
    ExecuteDMXCommand(iMessage.DataAt(0).AsString());
  } catch (const std::exception& e) {
    LogRemote(Instance(), lcWarning, GetCaption(), "\"" + iMessage.DataAt(0).AsString() + "\": " + e.what());
  }
}

void TArtNetDMXRemote::ExecuteDMXCommand(const std::string& iCommand) {
  if (fRemoteID.empty() || iCommand.size() <= fRemoteID.size() || iCommand.compare(0, fRemoteID.size(), fRemoteID) != 0 ||
      iCommand[fRemoteID.size()] != ' ')
    return;
  static const std::regex kSet(R"(^SET\s+(\d+)\s+(\d+)\s+(\d+)$)");
  static const std::regex kFade(R"(^FADE\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)$)");
  const std::string rest = Trim(std::string_view(iCommand).substr(fRemoteID.size() + 1));
  std::smatch match;
  if (std::regex_match(rest, match, kSet)) {
    const std::vector<int> n = ArtNetNumbers(match);
    const uint8_t value = ArtNetByte(n[2]);
    if (n[1] < 1 || n[1] > kDMXChannels) return;
    TArtDMXUniverse& universe = Universe(n[0]);
    universe.Fades.erase(n[1]);
    universe.Channel(n[1]) = value;
    SendUniverse(universe);
  } else if (std::regex_match(rest, match, kFade)) {
    const std::vector<int> n = ArtNetNumbers(match);
    const uint8_t from = ArtNetByte(n[2]);
    const uint8_t to = ArtNetByte(n[3]);
    if (n[1] < 1 || n[1] > kDMXChannels || !fFadeThread) return;
    Universe(n[0]).AddFade(n[1], from, n[4], to, TickCount64());
    fFadeThread->SignalEvent();
  }
}

TArtDMXUniverse& TArtNetDMXRemote::Universe(int iIndex) {
  auto& universe = fUniverses[iIndex];
  if (!universe) universe = std::make_unique<TArtDMXUniverse>(iIndex);
  return *universe;
}

void TArtNetDMXRemote::SendUniverse(TArtDMXUniverse& iUniverse) {
  // Between being enabled and being switched on, nothing leaves.
  if (fEnabled && !fActive) return;
  try {
    SendUDPDatagram(fHost, fPort, std::string(iUniverse.Packet.begin(), iUniverse.Packet.end()), fBindIP);
    fSendFailed = false;
  } catch (const std::exception& e) {
    if (!fSendFailed) LogRemote(Instance(), lcError, GetCaption(), e.what());
    fSendFailed = true;
    return;
  }
  iUniverse.AdvanceSequence();
}

void TArtNetDMXRemote::DoTicker(const std::string& iName) {
  TBaseNetworkClientRemote::DoTicker(iName);
  if (iName != kArtNetFlushTicker) return;
  TUpdateScope update(*this);
  for (auto& [index, universe] : fUniverses) SendUniverse(*universe);
  update.End();
}

void TArtNetDMXRemote::FadeLoop() {
  TSimpleThread* self = TSimpleThread::Current();
  while (!self->Terminated()) {
    bool running = false;
    bool locked = false;
    while (!self->Terminated() && !(locked = BeginUpdateWithTimeout(50))) {
    }
    if (!locked) break;
    try {
      const int64_t now = TickCount64();
      for (auto& [index, universe] : fUniverses) {
        bool changed = false;
        std::vector<int> channels;
        for (const auto& [channel, fade] : universe->Fades) channels.push_back(channel);
        for (int channel : channels) {
          const TDMXFadeInfo fade = universe->Fades[channel];
          const uint8_t value = DMXFadeValue(fade, now);
          if (value != universe->Channel(channel)) {
            universe->Channel(channel) = value;
            changed = true;
          }
          if (value == fade.ToValue)
            universe->Fades.erase(channel);
          else
            running = true;
        }
        if (changed) SendUniverse(*universe);
      }
    } catch (const std::exception& e) {
      LogRemote(Instance(), lcError, GetCaption(), e.what());
    }
    EndUpdateNoThrow(*this);
    self->WaitForEvent(running ? kFadeStepMs : kIdleWaitMs);
  }
}

}  // namespace skarvel
