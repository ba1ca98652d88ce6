/*
 * Connects remotes to TCP by wiring the callbacks of a client or server object to virtual hooks. A
 * client remote creates its client once the message queue exists, hands it the settings at each
 * switch-on and drops it before destruction. A server remote sets handlers and limits, then starts
 * listening. Callbacks run on network threads that must not take the remote's lock, so what they
 * need is copied beforehand: fLogCaption for clients, the TakeSettings copies under fSettingsMutex
 * for servers.
 */
#include "Instance/remotes/NetworkRemotes.h"

#include <algorithm>

#include "Classes/core/DebugTools.h"
#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

void LogRemote(IInstanceData& iInstance, TLogCategory iCategory, const std::string& iCaption,
               const std::string& iText) {
  // Without a system log the text is dropped silently.
  if (ISystemLogPtr log = iInstance.GetSystemLog()) log->Log(iCategory, iCaption + ": " + iText);
}

// ---------------------------------------------------------------- TBaseSimpleTCPClientRemote

TBaseSimpleTCPClientRemote::~TBaseSimpleTCPClientRemote() = default;

// The client is made here and not in a constructor, because CreateTCPClient is virtual and has to
// reach the subclass. The callbacks capture this, so the client must not outlive the remote.
void TBaseSimpleTCPClientRemote::AfterMessageQueueCreated() {
  TBaseTCPRemote::AfterMessageQueueCreated();
  fTCPClient = CreateTCPClient();
  fTCPClient->SetThreadNamePostfix(GetObjectClassID());
  fTCPClient->OnNewConnection = [this] { DoConnected(); };
  fTCPClient->OnDisconnect = [this] { DoDisconnected(); };
  fTCPClient->OnStateChange = [this](TTCPConnectionState iState) { DoConnectionStateChange(iState); };
  fTCPClient->OnLog = [this](TTCPLogLevel iLevel, const std::string& iText) { DoTCPLog(iLevel, iText); };
  fTCPClient->OnHandleException = [this](const std::exception& iException) { DoTCPException(iException); };
  // A provisional caption for log lines before the first switch-on; DoTurnOn replaces it with the
  // full one.
  fLogCaption = GetObjectClassDescription();
}

void TBaseSimpleTCPClientRemote::BeforeDestruction() {
  TBaseTCPRemote::BeforeDestruction();
  // The client's threads call the hooks: they end while the remote is whole.
  fTCPClient.reset();
}

void TBaseSimpleTCPClientRemote::SetRetryDelays(int64_t iFirstMs, int64_t iMaxMs) {
  if (fTCPClient) fTCPClient->SetRetryDelays(iFirstMs, iMaxMs);
}

void TBaseSimpleTCPClientRemote::DoTurnOn() {
  TBaseTCPRemote::DoTurnOn();
  // Taken before the client becomes active, since DoTCPLog reads it from the client's threads
  // without a lock.
  fLogCaption = GetCaption();
  fTCPClient->SetHost(fHost);
  fTCPClient->SetPort(fPort);
  fTCPClient->SetReadTimeout(fReadTimeout);
  // Activation comes last so that the first attempt already uses the host, port and timeout set
  // above.
  fTCPClient->SetActive(true);
}

void TBaseSimpleTCPClientRemote::DoTurnOff() {
  TBaseTCPRemote::DoTurnOff();
  fTCPClient->SetActive(false);
}

void TBaseSimpleTCPClientRemote::SendString(const std::string& iBytes) {
  if (!fTCPClient || fTCPClient->GetState() != csConnected) throw ETCPClosed("Not connected");
  fTCPClient->Connection().Write(iBytes);
}

void TBaseSimpleTCPClientRemote::DoTCPLog(TTCPLogLevel iLevel, const std::string& iText) {
  // Any level other than info and warning is logged as an error.
  const TLogCategory category = iLevel == llInfo ? lcInfo : iLevel == llWarning ? lcWarning : lcError;
  LogRemote(Instance(), category, fLogCaption, iText);
}

void TBaseSimpleTCPClientRemote::DoTCPException(const std::exception&) { SaveDebugBugReport(Instance(), false); }

// ---------------------------------------------------------------- client variants

