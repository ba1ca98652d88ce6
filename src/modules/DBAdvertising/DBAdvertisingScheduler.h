#pragma once
// Fills the advertising blocks of an hour slot from the station's campaigns
// (or from an outside traffic schedule through an import source), and puts
// the blocks a playlist lacks at their projected times.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/ProgressInterfaces.h"
#include "DB/DBItemCache.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/DBAdvertising/DBAdvertisingTools.h"

namespace skarvel {

class IInstanceData;
class TDBAccess;

struct TAdScheduleResultItem {
  std::string ID;
  const TDBCampaign* Campaign = nullptr;
};

struct TAdScheduleResult {
  bool IsRegionalized = false;
  // 0: the common list; 1 ... RegionCount: the lists of the regions.
  std::array<std::vector<TAdScheduleResultItem>, 256> Items;
  const std::vector<TAdScheduleResultItem>& GetItemsForRegion(int iRegion) const {
    return IsRegionalized ? Items.at(static_cast<size_t>(iRegion)) : Items[0];
  }
};

class TDBAdvertisingScheduler {
 public:
  // Reads the station's advertising configuration; campaigns come with the first internal block.
  TDBAdvertisingScheduler(IInstanceData& iInstance, const std::string& iStation, std::shared_ptr<TDBAccess> iDatabase);
  ~TDBAdvertisingScheduler();

  static void LoadCampaignData(TDBAccess& iDatabase, std::map<std::string, IPlaylistItemPtr>& oItemMap,
                               std::vector<TDBCampaignPtr>& oCampaigns, const TDBAdvertisingConfig& iAdConfig,
                               const std::string& iStation);
  // Pure: which spots and reminders the campaigns put into the block, in play order.
  static TAdScheduleResult ScheduleBlock(const TAdBlockInfo& iBlockInfo, const std::string& iStation,
                                         const std::vector<TDBCampaignPtr>& iCampaigns, TDateTime iSlot, int iBlock);

  IPlaylistPtr GetAdBlock(int iBlock, TDateTime iSlot);

  void SetOnLog(std::function<void(const std::string&)> iOnLog) { fOnLog = std::move(iOnLog); }
  const TDBAdvertisingConfig& GetAdConfig() const { return *fAdConfig; }
  const std::vector<TDBCampaignPtr>& GetCampaigns();
  const std::map<std::string, IPlaylistItemPtr>& GetItemMap();

 private:
  IPlaylistPtr ContentOf(const std::vector<TAdScheduleResultItem>& iItems, const TAdBlockInfo& iBlock);
  IPlaylistPtr ImportedContent(const TAdBlockInfo& iBlock, int iRegion, TDateTime iSlot);
  void AddImaging(const IPlaylistPtr& ioContent, const TAdBlockInfo& iBlock);
  void EnsureCampaignData();

  IInstanceData& fInstance;
  std::string fStation;
  std::shared_ptr<TDBAccess> fDatabase;
  std::map<std::string, IPlaylistItemPtr> fItemMap;
  TDBItemCache fItemCache;
  std::array<std::unique_ptr<TPlaylistImportManager>, DBAdImportSources> fImportManagers;
  std::unique_ptr<TDBAdvertisingConfig> fAdConfig;
  std::vector<TDBCampaignPtr> fCampaigns;
  bool fCampaignDataLoaded = false;
  std::function<void(const std::string&)> fOnLog;
};

struct TAdUpdateResult {
  int Inspected = 0;
  int Changed = 0;
  std::vector<std::string> Messages;
};
// Schedules every advertising container of the playlist again (with the
// database and station it names) and replaces the content that changed.
// iProgress hears of each container; its abort stops between two of them.
TAdUpdateResult UpdateAdvertising(IInstanceData& iInstance, const IPlaylistPtr& iPlaylist,
                                  const IProgressIndicatorPtr& iProgress = nullptr);

// Adds the containers of every block the playlist lacks for the slot, each
// before the first entry that starts at or after the block's projected time.
void InsertAdvertising(IInstanceData& iInstance, const IPlaylistPtr& iPlaylist,
                       const std::shared_ptr<TDBAccess>& iDatabase, TDateTime iSlot, const std::string& iStation);

}  // namespace skarvel
