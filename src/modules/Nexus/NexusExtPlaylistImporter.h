#pragma once
// The playlist of one numbered block of one hour from the scheduling
// server's schedule: the hour is read once per importer and cut into blocks
// at log notes; music elements are looked up in the system's own database by
// the ID the server keeps with each song.
#include <map>
#include <memory>
#include <string>

#include "Classes/objects/ConfigObject.h"
#include "Playlist/ImportSettings.h"
#include "modules/Nexus/NexusBackendSettings.h"

namespace skarvel {

class INexusExtPlaylistImporter : public virtual IExtPlaylistImporter {
public:
  static constexpr TGUID IID = "{920232F8-CD7E-428E-A14E-548CA3B427C2}"_guid;
  ~INexusExtPlaylistImporter() override;
  virtual std::string GetBackendURL() = 0;
  virtual void SetBackendURL(const std::string& iValue) = 0;
  virtual std::string GetBackendStation() = 0;
  virtual void SetBackendStation(const std::string& iValue) = 0;
  // The connection kept in the importer itself, used when URL and station are empty.
  virtual INexusBackendSettingsPtr GetBackendSettings() = 0;
  virtual bool GetSplitBlocks() = 0;
  virtual void SetSplitBlocks(bool iValue) = 0;
  virtual std::string GetSplitBlocksKeyword() = 0;
  virtual void SetSplitBlocksKeyword(const std::string& iValue) = 0;
  virtual bool GetErrorOnUnscheduled() = 0;
  virtual void SetErrorOnUnscheduled(bool iValue) = 0;
  virtual bool GetFilterLognotes() = 0;
  virtual void SetFilterLognotes(bool iValue) = 0;
  virtual bool GetFilterNoExport() = 0;
  virtual void SetFilterNoExport(bool iValue) = 0;
};
using INexusExtPlaylistImporterPtr = std::shared_ptr<INexusExtPlaylistImporter>;
SKARVEL_REGISTER_INTERFACE(INexusExtPlaylistImporter);

class TNexusExtPlaylistImporter : public TBaseConfigObject, public virtual INexusExtPlaylistImporter {
  SKARVEL_CLASS(TNexusExtPlaylistImporter, TBaseConfigObject)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TNexusExtPlaylistImporter(IInstanceData& iInstance);

  // An hour is read whole or not at all: after a failure the next call asks the server again.
  IPlaylistPtr GetPlaylist(TDateTime iSlot, int iBlock, int iRegion, const IItemLookupPtr& iLookup,
                           TFileImportTasks iTasks) override;

  std::string GetBackendURL() override { return ReadField(fBackendURL); }
  void SetBackendURL(const std::string& iValue) override { WriteField(fBackendURL, iValue); }
  std::string GetBackendStation() override { return ReadField(fBackendStation); }
  void SetBackendStation(const std::string& iValue) override { WriteField(fBackendStation, iValue); }
  INexusBackendSettingsPtr GetBackendSettings() override { return fBackendSettings; }
  bool GetSplitBlocks() override { return ReadField(fSplitBlocks); }
  void SetSplitBlocks(bool iValue) override { WriteField(fSplitBlocks, iValue); }
  std::string GetSplitBlocksKeyword() override { return ReadField(fSplitBlocksKeyword); }
  void SetSplitBlocksKeyword(const std::string& iValue) override { WriteField(fSplitBlocksKeyword, iValue); }
  bool GetErrorOnUnscheduled() override { return ReadField(fErrorOnUnscheduled); }
  void SetErrorOnUnscheduled(bool iValue) override { WriteField(fErrorOnUnscheduled, iValue); }
  bool GetFilterLognotes() override { return ReadField(fFilterLognotes); }
  void SetFilterLognotes(bool iValue) override { WriteField(fFilterLognotes, iValue); }
  bool GetFilterNoExport() override { return ReadField(fFilterNoExport); }
  void SetFilterNoExport(bool iValue) override { WriteField(fFilterNoExport, iValue); }

protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;

private:
  struct TBlockInfo {
    IPlaylistPtr Playlist;
    bool HasUnscheduled = false;
  };
  using THourBlocks = std::map<int, TBlockInfo>;
  THourBlocks ReadHour(TDateTime iSlot, const IItemLookupPtr& iLookup);

  std::string fBackendURL, fBackendStation;
  std::shared_ptr<TNexusBackendSettings> fBackendSettings;
  bool fSplitBlocks = false;
  std::string fSplitBlocksKeyword;
  bool fErrorOnUnscheduled = false, fFilterLognotes = false, fFilterNoExport = false;
  std::map<std::string, THourBlocks> fPlaylistCache;  // by the hour's start
};

}  // namespace skarvel
