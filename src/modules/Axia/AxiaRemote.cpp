/*
 * Keeps a line-based TCP session with a node and runs commands from what it reports. Each line
 * read goes from DoDataAvailable to LineReceived, which parses it and executes the resulting
 * commands one by one. Settings live twice, in fConfigData for the getters and setters and in the
 * fSettings snapshot for the read thread, so each change must reach both.
 */
#include "modules/Axia/AxiaRemote.h"

#include "Instance/services/PlayoutLayout.h"

namespace skarvel {

namespace {
const char* const kAxiaDefaultHost = "127.0.0.1";
}  // namespace

void TAxiaRemote::DescribeClass(TClassDescription& d) {
  d.ClassID("AxiaTCPClient").Category("Livewire").Description("Axia GPIO TCP/IP Direct Interface (LWRP)");
  TFieldDeclarer<TAxiaRemote> f(d);
  DeclarePort(f, 93);
}

void TAxiaRemote::AfterClassConfig(const TClassConfig& iConfig) {
  TBaseAsyncSimpleTCPClientRemote::AfterClassConfig(iConfig);
  // Set after the base call, so that this default is the one that stays.
  fHost = kAxiaDefaultHost;
}

TAxiaRemoteConfigData TAxiaRemote::GetConfigData() { return ReadField(fConfigData); }

void TAxiaRemote::SetConfigData(const TAxiaRemoteConfigData& iValue) {
  // The callback publishes the new record; without it the read thread would go on using the old
  // commands.
  ReplaceSettingsRecord(fConfigData, iValue, [this] { fSettings.Set(fConfigData); });
}

IConfigValuesPtr TAxiaRemote::DoGetConfig() {
  IConfigValuesPtr values = TBaseAsyncSimpleTCPClientRemote::DoGetConfig();
  values->WriteValues("", fConfigData.GetConfig(GetPlayoutConfig()));
  return values;
}

void TAxiaRemote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseAsyncSimpleTCPClientRemote::DoSetConfig(iValues);
  // A node's GPIO service usually runs on this computer.
  fHost = iValues->ReadString("Host", kAxiaDefaultHost);
  fConfigData.SetConfig(GetPlayoutConfig(), iValues);
  fSettings.Set(fConfigData);
}

void TAxiaRemote::SendString(const std::string& iBytes) {
  std::lock_guard<std::mutex> guard(fSendMutex);
  TBaseAsyncSimpleTCPClientRemote::SendString(iBytes);
}

void TAxiaRemote::DoConnected() {
  TBaseAsyncSimpleTCPClientRemote::DoConnected();
  WriteLine("LOGIN");
  WriteLine("ADD GPO");
}

void TAxiaRemote::DoDataAvailable() { LineReceived(Connection().ReadLn()); }

void TAxiaRemote::LineReceived(const std::string& iLine) {
  TAxiaGPOReport report;
  if (!ParseAxiaGPOLine(iLine, report)) return;
  // One snapshot serves the whole line, so settings replaced meanwhile cannot mix into its
  // commands.
  const std::shared_ptr<const TAxiaRemoteConfigData> settings = fSettings.Get();
  for (const std::string& command : AxiaReportCommands(*settings, GetPlayoutConfig(), report)) ExecuteCommand(command);
}

}  // namespace skarvel
