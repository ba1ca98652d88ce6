#pragma once
// What one database user may do, as the request routes check it: a user
// level, general and library permissions, and optional lists of the stations
// and sub-playlists the user may write to. A new object grants everything.
#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/DatabaseInterfaces.h"

namespace skarvel {

class TDBPermissions : public IDBPermissions {
 public:
  TDBUserLevel GetUserLevel() override { return UserLevel; }

  // Each refusal raises EDBBackendException 403 with the reason.
  void RequireUserLevel(const std::string& iStation, TDBUserLevel iLevel, const std::string& iSubPlaylist) const;
  void RequireGeneralPermission(TDBGeneralPermission iPermission) const;
  void RequireLibraryPermission(TDBLibraryPermission iPermission) const;

  std::shared_ptr<TDBPermissions> Clone() const { return std::make_shared<TDBPermissions>(*this); }

  TDBUserLevel UserLevel = dbulAdmin;
  TDBGeneralPermissions GeneralPermissions{gpDownloadFiles, gpDeleteFiles};
  TDBLibraryPermissions LibraryPermissions{lpAddItems,   lpEditItems,   lpDeleteItems,   lpMoveItems,
                                           lpAddFolders, lpEditFolders, lpDeleteFolders, lpMoveFolders};
  std::vector<std::string> Stations;      // empty: every station
  std::vector<std::string> SubPlaylists;  // empty: every sub-playlist
};
using TDBPermissionsPtr = std::shared_ptr<TDBPermissions>;

}  // namespace skarvel
