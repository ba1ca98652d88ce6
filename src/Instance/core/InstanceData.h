#pragma once
// TInstanceData: the one instance of a run mode. It owns every central
// service, creates them in a fixed order, loads the modules and the
// configured lists in Initialize, and releases everything in Finalize.
#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/text/Tools.h"
#include "Classes/interfaces/UserTypes.h"
#include "Instance/core/MainWindow.h"
#include "Instance/core/Modules.h"
#include "Instance/services/CommandInterfaces.h"
#include "Instance/services/PlayoutLayout.h"

namespace skarvel {

class IDatabaseList;
class IDBAccess;
class IDBConnection;
class IPlaylistItem;
class ISQLConnection;
class TDatabaseList;
class TPlaybackAudioRouting;
class TPlaybackDeviceList;
class TRecordAudioRouting;
class TRecordDeviceList;
class TSerialPortManager;
class TLogger;
class TFileManager;
class TAtionCommandController;
class IActionCommandController;
class ISerialPortManager;
class TRecycleBinPlaylist;
class TStandardAttributeList;
class TAutoMixRuleList;
class TFactory;
class TTemporaryFiles;
class TLogicEngine;
class TObserveAdapter;
class TRemoteController;
template <class T>
class TAsyncQueue;

class TInstanceData final : public IInstanceData, public std::enable_shared_from_this<TInstanceData> {
public:
  static constexpr TGUID IID = "{B53DF081-12FE-4446-821F-C72D15725906}"_guid;

  explicit TInstanceData(const TInstanceSettings& iSettings);
  ~TInstanceData() override;
  TInstanceData(const TInstanceData&) = delete;
  TInstanceData& operator=(const TInstanceData&) = delete;

  // Loads the modules and the configured lists; once, right after creation.
  void Initialize();
  // Switches the services off and releases them; once, before release.
  void Finalize();
  // MSG_INSTANCE_STARTUP / MSG_INSTANCE_SHUTDOWN to the instance's observers.
  void Startup();
  void Shutdown();

  // IInstanceData
  IMessageDispatcher& GetMessageDispatcher() override { return fMessageDispatcher; }
  TServiceRegistry& GetServices() override { return fServices; }
  TGlobalOptions GetOptions() override;
  void SetOptions(TGlobalOptions iOptions);
  std::string GetRootFolder() override { return fSettings.RootFolder; }
  std::shared_ptr<TLogicEngine> LogicEngine() const { return fLogicEngine; }
  // The instance's observers register here; the instance sends its own messages through it.
  std::shared_ptr<TObserveAdapter> ObserveAdapter() const { return fObserveAdapter; }
  double GetDefaultFadeDuration() override;
  TDateTime GetTimeCorrection() override;
  void SetTimeCorrection(TDateTime iValue);
  std::string GetRuntimeData(const std::string& iKey) override;
  void SetRuntimeData(const std::string& iKey, const std::string& iValue);
  std::string GetInstanceName() override { return fSettings.InstanceName; }
  TAllRegionConfigArray GetAllRegionConfig() override;

  std::string GetProductName() const { return PRODUCT_NAME; }
  void GetProductVersion(int& oMajor, int& oMinor, int& oRelease, int& oBuild, std::string& oBetaName) const;
  std::string GetName();
  void SetName(const std::string& iValue);
  std::string GetDescription();
  void SetDescription(const std::string& iValue);
  std::string GetIconText() const { return fSettings.IconText; }
  std::string GetConfigFolder() const { return fConfigFolder; }
  std::string GetTempDir() const { return fTempDir; }
  // The temporary folder + "Skarvel-" + a braced new GUID + iExtension (with its dot).
  std::string GetTempFilename(const std::string& iExtension) const;
  std::string GetIconFolder() const { return fIconFolder; }
  TInstanceRunMode GetRunMode() const { return fSettings.Config.RunMode; }
  TInstanceConfigParts GetConfigParts() const { return fSettings.Config.ConfigParts; }
  TPlayoutConfig GetPlayoutConfig() const { return fPlayoutConfig; }
  int GetSystemSampleRate() override { return fSystemSampleRate; }
  void SetDefaultFadeDuration(double iSeconds);
  double GetEndMonDuration();
  void SetEndMonDuration(double iSeconds);
  int GetActiveRegionCount() override { return fActiveRegionCount; }
  TRegionMappingArray GetRegionMapping() override { return fRegionMapping; }
  // Names of regions 1..255 (iAll) or 1..the active count; "Region %d" where a name is empty.
  IStringsPtr GetEffectiveRegionNames(bool iAll);
  // The same up to the highest region with a name; empty when none has one.
  IStringsPtr GetDefinedRegionNames();
  IStringsPtr GetDisabledModules();

  // The item of a repository file (hook opener, sweeper, closer); nullptr when none is set.
  std::shared_ptr<IPlaylistItem> GetRepositoryItem(TRepositoryItem iItem) override;

  // On air, PFL counters. Changes are announced to the observers, published
  // as logic parameters and run their standard action list.
  bool GetOnAir() override;
  void SetOnAir(bool iValue) { SetOnAirEx(iValue, ""); }
  void SetOnAirEx(bool iValue, const std::string& iSource);
  int IncPFLCount();
  int DecPFLCount();
  int GetPFLCount() override;
  int IncExtPFLCount();
  int DecExtPFLCount();
  int GetExtPFLCount() override;

