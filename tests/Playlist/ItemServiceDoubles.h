/*
 * Stands in for the services behind file items and containers, so tests can decide what opens, how
 * long it lasts and what fails. An item asks the instance for its factory or file manager; the
 * double notes the request, consults fields the test has set, and returns an object or raises.
 * Created sources collect in the factory's Sources, file requests in the manager's Calls.
 * ItemsTestBaseOn wires a handler and class registrations into the factory, and takes the instance
 * type as a parameter so that richer instances can reuse the same setup.
 */
#pragma once
// What file items and containers ask of the instance, as doubles that record
// their calls: a factory that also makes audio sources, metadata handlers and
// the objects a test registers, a file manager over in-memory data, and an
// instance with settings, region mapping and repository items.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>

#include "support/MemoryConfiguration.h"
#include "FileDataDoubles.h"
#include "PlaylistFixtures.h"
#include "Playlist/BaseAudioSource.h"
#include "Playlist/FileData.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/MultiPlaylist.h"
#include "Classes/lists/DatabaseList.h"

namespace skarvel::test {

// A source over what it was built from; "opening" fails for names a test lists.
class TRecordingAudioSource : public TBaseAudioSource, public virtual IMultiAudioSource {
  SKARVEL_CLASS(TRecordingAudioSource, TBaseAudioSource)
 public:
  explicit TRecordingAudioSource(IInstanceData& iInstance) : TBaseAudioSource(iInstance, nullptr) {}
  TTimeValue GetDuration() override { return Duration; }
  bool IsCueable() override { return true; }
  TTimeValue FindPreviousOffset(TTimeValue, TTimeValue) override { return 0; }
  TTimeValue FindNextOffset(TTimeValue, TTimeValue) override { return 0; }
  TTimeValue GetItemOffset(int) override { return 0; }
  void SyncPlaylist(const IMultiPlaylistPtr&) override {}
  TTimeValue Duration = 0;
  std::string Filename;  // CreateFileAudioSource
  IFileDataPtr Data;     // CreateFileDataAudioSource
  IMultiPlaylistPtr List;  // CreateMultiAudioSource
  TSetOfByte Regions;
  bool Failsafe = false;
  TAudioPurpose Purpose = apOther;
  std::string URL;  // CreateNetworkStreamAudioSource
  TTimeValue Delay = 0, FadeIn = 0, SilenceDetection = 0;
  int Timeout = 0;
  IAudioSourcePtr Slave;  // CreateSlaveAudioSource, with Duration
  bool DisableLoggingAndActions = false;
};

class TRecordingMetadataHandler : public TUpdateObject, public virtual IMetadataHandler {
  SKARVEL_CLASS(TRecordingMetadataHandler, TUpdateObject)
 public:
  using TUpdateObject::TUpdateObject;
  // The sets arrive holding what is wanted and leave holding what is still missing. With parts A
  // and B requested and A in Found, B remains; with Found empty, both remain. No metadata is
  // written to an item.
  void ReadSMDEx(TMetadataParts& ioParts, TCuePositionTypes& ioMarkers) override {
    for (auto part : Found) ioParts.Exclude(part);
    for (auto marker : FoundMarkers) ioMarkers.Exclude(marker);
  }
  void SetItem(const IFilePlaylistItemPtr&) override {}
  void WriteSMD() override { ++Writes; }
  void WriteCustomTag() override {}
  // Echoes the request so a test can see which tag was asked for: "Artist" gives "tag:Artist".
  std::string GetTagData(const std::string& iTag) override { return "tag:" + iTag; }
  TMetadataParts Found;
  TCuePositionTypes FoundMarkers;
  int Writes = 0;
};

class TItemsTestFactory : public TPlaylistTestFactory, public virtual IAudioSourceFactory {
 public:
  using TPlaylistTestFactory::TPlaylistTestFactory;

  // Objects by interface, made by the test's creators.
  std::map<TGUID, std::function<IInterfacePtr()>> Objects;
  std::set<std::string> FailingFiles;  // CreateFileAudioSource and streams raise for these
  // Must always hold a callable, since it is called without a check whenever a source is made. The
  // answer is copied into the source, so replacing the function does not alter existing sources.
  std::function<TTimeValue(const IPlaylistItemPtr&)> DurationOf = [](const IPlaylistItemPtr&) { return 0.0; };
  // One handler is shared by whatever items ask, so its Writes counter adds up across them. It is
  // null until the fixture sets it.
  std::shared_ptr<TRecordingMetadataHandler> Handler;
  // In creation order. The shared pointers keep each source alive after its user drops it, so
  // tests can still inspect it.
  std::vector<std::shared_ptr<TRecordingAudioSource>> Sources;
  std::function<IContainerPlaylistItemPtr()> MakeContainer;
  std::function<IMultiPlaylistPtr()> MakeMultiPlaylist;

