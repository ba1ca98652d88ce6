#pragma once
// A console of the test's own: our provider on a loopback listener, fed by
// a reader thread; the test changes its values and reads what it was sent.
#include <atomic>
#include <mutex>
#include <thread>

#include "Classes/core/Clock.h"
#include "lib/SimpleTCPClient/TCPTestPeer.h"
#include "lib/emberplus/EmberPlusProvider.h"

namespace skarvel::test {

class TEmberConsole {
public:
  TTestListener Listener;
  TEmberPlusProvider Provider;
  // While set, nothing the remote sends reaches the provider (a hung console).
  std::atomic<bool> Mute{false};

  TEmberConsole() {
    Provider.fKeepaliveInterval = 3600;
    Provider.fReadTimeout = 3600;
    Provider.fOnClientSendBytes = [this](void*, const std::string& iBytes) {
      std::lock_guard<std::mutex> guard(fLinkMutex);
      if (fLink) {
        try {
          fLink->Write(iBytes);
        } catch (const std::exception&) {
        }
      }
    };
    Provider.fOnParameterValueReceived = [this](TGlowTreeParameter* iParameter, const TGlowTreeValue& iValue) {
      std::lock_guard<std::mutex> guard(fReceivedMutex);
      fReceived.push_back(iParameter->fIdentifierPath + "=" + iValue.ToString());
    };
  }
  ~TEmberConsole() { Drop(); }

  void Declare(const std::string& iPath, const TGlowTreeValue& iValue, EGlowAccess iAccess = GlowAccess_ReadWrite) {
    Provider.DeclareParameterWithType(iPath, "", iValue.ParameterType, iAccess);
    Provider.SetParameterValue(iPath, iValue, false);
  }
  void Set(const std::string& iPath, const TGlowTreeValue& iValue) { Provider.SetParameterValue(iPath, iValue, false); }

  // Accepts the remote's connection, moving the clock for its retries.
  bool Accept(TVirtualClock& iClock) {
    std::unique_ptr<TTCPConnection> link;
    for (int attempt = 0; attempt < 200 && !link; ++attempt) {
      iClock.Advance(100);
      link = Listener.Accept(0.05);
    }
    if (!link) return false;
    Drop();
    {
      std::lock_guard<std::mutex> guard(fLinkMutex);
      fLink = std::move(link);
    }
    Provider.AddClient(this);
    fStop = false;
    fReader = std::thread([this] { ReadLoop(); });
    return true;
  }
  void Drop() {
    fStop = true;
    {
      std::lock_guard<std::mutex> guard(fLinkMutex);
      if (fLink) fLink->Disconnect();
    }
    if (fReader.joinable()) fReader.join();
    // The provider's lock is never taken under the link's (sends go the other way).
    std::unique_ptr<TTCPConnection> link;
    {
      std::lock_guard<std::mutex> guard(fLinkMutex);
      link = std::move(fLink);
    }
    if (link) Provider.RemoveClient(this);
  }
  std::vector<std::string> Received() {
    std::lock_guard<std::mutex> guard(fReceivedMutex);
    return fReceived;
  }
  // Everything the remote sent, over all connections.
  std::string Bytes() {
    std::lock_guard<std::mutex> guard(fReceivedMutex);
    return fBytes;
  }

private:
  void ReadLoop() {
    TTCPConnection* link = nullptr;
    {
      std::lock_guard<std::mutex> guard(fLinkMutex);
      link = fLink.get();
    }
    while (!fStop) {
      if (!link->WaitForData(20)) {
        if (!link->Connected()) return;
        continue;
      }
      const std::string bytes = link->ReadAvailable();
      {
        std::lock_guard<std::mutex> guard(fReceivedMutex);
        fBytes += bytes;
      }
      if (!bytes.empty() && !Mute) Provider.ClientDataReceived(this, bytes);
    }
  }

  std::mutex fLinkMutex;
  std::unique_ptr<TTCPConnection> fLink;
  std::thread fReader;
  std::atomic<bool> fStop{false};
  std::string fBytes;
  std::mutex fReceivedMutex;
  std::vector<std::string> fReceived;
};

}  // namespace skarvel::test
