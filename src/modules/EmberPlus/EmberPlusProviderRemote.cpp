/*
 * Publishes the logic engine's parameters to Ember+ clients over a TCP server. Switching on
 * declares the parameters in a new provider with their current values and then starts the server,
 * whose client threads feed received bytes into that provider. Values written by clients go to the
 * engine unless the remote is read-only, and the engine's set messages go the other way into the
 * provider. Two conversion functions translate between the value types of both sides.
 */
#include "modules/EmberPlus/EmberPlusProviderRemote.h"

#include <limits>

#include "Classes/interfaces/LogicEngineInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Instance/services/LogicEngine.h"

namespace skarvel {

namespace {

struct TEmberPlusProviderClientData {
  std::string PeerIP;
};

// Writes each byte as two hexadecimal digits with spaces between them: the bytes 10 and 255 give
// "0A FF". Empty input gives empty text.
std::string EmberPlusOctetsText(const std::string& iBytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (char c : iBytes) {
    // A char may be signed; without the cast, a byte from 128 up could give a negative index into
    // kHex.
    const uint8_t b = static_cast<uint8_t>(c);
    if (!text.empty()) text += ' ';
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

}  // namespace

TEmberPlusProviderRemote::TEmberPlusProviderRemote(IInstanceData& iInstance) : TBaseTCPServerRemote(iInstance) {
  fPort = 9000;
}

void TEmberPlusProviderRemote::TakeSettings() {
  TBaseTCPServerRemote::TakeSettings();
  // The value callback runs while the server is on and reads this copy, not the editable setting.
  fActiveReadOnly = fReadOnly;
}

// The caller's shared pointer keeps the provider alive through a DoTurnOff that happens at the
// same time.
std::shared_ptr<TEmberPlusProvider> TEmberPlusProviderRemote::Provider() {
  std::lock_guard<std::mutex> guard(fProviderMutex);
  return fProvider;
}

TGlowTreeValue TEmberPlusProviderRemote::LogicToGlow(const TParameterValue& iValue) {
  switch (iValue.ValueType) {
    case pvtInteger:
      // Glow integers are built from 32 bits here, so 2147483648 is refused rather than cut to a
      // wrong value. Both callers in this file catch the exception and log it, which leaves that
      // one value unpublished.
      if (iValue.IntegerValue < std::numeric_limits<int32_t>::min() ||
          iValue.IntegerValue > std::numeric_limits<int32_t>::max())
        throw ERangeError("Range check error: " + std::to_string(iValue.IntegerValue) +
                          " does not fit a 32-bit integer");
      return TGlowTreeValue::NewInteger(static_cast<int32_t>(iValue.IntegerValue));
    case pvtFloat: return TGlowTreeValue::NewReal(iValue.FloatValue);
    case pvtBoolean: return TGlowTreeValue::NewBoolean(iValue.BooleanValue);
    case pvtString: return TGlowTreeValue::NewString(iValue.StringValue);
    case pvtTrigger: return TGlowTreeValue::NewTrigger();
  }
  return TGlowTreeValue::NewNone();
}

TParameterValue TEmberPlusProviderRemote::GlowToLogic(const TGlowTreeValue& iValue, int32_t iFactor) {
  switch (iValue.ParameterType) {
    case GlowParameterType_Integer:
      // The division is done in double to keep the fraction: 125 with a factor of 10 becomes 12.5.
      // A factor of 0 counts as 1.
      return TParameterValue(static_cast<double>(iValue.IntegerValue) / (iFactor == 0 ? 1 : iFactor));
    case GlowParameterType_Real: return TParameterValue(iValue.RealValue);
    case GlowParameterType_String: return TParameterValue(iValue.StringValue);
    case GlowParameterType_Boolean: return TParameterValue(iValue.BooleanValue);
    // A trigger carries no value of its own, so the engine receives true.
    case GlowParameterType_Trigger: return TParameterValue(true);
    case GlowParameterType_Enum: return TParameterValue(static_cast<double>(iValue.EnumValue));
    case GlowParameterType_Octets: return TParameterValue(EmberPlusOctetsText(iValue.OctetsValue));
    default: return TParameterValue(false);
  }
}

void TEmberPlusProviderRemote::DoTurnOn() {
  auto provider = std::make_shared<TEmberPlusProvider>();
  provider->fKeepaliveInterval = fKeepaliveSeconds;
  provider->fReadTimeout = fReadTimeoutSeconds;
  // The handle is the TClient pointer that DoConnect passed to AddClient, which is why these
  // callbacks can cast it back.
  provider->fOnClientSendBytes = [](void* iHandle, const std::string& iBytes) {
    static_cast<TTCPServer::TClient*>(iHandle)->Send(iBytes);
  };
  provider->fOnClientTimeout = [this](void* iHandle) {
    auto& client = *static_cast<TTCPServer::TClient*>(iHandle);
    LogRemote(Instance(), lcError, GetObjectClassDescription(), "Read timeout from " + client.Peer);
    client.Link.Disconnect();
  };
  provider->fOnClientProtocolError = [this](void* iHandle, const std::string& iText) {
    LogRemote(Instance(), lcWarning, GetObjectClassDescription(),
              static_cast<TTCPServer::TClient*>(iHandle)->Peer + ": " + iText);
  };
  provider->fOnParameterValueReceived = [this](TGlowTreeParameter* iParameter, const TGlowTreeValue& iValue) {
    // Writes from clients are dropped here as well, so the read-only setting does not rest on the
    // declared access alone.
    if (fActiveReadOnly) return;
    if (auto engine = Instance().GetService<ILogicEngine>())
      engine->UpdateParameterValue(iParameter->fIdentifierPath, GlowToLogic(iValue, iParameter->GetEffectiveFactor()));
  };
  const bool readOnly = fReadOnly;
  if (auto engine = Instance().GetService<ILogicEngine>()) {
    for (const TParameterInfo& info : engine->GetParameters()) {
      EGlowAccess access = GlowAccess_Read;
      if (readOnly) {
        // In read-only mode a write-only parameter would offer clients nothing, so it is left out;
        // the others are declared with read access.
        if (info.Access == paWrite) continue;
      } else {
        access = info.Access == paWrite ? GlowAccess_Write : info.Access == paReadWrite ? GlowAccess_ReadWrite
                                                                                           : GlowAccess_Read;
      }
      EGlowParameterType type = GlowParameterType_None;
      switch (info.ValueDefinition.ValueType) {
        case pvtInteger: type = GlowParameterType_Integer; break;
        case pvtFloat: type = GlowParameterType_Real; break;
        case pvtBoolean: type = GlowParameterType_Boolean; break;
        case pvtString: type = GlowParameterType_String; break;
        case pvtTrigger: type = GlowParameterType_Trigger; break;
      }
      // The try block covers a single parameter, so one that cannot be declared or converted is
      // logged and the rest are still published.
      try {
        provider->DeclareParameterWithType(info.ID, info.Caption, type, access);
        TParameterValue value;
        // A parameter without a current value stays declared and simply gets no initial value.
        if (engine->TryGetParameterValue(info.ID, value)) provider->SetParameterValue(info.ID, LogicToGlow(value), false);
      } catch (const Exception& e) {
        LogRemote(Instance(), lcWarning, GetCaption(), "Parameter \"" + info.ID + "\" not published: " + e.what());
      }
    }
  }
  {
    // Published before the server starts, because DoConnect registers a client only if it finds a
    // provider.
    std::lock_guard<std::mutex> guard(fProviderMutex);
    fProvider = provider;
  }
  TBaseTCPServerRemote::DoTurnOn();
}

void TEmberPlusProviderRemote::DoTurnOff() {
  // The server is stopped while the provider still exists, so disconnecting clients can be removed
  // from it.
  TBaseTCPServerRemote::DoTurnOff();
  std::lock_guard<std::mutex> guard(fProviderMutex);
  fProvider.reset();
}

void TEmberPlusProviderRemote::DoConnect(TTCPServer::TClient& iClient) {
  if (const auto provider = Provider()) provider->AddClient(&iClient);
  LogRemote(Instance(), lcInfo, GetObjectClassDescription(), "Connect from " + iClient.Peer);
}

void TEmberPlusProviderRemote::DoDisconnect(TTCPServer::TClient& iClient) {
  LogRemote(Instance(), lcInfo, GetObjectClassDescription(), "Disconnect from " + iClient.Peer);
  if (const auto provider = Provider()) provider->RemoveClient(&iClient);
}

// One pass of a client's loop: wait for data, then either report the idle time to the provider or
// hand it the bytes. ETCPClosed signals that the connection is over.
void TEmberPlusProviderRemote::DoExecute(TTCPServer::TClient& iClient) {
  const auto provider = Provider();
  if (!provider) throw ETCPClosed("Provider stopped");
  if (!iClient.Link.WaitForData(1000)) {
    // A wait without data can also mean a lost link, so this is checked before the pass counts as
    // idle.
    if (!iClient.Link.Connected()) throw ETCPClosed("Connection closed by peer");
    provider->ClientNoDataReceived(&iClient);
    return;
  }
  const std::string bytes = iClient.Link.ReadAvailable();
  // Data was signalled but nothing could be read, which is how a socket shows that the peer has
  // closed.
  if (bytes.empty()) throw ETCPClosed("Connection closed by peer");
  provider->ClientDataReceived(&iClient, bytes);
}

// Carries value changes from the engine to the provider. The read-only setting plays no part here,
// as it concerns only writes from clients.
void TEmberPlusProviderRemote::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseTCPServerRemote::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_LOGICENGINE_SETPARAMETER) return;
  const auto provider = Provider();
  if (!provider) return;
  TSetLogicParameterInfo info;
  if (!ExtractSetLogicParameterInfo(iMessage, info)) return;
  // A value that does not fit, or that the provider refuses, is logged here and does not disturb
  // the message processing.
  try {
    provider->SetParameterValue(info.ID, LogicToGlow(info.Value), false);
  } catch (const Exception& e) {
    LogRemote(Instance(), lcWarning, GetCaption(), e.what());
  }
}

}  // namespace skarvel
