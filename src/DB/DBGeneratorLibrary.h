#pragma once
// The library as the playlist generator reads it: per item only what the
// selection looks at. On an SQL database the records come straight from the
// rows, and an item is built whole only when it is picked; elsewhere they are
// taken from the items of the folder request.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

class TDBAccess;

// 9999-12-31 23:59:59.999: an item without an end date.
inline constexpr double DBGeneratorNotAfterDefault = 2958465.99999999;
// Every hour of every day allowed: an item without hour restrictions.
const TWeekdayHourFilter& DBGeneratorAllHours();

struct TDBGeneratorItemRecord {
  TDBGeneratorItemRecord() { Attributes.SetCaseSensitive(true); }

  std::string ID, Title, Artist, ExternalID;
  TPlaylistItemType ItemType = pitUnknown;
  double Duration = 0;  // the effective playback duration
  TDateTime Created = 0, LastUse = 0;
  // The hours of the week the item may be planned in (the text of the grid).
  const TWeekdayHourFilter& RestrictionHours() const {
    return fRestrictionHours ? *fRestrictionHours : DBGeneratorAllHours();
  }
  void SetRestrictionHours(const std::string& iText);
  TDateTime RestrictionNotBefore = 0, RestrictionNotAfter = DBGeneratorNotAfterDefault;
  // "name=value" lines, names in their letter case, as the item keeps them.
  TStringList Attributes;
  // The whole item and the IDs of the folders it is filed in: empty until
  // the item is loaded (LoadDBGeneratorItem).
  IPlaylistItemPtr Item;
  std::vector<std::string> Folders;

 private:
  std::unique_ptr<TWeekdayHourFilter> fRestrictionHours;  // null: every hour (most items)
};

// The items of a folder (and of every folder below it when iRecursive) with
// their last use before iTime for the station, ordered by item number. The
// lean form reads the rows straight (items not loaded); it returns false when
// the database has no SQL backend or the folder ID is no number, and the
// caller then asks RequestDBGeneratorItemRecords. iFolderParents: every
// folder's parent ("root" for the top), for the recursive form.
bool ReadDBGeneratorItemRecords(TDBAccess& iAccess, const std::string& iStation, const std::string& iFolder,
                                bool iRecursive, const std::map<std::string, std::string>& iFolderParents,
                                TDateTime iTime, std::vector<TDBGeneratorItemRecord>& oRecords);
// The artists (iArtists) or titles the station planned before iTime, each
// with its latest hour, and the names of the alternative artists or titles
// attribute of those items (values split at ";" and line ends); names never
// planned are left out. False when the database has no SQL backend.
bool ReadDBGeneratorNameUses(TDBAccess& iAccess, const std::string& iStation, bool iArtists, TDateTime iTime,
                             std::vector<std::pair<std::string, TDateTime>>& oUses);
// The same records through the item request, each with its item loaded.
std::vector<TDBGeneratorItemRecord> RequestDBGeneratorItemRecords(TDBAccess& iAccess, const std::string& iStation,
                                                                  const std::string& iFolder, bool iRecursive,
                                                                  TDateTime iTime);
// Loads the items and folders of the records that lack them, in one
// request; a record whose item is gone stays without.
void LoadDBGeneratorItems(TDBAccess& iAccess, const std::vector<TDBGeneratorItemRecord*>& ioRecords);

}  // namespace skarvel
