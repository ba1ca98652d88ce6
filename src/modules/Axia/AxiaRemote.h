#pragma once
// The Livewire GPIO remote: a TCP client of a node's GPIO service that logs
// in, asks for the GPO reports and turns each pin change into the command
// bound to the port, pin and level, and into player commands for the players
// bound to the port. It shows nothing on the node; the GPI action (or a
// script's WriteLine) sets the node's GPI ports.
#include <mutex>

#include "Instance/remotes/SettingsSnapshot.h"
#include "modules/Axia/AxiaInterfaces.h"

namespace skarvel {

class TAxiaRemote : public TBaseAsyncSimpleTCPClientRemote, public virtual IAxiaRemote {
  SKARVEL_CLASS(TAxiaRemote, TBaseAsyncSimpleTCPClientRemote)

public:
  static void DescribeClass(TClassDescription& d);
  using TBaseAsyncSimpleTCPClientRemote::TBaseAsyncSimpleTCPClientRemote;

  TAxiaRemoteConfigData GetConfigData() override;
  void SetConfigData(const TAxiaRemoteConfigData& iValue) override;
  // Lines leave whole: the login, scripts and actions write from their own threads.
  void SendString(const std::string& iBytes) override;

  // One line as the read thread handles it.
  void LineReceived(const std::string& iLine);

protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoConnected() override;
  void DoDataAvailable() override;

private:
  TAxiaRemoteConfigData fConfigData;
  // The read thread reads the settings without the remote's lock.
  TSettingsSnapshot<TAxiaRemoteConfigData> fSettings;
  std::mutex fSendMutex;
};

}  // namespace skarvel
