#include "Instance/remotes/UDPServerRemote.h"

namespace skarvel {

void TBaseUDPServerRemote::BeforeDestruction() {
  TBaseRemote::BeforeDestruction();
  fServer.Stop();
}

void TBaseUDPServerRemote::DoTurnOn() {
  TBaseRemote::DoTurnOn();
  const std::vector<std::string> addresses = NetworkBindAddresses(fBindIP, HasPassword());
  fServer.ThreadName = GetObjectClassID();
  fServer.OnDatagram = [this](const TUDPDatagram& iDatagram) { DoUDPRead(iDatagram); };
  fServer.Start(addresses, fPort);
  LogRemote(Instance(), lcInfo, GetCaption(), "listening on UDP port " + std::to_string(fServer.Port()));
}

void TBaseUDPServerRemote::DoTurnOff() {
  TBaseRemote::DoTurnOff();
  fServer.Stop();
}

void TUDPServerRemote::DoTurnOn() {
  fActivePassword = fPassword;
  fCaption = GetCaption();
  fFilter = std::make_unique<TNetworkCommandFilter>(fAllowedCommands);
  TBaseUDPServerRemote::DoTurnOn();
}

void TUDPServerRemote::DoUDPRead(const TUDPDatagram& iDatagram) {
  std::string text = iDatagram.Bytes;
  if (!fActivePassword.empty()) {
    const size_t end = text.find('\n');
    std::string first = text.substr(0, end);
    if (!first.empty() && first.back() == '\r') first.pop_back();
    if (!fLimiter.MayTry(iDatagram.PeerIP)) return;
    if (first != "AUTH " + fActivePassword) {
      const int64_t lock = fLimiter.Failed(iDatagram.PeerIP);
      LogRemote(Instance(), lcWarning, fCaption,
                "Datagram without the password from " + iDatagram.PeerIP +
                    (lock > 0 ? "; the next counts after " + std::to_string(lock) + " ms" : ""));
      return;
    }
    fLimiter.Succeeded(iDatagram.PeerIP);
    text = end == std::string::npos ? std::string() : text.substr(end + 1);
  }
  if (text.empty()) return;
  ExecuteCommand(text, fFilter->Gate(Instance(), fCaption));
}

}  // namespace skarvel
