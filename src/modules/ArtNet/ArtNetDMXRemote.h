#pragma once
// DMX lighting driven by commands: "<RemoteID> SET universe channel value"
// and "<RemoteID> FADE universe channel from to milliseconds". Each universe
// keeps its 512 channels inside the ArtDmx packet that carries them; a
// changed universe goes out as one UDP datagram, and every universe again
// every two seconds for receivers that want a steady refresh. Fades run on
// a thread of their own, every 10 ms while any runs.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Classes/core/SimpleThread.h"
#include "Instance/remotes/NetworkRemotes.h"
#include "Instance/services/CommandInterfaces.h"

namespace skarvel {

constexpr size_t kArtDMXPacketSize = 530;
constexpr int kDMXChannels = 512;
using TArtDMXPacket = std::array<uint8_t, kArtDMXPacketSize>;

struct TDMXFadeInfo {
  uint8_t FromValue = 0;
  uint8_t ToValue = 0;
  int64_t FromTS = 0;
  int64_t ToTS = 0;
};

class TArtDMXUniverse {
public:
  explicit TArtDMXUniverse(int iIndex);
  int Index;
  // The ArtDmx packet as sent: header, sequence, universe, channels 1..512.
  TArtDMXPacket Packet{};
  std::map<int, TDMXFadeInfo> Fades;

  uint8_t& Channel(int iChannel) { return Packet[17 + static_cast<size_t>(iChannel)]; }
  uint8_t Sequence() const { return Packet[12]; }
  // 1..255 again and again: 0 would switch the receiver's sequencing off.
  void AdvanceSequence() { Packet[12] = Packet[12] >= 255 ? 1 : static_cast<uint8_t>(Packet[12] + 1); }
  // Replaces the channel's fade; its byte moves on the fade thread's next pass.
  void AddFade(int iChannel, int iFromValue, int64_t iDuration, int iToValue, int64_t iNow);
};

// The channel's value at iNow of its fade.
uint8_t DMXFadeValue(const TDMXFadeInfo& iFade, int64_t iNow);

class IArtNetDMXRemote : public virtual INetworkClientRemote {
public:
  static constexpr TGUID IID = "{E3B85F42-61A7-4C0D-9B2E-7D4C1A8F0B35}"_guid;
};
SKARVEL_REGISTER_INTERFACE(IArtNetDMXRemote);

class TArtNetDMXRemote : public TBaseNetworkClientRemote, public virtual IArtNetDMXRemote {
  SKARVEL_CLASS(TArtNetDMXRemote, TBaseNetworkClientRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("ArtNetDMX").Category("Generic").Description("Art-Net DMX").MessageQueue(mqtThread);
    TFieldDeclarer<TArtNetDMXRemote> f(d);
    DeclarePort(f, 6454);
    f.String("BindIP", &TArtNetDMXRemote::fBindIP).Change(0x1004);
    f.String("RemoteID", &TArtNetDMXRemote::fRemoteID, "ARTNET");
  }
  explicit TArtNetDMXRemote(IInstanceData& iInstance);
  ~TArtNetDMXRemote() override;

  static constexpr int64_t kFlushMs = 2000;
  static constexpr int64_t kFadeStepMs = 10;
  static constexpr int64_t kIdleWaitMs = 1000;

protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
  void AfterMessageQueueCreated() override;
  void BeforeDestruction() override;
  void DoTurnOn() override;
  void DoTurnOff() override;
  void DoTicker(const std::string& iName) override;
  void DoUpdate() override;

private:
  // Serves "<RemoteID> SET ..." and "<RemoteID> FADE ..." for the remote ID now set.
  void ServeCommands();
  // Groups of the command's shape: "SET" or "FADE", then its numbers. Under
  // the update bracket, like everything that touches the universes.
  void DMXCommand(const std::vector<std::string>& iGroups);
  TArtDMXUniverse& Universe(int iIndex);
  void SendUniverse(TArtDMXUniverse& iUniverse);
  void FadeLoop();
  void StopFadeThread();

  std::string fBindIP;
  std::string fRemoteID = "ARTNET";
  std::map<int, std::unique_ptr<TArtDMXUniverse>> fUniverses;
  std::unique_ptr<TSimpleThread> fFadeThread;
  std::string fServedRemoteID;
  ICommandSetRegistrationPtr fCommandSet;
  TCommandToken fCommandsServed;
  bool fSendFailed = false;  // logged once until a send succeeds again
};

}  // namespace skarvel
