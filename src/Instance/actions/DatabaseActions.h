#pragma once
// The database actions: hour playlists fetched from a database, prepared
// (advertising containers, top-of-hour pin, post-processing script) and
// loaded, inserted or appended into a playlist of the playout, and a
// playlist asked to bring its loaded hours up to date.
#include <string>

#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Instance/actions/StandardActions.h"

namespace skarvel {

class TModuleDescription;

// What a playout's playlist offers for hours that came from a database,
// beside IPlaybackControl.
class IDatabasePlaylistTarget : public virtual IInterface {
public:
  static constexpr TGUID IID = "{3F6A2C19-8B54-4E07-9D31-A7C5E0B84F26}"_guid;
  // The version of the hour that was loaded, so that a later sync sees changes.
  virtual void SetLastKnownDatabasePlaylistVersion(TDateTime iSlot, const std::string& iVersion) = 0;
  // Reloads the hours that changed in the database since they were loaded.
  virtual void SyncDatabasePlaylists(const IDatabasePtr& iDatabase) = 0;
};
using IDatabasePlaylistTargetPtr = std::shared_ptr<IDatabasePlaylistTarget>;

// The options of the database playlist actions (stored keys without "pao").
enum TDBPlaylistActionOption {
  paoNextPlaylist, paoSkipExistingHours, paoFixedTime, paoSoftFixedTime, paoFixedTimeDummy, paoSkipToCurrentTime,
  paoUpdateAdvertising, paoUpdateAdvertisingSave, paoRemoveEmptyAdvertising, paoErrorIfEmpty,
  paoErrorIfPostprocessingFails, paoSystemLogWarnings
};
SKARVEL_DESCRIBE_ENUM(TDBPlaylistActionOption, "pao",
                      (paoNextPlaylist, "Load the playlist for the next hour (instead of the current hour)"),
                      (paoSkipExistingHours, "Skip playlists that have already been loaded"),
                      (paoFixedTime, "Set fixed time on first element"), (paoSoftFixedTime, "Use soft fixed time"),
                      (paoFixedTimeDummy, "Use an extra Dummy element for fixed time"),
                      (paoSkipToCurrentTime, "Skip to current time"), (paoUpdateAdvertising, "Update advertising"),
                      (paoUpdateAdvertisingSave, "If advertising was updated, save playlist to database"),
                      (paoRemoveEmptyAdvertising, "Remove empty advertising containers"),
                      (paoErrorIfEmpty, "Report an error if the playlist is empty"),
                      (paoErrorIfPostprocessingFails, "Report an error if the postprocessing script fails"),
                      (paoSystemLogWarnings, "Report error and underrun count to System Log"))
using TDBPlaylistActionOptions = TSet<TDBPlaylistActionOption>;

// An action that works on a database's hour playlists: which database, and
// which of its sub-playlists (0: the main one).
class IDatabaseAction : public virtual IAction {
public:
  static constexpr TGUID IID = "{5E0C7A93-2B6F-4D18-A4C1-97F3B08E6D25}"_guid;
  ~IDatabaseAction() override;
  virtual std::string GetDatabaseID() = 0;
  virtual void SetDatabaseID(const std::string& iValue) = 0;
  virtual int GetSubPlaylist() = 0;
  virtual void SetSubPlaylist(int iValue) = 0;
};
using IDatabaseActionPtr = std::shared_ptr<IDatabaseAction>;

class TBaseDatabaseAction : public TTargetPlaylistAction, public virtual IDatabaseAction {
  SKARVEL_CLASS(TBaseDatabaseAction, TTargetPlaylistAction)

public:
  static void DescribeClass(TClassDescription& d);
  using TTargetPlaylistAction::TTargetPlaylistAction;

  std::string GetDatabaseID() override { return ReadField(fDatabaseID); }
  void SetDatabaseID(const std::string& iValue) override { WriteField(fDatabaseID, iValue); }
  int GetSubPlaylist() override { return ReadField(fSubPlaylist); }
  void SetSubPlaylist(int iValue) override { WriteField(fSubPlaylist, iValue); }

protected:
  // The database of that ID, or the first enabled one when no ID is set.
  IDatabasePtr GetDatabase();

  std::string fDatabaseID;
  int32_t fSubPlaylist = 0;
};

enum TDBPlaylistPlacement { dppLoad, dppLoadAndPlay, dppInsert, dppInsertAndPlay, dppAppend };

class TBaseDatabasePlaylistAction : public TBaseDatabaseAction {
  SKARVEL_CLASS(TBaseDatabasePlaylistAction, TBaseDatabaseAction)

public:
  static void DescribeClass(TClassDescription& d);
  using TBaseDatabaseAction::TBaseDatabaseAction;

