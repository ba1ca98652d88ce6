#include "Instance/remotes/ComPortRemote.h"

#include "Classes/messages/MessageQueue.h"
#include "Instance/core/InstanceData.h"

namespace skarvel {

void TBaseComPortRemote::DoTurnOn() {
  TBaseRemote::DoTurnOn();
  auto manager = Instance().RequireService<ISerialPortManager>();
  IComPortPtr port = manager->GetPort(fPort);
  port->Open();
  port->AddObserver(GetMessageHandle());
  fComPort = std::move(port);
}

void TBaseComPortRemote::DoTurnOff() {
  // The shared line stays open for its other holders.
  if (fComPort) fComPort->RemoveObserver(GetMessageHandle());
  fComPort.reset();
  TBaseRemote::DoTurnOff();
}

void TBaseComPortRemote::SendData(const std::string& iBytes) {
  TReadScope read(*this);
  if (fComPort) fComPort->SendStr(iBytes);
}

void TBaseComPortRemote::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseRemote::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_COMPORT_DATA || iMessage.DataCount() < 2) return;
  if (!fEnabled || !fActive || !fComPort || iMessage.Sender != fComPort->GetObjectID()) return;
  DoDataReceived(iMessage.DataAt(1).AsString());
}

std::string TBaseComPortRemote::DoGetCaption() { return GetObjectClassDescription() + " (" + fPort + ")"; }

}  // namespace skarvel
