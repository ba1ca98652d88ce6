#pragma once
// Now-playing outputs that send a text made from a template to a network
// peer for every event: the TCP output opens a connection per event, the UDP
// output sends one datagram. Each output sends from a bounded queue of its
// own on a thread of its own, in order: a peer that hangs holds up only its
// output, and an output that cannot keep up drops its oldest texts.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "Classes/core/SimpleThread.h"
#include "Instance/services/LogInterface.h"

namespace skarvel {

class INetworkLogInterface : public virtual ILogInterface {
public:
  static constexpr TGUID IID = "{4C8E2A61-9B3D-4F17-A5C2-7E1D3B9F2A20}"_guid;
  virtual std::string GetHost() = 0;
  virtual void SetHost(const std::string& iValue) = 0;
  virtual int GetPort() = 0;
  virtual void SetPort(int iValue) = 0;
  virtual std::string GetTemplate() = 0;
  virtual void SetTemplate(const std::string& iValue) = 0;
};

class ITCPLogInterface : public virtual INetworkLogInterface {
public:
  static constexpr TGUID IID = "{1A5F7C92-3E8B-4D26-B9E4-5C2A8F1D3B21}"_guid;
};

class IUDPLogInterface : public virtual INetworkLogInterface {
public:
  static constexpr TGUID IID = "{8D3B6E14-2F9A-4C51-9E73-1B4D7A2C5E22}"_guid;
};

class TBaseNetworkLogInterface : public TBaseLogInterface, public virtual INetworkLogInterface {
  SKARVEL_CLASS(TBaseNetworkLogInterface, TBaseLogInterface)

public:
  static constexpr size_t MaxQueued = 256;
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TBaseNetworkLogInterface> f(d);
    f.String("Host", &TBaseNetworkLogInterface::fHost);
    f.Integer("Port", &TBaseNetworkLogInterface::fPort, 0);
    f.String("Template", &TBaseNetworkLogInterface::fTemplate);
    f.OnOff("UTF8Encoding", &TBaseNetworkLogInterface::fUTF8Encoding, true);
  }
  using TBaseLogInterface::TBaseLogInterface;
  ~TBaseNetworkLogInterface() override;
  void BeforeDestruction() override;

  std::string GetHost() override { return ReadField(fHost); }
  void SetHost(const std::string& iValue) override { WriteField(fHost, iValue); }
  int GetPort() override { return ReadField(fPort); }
  void SetPort(int iValue) override { WriteField(fPort, iValue); }
  std::string GetTemplate() override { return ReadField(fTemplate); }
  void SetTemplate(const std::string& iValue) override { WriteField(fTemplate, iValue); }
  std::string GetCaption() override;
  // Texts waiting to be sent.
  size_t Pending();

protected:
  void DoLog(const TInternalLoggingEvent& iEvent) override;
  // Sends one text; raises on failure. On the output's send thread.
  virtual void SendData(const std::string& iHost, int iPort, const std::string& iBytes) = 0;
  void DoTurnOff() override;

  std::string fHost;
  int fPort = 0;
  std::string fTemplate;
  bool fUTF8Encoding = true;

private:
  struct TSendItem {
    std::string Host;
    int Port = 0;
    std::string Caption;
    std::string Bytes;
  };
  void SendLoop();
  void StopSending();

  std::mutex fQueueMutex;
  std::deque<TSendItem> fQueue;
  size_t fDropped = 0;  // since the last report
  std::unique_ptr<TSimpleThread> fSender;
};

class TTCPLogInterface : public TBaseNetworkLogInterface, public virtual ITCPLogInterface {
  SKARVEL_CLASS(TTCPLogInterface, TBaseNetworkLogInterface)

public:
  static constexpr int ConnectTimeoutMs = 5000;
  static void DescribeClass(TClassDescription& d) { d.ClassID("TCP").Description("TCP"); }
  using TBaseNetworkLogInterface::TBaseNetworkLogInterface;

protected:
  void SendData(const std::string& iHost, int iPort, const std::string& iBytes) override;
};

class TUDPLogInterface : public TBaseNetworkLogInterface, public virtual IUDPLogInterface {
  SKARVEL_CLASS(TUDPLogInterface, TBaseNetworkLogInterface)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("UDP").Description("UDP"); }
  using TBaseNetworkLogInterface::TBaseNetworkLogInterface;

protected:
  void SendData(const std::string& iHost, int iPort, const std::string& iBytes) override;
};

}  // namespace skarvel
