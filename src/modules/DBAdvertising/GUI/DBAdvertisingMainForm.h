#pragma once
// The database manager's "Advertising" page: the station's campaigns (one
// spot each, with its run), filtered as current, future, expired or all, and
// a week of the internal advertising blocks as the scheduler fills them from
// those campaigns, hour by hour, with the spots of each block. Campaigns are
// created, copied, edited and deleted here; each change is written to the
// database at once, into the spot's list as it is stored then, so that what
// other users changed meanwhile stays.
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DB/DBAccess.h"
#include "modules/DBAdvertising/DBAdvertisingScheduler.h"

class QAction;
class QListWidget;
class QListWidgetItem;
class QTabBar;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace skarvel {

class IInstanceData;
class TDBEditCampaignForm;
struct TDBCampaignChange;

enum TCampaignFilter { cfCurrent, cfFuture, cfExpired, cfAll };

class TDBAdvertisingMainForm : public QWidget {
  Q_OBJECT

 public:
  using TCampaignEvent = std::function<void(const TDBCampaign& iCampaign)>;
  // What a preview row stands for.
  enum TPreviewKind { pkSeparator, pkBlock, pkSpot };

  TDBAdvertisingMainForm(QWidget* iOwner, IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess,
                         const std::string& iStation);
  ~TDBAdvertisingMainForm() override;

  const std::string& CurrentStation() const { return fCurrentStation; }
  void SetCurrentStation(const std::string& iValue);
  // Each says why it failed and returns false; the window keeps what it showed.
  bool ReloadAll();
  bool ReloadAdConfig();
  // A new campaign for that spot, edited first.
  void CreateCampaignForItem(const std::string& iID);

  // "Report" is offered while someone takes the campaign to report on.
  void SetOnReport(TCampaignEvent iEvent);

  void NewCampaign();
  void CopyCampaign();
  void EditCampaign();
  void DeleteCampaign();
  void ReportCampaign();
  void MoveWeek(int iWeeks);

  const TDBAdvertisingConfig& AdConfig() const { return *fAdConfig; }
  const std::vector<TDBCampaignPtr>& Campaigns() const { return fCampaigns; }
  TDateTime Week() const { return fWeek; }
  void SetWeek(TDateTime iFirstDay);
  int CurrentRegion() const;
  TCampaignFilter Filter() const;
  void SetFilter(TCampaignFilter iFilter);
  // The campaign of the focused row, or none.
  TDBCampaignPtr SelectedCampaign() const { return fSelectedCampaign; }
  void SelectCampaign(const TDBCampaignPtr& iCampaign);
  // The campaign rows not hidden by the filter, in the list's order.
  std::vector<TDBCampaignPtr> ListedCampaigns() const;
  QString CampaignText(const TDBCampaign& iCampaign) const;
  // The preview's rows: the block row of hour and block, and its spot rows.
  QTreeWidgetItem* BlockRow(int iHour, int iBlock) const;
  // The spot IDs the scheduler put into a cell of the shown week, current region.
  std::vector<std::string> PreviewSpots(int iWeekday, int iHour, int iBlock) const;
  // A preview cell's fill: 1 block of the selected campaign, 2 its spot, 0 none.
  int PreviewHighlight(QTreeWidgetItem* iRow, int iColumn) const;

  QListWidget* CampaignList() const { return fCampaignList; }
  QTabBar* FilterTabs() const { return fFilterTabs; }
  QTreeWidget* Preview() const { return fPreview; }
  QTabBar* RegionTabs() const { return fRegionTabs; }
  QToolBar* Toolbar() const { return fToolbar; }
  QAction* ReloadAction() const { return fReload; }
  QAction* NewAction() const { return fNew; }
  QAction* CopyAction() const { return fCopy; }
  QAction* DeleteAction() const { return fDelete; }
  QAction* EditAction() const { return fEdit; }
  QAction* ReportAction() const { return fReport; }

 private:
  // Runs iTask; an error is shown and false returned.
  bool Guarded(const std::function<void()>& iTask);
  void RebuildPreviewRows();
  void RecomputePreview();
  void PaintPreview();
  void RebuildCampaignRows();
  void ApplyFilter();
  void UpdateActions();
  void FocusChanged();
  void PreviewCellFocused(QTreeWidgetItem* iRow, int iColumn);
  // Stores one user's change to the spots' lists as they are stored now.
  // False when another user changed or removed the campaign meanwhile:
  // nothing is stored and the window shows the campaigns as stored.
  bool StoreChanges(const std::vector<TDBCampaignChange>& iChanges);
  // Tells that another user changed the campaign, and what became of this user's change.
  static std::string ChangedElsewhereText(const char* iNotStored);
  // Focuses the listed campaign stored as iCampaign.
  void SelectStored(const TDBCampaign& iCampaign);
  // Runs the editor; iStore is called on its OK (raising keeps it open).
  bool RunEditor(TDBCampaign& ioCampaign, bool iIsNew, const std::function<void(const TDBCampaign&)>& iStore);
  void AddFromTemplate(const TDBCampaign& iTemplate);
  std::string ItemCaption(const std::string& iID, bool iForPreview) const;
  size_t CellIndex(int iWeekday, int iHour, int iBlock) const;

  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fAccess;
  std::string fCurrentStation;
  std::unique_ptr<TDBAdvertisingConfig> fAdConfig;
  std::vector<TDBCampaignPtr> fCampaigns;
  std::map<std::string, IPlaylistItemPtr> fItemMap;
  TDateTime fWeek = 0;
  // Per weekday, hour and block (of the configuration's count): the scheduled
  // spots of the current region and their summed length in seconds.
  std::vector<std::vector<TAdScheduleResultItem>> fCells;
  std::vector<double> fCellSeconds;
  TDBCampaignPtr fSelectedCampaign;
  TCampaignEvent fOnReport;
  bool fFilling = false;

  QToolBar* fToolbar = nullptr;
  QAction* fReload = nullptr;
  QAction* fPrevious = nullptr;
  QAction* fNext = nullptr;
  QAction* fNew = nullptr;
  QAction* fCopy = nullptr;
  QAction* fDelete = nullptr;
  QAction* fEdit = nullptr;
  QAction* fReport = nullptr;
  QTabBar* fFilterTabs = nullptr;
  QListWidget* fCampaignList = nullptr;
  QTreeWidget* fPreview = nullptr;
  QTabBar* fRegionTabs = nullptr;
};

}  // namespace skarvel
