#pragma once
// Hour playlists bound to a database: TDatabasePlaylist knows its database
// and carries its own fixed-time wait options (none by default, where an
// ordinary playlist waits for hard fixed times); TDBPlaylist reads through
// one access for one station and mixes with that station's automix rules
// before the program's own; TDBMainPlaylist is the one the database manager
// edits, refreshing its dynamic content on a timer of its own.
#include <memory>
#include <string>

#include "Classes/core/SimpleThread.h"
#include "Playlist/Playlist.h"

namespace skarvel {

class TDBAccess;

class IDatabasePlaylist : public virtual IInterface {
public:
  static constexpr TGUID IID = "{0C28C719-C28F-4663-B08F-3CD3769F2FAE}"_guid;
  virtual TBacktimingOptions GetBacktimingOptions() = 0;
  virtual void SetBacktimingOptions(TBacktimingOptions iValue) = 0;
};
using IDatabasePlaylistPtr = std::shared_ptr<IDatabasePlaylist>;

class IDBPlaylist : public virtual IInterface {
public:
  static constexpr TGUID IID = "{4803C7BC-1AEA-43D1-B62E-63593190317D}"_guid;
  virtual void SetCurrentStation(const std::string& iStation) = 0;
};
using IDBPlaylistPtr = std::shared_ptr<IDBPlaylist>;

class TDatabasePlaylist : public TPlaylist, public virtual IDatabasePlaylist {
  SKARVEL_CLASS(TDatabasePlaylist, TPlaylist)

public:
  TDatabasePlaylist(IInstanceData& iInstance, std::string iDatabase);

  std::string GetDatabase() const { return fDatabase; }
  // The options are not part of the saved content; a change recalculates the times.
  TBacktimingOptions GetBacktimingOptions() override;
  void SetBacktimingOptions(TBacktimingOptions iValue) override;
  IBaseListPtr CreateEmpty() override;

protected:
  // The options steer the time calculation: another set calculates every row again.
  int TimingSteering() override;

private:
  const std::string fDatabase;
  TBacktimingOptions fBacktimingOptions;
};

class TDBPlaylist : public TDatabasePlaylist, public virtual IDBPlaylist {
  SKARVEL_CLASS(TDBPlaylist, TDatabasePlaylist)

public:
  TDBPlaylist(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess);

  std::string GetCurrentStation();
  void SetCurrentStation(const std::string& iStation) override;
  IBaseListPtr CreateEmpty() override;

protected:
  // The station's and the database's rules first, then the program's own.
  void DoAutoMix(IAutoMixRuleListPtr& oRules) override;

  std::shared_ptr<TDBAccess> GetAccess() const { return fAccess; }

private:
  const std::shared_ptr<TDBAccess> fAccess;
  std::string fCurrentStation;
};

class TDBMainPlaylist : public TDBPlaylist {
  SKARVEL_CLASS(TDBMainPlaylist, TDBPlaylist)

public:
  // Refreshes its dynamic content every "UpdateInterval" seconds of
  // [DynamicContent] in the main settings; 0 or missing: never by itself.
  TDBMainPlaylist(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess);
  void BeforeDestruction() override;

  // Milliseconds between refreshes; 0 when there is no timer.
  int GetDynamicContentInterval() const { return fDynamicContentTimer ? fDynamicContentTimer->GetInterval() : 0; }

protected:
  // An item whose dynamic content changed is marked customized.
  void DoDynamicContentUpdated(int iIndex) override;

private:
  void StartDynamicContentTimer();

  std::unique_ptr<TSimpleTimer> fDynamicContentTimer;
};

}  // namespace skarvel