std::unique_ptr<TBaseSimpleTCPClient> TBaseAsyncSimpleTCPClientRemote::CreateTCPClient() {
  // Only the callback special to this kind of client is set here; AfterMessageQueueCreated adds
  // the common ones to the returned object.
  auto client = std::make_unique<TSimpleAsyncTCPClient>();
  client->OnReceive = [this] { DoDataAvailable(); };
  return client;
}

std::unique_ptr<TBaseSimpleTCPClient> TBaseBufferedAsyncSimpleTCPClientRemote::CreateTCPClient() {
  auto client = std::make_unique<TSimpleBufferedAsyncTCPClient>();
  client->OnData = [this](const std::string& iBytes) { DoDataReceived(iBytes); };
  client->OnNoData = [this] { DoNoDataReceived(); };
  return client;
}

// ---------------------------------------------------------------- TBaseTCPServerRemote

std::string TBaseTCPServerRemote::ListeningText(const std::vector<std::string>& iAddresses, int iPort,
                                                bool iHasPassword) {
  std::string where;
  bool loopbackOnly = true;
  for (const std::string& address : iAddresses) {
    if (!where.empty()) where += ", ";
    where += (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" + std::to_string(iPort);
    // One address that is not loopback is enough to leave out the "this computer only" hint.
    loopbackOnly = loopbackOnly && IsLoopbackAddress(address);
  }
  std::string text = "listening on " + where;
  if (loopbackOnly)
    text += iHasPassword ? " (this computer only; \"BindIP\" opens it to others)"
                         : " (this computer only; a password and \"BindIP\" open it to others)";
  return text;
}

TBaseTCPServerRemote::~TBaseTCPServerRemote() { fServer.Stop(); }

void TBaseTCPServerRemote::BeforeDestruction() {
  TBaseRemote::BeforeDestruction();
  // Connection threads call virtual handlers, so they have to end while the subclass's part of the
  // object still exists.
  fServer.Stop();
}

void TBaseTCPServerRemote::DoUpdate() {
  TBaseRemote::DoUpdate();
  // Held around TakeSettings, so an override must not lock this mutex again or call
  // ActiveCaption(): std::mutex is not recursive.
  std::lock_guard<std::mutex> guard(fSettingsMutex);
  TakeSettings();
}

void TBaseTCPServerRemote::DoTurnOn() {
  TBaseRemote::DoTurnOn();
  {
    // The inner block releases the mutex before ActiveCaption() locks it again on this thread for
    // the log line below.
    std::lock_guard<std::mutex> guard(fSettingsMutex);
    TakeSettings();
  }
  const std::vector<std::string> addresses = NetworkBindAddresses(fBindIP, HasPassword());
  fServer.ThreadName = GetObjectClassID();
  fServer.OnConnect = [this](TTCPServer::TClient& iClient) { DoConnect(iClient); };
  fServer.OnExecute = [this](TTCPServer::TClient& iClient) { DoExecute(iClient); };
  fServer.OnDisconnect = [this](TTCPServer::TClient& iClient) { DoDisconnect(iClient); };
  fServer.OnError = [this](const std::string& iText) { LogRemote(Instance(), lcError, ActiveCaption(), iText); };
  // A negative setting becomes 0, which means no bound: -5 acts like 0.
  fServer.Limits.MaxConnections = std::max(0, fMaxConnections);
  fServer.Limits.MaxPerPeer = std::max(0, fMaxConnectionsPerPeer);
  fServer.NewConnectionsWait = NewConnectionsWait();
  // Handlers and limits are in place before this call, as connections may arrive at once.
  fServer.Start(addresses, fPort);
  // Logs the server's own port, because a configured 0 lets the system choose one.
  LogRemote(Instance(), lcInfo, ActiveCaption(), ListeningText(addresses, fServer.Port(), HasPassword()));
}

void TBaseTCPServerRemote::DoTurnOff() {
  TBaseRemote::DoTurnOff();
  fServer.Stop();
}

void TBaseTCPServerRemote::SendToAll(const std::string& iBytes) {
  fServer.ForEach([&](TTCPServer::TClient& iClient) { iClient.Send(iBytes); });
}

}  // namespace skarvel
