#include "modules/DBAdvertising/DBAdvertisingScheduler.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/objects/PersistentStorage.h"
#include "Classes/text/Tools.h"
#include "DB/DBAccess.h"
#include "DB/DBConnection.h"
#include "DB/DBTools.h"
#include "Playlist/AdRegionContainerPlaylistItem.h"
#include "Playlist/ErrorPlaylistItem.h"

namespace skarvel {
namespace {

int AdSchedulerHour(TDateTime iTime) { return DecodeDateTime(iTime).Hour; }

bool AdSchedulerPlaysIn(const TDBCampaign& iCampaign, int iRegion) {
  return iRegion == 0 || iCampaign.Regions.empty() || iCampaign.Regions.contains(iRegion);
}

std::vector<IPlaylistItemPtr> AdSchedulerItems(const IPlaylistPtr& iPlaylist) {
  std::vector<IPlaylistItemPtr> result;
  for (int i = 0; i < iPlaylist->GetCount(); ++i) result.push_back(iPlaylist->GetItem(i));
  return result;
}

void AdSchedulerAppendCopies(const IPlaylistPtr& iTarget, const IPlaylistPtr& iSource) {
  TUpdateScope update(*iTarget);
  for (const auto& item : AdSchedulerItems(iSource))
    iTarget->Add(std::dynamic_pointer_cast<IPlaylistItem>(item->Clone()));
  update.End();
}

// The content playlists are the scheduler's own: their items move instead of being copied again.
void AdSchedulerMoveItems(const IPlaylistPtr& iTarget, const IPlaylistPtr& iSource) {
  auto items = AdSchedulerItems(iSource);
  iSource->Clear();
  TUpdateScope update(*iTarget);
  for (const auto& item : items) iTarget->Add(item);
  update.End();
}

}  // namespace

TDBAdvertisingScheduler::TDBAdvertisingScheduler(IInstanceData& iInstance, const std::string& iStation,
                                                 std::shared_ptr<TDBAccess> iDatabase)
    : fInstance(iInstance), fStation(iStation), fDatabase(std::move(iDatabase)), fItemCache(iInstance, fDatabase) {
  fItemCache.SetOnInvalidItem([this](const std::string&, const std::string& iMessage) -> IPlaylistItemPtr {
    if (fOnLog) fOnLog("Error: " + iMessage);
    return TErrorPlaylistItem::CreateWithMessage(fInstance, iMessage);
  });
  fAdConfig = std::make_unique<TDBAdvertisingConfig>(
      fInstance, fDatabase->GetStationConfigValue(fStation, "AdvertisingConfig", ""));
}

TDBAdvertisingScheduler::~TDBAdvertisingScheduler() = default;

void TDBAdvertisingScheduler::LoadCampaignData(TDBAccess& iDatabase, std::map<std::string, IPlaylistItemPtr>& oItemMap,
                                               std::vector<TDBCampaignPtr>& oCampaigns,
                                               const TDBAdvertisingConfig& iAdConfig, const std::string& iStation) {
  oItemMap.clear();
  oCampaigns.clear();
  std::set<std::string> ids;
  auto answer = iDatabase.ProcessRequestForStation("GET", "/campaigns", iStation)->AsArray();
  for (const auto& element : *answer) {
    auto campaign = std::make_shared<TDBCampaign>();
    campaign->Load(element->AsObject());
    oCampaigns.push_back(campaign);
    ids.insert(campaign->Item);
    if (!campaign->Reminder.empty()) ids.insert(campaign->Reminder);
  }
  for (int b = 1; b <= iAdConfig.GetBlockCount(); ++b) {
    const TAdBlockInfo& block = iAdConfig.Blocks[b];
    if (block.Source != 0) continue;
    for (const std::string* id : {&block.Opener, &block.Closer, &block.Inliner})
      if (!id->empty()) ids.insert(*id);
  }
  ids.erase("");
  auto items = iDatabase.GetPlaylistItemDataMulti(std::vector<std::string>(ids.begin(), ids.end()), false);
  for (const auto& element : *items) {
    auto item = iDatabase.DeserializePlaylistItem(element->AsObject());
    oItemMap[item->GetDatabaseID()] = item;
  }
}

TAdScheduleResult TDBAdvertisingScheduler::ScheduleBlock(const TAdBlockInfo& iBlockInfo, const std::string& iStation,
                                                         const std::vector<TDBCampaignPtr>& iCampaigns, TDateTime iSlot,
                                                         int iBlock) {
  TAdScheduleResult result;
  if (iBlockInfo.Source != 0) return result;
  const int weekday = DBISOWeekday(iSlot), hour = AdSchedulerHour(iSlot);
  const TDateTime day = std::floor(iSlot);
  std::set<int> regions;
  for (int r = 1; r <= iBlockInfo.RegionCount && r <= 255; ++r) regions.insert(r);

  std::vector<const TDBCampaign*> selected;
  for (const auto& campaign : iCampaigns) {
    if (!campaign->Enabled) continue;
    if (std::find(campaign->Stations.begin(), campaign->Stations.end(), iStation) == campaign->Stations.end()) continue;
    if (!campaign->HasExtEntry(day, hour, iBlock)) {
      if (campaign->NotBefore != 0 && campaign->NotBefore > iSlot) continue;
      if (campaign->NotAfter != 0 && iSlot >= campaign->NotAfter) continue;
      if (!campaign->HasEntry(weekday, hour, iBlock)) continue;
    }
    selected.push_back(campaign.get());
  }
  for (const TDBCampaign* campaign : selected)
    if (!result.IsRegionalized && !campaign->Regions.empty() &&
        !std::includes(campaign->Regions.begin(), campaign->Regions.end(), regions.begin(), regions.end()))
      result.IsRegionalized = true;

  // Equal campaigns change places from hour to hour, the same way for the same slot.
  const std::string slotText = FloatToStrGeneral(iSlot);
  std::map<const TDBCampaign*, std::string> keys;
  for (const TDBCampaign* campaign : selected) keys[campaign] = StringToMD5Hex(slotText + " " + campaign->Item);
  auto rank = [](const TDBCampaign* c) { return c->Position == cpBeginning ? 0 : c->Position == cpEnd ? 2 : 1; };
  std::stable_sort(selected.begin(), selected.end(), [&](const TDBCampaign* a, const TDBCampaign* b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    if (a->Priority != b->Priority) return a->Priority < b->Priority;
    return keys[a] < keys[b];
  });

  for (int r = 0; r <= iBlockInfo.RegionCount && r <= 255; ++r) {
    if ((r == 0) == result.IsRegionalized) continue;
    auto& list = result.Items[r];
    for (const TDBCampaign* campaign : selected)
      if (AdSchedulerPlaysIn(*campaign, r)) list.push_back({campaign->Item, campaign});
    for (const TDBCampaign* campaign : selected)
      if (!campaign->Reminder.empty() && AdSchedulerPlaysIn(*campaign, r))
        list.push_back({campaign->Reminder, campaign});
  }
  return result;
}

void TDBAdvertisingScheduler::EnsureCampaignData() {
  if (fCampaignDataLoaded) return;
  LoadCampaignData(*fDatabase, fItemMap, fCampaigns, *fAdConfig, fStation);
  fCampaignDataLoaded = true;
}

const std::vector<TDBCampaignPtr>& TDBAdvertisingScheduler::GetCampaigns() {
  EnsureCampaignData();
  return fCampaigns;
}

const std::map<std::string, IPlaylistItemPtr>& TDBAdvertisingScheduler::GetItemMap() {
  EnsureCampaignData();
  return fItemMap;
}

void TDBAdvertisingScheduler::AddImaging(const IPlaylistPtr& ioContent, const TAdBlockInfo& iBlock) {
  if (ioContent->GetCount() == 0) return;
  if (!iBlock.Inliner.empty())
    for (int i = ioContent->GetCount() - 1; i >= 1; --i)
      ioContent->Insert(i, fItemCache.CreatePlaylistItem(iBlock.Inliner));
  if (!iBlock.Opener.empty()) ioContent->Insert(0, fItemCache.CreatePlaylistItem(iBlock.Opener));
  if (!iBlock.Closer.empty()) ioContent->Add(fItemCache.CreatePlaylistItem(iBlock.Closer));
}

IPlaylistPtr TDBAdvertisingScheduler::ContentOf(const std::vector<TAdScheduleResultItem>& iItems,
                                                const TAdBlockInfo& iBlock) {
  IPlaylistPtr content = fInstance.GetFactory().CreatePlaylist();
  // One bracket: the playlist times itself once, not after every spot.
  TUpdateScope update(*content);
  for (const auto& entry : iItems) content->Add(fItemCache.CreatePlaylistItem(entry.ID));
  AddImaging(content, iBlock);
  update.End();
  return content;
}

IPlaylistPtr TDBAdvertisingScheduler::ImportedContent(const TAdBlockInfo& iBlock, int iRegion, TDateTime iSlot) {
  try {
    if (iBlock.Source < 1 || iBlock.Source > DBAdImportSources)
      throw EAssertionFailed("Import source " + std::to_string(iBlock.Source));
    auto& manager = fImportManagers[iBlock.Source - 1];
    if (!manager)
      manager = std::make_unique<TPlaylistImportManager>(fInstance, fAdConfig->ImportSources[iBlock.Source - 1],
                                                         std::dynamic_pointer_cast<IItemLookup>(fDatabase));
    IPlaylistPtr content = fInstance.GetFactory().CreatePlaylist();
    AdSchedulerAppendCopies(content, manager->GetPlaylist(iSlot, iBlock.ImportBlockNumber, iRegion));
    AddImaging(content, iBlock);
    return content;
  } catch (const EAssertionFailed&) {
    throw;
  } catch (const std::exception& e) {
    IPlaylistPtr content = fInstance.GetFactory().CreatePlaylist();
    content->Add(TErrorPlaylistItem::CreateWithMessage(fInstance, e.what()));
    return content;
  }
}

IPlaylistPtr TDBAdvertisingScheduler::GetAdBlock(int iBlock, TDateTime iSlot) {
  IFactory& factory = fInstance.GetFactory();
  IPlaylistPtr result = factory.CreatePlaylist();
  if (iBlock < 1 || iBlock > fAdConfig->GetBlockCount())
    throw EMessage("Advertising block " + std::to_string(iBlock) + " is not defined");
  const TAdBlockInfo& block = fAdConfig->Blocks[iBlock];
  const std::string database = fDatabase->GetDatabaseUniqueID();
  IPlaylistPtr content;
  IPlaylistItemPtr container;
  auto regionContainer = [&]() {
    auto item = factory.CreateAdRegionContainerPlaylistItem();
    auto ad = std::dynamic_pointer_cast<IAdRegionContainerPlaylistItem>(item);
    if (!ad) throw EIntfCastError("Interface not supported: IAdRegionContainerPlaylistItem");
    ad->SetAdDatabase(database);
    ad->SetAdStation(fStation);
    ad->SetAdSlot(iSlot);
    ad->SetAdBlock(iBlock);
    return ad;
  };
  auto finishRegions = [&](const IAdRegionContainerPlaylistItemPtr& iContainer) {
    iContainer->SetAutoFillMethod(block.ContainerAutoFillMethod);
    if (!block.ContainerFiller.empty()) iContainer->SetFiller(fItemCache.CreatePlaylistItem(block.ContainerFiller));
    container = iContainer;
  };
  if (block.Source == 0) {
    EnsureCampaignData();
    TAdScheduleResult schedule = ScheduleBlock(block, fStation, fCampaigns, iSlot, iBlock);
    if (!schedule.IsRegionalized) {
      content = ContentOf(schedule.Items[0], block);
    } else {
      auto regions = regionContainer();
      for (int r = 1; r <= block.RegionCount && r <= 255; ++r)
        AdSchedulerMoveItems(regions->GetContent(static_cast<uint8_t>(r)), ContentOf(schedule.Items[r], block));
      finishRegions(regions);
    }
  } else if (block.RegionCount <= 0) {
    content = ImportedContent(block, 0, iSlot);
  } else {
    auto regions = regionContainer();
    for (int r = 1; r <= block.RegionCount && r <= 255; ++r)
      AdSchedulerMoveItems(regions->GetContent(static_cast<uint8_t>(r)), ImportedContent(block, r, iSlot));
    finishRegions(regions);
  }
  if (!container && block.AlwaysContainer) {
    auto item = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(factory.CreateAdContainerPlaylistItem());
    if (!item) throw EIntfCastError("Interface not supported: IAdContainerPlaylistItem");
    item->SetAdDatabase(database);
    item->SetAdStation(fStation);
    item->SetAdSlot(iSlot);
    item->SetAdBlock(iBlock);
    AdSchedulerMoveItems(item->GetPlaylist(), content);
    container = item;
  }
  if (container) {
    std::string title = block.ContainerTitle.empty() ? fAdConfig->GetBlockName(iBlock, false) : block.ContainerTitle;
    container->SetTitle(title);
    container->SetArtist(block.ContainerArtist);
    container->SetItemType(block.ContainerItemType);
    container->SetColor(block.ContainerColor);
    result->Add(container);
  } else {
    for (const auto& item : AdSchedulerItems(content)) result->Add(item);
  }
  return result;
}

TAdUpdateResult UpdateAdvertising(IInstanceData& iInstance, const IPlaylistPtr& iPlaylist,
                                  const IProgressIndicatorPtr& iProgress) {
  TAdUpdateResult result;
  std::vector<IPlaylistItemPtr> containers;
  {
    TReadScope read(*iPlaylist);
    for (const auto& item : AdSchedulerItems(iPlaylist))
      if (std::dynamic_pointer_cast<IAdContainer>(item)) containers.push_back(item);
  }
  IProgressIndicatorPtr indicator = iProgress;
  EnsureProgressIndicator(indicator);
  ISimpleProgressIndicatorAccessPtr progress =
      indicator->StartSimpleProgress(static_cast<int64_t>(containers.size()), rmNumber);
  // Timing and the list entries' own data do not make another block.
  constexpr uint32_t compareFilter = 0x480000;
  auto same = [&](const IPlaylistPtr& a, const IPlaylistPtr& b) { return a->Equals(b, compareFilter); };
  std::map<std::string, std::unique_ptr<TDBAdvertisingScheduler>> schedulers;
  bool first = true;
  for (const auto& item : containers) {
    // Stepped before the next container, so that an abort comes between two.
    if (!first) progress->StepIt();
    first = false;
    progress->SetCurrentItem(item->GetTitle());
    auto ad = std::dynamic_pointer_cast<IAdContainer>(item);
    const std::string databaseID = ad->GetAdDatabase();
    if (databaseID.empty()) throw EMessage("Database information missing");
    IDatabaseListPtr databases = iInstance.GetDatabases();
    IDatabasePtr database = databases ? databases->FindByUniqueID(databaseID) : nullptr;
    if (!database && databases) {
      TReadScope read(*databases);
      for (int i = 0; i < databases->GetCount() && !database; ++i)
        if (auto candidate = std::dynamic_pointer_cast<TBaseDBConnection>(databases->GetItem(i));
            candidate && candidate->GetOptions().Contains(dboUpdateAdvertisingDefault))
          database = candidate;
    }
    if (!database) throw EMessage("Unknown database: " + databaseID);
    auto connection = std::dynamic_pointer_cast<TBaseDBConnection>(database);
    if (!connection) throw EMessage("Invalid database type");
    const std::string station = ad->GetAdStation().empty() ? connection->GetDefaultStation() : ad->GetAdStation();
    auto& scheduler = schedulers[databaseID + station];
    if (!scheduler)
      scheduler = std::make_unique<TDBAdvertisingScheduler>(
          iInstance, station, std::dynamic_pointer_cast<TDBAccess>(connection->CreateAccess(false)));
    ++result.Inspected;
    IPlaylistPtr fresh = scheduler->GetAdBlock(ad->GetAdBlock(), ad->GetAdSlot());
    if (connection->GetOptions().Contains(dboUpdateAdvertisingRefuseOnError)) {
      auto messages = TStringsAdapter::Create();
      int errors = fresh->ErrorCheck(messages, nullptr);
      for (int i = 0; i < messages->GetCount(); ++i) result.Messages.push_back(messages->GetItem(i));
      if (errors > 0) {
        result.Messages.push_back(FormatDateTimeText("hh:nn:ss", ad->GetAdSlot()) + ", block " +
                                  std::to_string(ad->GetAdBlock()) + " has errors, refusing to update");
        continue;
      }
    }
    if (fresh->GetCount() != 1) continue;
    auto oldPlain = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(item);
    auto newPlain = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(fresh->GetItem(0));
    auto oldRegions = std::dynamic_pointer_cast<IAdRegionContainerPlaylistItem>(item);
    auto newRegions = std::dynamic_pointer_cast<IAdRegionContainerPlaylistItem>(fresh->GetItem(0));
    if (oldPlain && newPlain) {
      if (!same(oldPlain->GetPlaylist(), newPlain->GetPlaylist())) {
        IPlaylistPtr target = oldPlain->GetPlaylist();
        TUpdateScope update(*target);
        target->Clear();
        AdSchedulerMoveItems(target, newPlain->GetPlaylist());
        update.End();
        ++result.Changed;
      }
    } else if (oldRegions && newRegions) {
      bool differs = false;
      for (int r = 1; r <= 255 && !differs; ++r) {
        auto region = static_cast<uint8_t>(r);
        if (oldRegions->HasContent(region) || newRegions->HasContent(region))
          differs = !same(oldRegions->GetContent(region), newRegions->GetContent(region));
      }
      if (!differs) continue;
      for (int r = 1; r <= 255; ++r) {
        auto region = static_cast<uint8_t>(r);
        if (newRegions->HasContent(region)) {
          oldRegions->GetContent(region)->Clear();
          AdSchedulerMoveItems(oldRegions->GetContent(region), newRegions->GetContent(region));
        } else if (oldRegions->HasContent(region)) {
          oldRegions->GetContent(region)->Clear();
        }
      }
      ++result.Changed;
    }
  }
  return result;
}

void InsertAdvertising(IInstanceData& iInstance, const IPlaylistPtr& iPlaylist,
                       const std::shared_ptr<TDBAccess>& iDatabase, TDateTime iSlot, const std::string& iStation) {
  TDBAdvertisingScheduler scheduler(iInstance, iStation, iDatabase);
  const std::string database = iDatabase->GetDatabaseUniqueID();
  const TDBAdvertisingConfig& config = scheduler.GetAdConfig();
  for (int b = 1; b <= config.GetBlockCount(); ++b)
    if (!config.Blocks[b].AlwaysContainer)
      throw EMessage("Cannot execute Insert Advertising because block " + std::to_string(b) +
                     " is not configured as container");
  TUpdateScope update(*iPlaylist);
  std::set<int> present;
  for (const auto& item : AdSchedulerItems(iPlaylist))
    if (auto ad = std::dynamic_pointer_cast<IAdContainer>(item))
      if (ad->GetAdDatabase() == database && ad->GetAdStation() == iStation && ad->GetAdSlot() == iSlot)
        present.insert(ad->GetAdBlock());
  std::vector<int> order;
  for (int b = 1; b <= config.GetBlockCount() && b <= DBAdMaxBlocks; ++b) order.push_back(b);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    double ta = config.Blocks[a].ProjectedTime, tb = config.Blocks[b].ProjectedTime;
    return ta < tb && std::fabs(ta - tb) > 1e-12 * std::max(std::fabs(ta), std::fabs(tb));
  });
  int position = -1;
  for (int b : order) {
    if (present.contains(b)) continue;
    IPlaylistPtr block = scheduler.GetAdBlock(b, iSlot);
    if (block->GetCount() != 1) throw EAssertionFailed("Advertising block without container");
    iPlaylist->UpdateBacktiming();
    // The playlist calculates on the day nearest to now; the slot's own date
    // is only its base time, so the target is moved onto the same day.
    TDateTime target = iSlot + config.Blocks[b].ProjectedTime;
    if (iPlaylist->GetBaseTime() > 0 && iPlaylist->GetBacktimingBaseTime() > 0)
      target += iPlaylist->GetBacktimingBaseTime() - iPlaylist->GetBaseTime();
    int index = position + 1;
    // Half a millisecond of slack: an entry that starts exactly at the
    // projected time comes out of day fractions a hair earlier.
    const TDateTime slack = 0.0005 / 86400;
    while (index < iPlaylist->GetCount() && iPlaylist->GetMetadata(index)->GetStartTime(sttCalculated) < target - slack)
      ++index;
    iPlaylist->Insert(index, block->GetItem(0));
    position = index;
  }
  update.End();
}

}  // namespace skarvel
