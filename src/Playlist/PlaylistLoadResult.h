#pragma once
// A playlist file as read: the items it still holds and, when it could not be
// read whole, the damage beside them. Callers that act on a file (the
// playout's load, the playlist commands, the import dialog) decide on the
// damage itself; the plain loads (IPlaylistImporter::LoadPlaylist,
// IPlaylist::LoadFromFile, InsertFile(s)) raise EDamagedPlaylistFile, the
// playlist loads and inserts after keeping what could be read.
#include <optional>
#include <string>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/core/Guid.h"
#include "Classes/core/Interface.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/ToolServices.h"

namespace skarvel {

// What a reader found wrong with a playlist file it could read only in part.
struct TPlaylistFileDamage {
  std::string Filename;
  std::string Damage;  // the reader's own words
  int ItemsRead = 0;   // the items read before the damage; 0 when nothing could be read

  // "Damaged playlist file <file>, nothing could be read: <damage>", or with
  // items read "..., items after the first <n> are lost: <damage>".
  std::string Describe() const;
  bool operator==(const TPlaylistFileDamage&) const = default;
};

struct TPlaylistLoadResult {
  IPlaylistPtr Playlist;                      // the items read; never null
  std::optional<TPlaylistFileDamage> Damage;  // set when the file could not be read whole
};

// The descriptions of iDamages, one a line.
std::string DescribePlaylistFileDamages(const std::vector<TPlaylistFileDamage>& iDamages);

// Says what is lost of one or more playlist files; its message is their
// descriptions, one a line. Whether what could be read was kept is the
// raiser's to say.
class EDamagedPlaylistFile : public Exception {
public:
  explicit EDamagedPlaylistFile(TPlaylistFileDamage iDamage)
      : EDamagedPlaylistFile(std::vector<TPlaylistFileDamage>{std::move(iDamage)}) {}
  explicit EDamagedPlaylistFile(std::vector<TPlaylistFileDamage> iDamages);
  std::vector<TPlaylistFileDamage> Damages;  // never empty, in the order the files were read
  // The item made of a damaged file's readable part (an embedded playlist)
  // when the raiser made one; the caller decides whether to keep it.
  IPlaylistItemPtr Item;
};

// The items of a file read whole; EDamagedPlaylistFile for a damaged one.
IPlaylistPtr RequireWholePlaylist(TPlaylistLoadResult iResult);

// An importer that tells a damaged file apart from its items.
class IPlaylistFileLoader : public virtual IInterface {
public:
  static constexpr TGUID IID = "{6F3B9C2E-8D41-4A57-B2E6-1C7D0A95E348}"_guid;
  // The file's items and its damage; a file that cannot be opened at all, or
  // is no playlist of the importer's kind, raises.
  virtual TPlaylistLoadResult LoadPlaylistFile(const std::string& iFilename,
                                               const IProgressIndicatorPtr& iProgressIndicator) = 0;
};
using IPlaylistFileLoaderPtr = std::shared_ptr<IPlaylistFileLoader>;

// Reads iFilename with iImporter: through IPlaylistFileLoader when it offers
// it, else its plain LoadPlaylist (which then reports no damage).
TPlaylistLoadResult LoadPlaylistFileWith(const IPlaylistImporterPtr& iImporter, const std::string& iFilename,
                                         const IProgressIndicatorPtr& iProgressIndicator);
// Reads iFilename with the importer its extension names.
TPlaylistLoadResult LoadPlaylistFile(IInstanceData& iInstance, const std::string& iFilename,
                                     const IItemLookupPtr& iLookup = nullptr,
                                     const IProgressIndicatorPtr& iProgressIndicator = nullptr);

}  // namespace skarvel
