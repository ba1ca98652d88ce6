/*
 * Turns a scheduling server's songs, categories and hourly schedules into playlist items, reports
 * played items back, and brings running playlists in line with a changed schedule. DoConnect sets
 * up the backend that carries the requests; ItemFromSong turns a song of a reply into an item,
 * from the server's own data or from a second database. HourPlaylist stamps each item with a key
 * of station, hour and history ID, by which Reconcile, UpdateUnscheduledPositions and
 * SyncPlaybackControl recognise it later. The last two fetch the new schedule before they take the
 * playlist's lock to change it.
 */
#include "modules/Nexus/NexusDatabase.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>

#include "Classes/core/DebugTools.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/messages/Messages.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/Tools.h"
#include "DB/PlaylistMerger.h"
#include "Playlist/ErrorPlaylistItem.h"
#include "Playlist/ImportSettings.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/PlaceholderTemplates.h"
#include "Playlist/PlaylistTextFiles.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "modules/Nexus/NexusModule.h"

namespace skarvel {

INexusDatabase::~INexusDatabase() = default;

namespace {

// Levels of the tree that FillDatabaseTree serves: the root, the folder of categories, one
// category and one song. A node's type decides what is loaded below it.
constexpr TDatabaseTreeNodeType kNodeRoot = 0, kNodeItem = 1, kNodeFolderRoot = 5, kNodeFolder = 7;

// Returns the new element, not the parent, so calls can be nested: the inner call makes
// "categories", the outer one puts "category" into it and hands that back for its attributes.
ISXMLNodePtr AddElement(const ISXMLNodePtr& iParent, const std::string& iName) {
  ISXMLNodePtr element = iParent->GetOwnerDocument()->CreateElement(iName);
  iParent->AppendChild(element);
  return element;
}

// The ID pattern with its variables replaced in one pass: a value from the
// server that reads like a variable stays as it is.
std::string ExpandIDPattern(const std::string& iPattern,
                            const std::vector<std::pair<std::string, std::string>>& iVariables) {
  std::string result;
  // With $SONGID = 12 and $VERSION = A, "$SONGID-$VERSION" becomes "12-A"; a "$" that starts no
  // listed name is copied as it is. The first name that fits wins, so a name that begins another
  // one has to stand behind it. Names must not be empty, because a match moves on by the length of
  // the name.
  for (size_t at = 0; at < iPattern.size();) {
    bool replaced = false;
    for (const auto& [name, value] : iVariables)
      if (iPattern.compare(at, name.size(), name) == 0) {
        result += value;
        at += name.size();
        replaced = true;
        break;
      }
    if (!replaced) result += iPattern[at++];
  }
  return result;
}

}  // namespace

// One region's file name suffix, stored as "RegionSuffix<n>" when set.
class TNexusRegionSuffixField final : public TPersistentFieldInfo {
public:
  // The index counts from 0 and the stored key from 1: index 0 is "RegionSuffix1". DoGetConfig
  // builds the same key by hand, so the two must change together.
  explicit TNexusRegionSuffixField(size_t iIndex) : fIndex(iIndex) {
    Key = "RegionSuffix" + std::to_string(iIndex + 1);
    Kind = detail::StringCodec().Kind;
  }
  void SetDefault(TSerializableObject& o) const override { Ref(o).clear(); }
  bool IsDefault(TSerializableObject& o) const override { return Ref(o).empty(); }
  std::string ToText(TSerializableObject& o) const override { return Ref(o); }
  void FromText(TSerializableObject& o, const std::string* iText) const override { Ref(o) = iText ? *iText : ""; }
  void ToStorage(TSerializableObject& o, IPersistentObject& ioTarget) const override {
    // An empty suffix writes no key, and FromStorage reads a missing member as empty, so the value
    // survives a round trip either way.
    if (!IsDefault(o)) detail::StringCodec().ToStorage(ioTarget, Key, Ref(o));
  }
  void FromStorage(TSerializableObject& o, const IPersistentStoragePtr& iMember) const override {
    Ref(o) = iMember ? detail::StringCodec().FromStorage(iMember, "") : "";
  }
  void Copy(TSerializableObject& iTarget, TSerializableObject& iSource, bool) const override {
    Ref(iTarget) = Ref(iSource);
  }
  TVariant GetVariant(TSerializableObject& o) const override { return TVariant(Ref(o)); }
  bool SetVariant(TSerializableObject& o, const TVariant& iValue) const override {
    const std::string value = iValue.AsString();
    // The result tells whether the value changed; setting the same suffix again reports false and
    // writes nothing.
    if (Ref(o) == value) return false;
    Ref(o) = value;
    return true;
  }

private:
  // The cast is unchecked, so this field may be declared for TNexusDatabase only, as DescribeClass
  // does. The reference is to the live array element; the setters above write through it.
  std::string& Ref(TSerializableObject& o) const { return static_cast<TNexusDatabase&>(o).fRegionSuffixes[fIndex]; }
  size_t fIndex;
};


// Takes apart the key "station/hour/history ID" that HourPlaylist puts on its items. An empty key,
// another form or another station gives false, which is how the callers pass over items that are
// not from this station's schedule. The outputs count only when the result is true.
bool ParseNexusHistoryKey(const std::string& iKey, const std::string& iStation, TDateTime& oHour,
                          std::string& oHistoryID) {
  // The first group is greedy and gives back only the last two parts, so a station name may
  // contain a slash: "A/B/<hour>/42" yields station "A/B" and ID "42". Being static, the
  // expression is compiled once and not for each item.
  static const std::regex pattern(R"(^(.*)/(\d\d\d\d-\d\d-\d\dT\d\d:\d\d:\d\d)/(\d+)$)");
  std::smatch match;
  if (!std::regex_match(iKey, match, pattern) || match[1].str() != iStation) return false;
  // The pattern checks only where digits stand; whether they make a real time is decided by this
  // conversion.
  if (!TryISO8601ToDateTime(match[2].str(), oHour)) return false;
  oHistoryID = match[3].str();
  return true;
}

// The quoted names are the keys under which settings are stored, so renaming one cuts it off from
// configurations already saved. A further argument is the value used when nothing is stored.
void TNexusDatabase::DescribeClass(TClassDescription& d) {
  d.ClassID("MusicMasterNexus").Description("MusicMaster Nexus Server").MessageQueue(mqtThread);
  TFieldDeclarer<TNexusDatabase> f(d);
  f.String("NexusURL", &TNexusDatabase::fNexusURL);
  f.String("NexusStation", &TNexusDatabase::fNexusStation);
  f.Enum("MetadataSource", &TNexusDatabase::fMetadataSource, nmsMusicMaster);
  f.String("MetadataDatabase", &TNexusDatabase::fMetadataDatabase);
  f.String("MetadataDatabaseID", &TNexusDatabase::fMetadataDatabaseID, "$SONGID");
  f.String("MetadataDatabaseIDRegEx", &TNexusDatabase::fMetadataDatabaseIDRegEx);
  f.String("VersionAttribute", &TNexusDatabase::fVersionAttribute, "transition");
  f.String("DefaultVersion", &TNexusDatabase::fDefaultVersion);
  f.EnumSet("Options", "Option", &TNexusDatabase::fOptions);
  f.Serializable("AdvertisingImport", &TNexusDatabase::fAdImportSettings,
                 TNestedFieldMode{.AlwaysDeepCopy = true, .EmptyIsDefault = true, .OmitIfEmpty = true});
  f.String("AdvertisingLogNotePrefix", &TNexusDatabase::fAdvertisingLogNotePrefix, "Traffic");
  f.String("ExternalContentLogNotePrefix", &TNexusDatabase::fExternalContentLogNotePrefix, "EXTERNAL");
  f.String("ExternalContentDirectory", &TNexusDatabase::fExternalContentDirectory);
  f.StringsMap("Colors", "Color", "Key", "Value", true, &TNexusDatabase::fColors);
  // The suffixes live in an array and not in separate members, so each region gets a field object
  // of its own that knows its index.
  for (size_t region = 0; region < NexusRegionCount; ++region)
    f.Add(std::make_shared<TNexusRegionSuffixField>(region)).OmitIfEmpty();
}

// The colour map is created with this object's own mutex, so locking the one locks the other. That
// needs the base class to be built first, which the order of initialisation guarantees.
TNexusDatabase::TNexusDatabase(IInstanceData& iInstance)
    : TBaseDatabase(iInstance),
      fAdImportSettings(CreateInstanceObject<TPlaylistImportSettings>(iInstance)),
      fColors(TStringsAdapter::CreateWithMutex(MutexPtr())),
      fBackendSettings(CreateInstanceObject<TNexusBackendSettings>(iInstance)) {}

// Leaves out the keys of empty suffixes, so the configuration lists only regions that have one.
// DoSetConfig is the counterpart that makes a missing key mean empty.
IConfigValuesPtr TNexusDatabase::DoGetConfig() {
  IConfigValuesPtr result = TBaseDatabase::DoGetConfig();
  for (size_t region = 0; region < NexusRegionCount; ++region)
    if (fRegionSuffixes[region].empty()) result->DeleteKey("RegionSuffix" + std::to_string(region + 1));
  return result;
}

void TNexusDatabase::DoSetConfig(const IConfigValuesPtr& iValues) {
  // Cleared before the values are read: a suffix whose key is missing from iValues would otherwise
  // keep its old text.
  for (std::string& suffix : fRegionSuffixes) suffix.clear();
  TBaseDatabase::DoSetConfig(iValues);
}

std::shared_ptr<IPlaylistImportSettings> TNexusDatabase::GetAdImportSettings() { return fAdImportSettings; }

// Null means that no advertising is configured, and the callers have to test for it. "Configured"
// is found out by comparing the settings with a freshly created object.
std::unique_ptr<TPlaylistImportManager> TNexusDatabase::AdvertisingImportManager() {
  auto settings = CreateInstanceObject<TPlaylistImportSettings>(Instance());
  // Import settings never configured import nothing: the containers stay empty.
  if (fAdImportSettings->Equals(settings)) return nullptr;
  // The fresh object used for the comparison now takes over the configured values, so the manager
  // works on a copy and not on the member that can be edited meanwhile.
  settings->AssignCopy(fAdImportSettings);
  return std::make_unique<TPlaylistImportManager>(Instance(), settings, Ref<IItemLookup>());
}

// Requests get the backend from here, so calling without a connection ends in a clear exception
// instead of a null pointer. The pointer is set by DoConnect and dropped by DoDisconnect.
TNexusBackend& TNexusDatabase::Backend() {
  if (!fBackend) throw Exception("Not connected.");
  return *fBackend;
}

void TNexusDatabase::DoConnect() {
  INexusBackendSettingsPtr found = NexusBackends(Instance())->FindByURLAndStation(fNexusURL, fNexusStation);
  fBackendSettings->Assign(found);
  TNexusBackendPtr backend = CreateNexusBackend(Instance(), fBackendSettings);
  // The server is asked once before the connection counts as made. The new backend is still local
  // here: an exception from this line or from the search below leaves fBackend and fOtherDatabase
  // as they were.
  backend->PerformRequest(backend->PrepareRequest("ping", nstDefault), true);
  std::shared_ptr<IDatabase> other;
  // Only these two sources read song data from another database. For the rest `other` stays null,
  // which also clears a database left from earlier settings.
  if (fMetadataSource == nmsDatabaseInternalID || fMetadataSource == nmsDatabaseExternalID) {
    IDatabaseListPtr databases = Instance().GetDatabases();
    if (databases) other = databases->FindByUniqueIDCached(fMetadataDatabase, true, Ref<IDatabase>());
    if (!other)
      throw Exception(fMetadataDatabase.empty() ? std::string("No other database found for song data")
                                                : "Database not found: " + fMetadataDatabase);
  }
  fOtherDatabase = other;
  fBackend = backend;
}

void TNexusDatabase::DoDisconnect() {
  // External items are loaded again after the next connect, so this is the point at which changed
  // files in that folder are picked up.
  fExternalContentCache.clear();
  fOtherDatabase.reset();
  fBackend.reset();
}

void TNexusDatabase::AfterMessageQueueCreated() {
  TBaseDatabase::AfterMessageQueueCreated();
  // Item starts and stops reach DoProcessMessage through the logger. Registering needs the message
  // handle, hence the place after the base call.
  if (auto logger = Instance().GetLogger()) logger->AddObserver(GetMessageHandle());
}

void TNexusDatabase::BeforeDestruction() {
  // Mirror image of AfterMessageQueueCreated: the observer goes before the base class tears down,
  // so the logger does not keep a handle to an object that is gone.
  if (auto logger = Instance().GetLogger()) logger->RemoveObserver(GetMessageHandle());
  TBaseDatabase::BeforeDestruction();
}

void TNexusDatabase::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseDatabase::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_ITEM_START && iMessage.MessageType != MSG_ITEM_STOP) return;
  // noReconciliation is an option that switches the reports on, despite how the name reads:
  // without it in fOptions nothing is sent. Nothing is sent either while disconnected or off air.
  if (!fBackend || !fOptions.Contains(noReconciliation) || !Instance().GetOnAir()) return;
  try {
    auto item = std::dynamic_pointer_cast<IPlaylistItem>(iMessage.ExtData);
    if (!item) return;
    // A negative runtime is Reconcile's sign for a start. The runtime of a stop is therefore held
    // at 0 or above, or an odd value in the message would be reported as a second start.
    Reconcile(item, iMessage.MessageType == MSG_ITEM_START ? -1 : std::max(0.0, iMessage.DataAt(4).AsDouble()));
  } catch (const std::exception& e) {
    // A failed report is logged and ends here; playout does not depend on the server having taken
    // it.
    Log(lcError, "Error writing log entry into database " + GetCaption() + ": " + e.what());
    SaveDebugBugReport(Instance(), false);
  }
}

