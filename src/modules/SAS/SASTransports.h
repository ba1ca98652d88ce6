#pragma once
// The two ways to a SAS console: a COM port of the instance's shared serial
// ports, and a TCP connection (to the console or a serial-to-network
// gateway) kept up by a connect thread, read by a receive thread every
// 100 ms and polled with SAS_GET_DEVSTATUS every 10 s.
#include <atomic>
#include <memory>
#include <mutex>

#include "Classes/core/SimpleThread.h"
#include "Instance/remotes/ComPortRemote.h"
#include "lib/SimpleTCPClient/TCPConnection.h"
#include "modules/SAS/SASRemote.h"

namespace skarvel {

class ISerialSASRemote : public virtual ISASRemote {
public:
  static constexpr TGUID IID = "{5AFDB5EA-3A10-44D3-BD85-CF196BE14FF0}"_guid;
  virtual std::string GetPort() = 0;
  virtual void SetPort(const std::string& iValue) = 0;
};
using ISerialSASRemotePtr = std::shared_ptr<ISerialSASRemote>;
SKARVEL_REGISTER_INTERFACE(ISerialSASRemote);

class IIPSASRemote : public virtual ISASRemote {
public:
  static constexpr TGUID IID = "{9ED31702-B9B4-4EFE-A4D9-A64189F703C4}"_guid;
  virtual std::string GetHost() = 0;
  virtual void SetHost(const std::string& iValue) = 0;
  virtual int GetPort() = 0;
  virtual void SetPort(int iValue) = 0;
};
using IIPSASRemotePtr = std::shared_ptr<IIPSASRemote>;
SKARVEL_REGISTER_INTERFACE(IIPSASRemote);

class TSerialSASRemote : public TBaseSASRemote, public virtual ISerialSASRemote {
  SKARVEL_CLASS(TSerialSASRemote, TBaseSASRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("SerialSAS").Description("SAS (serial port)");
    TFieldDeclarer<TSerialSASRemote> f(d);
    f.String("Port", &TSerialSASRemote::fPort).Change(0x1004);
  }
  using TBaseSASRemote::TBaseSASRemote;

  std::string GetPort() override { return ReadField(fPort); }
  void SetPort(const std::string& iValue) override { WriteFieldEx(fPort, iValue, 0x1004); }

protected:
  void SendRawData(const std::string& iBytes) override;
  void DoTurnOn() override;
  void DoTurnOff() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  std::string DoGetCaption() override;

private:
  std::string fPort;
  TRemoteComPort fComPort;
};

class TIPSASRemote : public TBaseSASRemote, public virtual IIPSASRemote {
  SKARVEL_CLASS(TIPSASRemote, TBaseSASRemote)

public:
  static constexpr int DefaultPort = 18512;
  static constexpr int ConnectTimeoutMs = 10000;
  static constexpr int64_t KeepAliveMs = 10000;
  static constexpr int64_t ReceivePollMs = 100;
  // The pause after a failed attempt, so that a host that refuses at once is
  // not asked again and again without end.
  static constexpr int64_t RetryMs = 1000;

  static void DescribeClass(TClassDescription& d) {
    d.ClassID("IPSAS").Description("SAS (TCP/IP)");
    TFieldDeclarer<TIPSASRemote> f(d);
    f.String("Host", &TIPSASRemote::fHost).Change(0x1004);
    f.Integer("Port", &TIPSASRemote::fPort, DefaultPort).Change(0x1004);
  }
  using TBaseSASRemote::TBaseSASRemote;
  ~TIPSASRemote() override;
  void BeforeDestruction() override;

  std::string GetHost() override { return ReadField(fHost); }
  void SetHost(const std::string& iValue) override { WriteFieldEx(fHost, iValue, 0x1004); }
  int GetPort() override { return ReadField(fPort); }
  // ERangeError outside 0..65535.
  void SetPort(int iValue) override;
  bool IsConnected() const { return fConnected.load(); }

protected:
  void SendRawData(const std::string& iBytes) override;
  void AfterMessageQueueCreated() override;
  void DoTurnOn() override;
  void DoTurnOff() override;
  std::string DoGetCaption() override;

private:
  void ConnectLoop();
  void ReceiveLoop();
  // The line came up or went down: the console is initialised, or its
  // state forgotten. Never called while the connection lock is held.
  void StatusChanged(bool iConnected, const std::string& iText);
  void StopThreads();

  std::string fHost;
  int fPort = DefaultPort;
  std::recursive_mutex fConnectionLock;
  TTCPConnection fConnection;
  std::atomic<bool> fConnected{false};
  std::unique_ptr<TSimpleThread> fConnectThread;
  std::unique_ptr<TSimpleThread> fReceiveThread;
};

}  // namespace skarvel
