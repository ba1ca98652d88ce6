#pragma once
// What all playlist file formats share: the warnings of an import, loading
// one hour or one block of a day or hour file by cutting the whole playlist,
// the date and hour a schedule file name stands for, and items made from
// the file names found in a file.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Classes/objects/UpdateObject.h"
#include "Playlist/PlaylistLoadResult.h"
#include "Playlist/PlaylistServices.h"
#include "Playlist/ToolServices.h"

namespace skarvel {

// Parts of a playlist by number; a number that received no item has no entry.
using TPlaylistParts = std::map<int, IPlaylistPtr>;

// Cuts the playlist into parts numbered from iFirstKey. The parts hold the
// source's item objects, except with smNone, whose one part is a copy.
void SplitPlaylist(IInstanceData& iInstance, const IPlaylistPtr& iSource, TPlaylistSplitMode iMode, int iFirstKey,
                   TPlaylistParts& oParts, const std::string& iParameter);

// The date (and hour) and block a schedule file name stands for; false when
// the name does not fit the style.
bool PlaylistFilenameToSlot(const std::string& iFilename, TPlaylistImportStyle iStyle, TDateTime& oSlot,
                            int& oBlock);

// What importers and exporters share: the warnings of their runs.
class TBaseFileStorage : public TUpdateObject, public virtual IFileStorage {
  SKARVEL_CLASS(TBaseFileStorage, TUpdateObject)

 public:
  explicit TBaseFileStorage(IInstanceData& iInstance);
  IStringsPtr GetWarnings() override;

 protected:
  void AddWarning(const std::string& iMessage);

 private:
  IStringsPtr fWarnings;
};

class TBasePlaylistImporter : public TBaseFileStorage,
                              public virtual IPlaylistImporter,
                              public virtual IPlaylistFileLoader {
  SKARVEL_CLASS(TBasePlaylistImporter, TBaseFileStorage)

 public:
  explicit TBasePlaylistImporter(IInstanceData& iInstance);

  void SetItemLookup(const IItemLookupPtr& iLookup) override { fItemLookup = iLookup; }
  void SetFileImportTasks(TFileImportTasks iValue) override { fFileImportTasks = iValue; }
  void SetDefaultItemType(TPlaylistItemType iValue) override { fDefaultItemType = iValue; }
  void SetHourSplitMode(TPlaylistSplitMode iValue) override { fHourSplitMode = iValue; }
  void SetHourSplitParameter(const std::string& iValue) override { fHourSplitParameter = iValue; }
  void SetBlockSplitMode(TPlaylistSplitMode iValue) override { fBlockSplitMode = iValue; }
  void SetBlockSplitParameter(const std::string& iValue) override { fBlockSplitParameter = iValue; }
  void SetAudioFileFolder(const std::string& iValue) override { fAudioFileFolder = iValue; }
  // "mp3" is kept as ".mp3".
  void SetAudioFileExtension(const std::string& iValue) override;
  bool FilenameToSlot(const std::string& iFilename, TPlaylistImportStyle iStyle, TDateTime& oSlot,
                      int& oBlock) override;

  TPlaylistLoadResult LoadPlaylistFile(const std::string& iFilename,
                                       const IProgressIndicatorPtr& iProgressIndicator) override;
  // The items of a file read whole; a damaged file raises EDamagedPlaylistFile
  // (LoadPlaylistFile gives what it still holds).
  IPlaylistPtr LoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr& iProgressIndicator) override;
  // An exporter that writes the importer's format; none by default.
  IPlaylistExporterPtr CreateExporter() override { return nullptr; }
  // The parts of a file are cut from the whole file only: a damaged file
  // raises EDamagedPlaylistFile, as a part of it could lack any of its items.
  IPlaylistPtr LoadPlaylistHour(const std::string& iFilename, int iHour,
                                const IProgressIndicatorPtr& iProgressIndicator) override;
  // iHour -1: the blocks of the whole file.
  IPlaylistPtr LoadPlaylistBlock(const std::string& iFilename, int iHour, int iBlock,
                                 const IProgressIndicatorPtr& iProgressIndicator) override;