// Reports one start (iRuntime below 0) or one end (0 or more, sent along as the runtime) for a
// scheduled position. The server finds the position by its history ID alone; the hour is parsed
// but not sent.
void TNexusDatabase::Reconcile(const IPlaylistItemPtr& iItem, double iRuntime) {
  TDateTime hour = 0;
  std::string historyID;
  // Items without this station's key, such as ones added by hand, have no position in the schedule
  // and are passed over silently.
  if (!ParseNexusHistoryKey(iItem->GetAttributes()->GetValue(NexusHistoryIDAttribute), fNexusStation, hour, historyID))
    return;
  TNexusRequest request = Backend().PrepareRequest("reconcileElements", nstDefault);
  ISXMLNodePtr element = AddElement(AddElement(request.Contents, "elements"), "element");
  element->SetAttribute("mode", iRuntime < 0 ? "playStart" : "playEnd");
  element->SetAttribute("airTime", DateTimeToISO8601(Instance().FakeNow(), false, false));
  element->SetAttribute("historyId", historyID);
  if (iRuntime >= 0) element->SetAttribute("runtime", FormatTimeValue("nn:ss", false, iRuntime));
  Backend().PerformRequest(request, true);
}

TDatabaseCapabilities TNexusDatabase::GetCapabilities() {
  TDatabaseCapabilities result = TBaseDatabase::GetCapabilities();
  TUpdateScope update(*this);
  // Updating is offered only where StoreItemData would accept it; with other settings that method
  // throws.
  if (CanStoreMetadata()) result.Include(dcUpdateItem);
  update.End();
  return result;
}

