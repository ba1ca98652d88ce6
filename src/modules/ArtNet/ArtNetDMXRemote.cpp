#include "modules/ArtNet/ArtNetDMXRemote.h"

#include <charconv>
#include <cmath>
#include <regex>
#include <vector>

#include "Classes/core/Clock.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "Instance/remotes/UDPServer.h"
#include "Instance/services/CommandInterfaces.h"

namespace skarvel {

namespace {

constexpr char kArtNetFlushTicker[] = "FLUSH";

// The numbers of a command; a number too large for an int fails the command.
int ArtNetNumber(const std::string& iText) {
  int value = 0;
  const auto [end, error] = std::from_chars(iText.data(), iText.data() + iText.size(), value);
  if (error != std::errc() || end != iText.data() + iText.size()) throw ERangeError("Range check error: " + iText);
  return value;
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

void TArtNetDMXRemote::ServeCommands() {
  const std::string id = ReadField(fRemoteID);
  if (id == fServedRemoteID && (fCommandSet || id.empty())) return;
  fCommandsServed.reset();
  fCommandSet.reset();
  fServedRemoteID = id;
  auto router = Instance().GetService<ICommandRouter>();
  if (id.empty() || !router || !MessageQueue()) return;
  TCommandSetBuilder<TArtNetDMXRemote> set("ARTNET " + id);
  // Every one with this ID serves its commands.
  set.Set().EveryOwner = true;
  set.Verb(id,
           TCommandShape::Custom(
               [](const std::string& iArguments, std::vector<std::string>& oGroups) {
                 static const std::regex kSet(R"(^SET\s+(\d+)\s+(\d+)\s+(\d+)$)");
                 static const std::regex kFade(R"(^FADE\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)$)");
                 std::smatch match;
                 if (std::regex_match(iArguments, match, kSet)) oGroups = {"SET"};
                 else if (std::regex_match(iArguments, match, kFade)) oGroups = {"FADE"};
                 else return false;
                 for (size_t i = 1; i < match.size(); ++i) oGroups.push_back(match[i].str());
                 return true;
               },
               "SET <universe> <channel> <value> | FADE <universe> <channel> <from> <ms> <to>"),
           [](TArtNetDMXRemote& iRemote, const TCommandCall& iCall) {
             try {
               iRemote.DMXCommand(iCall.Groups);
             } catch (const std::exception& e) {
               LogRemote(iRemote.Instance(), lcWarning, iRemote.GetCaption(), "\"" + iCall.Command + "\": " + e.what());
             }
           })
      .Unlisted()
      .WithHelp("Sets a DMX channel, or fades it over the milliseconds", "SET 0 1 255");
  fCommandSet = router->RegisterCommands(set.Build());
  fCommandsServed = AttachCommandOwner(*fCommandSet, *this, GetMessageHandle());
}

void TArtNetDMXRemote::DoUpdate() {
  TBaseNetworkClientRemote::DoUpdate();
  ServeCommands();
}

void TArtNetDMXRemote::AfterMessageQueueCreated() {
  TBaseNetworkClientRemote::AfterMessageQueueCreated();
  ServeCommands();
}

void TArtNetDMXRemote::BeforeDestruction() {
  StopFadeThread();
  fCommandsServed.reset();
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

void TArtNetDMXRemote::DMXCommand(const std::vector<std::string>& iGroups) {
  std::vector<int> n;
  for (size_t i = 1; i < iGroups.size(); ++i) n.push_back(ArtNetNumber(iGroups[i]));
  if (iGroups.at(0) == "SET") {
    const uint8_t value = ArtNetByte(n.at(2));
    if (n[1] < 1 || n[1] > kDMXChannels) return;
    TArtDMXUniverse& universe = Universe(n[0]);
    universe.Fades.erase(n[1]);
    universe.Channel(n[1]) = value;
    SendUniverse(universe);
  } else {
    const uint8_t from = ArtNetByte(n.at(2));
    const uint8_t to = ArtNetByte(n.at(3));
    if (n[1] < 1 || n[1] > kDMXChannels || !fFadeThread) return;
    Universe(n[0]).AddFade(n[1], from, n.at(4), to, TickCount64());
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
