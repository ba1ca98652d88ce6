/*
 * Sends library items to a Nexus server chosen from the configured connections. The constructor
 * collects the enabled connections, SetupInteractive writes the URL and station of one of them
 * into the export settings, and ExportItems finds the connection again by those two values. It
 * then loads the server's songs that carry a database ID and compares each item against them, so
 * the settings must name a connection before the export starts. fUpdateItems decides whether known
 * songs are skipped or overwritten.
 */
#include "modules/Nexus/NexusLibraryExporters.h"

#include <map>
#include <vector>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "modules/Nexus/NexusBackend.h"
#include "modules/Nexus/NexusModule.h"

namespace skarvel {

TBaseNexusDBLibraryExporter::TBaseNexusDBLibraryExporter(IInstanceData& iInstance) : TBaseFileStorage(iInstance) {
  // Holds clones of the enabled entries, so the exporter's list is separate from the one the core
  // module shares out.
  auto list = CreateInstanceObject<TNexusBackendSettingsList>(iInstance, true);
  INexusBackendSettingsListPtr all = NexusBackends(iInstance);
  all->BeginRead();
  try {
    for (int i = 0; i < all->GetCount(); ++i)
      if (INexusBackendSettingsPtr item = all->GetItem(i); item && item->GetEnabled()) list->Add(item->Clone());
  } catch (...) {
    all->EndRead();
    throw;
  }
  all->EndRead();
  fBackends = list;
}

bool TBaseNexusDBLibraryExporter::SetupInteractive(const IStringsPtr& iSettings) {
  const int count = fBackends->GetCount();
  if (count == 0) throw EMessage("There are no Nexus backends configured.");
  // A single connection replaces whatever the settings named before, without a dialog.
  if (count == 1) {
    INexusBackendSettingsPtr only = fBackends->GetItem(0);
    iSettings->SetValue(NexusExportURLKey, only->GetURL());
    iSettings->SetValue(NexusExportStationKey, only->GetStationConfig(nstDefault).ID);
    return true;
  }
  const std::string url = iSettings->GetValue(NexusExportURLKey), station = iSettings->GetValue(NexusExportStationKey);
  std::vector<std::string> captions;
  // Stays -1 when the earlier choice is no longer listed; otherwise it is the index handed to the
  // dialog as the starting selection.
  int current = -1;
  for (int i = 0; i < count; ++i) {
    INexusBackendSettingsPtr item = fBackends->GetItem(i);
    const std::string itemStation = item->GetStationConfig(nstDefault).ID;
    captions.push_back(item->GetURL() + " - " + itemStation);
    if (item->GetURL() == url && itemStation == station) current = i;
  }
  IDBLibraryDialogsPtr dialogs = Instance().GetService<IDBLibraryDialogs>();
  if (!dialogs) {
    // Nobody to ask: an earlier choice that is still listed stands.
    if (current >= 0) return true;
    throw EMessage("Several Nexus backends are configured and none was chosen.");
  }
  int chosen = current;
  // An index outside the list counts as a cancelled dialog: the result is false and the settings
  // keep their old values.
  if (!dialogs->SelectItem("Select Nexus API", captions, chosen) || chosen < 0 || chosen >= count) return false;
  INexusBackendSettingsPtr item = fBackends->GetItem(chosen);
  iSettings->SetValue(NexusExportURLKey, item->GetURL());
  iSettings->SetValue(NexusExportStationKey, item->GetStationConfig(nstDefault).ID);
  return true;
}

void TBaseNexusDBLibraryExporter::ExportItems(const TDBAccessPtr& iDatabase, const IPersistentArrayPtr& iItems,
                                              const IStringsPtr& iSettings, const IProgressIndicatorPtr& iPI) {
  // A null indicator is replaced by a dummy, so the steps below need no null checks.
  IProgressIndicatorPtr progress = iPI ? iPI : IProgressIndicatorPtr(TDummyProgressIndicator::Create());
  INexusBackendSettingsPtr settings = fBackends->FindByURLAndStation(iSettings->GetValue(NexusExportURLKey),
                                                                     iSettings->GetValue(NexusExportStationKey));
  // The master station is preferred when it has an ID; otherwise the default station supplies both
  // the field number and the song query.
  const TNexusStationType station = settings->GetStationConfig(nstMaster).ID.empty() ? nstDefault : nstMaster;
  const int32_t idField = settings->GetStationConfig(station).FixedFields[nffID];
  // Zero means no field is assigned. This has to stop the export before the number goes into the
  // query filter and is relied on for matching.
  if (idField == 0) throw Exception("ID field is not configured");

  IProgressIndicatorAccessPtr access = progress->StartProgress();
  TNexusBackendPtr backend = CreateNexusBackend(Instance(), settings);
  std::map<std::string, TSong> existing;
  {
    IProgressIndicatorPtr step = access->CreateProgressIndicator("Retrieving existing songs...", false, acNoErrors);
    auto stepAccess = step->StartProgress();
    // Limits the query to songs whose ID field is filled. With idField 12 the filter gets type
    // "fieldId", target "12" and operator "notblank".
    auto notBlank = [idField](const ISXMLNodePtr& iQuery) {
      ISXMLNodePtr filters = iQuery->GetOwnerDocument()->CreateElement("filters");
      iQuery->AppendChild(filters);
      ISXMLNodePtr filter = iQuery->GetOwnerDocument()->CreateElement("filter");
      filter->SetAttribute("type", "fieldId");
      filter->SetAttribute("target", std::to_string(idField));
      filter->SetAttribute("operator", "notblank");
      filters->AppendChild(filter);
    };
    // Indexed by database ID; if two songs carry the same one, the later replaces the earlier.
    // std::move is only a cast, so the key is still read from the intact song before the
    // assignment moves it.
    for (TSong& song : backend->QuerySongs(notBlank, station, {nffID}, false))
      existing[song.Data.FixedFieldValues[nffID]] = std::move(song);
  }
  IProgressIndicatorPtr step = access->CreateProgressIndicator("Synchronize Library", true, acNoErrors);
  auto stepAccess = step->StartProgress();
  for (const IPersistentStoragePtr& element : *iItems) {
    IPersistentObjectPtr object = element->AsObject();
    const std::string id = object->FindString("DatabaseID", "");
    auto known = existing.find(id);
    // Decided from the stored ID alone, before the item is deserialized, so skipped items cost no
    // conversion and get no progress entry. Take ID "17": if the server has it, the item is
    // skipped or updated depending on fUpdateItems; if not, it is imported.
    if (known != existing.end() && !fUpdateItems) continue;
    IPlaylistItemPtr item = iDatabase->DeserializePlaylistItem(object);
    TSongData data = backend->PlaylistItemToSongData(item);
    IProgressIndicatorPtr entry = stepAccess->CreateProgressIndicator(item->GetSummary(), false, acNoErrors);
    auto entryAccess = entry->StartProgress();
    if (known != existing.end()) {
      // Starts from the song the server returned and replaces only its Data, so the other members
      // SaveSong receives are still those of the existing song.
      TSong song = known->second;
      song.Data = data;
      backend->SaveSong(song, AllNexusFixedFields, true, true);
      entryAccess->SetResult("Updated");
    } else {
      backend->ImportSong(data, AllNexusFixedFields, true);
      entryAccess->SetResult("Added");
    }
  }
}

}  // namespace skarvel