// Writing back needs two things: the server as a writable metadata source, and a field number for
// the metadata. The number is taken from the master station if that has an ID, else from the
// default station.
bool TNexusDatabase::CanStoreMetadata() {
  if (fMetadataSource != nmsMusicMaster) return false;
  const TNexusStationType station = fBackendSettings->GetStationConfig(nstMaster).ID.empty() ? nstDefault : nstMaster;
  return fBackendSettings->GetStationConfig(station).FixedFields[nffMetadata] != 0;
}

void TNexusDatabase::AddDatabaseFields(const TNexusRequest& iRequest) {
  const TNexusStationConfig config = fBackendSettings->GetStationConfig(nstDefault);
  ISXMLNodePtr fields = AddElement(iRequest.Contents, "fields");
  auto add = [&](int32_t iNumber) {
    // Number 0 stands for a field that is not assigned, so it is not requested. CanStoreMetadata
    // reads 0 the same way.
    if (iNumber != 0) AddElement(fields, "field")->SetAttribute("id", std::to_string(iNumber));
  };
  for (int32_t number : config.FixedFields) add(number);
  for (const TNexusAttributeField& attribute : config.AttributeFields) add(attribute.Field);
}

void TNexusDatabase::AddSortKeys(const TNexusRequest& iRequest, const ISXMLNodePtr& iQuery) {
  const TNexusStationConfig config = fBackendSettings->GetStationConfig(nstDefault);
  ISXMLNodePtr keys = AddElement(iQuery, "sortKeys");
  // The order of this list is the sort order: by artist first, then by title within one artist.
  for (TNexusFixedField field : {nffArtist, nffTitle}) {
    ISXMLNodePtr key = AddElement(keys, "sortKey");
    key->SetAttribute("type", "fieldId");
    key->SetAttribute("target", std::to_string(config.FixedFields[field]));
    key->SetAttribute("order", "asc");
  }
  (void)iRequest;
}

// iMetadataOnly limits the write to the metadata field and leaves the song's other fields on the
// server alone; otherwise all fixed fields are written. The check comes first, so nothing is sent
// when the settings do not allow it.
void TNexusDatabase::StoreItemData(const IPlaylistItemPtr& iItem, bool iMetadataOnly) {
  if (!CanStoreMetadata()) throw EAssertionFailed("Storing item data is not possible with these settings");
  TSong song;
  // The item's database ID is the song ID, as ItemFromSong set it, and serves as the cut ID too.
  song.SongID = song.CutID = iItem->GetDatabaseID();
  song.Data = Backend().PlaylistItemToSongData(iItem);
  if (iMetadataOnly)
    Backend().SaveSong(song, {nffMetadata}, false, false);
  else
    Backend().SaveSong(song, AllNexusFixedFields, true, true);
}

