/*
 * Turns settings into subscriptions and reported lines into commands. New settings land in
 * fConfigData and are published as a snapshot in fSettings, and the connection code reads that
 * snapshot instead of the record. On each connection DoConnected sends the subscriptions; after
 * that DoDataAvailable reads one line at a time and passes it to LineReceived, which parses it and
 * looks up the command. Separately, a delayed message that reposts itself drives the keep-alive.
 */
#include "modules/WheatNet/WheatNetRemotes.h"

#include "Classes/interfaces/InstanceServices.h"
#include "Instance/services/RemoteInterfaces.h"

namespace skarvel {

// ---------------------------------------------------------------- TBaseWheatNetRemote

void TBaseWheatNetRemote::SendString(const std::string& iBytes) {
  // The mutex is not recursive, so nothing called under it may send again on the same thread.
  std::lock_guard<std::mutex> guard(fSendMutex);
  TBaseAsyncSimpleTCPClientRemote::SendString(iBytes);
}

void TBaseWheatNetRemote::AfterMessageQueueCreated() {
  TBaseAsyncSimpleTCPClientRemote::AfterMessageQueueCreated();
  // Starts the chain with one message; DoProcessMessage posts each following one.
  PostMessageDelayedExt(GetMessageHandle(), KeepAliveMs, MSG_WHEATSTONE_KEEPALIVE, nullptr);
}

void TBaseWheatNetRemote::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseAsyncSimpleTCPClientRemote::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_WHEATSTONE_KEEPALIVE) return;
  // Without a connection only the write is skipped. The chain goes on, so the keep-alive resumes
  // after a reconnect without being started again.
  if (GetConnectionState() == csConnected) {
    try {
      WriteLine("<SYS?MODEL>");
    } catch (const std::exception&) {
      // the connection went: the connect thread reports it
    }
  }
  // Posted after the write and outside its try block, so a failed write does not end the chain.
  PostMessageDelayedExt(GetMessageHandle(), KeepAliveMs, MSG_WHEATSTONE_KEEPALIVE, nullptr);
}

// ---------------------------------------------------------------- TWheatNetMixerRemote

void TWheatNetMixerRemote::DescribeClass(TClassDescription& d) {
  d.ClassID("WheatNetMixer").Category("Wheatstone").Description("WheatNet-IP Mixer");
  TFieldDeclarer<TWheatNetMixerRemote> f(d);
  DeclarePort(f, 55777);
}

TWheatNetMixerRemoteConfigData TWheatNetMixerRemote::GetConfigData() { return ReadField(fConfigData); }

void TWheatNetMixerRemote::SetConfigData(const TWheatNetMixerRemoteConfigData& iValue) {
  // Publishes the record again; otherwise LineReceived and DoConnected would go on with the old
  // commands.
  ReplaceSettingsRecord(fConfigData, iValue, [this] { fSettings.Set(fConfigData); });
}

IConfigValuesPtr TWheatNetMixerRemote::DoGetConfig() {
  IConfigValuesPtr values = TBaseWheatNetRemote::DoGetConfig();
  values->WriteValues("", fConfigData.GetConfig());
  return values;
}

void TWheatNetMixerRemote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseWheatNetRemote::DoSetConfig(iValues);
  fConfigData.SetConfig(iValues);
  // Must follow SetConfig, because the snapshot is taken from the record just filled.
  fSettings.Set(fConfigData);
}

void TWheatNetMixerRemote::DoConnected() {
  TBaseWheatNetRemote::DoConnected();
  // SubscriptionLines returns a vector of its own, so the settings may be replaced while the lines
  // are being written.
  for (const std::string& line : fSettings.Get()->SubscriptionLines()) WriteLine(line);
}

void TWheatNetMixerRemote::DoDataAvailable() { LineReceived(Connection().ReadLn()); }

void TWheatNetMixerRemote::LineReceived(const std::string& iLine) {
  TWheatNetInputEvent event;
  if (!ParseWheatNetInputEvent(iLine, event)) return;
  // Copied out of the snapshot, so the text stays valid if the settings change while it runs.
  // "<INPUT_EVENT:5|CUE:0>" picks the icCueOff command of input 5.
  const std::string command = fSettings.Get()->EventCommand(event.Input, event.Attribute, event.Value);
  if (command.empty()) return;
  // Straight to the controller on this thread: a SLEEP in the command holds the reading up.
  // A command nobody serves is the router's to log; the line stays up.
  try {
    // With no controller service the command is dropped without a log entry.
    if (auto controller = Instance().GetService<IRemoteController>()) controller->ExecuteCommand(command);
  } catch (const std::exception& e) {
    LogRemote(Instance(), lcWarning, fLogCaption, e.what());
  }
}

