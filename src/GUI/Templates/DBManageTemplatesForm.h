#pragma once
// "Manage Templates": the station's hour, music and transition templates
// (new, copy, edit and delete reach the database at once) and which template
// applies to every weekday and hour, per sub-playlist and assignment
// condition. The assignment tables and the eight seasons the season
// conditions refer to are written only by OK.
#include <QDialog>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/DBTypes.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "DB/DBTools.h"

class QAction;
class QColor;
class QIcon;
class QDate;
class QCheckBox;
class QDateEdit;
class QLineEdit;
class QMenu;
class QPushButton;
class QShowEvent;
class QSplitter;
class QTabBar;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace skarvel {

class IInstanceData;
class TDBAccess;

inline constexpr int DBTemplateKindCount = tkTransitions + 1;
inline constexpr int DBTemplateSwatchCount = 64;

// The kind's name ("Hour", "Music", "Transitions"), tab caption and request path ("/templates/hour").
std::string DBTemplateKindName(TDBTemplateKind iKind);
std::string DBTemplateKindCaption(TDBTemplateKind iKind);
std::string DBTemplateKindPath(TDBTemplateKind iKind);
// The swatch colour i of the 64 (the same on every computer).
QColor DBTemplateSwatchColor(int iIndex);
// The swatch as a small framed icon.
QIcon DBTemplateSwatchIcon(int iIndex);

class TDBAdminManageTemplatesForm : public QDialog {
  Q_OBJECT
 public:
  TDBAdminManageTemplatesForm(QWidget* iOwner, const std::string& iStation, std::shared_ptr<TDBAccess> iDatabase,
                              IInstanceData& iInstance);
  ~TDBAdminManageTemplatesForm() override;

  // The swatch of a template: from its kind and ID alone.
  static int TemplateToColorIndex(TDBTemplateKind iKind, const IPersistentObjectPtr& iTemplate);

  // What the grid shows.
  void SetKind(TDBTemplateKind iKind);
  void SetSubPlaylist(int iIndex);
  void SetCondition(TDBTemplateAssignmentCondition iCondition);
  TDBTemplateKind Kind() const { return fKind; }
  int SubPlaylist() const { return fSubPlaylist; }
  TDBTemplateAssignmentCondition Condition() const { return fCondition; }

  // The template list's commands on the focused template; true when the
  // database took the change.
  bool NewTemplate();
  bool CopyTemplate();
  bool EditTemplate();
  bool DeleteTemplate();
  // Focuses the template of the ID in the list.
  bool FocusTemplate(const std::string& iID);
  std::string FocusedTemplateID() const;
  // The templates of the shown kind as listed: ID, name.
  std::vector<std::pair<std::string, std::string>> ListedTemplates() const;

  // Grid cells: day column 0 ... 6 (from the database's first day of the
  // week), hour 0 ... 23.
  int WeekdayOfColumn(int iColumn) const;
  int ColumnOfWeekday(int iWeekday) const;
  void SelectCells(int iFirstColumn, int iFirstHour, int iLastColumn, int iLastHour);
  // Writes the ID (empty: "Clear") into the selected cells.
  void AssignToSelection(const std::string& iTemplateID);
  // "Select Template...": the template that all selected cells of a column
  // share is offered first.
  bool SelectTemplateForSelection();
  std::string PreselectionCandidate() const;
  std::string CellTemplate(int iWeekday, int iHour) const;
  QString CellText(int iColumn, int iHour) const;

  // The table of the shown kind, sub-playlist and all conditions.
  const TAssignmentArray& Assignment(TDBTemplateKind iKind, int iSubPlaylist) const;
  bool AssignmentChanged(TDBTemplateKind iKind, int iSubPlaylist) const;
  TDBSeasonConfigArray& Seasons() { return fSeasons; }

  // "Export to file..." / "Import from file..." of the shown condition.
  bool ExportAssignments(const std::string& iFileName);
  bool ImportAssignments(const std::string& iFileName);

  // "Edit Season..." of the shown season condition.
  bool EditSeason();
  void SetConditionsVisible(bool iValue);

  // Writes the changed tables and the seasons, then closes; stays open and
  // says why when the database refused.
  bool OkClicked();

