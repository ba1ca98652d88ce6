#pragma once
// TFilePlaylistItem: one audio file as a playable, cueable item. The file
// may be local, on a web or FTP server, on a database server ("dbserver:")
// or in memory ("ram:"). The item keeps a backup file (opened when the file
// fails), a cache file (preferred while it matches the file), a maximum age,
// the measured levels and optional in-memory data; it opens the file as file
// data or as an audio source, reads and writes its sidecar, and runs the
// automatic cue search and normalization of the audio engine.
#include "Playlist/CueableItem.h"
#include "Playlist/engine/AudioInterfaces.h"

namespace skarvel {

// Factory classes of file items answer this beside IFactoryClass.
class IFilePlaylistItemClass : public virtual IInterface {
 public:
  ~IFilePlaylistItemClass() override;
  virtual bool SupportsExtension(const std::string& iExtension) = 0;
};

// The four names a file item opens: file, backup, the one played now
// (file or cache) and cache.
struct TEffectiveFilenames {
  std::string Filename;
  std::string BackupFilename;
  std::string PlaybackFilename;
  std::string CacheFilename;
};

// The cache name when a cache file exists and matches the file (same
// modification time where both can be read, else the same size); otherwise
// the file name.
std::string ChoosePlaybackFilename(const std::string& iFilename, const std::string& iCacheFilename);

// A file item that went on air without a known duration takes the one its
// source plays (unless pioDontUpdateDuration keeps it).
class TFilePlaylistItem : public TCueablePlaylistItem, public virtual IFilePlaylistItem, public virtual INotifyItemStarted {
  SKARVEL_CLASS(TFilePlaylistItem, TCueablePlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  static bool SupportsExtension(const std::string&) { return true; }
  using TCueablePlaylistItem::TCueablePlaylistItem;

  // How long opening waits for file data still arriving (a download) before
  // it fails, on the clock.
  static constexpr int64_t FILE_DATA_TIMEOUT_MS = 60000;

  // IPlaylistItem
  TPlaylistItemCapabilities GetCapabilities() override;
  std::string GetSummary() override;
  void CheckMaxAge() override;
  IAudioSourcePtr BuildSource(TAudioPurpose iPurpose) override;
  void AutoSearchPositions(TCuePositionTypes iTypes) override;

  // IFilePlaylistItem
  std::string GetFilename() override;
  void SetFilename(const std::string& iValue) override;
  std::string GetBackupFilename() override;
  void SetBackupFilename(const std::string& iValue) override;
  std::string GetCacheFilename() override;
  void SetCacheFilename(const std::string& iValue) override;
  int GetMaxAge() override;
  void SetMaxAge(int iValue) override;
  std::string GetMaxAgeFilename() override;
  void SetMaxAgeFilename(const std::string& iValue) override;
  IFileDataPtr GetRAMFileData() override;
  void SetRAMFileData(const IFileDataPtr& iValue) override;
  double GetLevel(TLevelType iType) override;
  void SetLevel(TLevelType iType, double iValue) override;
  std::string GetFileTagData(const std::string& iTag) override;
  bool LoadSMD() override;
  void SaveSMD() override;
  IFileDataPtr CreateFileData(TAudioPurpose iPurpose) override;
  bool GetFileDate(TDateTime& oDate) override;
  void Normalize(TNormalizationMethod iMethod, const IProgressIndicatorPtr& iProgressIndicator) override;

  // INotifyItemStarted
  void ItemStarted(const IAudioSourcePtr& iSource) override;

  TEffectiveFilenames GetEffectiveFilenames();

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
  void DoLoadFromXML(const ISXMLNodePtr& iXML) override;
  void DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t iFilter) override;
  void DoLoad(const IPersistentObjectPtr& iSource) override;
  IPersistentObjectPtr DoSave(uint32_t iFilter) override;
  void DoAssign(TSerializableObject& iSource, bool iCopy) override;
  IStringsPtr DoConsistencyCheck() override;
  void DoExpandVariables(bool& oChanged, TDateTime iTime) override;
  bool IsKnownStoredName(const std::string& iName) override;

  std::string fFilename;
  std::string fBackupFilename;
  std::string fCacheFilename;
  int32_t fMaxAge = 0;  // minutes; 0 = not checked
  std::string fMaxAgeFilename;
  TLevelsByType fLevels{};
  IFileDataPtr fRAMFileData;

 private:
  IFileDataPtr CreateFileDataForName(const std::string& iFilename, TAudioPurpose iPurpose);
  IAudioSourcePtr BuildSourceForName(const std::string& iFilename, TAudioPurpose iPurpose);
  void LogTryingBackup(const std::string& iFilename, const std::exception& iError, const std::string& iBackup);
  // The automatic cue search and normalization that opening asks for.
  void AfterOpened(TAudioPurpose iPurpose);
};
using TFilePlaylistItemPtr = std::shared_ptr<TFilePlaylistItem>;

// The factory adapter of file item classes: IFactoryClass and IFilePlaylistItemClass.
class TFilePlaylistItemClassAdapter : public TBaseFactoryClassAdapter, public virtual IFilePlaylistItemClass {
 public:
  explicit TFilePlaylistItemClassAdapter(const TClassInfo& iClass,
                                         bool (*iSupportsExtension)(const std::string&) = nullptr);
  void InitializeClass(IInstanceData& iInstance) override { fInner.InitializeClass(iInstance); }
  std::shared_ptr<IInterface> CreateInstance(IInstanceData& iInstance) override {
    return fInner.CreateInstance(iInstance);
  }
  bool SupportsExtension(const std::string& iExtension) override;

 private:
  TInstanceObjectFactoryClassAdapter fInner;
  bool (*fSupportsExtension)(const std::string&);
};

}  // namespace skarvel
