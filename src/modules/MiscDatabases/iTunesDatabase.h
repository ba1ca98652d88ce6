#pragma once
// A music library file of iTunes (an XML property list) as a read-only
// database: its tracks and playlists to browse and search, and one playlist
// per hour, named by a pattern, as the hour playlist. Read once at connect.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DB/Database.h"

namespace skarvel {

class IiTunesDatabase : public virtual IDatabase {
 public:
  static constexpr TGUID IID = "{C52A30B4-7311-4F32-BC30-6B2CE07B2A77}"_guid;
  virtual std::string GetFilename() = 0;
  virtual void SetFilename(const std::string& iValue) = 0;
  virtual std::string GetSubstPathFrom() = 0;
  virtual void SetSubstPathFrom(const std::string& iValue) = 0;
  virtual std::string GetSubstPathTo() = 0;
  virtual void SetSubstPathTo(const std::string& iValue) = 0;
  virtual std::string GetPlaylistPattern() = 0;
  virtual void SetPlaylistPattern(const std::string& iValue) = 0;
};
using IiTunesDatabasePtr = std::shared_ptr<IiTunesDatabase>;

// The local file name a track's "Location" stands for, with the prefix
// replaced; empty for a location that is no file (a stream).
std::string iTunesLocationToFilename(const std::string& iLocation, const std::string& iSubstFrom,
                                     const std::string& iSubstTo);

class TiTunesDatabase : public TBaseDatabase, public virtual IiTunesDatabase {
  SKARVEL_CLASS(TiTunesDatabase, TBaseDatabase)

 public:
  static void DescribeClass(TClassDescription& d);
  explicit TiTunesDatabase(IInstanceData& iInstance);

  std::string GetUniqueID() override { return "iTunes:" + GetFilename(); }
  // The library is in memory: the results are complete on return.
  IDatabaseSearchHandlerPtr SearchItems(const TDatabaseSearchOptions& iOptions, const IPlaylistPtr& iResult) override {
    return SearchSynchronously(iOptions, iResult);
  }
  std::string GetFilename() override { return ReadField(fFilename); }
  void SetFilename(const std::string& iValue) override { WriteFieldEx(fFilename, iValue, 1); }
  std::string GetSubstPathFrom() override { return ReadField(fSubstPathFrom); }
  void SetSubstPathFrom(const std::string& iValue) override { WriteFieldEx(fSubstPathFrom, iValue, 1); }
  std::string GetSubstPathTo() override { return ReadField(fSubstPathTo); }
  void SetSubstPathTo(const std::string& iValue) override { WriteFieldEx(fSubstPathTo, iValue, 1); }
  std::string GetPlaylistPattern() override { return ReadField(fPlaylistPattern); }
  void SetPlaylistPattern(const std::string& iValue) override { WriteFieldEx(fPlaylistPattern, iValue, 1); }

  IPlaylistPtr GetPlaylist(TDateTime iSlot, int iSubPlaylist) override;
  IPlaylistItemPtr CreatePlaylistItem(const std::string& iID) override;
  void SavePlaylistItem(const IPlaylistItemPtr&) override { throw Exception("not implemented"); }
  IPlaylistItemPtr ReverseLookup(const std::string&) override { return nullptr; }
  void FillDatabaseTree(const IDatabaseTreePtr& iTree, uint32_t iParent, const TDatabaseNodeData& iParentData) override;

 protected:
  void DoConnect() override;
  void DoDisconnect() override;
  void DoSearchItems(const TDatabaseSearchOptions& iOptions, const IPlaylistPtr& iResult) override;

 private:
  struct TTrack {
    int32_t TrackID = 0;
    std::string Name, Artist, Album;
    int32_t DiscNumber = 0, TrackNumber = 0;
    int64_t TotalTime = 0;  // ms
    std::string Filename;
    std::string Genre;
  };
  struct TPlaylist {
    int32_t PlaylistID = 0;
    std::string Name;
    std::vector<int32_t> Tracks;
  };
  IPlaylistItemPtr ItemOfTrack(const TTrack& iTrack);
  void AddTrackNodes(const IDatabaseTreePtr& iTree, uint32_t iParent, std::vector<const TTrack*> iTracks,
                     bool iByNumber);

  std::string fFilename, fSubstPathFrom, fSubstPathTo, fPlaylistPattern;
  std::map<int32_t, TTrack> fTrackList;
  std::map<int32_t, TPlaylist> fPlaylists;
};

}  // namespace skarvel
