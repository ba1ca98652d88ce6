#pragma once
// How importers turn the IDs found in schedule files into items: every
// database answers this beside IDatabase. A lookup that finds nothing raises.
#include <memory>
#include <string>

#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

class IItemLookup : public virtual IInterface {
public:
  static constexpr TGUID IID = "{7C2E9A41-3B6D-4F15-8E27-D94A1B0C5F63}"_guid;
  // Internal or external ID, whichever the database knows.
  virtual IPlaylistItemPtr LookupByID(const std::string& iID) = 0;
  virtual IPlaylistItemPtr LookupByInternalID(const std::string& iID) = 0;
  virtual IPlaylistItemPtr LookupByExternalID(const std::string& iID) = 0;
  virtual IPlaylistItemPtr LookupByFilename(const std::string& iFilename) = 0;
};

}  // namespace skarvel
