#pragma once
// The remote of a DHD RM2200D console over TCP. It only listens: fader starts
// and PFL keys of the faders assigned to players, the cartwall and the
// voice-tracking channels, and presses of the console's control buttons,
// become command texts; packets go to the console only when a script sends
// them. A packet is 0xFD, its length and its payload, every byte from 0xF0
// up escaped as 0xF8 and the byte - 0xF0.
#include <array>
#include <functional>

#include "Instance/remotes/SettingsSnapshot.h"
#include "modules/DHD/DHDInterfaces.h"

namespace skarvel {

constexpr uint8_t RM2200D_START = 0xFD;
constexpr uint8_t RM2200D_ESCAPE = 0xF8;
constexpr int RM2200D_FADERS = 16;

SKARVEL_DECLARE_EXCEPTION(ERM2200DError, Exception);

// The framed and escaped bytes of a payload; ERangeError beyond 255 bytes.
std::string EncodeRM2200DPacket(const std::string& iPayload);
// One packet read byte by byte from iNextByte (which blocks, or raises at
// the end of the stream). False when the first byte is no start (it is
// dropped) or the packet is empty; ERM2200DError for an escape of 16 or more.
bool ReadRM2200DPacket(const std::function<uint8_t()>& iNextByte, std::string& oPayload);

class TRM2200DRemote : public TBaseAsyncSimpleTCPClientRemote, public virtual IRM2200DRemote {
  SKARVEL_CLASS(TRM2200DRemote, TBaseAsyncSimpleTCPClientRemote)

public:
  static void DescribeClass(TClassDescription& d);
  using TBaseAsyncSimpleTCPClientRemote::TBaseAsyncSimpleTCPClientRemote;

  TRM2200DRemoteConfigData GetConfigData() override;
  void SetConfigData(const TRM2200DRemoteConfigData& iValue) override;
  void SendPacket(const std::string& iData) override;

  // One payload as the read thread handles it: posted, then acted upon.
  void PayloadReceived(const std::string& iPayload);

protected:
  bool ObservesPlayout() const override { return true; }
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoDataAvailable() override;

private:
  struct TFaderState {
    int32_t AudioID = 0;
    uint16_t Status = 0;
  };
  void FaderStatusChanged(int iFader, uint16_t iOld, uint16_t iNew);
  void ButtonChanged(int iButton, bool iPressed);

  TRM2200DRemoteConfigData fConfigData;
  // The read thread reads the settings without the remote's lock.
  TSettingsSnapshot<TRM2200DRemoteConfigData> fSettings;
  // Read thread only.
  std::array<TFaderState, RM2200D_FADERS + 1> fFaderState{};
};

}  // namespace skarvel
