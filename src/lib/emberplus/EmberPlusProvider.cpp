/*
 * Serves one device tree to many Ember+ clients, each with its own frame reader, silence timer and
 * set of subscribed parameters. The owner passes a client's bytes in under its handle; the client
 * decodes them, answers directory requests from the provider's tree and hands written values to
 * the owner. SetParameterValue works the other way, storing a value and sending it to the clients
 * subscribed to that parameter. The client methods take no lock themselves: the provider's public
 * methods hold fLock around them, so events fire under it too.
 */
#include "lib/emberplus/EmberPlusProvider.h"

namespace skarvel {

// The client keeps a reference to the provider and reads its callbacks, intervals and tree at the
// time of use, so the provider must outlive it.
TEmberPlusProviderClient::TEmberPlusProviderClient(TEmberPlusProvider& iProvider, void* iHandle)
    : fProvider(iProvider), fHandle(iHandle), fLastPacketReceived(TEmberPlusBase::Now()) {
  fReader.OnEmberMessage = [this](std::string_view iMessage) {
    try {
      GlowDecodeMessage(iMessage, *this);
    } catch (const EEmberDecodeError& e) {
      if (fProvider.fOnClientProtocolError)
        fProvider.fOnClientProtocolError(fHandle, std::string("Unreadable Ember message dropped: ") + e.what());
    }
  };
  fReader.OnOtherPackage = [this](std::string_view iContents) {
    if (iContents.size() > 2 && static_cast<uint8_t>(iContents[1]) == kS101MessageEmber &&
        static_cast<uint8_t>(iContents[2]) == kS101CommandKeepAliveRequest)
      Send(S101KeepAliveResponse());
  };
  fReader.OnFrameError = [this](const std::string& iText) {
    if (fProvider.fOnClientProtocolError) fProvider.fOnClientProtocolError(fHandle, iText);
  };
}

void TEmberPlusProviderClient::Send(const std::string& iBytes) {
  if (!iBytes.empty() && fProvider.fOnClientSendBytes) fProvider.fOnClientSendBytes(fHandle, iBytes);
}

void TEmberPlusProviderClient::DataReceived(const std::string& iBytes) {
  // An empty block returns before the timestamp is taken, so it doesn't count as a sign of life.
  if (iBytes.empty()) return;
  fLastPacketReceived = TEmberPlusBase::Now();
  fKeepaliveSent = false;
  fTimeoutSent = false;
  fReader.ReadBytes(iBytes);
}

// Request and timeout have separate settings in seconds. With a keep-alive interval of 10 and a
// read timeout of 15, a request goes out at 10000 ms of silence and the timeout fires above 15000
// ms, each once until data arrives.
void TEmberPlusProviderClient::NoDataReceived() {
  const int64_t elapsed = TEmberPlusBase::Now() - fLastPacketReceived;
  if (!fTimeoutSent && elapsed > int64_t(fProvider.fReadTimeout) * 1000) {
    fTimeoutSent = true;
    if (fProvider.fOnClientTimeout) fProvider.fOnClientTimeout(fHandle);
    return;
  }
  if (!fKeepaliveSent && elapsed >= int64_t(fProvider.fKeepaliveInterval) * 1000) {
    fKeepaliveSent = true;
    Send(S101KeepAliveRequest());
  }
}

void TEmberPlusProviderClient::SendElement(TGlowTreeElement* iElement, GlowFieldFlags iFieldMask) {
  TGlowOutput output;
  iElement->WriteGlowOutput(output, iFieldMask);
  Send(output.Finish());
}

// Answers GetDirectory and ignores other commands. A parameter is answered with itself, a node
// with its children, and an unknown path with nothing.
void TEmberPlusProviderClient::OnGlowCommand(const TGlowPath& iPath, const SGlowCommand& iCommand) {
  if (iCommand.Number != GlowCommandType_GetDirectory) return;
  TGlowTreeElement* element = nullptr;
  if (!fProvider.fTree.TryFindElementByPath(iPath, element)) return;
  if (auto* parameter = dynamic_cast<TGlowTreeParameter*>(element)) {
    SendElement(parameter, iCommand.DirFieldMask);
    return;
  }
  auto* node = dynamic_cast<TGlowTreeNode*>(element);
  // Matrices and functions end here without an answer, since only nodes are listed.
  if (!node) return;
  if (node->ChildCount() == 0) {
    // A childless node answers with itself, so that the client gets a reply at all; the root has
    // an empty path and sends nothing.
    if (!node->fPath.empty()) SendElement(node, 0);
    return;
  }
  for (TGlowTreeElement* child : node->GetChildren()) {
    if (dynamic_cast<TGlowTreeMatrix*>(child) || dynamic_cast<TGlowTreeFunction*>(child)) continue;
    SendElement(child, iCommand.DirFieldMask);
    // Listing a node is what subscribes the client to its parameters. Asking for a parameter
    // directly sends it without subscribing, and listing twice adds no second entry.
    if (auto* parameter = dynamic_cast<TGlowTreeParameter*>(child)) fSubscribedParameters.insert(parameter);
  }
}

// Takes a value a client wants to set. It isn't stored in the tree: the owner decides in
// fOnParameterValueReceived and calls SetParameterValue to make it take effect. Reports without a
// value are ignored.
void TEmberPlusProviderClient::OnGlowParameter(const TGlowPath& iPath, const SGlowParameter& iParameter,
                                               GlowFieldFlags iFields) {
  if (!(iFields & GlowFieldFlag_Value)) return;
  TGlowTreeElement* element = nullptr;
  if (!fProvider.fTree.TryFindElementByPath(iPath, element)) return;
  auto* parameter = dynamic_cast<TGlowTreeParameter*>(element);
  if (!parameter) return;
  TGlowTreeValue value = iParameter.Value;
  if (value.ParameterType == GlowParameterType_String) value.StringValue = fProvider.fTree.Decode(value.StringValue);
  if (fProvider.fOnParameterValueReceived) fProvider.fOnParameterValueReceived(parameter, value);
}

// ------------------------------------------------------------------ provider

TEmberPlusProvider::~TEmberPlusProvider() {
  std::lock_guard<std::recursive_mutex> guard(fLock);
  // Clients refer back to the provider, so they are destroyed here while its other members still
  // exist.
  fClients.clear();
}

void TEmberPlusProvider::AddClient(void* iHandle) {
  std::lock_guard<std::recursive_mutex> guard(fLock);
  // Adding a handle that is already present replaces its client, which starts with a fresh reader
  // and no subscriptions.
  fClients[iHandle] = std::make_unique<TEmberPlusProviderClient>(*this, iHandle);
}

void TEmberPlusProvider::RemoveClient(void* iHandle) {
  std::lock_guard<std::recursive_mutex> guard(fLock);
  // Removing an unknown handle does nothing, whereas passing data for one raises in ClientOf.
  fClients.erase(iHandle);
}

size_t TEmberPlusProvider::ClientCount() {
  std::lock_guard<std::recursive_mutex> guard(fLock);
  return fClients.size();
}

TEmberPlusProviderClient& TEmberPlusProvider::ClientOf(void* iHandle) {
  const auto it = fClients.find(iHandle);
  if (it == fClients.end()) throw Exception("Invalid client handle");
  return *it->second;
}

void TEmberPlusProvider::ClientDataReceived(void* iHandle, const std::string& iBytes) {
  std::lock_guard<std::recursive_mutex> guard(fLock);
  ClientOf(iHandle).DataReceived(iBytes);
}

void TEmberPlusProvider::ClientNoDataReceived(void* iHandle) {
  std::lock_guard<std::recursive_mutex> guard(fLock);
  ClientOf(iHandle).NoDataReceived();
}

// Can be repeated for the same path: the existing parameter is updated, and an empty description
// leaves the earlier one in place.
void TEmberPlusProvider::DeclareParameterWithType(const std::string& iIdentifierPath, const std::string& iDescription,
                                                  EGlowParameterType iType, EGlowAccess iAccess) {
  std::lock_guard<std::recursive_mutex> guard(fLock);
  TGlowTreeParameter* parameter = fTree.FindOrCreateParameter(iIdentifierPath);
  if (!iDescription.empty()) parameter->SetDescription(iDescription);
  parameter->SetAccess(iAccess);
  parameter->SetParameterType(iType);
}

// iCreate matters only for an unknown path; a path that leads to another kind of element raises
// either way.
void TEmberPlusProvider::SetParameterValue(const std::string& iIdentifierPath, const TGlowTreeValue& iValue,
                                           bool iCreate) {
  std::lock_guard<std::recursive_mutex> guard(fLock);
  TGlowTreeElement* element = nullptr;
  TGlowTreeParameter* parameter = nullptr;
  if (!fTree.TryFindElementByIdentifierPath(iIdentifierPath, element)) {
    if (!iCreate) throw Exception("Unknown parameter: " + iIdentifierPath);
    parameter = fTree.FindOrCreateParameter(iIdentifierPath);
  } else {
    parameter = dynamic_cast<TGlowTreeParameter*>(element);
    if (!parameter) throw Exception("Not a parameter: " + iIdentifierPath);
  }
  // The tree is updated first because SendElement writes the parameter from its current state.
  // Subscribers are sent the value even if it is unchanged, including the client that asked for
  // it.
  parameter->SetValue(iValue);
  for (auto& [handle, client] : fClients)
    if (client->IsParameterSubscribed(parameter)) client->SendElement(parameter, GlowFieldFlag_Value);
}

}  // namespace skarvel
