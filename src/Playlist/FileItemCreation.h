#pragma once
// Turning a file name into a playlist item: the kind of item chosen by the
// file's type, and the import pipeline of audio files (database reverse
// lookup, names, metadata readers, markers in the name, artwork, loudness,
// automatic cue points, cue-sheet sidecars, backup and cache names).
#include <memory>
#include <string>
#include <vector>

#include "Playlist/FactoryImportSettings.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/PlaylistServices.h"

namespace skarvel {

class IInstanceData;

// A database that can find the library item of a file; databases without
// reverse lookup do not answer it.
class IReverseLookupDatabase : public virtual IInterface {
public:
  ~IReverseLookupDatabase() override = default;
  // nullptr when the database does not know the file.
  virtual IPlaylistItemPtr ReverseLookup(const std::string& iFilename) = 0;
};

// The instance-wide settings the pipeline reads, taken from the import settings once per call.
struct TFileItemCreationSettings {
  TFileImportOptions Options;
  std::vector<TAutoBackupCacheConfig> AutoBackupCache;
};

// A flag of the thread it lives on, raised while it lives; scopes nest.
template <typename Tag>
class TThreadFlagScope {
 public:
  TThreadFlagScope() : fWasActive(sActive) { sActive = true; }
  ~TThreadFlagScope() { sActive = fWasActive; }
  TThreadFlagScope(const TThreadFlagScope&) = delete;
  TThreadFlagScope& operator=(const TThreadFlagScope&) = delete;
  static bool Active() { return sActive; }

 private:
  static inline thread_local bool sActive = false;
  bool fWasActive;
};

// While one lives on a thread, file items made there for a file on a web or
// FTP server read its details from the server (a user's single insert, on a
// worker of its own); elsewhere, as while a list loads, such items are made
// from the address alone and the server is asked when the item plays.
using TReadServerDetailsScope = TThreadFlagScope<struct TReadServerDetailsFlag>;

// While one lives on a thread, the metadata readers there keep what they
// find wrong with a file out of the log: for a second look at files whose
// items were made, and told about, before (the playlist's reading of
// missing durations). The prebuffer and the item's turn tell it too.
using TQuietFileProblemsScope = TThreadFlagScope<struct TQuietFileProblemsFlag>;

IFilePlaylistItemPtr CreateFilePlaylistItemWithDefaultType(IInstanceData& iInstance,
                                                           const TFileItemCreationSettings& iSettings,
                                                           const std::string& iFilename, TFileImportTasks iTasks,
                                                           TPlaylistItemType iDefaultItemType);
// A cartwall page item for the page file, titled with the page's caption when it has one.
IPlaylistItemPtr CreateCartwallPageItem(IInstanceData& iInstance, const std::string& iFilename);
// ".TXT" a text note, ".SCP" a cartwall page, playlist files an embedded playlist, anything else the audio pipeline.
// A damaged playlist file raises EDamagedPlaylistFile, its Item the embedded playlist of what could be read.
IPlaylistItemPtr CreatePlaylistItemFromFileWithDefaultType(IInstanceData& iInstance,
                                                           const TFileItemCreationSettings& iSettings,
                                                           const std::string& iFilename, TFileImportTasks iTasks,
                                                           TPlaylistItemType iDefaultItemType,
                                                           const IItemLookupPtr& iLookup);
// A dummy item from a text note: "#TITLE", "#ARTIST" and "#DURATION" lines
// set those fields, the other lines become the comment.
IPlaylistItemPtr CreateTextNoteItem(IInstanceData& iInstance, const std::string& iFilename);

// A new hook container; with iItems, its playlist holds copies of them.
std::shared_ptr<IHookContainerPlaylistItem> CreateHookContainer(IInstanceData& iInstance, const IPlaylistPtr& iItems);
// An item of the class the element names (legacy names translated), loaded
// from it; "Unknown class: %s" when no item class has that ID.
IPlaylistItemPtr CreatePlaylistItemFromXML(IInstanceData& iInstance, const ISXMLNodePtr& iNode);
IPlaylistItemPtr CreatePlaylistItemFromXMLString(IInstanceData& iInstance, const std::string& iXML);
// "Invalid playlist item class: %s" when no item class supports the stored "Class".
IPlaylistItemPtr CreatePlaylistItemFromStoredObject(IInstanceData& iInstance, const IPersistentObjectPtr& iValue);

// The creators above with the instance's import settings: the instance's
// IPlaylistItemFileFactory and IFilePlaylistItemFactory.
class TFileItemFactory final : public IPlaylistItemFileFactory, public IFilePlaylistItemFactory {
public:
  TFileItemFactory(IInstanceData& iInstance, IFactoryImportSettingsPtr iSettings);

  // With the settings' default item type.
  IPlaylistItemPtr CreatePlaylistItemFromFile(const std::string& iFilename, TFileImportTasks iTasks) override;
  IPlaylistItemPtr CreatePlaylistItemFromFileEx(const std::string& iFilename, TFileImportTasks iTasks,
                                                const IItemLookupPtr& iLookup);
  IPlaylistItemPtr CreatePlaylistItemFromFileWithDefaultType(const std::string& iFilename, TFileImportTasks iTasks,
                                                             TPlaylistItemType iDefaultItemType,
                                                             const IItemLookupPtr& iLookup) override;
  IFilePlaylistItemPtr CreateFilePlaylistItem(const std::string& iFilename, TFileImportTasks iTasks) override;
  IFilePlaylistItemPtr CreateFilePlaylistItemWithDefaultType(const std::string& iFilename, TFileImportTasks iTasks,
                                                             TPlaylistItemType iDefaultItemType);
  IPlaylistItemPtr CreatePlaylistItemFromXML(const ISXMLNodePtr& iNode);
  IPlaylistItemPtr CreatePlaylistItemFromXMLString(const std::string& iXML);
  IPlaylistItemPtr CreatePlaylistItemFromPersistentObject(const IPersistentObjectPtr& iValue);
  std::shared_ptr<IHookContainerPlaylistItem> CreateHookContainer(const IPlaylistPtr& iItems);
  // A new playlist loaded from the file.
  IPlaylistPtr CreatePlaylistFromFile(const std::string& iFilename);

private:
  TFileItemCreationSettings Settings();

  IInstanceData& fInstance;
  IFactoryImportSettingsPtr fSettings;
};

}  // namespace skarvel
