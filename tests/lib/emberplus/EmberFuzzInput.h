#pragma once
// Feeds any bytes to a consumer and to a provider's client the way a peer's
// stream would reach them; nothing but reported errors may come out.
#include <string>

#include "lib/emberplus/EmberPlusConsumer.h"
#include "lib/emberplus/EmberPlusProvider.h"

namespace skarvel::test {

struct TEmberFuzzResult {
  size_t Errors = 0;
  size_t Elements = 0;
};

inline TEmberFuzzResult EmberFeedBothSides(const std::string& iBytes) {
  TEmberFuzzResult result;
  TEmberPlusConsumer consumer;
  consumer.fOnSendBytes = [](const std::string&) {};
  consumer.fOnProtocolError = [&](const std::string&) { ++result.Errors; };
  consumer.fOnDataReceivedException = [&](const std::string&, const std::exception&) { ++result.Errors; };
  consumer.fOnElementReceived = [&](TGlowTreeElement*, GlowFieldFlags, bool) { ++result.Elements; };
  // The device's numbers may lead anywhere: give them a place to land.
  {
    TGlowTree& tree = consumer.LockTree();
    for (uint32_t n = 0; n < 10; ++n) {
      TGlowTreeNode* node = tree.Root().AddNodeWithNumber(n, "n" + std::to_string(n));
      for (uint32_t m = 0; m < 4; ++m) node->AddNodeWithNumber(m, "m" + std::to_string(m));
    }
    consumer.UnlockTree();
  }
  if (!iBytes.empty()) consumer.DataReceived(iBytes);

  TEmberPlusProvider provider;
  int handle = 0;
  provider.fOnClientSendBytes = [](void*, const std::string&) {};
  provider.fOnClientProtocolError = [&](void*, const std::string&) { ++result.Errors; };
  provider.DeclareParameterWithType("n0/p", "", GlowParameterType_Integer, GlowAccess_ReadWrite);
  provider.AddClient(&handle);
  provider.ClientDataReceived(&handle, iBytes);
  return result;
}

}  // namespace skarvel::test