  // Users: local passwords, then the databases' user levels.
  TUserLevel GetUserLevel();
  std::string GetUserName();
  // Raises EAccessDenied ("Access denied."); the previous user stays logged in.
  void UserLogin(const std::string& iUser, const std::string& iPassword);
  void UserLogout();
  bool UserCanPerformTask(TUserTask iTask);
  // The last login signed a database's built-in administrator in with the
  // default password, and no new one was set since: whoever can ask does so.
  bool IsDBAdminPasswordChangeRequired();
  // Sets the new password through that login's access; the database's stored
  // credentials of the administrator follow and are saved. EMessage for an
  // empty or the default password, "Not supported" without such a login.
  void ChangeDBAdminPassword(const std::string& iNewPassword);

  // The services are found through IInstanceData's accessors; these two have none there.
  std::shared_ptr<ISerialPortManager> GetSerialPortManager();
  std::shared_ptr<IActionCommandController> GetActionCommandController();
  // The playback or the record device list.
  std::shared_ptr<IAudioDeviceList> GetAudioDevices(TAudioDeviceType iDeviceType);
  // A connection to the access-control database "auth.db" in the config folder.
  std::shared_ptr<ISQLConnection> GetAuthDatabaseConnection();
  // MSG_NETWORKMSG to the observers, then to the other instances when a
  // network sync module is loaded.
  void SendNetworkMessage(const std::string& iType, const std::shared_ptr<IPersistentStorage>& iData);
  // Every text the command router offers to command pickers, sorted naturally.
  IStringsPtr GetCommandList();

private:
  void DoProcessMessage(const TMessageRec& iMessage);
  // The instance's own commands, served on its queue.
  void RegisterCommands();
  void ToggleOnAir();
  void SetFreezeTimeoutCommand(const std::string& iDigits);
  // Runs the action list file on a thread of its own, after the lists asked for before.
  void RunActionListFile(const std::string& iFilename);
  // Sends through the observe adapter: to the observers and the type's subscribers.
  void Notify(TMessageType iType, TVariantArray iData = nullptr, IInterfacePtr iExtData = nullptr);
  void RunStandardActionList(const std::string& iKey);
  int ChangePFLCount(int& ioCounter, int iDelta, TMessageType iOn, TMessageType iOff, const char* iParameter,
                     const char* iOnList, const char* iOffList);

  // Registers the service under I's ID; returns it for the member that keeps it.
  template <class I, class T>
  std::shared_ptr<T> Provide(std::shared_ptr<T> iService);
  // Withdraws the service, then lets the member go: the object ends here, not with the registry.
  template <class I, class T>
  void Release(std::shared_ptr<T>& ioService);

  // First, so that it is still there, empty, while the members below go.
  TServiceRegistry fServices;
  TInstanceSettings fSettings;
  std::string fConfigFolder;
  std::shared_ptr<IConfiguration> fConfig;
  IMutexPtr fMutex;
  TMessageDispatcher fMessageDispatcher;
  std::unique_ptr<TMessageQueue> fMessageQueue;
  std::mutex fTimeCorrectionMutex;
  TDateTime fTimeCorrection = 0;
  std::string fName, fDescription, fIconFolder, fTempDir;
  TGlobalOptions fOptions;
  int fSystemSampleRate = 48000;
  double fDefaultFadeDuration = 2.0, fEndMonDuration = 10.0;
  TPlayoutConfig fPlayoutConfig;
  bool fOnAir = false;
  int fPFLCount = 0, fExtPFLCount = 0;
  TUserLevel fUserLevel = ulNone;
  std::string fUserName;
  // The login that asks for a new administrator password, with the password it used.
  std::shared_ptr<IDBAccess> fAdminPasswordAccess;
  std::shared_ptr<IDBConnection> fAdminPasswordConnection;
  std::string fAdminPasswordOld;
  void ForgetAdminPasswordLogin();  // under fMutex
  std::shared_ptr<TDatabaseList> fDatabases;
  std::shared_ptr<TRecycleBinPlaylist> fRecycleBin;
  std::shared_ptr<TSerialPortManager> fSerialPortManager;
  std::shared_ptr<TLogger> fLogger;
  std::shared_ptr<TFileManager> fFileManager;
  std::shared_ptr<TAtionCommandController> fActionCommands;
  std::shared_ptr<TPlaybackDeviceList> fPlaybackDevices;
  std::shared_ptr<TRecordDeviceList> fRecordDevices;
  std::shared_ptr<TPlaybackAudioRouting> fPlaybackRouting;
  std::shared_ptr<TRecordAudioRouting> fRecordRouting;
  std::shared_ptr<TStandardAttributeList> fStandardAttributes;
  std::shared_ptr<TAutoMixRuleList> fAutoMixRules;
  std::shared_ptr<INetworkSyncModule> fNetworkSync;
  std::shared_ptr<TFactory> fFactory;
  std::shared_ptr<TTemporaryFiles> fTempFiles;
  std::shared_ptr<TLogicEngine> fLogicEngine;
  std::shared_ptr<TObserveAdapter> fObserveAdapter;
  std::shared_ptr<TRemoteController> fRemoteController;
  ICommandSetRegistrationPtr fCommands;
  TCommandToken fCommandsServed;
  // Action lists of "RUNACTIONLIST", one after another; made on first use.
  std::mutex fActionListRunsMutex;
  std::unique_ptr<TAsyncQueue<std::string>> fActionListRuns;
  bool fActionListRunsClosed = false;
  std::shared_ptr<TModuleList> fModules;
  IStringsPtr fDisabledModules;
  ISystemLogPtr fSystemLog;
  IStringsPtr fRuntimeData;
  int fActiveRegionCount = 0;
  TRegionMappingArray fRegionMapping{};
  TAllRegionConfigArray fAllRegionConfig{};
  bool fInitialized = false, fFinalized = false;
};

}  // namespace skarvel
