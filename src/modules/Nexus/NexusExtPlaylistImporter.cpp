/*
 * Turns one hour of a Nexus schedule into numbered playlists. GetPlaylist looks the hour up in
 * fPlaylistCache and calls ReadHour only on a miss; ReadHour picks a connection, requests the
 * schedule and sorts its elements into blocks by their class. The settings steer that sorting
 * while the hour is read, whereas a flagged unscheduled element raises its error only when its
 * block is fetched. Configuration covers the importer's own fields plus a nested connection stored
 * beside them.
 */
#include "modules/Nexus/NexusExtPlaylistImporter.h"

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/ItemLookup.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/Nexus/NexusBackend.h"
#include "modules/Nexus/NexusModule.h"

namespace skarvel {

INexusExtPlaylistImporter::~INexusExtPlaylistImporter() = default;

namespace {
// Keeps the nested connection's values apart from the importer's own in one value set; writing and
// reading must use the same prefix.
constexpr const char* kOwnSettingsPrefix = "BackendSettings_";
}

void TNexusExtPlaylistImporter::DescribeClass(TClassDescription& d) {
  d.ClassID("Nexus").Description("MusicMaster Nexus");
  TFieldDeclarer<TNexusExtPlaylistImporter> f(d);
  f.String("BackendURL", &TNexusExtPlaylistImporter::fBackendURL);
  f.String("BackendStation", &TNexusExtPlaylistImporter::fBackendStation);
  f.OnOff("SplitBlocks", &TNexusExtPlaylistImporter::fSplitBlocks);
  f.String("SplitBlocksKeyword", &TNexusExtPlaylistImporter::fSplitBlocksKeyword);
  f.OnOff("ErrorOnUnscheduled", &TNexusExtPlaylistImporter::fErrorOnUnscheduled);
  f.OnOff("FilterLognotes", &TNexusExtPlaylistImporter::fFilterLognotes);
  f.OnOff("FilterNoExport", &TNexusExtPlaylistImporter::fFilterNoExport);
}

TNexusExtPlaylistImporter::TNexusExtPlaylistImporter(IInstanceData& iInstance)
    : TBaseConfigObject(iInstance), fBackendSettings(CreateInstanceObject<TNexusBackendSettings>(iInstance)) {}

IConfigValuesPtr TNexusExtPlaylistImporter::DoGetConfig() {
  IConfigValuesPtr values = TBaseConfigObject::DoGetConfig();
  values->WriteValues(kOwnSettingsPrefix, fBackendSettings->GetConfig());
  return values;
}

void TNexusExtPlaylistImporter::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseConfigObject::DoSetConfig(iValues);
  IConfigValuesPtr own = iValues->ReadValues(kOwnSettingsPrefix);
  // A configuration without prefixed values leaves the nested connection as it is instead of
  // overwriting it with an empty set.
  if (own && own->GetCount() > 0) fBackendSettings->SetConfig(own);
}

