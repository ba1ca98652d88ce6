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
#include "Classes/lists/StringsInterface.h"
#include "Classes/messages/Messages.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/Tools.h"
#include "Playlist/ErrorPlaylistItem.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/PlaceholderTemplates.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/Nexus/NexusModule.h"

namespace skarvel {

INexusDatabase::~INexusDatabase() = default;

namespace {

constexpr TDatabaseTreeNodeType kNodeRoot = 0, kNodeItem = 1, kNodeFolderRoot = 5, kNodeFolder = 7;

ISXMLNodePtr AddElement(const ISXMLNodePtr& iParent, const std::string& iName) {
  ISXMLNodePtr element = iParent->GetOwnerDocument()->CreateElement(iName);
  iParent->AppendChild(element);
  return element;
}

}  // namespace

bool ParseNexusHistoryKey(const std::string& iKey, const std::string& iStation, TDateTime& oHour,
                          std::string& oHistoryID) {
  static const std::regex pattern(R"(^(.*)/(\d\d\d\d-\d\d-\d\dT\d\d:\d\d:\d\d)/(\d+)$)");
  std::smatch match;
  if (!std::regex_match(iKey, match, pattern) || match[1].str() != iStation) return false;
  if (!TryISO8601ToDateTime(match[2].str(), oHour)) return false;
  oHistoryID = match[3].str();
  return true;
}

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
  f.String("AdvertisingLogNotePrefix", &TNexusDatabase::fAdvertisingLogNotePrefix, "Traffic");
  f.String("ExternalContentLogNotePrefix", &TNexusDatabase::fExternalContentLogNotePrefix, "EXTERNAL");
  f.String("ExternalContentDirectory", &TNexusDatabase::fExternalContentDirectory);
}

TNexusDatabase::TNexusDatabase(IInstanceData& iInstance)
    : TBaseDatabase(iInstance), fBackendSettings(CreateInstanceObject<TNexusBackendSettings>(iInstance)) {}

TNexusBackend& TNexusDatabase::Backend() {
  if (!fBackend) throw Exception("Not connected.");
  return *fBackend;
}

void TNexusDatabase::DoConnect() {
  INexusBackendSettingsPtr found = NexusBackends(Instance())->FindByURLAndStation(fNexusURL, fNexusStation);
  fBackendSettings->Assign(found);
  TNexusBackendPtr backend = CreateNexusBackend(Instance(), fBackendSettings);
  backend->PerformRequest(backend->PrepareRequest("ping", nstDefault), true);
  if (fMetadataSource == nmsDatabaseInternalID || fMetadataSource == nmsDatabaseExternalID)
    throw Exception("Song data from another database is not available with this server connection");
  fBackend = backend;
}

void TNexusDatabase::DoDisconnect() {
  fExternalContentCache.clear();
  fBackend.reset();
}

void TNexusDatabase::AfterMessageQueueCreated() {
  TBaseDatabase::AfterMessageQueueCreated();
  if (auto logger = Instance().GetLogger()) logger->AddObserver(GetMessageHandle());
}

void TNexusDatabase::BeforeDestruction() {
  if (auto logger = Instance().GetLogger()) logger->RemoveObserver(GetMessageHandle());
  TBaseDatabase::BeforeDestruction();
}

void TNexusDatabase::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseDatabase::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_ITEM_START && iMessage.MessageType != MSG_ITEM_STOP) return;
  if (!fBackend || !fOptions.Contains(noReconciliation) || !Instance().GetOnAir()) return;
  try {
    auto item = std::dynamic_pointer_cast<IPlaylistItem>(iMessage.ExtData);
    if (!item) return;
    Reconcile(item, iMessage.MessageType == MSG_ITEM_START ? -1 : std::max(0.0, iMessage.DataAt(4).AsDouble()));
  } catch (const std::exception& e) {
    Log(lcError, "Error writing log entry into database " + GetCaption() + ": " + e.what());
    SaveDebugBugReport(Instance(), false);
  }
}

void TNexusDatabase::Reconcile(const IPlaylistItemPtr& iItem, double iRuntime) {
  TDateTime hour = 0;
  std::string historyID;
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
  if (CanStoreMetadata()) result.Include(dcUpdateItem);
  update.End();
  return result;
}

