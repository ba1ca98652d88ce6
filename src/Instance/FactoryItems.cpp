// The factory's creators of items from files.
#include "Instance/Factory.h"
#include "Playlist/FileItemCreation.h"

namespace skarvel {

namespace {

// Collects the settings anew for each creation, so a change of the import options or of the cache
// configuration applies from the next file on.
TFileItemCreationSettings SettingsOf(TFactory& iFactory) {
  return {iFactory.GetFileImportOptions(), iFactory.GetAutoBackupCacheConfig()};
}

}  // namespace

IPlaylistItemPtr TFactory::CreatePlaylistItemFromFile(const std::string& iFilename, TFileImportTasks iTasks) {
  // A null lookup stands for a caller that has none; the default item type is added one step
  // further down.
  return CreatePlaylistItemFromFileEx(iFilename, iTasks, nullptr);
}

IPlaylistItemPtr TFactory::CreatePlaylistItemFromFileEx(const std::string& iFilename, TFileImportTasks iTasks,
                                                        const IItemLookupPtr& iLookup) {
  // The default type is read at the time of the call. Callers who need another type use the longer
  // form directly.
  return CreatePlaylistItemFromFileWithDefaultType(iFilename, iTasks, GetDefaultItemType(), iLookup);
}

IPlaylistItemPtr TFactory::CreatePlaylistItemFromFileWithDefaultType(const std::string& iFilename,
                                                                     TFileImportTasks iTasks,
                                                                     TPlaylistItemType iDefaultItemType,
                                                                     const IItemLookupPtr& iLookup) {
  // The namespace must be written out: inside the class the plain name finds this member first and
  // hides the free function of the same name, whose leading arguments are the instance and the
  // settings.
  return skarvel::CreatePlaylistItemFromFileWithDefaultType(fInstance, SettingsOf(*this), iFilename, iTasks,
                                                            iDefaultItemType, iLookup);
}

IFilePlaylistItemPtr TFactory::CreateFilePlaylistItem(const std::string& iFilename, TFileImportTasks iTasks) {
  return CreateFilePlaylistItemWithDefaultType(iFilename, iTasks, GetDefaultItemType());
}

IFilePlaylistItemPtr TFactory::CreateFilePlaylistItemWithDefaultType(const std::string& iFilename,
                                                                     TFileImportTasks iTasks,
                                                                     TPlaylistItemType iDefaultItemType) {
  return skarvel::CreateFilePlaylistItemWithDefaultType(fInstance, SettingsOf(*this), iFilename, iTasks,
                                                        iDefaultItemType);
}

IPlaylistItemPtr TFactory::CreatePlaylistItemFromXML(const ISXMLNodePtr& iNode) {
  return skarvel::CreatePlaylistItemFromXML(fInstance, iNode);
}

IPlaylistItemPtr TFactory::CreatePlaylistItemFromXMLString(const std::string& iXML) {
  return skarvel::CreatePlaylistItemFromXMLString(fInstance, iXML);
}

IPlaylistItemPtr TFactory::CreatePlaylistItemFromPersistentObject(const IPersistentObjectPtr& iValue) {
  return CreatePlaylistItemFromStoredObject(fInstance, iValue);
}

std::shared_ptr<IHookContainerPlaylistItem> TFactory::CreateHookContainer(const IPlaylistPtr& iItems) {
  return skarvel::CreateHookContainer(fInstance, iItems);
}

IPlaylistPtr TFactory::CreatePlaylistFromFile(const std::string& iFilename) {
  // The list is created empty and filled afterwards. If loading throws, the exception goes to the
  // caller and no half-filled list is returned.
  IPlaylistPtr playlist = CreatePlaylist();
  playlist->LoadFromFile(iFilename);
  return playlist;
}

}  // namespace skarvel