  QTabBar* KindTabs() const { return fKindTabs; }
  QTabBar* SubPlaylistTabs() const { return fSubPlaylistTabs; }
  QTreeWidget* TemplateList() const { return fTemplateList; }
  QTreeWidget* ConditionList() const { return fConditionList; }
  QTableWidget* Grid() const { return fGrid; }
  QMenu* GridMenu() const { return fGridMenu; }
  QPushButton* NewButton() const { return fNew; }
  QPushButton* CopyButton() const { return fCopy; }
  QPushButton* EditButton() const { return fEdit; }
  QPushButton* DeleteButton() const { return fDelete; }
  QPushButton* ConditionsButton() const { return fConditions; }
  QPushButton* EditSeasonButton() const { return fEditSeason; }
  QSplitter* Splitter() const { return fSplitter; }

 protected:
  // The first showing puts the window where it was left and the template
  // list as wide as it was; closing keeps both and the kind shown.
  void showEvent(QShowEvent* iEvent) override;
  void done(int iResult) override;

 private:
  struct TKindInfo {
    std::vector<TAssignmentArray> Assignment;
    std::vector<bool> AssignmentChanged;
  };

  IPersistentStoragePtr Request(const std::string& iMethod, const std::string& iPath,
                                const IPersistentStoragePtr& iBody = nullptr);
  bool Guarded(const std::function<void()>& iTask);
  void LoadTemplateList();
  void RebuildMenu();
  void RedrawGrid();
  void RedrawConditions();
  void UpdateActions();
  // Runs the kind's editor on the template object; true when it was stored.
  bool RunEditor(bool iIsNew, const IPersistentObjectPtr& iObject);
  std::string ConditionCaption(TDBTemplateAssignmentCondition iCondition) const;

  IInstanceData& fInstance;
  std::string fStation;
  std::shared_ptr<TDBAccess> fDatabase;
  TDBUserLevel fUserLevel = dbulReadOnly;
  std::array<TKindInfo, DBTemplateKindCount> fInfo;
  int fSubPlaylistCount = 0;
  TDBTemplateKind fKind = tkHour;
  int fSubPlaylist = 0;
  TDBTemplateAssignmentCondition fCondition = tacDefault;
  int fFirstDayOfWeek = 1;
  std::map<std::string, QTreeWidgetItem*> fTemplateNodes;
  std::vector<QTreeWidgetItem*> fConditionNodes;
  TDBSeasonConfigArray fSeasons;

  bool fFirstShow = true;
  QSplitter* fSplitter;
  QTabBar* fKindTabs;
  QTabBar* fSubPlaylistTabs;
  QTreeWidget* fTemplateList;
  QTreeWidget* fConditionList;
  QTableWidget* fGrid;
  QMenu* fGridMenu;
  QPushButton* fNew;
  QPushButton* fCopy;
  QPushButton* fEdit;
  QPushButton* fDelete;
  QPushButton* fConditions;
  QPushButton* fEditSeason;
};

// "Configure Season": its name and periods; works on a copy.
class TEditDBSeasonConfigForm : public QDialog {
  Q_OBJECT
 public:
  TEditDBSeasonConfigForm(QWidget* iOwner, const TDBSeasonConfig& iConfig, TDBTemplateAssignmentCondition iCondition);
  TDBSeasonConfig GetConfig() const;
  void AddPeriod();
  void RemoveSelected();
  void ConfigureSelected();
  QLineEdit* NameEdit() const { return fName; }
  QTreeWidget* Periods() const { return fPeriods; }
  QPushButton* RemoveButton() const { return fRemove; }
  QPushButton* ConfigureButton() const { return fConfigure; }

 private:
  void ShowPeriods();
  void UpdateButtons();

  TDBSeasonConfig fConfig;
  QLineEdit* fName;
  QTreeWidget* fPeriods;
  QPushButton* fRemove;
  QPushButton* fConfigure;
};

// "Edit Period": first and last day, and whether it repeats every year.
class TEditDBSeasonPeriodForm : public QDialog {
  Q_OBJECT
 public:
  TEditDBSeasonPeriodForm(QWidget* iOwner, const TDBSeasonPeriod& iPeriod);
  TDBSeasonPeriod GetPeriod() const;
  QDateEdit* FirstDayEdit() const { return fFirst; }
  QDateEdit* LastDayEdit() const { return fLast; }
  QCheckBox* YearlyBox() const { return fYearly; }

 private:
  QDateEdit* fFirst;
  QDateEdit* fLast;
  QCheckBox* fYearly;
};

// A date of the program's calendar as Qt shows it, and back.
QDate DBDateToQDate(TDateTime iDate);
TDateTime QDateToDBDate(const QDate& iDate);

}  // namespace skarvel
