#pragma once
// The base of every configured database: the connection state, a thread that
// connects, watches the connection and reconnects, the caption, the current
// and next hour playlist, and the item lookups the playlist importers use.
#include <atomic>
#include <memory>
#include <string>

#include "Classes/core/Clock.h"
#include "Classes/core/Enums.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/messages/Messages.h"
#include "Classes/objects/ConfigObject.h"
#include "Classes/objects/UpdateObject.h"
#include "Playlist/FileItemCreation.h"
#include "Playlist/ItemLookup.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel {

enum TDatabaseState : uint8_t { dsDisconnected, dsConnecting, dsConnected };
// What a source can do beyond reading: store changed items, find an item by its file.
enum TDatabaseCapability : uint8_t { dcUpdateItem, dcReverseLookup };
SKARVEL_DESCRIBE_ENUM(TDatabaseCapability, "dc", (dcUpdateItem, "Update item"), (dcReverseLookup, "Reverse lookup"))
using TDatabaseCapabilities = TSet<TDatabaseCapability>;

// Change detail of every state change.
constexpr uint32_t CHANGE_DATABASE_STATE = 0x20000;

// The handler of one search that a database runs on a thread of its own:
// active from its creation until Finish, when its observers hear a change.
class TDatabaseSearchHandler : public TUpdateObject, public virtual IDatabaseSearchHandler {
  SKARVEL_CLASS(TDatabaseSearchHandler, TUpdateObject)

 public:
  explicit TDatabaseSearchHandler(IInstanceData& iInstance) : TUpdateObject(iInstance) {}
  bool IsActive() override { return ReadField(fActive); }
  // Why the search failed; empty when it did not.
  std::string GetErrorMessage() { return ReadField(fErrorMessage); }
  // Ends the search, with the failure's message if it failed.
  void Finish(const std::string& iErrorMessage);
  // True once the search ended, false after iTimeoutMs on the clock (INFINITE_WAIT: no limit).
  bool WaitFor(int64_t iTimeoutMs) { return fDone.WaitFor(iTimeoutMs); }

 private:
  bool fActive = true;
  std::string fErrorMessage;
  TEvent fDone{true};
};
using TDatabaseSearchHandlerPtr = std::shared_ptr<TDatabaseSearchHandler>;

// The handler a database returns when its search ended before SearchItems
// returned: the results are all in the playlist, and nothing is left to wait for.
class TSyncDatabaseSearchHandler : public TUpdateObject, public virtual IDatabaseSearchHandler {
  SKARVEL_CLASS(TSyncDatabaseSearchHandler, TUpdateObject)

 public:
  explicit TSyncDatabaseSearchHandler(IInstanceData& iInstance) : TUpdateObject(iInstance) {}
  bool IsActive() override { return false; }
};

