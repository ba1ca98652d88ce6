#include "modules/TCPRemote/TCPRemoteScriptPlugin.h"

#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/lists/StringsInterface.h"
#include "Instance/remotes/RemoteScriptLookup.h"
#include "Instance/remotes/UDPServer.h"
#include "Instance/remotes/UDPServerRemote.h"
#include "lib/SimpleTCPClient/TCPConnection.h"
#include "modules/Scripting/api/ScriptImportMethods.h"
#include "modules/TCPRemote/JSONRemotes.h"
#include "modules/TCPRemote/NetworkLogInterfaces.h"
#include "modules/TCPRemote/TCPCommandRemotes.h"
#include "modules/TCPRemote/TCPRemoteModule.h"

namespace skarvel {

namespace {

using script::TNativeCall;
using script::Value;

constexpr int kTCPScriptSendTimeoutMs = 5000;

using script::ImportHas;
using script::ImportMethod;


void TCPScriptSend(const std::string& iHost, int iPort, const std::string& iBytes) {
  TTCPConnection connection;
  connection.Connect(iHost, iPort, kTCPScriptSendTimeoutMs);
  connection.SetSendTimeout(kTCPScriptSendTimeoutMs);
  connection.Write(iBytes);
  connection.Close();
}

// Written in the core units' interfaces (the remotes, the TCP client, the value tree, the log outputs).
void DeclareTCPRemoteInterfaces(IScriptImportUnit& u) {
  const auto of = u.ObjectOf();
  auto storage = [of](TNativeCall& c, size_t i) { return std::dynamic_pointer_cast<IPersistentStorage>(of(c[i])); };

  u.Interface("ITCPRemoteModule", "IModule", ITCPRemoteModule::IID.ToString(), ImportHas<ITCPRemoteModule>());
  u.Done();
  u.Interface("ITCPClientRemote", "ITCPRemote", ITCPClientRemote::IID.ToString(), ImportHas<ITCPClientRemote>());
  u.Done();
  u.Interface("IBaseTCPServerRemote", "IRemote", IBaseTCPServerRemote::IID.ToString(), ImportHas<IBaseTCPServerRemote>());
  u.Done();

  using S = ITCPServerRemote;
  u.Interface("ITCPServerRemote", "IBaseTCPServerRemote", S::IID.ToString(), ImportHas<S>());
  u.Method("Procedure SendString( iString : RawByteString)", ImportMethod<S>([](S& o, TNativeCall& c) { o.SendString(script::ImportBytes(c[0])); }));
  u.Method("Procedure WriteLine( iLine : string)", ImportMethod<S>([](S& o, TNativeCall& c) { o.WriteLine(c.Text(0)); }));
  u.Done();

  using J = IJSONServerRemote;
  u.Interface("IJSONServerRemote", "IBaseTCPServerRemote", J::IID.ToString(), ImportHas<J>());
  u.Method("Procedure SendTo( iClient : cardinal; iData : IPersistentStorage)", ImportMethod<J>([storage](J& o, TNativeCall& c) {
             o.SendTo(static_cast<uint32_t>(c.Int(0)), storage(c, 1));
           }));
  u.Method("Procedure Broadcast( iData : IPersistentStorage)",
           ImportMethod<J>([storage](J& o, TNativeCall& c) { o.Broadcast(storage(c, 0)); }));
  u.Method("Procedure BroadcastExcept( iClient : cardinal; iData : IPersistentStorage)",
           ImportMethod<J>([storage](J& o, TNativeCall& c) { o.BroadcastExcept(static_cast<uint32_t>(c.Int(0)), storage(c, 1)); }));
  u.Done();

  using C = IJSONClientRemote;
  u.Interface("IJSONClientRemote", "ITCPRemote", C::IID.ToString(), ImportHas<C>());
  u.Method("Procedure Send( iData : IPersistentStorage)", ImportMethod<C>([storage](C& o, TNativeCall& c) { o.Send(storage(c, 0)); }));
  u.Done();

  u.Interface("IUDPServerRemote", "IRemote", IUDPServerRemote::IID.ToString(), ImportHas<IUDPServerRemote>());
  u.Done();

  using L = INetworkLogInterface;
  u.Interface("INetworkLogInterface", "ILogInterface", L::IID.ToString(), ImportHas<L>());
  u.Method("Function GetHost : string", ImportMethod<L>([](L& o, TNativeCall& c) { c.Result = Value::Str8(o.GetHost()); }));
  u.Method("Procedure SetHost( const iValue : string)", ImportMethod<L>([](L& o, TNativeCall& c) { o.SetHost(c.Text(0)); }));
  u.Method("Function GetPort : integer", ImportMethod<L>([](L& o, TNativeCall& c) { c.Result = Value::Int(o.GetPort()); }));
  u.Method("Procedure SetPort( iValue : integer)", ImportMethod<L>([](L& o, TNativeCall& c) { o.SetPort(static_cast<int>(c.Int(0))); }));
  u.Method("Function GetTemplate : string", ImportMethod<L>([](L& o, TNativeCall& c) { c.Result = Value::Str8(o.GetTemplate()); }));
  u.Method("Procedure SetTemplate( const iValue : string)", ImportMethod<L>([](L& o, TNativeCall& c) { o.SetTemplate(c.Text(0)); }));
  u.Done();
  u.Interface("ITCPLogInterface", "INetworkLogInterface", ITCPLogInterface::IID.ToString(), ImportHas<ITCPLogInterface>());
  u.Done();
  u.Interface("IUDPLogInterface", "INetworkLogInterface", IUDPLogInterface::IID.ToString(), ImportHas<IUDPLogInterface>());
  u.Done();
}

const bool kTCPRemoteScriptUnitRegistered = RegisterScriptImportUnit(kTCPRemoteInterfacesUnit, DeclareTCPRemoteInterfaces, &TTCPRemoteModule::StaticClassInfo());

const char* const kJSONServerConnectEvent = "ONJSONSERVERREMOTECLIENTCONNECT";
const char* const kJSONServerDisconnectEvent = "ONJSONSERVERREMOTECLIENTDISCONNECT";
const char* const kJSONServerDataEvent = "ONJSONSERVERREMOTECLIENTDATA";
const char* const kJSONServerDataObjectEvent = "ONJSONSERVERREMOTECLIENTDATAOBJECT";
// looked up as well, but no notice of the client's connection exists to raise them
const char* const kJSONClientConnectEvent = "ONJSONCLIENTREMOTECONNECT";
const char* const kJSONClientDisconnectEvent = "ONJSONCLIENTREMOTEDISCONNECT";
const char* const kJSONClientDataEvent = "ONJSONCLIENTREMOTEDATA";
const char* const kJSONClientDataObjectEvent = "ONJSONCLIENTREMOTEDATAOBJECT";

// The configured remote that sent a message; null when it left the list meanwhile.
IInterfacePtr TCPScriptSender(IInstanceData& iInstance, TObjectID iSender) {
  try {
    for (const auto& item : TBaseRemoteAction::RequireRemoteController(iInstance)->ToArray())
      if (auto object = std::dynamic_pointer_cast<TInstanceObject>(item); object && object->GetObjectID() == iSender) return item;
  } catch (const std::exception&) {
  }
  return nullptr;
}

}  // namespace

void TTCPRemoteScriptPlugin::OnCompile(IScript& iScript) {
  IScript* script = &iScript;
  auto lookup = [script](const std::string& iDecl, const std::string& iType, auto iFind) {
    script->AddFunction(iDecl, [script, iType, iFind](TNativeCall& c) {
      c.Result = script->ObjectValue(iFind(script->GetInstance(), static_cast<int>(c.Int(0))), iType);
    });
  };
  lookup("function TCPClientRemote(iIndex: integer): ITCPClientRemote;", "ITCPClientRemote", &FindScriptRemote<ITCPClientRemote>);
  lookup("function TCPServerRemote(iIndex: integer): ITCPServerRemote;", "ITCPServerRemote", &FindScriptRemote<ITCPServerRemote>);
  lookup("function JSONServerRemote(iIndex: integer): IJSONServerRemote;", "IJSONServerRemote", &FindScriptRemote<IJSONServerRemote>);
  lookup("function JSONClientRemote(iIndex: integer): IJSONClientRemote;", "IJSONClientRemote", &FindScriptRemote<IJSONClientRemote>);
  iScript.AddFunction("procedure TCPSendString(iServer: string; iPort: word; iString: AnsiString);",
                      [](TNativeCall& c) { TCPScriptSend(c.Text(0), static_cast<int>(c.Int(1)), script::ImportBytes(c[2])); });
  iScript.AddFunction("procedure UDPSendString(iServer: string; iPort: word; iString: AnsiString);",
                      [](TNativeCall& c) { SendUDPDatagram(c.Text(0), static_cast<int>(c.Int(1)), script::ImportBytes(c[2])); });
  // the message without its NUL: a JSON server takes it when the connection closes
  iScript.AddFunction("procedure JSONSendString(iServer: string; iPort: word; iData: IPersistentStorage);", [script](TNativeCall& c) {
    std::string bytes = JSONMessageBytes(std::dynamic_pointer_cast<IPersistentStorage>(script->ObjectOf(c[2])));
    bytes.pop_back();
    TCPScriptSend(c.Text(0), static_cast<int>(c.Int(1)), bytes);
  });
}

std::vector<TMessageType> TTCPRemoteNotificationScriptPlugin::GetSubscribedMessages() {
  return {MSG_JSONSERVER_CLIENTCONNECT, MSG_JSONSERVER_CLIENTDISCONNECT, MSG_JSONSERVER_CLIENTDATA, MSG_JSONCLIENT_DATA};
}

void TTCPRemoteNotificationScriptPlugin::AfterCompile(IScript& iScript) { fScript = &iScript; }

void TTCPRemoteNotificationScriptPlugin::GetCachedMethodNames(IStrings& iMethods) {
  for (const char* name : {kJSONServerConnectEvent, kJSONServerDisconnectEvent, kJSONServerDataEvent, kJSONServerDataObjectEvent,
                           kJSONClientConnectEvent, kJSONClientDisconnectEvent, kJSONClientDataEvent, kJSONClientDataObjectEvent})
    iMethods.Add(name);
}

void TTCPRemoteNotificationScriptPlugin::Raise(const char* iEvent, std::vector<script::Value> iArgs) {
  if (fScript->HasProc(iEvent)) fScript->CallProc(iEvent, iArgs);
}

void TTCPRemoteNotificationScriptPlugin::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseNotificationScriptPlugin::DoProcessMessage(iMessage);
  if (!fScript) return;
  const TMessageType type = iMessage.MessageType;
  if (type != MSG_JSONSERVER_CLIENTCONNECT && type != MSG_JSONSERVER_CLIENTDISCONNECT && type != MSG_JSONSERVER_CLIENTDATA &&
      type != MSG_JSONCLIENT_DATA)
    return;
  const IInterfacePtr sender = TCPScriptSender(fScript->GetInstance(), iMessage.Sender);
  auto data = std::dynamic_pointer_cast<IPersistentStorage>(iMessage.ExtData);
  auto object = std::dynamic_pointer_cast<IPersistentObject>(data);
  // the general event first, then the one for objects
  if (type == MSG_JSONCLIENT_DATA) {
    const Value remote = fScript->ObjectValue(sender, "IJSONClientRemote");
    Raise(kJSONClientDataEvent, {remote, fScript->ObjectValue(data, "IPersistentStorage")});
    if (object) Raise(kJSONClientDataObjectEvent, {remote, fScript->ObjectValue(object, "IPersistentObject")});
    return;
  }
  const Value remote = fScript->ObjectValue(sender, "IJSONServerRemote");
  const Value client = Value::Int(iMessage.DataAt(0).AsInt64());
  if (type == MSG_JSONSERVER_CLIENTCONNECT) Raise(kJSONServerConnectEvent, {remote, client});
  else if (type == MSG_JSONSERVER_CLIENTDISCONNECT) Raise(kJSONServerDisconnectEvent, {remote, client});
  else {
    Raise(kJSONServerDataEvent, {remote, client, fScript->ObjectValue(data, "IPersistentStorage")});
    if (object) Raise(kJSONServerDataObjectEvent, {remote, client, fScript->ObjectValue(object, "IPersistentObject")});
  }
}

}  // namespace skarvel