bool TNexusDatabase::CanStoreMetadata() {
  if (fMetadataSource != nmsMusicMaster) return false;
  const TNexusStationType station = fBackendSettings->GetStationConfig(nstMaster).ID.empty() ? nstDefault : nstMaster;
  return fBackendSettings->GetStationConfig(station).FixedFields[nffMetadata] != 0;
}

void TNexusDatabase::AddDatabaseFields(const TNexusRequest& iRequest) {
  const TNexusStationConfig config = fBackendSettings->GetStationConfig(nstDefault);
  ISXMLNodePtr fields = AddElement(iRequest.Contents, "fields");
  auto add = [&](int32_t iNumber) {
    if (iNumber != 0) AddElement(fields, "field")->SetAttribute("id", std::to_string(iNumber));
  };
  for (int32_t number : config.FixedFields) add(number);
  for (const TNexusAttributeField& attribute : config.AttributeFields) add(attribute.Field);
}

void TNexusDatabase::AddSortKeys(const TNexusRequest& iRequest, const ISXMLNodePtr& iQuery) {
  const TNexusStationConfig config = fBackendSettings->GetStationConfig(nstDefault);
  ISXMLNodePtr keys = AddElement(iQuery, "sortKeys");
  for (TNexusFixedField field : {nffArtist, nffTitle}) {
    ISXMLNodePtr key = AddElement(keys, "sortKey");
    key->SetAttribute("type", "fieldId");
    key->SetAttribute("target", std::to_string(config.FixedFields[field]));
    key->SetAttribute("order", "asc");
  }
  (void)iRequest;
}

void TNexusDatabase::StoreItemData(const IPlaylistItemPtr& iItem, bool iMetadataOnly) {
  if (!CanStoreMetadata()) throw EAssertionFailed("Storing item data is not possible with these settings");
  TSong song;
  song.SongID = song.CutID = iItem->GetDatabaseID();
  song.Data = Backend().PlaylistItemToSongData(iItem);
  if (iMetadataOnly)
    Backend().SaveSong(song, {nffMetadata}, false, false);
  else
    Backend().SaveSong(song, AllNexusFixedFields, true, true);
}

IPlaylistItemPtr TNexusDatabase::ItemFromSong(const ISXMLNodePtr& iSong) {
  TSong song = Backend().CreateSongFromXML(iSong, nstDefault);
  IPlaylistItemPtr item;
  bool hasMetadata = false;
  Backend().SongDataToPlaylistItem(song.Data, item, hasMetadata);
  item->SetDatabase(GetUniqueID());
  item->SetDatabaseID(song.SongID);
  if (!hasMetadata && CanStoreMetadata()) {
    try {
      StoreItemData(item, fOptions.Contains(noDisableFieldUpdate));
    } catch (const std::exception& e) {
      Log(lcWarning, "Error storing metadata for song " + song.SongID + ": " + e.what());
    }
  }
  return item;
}

IPlaylistPtr TNexusDatabase::PlaylistOfSongs(const TNexusReply& iReply) {
  IPlaylistPtr result = Instance().GetFactory().CreatePlaylist();
  result->BeginUpdate();
  try {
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
  AddElement(AddElement(query, "categories"), "category")->SetAttribute("code", iCode);
  AddSortKeys(request, query);
  AddDatabaseFields(request);
  IPlaylistPtr result = PlaylistOfSongs(Backend().PerformRequest(request, false));
  update.End();
  return result;
}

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
        const TSong song = Backend().CreateSongFromXML(element, nstDefault);
        const auto& values = song.Data.FixedFieldValues;
        TTimeValue duration = 0;
        try {
          duration = StrToTimeValueDef(values[nffDuration], 0);
        } catch (const std::exception&) {
        }
        node(kNodeItem, values[nffArtist] + " - " + values[nffTitle], song.SongID, false, duration);
      }
      break;
    }
    default: break;
  }
  update.End();
}