IPlaylistItemPtr TNexusDatabase::ItemFromSong(const ISXMLNodePtr& iSong, const std::string& iVersion,
                                              bool iRegionalVariants) {
  TSong song = Backend().CreateSongFromXML(iSong, nstDefault);
  IPlaylistItemPtr item;
  // With these sources the item is built from the song data in the reply and belongs to this
  // database. In the other branch the server only supplies an ID, and the item comes from the
  // second database.
  if (fMetadataSource == nmsMusicMaster || fMetadataSource == nmsMusicMasterReadOnly) {
    bool hasMetadata = false;
    Backend().SongDataToPlaylistItem(song.Data, item, hasMetadata);
    item->SetDatabase(GetUniqueID());
    item->SetDatabaseID(song.SongID);
    // A song without metadata gets it written back once, so a later request finds it there. With
    // the read-only source CanStoreMetadata is false and nothing is written.
    if (!hasMetadata && CanStoreMetadata()) {
      try {
        // With noDisableFieldUpdate set, only the metadata field is written and the song's own
        // fields stay untouched. A failure is logged and the item is still returned, since it is
        // complete without the write.
        StoreItemData(item, fOptions.Contains(noDisableFieldUpdate));
      } catch (const std::exception& e) {
        Log(lcWarning, "Error storing metadata for song " + song.SongID + ": " + e.what());
      }
    }
  } else {
    if (!fOtherDatabase) throw Exception("Unable to identify metadata database");
    std::string databaseID = song.Data.FixedFieldValues[nffID];
    if (!fMetadataDatabaseIDRegEx.empty()) {
      // A pattern that does not compile is a setting's fault: said as such, never a crash.
      std::regex pattern;
      try {
        pattern = std::regex(fMetadataDatabaseIDRegEx);
      } catch (const std::regex_error& e) {
        throw Exception("Invalid DBID RegEx \"" + fMetadataDatabaseIDRegEx + "\": " + e.what());
      }
      std::smatch match;
      // The first group replaces the ID: "-(\d+)" turns "CART-0042" into "0042". Without a match,
      // or with a pattern that has no group, the whole ID stays. str() makes a copy, which matters
      // because the match points into the string being overwritten.
      if (std::regex_search(databaseID, match, pattern) && match.size() > 1) databaseID = match[1].str();
    }
    // One pass over the pattern: a value from the server that reads like a variable stays as it is.
    const std::string id = ExpandIDPattern(fMetadataDatabaseID, {{"$SONGID", iSong->GetAttribute("songId")},
                                                                {"$DBID", databaseID},
                                                                {"$VERSION", iVersion}});
    // An internal ID is looked up on the database object itself, an external one through an access
    // object created for this call. Each way needs its own interface, hence the different checks.
    if (fMetadataSource == nmsDatabaseInternalID) {
      auto lookup = std::dynamic_pointer_cast<IItemLookup>(fOtherDatabase);
      if (!lookup) throw Exception("Cannot retrieve by Internal ID: Invalid database type");
      item = lookup->LookupByInternalID(id);
    } else {
      auto connection = std::dynamic_pointer_cast<IDBConnection>(fOtherDatabase);
      if (!connection) throw Exception("Cannot retrieve by External ID: Invalid database type");
      auto lookup = std::dynamic_pointer_cast<IItemLookup>(connection->CreateAccess(false));
      if (!lookup) throw Exception("Cannot retrieve by External ID: Invalid database type");
      item = lookup->LookupByExternalID(id);
    }
    // A missing item is an exception here and never a null result, so RegionalVariants and the
    // callers can use the item without testing it.
    if (!item) throw Exception("Item not found: " + id);
  }
  // Only HourPlaylist asks for variants. Single songs, song lists and categories show the item
  // itself.
  if (iRegionalVariants && song.Data.FixedFieldValues[nffRegionalized] == "1") item = RegionalVariants(item);
  return item;
}

// Builds a container with one file per region from a single file item. With suffixes "_N" and "_S"
// for regions 1 and 2, "spot_N.wav" gives the base "spot"; region 1 gets the item passed in,
// region 2 a new item for "spot_S.wav". Items that are not files come back unchanged.
IPlaylistItemPtr TNexusDatabase::RegionalVariants(const IPlaylistItemPtr& iItem) {
  if (!iItem->IsFile()) return iItem;
  const std::string filename = iItem->AsFile()->GetFilename();
  const std::string extension = std::filesystem::path(filename).extension().string();
  std::string base = filename.substr(0, filename.size() - extension.size());
  // Stays 0 if the name ends in no region's suffix. The base is then the full name without
  // extension, and each region with a suffix gets a new item. The search stops at the first hit,
  // so only one suffix is cut off.
  int matched = 0;
  for (int region = 1; region <= NexusRegionCount && matched == 0; ++region) {
    const std::string& suffix = fRegionSuffixes[static_cast<size_t>(region - 1)];
    if (!suffix.empty() && base.ends_with(suffix)) {
      base.resize(base.size() - suffix.size());
      matched = region;
    }
  }
  auto container = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(
      Instance().GetFactory().CreateRegionContainerPlaylistItem());
  if (!container) throw EIntfCastError("Interface not supported: IRegionContainerPlaylistItem");
  container->SetTitle(iItem->GetTitle());
  container->SetArtist(iItem->GetArtist());
  const TFileImportTasks tasks = GetFactoryDefaultImportTasks(Instance());
  for (int region = 1; region <= NexusRegionCount; ++region) {
    const std::string& suffix = fRegionSuffixes[static_cast<size_t>(region - 1)];
    // A region without a suffix gets no content; it cannot be told apart from the base file by
    // name.
    if (suffix.empty()) continue;
    IPlaylistItemPtr variant = iItem;
    if (region != matched)
      variant = Instance().RequireService<IFilePlaylistItemFactory>()->CreateFilePlaylistItem(base + suffix + extension,
                                                                                             tasks);
    container->GetContent(static_cast<uint8_t>(region))->Add(variant);
  }
  return container;
}

IPlaylistPtr TNexusDatabase::PlaylistOfSongs(const TNexusReply& iReply) {
  IPlaylistPtr result = Instance().GetFactory().CreatePlaylist();
  result->BeginUpdate();
  try {
    // One song that fails ends the whole list with its exception, unlike HourPlaylist, where a
    // failed song leaves a placeholder. The handler below is there to close the update bracket in
    // that case too.
    for (const ISXMLNodePtr& song : iReply.Contents->SelectNodes("songList/song")) result->Add(ItemFromSong(song));
  } catch (...) {
    result->EndUpdate();
    throw;
  }
  result->EndUpdate();
  return result;
}

IPlaylistItemPtr TNexusDatabase::CreatePlaylistItem(const std::string& iID) {
  TUpdateScope update(*this);
  CheckConnected();
  TNexusRequest request = Backend().PrepareRequest("getSongInfo", nstDefault);
  AddSongListSong(request)->SetAttribute("songId", iID);
  TNexusReply reply = Backend().PerformRequest(request, false);
  ISXMLNodePtr song = reply.Contents->SelectNode("songList/song");
  // A reply without a song means the ID is unknown to the server; it gets an exception type of its
  // own so that callers can tell it from other failures.
  if (!song) throw ENexusSongNotFound("Invalid song ID: " + iID);
  IPlaylistItemPtr item = ItemFromSong(song);
  update.End();
  return item;
}

