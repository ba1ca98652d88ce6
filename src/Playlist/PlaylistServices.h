#pragma once
// What the playlist asks of its neighbours that no other header declares yet:
// the playlist exporters, the creation of items from files, and the
// marker interfaces of break and error items.
#include <memory>
#include <string>

#include "Classes/objects/ClassConfig.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

// An importer or exporter of files: what went wrong in its last run.
class IFileStorage : public virtual IUpdateObject {
public:
  static constexpr TGUID IID = "{13274369-F2F6-4FBF-B7B6-0B542968AAF2}"_guid;
  // A copy of the messages of the problems the last run got past.
  virtual IStringsPtr GetWarnings() = 0;
};
using IFileStoragePtr = std::shared_ptr<IFileStorage>;

// The importers and exporters of playlist files.
class IPlaylistStorage : public virtual IFileStorage {
public:
  static constexpr TGUID IID = "{8C7B5D4F-4BD6-41B0-8F11-485921DD1477}"_guid;
};

// Playlist exporter classes are registered with the factory under this
// interface; their factory classes answer IFileStorageClass.
class IPlaylistExporter : public virtual IPlaylistStorage {
public:
  static constexpr TGUID IID = "{5D0C8E44-2B7A-4F3E-9C61-8A1E4B7D2F90}"_guid;
  ~IPlaylistExporter() override = default;
  // Writes the playlist in the exporter's format; its errors pass to the caller.
  virtual void SavePlaylist(const IPlaylistPtr& iPlaylist, const std::string& iFilename,
                            const IProgressIndicatorPtr& iProgressIndicator) = 0;
};
using IPlaylistExporterPtr = std::shared_ptr<IPlaylistExporter>;

// Turns a file into an item: an instance service; without it no file can be
// inserted.
class IPlaylistItemFileFactory : public virtual IInterface {
public:
  static constexpr TGUID IID = "{4C32F716-44FA-4AE2-8A35-E942048AA3E6}"_guid;
  ~IPlaylistItemFileFactory() override = default;
  virtual IPlaylistItemPtr CreatePlaylistItemFromFile(const std::string& iFilename, TFileImportTasks iTasks) = 0;
  // With the item type for files of no known type and the lookup for
  // embedded playlists; a factory without them makes the plain item.
  virtual IPlaylistItemPtr CreatePlaylistItemFromFileWithDefaultType(const std::string& iFilename,
                                                                     TFileImportTasks iTasks,
                                                                     TPlaylistItemType iDefaultItemType,
                                                                     const IItemLookupPtr& iLookup) {
    (void)iDefaultItemType;
    (void)iLookup;
    return CreatePlaylistItemFromFile(iFilename, iTasks);
  }
};

// Marks the automation break items: the playlist measures times since the last one.
class IBreakPlaylistItem : public virtual IPlaylistItem {
public:
  ~IBreakPlaylistItem() override = default;
};

// Marks the placeholders of items that failed to load.
class IErrorPlaylistItem : public virtual IPlaylistItem {
public:
  ~IErrorPlaylistItem() override = default;
};

}  // namespace skarvel
