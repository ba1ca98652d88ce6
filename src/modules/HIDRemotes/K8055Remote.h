#pragma once
// The K8055 I/O board: five digital inputs polled for commands, eight digital
// and two analogue outputs set by scripts. A poll thread per remote does all
// talking to the board (a HID device at product ID 0x5500 + its jumper
// address); output commands queue for it and wake it at once.
#include <array>
#include <atomic>
#include <deque>
#include <mutex>

#include "Classes/core/SimpleThread.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Instance/remotes/BaseRemote.h"
#include "modules/HIDRemotes/HIDDevice.h"

namespace skarvel {

struct TK8055RemoteConfigData {
  // [input 0..4][true]: the input went on; [..][false]: it went off.
  std::array<std::array<std::string, 2>, 5> Commands{};
  bool operator==(const TK8055RemoteConfigData&) const = default;
};

class IK8055Remote : public virtual IRemote {
public:
  static constexpr TGUID IID = "{AC12427B-6801-4EEA-8F5B-454FA771182E}"_guid;
  virtual TK8055RemoteConfigData GetConfigData() = 0;
  virtual void SetConfigData(const TK8055RemoteConfigData& iValue) = 0;
  // Outputs 1..8 and analogue channels 1..2; queued for the poll thread.
  virtual void ClearDigitalChannel(int iChannel) = 0;
  virtual void ClearAllDigital() = 0;
  virtual void SetDigitalChannel(int iChannel) = 0;
  virtual void OutputAnalogChannel(int iChannel, int iValue) = 0;
  // Inputs 1..5 as of the last poll; other channels read false.
  virtual bool ReadDigitalChannel(int iChannel) = 0;
  virtual int ReadAllDigital() = 0;
};
SKARVEL_REGISTER_INTERFACE(IK8055Remote);

enum TPendingCommandType { ctSetDigital, ctClearDigital, ctClearAllDigital, ctOutputAnalog };
struct TPendingCommand {
  TPendingCommandType CommandType;
  int Channel = 0;
  int Value = 0;
};

constexpr uint16_t K8055_VENDOR_ID = 0x10CF;
constexpr uint16_t K8055_PRODUCT_ID = 0x5500;  // + the board's address 0..3

// The board's reports: input bits 1..5 from an input report's first byte,
// and the output report (after its ID) that sets all outputs at once.
int K8055InputBits(const THIDBytes& iReport);
THIDBytes K8055OutputReport(uint8_t iDigital, uint8_t iAnalog1, uint8_t iAnalog2);

class TK8055Remote : public TBaseRemote, public virtual IK8055Remote {
  SKARVEL_CLASS(TK8055Remote, TBaseRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("K8055").Category("USB").Description("Velleman K8055/K8055N");
    TFieldDeclarer<TK8055Remote> f(d);
    f.Integer("DeviceAddress", &TK8055Remote::fDeviceAddress, 0);
    f.Integer("UpdateInterval", &TK8055Remote::fUpdateInterval, 50);
  }
  using TBaseRemote::TBaseRemote;
  ~TK8055Remote() override;

  // Commands kept while no board answers; the oldest go first.
  static constexpr size_t kMaxPendingCommands = 256;
  static constexpr int kReopenMs = 1000;

  TK8055RemoteConfigData GetConfigData() override { return ReadField(fConfigData); }
  void SetConfigData(const TK8055RemoteConfigData& iValue) override;
  void ClearDigitalChannel(int iChannel) override { Queue({ctClearDigital, iChannel, 0}); }
  void ClearAllDigital() override { Queue({ctClearAllDigital, 0, 0}); }
  void SetDigitalChannel(int iChannel) override { Queue({ctSetDigital, iChannel, 0}); }
  void OutputAnalogChannel(int iChannel, int iValue) override { Queue({ctOutputAnalog, iChannel, iValue}); }
  bool ReadDigitalChannel(int iChannel) override;
  int ReadAllDigital() override { return fLastStatus.load(); }
  size_t PendingCommandCount();

protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoTurnOn() override;
  void DoTurnOff() override;
  void DoUpdate() override;

  int fDeviceAddress = 0;
  int fUpdateInterval = 50;
  TK8055RemoteConfigData fConfigData;
  std::atomic<int> fLastStatus = 0;

private:
  void Queue(const TPendingCommand& iCommand);
  void PollLoop();
  // Runs the queued commands on the board; false when the board failed.
  void DrainQueue(IHIDDevice& iDevice);
  void Log(TLogCategory iCategory, const std::string& iText);

  // The poll thread never takes the remote's lock (switching off holds it
  // while waiting for the thread): queue, outputs and the commands it runs
  // are kept under this one.
  std::mutex fQueueMutex;
  TK8055RemoteConfigData fActiveCommands;
  int fActiveAddress = 0, fActiveInterval = 50;
  bool fResendOutputs = false;
  std::deque<TPendingCommand> fPendingCommands;
  bool fOverflowLogged = false;
  // The outputs as set; the board takes all of them in one report.
  uint8_t fDigital = 0, fAnalog1 = 0, fAnalog2 = 0;
  IHIDAccessPtr fAccess;
  std::unique_ptr<TSimpleThread> fPollThread;
};

}  // namespace skarvel