void TNexusDatabase::SavePlaylistItem(const IPlaylistItemPtr& iItem) {
  TUpdateScope update(*this);
  CheckConnected();
  StoreItemData(iItem, false);
  update.End();
}

std::string TNexusDatabase::GetIDOfSongList(const std::string& iName) {
  TUpdateScope update(*this);
  CheckConnected();
  TNexusReply reply = Backend().PerformRequest(Backend().PrepareRequest("getSongLists", nstDefault), false);
  // The name has to match exactly, including case, and the first list with that name wins. No
  // match is an exception, not an empty ID.
  for (const ISXMLNodePtr& list : reply.Contents->SelectNodes("songLists/songList"))
    if (list->GetChildNodeText("name", "") == iName) {
      const std::string id = list->GetChildNodeText("id", "");
      update.End();
      return id;
    }
  throw Exception("Unknown song list: " + iName);
}

IPlaylistPtr TNexusDatabase::GetSongList(const std::string& iID) {
  TUpdateScope update(*this);
  CheckConnected();
  TNexusRequest request = Backend().PrepareRequest("getSongsByList", nstDefault);
  AddElement(request.Contents, "songList")->SetAttribute("id", iID);
  AddDatabaseFields(request);
  IPlaylistPtr result = PlaylistOfSongs(Backend().PerformRequest(request, false));
  update.End();
  return result;
}

IPlaylistPtr TNexusDatabase::GetSongsByCategory(const std::string& iCode) {
  TUpdateScope update(*this);
  CheckConnected();
  TNexusRequest request = Backend().PrepareRequest("getSongsByQuery", nstDefault);
  ISXMLNodePtr query = AddElement(request.Contents, "query");
  // Here the category is chosen by its code, while the tree chooses it by the ID stored in its
  // node; the server request takes either attribute.
  AddElement(AddElement(query, "categories"), "category")->SetAttribute("code", iCode);
  AddSortKeys(request, query);
  AddDatabaseFields(request);
  IPlaylistPtr result = PlaylistOfSongs(Backend().PerformRequest(request, false));
  update.End();
  return result;
}

// Adds one level below iParent per call, and iParentData alone decides which. The Data put into a
// node here comes back as iParentData.Data when that node is opened: a category's ID for a folder,
// a song ID for a song.
void TNexusDatabase::FillDatabaseTree(const IDatabaseTreePtr& iTree, uint32_t iParent,
                                      const TDatabaseNodeData& iParentData) {
  TUpdateScope update(*this);
  CheckConnected();
  const auto self = Ref<IDatabase>();
  auto node = [&](TDatabaseTreeNodeType iType, const std::string& iCaption, const std::string& iData,
                  bool iExpectChildren, TTimeValue iDuration) {
    TDatabaseNodeData data;
    data.Database = self;
    data.NodeType = iType;
    data.Caption = iCaption;
    data.Data = iData;
    data.ExpectChildren = iExpectChildren;
    data.Duration = iDuration;
    iTree->AddNode(iParent, data);
  };
  switch (iParentData.NodeType) {
    case kNodeRoot: node(kNodeFolderRoot, "Categories", "", true, 0); break;
    case kNodeFolderRoot: {
      TNexusReply reply = Backend().PerformRequest(Backend().PrepareRequest("getCategoryList", nstDefault), false);
      for (const ISXMLNodePtr& category : reply.Contents->SelectNodes("categories/category"))
        node(kNodeFolder, category->GetChildNodeText("code", "") + " - " + category->GetChildNodeText("name", ""),
             category->GetChildNodeText("id", ""), true, 0);
      break;
    }
    case kNodeFolder: {
      TNexusRequest request = Backend().PrepareRequest("getSongsByQuery", nstDefault);
      ISXMLNodePtr query = AddElement(request.Contents, "query");
      AddElement(AddElement(query, "categories"), "category")->SetAttribute("id", iParentData.Data);
      AddSortKeys(request, query);
      AddDatabaseFields(request);
      TNexusReply reply = Backend().PerformRequest(request, false);
      for (const ISXMLNodePtr& element : reply.Contents->SelectNodes("songList/song")) {
        // The caption and duration come straight from the reply. ItemFromSong is not used, so
        // browsing a category neither queries the second database nor writes metadata back.
        const TSong song = Backend().CreateSongFromXML(element, nstDefault);
        const auto& values = song.Data.FixedFieldValues;
        TTimeValue duration = 0;
        // A duration that cannot be read leaves 0 for this song and does not cost the rest of the
        // list.
        try {
          duration = StrToTimeValueDef(values[nffDuration], 0);
        } catch (const std::exception&) {
        }
        node(kNodeItem, values[nffArtist] + " - " + values[nffTitle], song.SongID, false, duration);
      }
      break;
    }
    // Songs and unknown node types have nothing below them.
    default: break;
  }
  update.End();
}