  int GetHours() { return ReadField(fHours); }
  void SetHours(int iValue) { WriteField(fHours, iValue); }
  TDBPlaylistActionOptions GetPlaylistOptions() { return ReadField(fPlaylistOptions); }
  void SetPlaylistOptions(TDBPlaylistActionOptions iValue) { WriteField(fPlaylistOptions, iValue); }
  std::string GetPostprocessingScript() { return ReadField(fPostprocessingScript); }
  void SetPostprocessingScript(const std::string& iValue) { WriteField(fPostprocessingScript, iValue); }

protected:
  void RetrievePlaylist(int iDefaultPlaylist, int iTimeOffset, TDBPlaylistPlacement iPlacement);

  int32_t fHours = 1;
  TDBPlaylistActionOptions fPlaylistOptions;
  std::string fPostprocessingScript;

private:
  // One hour as it goes into the result, after its preparation steps.
  IPlaylistPtr FetchHour(TDateTime iSlot, TDBPlaylistActionOptions iOptions, std::string& oVersion);
  void Log(TLogCategory iCategory, const std::string& iText);
};

template <TDBPlaylistPlacement P>
class TDatabasePlaylistActionOf : public TBaseDatabasePlaylistAction {
public:
  using TBaseDatabasePlaylistAction::TBaseDatabasePlaylistAction;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override {
    RetrievePlaylist(iDefaultPlaylist, iTimeOffset, P);
  }
};

class TDatabaseLoadPlaylistAction : public TDatabasePlaylistActionOf<dppLoad> {
  SKARVEL_CLASS(TDatabaseLoadPlaylistAction, TBaseDatabasePlaylistAction)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("DatabaseLoadPlaylist").Description("Load database playlist").Category("Database");
  }
  using TDatabasePlaylistActionOf::TDatabasePlaylistActionOf;
};

class TDatabaseLoadAndPlayPlaylistAction : public TDatabasePlaylistActionOf<dppLoadAndPlay> {
  SKARVEL_CLASS(TDatabaseLoadAndPlayPlaylistAction, TBaseDatabasePlaylistAction)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("DatabaseLoadAndPlayPlaylist").Description("Load and play database playlist").Category("Database");
  }
  using TDatabasePlaylistActionOf::TDatabasePlaylistActionOf;
};

class TDatabaseInsertPlaylistAction : public TDatabasePlaylistActionOf<dppInsert> {
  SKARVEL_CLASS(TDatabaseInsertPlaylistAction, TBaseDatabasePlaylistAction)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("DatabaseInsertPlaylist").Description("Insert database playlist").Category("Database");
  }
  using TDatabasePlaylistActionOf::TDatabasePlaylistActionOf;
};

class TDatabaseInsertAndPlayPlaylistAction : public TDatabasePlaylistActionOf<dppInsertAndPlay> {
  SKARVEL_CLASS(TDatabaseInsertAndPlayPlaylistAction, TBaseDatabasePlaylistAction)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("DatabaseInsertAndPlayPlaylist").Description("Insert and play database playlist").Category("Database");
  }
  using TDatabasePlaylistActionOf::TDatabasePlaylistActionOf;
};

class TDatabaseAppendPlaylistAction : public TDatabasePlaylistActionOf<dppAppend> {
  SKARVEL_CLASS(TDatabaseAppendPlaylistAction, TBaseDatabasePlaylistAction)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("DatabaseAppendPlaylist").Description("Append database playlist").Category("Database");
  }
  using TDatabasePlaylistActionOf::TDatabasePlaylistActionOf;

protected:
  // After the declared defaults are set: appending takes the next hour unless told otherwise.
  void AfterClassConfig(const TClassConfig& iConfig) override {
    TDatabasePlaylistActionOf::AfterClassConfig(iConfig);
    fPlaylistOptions.Include(paoNextPlaylist);
  }
};

class TDatabaseSyncAction : public TBaseDatabaseAction {
  SKARVEL_CLASS(TDatabaseSyncAction, TBaseDatabaseAction)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("DatabaseSync").Description("Update playlist from database").Category("Database");
  }
  using TBaseDatabaseAction::TBaseDatabaseAction;
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override;
};

// In this order, after the standard actions.
void DescribeDatabaseActions(TModuleDescription& d);
void RegisterDatabaseActions(TFactoryRegistry& iFactory);

}  // namespace skarvel
