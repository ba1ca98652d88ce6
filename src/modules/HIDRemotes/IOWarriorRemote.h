#pragma once
// IO-Warrior boards: every digital pin that reads low runs its "On"
// command, high again its "Off" command; pins switched as outputs are driven
// low and report nothing.
#include <array>
#include <bitset>
#include <mutex>

#include "modules/HIDRemotes/HIDRemote.h"

namespace skarvel {

constexpr int IOWARRIOR_MAX_IOPIN_COUNT = 90;

enum TIOWarriorModel { iowUnknown, iow24, iow28, iow28L, iow40, iow56, iow100 };
using TIOWarriorPinSet = std::bitset<256>;

struct TIOWarriorModelInfo {
  TIOWarriorModel Model = iowUnknown;
  TIOWarriorPinSet Pins;
  int PortCount = 0;
};
// By the IDs; iowUnknown with no pins for IDs not in the table.
TIOWarriorModelInfo IdentifyIOWarrior(int iVendorID, int iProductID);

struct TIOWarriorRemoteConfigData {
  // [pin][true]: the pin went on (low); [pin][false]: it went off.
  std::array<std::array<std::string, 2>, IOWARRIOR_MAX_IOPIN_COUNT> Commands{};
  bool operator==(const TIOWarriorRemoteConfigData&) const = default;
};

class IIOWarriorRemote : public virtual IHIDRemote {
public:
  static constexpr TGUID IID = "{04F3C304-AB36-4DC8-A206-A94F0F31423D}"_guid;
  virtual TIOWarriorRemoteConfigData GetConfigData() = 0;
  virtual void SetConfigData(const TIOWarriorRemoteConfigData& iValue) = 0;
  // Input state of a pin: true = low. "Invalid pin number" outside the model's pins.
  virtual bool GetPin(uint8_t iPin) = 0;
  virtual void SetPin(uint8_t iPin, bool iValue) = 0;
};
SKARVEL_REGISTER_INTERFACE(IIOWarriorRemote);

class TIOWarriorRemote : public TBaseHIDRemote, public virtual IIOWarriorRemote {
  SKARVEL_CLASS(TIOWarriorRemote, TBaseHIDRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("IOWarrior").Category("USB").Description("IO-Warrior");
    TFieldDeclarer<TIOWarriorRemote> f(d);
    f.OnOff("FetchState", &TIOWarriorRemote::fFetchState, true);
  }
  using TBaseHIDRemote::TBaseHIDRemote;

  TIOWarriorRemoteConfigData GetConfigData() override { return ReadField(fConfigData); }
  void SetConfigData(const TIOWarriorRemoteConfigData& iValue) override;
  bool GetPin(uint8_t iPin) override;
  void SetPin(uint8_t iPin, bool iValue) override;
  bool GetPort(uint8_t iPort) { return GetPin(iPort); }
  void SetPort(uint8_t iPort, bool iValue) { SetPin(iPort, iValue); }

protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  std::string DoGetCaption() override { return GetObjectClassDescription() + " (" + fSerial + ")"; }
  void DoTurnOn() override;
  void DoTurnOff() override;
  void DoDataReceived(const THIDBytes& iData) override;
  void DoDeviceReturned() override;

  bool fFetchState = true;
  TIOWarriorRemoteConfigData fConfigData;

private:
  void CheckPin(int iPin);
  void WriteOutputs();

  // The reader and scripts meet here, never on the remote's lock: switching
  // off waits for the reader while holding that.
  std::mutex fPinMutex;
  std::array<bool, 256> fInputState{}, fOutputSet{};
  TIOWarriorModelInfo fModel;
  std::array<std::array<std::string, 2>, IOWARRIOR_MAX_IOPIN_COUNT> fActiveCommands{};
};

}  // namespace skarvel
