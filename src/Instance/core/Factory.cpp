/*
 * Keeps the instance's registry of creatable classes, grouped by GUID and ordered by priority, and
 * builds objects from it by position or by class ID. The named Create methods for playlists and
 * items go through CreateNamed, which looks up the class ID and checks the interface of the
 * result. The same factory answers whether a file name is audio or a playlist, from extension
 * lists that grow as extensions and importers are registered. File-import settings live in a
 * separate object with its own lock, and CreateFactoryServices builds and registers these services
 * together.
 */
#include "Instance/core/Factory.h"

#include <algorithm>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/text/Tools.h"
#include "Playlist/Actions.h"
#include "Playlist/FileItemCreation.h"
#include "Playlist/FileStorageClass.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/StreamCreators.h"

namespace skarvel {

namespace {

constexpr const char* MAIN_CATEGORY = "Skarvel";
constexpr const char* FILE_IMPORT_SECTION = "FileImport";
constexpr const char* FILE_IMPORT_TASKS_SECTION = "FileImportTasks";
constexpr const char* OPTIONS_SECTION = "Options";
constexpr const char* AUTO_BACKUP_CACHE_SECTION = "AutoBackupCache";

// Used as it stands when the instance has no configuration, and otherwise handed to FromConfig as
// the default set.
const TFileImportOptions DEFAULT_FILE_IMPORT_OPTIONS = {fioImportComment,          fioImportTags,
                                                        fioTildeAsFadeOut,         fioStripWhitespace,
                                                        fioImportReplayGain,       fioReplayGainPreventClipping,
                                                        fioArtistTitleFromFilename};
// The migrated tasks below are absent here; an old switch that is on adds its task to a copy of
// this set.
const TFileImportTasks DEFAULT_IMPORT_TASKS = {fitSMD,   fitTags,    fitNativeTags,     fitDuration,
                                               fitTilde, fitAutoCue, fitDatabaseLookup, fitUnpackPlaylists};
// Tasks that older versions kept as switches among the import options.
constexpr TFileImportTask MIGRATED_TASKS[] = {fitLoudness, fitNormalize, fitAutoSaveSMD};

// The extension without its dot, in lower case; empty when there is none.
// Stored lists may hold names written on either kind of system.
std::string LowerExtension(const std::string& iFilename) {
  // "Song.MP3" gives ".MP3" and then "mp3". The test for an empty extension has to come before
  // substr(1), which throws on an empty string.
  const std::string extension = ExtractFileExtAnySeparator(iFilename);
  return extension.empty() ? extension : LowerCaseASCII(extension.substr(1));
}

std::shared_ptr<IStrings> CreateExtensionList() {
  auto result = TStringsAdapter::Create();
  // Importers' extensions are added in whatever case they come, while lookups use lower case, so
  // the comparison must ignore case.
  result->SetCaseSensitive(false);
  result->SetSorted(true);  // a sorted list ignores duplicates
  return result;
}

// Hands out new locks, for objects that are to be locked as one (IUpdateObject::SetSharedLock).
class TMutexClass final : public IFactoryClass {
public:
  std::string GetClassID() override { return "TMutex"; }
  std::string GetClassDescription() override { return "Lock"; }
  std::string GetClassTypeDescription() override { return {}; }
  std::string GetClassCategory() override { return {}; }
  int GetClassPriority() override { return 0; }
  std::string GetClassColor() override { return {}; }
  // The lock class answers to its own ID and has no older names to accept.
  bool SupportsClassID(const std::string& iID) override { return iID == GetClassID(); }
  void InitializeClass(IInstanceData&) override {}
  IInterfacePtr CreateInstance(IInstanceData&) override { return CreateMutex(); }
};

}  // namespace

TFactory::TFactory(IInstanceData& iInstance)
    : fMutex(CreateMutex()),
      fInstance(iInstance),
      fPlaylistFileExtensions(CreateExtensionList()),
      fAudioFileExtensions(CreateExtensionList()) {
  // Read once, at construction. Without a configuration the folder stays empty until SetSMDFolder
  // is called.
  if (const IConfigurationPtr config = fInstance.GetConfig())
    fSMDFolder = config->ReadString(MAIN_CATEGORY, OPTIONS_SECTION, "SMDFolder", "");
}

// Builds the factory, the import settings and the creators, and enters them in the instance's
// service registry. The order matters for the settings, which the item factory takes as an
// argument and so must exist before it.
std::shared_ptr<TFactory> CreateFactoryServices(IInstanceData& iInstance) {
  TServiceRegistry& services = iInstance.GetServices();
  auto factory = TFactory::Create(iInstance);
  services.RegisterService<IFactory>(factory);
  factory->RegisterClass(IMutex::IID, std::make_shared<TMutexClass>(), 0);
  auto settings = std::make_shared<TFileImportSettings>(iInstance);
  services.RegisterService<IFactoryImportSettings>(settings);
  // One object is registered under both item interfaces, so callers of either one share its state.
  // The audio creators below are registered twice in the same way.
  auto items = std::make_shared<TFileItemFactory>(iInstance, settings);
  services.RegisterService<IPlaylistItemFileFactory>(items);
  services.RegisterService<IFilePlaylistItemFactory>(items);
  auto audio = std::make_shared<TAudioCreators>(iInstance);
  services.RegisterService<IAudioCreators>(audio);
  services.RegisterService<IRecordAudioSourceFactory>(audio);
  return factory;
}

// ---------------------------------------------------------------- file-import settings

TFileImportSettings::TFileImportSettings(IInstanceData& iInstance)
    : fFileImportOptions(DEFAULT_FILE_IMPORT_OPTIONS), fDefaultImportTasks(DEFAULT_IMPORT_TASKS) {
  const IConfigurationPtr config = iInstance.GetConfig();
  // Without a configuration the values from the initializer list stand, and no backup cache
  // entries are read.
  if (!config) return;

  fFileImportOptions =
      TEnumSet<TFileImportOptions>::FromConfig(config, MAIN_CATEGORY, FILE_IMPORT_SECTION, DEFAULT_FILE_IMPORT_OPTIONS);

  // Old switches widen the default that FromConfig receives further down. With the old
  // fitNormalize switch on, for example, that default is the eight standard tasks plus
  // fitNormalize.
  TFileImportTasks tasks = DEFAULT_IMPORT_TASKS;
  for (TFileImportTask task : MIGRATED_TASKS) {
    const std::string key = TEnum<TFileImportTask>::ToKey(task);
    if (config->ReadOnOff(MAIN_CATEGORY, FILE_IMPORT_SECTION, key, false)) {
      tasks.Include(task);
      config->DeleteKey(MAIN_CATEGORY, FILE_IMPORT_SECTION, key);
    }
  }
  fDefaultImportTasks = TEnumSet<TFileImportTasks>::FromConfig(config, MAIN_CATEGORY, FILE_IMPORT_TASKS_SECTION, tasks);

  // Here and for the next setting, pitUnknown is the fallback given to FromKey for a text that
  // names no item type.
  fDefaultItemType = TEnum<TPlaylistItemType>::FromKey(
      config->ReadString(MAIN_CATEGORY, FILE_IMPORT_SECTION, "DefaultItemType", ""), pitUnknown);
  fDefaultTrackCueDataItemType = TEnum<TPlaylistItemType>::FromKey(
      config->ReadString(MAIN_CATEGORY, FILE_IMPORT_SECTION, "DefaultTrackCueDataItemType", ""), pitUnknown);

  const IStringsPtr items = config->ReadSectionValues(MAIN_CATEGORY, AUTO_BACKUP_CACHE_SECTION)->ReadList("Item");
  for (const std::string& item : items->ToStringArray()) {
    std::vector<std::string> parts = RegExSplit(";", item)->ToStringArray();
    // Padding to three parts makes the indexing below valid for short entries. "MP3;a" splits into
    // two parts and is stored as "mp3", "a" and an empty string; parts after the third are
    // ignored.
    parts.resize(std::max<size_t>(parts.size(), 3));
    fAutoBackupCacheConfig.push_back({LowerCaseASCII(parts[0]), parts[1], parts[2]});
  }
}

// The accessors from here on copy the value while holding fMutex, so a caller works on its own
// copy and does not see later changes.
TFileImportOptions TFileImportSettings::GetFileImportOptions() {
  std::lock_guard<std::mutex> lock(fMutex);
  return fFileImportOptions;
}

// Changes the value in memory; nothing is written to the configuration here or in the other
// setters.
void TFileImportSettings::SetFileImportOptions(TFileImportOptions iValue) {
  std::lock_guard<std::mutex> lock(fMutex);
  fFileImportOptions = iValue;
}

TFileImportTasks TFileImportSettings::GetDefaultImportTasks() {
  std::lock_guard<std::mutex> lock(fMutex);
  return fDefaultImportTasks;
}

void TFileImportSettings::SetDefaultImportTasks(TFileImportTasks iValue) {
  std::lock_guard<std::mutex> lock(fMutex);
  fDefaultImportTasks = iValue;
}

TPlaylistItemType TFileImportSettings::GetDefaultItemType() {
  std::lock_guard<std::mutex> lock(fMutex);
  return fDefaultItemType;
}

void TFileImportSettings::SetDefaultItemType(TPlaylistItemType iValue) {
  std::lock_guard<std::mutex> lock(fMutex);
  fDefaultItemType = iValue;
}

TPlaylistItemType TFileImportSettings::GetDefaultTrackCueDataItemType() {
  std::lock_guard<std::mutex> lock(fMutex);
  return fDefaultTrackCueDataItemType;
}

void TFileImportSettings::SetDefaultTrackCueDataItemType(TPlaylistItemType iValue) {
  std::lock_guard<std::mutex> lock(fMutex);
  fDefaultTrackCueDataItemType = iValue;
}

// Returns a copy of the whole list, so the caller can walk through it without holding the lock.
std::vector<TAutoBackupCacheConfig> TFileImportSettings::GetAutoBackupCacheConfig() {
  std::lock_guard<std::mutex> lock(fMutex);
  return fAutoBackupCacheConfig;
}

// ---------------------------------------------------------------- registry

void TFactory::RegisterClass(const TGUID& iGUID, const IFactoryClassPtr& iClass, int iPriority) {
  // A null class is refused at once, so the code that reads the registry can call its entries
  // without testing them.
  if (!iClass) throw EIntfCastError("Interface not supported");
  TMutexLocker lock(*fMutex);
  // Before the class is entered: a failing class leaves the registry as it was.
  iClass->InitializeClass(fInstance);
  TClassList& list = fClasses[iGUID];
  // Finds the first entry of strictly lower priority, which keeps the list in descending order and
  // equal priorities in order of registration. Adding a second 5 to 10, 5, 0 gives 10, 5, 5, 0
  // with the new one third. Index 0 in CreateObject is therefore the earliest class of the highest
  // priority. TClassInfo here pairs a class with its priority and is not the type returned by
  // StaticClassInfo.
  auto at = std::find_if(list.begin(), list.end(), [&](const TClassInfo& c) { return c.Priority < iPriority; });
  list.insert(at, TClassInfo{iClass, iPriority});

  // IsPlaylistFile draws on the list filled here. It looks names up without a dot, so importers
  // have to give their extensions in that form.
  if (iGUID == PLAYLIST_IMPORTER_GUID) {
    // An importer that cannot name its extensions stays registered without them.
    auto storage = std::dynamic_pointer_cast<IFileStorageClass>(iClass);
    if (!storage) throw EIntfCastError("Interface not supported");
    if (IStringsPtr extensions = storage->GetExtensions()) fPlaylistFileExtensions->AddStrings(extensions);
  }
}

// Gives a snapshot in priority order. The shared pointers keep the classes alive after the lock is
// released, and later registrations do not disturb a caller's loop.
std::vector<IFactoryClassPtr> TFactory::GetClasses(const TGUID& iGUID) {
  std::vector<IFactoryClassPtr> result;
  TMutexLocker lock(*fMutex);
  // Uses find, because operator[] would add an empty list for each unknown GUID that is asked for.
  auto it = fClasses.find(iGUID);
  if (it == fClasses.end()) return result;
  result.reserve(it->second.size());
  for (const TClassInfo& c : it->second) result.push_back(c.TheClass);
  return result;
}

// The classes are taken under the lock (GetClasses) and the objects built
// after it: a constructor takes locks of its own (items, playlists), and
// building under the factory's lock would order those locks after it while
// their owners call the factory while holding them.
static IInterfacePtr CreateFromClassAt(const std::vector<IFactoryClassPtr>& iClasses, int iIndex,
                                       IInstanceData& iInstance) {
  // The sign is tested first, since a negative index cast to size_t would become a huge one.
  if (iIndex < 0 || iIndex >= static_cast<int>(iClasses.size())) throw EArgumentOutOfRange("Argument out of range");
  return iClasses[static_cast<size_t>(iIndex)]->CreateInstance(iInstance);
}

IInterfacePtr TFactory::CreateObject(const TGUID& iGUID, int iIndex) {
  const auto classes = GetClasses(iGUID);
  if (classes.empty()) throw Exception("Don't have any classes of this kind");
  return CreateFromClassAt(classes, iIndex, fInstance);
}

// Returns null just for a GUID without classes. An index outside the list still throws, as it does
// in CreateObject.
IInterfacePtr TFactory::TryCreateObject(const TGUID& iGUID, int iIndex) {
  const auto classes = GetClasses(iGUID);
  if (classes.empty()) return nullptr;
  return CreateFromClassAt(classes, iIndex, fInstance);
}

// The comparison is case-sensitive. Should two classes share an ID, the one earlier in priority
// order is used.
IInterfacePtr TFactory::CreateObjectByClassID(const TGUID& iGUID, const std::string& iClassID) {
  const auto classes = GetClasses(iGUID);
  if (classes.empty()) throw Exception("Don't have any classes of this kind");
  // The exact ClassID only: other IDs are for reading stored objects.
  for (const IFactoryClassPtr& c : classes)
    if (c->GetClassID() == iClassID) return c->CreateInstance(fInstance);
  throw Exception("Invalid class ID: " + iClassID);
}

// ---------------------------------------------------------------- plain objects

std::shared_ptr<ISXMLDocument> TFactory::CreateXMLDocument() { return CreateXMLDoc(); }

std::shared_ptr<ISXMLDocument> TFactory::CreateXMLDocumentFromString(const std::string& iString) {
  return CreateXMLDocFromXML(iString);
}

std::shared_ptr<IStrings> TFactory::CreateStrings() { return TStringsAdapter::Create(); }

// The ::skarvel:: prefix is essential in these wrappers: inside the class the plain name finds the
// member itself, so a call without it would recurse or fail to compile.
IPersistentNullPtr TFactory::CreatePersistentNull() { return ::skarvel::CreatePersistentNull(); }

IPersistentNumberPtr TFactory::CreatePersistentNumber(double iValue) {
  return ::skarvel::CreatePersistentNumber(iValue);
}

IPersistentStringPtr TFactory::CreatePersistentString(const std::string& iValue) {
  return ::skarvel::CreatePersistentString(iValue);
}

IPersistentBooleanPtr TFactory::CreatePersistentBoolean(bool iValue) {
  return ::skarvel::CreatePersistentBoolean(iValue);
}

IPersistentObjectPtr TFactory::CreatePersistentObject() { return ::skarvel::CreatePersistentObject(); }

IPersistentArrayPtr TFactory::CreatePersistentArray() { return ::skarvel::CreatePersistentArray(); }

// ---------------------------------------------------------------- lists and items

template <class I>
std::shared_ptr<I> TFactory::CreateNamed(const TGUID& iGUID, const std::string& iClassID) {
  auto result = std::dynamic_pointer_cast<I>(CreateObjectByClassID(iGUID, iClassID));
  if (!result) throw EIntfCastError("Interface not supported");
  return result;
}

// Works once a class with this ID has been registered under IPlaylist::IID; before that the call
// throws. The same holds for the other methods built on CreateNamed.
std::shared_ptr<IPlaylist> TFactory::CreatePlaylist() {
  return CreateNamed<IPlaylist>(IPlaylist::IID, PLAYLIST_CLASS_ID);
}

// Shares the GUID with CreatePlaylist, so the class ID alone decides which kind of list is made.
std::shared_ptr<IPlaylist> TFactory::CreateTemporaryPlaylist() {
  return CreateNamed<IPlaylist>(IPlaylist::IID, TEMPORARY_PLAYLIST_CLASS_ID);
}

// Multi-playlists are registered under a GUID of their own, so a search under IPlaylist::IID is no
// substitute.
std::shared_ptr<IMultiPlaylist> TFactory::CreateMultiPlaylist() {
  return CreateNamed<IMultiPlaylist>(IMultiPlaylist::IID, MULTI_PLAYLIST_CLASS_ID);
}

std::shared_ptr<IActionList> TFactory::CreateActionList() {
  // Action lists are no factory registration: the factory makes them itself.
  return skarvel::CreateActionList(fInstance);
}

// The text in this and the following item methods must match the class's GetClassID exactly,
// including upper and lower case.
std::shared_ptr<IPlaylistItem> TFactory::CreateBreakPlaylistItem() {
  return CreateNamed<IPlaylistItem>(IPlaylistItem::IID, "Break");
}

std::shared_ptr<IPlaylistItem> TFactory::CreateCommandPlaylistItem() {
  return CreateNamed<IPlaylistItem>(IPlaylistItem::IID, "Command");
}

// The lookup GUID and the returned interface differ here: containers are registered as playlist
// items, and CreateNamed then casts to IContainerPlaylistItem.
std::shared_ptr<IContainerPlaylistItem> TFactory::CreateContainerPlaylistItem() {
  return CreateNamed<IContainerPlaylistItem>(IPlaylistItem::IID, "Container");
}

std::shared_ptr<IPlaylistItem> TFactory::CreateRegionContainerPlaylistItem() {
  return CreateNamed<IPlaylistItem>(IPlaylistItem::IID, "RegionContainer");
}

std::shared_ptr<IPlaylistItem> TFactory::CreateAdContainerPlaylistItem() {
  return CreateNamed<IPlaylistItem>(IPlaylistItem::IID, "AdContainer");
}

std::shared_ptr<IPlaylistItem> TFactory::CreateAdRegionContainerPlaylistItem() {
  return CreateNamed<IPlaylistItem>(IPlaylistItem::IID, "AdRegionContainer");
}

std::shared_ptr<IPlaylistItem> TFactory::CreateNewsContainerPlaylistItem() {
  return CreateNamed<IPlaylistItem>(IPlaylistItem::IID, "NewsContainer");
}

std::shared_ptr<IPlaylistItem> TFactory::CreateDummyPlaylistItem() {
  return CreateNamed<IPlaylistItem>(IPlaylistItem::IID, "Dummy");
}

std::shared_ptr<IPlaylistItem> TFactory::CreateSilencePlaylistItem() {
  return CreateNamed<IPlaylistItem>(IPlaylistItem::IID, "Silence");
}

std::shared_ptr<IPlaylistItem> TFactory::CreateStreamPlaylistItem() {
  return CreateNamed<IPlaylistItem>(IPlaylistItem::IID, "Stream");
}

std::shared_ptr<IPlaylistItem> TFactory::CreateEmbeddedPlaylistPlaylistItem() {
  return CreateNamed<IPlaylistItem>(IPlaylistItem::IID, "EmbeddedPlaylist");
}

// ---------------------------------------------------------------- extensions and the SMD folder

void TFactory::RegisterAudioFileExtension(const std::string& iExtension) {
  std::string extension = iExtension;
  // Accepts "mp3" as well as ".MP3"; both end up as "mp3". One leading dot is removed, no more.
  if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
  // An empty entry would make every file without extension an audio file.
  if (extension.empty()) return;
  extension = LowerCaseASCII(extension);
  TMutexLocker lock(*fMutex);
  // Registering the same extension again has no effect, because the sorted list drops duplicates.
  fAudioFileExtensions->Add(extension);
}

// Hands out a clone, so callers can neither alter the factory's list nor read it while another
// thread adds to it.
std::shared_ptr<IStrings> TFactory::GetAudioFileExtensions() {
  TMutexLocker lock(*fMutex);
  return fAudioFileExtensions->Clone();
}

bool TFactory::IsAudioFile(const std::string& iFilename) {
  // The folder is cut off first, so the dot test below applies to the file name itself:
  // "/music/.cache/song.mp3" passes it, while "/music/.song.mp3" does not.
  const std::string name = ExtractFileNameAnySeparator(iFilename);
  // "._song.mp3" and the like are metadata files other systems leave beside the audio.
  if (!name.empty() && name[0] == '.') return false;
  const std::string extension = LowerExtension(name);
  if (extension.empty()) return false;
  // Taken after the text work, so the lock covers no more than the lookup.
  TMutexLocker lock(*fMutex);
  return fAudioFileExtensions->IndexOf(extension) >= 0;
}

// The answer depends on the importers registered so far; until RegisterClass has received one that
// lists extensions, it is false for every name.
bool TFactory::IsPlaylistFile(const std::string& iFilename) {
  const std::string extension = LowerExtension(iFilename);
  if (extension.empty()) return false;
  TMutexLocker lock(*fMutex);
  return fPlaylistFileExtensions->IndexOf(extension) >= 0;
}

// Returns a copy made under the lock, since another thread may be replacing the string through
// SetSMDFolder.
std::string TFactory::GetSMDFolder() {
  TMutexLocker lock(*fMutex);
  return fSMDFolder;
}

// Sets the folder for this factory object and leaves the configuration as it is, so a new factory
// starts again from the configured value.
void TFactory::SetSMDFolder(const std::string& iValue) {
  TMutexLocker lock(*fMutex);
  fSMDFolder = iValue;
}

}  // namespace skarvel
