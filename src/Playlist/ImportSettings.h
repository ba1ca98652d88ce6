#pragma once
// Importing finished hour playlists that an outside scheduler delivers: the
// stored description of such an import, and the manager that carries it out
// for one set of settings, building schedule file names by date, hour, block
// and region and keeping one importer per file.
#include <map>
#include <memory>
#include <string>

#include "Classes/objects/ConfigObject.h"
#include "Playlist/PlaylistImporter.h"

namespace skarvel {

class IConfigValues;

// An importer that talks to a scheduler directly instead of reading files.
// Other subsystems register such classes under this interface.
class IExtPlaylistImporter : public virtual IBaseConfigObject {
public:
  static constexpr TGUID IID = "{D3A61F0E-84B2-4C7A-9E15-2B6C8F40A917}"_guid;
  virtual IPlaylistPtr GetPlaylist(TDateTime iSlot, int iBlock, int iRegion, const IItemLookupPtr& iLookup,
                                   TFileImportTasks iTasks) = 0;
};
using IExtPlaylistImporterPtr = std::shared_ptr<IExtPlaylistImporter>;

class IPlaylistImportSettings : public virtual IBaseConfigObject {
public:
  static constexpr TGUID IID = "{5A0E7C93-1D48-4B6F-A2E9-C7F31B86D402}"_guid;
  // Class ID of an external importer; when set, no files are read.
  virtual std::string GetExtSource() = 0;
  virtual void SetExtSource(const std::string& iValue) = 0;
  // A copy of what the external importer is given.
  virtual std::shared_ptr<IConfigValues> GetExtConfig() = 0;
  virtual void SetExtConfig(const std::shared_ptr<IConfigValues>& iValue) = 0;
  virtual TPlaylistImportStyle GetImportStyle() = 0;
  virtual void SetImportStyle(TPlaylistImportStyle iValue) = 0;
  virtual TPlaylistSplitMode GetHourSplitMode() = 0;
  virtual void SetHourSplitMode(TPlaylistSplitMode iValue) = 0;
  virtual std::string GetHourSplitParameter() = 0;
  virtual void SetHourSplitParameter(const std::string& iValue) = 0;
  virtual TPlaylistSplitMode GetBlockSplitMode() = 0;
  virtual void SetBlockSplitMode(TPlaylistSplitMode iValue) = 0;
  virtual std::string GetBlockSplitParameter() = 0;
  virtual void SetBlockSplitParameter(const std::string& iValue) = 0;
  // Class ID of the playlist importer that reads the schedule files.
  virtual std::string GetFileFormat() = 0;
  virtual void SetFileFormat(const std::string& iValue) = 0;
  virtual std::string GetSourceFolder() = 0;
  virtual void SetSourceFolder(const std::string& iValue) = 0;
  // Placeholders of the placeholder language, and %B, %2B, %3B (block), %2N, %3N (region).
  virtual std::string GetFilenameFormat() = 0;
  virtual void SetFilenameFormat(const std::string& iValue) = 0;
  virtual TFileImportTasks GetFileImportTasks() = 0;
  virtual void SetFileImportTasks(TFileImportTasks iValue) = 0;
  virtual TPlaylistItemType GetDefaultItemType() = 0;
  virtual void SetDefaultItemType(TPlaylistItemType iValue) = 0;
  virtual std::string GetAudioFileFolder() = 0;
  virtual void SetAudioFileFolder(const std::string& iValue) = 0;
  virtual std::string GetAudioFileExtension() = 0;
  virtual void SetAudioFileExtension(const std::string& iValue) = 0;
  // The source folder, or "not configured".
  virtual std::string GetSummary() = 0;
};
using IPlaylistImportSettingsPtr = std::shared_ptr<IPlaylistImportSettings>;

class TPlaylistImportSettings : public TBaseConfigObject, public virtual IPlaylistImportSettings {
  SKARVEL_CLASS(TPlaylistImportSettings, TBaseConfigObject)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TPlaylistImportSettings(IInstanceData& iInstance);