// ---------------------------------------------------------------- TWheatNetBladeRemote

void TWheatNetBladeRemote::DescribeClass(TClassDescription& d) {
  d.ClassID("WheatNetBlade").Category("Wheatstone").Description("WheatNet-IP BLADE");
  TFieldDeclarer<TWheatNetBladeRemote> f(d);
  DeclarePort(f, 55776);
}

TWheatNetBladeRemoteConfigData TWheatNetBladeRemote::GetConfigData() { return ReadField(fConfigData); }

void TWheatNetBladeRemote::SetConfigData(const TWheatNetBladeRemoteConfigData& iValue) {
  ReplaceSettingsRecord(fConfigData, iValue, [this] { fSettings.Set(fConfigData); });
}

IConfigValuesPtr TWheatNetBladeRemote::DoGetConfig() {
  IConfigValuesPtr values = TBaseWheatNetRemote::DoGetConfig();
  values->WriteValues("", fConfigData.GetConfig());
  return values;
}

void TWheatNetBladeRemote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseWheatNetRemote::DoSetConfig(iValues);
  fConfigData.SetConfig(iValues);
  fSettings.Set(fConfigData);
}

void TWheatNetBladeRemote::SubscribeSLIO(int iIndex) { SendString(WheatNetSubscribeSLIOLine(iIndex)); }

void TWheatNetBladeRemote::QuerySLIO(int iIndex) { SendString(WheatNetQuerySLIOLine(iIndex)); }

// The check must come before the array access. A port not yet reported reads false, and a level
// survives a reconnect, because DoConnected does not clear fSLIOState.
bool TWheatNetBladeRemote::GetSLIOState(int iIndex) {
  if (iIndex < 1 || iIndex > WHEATSTONE_BLADE_MAX_SLIO)
    throw ERangeError("SLIO " + std::to_string(iIndex) + " is out of range");
  TReadScope read(*this);
  return fSLIOState[static_cast<size_t>(iIndex - 1)].load();
}

// Leaves fSLIOState alone: GetSLIOState follows only what the BLADE reports back.
void TWheatNetBladeRemote::SetSLIO(int iIndex, bool iState) { WriteLine(WheatNetSetSLIOLine(iIndex, iState)); }

void TWheatNetBladeRemote::DoConnected() {
  TBaseWheatNetRemote::DoConnected();
  // One snapshot for the whole loop, so all ports are judged by the same settings.
  const std::shared_ptr<const TWheatNetBladeRemoteConfigData> settings = fSettings.Get();
  for (int i = 1; i <= WHEATSTONE_BLADE_MAX_SLIO; ++i) {
    // Cleared before the subscription goes out, since the first report may arrive right after it.
    // Ports without commands are cleared too, because a script can subscribe to them itself.
    fSLIOEventReceived[static_cast<size_t>(i - 1)] = false;
    if (!settings->Get(i, true).empty() || !settings->Get(i, false).empty()) SubscribeSLIO(i);
  }
}

void TWheatNetBladeRemote::DoDataAvailable() { LineReceived(Connection().ReadLn()); }

void TWheatNetBladeRemote::LineReceived(const std::string& iLine) {
  int slio = 0, level = 0;
  const TWheatNetSLIOReport report = ParseWheatNetSLIOLine(iLine, slio, level);
  // Also drops SLIO 0, which the parser returns for a number too large for an int, and so guards
  // the array index below.
  if (report == srNone || slio < 1 || slio > WHEATSTONE_BLADE_MAX_SLIO) return;
  const size_t at = static_cast<size_t>(slio - 1);
  const bool on = level == 1;
  // Stored before anyone is notified, so an observer that calls GetSLIOState does not see the
  // level from before this report.
  fSLIOState[at] = on;
  // The answer to a query runs no command and does not count as the first event.
  if (report == srState) {
    NotifyObserversData(MSG_WHEATNETBLADE_SLIOSTATE, MakeVariantArray({slio, on}));
    return;
  }
  // The first event after a connection only tells the level.
  if (fSLIOEventReceived[at].exchange(true)) {
    // If the first event after connecting is LVL:1, only the level is stored; a following LVL:0
    // notifies with false and runs the OFF command.
    NotifyObserversData(MSG_WHEATNETBLADE_SLIOEVENT, MakeVariantArray({slio, on}));
    ExecuteCommand(fSettings.Get()->Get(slio, on));
  }
}

}  // namespace skarvel
