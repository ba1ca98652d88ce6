#include "modules/TCPRemote/NetworkLogInterfaces.h"

#include "Classes/interfaces/InstanceServices.h"
#include "Instance/remotes/UDPServer.h"
#include "lib/SimpleTCPClient/TCPConnection.h"

namespace skarvel {

TBaseNetworkLogInterface::~TBaseNetworkLogInterface() { StopSending(); }

void TBaseNetworkLogInterface::BeforeDestruction() {
  TBaseLogInterface::BeforeDestruction();
  StopSending();
}

void TBaseNetworkLogInterface::StopSending() {
  std::unique_ptr<TSimpleThread> sender;
  {
    std::lock_guard<std::mutex> guard(fQueueMutex);
    sender = std::move(fSender);
    fQueue.clear();
  }
  sender.reset();
}

void TBaseNetworkLogInterface::DoTurnOff() {
  TBaseLogInterface::DoTurnOff();
  // What waits is dropped, as the output is off; a send under way ends by its time limit.
  StopSending();
}

std::string TBaseNetworkLogInterface::GetCaption() {
  TReadScope read(*this);
  return GetObjectClassDescription() + " (" + fHost + ":" + std::to_string(fPort) + ")";
}

size_t TBaseNetworkLogInterface::Pending() {
  std::lock_guard<std::mutex> guard(fQueueMutex);
  return fQueue.size();
}

void TBaseNetworkLogInterface::DoLog(const TInternalLoggingEvent& iEvent) {
  const std::string text = ExpandEventVariables(fTemplate, iEvent);
  TSendItem item{fHost, fPort, GetCaption(), fUTF8Encoding ? text : EncodeText(text)};
  std::lock_guard<std::mutex> guard(fQueueMutex);
  if (fQueue.size() >= MaxQueued) {
    fQueue.pop_front();
    ++fDropped;
  }
  fQueue.push_back(std::move(item));
  if (!fSender) {
    fSender = std::make_unique<TSimpleThread>(true, [this] { SendLoop(); },
                                              "Network logging " + GetObjectClassID() + " " + fHost + ":" +
                                                  std::to_string(fPort));
    fSender->SetWaitsOutsideClock();
    fSender->Start();
  }
  fSender->SignalEvent();
}

void TBaseNetworkLogInterface::SendLoop() {
  TSimpleThread* self = TSimpleThread::Current();
  while (!self->Terminated()) {
    TSendItem item;
    size_t dropped = 0;
    {
      std::lock_guard<std::mutex> guard(fQueueMutex);
      if (!fQueue.empty()) {
        item = std::move(fQueue.front());
        fQueue.pop_front();
      }
      std::swap(dropped, fDropped);
    }
    ISystemLogPtr log = Instance().GetSystemLog();
    if (dropped > 0 && log)
      log->Log(lcError, "Logging error (" + item.Caption + "): " + std::to_string(dropped) +
                            " texts dropped, the peer does not keep up");
    if (item.Caption.empty()) {
      self->WaitForEvent(INFINITE_WAIT);
      continue;
    }
    try {
      SendData(item.Host, item.Port, item.Bytes);
    } catch (const std::exception& e) {
      if (log) log->Log(lcError, "Logging error (" + item.Caption + "): " + e.what());
    }
  }
}

void TTCPLogInterface::SendData(const std::string& iHost, int iPort, const std::string& iBytes) {
  TTCPConnection connection;
  connection.Connect(iHost, iPort, ConnectTimeoutMs);
  connection.SetSendTimeout(ConnectTimeoutMs);
  connection.Write(iBytes);
  connection.Close();
}

void TUDPLogInterface::SendData(const std::string& iHost, int iPort, const std::string& iBytes) {
  SendUDPDatagram(iHost, iPort, iBytes);
}

}  // namespace skarvel
