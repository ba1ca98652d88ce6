#pragma once
// Game controllers through SDL2: every button has a command for pressing and
// one for releasing. A poll thread reads the buttons every "PollInterval" ms
// on the clock; a controller that is unplugged is looked for again on every
// poll and taken up again when it returns, its loss and return logged once each.
#include <array>
#include <memory>
#include <mutex>

#include "Classes/core/SimpleThread.h"
#include "Instance/remotes/BaseRemote.h"

namespace skarvel {

struct TJoystickRemoteConfigData {
  // [button index][true]: pressed; [..][false]: released.
  std::array<std::array<std::string, 2>, 256> Commands{};
  bool operator==(const TJoystickRemoteConfigData&) const = default;
};

class IJoystickRemote : public virtual IRemote {
public:
  static constexpr TGUID IID = "{53EF0978-2723-4057-AB2B-93A77C4FBB31}"_guid;
  virtual std::string GetGUID() = 0;
  virtual void SetGUID(const std::string& iValue) = 0;
  virtual TJoystickRemoteConfigData GetConfigData() = 0;
  virtual void SetConfigData(const TJoystickRemoteConfigData& iValue) = 0;
};
SKARVEL_REGISTER_INTERFACE(IJoystickRemote);

struct TJoystickDeviceInfo {
  std::string ID;  // SDL's GUID text of the device
  std::string Name;
  int Buttons = 256;  // as the device says; 256 when it cannot be opened to ask
};
// The attached controllers, in SDL's order.
std::vector<TJoystickDeviceInfo> ListJoysticks();

class TJoystickRemote : public TBaseRemote, public virtual IJoystickRemote {
  SKARVEL_CLASS(TJoystickRemote, TBaseRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Joystick").Category("USB").Description("Joystick/Gamepad");
    TFieldDeclarer<TJoystickRemote> f(d);
    f.String("JoystickID", &TJoystickRemote::fGUID).Change(0x1004);
    f.Integer("PollInterval", &TJoystickRemote::fPollInterval, 10).Change(0x1004);
  }
  using TBaseRemote::TBaseRemote;
  ~TJoystickRemote() override;

  // The state has 32 buttons; commands of higher ones are kept but never run.
  static constexpr int kPolledButtons = 32;

  std::string GetGUID() override { return ReadField(fGUID); }
  void SetGUID(const std::string& iValue) override { WriteFieldEx(fGUID, iValue, 0x1004); }
  TJoystickRemoteConfigData GetConfigData() override { return ReadField(fConfigData); }
  void SetConfigData(const TJoystickRemoteConfigData& iValue) override;

protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoTurnOn() override;
  void DoTurnOff() override;

  std::string fGUID;
  int fPollInterval = 10;
  TJoystickRemoteConfigData fConfigData;

private:
  struct TOpenJoystick;
  void PollLoop(std::shared_ptr<TOpenJoystick> iJoystick);

  // Between the poll thread and the settings: the thread never takes the
  // remote's lock, which switching off holds while it waits for the thread.
  std::mutex fCommandsMutex;
  TJoystickRemoteConfigData fActiveCommands;
  std::unique_ptr<TSimpleThread> fPollThread;
};

}  // namespace skarvel