class TBaseDatabase : public TConfigObject,
                      public virtual IDatabase,
                      public virtual IItemLookup,
                      public virtual IReverseLookupDatabase,
                      public virtual IDatabaseInlineLoader {
  SKARVEL_CLASS(TBaseDatabase, TConfigObject)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.Description("Database").XMLNodeName("Database").ChangeMessage(MSG_DATABASE_CHANGE);
    TFieldDeclarer<TBaseDatabase> f(d);
    f.String("CustomCaption", &TBaseDatabase::fCustomCaption);
  }
  static constexpr int64_t ConnectInterval = 5000;  // ms between two passes of the connect loop
  static constexpr uint32_t ConnectLockStep = 100;   // ms the connect pass waits for the lock between checks

  explicit TBaseDatabase(IInstanceData& iInstance);
  ~TBaseDatabase() override;
  void BeforeDestruction() override;

  // IDatabase
  void SetActiveSync() override { ConnectNow(true); }
  std::string GetCaption() override;
  IStandardAttributeListPtr GetStandardAttributes() override;
  // Runs DoSearchItems on a thread of its own; a failure is logged and ends the search.
  IDatabaseSearchHandlerPtr SearchItems(const TDatabaseSearchOptions& iOptions, const IPlaylistPtr& iResultPlaylist) override;

  TDatabaseState GetState() { return ReadField(fState); }
  std::string GetErrorMessage() { return ReadField(fErrorMessage); }
  std::string GetID() { return GetObjectClassID(); }
  std::string GetCustomCaption() { return ReadField(fCustomCaption); }
  void SetCustomCaption(const std::string& iValue) { WriteFieldEx(fCustomCaption, iValue, 1); }

  // iSlot is any instant inside the wanted hour.
  IPlaylistPtr GetPlaylist(TDateTime iSlot, int iSubPlaylist) override = 0;
  // The hour playlist of the computer's local time, and of one hour later.
  IPlaylistPtr GetCurrentPlaylist(int iSubPlaylist);
  IPlaylistPtr GetNextPlaylist(int iSubPlaylist);
  virtual IPlaylistItemPtr CreatePlaylistItem(const std::string& iID) = 0;
  virtual void SavePlaylistItem(const IPlaylistItemPtr& iItem) = 0;
  // The source's item for a file name, or nullptr.
  IPlaylistItemPtr ReverseLookup(const std::string& iFilename) override = 0;
  // Requires the connected state.
  void ExecuteSQL(const std::string& iSQL);
  // Pairs of sub-playlist name and target length in whole seconds.
  virtual std::vector<std::pair<std::string, int>> GetSubPlaylists();
  // None here.
  virtual TDatabaseCapabilities GetCapabilities() { return {}; }

  // IDatabaseInlineLoader: the entry as CreatePlaylistItem makes it, assigned to the item.
  void LoadInlineData(const IPlaylistItemPtr& iItem) override;

  // IItemLookup
  IPlaylistItemPtr LookupByID(const std::string& iID) override { return CreatePlaylistItem(iID); }
  IPlaylistItemPtr LookupByInternalID(const std::string& iID) override { return CreatePlaylistItem(iID); }
  IPlaylistItemPtr LookupByExternalID(const std::string& iID) override;
  IPlaylistItemPtr LookupByFilename(const std::string& iFilename) override { return ReverseLookup(iFilename); }

 protected:
  void AfterMessageQueueCreated() override;
  void DoTurnOn() override;
  void DoTurnOff() override;
  std::string DoGetCaption() override;

  virtual std::string GetDefaultCaption() { return GetObjectClassDescription(); }
  // Under the lock: what the connect lines of the log name, the caption and,
  // where a source knows them, where it is and as whom it signs in.
  virtual std::string DoDescribeConnection() { return DoGetCaption(); }
  // Asked on every pass while connected; false or an error counts as a lost connection.
  virtual bool ConnectionAlive() { return true; }
  virtual void DoConnect() = 0;
  virtual void DoDisconnect() = 0;
  virtual void DoExecuteSQL(const std::string& iSQL);
  // The search itself, on the search's thread: appends what it finds to iResult.
  virtual void DoSearchItems(const TDatabaseSearchOptions& iOptions, const IPlaylistPtr& iResult) = 0;
  // For sources that answer at once: runs DoSearchItems on the caller's
  // thread, whose failure reaches the caller, and returns a finished handler.
  IDatabaseSearchHandlerPtr SearchSynchronously(const TDatabaseSearchOptions& iOptions, const IPlaylistPtr& iResultPlaylist);
  void CheckConnected();
  // Every pass of the connect loop that ends connected, under the update lock.
  virtual void DoConnectedTick() {}
  // Inside an update: the closing EndUpdate announces exactly this change.
  void SetState(TDatabaseState iState);
  void WakeConnectThread();
  // Connects on the calling thread; a failure is kept as the error message
  // and raised. With iCheckSwitches an active source is left alone, a
  // disabled one refused, and a connected one becomes active.
  void ConnectNow(bool iCheckSwitches);
  void Log(TLogCategory iCategory, const std::string& iText);

  std::string fCustomCaption;
  std::string fErrorMessage;
  TDatabaseState fState = dsDisconnected;
  IStandardAttributeListPtr fStandardAttributes;

 private:
  void ConnectLoop();
  void ConnectPass();
  void ConnectPassLocked();

  std::unique_ptr<TSimpleThread> fConnectThread;
  std::string fLastConnectError;  // the failure the connect loop logged last; empty once connected
  std::atomic<bool> fDestroying{false};
};

}  // namespace skarvel