// Loads an item by the name given in a log note. Loading problems do not reach the caller: they
// come back as an error item that carries the message, so the hour keeps its position.
IPlaylistItemPtr TNexusDatabase::ExternalContentItem(const std::string& iName) {
  const std::string name = ExpandVariables(Instance(), iName);
  auto copy = [](const IPlaylistItemPtr& iItem) {
    auto result = std::dynamic_pointer_cast<IPlaylistItem>(iItem->Clone());
    if (!result) throw EIntfCastError("Interface not supported: IPlaylistItem");
    return result;
  };
  // The cache keeps its own item and gives out clones, since one name may appear several times and
  // each position gets its own attributes. Its key is the expanded name, so a variable with a new
  // value leads to another entry.
  if (auto cached = fExternalContentCache.find(name); cached != fExternalContentCache.end()) return copy(cached->second);
  try {
    // The name comes from the server: it may name a file in the folder or below it, nothing else.
    // Schedulers write folders with backslashes.
    std::string local = name;
    // This has to happen before the name is split into parts: where the backslash is an ordinary
    // character, "..\x" would be one single part and pass the test for "..".
    std::replace(local.begin(), local.end(), '\\', '/');
    const std::filesystem::path relative(local);
    if (local.empty() || relative.is_absolute())
      throw Exception("Invalid external content name: \"" + name + "\"");
    // Whole parts are compared, so "a..b" is allowed while "jingles/../x" is refused.
    for (const auto& part : relative)
      if (part == "..") throw Exception("Invalid external content name: \"" + name + "\"");
    if (fExternalContentDirectory.empty()) throw Exception("The folder of external content is not set");
    const std::string path = IncludeTrailingPathDelimiter(fExternalContentDirectory) + local;
    IPlaylistItemPtr item;
    if (Instance().GetFactory().IsPlaylistFile(path)) {
      IPlaylistPtr list = Instance().GetFactory().CreatePlaylist();
      list->LoadFromFileEx(path, nullptr, nullptr);
      if (list->GetCount() == 0) throw Exception("The playlist " + path + " is empty");
      // Only the first item of a playlist file is used, because a log note stands for a single
      // position.
      item = list->GetItem(0);
    } else {
      if (!std::filesystem::is_regular_file(path)) throw Exception("File not found: " + path);
      item = CreateImportedFileItem(Instance(), path, GetFactoryDefaultImportTasks(Instance()));
    }
    // Only a successful load is remembered. After an error the next request tries again, so a file
    // delivered late is still found.
    fExternalContentCache[name] = item;
    return copy(item);
  } catch (const std::exception& e) {
    Log(lcWarning, "Error loading external content " + name + ": " + e.what());
    IPlaylistItemPtr error = TErrorPlaylistItem::CreateWithMessage(Instance(), e.what());
    error->SetComment(name);
    return error;
  }
}

// The second parameter is not used: the whole hour that contains iSlot is returned, with its
// advertising blocks filled if an import is configured.
IPlaylistPtr TNexusDatabase::GetPlaylist(TDateTime iSlot, int) {
  TUpdateScope update(*this);
  CheckConnected();
  std::unique_ptr<TPlaylistImportManager> advertising = AdvertisingImportManager();
  IPlaylistPtr result = HourPlaylist(iSlot, advertising.get());
  update.End();
  return result;
}

// Asks for one hour of the schedule and makes one item per element, in the server's order.
// iAdvertising may be null; the advertising containers then stay empty but still know their slot
// and block. The caller holds the lock and has checked the connection.
IPlaylistPtr TNexusDatabase::HourPlaylist(TDateTime iSlot, TPlaylistImportManager* iAdvertising) {
  const std::string hour = NexusHourText(iSlot);
  const TDateTime hourStart = NexusHourStart(iSlot);
  TNexusRequest request = Backend().PrepareRequest("getSchedule", nstDefault);
  // Start and end carry the same hour text, which limits the reply to this one hour.
  request.Contents->AddChild("startTime", hour);
  request.Contents->AddChild("endTime", hour);
  AddDatabaseFields(request);
  TNexusReply reply = Backend().PerformRequest(request, false);
  IPlaylistPtr result = Instance().GetFactory().CreatePlaylist();
  IFactory& factory = Instance().GetFactory();
  for (const ISXMLNodePtr& element : reply.Contents->SelectNodes("schedule/element")) {
    const std::string cls = element->GetAttribute("class");
    const std::string text = NexusElementText(element);
    IPlaylistItemPtr item;
    if (cls == "M") {
      const std::string songID = element->GetAttribute("songId");
      std::string version;
      // The default version fills in for a missing or empty attribute. With no attribute name set,
      // versions are off: the default is not used either, and $VERSION expands to nothing.
      if (!fVersionAttribute.empty()) {
        version = element->GetAttribute(fVersionAttribute);
        if (version.empty()) version = fDefaultVersion;
      }
      // A song that fails becomes a dummy line showing the reason, so the hour keeps its length
      // and each later element its position.
      try {
        ISXMLNodePtr song = FindNexusSong(reply.Contents, songID);
        if (!song) throw ENexusSongNotFound("Invalid song ID: " + songID);
        item = ItemFromSong(song, version, true);
      } catch (const std::exception& e) {
        Log(lcWarning, "Error loading song " + songID + ": " + e.what());
        item = factory.CreateDummyPlaylistItem();
        item->SetTitle(e.what());
        item->SetArtist("Error");
      }
    } else if (cls == "L" && !fAdvertisingLogNotePrefix.empty() && text.starts_with(fAdvertisingLogNotePrefix)) {
      int32_t block = 1;
      // The number follows the prefix after one separating character: with "Traffic", the text
      // "Traffic 3" gives block 3. "Traffic" alone, or text that is not a number, gives block 1.
      const std::string number = text.size() > fAdvertisingLogNotePrefix.size() + 1
                                     ? text.substr(fAdvertisingLogNotePrefix.size() + 1)
                                     : std::string();
      if (!TryStrToInt32(number, block)) block = 1;
      auto container = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(factory.CreateAdContainerPlaylistItem());
      if (!container) throw EIntfCastError("Interface not supported: IAdContainerPlaylistItem");
      container->SetAdDatabase(GetUniqueID());
      // Slot and block must be set before the block is filled, because FillAdvertisingBlock reads
      // them from the container. SyncHour relies on them too when it fills a clone later.
      container->SetAdSlot(hourStart);
      container->SetAdBlock(block);
      if (iAdvertising) FillAdvertisingBlock(container, *iAdvertising);
      item = container;
      item->SetTitle(text);
      item->GetAttributes()->SetValue(NexusClassAttribute, cls);
    } else if (cls == "L" && !fExternalContentLogNotePrefix.empty() &&
               text.starts_with(fExternalContentLogNotePrefix)) {
      // Same cut as for advertising: the prefix and one character go, the rest is the name. This
      // branch comes second, so a note that fits both prefixes counts as advertising.
      item = ExternalContentItem(text.size() > fExternalContentLogNotePrefix.size() + 1
                                     ? text.substr(fExternalContentLogNotePrefix.size() + 1)
                                     : std::string());
    } else {
      item = factory.CreateDummyPlaylistItem();
      item->SetTitle(text);
      item->GetAttributes()->SetValue(NexusClassAttribute, cls);
    }
    // Set for each item, placeholders included. The form must stay what ParseNexusHistoryKey
    // reads, or reports and updates would no longer recognise the item.
    item->GetAttributes()->SetValue(NexusHistoryIDAttribute,
                                    fNexusStation + "/" + hour + "/" + element->GetAttribute("historyId"));
    result->Add(item);
  }
  return result;
}

