#pragma once
// The item properties dialog's pages for items of a music database:
// "Scheduling" (the library folders the item is filed in, the hours of the
// week the generator may schedule it in, and the first and last date-time)
// and "History" (where and when the item was played, with a plain-text
// export of a chosen period), and the "Select Period" dialog of that export.
// Every read and write is a request on the access the dialog hands its pages;
// the scheduling page writes only on OK, after the other pages saved.
#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/objects/PersistentStorageInterface.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "Instance/core/Modules.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace skarvel {

class TDBAccess;

// Weekly hours: entry (day - 1) * 24 + hour, day 1 = Monday ... 7 = Sunday;
// true where the item may be scheduled.
using TDBRestrictionHours = std::array<bool, 168>;

// The access and station the database pages work on: the dialog's access
// when it belongs to a database of the program, the station the window works
// for when the database has it, else the database's default.
struct TDBItemPageContext {
  std::shared_ptr<TDBAccess> Access;
  std::string Station;
};
TDBItemPageContext DBItemPageContext(const TEditPlaylistItemPageItemInfo& iInfo);

class TDBEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
  SKARVEL_GUI_FORM(TDBEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DB").Description("Scheduling").Priority(98); }
  TDBEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance);
  ~TDBEditPlaylistItemPageForm() override;
  bool SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) override;

  // The grid's actions as a click makes them (each only for managers).
  void ClickDayCell(int iDay, int iHour);
  void ClickHourCell(int iHour, bool iShift);
  void ClickDayHeader(int iDay);
  void ClickHourHeader();
  const TDBRestrictionHours& RestrictionHours() const { return fRestrictionHours; }

  bool CanEdit() const { return fCanEdit; }
  bool FoldersChanged() const { return fFoldersChanged; }
  bool RestrictionsChanged() const { return fRestrictionsChanged; }
  // The ticked folders' IDs in tree order (mixed ones are not ticked).
  std::vector<std::string> TickedFolders() const;
  // The node of a folder, nullptr when the tree has none with that ID.
  QTreeWidgetItem* FolderNode(const std::string& iID) const;
  QTreeWidget* FolderTree() const { return fFolders; }
  QCheckBox* NotBeforeCheck() const { return fNotBeforeCheck; }
  QDateEdit* NotBeforeDate() const { return fNotBeforeDate; }
  QTimeEdit* NotBeforeTime() const { return fNotBeforeTime; }
  QCheckBox* NotAfterCheck() const { return fNotAfterCheck; }
  QDateEdit* NotAfterDate() const { return fNotAfterDate; }
  QTimeEdit* NotAfterTime() const { return fNotAfterTime; }
  QCheckBox* AllStationsCheck() const { return fAllStations; }
  QTableWidget* HourGrid() const { return fGrid; }
  const std::string& EffectiveStation() const { return fEffectiveStation; }

 protected:
  void DoLoad() override;
  void DoSaveToDatabase() override;
  void DoRelease() override;

 private:
  void FolderCheckChanged(QTreeWidgetItem* iNode);
  void ShowGrid();
  void RestrictionChanged();
  void UpdateDateControls();
  IPersistentObjectPtr RestrictionsObject() const;

  std::shared_ptr<TDBAccess> fAccess;
  std::string fDatabaseID;
  std::string fEffectiveStation;
  std::vector<std::string> fStationIDs;
  bool fFoldersChanged = false;
  bool fCanEdit = false;
  bool fRestrictionsChanged = false;
  bool fFilling = false;
  TDBRestrictionHours fRestrictionHours{};
  QTreeWidget* fFolders;
  QCheckBox* fNotBeforeCheck;
  QDateEdit* fNotBeforeDate;
  QTimeEdit* fNotBeforeTime;
  QCheckBox* fNotAfterCheck;
  QDateEdit* fNotAfterDate;
  QTimeEdit* fNotAfterTime;
  QCheckBox* fAllStations;
  QTableWidget* fGrid;
};

// The plays of "Playback History" as the export counts them.
struct TDBHistoryExportPeriod {
  bool All = true;
  TDateTime FirstDay = 0, LastDay = 0;  // whole days, both inclusive
};
// The lines of the history export of iHistory (play objects in the answer's
// order) for the item: a head with ID, artist, title and period, one line per
// play in the period, and the totals of plays and on-air time.
std::vector<std::string> DBHistoryExportLines(const IPersistentArrayPtr& iHistory, const std::string& iID,
                                              const std::string& iArtist, const std::string& iTitle,
                                              const TDBHistoryExportPeriod& iPeriod);

class TDBHistoryEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
  SKARVEL_GUI_FORM(TDBHistoryEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DBHistory").Description("History").Priority(99); }
  enum TColumn { hcTime, hcDuration, hcStudio, hcListenersStart, hcListenersStop, hcCount };
  TDBHistoryEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance);
  bool SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) override;

  // A click on a column's header: that column ascending, or the other way
  // round when it is the sort column already.
  void HeaderClicked(int iColumn);
  // "Export...": the period asked, the lines written to "logexport.txt" in
  // the temporary folder and the file opened. Answers the file, "" when the
  // period was cancelled.
  std::string Export();
  // How the written export is opened (the desktop's program for text by default).
  std::function<void(const std::string& iFilename)> OnOpenExport;

  QTreeWidget* List() const { return fList; }
  QPushButton* ExportButton() const { return fExport; }
  int SortColumn() const { return fSortColumn; }
  bool SortAscending() const { return fAscending; }

 protected:
  void DoLoad() override;
  void DoRelease() override;

 private:
  void Sort();

  IPersistentArrayPtr fHistory;
  std::string fDatabaseID;
  int fSortColumn = hcTime;
  bool fAscending = false;
  QTreeWidget* fList;
  QPushButton* fExport;
};

// "Select Period": a preset or two days of the user's choice; the last
// confirmed choice comes back the next time while the program runs.
class TSelectPeriodForm : public QDialog {
  Q_OBJECT

 public:
  enum TPeriod {
    spAll,
    spToday,
    spThisWeek,
    spThisMonth,
    spThisQuarter,
    spThisYear,
    spYesterday,
    spLastWeek,
    spLastMonth,
    spLastQuarter,
    spLastYear,
    spCustom
  };
  explicit TSelectPeriodForm(QWidget* iOwner);
  bool IsAll() const;
  TDateTime FirstDay() const;
  TDateTime LastDay() const;
  void accept() override;

  QComboBox* PeriodBox() const { return fPeriod; }
  QDateEdit* FirstDayEdit() const { return fFirst; }
  QDateEdit* LastDayEdit() const { return fLast; }

 private:
  void PeriodChanged(int iIndex);
  bool fSetting = false;
  QComboBox* fPeriod;
  QDateEdit* fFirst;
  QDateEdit* fLast;
};

// The days a preset covers on iToday; "All" and "Custom" leave both as given.
void DBPeriodDays(TSelectPeriodForm::TPeriod iPeriod, TDateTime iToday, TDateTime& ioFirst, TDateTime& ioLast);

// The library item iID in the item properties dialog, modal, for the
// station iStation, read-only below managers: OK stores the item in the
// database besides what the database pages changed; a failure says why and
// keeps the dialog open. True when the item was stored.
bool EditDBItemProperties(QWidget* iOwner, IInstanceData& iInstance, const std::shared_ptr<TDBAccess>& iAccess,
                          const std::string& iStation, const std::string& iID);

// Registers both pages under IEditPlaylistItemPageAdapter (the GUI's core module).
void DescribeDBItemPages(TModuleDescription& d);

}  // namespace skarvel
