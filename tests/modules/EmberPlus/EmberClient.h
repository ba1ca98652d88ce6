#pragma once
// A consumer of the test's own on a loopback connection to a provider: a
// reader thread feeds it; the test reads its tree under its lock.
#include <atomic>
#include <thread>

#include "lib/SimpleTCPClient/TCPConnection.h"
#include "lib/emberplus/EmberPlusConsumer.h"

namespace skarvel::test {

class TEmberClient {
public:
  TEmberPlusConsumer Consumer;
  std::atomic<size_t> Changes{0};

  explicit TEmberClient(int iPort, bool iEnumerate = true) {
    Consumer.fDefaultEnumerateNode = iEnumerate;
    Consumer.fOnSendBytes = [this](const std::string& iBytes) { fLink.Write(iBytes); };
    Consumer.fOnParameterReceived = [this](TGlowTreeParameter*, GlowFieldFlags, bool iIsNew) {
      if (!iIsNew) ++Changes;
    };
    fLink.Connect("127.0.0.1", iPort, 5000);
    fReader = std::thread([this] {
      while (!fStop) {
        if (!fLink.WaitForData(20)) {
          if (!fLink.Connected()) break;
          continue;
        }
        const std::string bytes = fLink.ReadAvailable();
        if (!bytes.empty()) Consumer.DataReceived(bytes);
      }
      fEnded = true;
    });
  }
  ~TEmberClient() {
    fStop = true;
    fLink.Disconnect();
    if (fReader.joinable()) fReader.join();
  }
  bool Ended() const { return fEnded; }
  // The value text at the path, or "?" when it is not there.
  std::string Value(const std::string& iPath) {
    TGlowTree& tree = Consumer.LockTree();
    TGlowTreeElement* element = nullptr;
    std::string text = "?";
    if (tree.TryFindElementByIdentifierPath(iPath, element))
      if (auto* parameter = dynamic_cast<TGlowTreeParameter*>(element)) text = parameter->fValue.ToString();
    Consumer.UnlockTree();
    return text;
  }
  template <class F>
  auto WithTree(F&& iBody) {
    TGlowTree& tree = Consumer.LockTree();
    struct TUnlock {
      TEmberPlusConsumer& C;
      ~TUnlock() { C.UnlockTree(); }
    } unlock{Consumer};
    return iBody(tree);
  }

private:
  TTCPConnection fLink;
  std::thread fReader;
  std::atomic<bool> fStop{false};
  std::atomic<bool> fEnded{false};
};

}  // namespace skarvel::test