void TNexusDatabase::FillAdvertisingBlock(const IAdContainerPlaylistItemPtr& iContainer,
                                          TPlaylistImportManager& iAdvertising) {
  // A block that cannot be imported plays as an error line inside its container
  // that says why; the rest of the hour still plays.
  IPlaylistPtr block;
  try {
    block = iAdvertising.GetPlaylist(iContainer->GetAdSlot(), iContainer->GetAdBlock(), 0);
  } catch (const std::exception& e) {
    Log(lcWarning, "Error importing advertising block " + std::to_string(iContainer->GetAdBlock()) + " of " +
                       FormatDateTimeText("yyyy-mm-dd hh:nn", iContainer->GetAdSlot()) + ": " + e.what());
    block = Instance().GetFactory().CreatePlaylist();
    block->Add(TErrorPlaylistItem::CreateWithMessage(Instance(), e.what()));
  }
  // Replaces whatever the container held, with the imported block or with the error line.
  iContainer->GetPlaylist()->Assign(block);
}

namespace {

struct THistoryEntry {
  std::string Key;  // history ID and database ID
  TDateTime Hour = 0;
};

}  // namespace

// Fetches the hour anew under the database's lock and releases it on return. SyncHour passes false
// and imports advertising only for the blocks it really inserts.
IPlaylistPtr TNexusDatabase::CurrentHourPlaylist(TDateTime iHour, bool iResolveAdvertising) {
  TUpdateScope update(*this);
  CheckConnected();
  std::unique_ptr<TPlaylistImportManager> advertising;
  if (iResolveAdvertising) advertising = AdvertisingImportManager();
  IPlaylistPtr result = HourPlaylist(iHour, advertising.get());
  update.End();
  return result;
}

// The playlists are changed without the database's lock: the playout holds a
// playlist's lock when it asks the database, so the two are never taken the
// other way round.
void TNexusDatabase::UpdateUnscheduledPositions(const IPlaylistPtr& iList) {
  const std::string station = GetNexusStation();
  // Per hour, in order of first appearance: the unscheduled positions not played yet.
  std::vector<std::pair<TDateTime, std::vector<IPlaylistItemPtr>>> hours;
  {
    // The first pass only collects, and the read lock ends with this block, before the server is
    // asked.
    TReadScope read(*iList);
    for (int i = 0; i < iList->GetCount(); ++i) {
      IPlaylistItemPtr item = iList->GetItem(i);
      TDateTime hour = 0;
      std::string historyID;
      // Class "U" marks an unscheduled position, and only items in state pisNormal are collected.
      // Other items keep their place whatever the new schedule says.
      if (!ParseNexusHistoryKey(item->GetAttributes()->GetValue(NexusHistoryIDAttribute), station, hour, historyID) ||
          item->GetAttributes()->GetValue(NexusClassAttribute) != "U" || iList->GetMetadata(i)->GetState() != pisNormal)
        continue;
      // Hours are floating-point values parsed from text, hence SameValue and not ==. Grouping by
      // hour means one server request per hour instead of one per item.
      auto found = std::find_if(hours.begin(), hours.end(), [&](const auto& h) { return SameValue(h.first, hour); });
      if (found == hours.end()) found = hours.insert(hours.end(), {hour, {}});
      found->second.push_back(item);
    }
  }
  for (const auto& [hour, items] : hours) {
    IPlaylistPtr fresh = CurrentHourPlaylist(hour, true);
    TUpdateScope listUpdate(*iList);
    for (const IPlaylistItemPtr& item : items) {
      const std::string key = item->GetAttributes()->GetValue(NexusHistoryIDAttribute);
      for (int j = 0; j < fresh->GetCount(); ++j) {
        IPlaylistItemPtr candidate = fresh->GetItem(j);
        if (candidate->GetAttributes()->GetValue(NexusHistoryIDAttribute) != key) continue;
        // Still unscheduled on the server, so the item stays. Songs carry no class attribute, so a
        // position that now holds a song passes this test.
        if (candidate->GetAttributes()->GetValue(NexusClassAttribute) == "U") break;
        // The list was unlocked while the server answered, so the position is looked up again. An
        // item that is gone by now, or that the list will not delete, ends the matter without an
        // insertion.
        const int index = iList->IndexOf(item);
        if (index < 0 || !iList->Delete(index)) break;
        auto copy = std::dynamic_pointer_cast<IPlaylistItem>(candidate->Clone());
        // Takes the index just freed, so the replacement stands exactly where the old item stood.
        iList->InsertWithMetadata(index, copy, fresh->GetMetadata(j)->Clone());
        break;
      }
    }
    listUpdate.End();
  }
}

// Finds the hours of this station's schedule that appear in the playout and brings each one up to
// date separately. Items from elsewhere neither add an hour nor get changed.
void TNexusDatabase::SyncPlaybackControl(const IPlaybackControlPtr& iPlaybackControl) {
  const std::string station = GetNexusStation();
  std::vector<TDateTime> hours;
  {
    TReadScope controlRead(*iPlaybackControl);
    for (int i = 0; i < iPlaybackControl->GetCount(); ++i) {
      TDateTime hour = 0;
      std::string historyID;
      if (ParseNexusHistoryKey(iPlaybackControl->GetItem(i)->GetAttributes()->GetValue(NexusHistoryIDAttribute),
                               station, hour, historyID) &&
          std::none_of(hours.begin(), hours.end(), [&](TDateTime h) { return SameValue(h, hour); }))
        hours.push_back(hour);
    }
  }
  // Runs after the read lock above has ended, since SyncHour first asks the database and then
  // takes the write lock itself.
  for (TDateTime hour : hours) SyncHour(iPlaybackControl, station, hour);
}

