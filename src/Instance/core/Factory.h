#pragma once
// TFactory: the instance's one class factory. Modules enter their classes
// under interface GUIDs with a registration priority; everything else asks
// it for the classes of an interface, for objects of them and for the plain
// objects of the data model. The file-import settings, the creation of items
// from files and the audio creators are services of their own beside it
// (CreateFactoryServices).
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/core/Mutex.h"
#include "Playlist/FactoryImportSettings.h"

namespace skarvel {

class IInstanceData;

class TFactory final : public IFactory {
public:
  // Reads the SMD folder from the instance's configuration (none without one).
  explicit TFactory(IInstanceData& iInstance);
  static std::shared_ptr<TFactory> Create(IInstanceData& iInstance) { return std::make_shared<TFactory>(iInstance); }
  TFactory(const TFactory&) = delete;
  TFactory& operator=(const TFactory&) = delete;
  // The instance whose services complete the creators (file items, audio, import settings).
  IInstanceData& GetInstance() const { return fInstance; }

  // Registry
  void RegisterClass(const TGUID& iGUID, const IFactoryClassPtr& iClass, int iPriority) override;
  std::vector<IFactoryClassPtr> GetClasses(const TGUID& iGUID) override;
  IInterfacePtr CreateObject(const TGUID& iGUID, int iIndex) override;
  IInterfacePtr TryCreateObject(const TGUID& iGUID, int iIndex) override;
  IInterfacePtr CreateObjectByClassID(const TGUID& iGUID, const std::string& iClassID) override;

  // Plain objects
  std::shared_ptr<ISXMLDocument> CreateXMLDocument() override;
  std::shared_ptr<ISXMLDocument> CreateXMLDocumentFromString(const std::string& iString) override;
  std::shared_ptr<IStrings> CreateStrings() override;
  IPersistentNullPtr CreatePersistentNull() override;
  IPersistentNumberPtr CreatePersistentNumber(double iValue) override;
  IPersistentStringPtr CreatePersistentString(const std::string& iValue) override;
  IPersistentBooleanPtr CreatePersistentBoolean(bool iValue) override;
  IPersistentBooleanPtr CreatePersistentBoolean(const char*) = delete;
  IPersistentObjectPtr CreatePersistentObject() override;
  IPersistentArrayPtr CreatePersistentArray() override;

  // Lists and items: the classes registered for their interfaces under the
  // class IDs below; "Don't have any classes of this kind" or "Invalid class
  // ID: %s" until the playlist model registers them.
  std::shared_ptr<IPlaylist> CreatePlaylist() override;
  std::shared_ptr<IPlaylist> CreateTemporaryPlaylist() override;
  std::shared_ptr<IMultiPlaylist> CreateMultiPlaylist() override;
  std::shared_ptr<IActionList> CreateActionList() override;
  std::shared_ptr<IPlaylistItem> CreateBreakPlaylistItem() override;
  std::shared_ptr<IPlaylistItem> CreateCommandPlaylistItem() override;
  std::shared_ptr<IContainerPlaylistItem> CreateContainerPlaylistItem() override;
  std::shared_ptr<IPlaylistItem> CreateRegionContainerPlaylistItem() override;
  std::shared_ptr<IPlaylistItem> CreateAdContainerPlaylistItem() override;
  std::shared_ptr<IPlaylistItem> CreateAdRegionContainerPlaylistItem() override;
  std::shared_ptr<IPlaylistItem> CreateNewsContainerPlaylistItem() override;
  std::shared_ptr<IPlaylistItem> CreateDummyPlaylistItem() override;
  std::shared_ptr<IPlaylistItem> CreateSilencePlaylistItem() override;
  std::shared_ptr<IPlaylistItem> CreateStreamPlaylistItem() override;
  // Not an IFactory operation: for the code that turns playlist files into items.
  std::shared_ptr<IPlaylistItem> CreateEmbeddedPlaylistPlaylistItem();

  // Extensions and the SMD folder
  void RegisterAudioFileExtension(const std::string& iExtension) override;
  std::shared_ptr<IStrings> GetAudioFileExtensions() override;
  bool IsAudioFile(const std::string& iFilename) override;
  bool IsPlaylistFile(const std::string& iFilename) override;
  std::string GetSMDFolder() override;
  void SetSMDFolder(const std::string& iValue) override;

  // Class IDs under which the named creators look for their classes.
  static constexpr const char* PLAYLIST_CLASS_ID = "TPlaylist";
  static constexpr const char* TEMPORARY_PLAYLIST_CLASS_ID = "TTemporaryPlaylist";
  static constexpr const char* MULTI_PLAYLIST_CLASS_ID = "TMultiPlaylist";
  static constexpr const char* ACTION_LIST_CLASS_ID = "TActionList";

private:
  // One registered class with the priority it was registered with.
  struct TClassInfo {
    IFactoryClassPtr TheClass;
    int Priority;
  };
  using TClassList = std::vector<TClassInfo>;

  template <class I>
  std::shared_ptr<I> CreateNamed(const TGUID& iGUID, const std::string& iClassID);

  IMutexPtr fMutex;
  std::map<TGUID, TClassList> fClasses;
  IInstanceData& fInstance;
  std::string fSMDFolder;
  std::shared_ptr<IStrings> fPlaylistFileExtensions;
  std::shared_ptr<IStrings> fAudioFileExtensions;
};

// The instance-wide settings for turning files into items, read from the
// "FileImport", "FileImportTasks" and "AutoBackupCache" sections.
class TFileImportSettings final : public IFactoryImportSettings {
public:
  // Defaults without a configuration. Task switches that older versions kept
  // among the import options move into the tasks, and their keys are deleted.
  explicit TFileImportSettings(IInstanceData& iInstance);

  TFileImportOptions GetFileImportOptions() override;
  void SetFileImportOptions(TFileImportOptions iValue) override;
  TFileImportTasks GetDefaultImportTasks() override;
  void SetDefaultImportTasks(TFileImportTasks iValue) override;
  TPlaylistItemType GetDefaultItemType() override;
  void SetDefaultItemType(TPlaylistItemType iValue) override;
  TPlaylistItemType GetDefaultTrackCueDataItemType() override;
  void SetDefaultTrackCueDataItemType(TPlaylistItemType iValue) override;
  std::vector<TAutoBackupCacheConfig> GetAutoBackupCacheConfig() override;

private:
  std::mutex fMutex;
  TFileImportOptions fFileImportOptions;
  TFileImportTasks fDefaultImportTasks;
  TPlaylistItemType fDefaultItemType = pitUnknown;
  TPlaylistItemType fDefaultTrackCueDataItemType = pitUnknown;
  std::vector<TAutoBackupCacheConfig> fAutoBackupCacheConfig;
};

// Creates the factory and the services that share its roles and registers
// them with the instance: IFactory, IFactoryImportSettings, the creators of
// items from files (IPlaylistItemFileFactory, IFilePlaylistItemFactory) and
// the audio creators (IAudioCreators, IRecordAudioSourceFactory).
std::shared_ptr<TFactory> CreateFactoryServices(IInstanceData& iInstance);

}  // namespace skarvel
