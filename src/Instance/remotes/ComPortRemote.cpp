/*
 * Ties a serial port to a remote's on and off switching. Turning on opens the named port and
 * registers the remote's message handle; received data then arrives as queue messages, which
 * TakeData filters before DoDataReceived gets the bytes.
 */
#include "Instance/remotes/ComPortRemote.h"

#include "Classes/messages/MessageQueue.h"
#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

void TRemoteComPort::Open(IInstanceData& iInstance, const std::string& iName, TMessageHandle iObserver) {
  auto manager = iInstance.RequireService<ISerialPortManager>();
  IComPortPtr port = manager->GetPort(iName);
  port->Open();
  port->AddObserver(iObserver);
  // Stored last, so if opening or observing raises, no new port is held.
  fPort = std::move(port);
}

void TRemoteComPort::Release(TMessageHandle iObserver) {
  if (fPort) fPort->RemoveObserver(iObserver);
  fPort.reset();
}

bool TRemoteComPort::Send(const std::string& iBytes) {
  if (!fPort) return false;
  fPort->SendStr(iBytes);
  return true;
}

bool TRemoteComPort::TakeData(const TMessageRec& iMessage, std::string& oBytes) const {
  if (iMessage.MessageType != MSG_COMPORT_DATA || iMessage.DataCount() < 2) return false;
  // Comparing the sender keeps out data from another port, or data still queued after Release.
  if (!fPort || iMessage.Sender != fPort->GetObjectID()) return false;
  oBytes = iMessage.DataAt(1).AsString();
  return true;
}

void TBaseComPortRemote::DoTurnOn() {
  TBaseRemote::DoTurnOn();
  fComPort.Open(Instance(), fPort, GetMessageHandle());
}

void TBaseComPortRemote::DoTurnOff() {
  // Mirrors DoTurnOn: the port goes before the base turns off.
  fComPort.Release(GetMessageHandle());
  TBaseRemote::DoTurnOff();
}

void TBaseComPortRemote::SendData(const std::string& iBytes) {
  // Send tests and then uses the held port, so it must not be released in between.
  TReadScope read(*this);
  fComPort.Send(iBytes);
}

void TBaseComPortRemote::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseRemote::DoProcessMessage(iMessage);
  std::string bytes;
  if (fEnabled && fActive && fComPort.TakeData(iMessage, bytes)) DoDataReceived(bytes);
}

std::string TBaseComPortRemote::DoGetCaption() {
  return GetObjectClassDescription() + " (" + SerialPortDevice(Instance().GetConfig().get(), fPort) + ")";
}

}  // namespace skarvel
