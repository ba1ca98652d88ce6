#pragma once
// The WheatNet-IP remotes: TCP clients of a mixer (switches of its inputs)
// and of a BLADE (its logic ports, SLIO). Each subscribes at every
// connection to what it has commands for and runs them when the system
// reports a change; the BLADE keeps the last level of every SLIO and
// announces reports (MSG_WHEATNETBLADE_SLIOEVENT, _SLIOSTATE). A keep-alive
// asks the system for its model every 30 s while connected.
#include <array>
#include <atomic>
#include <mutex>

#include "Instance/remotes/SettingsSnapshot.h"
#include "modules/WheatNet/WheatstoneInterfaces.h"

namespace skarvel {

class TBaseWheatNetRemote : public TBaseAsyncSimpleTCPClientRemote {
  SKARVEL_CLASS(TBaseWheatNetRemote, TBaseAsyncSimpleTCPClientRemote)

public:
  static constexpr uint32_t KeepAliveMs = 30000;
  using TBaseAsyncSimpleTCPClientRemote::TBaseAsyncSimpleTCPClientRemote;
  // Lines leave whole: the keep-alive, the read thread and scripts write from their own threads.
  void SendString(const std::string& iBytes) override;

protected:
  void AfterMessageQueueCreated() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  std::mutex fSendMutex;
};

class TWheatNetMixerRemote : public TBaseWheatNetRemote, public virtual IWheatNetMixerRemote {
  SKARVEL_CLASS(TWheatNetMixerRemote, TBaseWheatNetRemote)

public:
  static void DescribeClass(TClassDescription& d);
  using TBaseWheatNetRemote::TBaseWheatNetRemote;
  TWheatNetMixerRemoteConfigData GetConfigData() override;
  void SetConfigData(const TWheatNetMixerRemoteConfigData& iValue) override;
  void LineReceived(const std::string& iLine);

protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoConnected() override;
  void DoDataAvailable() override;

private:
  TWheatNetMixerRemoteConfigData fConfigData;
  TSettingsSnapshot<TWheatNetMixerRemoteConfigData> fSettings;
};

class TWheatNetBladeRemote : public TBaseWheatNetRemote, public virtual IWheatNetBladeRemote {
  SKARVEL_CLASS(TWheatNetBladeRemote, TBaseWheatNetRemote)

public:
  static void DescribeClass(TClassDescription& d);
  using TBaseWheatNetRemote::TBaseWheatNetRemote;
  TWheatNetBladeRemoteConfigData GetConfigData() override;
  void SetConfigData(const TWheatNetBladeRemoteConfigData& iValue) override;
  void SubscribeSLIO(int iIndex) override;
  void QuerySLIO(int iIndex) override;
  bool GetSLIOState(int iIndex) override;
  void SetSLIO(int iIndex, bool iState) override;
  void LineReceived(const std::string& iLine);

protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoConnected() override;
  void DoDataAvailable() override;

private:
  TWheatNetBladeRemoteConfigData fConfigData;
  TSettingsSnapshot<TWheatNetBladeRemoteConfigData> fSettings;
  // Written by the read and connect threads: one flag each.
  std::array<std::atomic<bool>, WHEATSTONE_BLADE_MAX_SLIO> fSLIOEventReceived{};
  std::array<std::atomic<bool>, WHEATSTONE_BLADE_MAX_SLIO> fSLIOState{};
};

}  // namespace skarvel
