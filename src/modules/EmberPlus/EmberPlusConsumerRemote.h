#pragma once
// The Ember+ consumer remotes: TCP clients of a provider (typically a
// mixing console) that read its whole node tree on every connection and
// react to parameter changes. The generic remote runs user rules; the Lawo
// remote starts and stops players from the fader start, channel on and PFL
// parameters of the console source named per player.
#include <atomic>
#include <memory>
#include <mutex>

#include "Instance/remotes/SettingsSnapshot.h"
#include "lib/emberplus/EmberPlusConsumer.h"
#include "modules/EmberPlus/EmberPlusCommand.h"
#include "modules/EmberPlus/EmberPlusInterfaces.h"

namespace skarvel {

class TBaseEmberPlusConsumerRemote : public TBaseBufferedAsyncSimpleTCPClientRemote,
                                     public virtual IBaseEmberPlusConsumerRemote {
  SKARVEL_CLASS(TBaseEmberPlusConsumerRemote, TBaseBufferedAsyncSimpleTCPClientRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    d.Category("Ember+");
    TFieldDeclarer<TBaseEmberPlusConsumerRemote> f(d);
    f.Integer("KeepaliveInterval", &TBaseEmberPlusConsumerRemote::fKeepaliveInterval, 0).Change(0x1004);
    f.Boolean("AnsiParameterStrings", &TBaseEmberPlusConsumerRemote::fAnsiParameterStrings, false).Change(0x1004);
  }
  explicit TBaseEmberPlusConsumerRemote(IInstanceData& iInstance);

  IEmberPlusCommandListPtr GetCommands() override { return fCommands; }
  std::string GetParameterValue(const std::string& iIDPath) override;
  void SetParameterValue(const std::string& iIDPath, const std::string& iValue) override;
  // The running consumer (its tree under LockTree), or nullptr while off.
  std::shared_ptr<TEmberPlusConsumer> GetConsumer();

protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoTurnOn() override;
  void DoTurnOff() override;
  void DoConnected() override;
  void DoDataReceived(const std::string& iBytes) override;
  void DoNoDataReceived() override;
  // On the read thread with the consumer's lock held.
  virtual void DoParameterReceived(TGlowTreeParameter* iParameter, GlowFieldFlags iFields, bool iIsNew);
  void LogCaption(TLogCategory iCategory, const std::string& iText);

  std::shared_ptr<TEmberPlusCommandList> fCommands;
  int fKeepaliveInterval = 0;
  bool fAnsiParameterStrings = false;

private:
  std::mutex fConsumerMutex;
  std::shared_ptr<TEmberPlusConsumer> fConsumer;
  // What the read thread uses: the rules and the caption as at switch-on.
  TSettingsSnapshot<std::vector<TEmberPlusRule>> fActiveRules;
  TSettingsSnapshot<std::string> fActiveCaption;
};

class TEmberPlusConsumerRemote : public TBaseEmberPlusConsumerRemote, public virtual IEmberPlusConsumerRemote {
  SKARVEL_CLASS(TEmberPlusConsumerRemote, TBaseEmberPlusConsumerRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("EmberPlusConsumer").Description("Ember+ Consumer");
    TFieldDeclarer<TEmberPlusConsumerRemote> f(d);
    DeclarePort(f, 9000);
  }
  using TBaseEmberPlusConsumerRemote::TBaseEmberPlusConsumerRemote;
};

// The last known state of a console source.
struct TLawoSourceState {
  bool FaderOn = false;
  bool ChannelOn = false;
  bool PFLOn = false;
};

class TLawoEmberPlusConsumerRemote : public TBaseEmberPlusConsumerRemote, public virtual ILawoEmberPlusConsumerRemote {
  SKARVEL_CLASS(TLawoEmberPlusConsumerRemote, TBaseEmberPlusConsumerRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Lawo EmberPlusConsumer").Description("Ember+ Consumer (Lawo)");
    TFieldDeclarer<TLawoEmberPlusConsumerRemote> f(d);
    DeclarePort(f, 9000);
  }
  using TBaseEmberPlusConsumerRemote::TBaseEmberPlusConsumerRemote;

  TLawoEmberPlusConsumerRemoteConfigData GetConfigData() override { return ReadField(fConfigData); }
  void SetConfigData(const TLawoEmberPlusConsumerRemoteConfigData& iValue) override;

protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoParameterReceived(TGlowTreeParameter* iParameter, GlowFieldFlags iFields, bool iIsNew) override;

private:
  int PlayersOf(int iPlaylist) const { return std::min(fPlayerCount[static_cast<size_t>(iPlaylist)], 9); }
  TLawoEmberPlusConsumerRemoteConfigData fConfigData;
  TSettingsSnapshot<TLawoEmberPlusConsumerRemoteConfigData> fActiveConfig;
  // Only the read thread touches it; kept across connections.
  TPlayerConfigArray<TLawoSourceState> fPlayerSourceState{};
};

}  // namespace skarvel
