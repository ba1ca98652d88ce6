#pragma once
// The class factory as the foundation sees it: registered classes per
// interface GUID, highest priority first. The instance core owns one.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/objects/ClassConfig.h"
#include "Classes/core/Exceptions.h"
#include "Classes/objects/PersistentStorageInterface.h"

namespace skarvel {

class ISXMLDocument;
class IStrings;
// Playlist-model interfaces that the named creators hand out.
class IPlaylist;
class IMultiPlaylist;
class IActionList;
class IPlaylistItem;
class IContainerPlaylistItem;

class IFactory : public virtual IInterface {
public:
  static constexpr TGUID IID = "{A541E681-9795-469C-8303-E40C637A923E}"_guid;

  // A snapshot of the classes registered for the interface, preferred first.
  virtual std::vector<IFactoryClassPtr> GetClasses(const TGUID& iGUID) = 0;
  virtual std::shared_ptr<ISXMLDocument> CreateXMLDocument() = 0;
  virtual std::shared_ptr<IStrings> CreateStrings() = 0;

  // The operations below belong to the instance's factory. Their defaults
  // raise EIntfCastError, so that a bare registry (tests, benchmarks) need
  // not answer them.

  // Initializes the class for the instance, then enters it after every class
  // of equal or higher registration priority.
  virtual void RegisterClass(const TGUID& iGUID, const IFactoryClassPtr& iClass, int iPriority) {
    Unsupported("RegisterClass", iGUID, iClass, iPriority);
  }
  // An object of the class at iIndex (0 = preferred).
  virtual IInterfacePtr CreateObject(const TGUID& iGUID, int iIndex) { Unsupported("CreateObject", iGUID, iIndex); }
  // As CreateObject, but empty when nothing is registered under the GUID.
  virtual IInterfacePtr TryCreateObject(const TGUID& iGUID, int iIndex) {
    Unsupported("TryCreateObject", iGUID, iIndex);
  }
  // An object of the first class whose ClassID is exactly iClassID.
  virtual IInterfacePtr CreateObjectByClassID(const TGUID& iGUID, const std::string& iClassID) {
    Unsupported("CreateObjectByClassID", iGUID, iClassID);
  }
  virtual std::shared_ptr<ISXMLDocument> CreateXMLDocumentFromString(const std::string& iString) {
    Unsupported("CreateXMLDocumentFromString", iString);
  }

  virtual IPersistentNullPtr CreatePersistentNull() { Unsupported("CreatePersistentNull"); }
  virtual IPersistentNumberPtr CreatePersistentNumber(double iValue) { Unsupported("CreatePersistentNumber", iValue); }
  virtual IPersistentStringPtr CreatePersistentString(const std::string& iValue) {
    Unsupported("CreatePersistentString", iValue);
  }
  virtual IPersistentBooleanPtr CreatePersistentBoolean(bool iValue) { Unsupported("CreatePersistentBoolean", iValue); }
  IPersistentBooleanPtr CreatePersistentBoolean(const char*) = delete;  // would silently become true
  virtual IPersistentObjectPtr CreatePersistentObject() { Unsupported("CreatePersistentObject"); }
  virtual IPersistentArrayPtr CreatePersistentArray() { Unsupported("CreatePersistentArray"); }

  // Audio and playlist file extensions, kept without dots, in lower case.
  virtual void RegisterAudioFileExtension(const std::string& iExtension) {
    Unsupported("RegisterAudioFileExtension", iExtension);
  }
  // A copy of the audio extensions.
  virtual std::shared_ptr<IStrings> GetAudioFileExtensions() { Unsupported("GetAudioFileExtensions"); }
  // A registered audio extension, and a file name that does not begin with ".".
  virtual bool IsAudioFile(const std::string& iFilename) { Unsupported("IsAudioFile", iFilename); }
  // An extension of a registered playlist importer.
  virtual bool IsPlaylistFile(const std::string& iFilename) { Unsupported("IsPlaylistFile", iFilename); }
  // The central folder for SMD sidecar files; empty when none.
  virtual std::string GetSMDFolder() { Unsupported("GetSMDFolder"); }
  virtual void SetSMDFolder(const std::string& iValue) { Unsupported("SetSMDFolder", iValue); }

  // New, empty lists of the instance that do not own their items.
  virtual std::shared_ptr<IPlaylist> CreatePlaylist() { Unsupported("CreatePlaylist"); }
  virtual std::shared_ptr<IPlaylist> CreateTemporaryPlaylist() { Unsupported("CreateTemporaryPlaylist"); }
  virtual std::shared_ptr<IMultiPlaylist> CreateMultiPlaylist() { Unsupported("CreateMultiPlaylist"); }
  virtual std::shared_ptr<IActionList> CreateActionList() { Unsupported("CreateActionList"); }
  // New items of the named kinds.
  virtual std::shared_ptr<IPlaylistItem> CreateBreakPlaylistItem() { Unsupported("CreateBreakPlaylistItem"); }
  virtual std::shared_ptr<IPlaylistItem> CreateCommandPlaylistItem() { Unsupported("CreateCommandPlaylistItem"); }
  virtual std::shared_ptr<IContainerPlaylistItem> CreateContainerPlaylistItem() {
    Unsupported("CreateContainerPlaylistItem");
  }
  virtual std::shared_ptr<IPlaylistItem> CreateRegionContainerPlaylistItem() {
    Unsupported("CreateRegionContainerPlaylistItem");
  }
  virtual std::shared_ptr<IPlaylistItem> CreateAdContainerPlaylistItem() {
    Unsupported("CreateAdContainerPlaylistItem");
  }
  virtual std::shared_ptr<IPlaylistItem> CreateAdRegionContainerPlaylistItem() {
    Unsupported("CreateAdRegionContainerPlaylistItem");
  }
  virtual std::shared_ptr<IPlaylistItem> CreateNewsContainerPlaylistItem() {
    Unsupported("CreateNewsContainerPlaylistItem");
  }
  virtual std::shared_ptr<IPlaylistItem> CreateDummyPlaylistItem() { Unsupported("CreateDummyPlaylistItem"); }
  virtual std::shared_ptr<IPlaylistItem> CreateSilencePlaylistItem() { Unsupported("CreateSilencePlaylistItem"); }
  virtual std::shared_ptr<IPlaylistItem> CreateStreamPlaylistItem() { Unsupported("CreateStreamPlaylistItem"); }

private:
  template <class... A>
  [[noreturn]] static void Unsupported(const char* iOperation, const A&...) {
    throw EIntfCastError(std::string("Interface not supported: IFactory.") + iOperation);
  }
};

// The registry part of the factory: classes kept per interface GUID in
// descending priority; equal priorities keep their registration order.
class TFactoryRegistry : public IFactory {
public:
  void RegisterClass(const TGUID& iGUID, IFactoryClassPtr iClass);
  template <class T>
  void RegisterClass(const TGUID& iGUID) {
    RegisterClass(iGUID, std::make_shared<TInstanceObjectFactoryClassAdapter>(T::StaticClassInfo()));
  }
  std::vector<IFactoryClassPtr> GetClasses(const TGUID& iGUID) override;
  std::shared_ptr<ISXMLDocument> CreateXMLDocument() override;
  std::shared_ptr<IStrings> CreateStrings() override;

private:
  std::mutex fMutex;
  std::map<TGUID, std::vector<IFactoryClassPtr>> fClasses;
};

}  // namespace skarvel