TNexusExtPlaylistImporter::THourBlocks TNexusExtPlaylistImporter::ReadHour(TDateTime iSlot,
                                                                           const IItemLookupPtr& iLookup) {
  const std::string url = GetBackendURL(), station = GetBackendStation();
  // The nested connection is used only when both texts are empty. With just one of them set, the
  // search goes to the core module's list, which throws if that module is not loaded.
  INexusBackendSettingsPtr settings = url.empty() && station.empty()
                                          ? INexusBackendSettingsPtr(fBackendSettings)
                                          : NexusBackends(Instance())->FindByURLAndStation(url, station);
  TNexusBackendPtr backend = CreateNexusBackend(Instance(), settings);
  const std::string hour = NexusHourText(iSlot);
  TNexusRequest request = backend->PrepareRequest("getSchedule", nstDefault);
  request.Contents->AddChild("startTime", hour);
  request.Contents->AddChild("endTime", hour);
  // The ID field has to be requested here because the music branch below finds its database item
  // by exactly that value.
  backend->AddFieldsToRequest(request, nstDefault, {nffID}, false);
  TNexusReply reply = backend->PerformRequest(request, false);

  IFactory& factory = Instance().GetFactory();
  THourBlocks blocks;
  // Blocks count from 1, and block 1 exists even when the schedule has no elements.
  int current = 1;
  blocks[current].Playlist = factory.CreatePlaylist();
  // Set by music and flagged unscheduled elements, not by notes, so a split mark ahead of the
  // first content does not leave block 1 empty. For the classes L, M, L, M with splitting on and
  // no keyword, the first L opens nothing, the first M lands in block 1, the second L opens block
  // 2 and the last M goes there.
  bool contentSeen = false;
  const bool split = GetSplitBlocks(), errorOnUnscheduled = GetErrorOnUnscheduled(),
             filterNotes = GetFilterLognotes(), filterNoExport = GetFilterNoExport();
  const std::string keyword = GetSplitBlocksKeyword();
  for (const ISXMLNodePtr& element : reply.Contents->SelectNodes("schedule/element")) {
    // Tested before the class, so a skipped element neither splits a block nor marks it as
    // unscheduled.
    if (filterNoExport && element->GetAttribute("properties").find('E') != std::string::npos) continue;
    const std::string cls = element->GetAttribute("class");
    const std::string text = NexusElementText(element);
    if (cls == "M") {
      ISXMLNodePtr song = FindNexusSong(reply.Contents, element->GetAttribute("songId"));
      if (!song) throw ENexusSongNotFound("Invalid song ID: " + element->GetAttribute("songId"));
      // Checked per music element, so an hour without music can be read with no lookup at all.
      if (!iLookup) throw Exception("No active database connection found.");
      const TSong data = backend->CreateSongFromXML(song, nstDefault);
      blocks[current].Playlist->Add(iLookup->LookupByInternalID(data.Data.FixedFieldValues[nffID]));
      contentSeen = true;
    } else if (cls == "L" && split && (keyword.empty() || text.find(keyword) != std::string::npos)) {
      // Beyond block 1 a mark opens a new block even if the current one is empty, so two marks in
      // a row advance the number by two. The mark itself is not added as an item in either case.
      if (current != 1 || contentSeen) {
        ++current;
        blocks[current].Playlist = factory.CreatePlaylist();
      }
    } else if (cls == "U" && errorOnUnscheduled) {
      blocks[current].HasUnscheduled = true;
      contentSeen = true;
    } else if (!filterNotes) {
      IPlaylistItemPtr note = factory.CreateDummyPlaylistItem();
      note->SetTitle(text);
      blocks[current].Playlist->Add(note);
    }
  }
  return blocks;
}

IPlaylistPtr TNexusExtPlaylistImporter::GetPlaylist(TDateTime iSlot, int iBlock, int, const IItemLookupPtr& iLookup,
                                                    TFileImportTasks) {
  const std::string hour = NexusHourText(iSlot);
  TUpdateScope update(*this);
  auto cached = fPlaylistCache.find(hour);
  // ReadHour finishes before emplace is called, so an exception from it leaves no partial entry
  // behind.
  if (cached == fPlaylistCache.end()) cached = fPlaylistCache.emplace(hour, ReadHour(iSlot, iLookup)).first;
  IPlaylistPtr result = Instance().GetFactory().CreatePlaylist();
  auto block = cached->second.find(iBlock);
  // A block number the hour does not have yields an empty playlist, not an error.
  if (block != cached->second.end()) {
    // Raised per block, so the hour's other blocks stay available; the cached flag makes a
    // repeated call fail again without a new request.
    if (block->second.HasUnscheduled) throw Exception("There are unscheduled items in this block");
    result->Append(block->second.Playlist, true);
  }
  update.End();
  return result;
}

}  // namespace skarvel
