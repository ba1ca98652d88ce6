#pragma once
// Instances on one network exchange small JSON messages by UDP broadcast: ON
// AIR synchronisation keeps at most one instance of a group on air and hands
// the air to a chosen instance when the current one leaves it; commands with
// the outgoing prefix go to the other instances, which run those with one of
// their accepted prefixes. Every datagram carries an HMAC-SHA256 made with
// the shared secret ("UDP" "SharedSecret"), a sequence number and the time it
// was sent; one that fails the check, repeats an earlier one or is stale is
// dropped and counted. Without a secret the module sends and receives nothing.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Instance/core/Modules.h"
#include "Instance/services/CommandInterfaces.h"
#include "Instance/remotes/NetworkSafety.h"
#include "Instance/remotes/UDPServer.h"

namespace skarvel {

class TNetworkSyncModule : public TModule, public virtual INetworkSyncModule {
  SKARVEL_CLASS(TNetworkSyncModule, TModule)

public:
  // How long after going on air an instance settles a meeting with another
  // instance's "ONAIR_STATUS" by the client IDs instead of leaving.
  static constexpr int64_t SettleMs = 2000;
  // Datagrams older or newer than this, by the sender's clock, are dropped.
  static constexpr int64_t MaxAgeMs = 60000;

  static void DescribeClass(TClassDescription& d) {
    d.ClassID("NetworkSync").Description("Network Synchronization").MessageQueue(mqtDefault);
  }
  using TModule::TModule;
  ~TNetworkSyncModule() override;

  void Initialize() override;
  void Finalize() override;
  void BroadcastMessage(const std::string& iType, const std::shared_ptr<IPersistentStorage>& iData) override;

  struct TSettings {
    bool UDPEnabled = true;
    int UDPPort = 9393;
    std::string UDPBindIP;
    std::string BroadcastAddress = "255.255.255.255";
    std::string SharedSecret;
    bool OnAirSyncEnabled = false;
    std::string ClientID;
    int GroupID = 0;
    std::string DefaultClientID;
    std::string CommandPrefixOutgoing = "NETWORK";
    std::vector<std::string> CommandPrefixIncoming;
    std::string AllowedCommands;
  };
  TSettings GetSettings();
  // Applies the settings at once; the UDP socket is rebuilt.
  void SetSettings(const TSettings& iSettings);
  std::string GetSender() const { return fSender; }
  bool Listening();
  int GetListeningPort();
  // Datagrams dropped since start: not authenticated, repeated, stale.
  int64_t GetDroppedCount() const { return fDropped.load(); }

  // The datagram for a message as this instance sends it (for tests of the check).
  std::string MakeDatagram(const std::string& iType, const IPersistentObjectPtr& iData);

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  void StoreSettings(const TSettings& iSettings);
  void ApplyUDP();
  // Serves the commands that begin with the outgoing prefix: sent to the other instances.
  void ServeCommands(const std::string& iPrefix);
  void Receive(const TUDPDatagram& iDatagram);
  // The message when the datagram passes the check, else nullptr (counted).
  IPersistentObjectPtr Verify(const std::string& iBytes);
  void Drop(const std::string& iPeer, const std::string& iWhy);
  void HandleOnAirStatus(const IPersistentObjectPtr& iData, const std::string& iSender);
  void SendOnAirStatus();
  void SyncLog(const std::string& iText);

  const std::string fSender = TGUID::NewGUID().ToString();
  std::mutex fSettingsMutex;
  TSettings fSettings;
  std::unique_ptr<TNetworkCommandFilter> fFilter;
  std::mutex fUDPMutex;
  TUDPServer fUDP;
  std::atomic<uint64_t> fSequence{0};
  std::mutex fSeenMutex;
  std::map<std::string, uint64_t> fLastSequence;  // per sender
  std::atomic<int64_t> fDropped{0};
  std::atomic<int64_t> fOnAirSince{0};  // tick of going on air, 0 while off
  bool fInitialized = false;
  // Off while the settings are only the defaults of an instance that never
  // configured synchronisation: then its being off is no news worth a warning.
  std::atomic<bool> fSettingsChosen{true};
  std::mutex fCommandsMutex;
  std::string fServedPrefix;
  ICommandSetRegistrationPtr fCommandSet;
  TCommandToken fCommandsServed;
};

}  // namespace skarvel