IPlaylistItemPtr TNexusDatabase::ExternalContentItem(const std::string& iName) {
  const std::string name = ExpandVariables(Instance(), iName);
  auto copy = [](const IPlaylistItemPtr& iItem) {
    auto result = std::dynamic_pointer_cast<IPlaylistItem>(iItem->Clone());
    if (!result) throw EIntfCastError("Interface not supported: IPlaylistItem");
    return result;
  };
  if (auto cached = fExternalContentCache.find(name); cached != fExternalContentCache.end()) return copy(cached->second);
  try {
    // The name comes from the server: it may name a file in the folder or below it, nothing else.
    // Schedulers write folders with backslashes.
    std::string local = name;
    std::replace(local.begin(), local.end(), '\\', '/');
    const std::filesystem::path relative(local);
    if (local.empty() || relative.is_absolute())
      throw Exception("Invalid external content name: \"" + name + "\"");
    for (const auto& part : relative)
      if (part == "..") throw Exception("Invalid external content name: \"" + name + "\"");
    if (fExternalContentDirectory.empty()) throw Exception("The folder of external content is not set");
    const std::string path = IncludeTrailingPathDelimiter(fExternalContentDirectory) + local;
    IPlaylistItemPtr item;
    if (Instance().GetFactory().IsPlaylistFile(path)) {
      IPlaylistPtr list = Instance().GetFactory().CreatePlaylist();
      list->LoadFromFileEx(path, nullptr, nullptr);
      if (list->GetCount() == 0) throw Exception("The playlist " + path + " is empty");
      item = list->GetItem(0);
    } else {
      if (!std::filesystem::is_regular_file(path)) throw Exception("File not found: " + path);
      item = CreateImportedFileItem(Instance(), path, GetFactoryDefaultImportTasks(Instance()));
    }
    fExternalContentCache[name] = item;
    return copy(item);
  } catch (const std::exception& e) {
    Log(lcWarning, "Error loading external content " + name + ": " + e.what());
    IPlaylistItemPtr error = TErrorPlaylistItem::CreateWithMessage(Instance(), e.what());
    error->SetComment(name);
    return error;
  }
}

IPlaylistPtr TNexusDatabase::GetPlaylist(TDateTime iSlot, int) {
  TUpdateScope update(*this);
  CheckConnected();
  const std::string hour = NexusHourText(iSlot);
  const TDateTime hourStart = NexusHourStart(iSlot);
  TNexusRequest request = Backend().PrepareRequest("getSchedule", nstDefault);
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
      try {
        ISXMLNodePtr song = FindNexusSong(reply.Contents, songID);
        if (!song) throw ENexusSongNotFound("Invalid song ID: " + songID);
        item = ItemFromSong(song);
      } catch (const std::exception& e) {
        Log(lcWarning, "Error loading song " + songID + ": " + e.what());
        item = factory.CreateDummyPlaylistItem();
        item->SetTitle(e.what());
        item->SetArtist("Error");
      }
    } else if (cls == "L" && !fAdvertisingLogNotePrefix.empty() && text.starts_with(fAdvertisingLogNotePrefix)) {
      int32_t block = 1;
      const std::string number = text.size() > fAdvertisingLogNotePrefix.size() + 1
                                     ? text.substr(fAdvertisingLogNotePrefix.size() + 1)
                                     : std::string();
      if (!TryStrToInt32(number, block)) block = 1;
      auto container = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(factory.CreateAdContainerPlaylistItem());
      if (!container) throw EIntfCastError("Interface not supported: IAdContainerPlaylistItem");
      container->SetAdDatabase(GetUniqueID());
      container->SetAdSlot(hourStart);
      container->SetAdBlock(block);
      item = container;
      item->SetTitle(text);
      item->GetAttributes()->SetValue(NexusClassAttribute, cls);
    } else if (cls == "L" && !fExternalContentLogNotePrefix.empty() &&
               text.starts_with(fExternalContentLogNotePrefix)) {
      item = ExternalContentItem(text.size() > fExternalContentLogNotePrefix.size() + 1
                                     ? text.substr(fExternalContentLogNotePrefix.size() + 1)
                                     : std::string());
    } else {
      item = factory.CreateDummyPlaylistItem();
      item->SetTitle(text);
      item->GetAttributes()->SetValue(NexusClassAttribute, cls);
    }
    item->GetAttributes()->SetValue(NexusHistoryIDAttribute,
                                    fNexusStation + "/" + hour + "/" + element->GetAttribute("historyId"));
    result->Add(item);
  }
  update.End();
  return result;
}

}  // namespace skarvel
