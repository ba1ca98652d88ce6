#pragma once
// The provider side of Ember+: a tree that clients browse with GetDirectory,
// whose parameters a client sees in a directory answer are pushed to it on
// every later change, and whose values clients may send (the owner decides
// what to do with them). One client record per connection, each with its
// own reader, subscriptions, keep-alive and read timeout.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "lib/emberplus/EmberPlusConsumer.h"

namespace skarvel {

class TEmberPlusProvider;

class TEmberPlusProviderClient : private IGlowHandler {
public:
  TEmberPlusProviderClient(TEmberPlusProvider& iProvider, void* iHandle);
  void DataReceived(const std::string& iBytes);
  void NoDataReceived();
  bool IsParameterSubscribed(TGlowTreeParameter* iParameter) const { return fSubscribedParameters.count(iParameter) > 0; }
  // One message holding the element with the fields of iFieldMask.
  void SendElement(TGlowTreeElement* iElement, GlowFieldFlags iFieldMask);

private:
  friend class TEmberPlusProvider;
  void OnGlowParameter(const TGlowPath&, const SGlowParameter&, GlowFieldFlags) override;
  void OnGlowCommand(const TGlowPath&, const SGlowCommand&) override;
  void Send(const std::string& iBytes);

  TEmberPlusProvider& fProvider;
  void* fHandle;
  TS101Reader fReader;
  std::set<TGlowTreeParameter*> fSubscribedParameters;
  int64_t fLastPacketReceived = 0;
  bool fKeepaliveSent = false;
  bool fTimeoutSent = false;
};

class TEmberPlusProvider : public TEmberPlusBase {
public:
  TEmberPlusProvider() = default;
  ~TEmberPlusProvider() override;

  std::function<void(void* iHandle, const std::string& iData)> fOnClientSendBytes;
  std::function<void(void* iHandle)> fOnClientTimeout;
  std::function<void(TGlowTreeParameter* iParameter, const TGlowTreeValue& iValue)> fOnParameterValueReceived;
  // What a client sent that could not be read (its connection goes on).
  std::function<void(void* iHandle, const std::string& iText)> fOnClientProtocolError;
  int fKeepaliveInterval = 10;
  int fReadTimeout = 15;

  void AddClient(void* iHandle);
  void RemoveClient(void* iHandle);
  // Raise "Invalid client handle" for a handle without a client.
  void ClientDataReceived(void* iHandle, const std::string& iBytes);
  void ClientNoDataReceived(void* iHandle);
  size_t ClientCount();
  void DeclareParameterWithType(const std::string& iIdentifierPath, const std::string& iDescription,
                                EGlowParameterType iType, EGlowAccess iAccess);
  // Stores the value and pushes it to every client that has the parameter subscribed.
  void SetParameterValue(const std::string& iIdentifierPath, const TGlowTreeValue& iValue, bool iCreate);

private:
  friend class TEmberPlusProviderClient;
  TEmberPlusProviderClient& ClientOf(void* iHandle);
  std::map<void*, std::unique_ptr<TEmberPlusProviderClient>> fClients;
};

}  // namespace skarvel