void TNexusDatabase::SyncHour(const IPlaybackControlPtr& iControl, const std::string& iStation, TDateTime iHour) {
  // The key of an item of this hour's schedule: history ID and database ID; empty for any other item.
  auto keyOf = [&](const IPlaylistItemPtr& iItem) -> std::string {
    TDateTime hour = 0;
    std::string historyID;
    if (!ParseNexusHistoryKey(iItem->GetAttributes()->GetValue(NexusHistoryIDAttribute), iStation, hour, historyID) ||
        !SameValue(hour, iHour))
      return {};
    // The database ID is part of the key, so another song at the same position counts as new:
    // "17/5" becoming "17/8" leads to a deletion and an insertion.
    return historyID + "/" + iItem->GetDatabaseID();
  };
  // Fetched before the playout is locked, so playback does not wait for the server.
  IPlaylistPtr fresh = CurrentHourPlaylist(iHour, false);
  std::vector<std::string> scheduled;  // B
  std::vector<int> scheduledIndex;     // where each of B stands in the fresh playlist
  for (int i = 0; i < fresh->GetCount(); ++i) {
    const std::string key = keyOf(fresh->GetItem(i));
    if (key.empty()) continue;
    scheduled.push_back(key);
    // Fresh items without a key are left out of `scheduled`, so the two positions can differ; this
    // index leads back to the item to clone.
    scheduledIndex.push_back(i);
  }
  std::unique_ptr<TPlaylistImportManager> advertising;
  {
    // The settings are read under the database's lock, which is released before the playout's lock
    // is taken.
    TReadScope read(*this);
    advertising = AdvertisingImportManager();
  }

  TUpdateScope update(*iControl);
  std::vector<std::string> played, changeable;  // P, A
  int first = -1, last = -1;                    // F, and the last item of the hour seen
  for (int i = 0; i < iControl->GetCount(); ++i) {
    const std::string key = keyOf(iControl->GetItem(i));
    if (key.empty()) continue;
    // The hour's items must stand side by side, because later steps reckon positions from `first`.
    // A gap after the first changeable item gives up with a warning. A gap among played items only
    // ends the scan, and with nothing changeable found nothing is altered.
    if (last >= 0 && i != last + 1) {
      if (first >= 0) {
        Log(lcWarning, "Nexus: Playlist for " + FormatDateTimeNamed("ddddd tt", iHour) +
                           " is fragmented, cannot update");
        update.End();
        return;
      }
      break;
    }
    last = i;
    const TPlaylistItemState state = iControl->GetMetadata(i)->GetState();
    // The first item waiting or playing opens the changeable part; from there on all items of the
    // hour belong to it, whatever their state.
    if (first < 0 && (state == pisNormal || state == pisPlaying)) first = i;
    (first < 0 ? played : changeable).push_back(key);
  }
  if (changeable.empty()) {
    update.End();
    return;
  }
  // Where the schedule and the playlist meet: behind the last played item the
  // schedule still holds, else at the first changeable one it holds.
  size_t offset = 0;
  bool aligned = false;
  // Searches backwards from the latest played item. With played 1, 2, 3 and schedule 1, 2, 4, 5,
  // item 3 is gone but 2 is found at index 1: offset becomes 2, and 4, 5 remain to be matched.
  // Without this cut, played items would be inserted again.
  for (auto p = played.rbegin(); p != played.rend() && !aligned; ++p)
    if (auto at = std::find(scheduled.begin(), scheduled.end(), *p); at != scheduled.end()) {
      offset = static_cast<size_t>(at - scheduled.begin()) + 1;
      scheduled.erase(scheduled.begin(), scheduled.begin() + static_cast<std::ptrdiff_t>(offset));
      aligned = true;
    }
  // Reached only if no played item is in the schedule. With changeable x, b, c and schedule a, b,
  // c they meet at b: x drops out of the comparison and stays in the playlist, a is not inserted,
  // and `first` moves on by 1.
  for (size_t i = 0; i < changeable.size() && !aligned; ++i)
    if (auto at = std::find(scheduled.begin(), scheduled.end(), changeable[i]); at != scheduled.end()) {
      offset = static_cast<size_t>(at - scheduled.begin());
      changeable.erase(changeable.begin(), changeable.begin() + static_cast<std::ptrdiff_t>(i));
      first += static_cast<int>(i);
      scheduled.erase(scheduled.begin(), scheduled.begin() + static_cast<std::ptrdiff_t>(offset));
      aligned = true;
    }
  // The common sequence is what may stay where it is, so the fewest items are deleted and
  // inserted. If nothing is shared it is empty, and the whole changeable part is replaced.
  std::vector<std::string> common = TLCS<std::string>::LongestCommonSubsequenceArray(changeable, scheduled);
  // Equal lengths all round mean the two sequences are identical, so the playlist is not touched.
  if (changeable.size() == scheduled.size() && common.size() == scheduled.size()) {
    update.End();
    return;
  }
  // Marks an item the playlist refused to delete. It cannot be mistaken for a real key, as those
  // contain a slash.
  static const std::string kSkip = "#SKIP#";
  // Deletions: what the schedule no longer holds; an item that may not go (the one playing) stays.
  size_t j = 0;
  // j counts the items kept so far, so first + j is the current one even after deletions. With
  // first = 5, changeable a, b, c and common a, c, item a is kept, b is deleted at 6, and c then
  // stands at 6.
  for (const std::string& key : changeable) {
    if (j < common.size() && common[j] == key) {
      ++j;
      continue;
    }
    if (!iControl->Delete(first + static_cast<int>(j))) {
      // The refused item still takes up a place, so it enters `common` and j moves past it;
      // otherwise the positions that follow would be one too low.
      common.insert(common.begin() + static_cast<std::ptrdiff_t>(j), kSkip);
      ++j;
    }
  }
  // Insertions: what the schedule holds new, each behind its neighbours that stayed.
  j = 0;
  int skipped = 0;
  // Continues the example with the schedule a, c, d: d has i = 2 and goes in at 5 + 2 = 7. Had b
  // refused to go, `skipped` would be 1 and d would land at 8, behind a, b and c.
  for (size_t i = 0; i < scheduled.size(); ++i) {
    while (j < common.size() && common[j] == kSkip) {
      ++j;
      ++skipped;
    }
    if (j < common.size() && common[j] == scheduled[i]) {
      ++j;
      continue;
    }
    // scheduledIndex was never shortened, so the entries cut from the front of `scheduled` have to
    // be added back as offset.
    const int freshIndex = scheduledIndex[i + offset];
    auto item = std::dynamic_pointer_cast<IPlaylistItem>(fresh->GetItem(freshIndex)->Clone());
    if (auto container = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(item)) {
      // The fresh hour was loaded without advertising, so a new block is filled here, on the clone
      // that goes into the playlist. Blocks that stayed keep their present content.
      if (advertising) FillAdvertisingBlock(container, *advertising);
    }
    iControl->InsertWithMetadata(first + static_cast<int>(i) + skipped, item, fresh->GetMetadata(freshIndex)->Clone());
  }
  update.End();
}

}  // namespace skarvel
