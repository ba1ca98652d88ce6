#pragma once
// What the instance core needs of the database core: a configured database,
// the connection behind it, an access logged in with credentials and that
// user's permissions, and the instance's list of databases. The database core
// implements them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Enums.h"
#include "Classes/core/TimeValues.h"
#include "Classes/lists/ConfigObjectList.h"
#include "Classes/interfaces/DBTypes.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/objects/ObservableInterface.h"

namespace skarvel {

class IStandardAttributeList;
class IAutoMixRuleList;
class IPlaylist;
class IPlaylistItem;
class IStrings;

// The fields an item search looks in.
enum TDatabaseSearchField {
  dbsfArtist,
  dbsfTitle,
  dbsfComment,
  dbsfDuration,
  dbsfID,
  dbsfExternalID,
  dbsfEndType,
  dbsfStandardAttributes,
  dbsfAllAttributes,
  dbsfFullText,
  dbsfAdvanced
};
SKARVEL_DESCRIBE_ENUM(TDatabaseSearchField, "dbsf", (dbsfArtist, "Artist"), (dbsfTitle, "Title"),
                      (dbsfComment, "Comment"), (dbsfDuration, "Duration"), (dbsfID, "ID"),
                      (dbsfExternalID, "External ID"), (dbsfEndType, "End Type"),
                      (dbsfStandardAttributes, "Standard Attributes"), (dbsfAllAttributes, "All Attributes"),
                      (dbsfFullText, "Full Text Search"), (dbsfAdvanced, "Advanced Search"));
using TDatabaseSearchFields = TSet<TDatabaseSearchField>;

// What an item search looks for: the term, the fields it looks in, at most
// Limit items.
struct TDatabaseSearchOptions {
  std::string Term;
  TDatabaseSearchFields Fields;
  int32_t Limit = 0;
};

// A search that runs on a thread of its own; its observers hear a change when it ends.
class IDatabaseSearchHandler : public virtual IObservable {
public:
  static constexpr TGUID IID = "{0F7C2A51-93D4-4E28-B6A1-5D8E3C9F2B07}"_guid;
  // True until the last found item is in the result playlist, or the search failed.
  virtual bool IsActive() = 0;
};
using IDatabaseSearchHandlerPtr = std::shared_ptr<IDatabaseSearchHandler>;

class IDatabase;
using TDatabaseTreeNodeType = uint8_t;

// One node of a browsing tree as the database that made it describes it.
struct TDatabaseNodeData {
  std::shared_ptr<IDatabase> Database;  // the source that made the node
  TDatabaseTreeNodeType NodeType = 0;
  std::string Caption;
  TTimeValue Duration = 0;  // seconds
  bool ExpectChildren = false;
  std::string Data;
  std::string Data2;
  int32_t SubType = 0;
  std::shared_ptr<IPlaylistItem> Item;  // set on item nodes
};

// Implemented by the tree views that show databases.
class IDatabaseTree : public virtual IInterface {
 public:
  static constexpr TGUID IID = "{5C0E9A73-2D41-4B86-A1F9-7E3B60C2D418}"_guid;
  // The new node's handle.
  virtual uint32_t AddNode(uint32_t iParent, const TDatabaseNodeData& iData) = 0;
  virtual TDatabaseNodeData GetDataOfNode(uint32_t iNode) = 0;
  virtual std::string GetCaptionOfNode(uint32_t iNode) = 0;
};
using IDatabaseTreePtr = std::shared_ptr<IDatabaseTree>;

class IDBPermissions : public virtual IInterface {
public:
  static constexpr TGUID IID = "{6B1E0C52-3F8D-4C0E-9B8A-2E7F41D5C913}"_guid;
  virtual TDBUserLevel GetUserLevel() = 0;
};
using IDBPermissionsPtr = std::shared_ptr<IDBPermissions>;

class IDBAccess : public virtual IInterface {
public:
  static constexpr TGUID IID = "{0F4C8D1A-7E25-4B93-A6C2-5D9E3B18F04E}"_guid;
  virtual IDBPermissionsPtr GetPermissions() = 0;
  // What an advertising container's "AdDatabase" holds.
  virtual std::string GetDatabaseUniqueID() = 0;
  // The built-in administrator signed in with the default password: whoever
  // shows this access asks for a new one.
  virtual bool IsAdminPasswordChangeRequired() { return false; }
  // Replaces the administrator's password, signed in as this access is;
  // EMessage for an empty or the default new password, "Not supported"
  // where the database keeps none.
  virtual void ChangeAdminPassword(const std::string& iNewPassword);
};
using IDBAccessPtr = std::shared_ptr<IDBAccess>;

// One configured music or advertising database.
class IDatabase : public virtual IConfigObject {
public:
  static constexpr TGUID IID = "{66386898-74FF-40C7-AC37-95C3034B9214}"_guid;
  // The database ID that items and references name.
  virtual std::string GetUniqueID() = 0;
  // Connects now, on the calling thread; raises when that fails.
  virtual void SetActiveSync() = 0;
  // The database's own attribute definitions and automix rules, which the
  // instance combines with its own; none by default.
  virtual std::shared_ptr<IStandardAttributeList> GetStandardAttributes() { return nullptr; }
  virtual std::shared_ptr<IAutoMixRuleList> GetAutoMixRules() { return nullptr; }
  // The hour playlist that contains iSlot; raises "not implemented" where
  // the database keeps none.
  virtual std::shared_ptr<IPlaylist> GetPlaylist(TDateTime iSlot, int iSubPlaylist);
  // Starts a search that appends the items found to iResultPlaylist, and
  // returns at once; raises "Not supported" where the database has no search.
  virtual IDatabaseSearchHandlerPtr SearchItems(const TDatabaseSearchOptions& iOptions,
                                                const std::shared_ptr<IPlaylist>& iResultPlaylist);
  // Adds the children of the node iParentData describes under iParent; a
  // database without a browsing tree adds none.
  virtual void FillDatabaseTree(const IDatabaseTreePtr& /*iTree*/, uint32_t /*iParent*/,
                                const TDatabaseNodeData& /*iParentData*/) {}
};
using IDatabasePtr = std::shared_ptr<IDatabase>;

// A database that fills an item naming one of its entries (a reference that
// holds little more than the entry's ID) with the entry's data, in place: the
// item stays the same object wherever it is held.
class IDatabaseInlineLoader : public virtual IInterface {
public:
  // Raises for an item of another database, one without an entry ID, or an
  // entry the database does not have.
  virtual void LoadInlineData(const std::shared_ptr<IPlaylistItem>& iItem) = 0;
};
using IDatabaseInlineLoaderPtr = std::shared_ptr<IDatabaseInlineLoader>;

class ISQLConnection;

// A database read from an SQL server through one connection of its own.
class ISQLDatabase : public virtual IDatabase {
public:
  static constexpr TGUID IID = "{A00E0AD8-02DF-4FB3-88B1-85250763B806}"_guid;
  // The live connection, for statements of the caller's own; raises "Not
  // connected." unless the database is connected.
  virtual std::shared_ptr<ISQLConnection> GetConnection() = 0;
};
using ISQLDatabasePtr = std::shared_ptr<ISQLDatabase>;

// The SQL databases whose connection the user sets up (driver, host, database, login).
class IConfigurableSQLDatabase : public virtual IDatabase {
public:
  static constexpr TGUID IID = "{63B647DC-9761-4A63-B8A7-EDB7B0418E99}"_guid;
};

// A database that is reached through a connection of its own (SQL or server).
class IDBConnection : public virtual IInterface {
public:
  static constexpr TGUID IID = "{2A9D6E31-C4B7-4F58-8E0D-71B3F6A2C945}"_guid;
  // An access logged in with these credentials; raises when the login fails.
  virtual IDBAccessPtr CreateAccessWithAuthentication(const TDBAuthData& iAuth, bool iPersistentBackend) = 0;
  // An access logged in with the connection's own stored credentials; raises "Not supported" where there are none.
  virtual IDBAccessPtr CreateAccess(bool iPersistentBackend);
  // The hour playlist of the default station through a persistent access of
  // its own, with the version the database holds of it.
  virtual std::shared_ptr<IPlaylist> GetPlaylistWithVersion(TDateTime iSlot, int iSubPlaylist, std::string& oVersion);
  virtual TDBOptions GetOptions() = 0;
  // Used where an advertising container names no station.
  virtual std::string GetDefaultStation() = 0;
  // Stores the hour playlist of the default station through an access of its own.
  virtual void SavePlaylist(const std::shared_ptr<IPlaylist>& iPlaylist, TDateTime iSlot, int iSubPlaylist);
  // The administrator's password went from iOld to iNew: stored credentials
  // of the administrator with iOld follow; true when they changed.
  virtual bool AdminPasswordChanged(const std::string& /*iOld*/, const std::string& /*iNew*/) { return false; }
};
using IDBConnectionPtr = std::shared_ptr<IDBConnection>;

struct TDBAdvertisingUpdateResult {
  int Inspected = 0;  // advertising containers looked at
  int Changed = 0;    // of those, containers whose content was replaced
  std::vector<std::string> Messages;
};

// The advertising update of a playlist, for the database actions: the
// advertising module registers it as a service of the instance.
class IDBAdvertisingUpdate : public virtual IInterface {
public:
  static constexpr TGUID IID = "{B3E81F07-5C2A-4D96-9A41-7F0C2E6D8B15}"_guid;
  // Schedules every advertising container of the playlist again and replaces the content that changed.
  virtual TDBAdvertisingUpdateResult UpdateAdvertising(const std::shared_ptr<IPlaylist>& iPlaylist) = 0;
  // The same, telling iProgress of each container; its abort (EAbort) stops
  // between two containers, each replaced whole or not at all.
  virtual TDBAdvertisingUpdateResult UpdateAdvertisingWithProgress(const std::shared_ptr<IPlaylist>& iPlaylist,
                                                                   const IProgressIndicatorPtr& /*iProgress*/) {
    return UpdateAdvertising(iPlaylist);
  }
};
using IDBAdvertisingUpdatePtr = std::shared_ptr<IDBAdvertisingUpdate>;

// The client of a database server (IDBClientDatabase) is declared with the file manager.

class IDatabaseList : public virtual IConfigObjectList {
public:
  static constexpr TGUID IID = "{3CB43F40-31DC-4DE8-8FD3-150C428AD0E0}"_guid;
  // 0-based; raises EArgumentOutOfRange outside the list.
  virtual IDatabasePtr GetItem(int iIndex) = 0;
  // Connects every enabled database on this thread, then switches the list on.
  virtual void ConnectAllSync() = 0;
  // The first database with exactly this ID (letter case counts), or nullptr.
  virtual IDatabasePtr FindByUniqueID(const std::string& iUniqueID) = 0;
  // The same on a copy of the list, for threads that must not wait for the
  // list's lock; an empty ID matches any database but iExcept.
  virtual IDatabasePtr FindByUniqueIDCached(const std::string& iUniqueID, bool iUseDefault,
                                            const IDatabasePtr& iExcept) = 0;
};
using IDatabaseListPtr = std::shared_ptr<IDatabaseList>;

SKARVEL_REGISTER_INTERFACE(IDBPermissions);
SKARVEL_REGISTER_INTERFACE(IDBAccess);
SKARVEL_REGISTER_INTERFACE(IDatabase);
SKARVEL_REGISTER_INTERFACE(IDatabaseSearchHandler);
SKARVEL_REGISTER_INTERFACE(IDatabaseTree);
SKARVEL_REGISTER_INTERFACE(IDBConnection);
SKARVEL_REGISTER_INTERFACE(IDBAdvertisingUpdate);
SKARVEL_REGISTER_INTERFACE(IDatabaseList);

}  // namespace skarvel
