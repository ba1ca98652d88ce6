#pragma once
// Configured databases as the tests stand them in. Each connects at once and
// records what it was asked; a test sets what it answers. One kind per role a
// database plays for its callers: item lookups, a database server's files,
// and a connection of its own with hour playlists and logins. A test that
// needs more derives from the kind and overrides.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/objects/ConfigObject.h"
#include "Playlist/FileManagerInterface.h"
#include "Playlist/ItemLookup.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel::test {

// A database and nothing more: its ID, and the hour playlists HourPlaylist
// gives (none: the database keeps none and raises as a real one does).
class TDatabaseDouble : public TConfigObject, public virtual IDatabase {
  SKARVEL_CLASS(TDatabaseDouble, TConfigObject)

 public:
  using TConfigObject::TConfigObject;
  std::string GetUniqueID() override { return UniqueID; }
  void SetActiveSync() override {}
  std::shared_ptr<IPlaylist> GetPlaylist(TDateTime iSlot, int iSubPlaylist) override {
    return HourPlaylist ? HourPlaylist(iSlot, iSubPlaylist) : IDatabase::GetPlaylist(iSlot, iSubPlaylist);
  }

  std::string UniqueID = "test";
  std::function<IPlaylistPtr(TDateTime iSlot, int iSubPlaylist)> HourPlaylist;
};

// Answers item lookups. Each question is kept as a key of its kind and the ID
// ("any:42", "internal:42", "external:42", "file:a.mp3"). Answer, when set,
// answers every question; otherwise a key in Known gets a dummy item titled
// with the key, and any other raises "Not found: <key>".
class TLookupDatabase : public TDatabaseDouble, public virtual IItemLookup {
  SKARVEL_CLASS(TLookupDatabase, TDatabaseDouble)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TestLookupDatabase"); }
  using TDatabaseDouble::TDatabaseDouble;
  IPlaylistItemPtr LookupByID(const std::string& iID) override { return Find("any", iID); }
  IPlaylistItemPtr LookupByInternalID(const std::string& iID) override { return Find("internal", iID); }
  IPlaylistItemPtr LookupByExternalID(const std::string& iID) override { return Find("external", iID); }
  IPlaylistItemPtr LookupByFilename(const std::string& iFilename) override { return Find("file", iFilename); }

  std::function<IPlaylistItemPtr(const std::string& iKind, const std::string& iID)> Answer;
  std::set<std::string> Known;
  std::vector<std::string> Asked;

 private:
  IPlaylistItemPtr Find(const std::string& iKind, const std::string& iID) {
    const std::string key = iKind + ":" + iID;
    Asked.push_back(key);
    if (Answer) return Answer(iKind, iID);
    if (!Known.count(key)) throw Exception("Not found: " + key);
    auto item = CreateInstanceObject<TDummyPlaylistItem>(Instance());
    item->SetTitle(key);
    return item;
  }
};

// A database server's client: "dbserver:" references that start with its
// UniqueID resolve to Folder and the rest of the reference; file dates are
// those a test puts in FileDates. Every resolution asked is kept.
class TClientDatabase : public TDatabaseDouble, public virtual IDBClientDatabase {
  SKARVEL_CLASS(TClientDatabase, TDatabaseDouble)

 public:
  using TDatabaseDouble::TDatabaseDouble;
  bool ResolveDBUrl(const std::string& iURL, TAudioPurpose iPurpose, bool iAbsolute, std::string& oURL) override {
    Requests.push_back({iURL, iPurpose, iAbsolute});
    if (iURL.rfind(UniqueID, 0) != 0) return false;
    oURL = Folder + iURL.substr(UniqueID.size());
    return true;
  }
  bool GetFileDate(const std::string& iFilename, TDateTime& oDate) override {
    auto it = FileDates.find(iFilename);
    if (it == FileDates.end()) return false;
    oDate = it->second;
    return true;
  }

  struct TRequest {
    std::string URL;
    TAudioPurpose Purpose;
    bool Absolute;
  };
  std::string Folder;
  std::map<std::string, TDateTime> FileDates;
  std::vector<TRequest> Requests;
};

// A database reached through a connection of its own: no logins, no options,
// DefaultStation; the hour playlists with a version come from
// VersionedPlaylist (none: the database's hour playlists, version "1"), and
// Fetches counts them.
class TConnectedDatabase : public TDatabaseDouble, public virtual IDBConnection {
  SKARVEL_CLASS(TConnectedDatabase, TDatabaseDouble)

 public:
  using TDatabaseDouble::TDatabaseDouble;
  IDBAccessPtr CreateAccessWithAuthentication(const TDBAuthData&, bool) override { throw Exception("Not supported"); }
  TDBOptions GetOptions() override { return {}; }
  std::string GetDefaultStation() override { return DefaultStation; }
  std::shared_ptr<IPlaylist> GetPlaylistWithVersion(TDateTime iSlot, int iSubPlaylist, std::string& oVersion) override {
    ++Fetches;
    if (VersionedPlaylist) return VersionedPlaylist(iSlot, iSubPlaylist, oVersion);
    oVersion = "1";
    return GetPlaylist(iSlot, iSubPlaylist);
  }

  std::string DefaultStation;
  std::function<IPlaylistPtr(TDateTime iSlot, int iSubPlaylist, std::string& oVersion)> VersionedPlaylist;
  int Fetches = 0;
};

}  // namespace skarvel::test
