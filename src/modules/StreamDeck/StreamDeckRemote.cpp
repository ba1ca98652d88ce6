#include "modules/StreamDeck/StreamDeckRemote.h"

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/LogicEngineInterface.h"
#include "Classes/objects/PersistentStorage.h"
#include "Instance/services/LogicEngine.h"
#include "Net/Server/SimpleRESTServer.h"
#include "Net/Server/SimpleWSServer.h"

namespace skarvel {

namespace {

ILogicEnginePtr StreamDeckLogicEngine(IInstanceData& iInstance) { return iInstance.GetService<ILogicEngine>(); }

// A JSON value of a "set" as a parameter value; raises for other kinds.
TParameterValue StreamDeckValue(const IPersistentStoragePtr& iValue) {
  switch (iValue->GetType()) {
    case ptNumber: return TParameterValue(iValue->AsNumber()->GetValue());
    case ptString: return TParameterValue(iValue->AsString()->GetValue());
    case ptBoolean: return TParameterValue(iValue->AsBoolean()->GetValue());
    default: throw EConvertError("Invalid data type");
  }
}

}  // namespace

std::string StreamDeckStateMessage(const std::string& iID, const TParameterValue& iValue) {
  std::string text = "{\"msg\":\"state\",\"p\":";
  AppendJSONString(text, iID, true);
  text += ",\"v\":";
  if (!iValue.IsSet) {
    text += "null";
  } else {
    switch (iValue.ValueType) {
      case pvtInteger: text += std::to_string(iValue.IntegerValue); break;
      case pvtFloat: text += FloatToJSON(iValue.FloatValue); break;
      case pvtBoolean: text += iValue.BooleanValue ? "true" : "false"; break;
      case pvtString: AppendJSONString(text, iValue.StringValue, true); break;
      default: text += "null"; break;
    }
  }
  return text + "}";
}

TStreamDeckRemote::TStreamDeckRemote(IInstanceData& iInstance)
    : TBaseRemote(iInstance), fHTTPServer(std::make_unique<TSimpleRESTServer>()) {
  fHTTPServer->OnHandleRawRequestUnauthenticated = [this](const TSimpleRESTRawRequest& iRequest,
                                                          TSimpleRESTRawResponse& oResponse) {
    // Any other path is left to the server's default answer.
    if (iRequest.Document != kEndpoint) return;
    const std::string password = iRequest.Parameters ? iRequest.Parameters->GetValue("password") : std::string();
    if (!MayConnect(iRequest.Context ? iRequest.Context->PeerIP : std::string(), password)) {
      oResponse.Handled = true;
      oResponse.ResponseNo = 403;
      oResponse.Data = "Forbidden";
      return;
    }
    oResponse.Upgrade = true;
  };
  fHTTPServer->OnWSNewConnection = [this](const std::string&, TSimpleWSConnection& iConnection) {
    Connected(iConnection);
  };
  fHTTPServer->OnWSConnectionClosed = [this](const std::string&, TSimpleWSConnection& iConnection) {
    Log(lcInfo, fActiveDescription + ": Disconnect from " + iConnection.GetIP());
  };
  fHTTPServer->OnWSTextData = [this](const std::string&, TSimpleWSConnection& iConnection, const std::string& iText) {
    TextReceived(iConnection, iText);
  };
  fHTTPServer->OnLogError = [this](const std::string& iText) { Log(lcError, fActiveDescription + ": " + iText); };
}

TStreamDeckRemote::~TStreamDeckRemote() { fHTTPServer->SetActive(false); }

void TStreamDeckRemote::BeforeDestruction() {
  // The connection threads call into the remote: they end while it is whole.
  fHTTPServer->SetActive(false);
  TBaseRemote::BeforeDestruction();
}

int TStreamDeckRemote::GetListeningPort() const { return fHTTPServer->GetActive() ? fHTTPServer->GetBoundPort() : 0; }

void TStreamDeckRemote::Log(TLogCategory iCategory, const std::string& iText) {
  try {
    if (ISystemLogPtr log = Instance().GetSystemLog()) log->Log(iCategory, iText);
  } catch (...) {
  }
}

void TStreamDeckRemote::DoTurnOn() {
  TBaseRemote::DoTurnOn();
  if (fPort < 0 || fPort > 65535) throw ERangeError("Range check error: Port " + std::to_string(fPort));
  if (fAllowNetwork && fPassword.empty())
    throw EMessage("Refusing to accept connections from other computers without a password");
  fActiveDescription = GetObjectClassDescription();
  fActivePassword = fPassword;
  fFilter = std::make_unique<TNetworkCommandFilter>(fAllowedCommands);
  fHTTPServer->Port = fPort;
  fHTTPServer->BindAddress = fAllowNetwork ? "0.0.0.0" : "127.0.0.1";
  fHTTPServer->SetActive(true);
}

void TStreamDeckRemote::DoTurnOff() {
  TBaseRemote::DoTurnOff();
  fHTTPServer->SetActive(false);
}

bool TStreamDeckRemote::MayConnect(const std::string& iPeerIP, const std::string& iPassword) {
  if (IsLoopbackAddress(iPeerIP)) return true;
  if (!fLimiter.MayTry(iPeerIP)) return false;
  if (fActivePassword.empty() || iPassword != fActivePassword) {
    fLimiter.Failed(iPeerIP);
    Log(lcWarning, fActiveDescription + ": Connection without the password from " + iPeerIP + " refused");
    return false;
  }
  fLimiter.Succeeded(iPeerIP);
  return true;
}

void TStreamDeckRemote::Connected(TSimpleWSConnection& iConnection) {
  Log(lcInfo, fActiveDescription + ": Connect from " + iConnection.GetIP());
  ILogicEnginePtr engine = StreamDeckLogicEngine(Instance());
  if (!engine) return;
  // A new plug-in gets the whole state at once, without asking.
  for (const TParameterInfo& info : engine->GetParameters()) {
    TParameterValue value;
    if (engine->TryGetParameterValue(info.ID, value))
      iConnection.SendPacket(TSimpleWSPacket::NewText(StreamDeckStateMessage(info.ID, value)));
  }
}

void TStreamDeckRemote::TextReceived(TSimpleWSConnection& iConnection, const std::string& iText) {
  IPersistentObjectPtr message;
  try {
    IPersistentStoragePtr parsed = JSONToPersistentStorage(iText);
    if (!parsed || parsed->GetType() != ptObject) return;
    message = parsed->AsObject();
  } catch (const std::exception&) {
    return;  // not JSON: ignored, the connection stays
  }
  ILogicEnginePtr engine = StreamDeckLogicEngine(Instance());
  if (!engine) return;
  IPersistentStoragePtr idValue = message->FindValue("p");
  if (!idValue || idValue->GetType() != ptString) return;
  const std::string id = idValue->AsString()->GetValue();
  const std::string kind = message->FindString("msg", "");
  try {
    if (kind == "req") {
      TParameterValue value;
      if (engine->TryGetParameterValue(id, value))
        iConnection.SendPacket(TSimpleWSPacket::NewText(StreamDeckStateMessage(id, value)));
    } else if (kind == "set") {
      IPersistentStoragePtr v = message->FindValue("v");
      if (!v) return;
      TParameterValue value = StreamDeckValue(v);
      if (id == "Execute") {
        value = TParameterValue(fFilter->Filter(value.ToString(), Instance(), fActiveDescription));
        if (value.StringValue.empty()) return;
      }
      engine->UpdateParameterValue(id, value);
    }
  } catch (const std::exception& e) {
    Log(lcWarning, fActiveDescription + ": \"" + id + "\": " + e.what());
  }
}

void TStreamDeckRemote::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseRemote::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_LOGICENGINE_SETPARAMETER || !fHTTPServer->GetActive()) return;
  TSetLogicParameterInfo info;
  if (ExtractSetLogicParameterInfo(iMessage, info))
    fHTTPServer->WSBroadcastText(kEndpoint, StreamDeckStateMessage(info.ID, info.Value));
}

}  // namespace skarvel