  IInterfacePtr CreateObject(const TGUID& iGUID, int iIndex) override {
    // Anything the creators do not deliver counts as unsupported, whether the interface is not
    // registered or its creator returned null.
    if (auto object = TryCreateObject(iGUID, iIndex)) return object;
    throw EIntfCastError("Interface not supported");
  }
  IInterfacePtr TryCreateObject(const TGUID& iGUID, int) override {
    auto it = Objects.find(iGUID);
    return it == Objects.end() ? nullptr : it->second();
  }
  IContainerPlaylistItemPtr CreateContainerPlaylistItem() override {
    // The fixture leaves MakeContainer empty, so a test that needs new containers has to set it
    // first.
    if (!MakeContainer) throw EIntfCastError("Interface not supported");
    return MakeContainer();
  }
  std::shared_ptr<IMultiPlaylist> CreateMultiPlaylist() override {
    if (!MakeMultiPlaylist) throw EIntfCastError("Interface not supported");
    return MakeMultiPlaylist();
  }

  IMetadataHandlerPtr CreateMetadataHandler(const IPlaylistItemPtr&) override { return Handler; }
  IAudioSourcePtr CreateFileAudioSource(const IPlaylistItemPtr& iItem, const std::string& iFilename) override {
    // Raised before a source exists, so a failed open leaves no entry in Sources.
    if (FailingFiles.count(iFilename)) throw Exception("cannot open " + iFilename);
    auto source = NewSource(iItem);
    source->Filename = iFilename;
    return source;
  }
  // Does not consult FailingFiles; neither do the multi and slave variants, so those cannot be
  // made to fail this way.
  IAudioSourcePtr CreateFileDataAudioSource(const IPlaylistItemPtr& iItem, const IFileDataPtr& iData) override {
    auto source = NewSource(iItem);
    source->Data = iData;
    return source;
  }
  IAudioSourcePtr CreateMultiAudioSource(const IPlaylistItemPtr& iItem, const IMultiPlaylistPtr& iList,
                                         const TOrdinalSet& iRegions, TAudioPurpose iPurpose,
                                         bool iFailsafe) override {
    auto source = NewSource(iItem);
    source->List = iList;
    source->Regions = iRegions;
    source->Purpose = iPurpose;
    source->Failsafe = iFailsafe;
    return source;
  }
  IAudioSourcePtr CreateNetworkStreamAudioSource(const IPlaylistItemPtr& iItem, const std::string& iURL,
                                                 TTimeValue iDelay, TTimeValue iFadeIn, int iTimeout,
                                                 TTimeValue iSilenceDetection) override {
    // The same set holds URLs as well as file names, but here the message does not include the
    // name.
    if (FailingFiles.count(iURL)) throw Exception("Stream not available");
    auto source = NewSource(iItem);
    source->URL = iURL;
    source->Delay = iDelay;
    source->FadeIn = iFadeIn;
    source->Timeout = iTimeout;
    source->SilenceDetection = iSilenceDetection;
    return source;
  }
  IAudioSourcePtr CreateSlaveAudioSource(const IPlaylistItemPtr& iItem, const IAudioSourcePtr& iSlave,
                                         TTimeValue iDuration, bool iDisableLoggingAndActions) override {
    auto source = NewSource(iItem);
    source->Slave = iSlave;
    // Replaces the duration NewSource has just taken from DurationOf: with DurationOf answering 10
    // and iDuration 4, the source reports 4.
    source->Duration = iDuration;
    source->DisableLoggingAndActions = iDisableLoggingAndActions;
    return source;
  }

 private:
  std::shared_ptr<TRecordingAudioSource> NewSource(const IPlaylistItemPtr& iItem) {
    auto source = CreateInstanceObject<TRecordingAudioSource>(fInstance);
    source->Duration = DurationOf(iItem);
    Sources.push_back(source);
    return source;
  }
};

class TMemoryFileManager : public TUpdateObject, public virtual IFileManager {
  SKARVEL_CLASS(TMemoryFileManager, TUpdateObject)
 public:
  explicit TMemoryFileManager(IInstanceData& iInstance) : TUpdateObject(iInstance), fInstance(iInstance) {}
  struct TCall {
    std::string Filename;
    TAudioPurpose Purpose;
    bool Monitor;
  };
  // This flag is only stored and reported. CreateFileDataForFile works the same whether it is set
  // or not, so callers have to ask GetEnabled themselves.
  bool Enabled = true;
  std::map<std::string, std::vector<uint8_t>> Files;  // anything else fails to open
  std::map<std::string, IFileDataPtr> Stores;          // handed out as they are
  std::vector<TCall> Calls;
  bool GetEnabled() override { return Enabled; }
  void SetEnabled(bool iValue) override { Enabled = iValue; }
  TFileManagementOptions GetOptions() override { return {}; }
  void SetOptions(TFileManagementOptions) override {}
  int GetMemoryFileLimit() override { return 0; }
  void SetMemoryFileLimit(int) override {}
  IFileDataPtr CreateFileDataForFile(const std::string& iFilename, TAudioPurpose iPurpose, bool iMonitor) override {
    // Logged before the lookup, so requests that end in an exception are recorded as well.
    Calls.push_back({iFilename, iPurpose, iMonitor});
    // Stores takes precedence when a name is in both maps, and repeated requests get the same
    // object. An entry in Files is passed to MemoryFileData anew for each request.
    if (auto store = Stores.find(iFilename); store != Stores.end()) return store->second;
    auto it = Files.find(iFilename);
    if (it == Files.end()) throw Exception("File not found: " + iFilename);
    return MemoryFileData(fInstance, it->second);
  }

