#pragma once
// What one database user may do, as the request routes check it: a user
// level, general and library permissions, and optional lists of the stations
// and sub-playlists the user may write to. Permissions fail closed: a new
// object, and one read from a text that is missing or unreadable, grants
// nothing beyond reading; only All() grants everything.
//
// The object also serves as the permission record of the user store, which
// unites the permissions of a user's groups and narrows them. The backend
// keeps its own copy and hands out clones, so one object is never written
// while it is checked.
#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Instance/services/AccessControl.h"

namespace skarvel {

class TDBPermissions;
using TDBPermissionsPtr = std::shared_ptr<TDBPermissions>;

class TDBPermissions : public IDBPermissions, public ISimpleAuthPermissions {
 public:
  // Everything: the built-in administrator's permissions.
  static TDBPermissionsPtr All();

  TDBUserLevel GetUserLevel() override { return UserLevel; }

  // Each refusal raises EDBBackendException 403 with the reason. A check for
  // dbulReadOnly is a read and is not stopped by the station lists.
  void RequireUserLevel(const std::string& iStation, TDBUserLevel iLevel, const std::string& iSubPlaylist) const;
  // Reads of one station's own data (its playlists, its log): a user
  // restricted to some stations reads only theirs.
  void RequireStationRead(const std::string& iStation) const;
  void RequireGeneralPermission(TDBGeneralPermission iPermission) const;
  void RequireLibraryPermission(TDBLibraryPermission iPermission) const;

  // ISimpleAuthPermissions
  std::string GetSummary() const override;
  // Compact JSON of every value, defaults included.
  std::string AsString() const override;
  // An empty or unreadable text, or one whose values are missing or unknown,
  // leaves those values granting nothing; the station and sub-playlist lists
  // are kept for an empty text.
  void FromString(const std::string& iValue) override;
  ISimpleAuthPermissionsPtr Clone() const override { return CloneDB(); }
  // iOther must be a TDBPermissions (EIntfCastError otherwise).
  ISimpleAuthPermissionsPtr Union(const ISimpleAuthPermissionsPtr& iOther) const override;
  ISimpleAuthPermissionsPtr Intersect(const ISimpleAuthPermissionsPtr& iOther) const override;

  TDBPermissionsPtr CloneDB() const { return std::make_shared<TDBPermissions>(*this); }

  TDBUserLevel UserLevel = dbulReadOnly;
  TDBGeneralPermissions GeneralPermissions;
  TDBLibraryPermissions LibraryPermissions;
  std::vector<std::string> Stations;      // empty: every station
  std::vector<std::string> SubPlaylists;  // empty: every sub-playlist
};

}  // namespace skarvel