  std::string GetExtSource() override { return ReadField(fExtSource); }
  void SetExtSource(const std::string& iValue) override { WriteField(fExtSource, iValue); }
  std::shared_ptr<IConfigValues> GetExtConfig() override;
  void SetExtConfig(const std::shared_ptr<IConfigValues>& iValue) override;
  TPlaylistImportStyle GetImportStyle() override { return ReadField(fImportStyle); }
  void SetImportStyle(TPlaylistImportStyle iValue) override { WriteField(fImportStyle, iValue); }
  TPlaylistSplitMode GetHourSplitMode() override { return ReadField(fHourSplitMode); }
  void SetHourSplitMode(TPlaylistSplitMode iValue) override { WriteField(fHourSplitMode, iValue); }
  std::string GetHourSplitParameter() override { return ReadField(fHourSplitParameter); }
  void SetHourSplitParameter(const std::string& iValue) override { WriteField(fHourSplitParameter, iValue); }
  TPlaylistSplitMode GetBlockSplitMode() override { return ReadField(fBlockSplitMode); }
  void SetBlockSplitMode(TPlaylistSplitMode iValue) override { WriteField(fBlockSplitMode, iValue); }
  std::string GetBlockSplitParameter() override { return ReadField(fBlockSplitParameter); }
  void SetBlockSplitParameter(const std::string& iValue) override { WriteField(fBlockSplitParameter, iValue); }
  std::string GetFileFormat() override { return ReadField(fFileFormat); }
  void SetFileFormat(const std::string& iValue) override { WriteField(fFileFormat, iValue); }
  std::string GetSourceFolder() override { return ReadField(fSourceFolder); }
  void SetSourceFolder(const std::string& iValue) override { WriteField(fSourceFolder, iValue); }
  std::string GetFilenameFormat() override { return ReadField(fFilenameFormat); }
  void SetFilenameFormat(const std::string& iValue) override { WriteField(fFilenameFormat, iValue); }
  TFileImportTasks GetFileImportTasks() override { return ReadField(fFileImportTasks); }
  void SetFileImportTasks(TFileImportTasks iValue) override { WriteField(fFileImportTasks, iValue); }
  TPlaylistItemType GetDefaultItemType() override { return ReadField(fDefaultItemType); }
  void SetDefaultItemType(TPlaylistItemType iValue) override { WriteField(fDefaultItemType, iValue); }
  std::string GetAudioFileFolder() override { return ReadField(fAudioFileFolder); }
  void SetAudioFileFolder(const std::string& iValue) override { WriteField(fAudioFileFolder, iValue); }
  std::string GetAudioFileExtension() override { return ReadField(fAudioFileExtension); }
  void SetAudioFileExtension(const std::string& iValue) override { WriteField(fAudioFileExtension, iValue); }
  std::string GetSummary() override;

private:
  std::string fExtSource;
  IStringsPtr fExtConfig;
  TPlaylistImportStyle fImportStyle = isDay;
  TPlaylistSplitMode fHourSplitMode = smNone;
  std::string fHourSplitParameter;
  TPlaylistSplitMode fBlockSplitMode = smNone;
  std::string fBlockSplitParameter;
  std::string fFileFormat;
  std::string fSourceFolder;
  std::string fFilenameFormat;
  TFileImportTasks fFileImportTasks;
  TPlaylistItemType fDefaultItemType = pitUnknown;
  std::string fAudioFileFolder;
  std::string fAudioFileExtension;
};

// Carries out the import of one set of settings. Settings changed after its
// creation do not reach it; its caches only grow, so that the blocks of one
// file are read and split once per hour.
class TPlaylistImportManager {
public:
  TPlaylistImportManager(IInstanceData& iInstance, const IPlaylistImportSettingsPtr& iSettings,
                         const IItemLookupPtr& iLookup);

  // The importer's errors reach the caller; a schedule file that could not
  // be read whole raises EDamagedPlaylistFile, whichever part was asked for.
  IPlaylistPtr GetPlaylist(TDateTime iSlot, int iBlock, int iRegion);
  // The schedule file that holds the slot, block and region.
  std::string GetFilename(TDateTime iSlot, int iBlock, int iRegion);

private:
  std::shared_ptr<TBasePlaylistImporter> GetImporter(const std::string& iFilename);

  IInstanceData& fInstance;
  IPlaylistImportSettingsPtr fSettings;
  IItemLookupPtr fItemLookup;
  std::map<std::string, std::shared_ptr<TBasePlaylistImporter>> fImporterCache;
  std::map<std::string, IExtPlaylistImporterPtr> fExtImporterCache;
};

}  // namespace skarvel