 private:
  IInstanceData& fInstance;
};

class TItemsTestInstance : public TTestInstance {
 public:
  using TFactoryType = TItemsTestFactory;
  // Runs after all members are initialised, so fFactory exists when it is provided although it is
  // declared last. It is a member and stays owned by the instance.
  TItemsTestInstance() { ProvideUnowned<IFactory, IAudioSourceFactory>(fFactory); }
  TItemsTestFactory& ItemsFactory() { return fFactory; }
  TInstanceRegionMapping GetRegionMapping() override { return RegionMapping; }
  int GetActiveRegionCount() override { return ActiveRegions; }
  std::shared_ptr<IPlaylistItem> GetRepositoryItem(TRepositoryItem iItem) override {
    auto it = Repository.find(iItem);
    // An item the test has not put into Repository is answered with null, not with an exception.
    return it == Repository.end() ? nullptr : it->second;
  }

  // Provide registers the object under the interface and returns it with its concrete type, which
  // lets tests reach the double's own members.
  std::shared_ptr<TMemoryConfiguration> Config = Provide<IConfiguration>(std::make_shared<TMemoryConfiguration>());
  std::shared_ptr<TMemoryFileManager> FileManager =
      Provide<IFileManager>(CreateInstanceObject<TMemoryFileManager>(*this));
  std::shared_ptr<TDatabaseList> Databases = Provide<IDatabaseList>(CreateInstanceObject<TDatabaseList>(*this, true));
  // The qualified call fetches the base class's mapping as the starting value. Unqualified, it
  // would reach the override above, which reads this very member before it is initialised.
  TInstanceRegionMapping RegionMapping = TTestInstance::GetRegionMapping();
  std::atomic<int> ActiveRegions{1};  // tests change it while dispatch threads read it
  std::map<TRepositoryItem, IPlaylistItemPtr> Repository;

 private:
  TItemsTestFactory fFactory{*this};
};

// An instance with these doubles on a virtual clock at 09:00, and real file
// items to lay out; TInstance names the factory it hands out in TFactoryType.
template <class TInstance>
class ItemsTestBaseOn : public ::testing::Test {
 protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>(At(9, 0));
  TClockScope fScope{fClock};
  TInstance fInstance;
  // Refers to the factory inside fInstance, so it must be declared after it. The type comes from
  // TInstance, which gives tests the richer factory's members without a cast.
  typename TInstance::TFactoryType& fFactory = fInstance.ItemsFactory();

  ItemsTestBaseOn() {
    RegisterPlaylistClasses(fFactory);
    RegisterMultiPlaylistClass(fFactory);
    // The template keyword is required because the factory's type depends on TInstance; without it
    // the angle bracket would be parsed as less-than.
    fFactory.template RegisterClass<TFilePlaylistItem>(IPlaylistItem::IID);
    fFactory.template RegisterClass<TTestPlayableItem>(IPlaylistItem::IID);
    fFactory.template RegisterClass<TDummyPlaylistItem>(IPlaylistItem::IID);
    fFactory.Handler = CreateInstanceObject<TRecordingMetadataHandler>(fInstance);
    // Makes a new list per request. Capturing the fixture works because the factory holding this
    // function lives inside fInstance, a member of the same fixture.
    fFactory.MakeMultiPlaylist = [this] { return CreateInstanceObject<TMultiPlaylist>(fInstance); };
  }
  // A file item of the duration whose title is also its file name.
  TFilePlaylistItemPtr File(double iDuration, const std::string& iTitle = "song") {
    auto item = CreateInstanceObject<TFilePlaylistItem>(fInstance);
    item->SetTitle(iTitle);
    item->SetFilename(iTitle);
    item->SetDuration(iDuration);
    return item;
  }
  // Returns copies of the entries logged so far, in log order; later warnings need another call.
  std::vector<TLogEntry> Warnings() {
    std::vector<TLogEntry> result;
    for (auto& e : fInstance.Log().Entries())
      if (e.Category == lcWarning) result.push_back(e);
    return result;
  }
};
using ItemsTestBase = ItemsTestBaseOn<TItemsTestInstance>;

}  // namespace skarvel::test
