#pragma once
// "Edit Campaign": one advertising campaign edited on copies: its spot and
// reminder, run, priority and placement, stations, regions, the weekly
// blocks it is booked into and the blocks booked on single dates. OK writes
// the copies into the campaign; an opener that stores the campaign hears of
// it first, and when the store fails the dialog says why and stays open
// with everything the user entered.
#include <QDialog>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "DB/DBAccess.h"
#include "DB/DBTools.h"
#include "modules/DBAdvertising/DBAdvertisingTools.h"

class QCheckBox;
class QDate;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QTabBar;
class QTabWidget;
class QTableWidget;
class QTimeEdit;

namespace skarvel {

class IInstanceData;

class TDBEditCampaignForm : public QDialog {
  Q_OBJECT

 public:
  // Called on OK with the campaign as the dialog would write it; raising
  // keeps the dialog open (the message says why) and the campaign unchanged.
  using TStoreEvent = std::function<void(const TDBCampaign& iEdited)>;

  TDBEditCampaignForm(QWidget* iOwner, IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess,
                      const TDBAdvertisingConfig& iAdConfig, TDBCampaign& ioCampaign, bool iIsNew);
  ~TDBEditCampaignForm() override;

  void SetOnStore(TStoreEvent iEvent) { fOnStore = std::move(iEvent); }

  // Weekday (1 Monday ... 7 Sunday) of a weekly grid column (1 ... 7), and back.
  int WeekdayOfColumn(int iColumn) const;
  int ColumnOfWeekday(int iWeekday) const;
  // Row of hour and block in both grids; -1 outside.
  int RowOf(int iHour, int iBlock) const;
  QString RowLabel(int iRow) const;

  // The grids' clicks: a cell (column 1 ...) toggles; the label column books
  // or clears the row on every day (with iShift the block at every hour).
  void ClickWeeklyCell(int iRow, int iColumn, bool iShift = false);
  void ClickWeeklyHeader(int iColumn);
  void ClickDateCell(int iRow, int iColumn, bool iShift = false);
  void ClickDateHeader(int iColumn);
  void ShowMonth(TDateTime iFirstOfMonth);
  void MoveMonth(int iDelta);

  // The spot and reminder as the picker would choose them.
  void SetSpot(const std::string& iID);
  void SetReminder(const std::string& iID);
  // "Save Assignment..." and "Load Assignment..." on a named file; false (and why) on failure.
  bool SaveAssignment(const std::string& iFilename, std::string& oError) const;
  bool LoadAssignment(const std::string& iFilename, std::string& oError);

  // The weekly bookings and date bookings as the dialog holds them.
  bool Booked(int iWeekday, int iHour, int iBlock) const;
  bool DateBooked(TDateTime iDay, int iHour, int iBlock) const;
  int CountBlocksSelected() const;
  int CountPlaysTotal() const;

  QTabWidget* Pages() const { return fPages; }
  QLineEdit* SpotEdit() const { return fItem; }
  QLineEdit* ReminderEdit() const { return fReminderEdit; }
  QLineEdit* DescriptionEdit() const { return fDescription; }
  QCheckBox* StartBox() const { return fNotBeforeCheck; }
  QDateEdit* StartDate() const { return fNotBeforeDate; }
  QTimeEdit* StartTime() const { return fNotBeforeTime; }
  QCheckBox* EndBox() const { return fNotAfterCheck; }
  QDateEdit* EndDate() const { return fNotAfterDate; }
  QTimeEdit* EndTime() const { return fNotAfterTime; }
  QSpinBox* PriorityBox() const { return fPriority; }
  QComboBox* PlacementBox() const { return fPosition; }
  QCheckBox* EnabledBox() const { return fEnabled; }
  QListWidget* StationList() const { return fStationList; }
  QTabBar* StationGroupTabs() const { return fGroupTabs; }
  QListWidget* RegionList() const { return fRegionList; }
  QTableWidget* WeeklyGrid() const { return fWeekly; }
  QTableWidget* DateGrid() const { return fDates; }
  QLabel* WeeklyStatistics() const { return fWeeklyStats; }
  QLabel* DateStatistics() const { return fDateStats; }
  QLabel* MonthLabel() const { return fMonthLabel; }
  const std::vector<std::string>& Stations() const { return fStations; }

  void accept() override;
  void done(int iResult) override;

 private:
  void BuildGeneralPage();
  void BuildStationsPage();
  void BuildRegionsPage();
  void BuildBlocksPage();
  void BuildDatesPage();
  void LoadCampaign();
  void ShowStationGroup(int iGroup);
  void StationChecked(int iRow);
  void PaintWeekly();
  void PaintDates();
  void UpdateStatistics();
  void ShowItem(QLineEdit* iEdit, const std::string& iID);
  void PickItem(std::string& ioID, QLineEdit* iEdit);
  TDateTime DayOfDateColumn(int iColumn) const;
  bool IsInternal(int iBlock) const;
  // The campaign as the controls describe it.
  TDBCampaign Edited() const;
  void SetWeekly(int iWeekday, int iHour, int iBlock, bool iValue);
  void SetDate(TDateTime iDay, int iHour, int iBlock, bool iValue);

  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fAccess;
  const TDBAdvertisingConfig& fAdConfig;
  TDBCampaign& fCampaign;
  bool fIsNew;
  TStoreEvent fOnStore;
  int fAdBlockCount = 0;
  int fTotalAdBlocks = 0;
  int fFirstDayOfWeek = 1;
  std::string fItemID, fReminder;
  std::vector<std::string> fStations;
  std::vector<TDBStationGroup> fStationGroups;
  TDBCampaign fEntries;  // the weekly table's copy (its weekly entries alone are used)
  std::set<std::tuple<TDateTime, int, int>> fExtEntries;
  TDateTime fExtEntriesMonth = 0;
  bool fFilling = false;

  QTabWidget* fPages = nullptr;
  QLineEdit* fItem = nullptr;
  QLineEdit* fReminderEdit = nullptr;
  QLineEdit* fDescription = nullptr;
  QCheckBox* fNotBeforeCheck = nullptr;
  QDateEdit* fNotBeforeDate = nullptr;
  QTimeEdit* fNotBeforeTime = nullptr;
  QCheckBox* fNotAfterCheck = nullptr;
  QDateEdit* fNotAfterDate = nullptr;
  QTimeEdit* fNotAfterTime = nullptr;
  QSpinBox* fPriority = nullptr;
  QComboBox* fPosition = nullptr;
  QCheckBox* fEnabled = nullptr;
  QListWidget* fStationList = nullptr;
  QTabBar* fGroupTabs = nullptr;
  QListWidget* fRegionList = nullptr;
  QTableWidget* fWeekly = nullptr;
  QLabel* fWeeklyStats = nullptr;
  QTableWidget* fDates = nullptr;
  QLabel* fDateStats = nullptr;
  QLabel* fMonthLabel = nullptr;
};

// Dates of the program's calendar (day numbers) as Qt shows them, and back.
QDate AdDayToQDate(TDateTime iDay);
TDateTime QDateToAdDay(const QDate& iDate);

}  // namespace skarvel
