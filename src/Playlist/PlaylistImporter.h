#pragma once
// What all playlist file formats share: the warnings of an import, loading
// one hour or one block of a day or hour file by cutting the whole playlist,
// the date and hour a schedule file name stands for, and items made from
// the file names found in a file.
#include <map>
#include <string>

#include "Classes/objects/UpdateObject.h"
#include "Playlist/PlaylistServices.h"
#include "Playlist/ToolServices.h"

namespace skarvel {

enum TPlaylistSplitMode {
  smAutomatic,  // the importer filters the file itself
  smNone,
  smFixedTime,
  smDuration,
  smTitle,
  smExactTitle,
  smTitleRemove,
  smExactTitleRemove
};
SKARVEL_DESCRIBE_ENUM(TPlaylistSplitMode, "sm", (smAutomatic), (smNone), (smFixedTime), (smDuration), (smTitle),
                      (smExactTitle), (smTitleRemove), (smExactTitleRemove))

enum TPlaylistImportStyle { isDay, isHour, isBlock };
SKARVEL_DESCRIBE_ENUM(TPlaylistImportStyle, "is", (isDay), (isHour), (isBlock))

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

class TBasePlaylistImporter : public TUpdateObject, public virtual IPlaylistImporter {
  SKARVEL_CLASS(TBasePlaylistImporter, TUpdateObject)

 public:
  explicit TBasePlaylistImporter(IInstanceData& iInstance);

  // A copy of the messages of every problem that became an error item.
  IStringsPtr GetWarnings();

  void SetItemLookup(const IItemLookupPtr& iLookup) override { fItemLookup = iLookup; }
  void SetFileImportTasks(TFileImportTasks iValue) { fFileImportTasks = iValue; }
  void SetDefaultItemType(TPlaylistItemType iValue) { fDefaultItemType = iValue; }
  void SetHourSplitMode(TPlaylistSplitMode iValue) { fHourSplitMode = iValue; }
  void SetHourSplitParameter(const std::string& iValue) { fHourSplitParameter = iValue; }
  void SetBlockSplitMode(TPlaylistSplitMode iValue) { fBlockSplitMode = iValue; }
  void SetBlockSplitParameter(const std::string& iValue) { fBlockSplitParameter = iValue; }
  void SetAudioFileFolder(const std::string& iValue) { fAudioFileFolder = iValue; }
  // "mp3" is kept as ".mp3".
  void SetAudioFileExtension(const std::string& iValue);
  virtual bool FilenameToSlot(const std::string& iFilename, TPlaylistImportStyle iStyle, TDateTime& oSlot,
                              int& oBlock);

  IPlaylistPtr LoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr& iProgressIndicator) override;
  // An exporter that writes the importer's format; none by default.
  virtual IPlaylistExporterPtr CreateExporter() { return nullptr; }
  IPlaylistPtr LoadPlaylistHour(const std::string& iFilename, int iHour,
                                const IProgressIndicatorPtr& iProgressIndicator);
  // iHour -1: the blocks of the whole file.
  IPlaylistPtr LoadPlaylistBlock(const std::string& iFilename, int iHour, int iBlock,
                                 const IProgressIndicatorPtr& iProgressIndicator);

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
  IPlaylistItemPtr CreateErrorItem(const std::string& iMessage);
  enum TLookupKind { lkInternalID, lkExternalID, lkAnyID };
  // Never raises: the database of this call (the lookup set, else the first
  // enabled database) answers, or an error item stands for the item.
  IPlaylistItemPtr LookupItem(const std::string& iID, TLookupKind iKind);
  void AddWarning(const std::string& iMessage);

  IItemLookupPtr fItemLookup;
  TFileImportTasks fFileImportTasks;
  TPlaylistItemType fDefaultItemType = pitUnknown;
  TPlaylistSplitMode fHourSplitMode = smAutomatic;
  std::string fHourSplitParameter;
  TPlaylistSplitMode fBlockSplitMode = smAutomatic;
  std::string fBlockSplitParameter;
  std::string fAudioFileFolder;
  std::string fAudioFileExtension;
  std::string fCurrentFilename;
  std::string fCurrentContext;
  bool fCurrentDatabaseTried = false;
  IItemLookupPtr fCurrentDatabase;

 private:
  IStringsPtr fWarnings;
  // Each cache is tied to the file (and the block cache to the hour) it was cut from.
  bool fHourPartsBuilt = false;
  std::string fLastProcessedFilename;
  TPlaylistParts fLastHourParts;
  bool fBlockPartsBuilt = false;
  std::string fLastBlockFilename;
  int fLastProcessedHour = 0;
  TPlaylistParts fLastBlockParts;
};

class TBasePlaylistExporter : public TUpdateObject, public virtual IPlaylistExporter {
  SKARVEL_CLASS(TBasePlaylistExporter, TUpdateObject)

 public:
  using TUpdateObject::TUpdateObject;
};

}  // namespace skarvel
