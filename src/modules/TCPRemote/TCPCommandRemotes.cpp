#include "modules/TCPRemote/TCPCommandRemotes.h"

namespace skarvel {

namespace {

const char* const kTCPServerLogName = "TCP/IP Server";

struct TTCPServerClientData {
  std::unique_ptr<TCommandLineSession> Session;
  std::string PeerIP;
};

}  // namespace

std::string ToASCII7(const std::string& iText) {
  std::string result = iText;
  for (char& c : result)
    if (static_cast<unsigned char>(c) > 127) c = '?';
  return result;
}

TCommandLineSession::TResult TCommandLineSession::Handle(const std::string& iLine, std::string& oCommand,
                                                         TLoginRateLimiter* iLimiter, const std::string& iPeer,
                                                         int64_t* oLockMs) {
  if (!fAuthenticated) {
    // Only a password given is a guess; other lines before the login are
    // answered but cost the peer nothing.
    if (!iLine.starts_with("AUTH ")) return lrAuthRequired;
    // While the peer is locked out its guess is not even compared, the right
    // password's neither: else guessing would go on at full speed.
    if (const int64_t locked = iLimiter ? iLimiter->LockedFor(iPeer) : 0; locked > 0) {
      if (oLockMs) *oLockMs = locked;
      return lrAuthLocked;
    }
    if (iLine == "AUTH " + fSettings.Password) {
      fAuthenticated = true;
      if (iLimiter) iLimiter->Succeeded(iPeer);
      return lrAuthOK;
    }
    const int64_t lock = iLimiter ? iLimiter->Failed(iPeer) : 0;
    if (oLockMs) *oLockMs = lock;
    return lrAuthFailed;
  }
  std::string command = iLine;
  if (!fSettings.CommandPrefix.empty()) {
    const std::string prefix = fSettings.CommandPrefix + " ";
    if (!iLine.starts_with(prefix)) return lrIgnored;
    command = iLine.substr(prefix.size());
  }
  if (command.empty()) return lrIgnored;
  oCommand = std::move(command);
  return lrCommand;
}

// ---------------------------------------------------------------- TTCPServerRemote

void TTCPServerRemote::TakeSettings() {
  TBaseTCPServerRemote::TakeSettings();
  fActiveSettings = {fPassword, fCommandPrefix, fAllowedCommands};
}

void TTCPServerRemote::DoConnect(TTCPServer::TClient& iClient) {
  auto data = std::make_shared<TTCPServerClientData>();
  {
    std::lock_guard<std::mutex> guard(fSettingsMutex);
    data->Session = std::make_unique<TCommandLineSession>(fActiveSettings, true);
  }
  data->PeerIP = iClient.Link.PeerIP();
  // Until it logs in (without a password: until it sends its first line) it
  // may give way to a newer connection when the server is full; a console
  // that has spoken keeps its place however long it is quiet after.
  iClient.Waiting = true;
  iClient.Data = data;
  LogRemote(Instance(), lcInfo, kTCPServerLogName, "Connect from " + data->PeerIP);
}

void TTCPServerRemote::DoDisconnect(TTCPServer::TClient& iClient) {
  auto data = std::static_pointer_cast<TTCPServerClientData>(iClient.Data);
  LogRemote(Instance(), lcInfo, kTCPServerLogName, "Disconnect from " + (data ? data->PeerIP : std::string()));
  iClient.Data.reset();
}

void TTCPServerRemote::DoExecute(TTCPServer::TClient& iClient) {
  auto data = std::static_pointer_cast<TTCPServerClientData>(iClient.Data);
  std::string line;
  try {
    line = ToASCII7(iClient.Link.ReadLn());
    if (data->Session->Authenticated()) iClient.Waiting = false;
  } catch (const ETCPLineTooLong&) {
    LogRemote(Instance(), lcWarning, kTCPServerLogName, "Line too long from " + data->PeerIP + ", disconnected");
    throw;
  }
  std::string command;
  int64_t lock = 0;
  switch (data->Session->Handle(line, command, &fLimiter, data->PeerIP, &lock)) {
    case TCommandLineSession::lrAuthOK:
      iClient.Waiting = false;
      iClient.Send("AUTH OK\r\n");
      break;
    case TCommandLineSession::lrAuthFailed:
      // The guess itself is never logged.
      LogRemote(Instance(), lcWarning, kTCPServerLogName,
                "Failed login from " + data->PeerIP +
                    (lock > 0 ? "; its next attempt counts after " + std::to_string(lock) + " ms" : ""));
      iClient.Send("AUTH REQUIRED\r\n");
      break;
    case TCommandLineSession::lrAuthLocked:
      LogRemote(Instance(), lcWarning, kTCPServerLogName,
                "Login from " + data->PeerIP + " not checked: too many failed logins, " + std::to_string(lock) +
                    " ms to wait");
      iClient.Send("AUTH REQUIRED\r\n");
      break;
    case TCommandLineSession::lrAuthRequired:
      iClient.Send("AUTH REQUIRED\r\n");
      break;
    case TCommandLineSession::lrCommand: {
      ExecuteCommand(command, data->Session->Filter().Gate(Instance(), ActiveCaption()));
      break;
    }
    case TCommandLineSession::lrIgnored:
      break;
  }
}

// ---------------------------------------------------------------- TTCPClientRemote

void TTCPClientRemote::DoTurnOn() {
  {
    std::lock_guard<std::mutex> guard(fSessionMutex);
    fSession = {fPassword, fCommandPrefix, fAllowedCommands};
    fSessionDummy = fDummyMode;
  }
  TBaseAsyncSimpleTCPClientRemote::DoTurnOn();
}

void TTCPClientRemote::DoConnected() {
  std::string password;
  bool dummy;
  {
    std::lock_guard<std::mutex> guard(fSessionMutex);
    password = fSession.Password;
    dummy = fSessionDummy;
  }
  // Queued, so it is the first line the new connection's write thread sends.
  if (!password.empty() && !dummy)
    static_cast<TBaseSimpleAsyncTCPClient&>(Client()).Write("AUTH " + password + "\r\n");
}

void TTCPClientRemote::DoDataAvailable() {
  const std::string line = ToASCII7(Connection().ReadLn());
  TCommandLineSession::TSettings settings;
  bool dummy;
  {
    std::lock_guard<std::mutex> guard(fSessionMutex);
    settings = fSession;
    dummy = fSessionDummy;
  }
  if (dummy) return;
  // The peer's answers to our own login are no commands.
  if (line == "AUTH OK" || line == "AUTH REQUIRED") {
    if (line == "AUTH REQUIRED") LogRemote(Instance(), lcWarning, fLogCaption, "The peer refused the login");
    return;
  }
  settings.Password.clear();  // the client checks no password of the peer
  TCommandLineSession session(settings, false);
  std::string command;
  if (session.Handle(line, command, nullptr, {}) == TCommandLineSession::lrCommand)
    ExecuteCommand(command, session.Filter().Gate(Instance(), fLogCaption));
}

}  // namespace skarvel
