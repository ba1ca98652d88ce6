#pragma once
// An instance for the playlist file formats: its factory makes the real item
// kinds by class ID, playlists, and file items without touching any audio
// file (names a test lists fail), with settings, databases and attribute
// definitions a test fills. Free of the test framework, so that the fuzz
// target uses it too.
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "support/DatabaseDoubles.h"
#include "support/MemoryConfiguration.h"
#include "../Classes/TestInstance.h"
#include "Classes/lists/DatabaseList.h"
#include "Playlist/AdContainerPlaylistItem.h"
#include "Playlist/BreakPlaylistItem.h"
#include "Playlist/CommandPlaylistItem.h"
#include "Playlist/ContainerPlaylistItem.h"
#include "Playlist/ErrorPlaylistItem.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/ItemLookup.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/Playlist.h"
#include "Playlist/PlaylistFiles.h"
#include "Playlist/RegionContainerPlaylistItem.h"
#include "Playlist/SilencePlaylistItem.h"
#include "Playlist/StandardAttributes.h"
#include "Playlist/StreamPlaylistItem.h"

namespace skarvel::test {

class TFormatsTestFactory : public TFactoryRegistry, public virtual IPlaylistItemFileFactory {
 public:
  explicit TFormatsTestFactory(IInstanceData& iInstance) : fInstance(iInstance) {}

  struct TFileCall {
    std::string Filename;
    TFileImportTasks Tasks;
  };
  std::vector<TFileCall> FileCalls;
  std::set<std::string> FailingFiles;  // CreatePlaylistItemFromFile raises for these
  std::function<void()> OnFileCall;     // runs first in each CreatePlaylistItemFromFile
  // Runs on each file item made, to give it more of what tags would give.
  std::function<void(TFilePlaylistItem&)> OnFileItem;

  IInterfacePtr CreateObjectByClassID(const TGUID& iGUID, const std::string& iClassID) override {
    for (const IFactoryClassPtr& c : GetClasses(iGUID))
      if (c->GetClassID() == iClassID) return c->CreateInstance(fInstance);
    throw Exception("Invalid class ID: " + iClassID);
  }
  std::shared_ptr<IPlaylist> CreatePlaylist() override { return Named<IPlaylist>(IPlaylist::IID, "TPlaylist"); }
  std::shared_ptr<IPlaylist> CreateTemporaryPlaylist() override {
    return Named<IPlaylist>(IPlaylist::IID, "TTemporaryPlaylist");
  }
  bool IsPlaylistFile(const std::string&) override { return false; }
  IPlaylistItemPtr CreateBreakPlaylistItem() override { return Item("Break"); }
  IPlaylistItemPtr CreateCommandPlaylistItem() override { return Item("Command"); }
  IContainerPlaylistItemPtr CreateContainerPlaylistItem() override {
    return Named<IContainerPlaylistItem>(IPlaylistItem::IID, "Container");
  }
  IPlaylistItemPtr CreateRegionContainerPlaylistItem() override { return Item("RegionContainer"); }
  IPlaylistItemPtr CreateAdContainerPlaylistItem() override { return Item("AdContainer"); }
  IPlaylistItemPtr CreateDummyPlaylistItem() override { return Item("Dummy"); }
  IPlaylistItemPtr CreateSilencePlaylistItem() override { return Item("Silence"); }
  IPlaylistItemPtr CreateStreamPlaylistItem() override { return Item("Stream"); }

  // A file item titled with the bare name, as tags would give it.
  IPlaylistItemPtr CreatePlaylistItemFromFile(const std::string& iFilename, TFileImportTasks iTasks) override {
    if (OnFileCall) OnFileCall();
    {
      // Long lists are read ahead on several threads.
      std::lock_guard<std::mutex> lock(fFileCallsMutex);
      FileCalls.push_back({iFilename, iTasks});
    }
    if (iFilename.empty()) throw Exception("No file name");
    if (FailingFiles.count(iFilename)) throw Exception("Cannot open file: " + iFilename);
    auto item = CreateInstanceObject<TFilePlaylistItem>(fInstance);
    item->SetFilename(iFilename);
    const size_t slash = iFilename.find_last_of('/');
    item->SetTitle(slash == std::string::npos ? iFilename : iFilename.substr(slash + 1));
    if (OnFileItem) OnFileItem(*item);
    return item;
  }

 private:
  template <class I>
  std::shared_ptr<I> Named(const TGUID& iGUID, const std::string& iClassID) {
    auto result = std::dynamic_pointer_cast<I>(CreateObjectByClassID(iGUID, iClassID));
    if (!result) throw EIntfCastError("Interface not supported");
    return result;
  }
  IPlaylistItemPtr Item(const std::string& iClassID) { return Named<IPlaylistItem>(IPlaylistItem::IID, iClassID); }

  IInstanceData& fInstance;
  std::mutex fFileCallsMutex;
};

class TFormatsTestInstance : public TTestInstance {
 public:
  TFormatsTestInstance() {
    RegisterPlaylistClasses(fFactory);
    fFactory.RegisterClass<TFilePlaylistItem>(IPlaylistItem::IID);
    fFactory.RegisterClass<TDummyPlaylistItem>(IPlaylistItem::IID);
    fFactory.RegisterClass<TBreakPlaylistItem>(IPlaylistItem::IID);
    fFactory.RegisterClass<TCommandPlaylistItem>(IPlaylistItem::IID);
    fFactory.RegisterClass<TContainerPlaylistItem>(IPlaylistItem::IID);
    fFactory.RegisterClass<TRegionContainerPlaylistItem>(IPlaylistItem::IID);
    fFactory.RegisterClass<TAdContainerPlaylistItem>(IPlaylistItem::IID);
    fFactory.RegisterClass<TSilencePlaylistItem>(IPlaylistItem::IID);
    fFactory.RegisterClass<TStreamPlaylistItem>(IPlaylistItem::IID);
    fFactory.RegisterClass<TErrorPlaylistItem>(IPlaylistItem::IID);
    RegisterOwnPlaylistFormats(fFactory);
    ProvideUnowned<IFactory, IPlaylistItemFileFactory>(fFactory);
  }
  ~TFormatsTestInstance() override {
    // Instance-owned lists go before the instance they point to.
    GetServices().RemoveService(IDatabaseList::IID);
    GetServices().RemoveService(IStandardAttributeList::IID);
    Databases.reset();
    Attributes.reset();
  }

  TFormatsTestFactory& Formats() { return fFactory; }

  std::shared_ptr<TMemoryConfiguration> Config = Provide<IConfiguration>(std::make_shared<TMemoryConfiguration>());
  std::shared_ptr<TDatabaseList> Databases = Provide<IDatabaseList>(CreateInstanceObject<TDatabaseList>(*this, true));
  std::shared_ptr<TStandardAttributeList> Attributes =
      Provide<IStandardAttributeList>(CreateInstanceObject<TStandardAttributeList>(*this, true));

 private:
  TFormatsTestFactory fFactory{*this};
};

}  // namespace skarvel::test
