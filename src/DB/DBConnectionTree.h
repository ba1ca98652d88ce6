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

using TDatabaseTreeNodeType = uint8_t;

struct TDatabaseNodeData {
  IDatabasePtr Database;  // the source that made the node
  TDatabaseTreeNodeType NodeType = 0;
  std::string Caption;
  TTimeValue Duration = 0;  // seconds
  bool ExpectChildren = false;
  std::string Data;
  std::string Data2;
  int32_t SubType = 0;
  IPlaylistItemPtr Item;  // set on item nodes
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

// Node types of the program's own database.
enum TDBTreeNodeType : TDatabaseTreeNodeType {
  dbtnTop = 0, dbtnItem = 1, dbtnFolders = 5, dbtnArtists = 6, dbtnFolder = 7, dbtnAttributes = 8,
  dbtnAttribute = 9, dbtnAttributeValue = 10, dbtnValueGroup = 11, dbtnTypes = 12, dbtnType = 13, dbtnArtist = 14,
  dbtnNoArtist = 15, dbtnAdvertising = 16, dbtnCurrentCampaigns = 17, dbtnAllCampaigns = 18
};

}  // namespace skarvel