 protected:
  virtual void BeginImport(const std::string& iFilename);
  // The parts an importer can filter by itself (see the two switches below).
  virtual IPlaylistPtr DoLoadPlaylistPart(const std::string& iFilename, int iHour, int iBlock,
                                          const IProgressIndicatorPtr& iProgressIndicator);
  virtual IPlaylistPtr DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr& iProgressIndicator) = 0;
  virtual bool SupportsHourFilter() { return false; }
  virtual bool SupportsBlockFilter() { return false; }

  // Never raises: a problem becomes an error item titled with its message,
  // the reading context as comment, and a warning line.
  IPlaylistItemPtr CreateItemFromFile(const std::string& iFilename);
  IPlaylistItemPtr CreateItemFromFileWithTasks(const std::string& iFilename, TFileImportTasks iTasks);
  // Reads the distinct files a list names ahead, several at a time, so that
  // its lines then take their items from what was read. A file that fails is
  // left for its line, which makes the error item; playlist files are left
  // for their lines too.
  void ReadFilesAhead(const std::vector<std::pair<std::string, TFileImportTasks>>& iFiles);
  IPlaylistItemPtr CreateErrorItem(const std::string& iMessage);
  // File items that a playlist file stores without a title (a list written
  // by hand or by another program names only the files) take what their
  // files' tags and sidecars say, where the stored item holds nothing: title,
  // artist, comment, item type, external ID, end type, duration and the
  // attributes it does not have. Local files only, read several at a time; a
  // file that cannot be read leaves its item as stored.
  void TakeFileTagsOfUntitledItems(const IPlaylistPtr& iPlaylist);
  // The reader could not read iFilename whole: iItemsRead items came before
  // iDamage. Kept as the damage of this load, with its warning.
  void NoteDamage(const std::string& iFilename, const std::string& iDamage, int iItemsRead);
  // iPart, unless this load noted damage (then EDamagedPlaylistFile).
  IPlaylistPtr RequireUndamaged(IPlaylistPtr iPart);
  enum TLookupKind { lkInternalID, lkExternalID, lkAnyID };
  // Never raises: the database of this call (the lookup set, else the first
  // enabled database) answers, or an error item stands for the item.
  IPlaylistItemPtr LookupItem(const std::string& iID, TLookupKind iKind);

  IItemLookupPtr fItemLookup;
  // The name a line's file is read under: beside the audio folder, with the default extension.
  std::string ResolveItemFilename(const std::string& iFilename) const;
  // The files read during one import, by name and tasks: a list that names
  // a file many times reads it once, and each line gets a copy.
  struct TReadFile {
    TFileImportTasks Tasks;
    IPlaylistItemPtr Item;                 // as read; each line gets a copy
    std::vector<IPlaylistItemPtr> Copies;  // made ahead by the readers, one per line still to come
  };
  std::map<std::string, std::vector<TReadFile>> fReadFiles;
  TFileImportTasks fFileImportTasks;
  TPlaylistItemType fDefaultItemType = pitUnknown;
  TPlaylistSplitMode fHourSplitMode = smAutomatic;
  std::string fHourSplitParameter;
  TPlaylistSplitMode fBlockSplitMode = smAutomatic;
  std::string fBlockSplitParameter;
  std::string fAudioFileFolder;
  std::string fAudioFileExtension;
  std::optional<TPlaylistFileDamage> fDamage;  // of the file being read
  std::string fCurrentFilename;
  std::string fCurrentContext;
  bool fCurrentDatabaseTried = false;
  IItemLookupPtr fCurrentDatabase;

 private:
  // Each cache is tied to the file (and the block cache to the hour) it was cut from.
  bool fHourPartsBuilt = false;
  std::string fLastProcessedFilename;
  TPlaylistParts fLastHourParts;
  bool fBlockPartsBuilt = false;
  std::string fLastBlockFilename;
  int fLastProcessedHour = 0;
  TPlaylistParts fLastBlockParts;
};

class TBasePlaylistExporter : public TBaseFileStorage, public virtual IPlaylistExporter {
  SKARVEL_CLASS(TBasePlaylistExporter, TBaseFileStorage)

 public:
  using TBaseFileStorage::TBaseFileStorage;
};

}  // namespace skarvel
