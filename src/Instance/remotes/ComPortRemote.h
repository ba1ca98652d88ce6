#pragma once
// The base of remotes on a serial port: the port is the instance's shared
// port of that name, opened while the remote is on; received bytes reach
// DoDataReceived on the remote's dispatch thread. Remotes on another base
// that talk over a serial line hold a TRemoteComPort themselves.
#include "Instance/remotes/BaseRemote.h"
#include "Instance/services/SerialPorts.h"

namespace skarvel {

class IBaseComPortRemote : public virtual IRemote {
public:
  static constexpr TGUID IID = "{FF9C4732-55DE-418E-82FD-A7F02AA21A75}"_guid;
  virtual std::string GetPort() = 0;
  virtual void SetPort(const std::string& iValue) = 0;
};
using IBaseComPortRemotePtr = std::shared_ptr<IBaseComPortRemote>;
SKARVEL_REGISTER_INTERFACE(IBaseComPortRemote);

// A shared serial port a remote holds while it is on, its messages observed
// by the remote's queue. Used under the remote's lock.
class TRemoteComPort {
public:
  // Gets the port of that name from the instance's serial ports, opens it
  // and lets iObserver hear it; raises "Invalid serial port: ..." for a name
  // the service does not offer, and the port's error when it cannot open.
  void Open(IInstanceData& iInstance, const std::string& iName, TMessageHandle iObserver);
  // Stops observing; the shared line stays open for its other holders.
  void Release(TMessageHandle iObserver);
  bool IsOpen() const { return fPort != nullptr; }
  // The held port, for threads that write to it without the remote's lock.
  const IComPortPtr& Port() const { return fPort; }
  // Queues the bytes on the port; false while none is held.
  bool Send(const std::string& iBytes);
  // The bytes of a MSG_COMPORT_DATA of the held port; false for any other message.
  bool TakeData(const TMessageRec& iMessage, std::string& oBytes) const;

private:
  IComPortPtr fPort;
};

class TBaseComPortRemote : public TBaseRemote, public virtual IBaseComPortRemote {
  SKARVEL_CLASS(TBaseComPortRemote, TBaseRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TBaseComPortRemote> f(d);
    f.String("Port", &TBaseComPortRemote::fPort).Change(0x1004);
  }
  using TBaseRemote::TBaseRemote;

  std::string GetPort() override { return ReadField(fPort); }
  void SetPort(const std::string& iValue) override { WriteFieldEx(fPort, iValue, 0x1004); }

protected:
  // The received bytes, on the remote's dispatch thread.
  virtual void DoDataReceived(const std::string&) {}
  // Queues the bytes on the port; nothing while the remote is off.
  void SendData(const std::string& iBytes);
  void DoTurnOn() override;
  void DoTurnOff() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  std::string DoGetCaption() override;

  std::string fPort;
  TRemoteComPort fComPort;
};

}  // namespace skarvel
