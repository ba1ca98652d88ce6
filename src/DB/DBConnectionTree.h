#pragma once
// The browsing tree of a database: tree views ask a database for the
// children of a node, and the program's own database answers with branches
// for folders, artists, item types, attributes and advertising.
#include <cstdint>
#include <memory>
#include <string>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

// Node types of the program's own database.
enum TDBTreeNodeType : TDatabaseTreeNodeType {
  dbtnTop = 0, dbtnItem = 1, dbtnFolders = 5, dbtnArtists = 6, dbtnFolder = 7, dbtnAttributes = 8,
  dbtnAttribute = 9, dbtnAttributeValue = 10, dbtnValueGroup = 11, dbtnTypes = 12, dbtnType = 13, dbtnArtist = 14,
  dbtnNoArtist = 15, dbtnAdvertising = 16, dbtnCurrentCampaigns = 17, dbtnAllCampaigns = 18
};

}  // namespace skarvel
