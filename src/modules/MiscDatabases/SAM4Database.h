#pragma once
// The song table of another playout system on an SQL server, read-only:
// browsed by artist, searched by artist and title, and found by file name.
#include <string>
#include <vector>

#include "DB/SQLDatabase.h"

namespace skarvel {

class TBaseSQLTreeDatabase : public TBaseConfigurableSQLDatabase {
  SKARVEL_CLASS(TBaseSQLTreeDatabase, TBaseConfigurableSQLDatabase)
 public:
  using TBaseConfigurableSQLDatabase::TBaseConfigurableSQLDatabase;

 protected:
  // One tree node per row of the query: data and caption made from the
  // formats and the columns (counted from 0), the duration from the column
  // counted from 1 (0: none); iParameters bound by position.
  void AddNodesFromQuery(const IDatabaseTreePtr& iTree, uint32_t iParent, bool iExpectChildren, int iDurationColumn,
                         const std::vector<int>& iDataColumns, const std::string& iDataFormat,
                         const std::vector<int>& iCaptionColumns, const std::string& iCaptionFormat,
                         TDatabaseTreeNodeType iNodeType, const std::string& iSQL,
                         const std::vector<TVariant>& iParameters);
};

class TSAM4Database : public TBaseSQLTreeDatabase {
  SKARVEL_CLASS(TSAM4Database, TBaseSQLTreeDatabase)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("SAM4").Description("SAM Broadcaster v4"); }
  using TBaseSQLTreeDatabase::TBaseSQLTreeDatabase;

  // No hour playlists: an empty one.
  IPlaylistPtr GetPlaylist(TDateTime iSlot, int iSubPlaylist) override;
  IPlaylistItemPtr CreatePlaylistItem(const std::string& iID) override;
  // The song table answers at once: the results are complete on return.
  IDatabaseSearchHandlerPtr SearchItems(const TDatabaseSearchOptions& iOptions, const IPlaylistPtr& iResult) override {
    return SearchSynchronously(iOptions, iResult);
  }
  void SavePlaylistItem(const IPlaylistItemPtr&) override { throw Exception("not implemented"); }
  // nullptr unless connected; errors of the look-up give nullptr too.
  IPlaylistItemPtr ReverseLookup(const std::string& iFilename) override;
  TDatabaseCapabilities GetCapabilities() override { return {dcReverseLookup}; }
  void FillDatabaseTree(const IDatabaseTreePtr& iTree, uint32_t iParent, const TDatabaseNodeData& iParentData) override;

 protected:
  void DoSearchItems(const TDatabaseSearchOptions& iOptions, const IPlaylistPtr& iResult) override;

 private:
  IPlaylistItemPtr ItemOfSong(const std::string& iID);
};

}  // namespace skarvel
