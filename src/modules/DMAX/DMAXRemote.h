#pragma once
// The remote of a broadcast console with a serial control interface: it
// follows the console's reports of fader routing, levels and GO, PFL, NEXT
// and OPT keys, and runs the command configured for the console channel
// (not the fader) whose state changed. Frames are STX, command byte, data, ETX.
#include <array>
#include <memory>

#include "Classes/core/SimpleThread.h"
#include "Instance/remotes/ComPortRemote.h"

namespace skarvel {

enum TDMAXKey { dkFader, dkPFL, dkNext, dkOPT };
SKARVEL_DESCRIBE_ENUM(TDMAXKey, "dk", (dkFader), (dkPFL), (dkNext), (dkOPT))

class IDMAXRemote : public virtual IBaseComPortRemote {
public:
  static constexpr TGUID IID = "{B1DDD645-C627-410A-9682-32101CB6DB5E}"_guid;
  virtual std::string GetCommand(TDMAXKey iKey, uint8_t iChannel, bool iStatus) = 0;
  virtual void SetCommand(TDMAXKey iKey, uint8_t iChannel, bool iStatus, const std::string& iValue) = 0;
  virtual std::string GetVolumeCommand(uint8_t iChannel) = 0;
  virtual void SetVolumeCommand(uint8_t iChannel, const std::string& iValue) = 0;
  // Faders are 1..12; another number raises.
  virtual uint8_t GetChannelOfFader(uint8_t iFader) = 0;
  // The lowest fader that carries the channel, 0 for none.
  virtual uint8_t GetFaderOfChannel(uint8_t iChannel) = 0;
  virtual void SetGoStatus(uint8_t iFader, bool iStatus) = 0;
  // 0 switches every PFL off.
  virtual void SetPFL(uint8_t iFader) = 0;
};
using IDMAXRemotePtr = std::shared_ptr<IDMAXRemote>;
SKARVEL_REGISTER_INTERFACE(IDMAXRemote);

class TDMAXRemote : public TBaseComPortRemote, public virtual IDMAXRemote {
  SKARVEL_CLASS(TDMAXRemote, TBaseComPortRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("DMAX").Category("Barth").Description("Barth D.MAX Serial Interface");
  }
  using TBaseComPortRemote::TBaseComPortRemote;
  ~TDMAXRemote() override;

  static constexpr int kFaders = 12;
  static constexpr int kStoredChannels = 32;
  // Bytes kept while waiting for a frame's end; a line that sends more without one is noise.
  static constexpr size_t kMaxBuffer = 65536;

  std::string GetCommand(TDMAXKey iKey, uint8_t iChannel, bool iStatus) override;
  void SetCommand(TDMAXKey iKey, uint8_t iChannel, bool iStatus, const std::string& iValue) override;
  std::string GetVolumeCommand(uint8_t iChannel) override;
  void SetVolumeCommand(uint8_t iChannel, const std::string& iValue) override;
  uint8_t GetChannelOfFader(uint8_t iFader) override;
  uint8_t GetFaderOfChannel(uint8_t iChannel) override;
  void SetGoStatus(uint8_t iFader, bool iStatus) override;
  void SetPFL(uint8_t iFader) override;

  // "$DB" of a level: 20 log10(v / 12288) with two decimals and ".", -200.00 for 0.
  static std::string LevelDecibelText(int iLevel);

protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoTurnOn() override;
  void DoTurnOff() override;
  void DoDataReceived(const std::string& iBytes) override;

private:
  void HandleFrame(const std::string& iFrame);
  void RunKeyCommand(TDMAXKey iKey, int iChannel, bool iStatus);
  // Compares the 12 fader bits of the mask with the stored states and runs the changes.
  void KeyMaskChanged(TDMAXKey iKey, std::array<bool, kFaders + 1>& ioStates, int iMask);
  static void CheckFader(int iFader);
  static std::string MaskFrame(char iCommand, int iMask);

  std::string fInBuffer;
  std::array<std::array<std::array<std::string, 2>, 256>, 4> fCommands{};
  std::array<std::string, 256> fVolumeCommands{};
  std::array<uint8_t, kFaders + 1> fInputRouter{};
  std::array<int, kFaders + 1> fVolume{};
  std::array<bool, kFaders + 1> fGoStatus{}, fPFLStatus{}, fNextStatus{};
  std::array<bool, 33> fOPTStatus{};
  std::unique_ptr<TSimpleThread> fQuery;  // the turn-on queries, paced
};

}  // namespace skarvel
