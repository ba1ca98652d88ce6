#include "DB/DBPermissions.h"

#include <algorithm>

namespace skarvel {
namespace {

bool ListAllows(const std::vector<std::string>& iList, const std::string& iEntry) {
  return iList.empty() || std::find(iList.begin(), iList.end(), iEntry) != iList.end();
}

}  // namespace

void TDBPermissions::RequireUserLevel(const std::string& iStation, TDBUserLevel iLevel,
                                      const std::string& iSubPlaylist) const {
  if (UserLevel < iLevel)
    throw EDBBackendException(403, "You must be " + DBEnumCaption(iLevel) + " to perform this operation", "");
  // A read is never stopped by the station or sub-playlist lists.
  if (iLevel == dbulReadOnly) return;
  if (!ListAllows(Stations, iStation))
    throw EDBBackendException(403, "You have no write permission for this station.", "");
  if (!iSubPlaylist.empty() && !ListAllows(SubPlaylists, iSubPlaylist))
    throw EDBBackendException(403, "You have no write permission for this sub-playlist.", "");
}

void TDBPermissions::RequireGeneralPermission(TDBGeneralPermission iPermission) const {
  if (!GeneralPermissions.Contains(iPermission))
    throw EDBBackendException(403, "Permission denied for this operation (" + DBEnumCaption(iPermission) + ")", "");
}

void TDBPermissions::RequireLibraryPermission(TDBLibraryPermission iPermission) const {
  if (!LibraryPermissions.Contains(iPermission))
    throw EDBBackendException(403, "Permission denied for this operation (" + DBEnumCaption(iPermission) + ")", "");
}

}  // namespace skarvel
