#pragma once
// The scheduled events of the station: the list view with a check box per
// event, the "Event Scheduler" window that adds, edits, deletes, runs,
// imports and exports events on the live list, and the modal "Event Editor"
// for one event's schedule, scope, expiration, description and actions.
#include <QDialog>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QWidget>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "GUI/Framework/GUIForm.h"
#include "GUI/Framework/WindowPlacement.h"
#include "Instance/services/EventList.h"
#include "Playlist/PlaylistInterfaces.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QRadioButton;
class QTimeEdit;

namespace skarvel {

class IPlayoutEngine;
class TEditActionListForm;
class TObservableListModel;

// The editor's reading of a schedule pattern: parts split at ","; digits
// alone add a number, "a-b" with a < b (both below 256) a range, and any
// other part empties what was read before it; empty parts are ignored. The
// result keeps the numbers from iMin to iMax.
std::set<int> ReadEventPattern(const std::string& iText, int iMin, int iMax);
// Ascending, runs as "first-last", joined by ", " ({1, 3, 4, 5} is "1, 3-5").
std::string WriteEventPattern(const std::set<int>& iValues);

// The cell texts of the event list.
std::string EventExecutionText(TDateTime iValue);
std::string EventActionsText(IEventListItem& iEvent);

// Sorts the events by the clicked column and shows a check box per event that
// switches it on and off.
class TEventSortModel : public QSortFilterProxyModel {
  Q_OBJECT
public:
  explicit TEventSortModel(QObject* iParent = nullptr) : QSortFilterProxyModel(iParent) {}
  QVariant data(const QModelIndex& iIndex, int iRole) const override;
  bool setData(const QModelIndex& iIndex, const QVariant& iValue, int iRole) override;
  Qt::ItemFlags flags(const QModelIndex& iIndex) const override;
  IEventListItemPtr EventAt(const QModelIndex& iIndex) const;

protected:
  bool lessThan(const QModelIndex& iLeft, const QModelIndex& iRight) const override;
};

class TEventListView : public QTreeView {
  Q_OBJECT
public:
  TEventListView(IInstanceData& iInstance, QWidget* iParent = nullptr);
  ~TEventListView() override;
  void SetEventList(IEventListPtr iList);
  const IEventListPtr& EventList() const { return fEventList; }
  // The event of a row in view order.
  IEventListItemPtr EventOfRow(int iRow) const;
  std::vector<IEventListItemPtr> SelectedEvents() const;
  // Brings the rows in line with the list now (its messages do it by themselves).
  void Reconcile();

private:
  void FitTimeColumns();

  IInstanceData& fInstance;
  IEventListPtr fEventList;
  std::unique_ptr<TObservableListModel> fModel;
  TEventSortModel* fSort;
};

// "Event Editor": edits one event; the event changes only on OK.
class TEditEventForm : public QDialog {
  Q_OBJECT
public:
  TEditEventForm(QWidget* iOwner, IInstanceData& iInstance);
  void LoadEvent(const IEventListItemPtr& iEvent);
  // Writes the dialog into the event in one update bracket.
  void SaveEvent();

  enum TDateMode { dmEachDay, dmWeekdays, dmOnce, dmUserDefined };
  enum TTimeMode { tmEachHour, tmOnce, tmUserDefined };
  TDateMode DateMode() const;
  TTimeMode TimeMode() const;
  void SetDateMode(TDateMode iMode);
  void SetTimeMode(TTimeMode iMode);

  QCheckBox* WeekdayBox(int iWeekday) const { return fWeekdays[iWeekday - 1]; }  // 1 = Monday
  QDateEdit* OnceDate() const { return fOnceDate; }
  QLineEdit* DaysEdit() const { return fDays; }
  QLineEdit* MonthsEdit() const { return fMonths; }
  QLineEdit* WeekdaysEdit() const { return fWeekdayPattern; }
  QLineEdit* HourMinutesEdit() const { return fHourMinutes; }
  QLineEdit* HourSecondsEdit() const { return fHourSeconds; }
  QTimeEdit* OnceTime() const { return fOnceTime; }
  QLineEdit* HoursEdit() const { return fHours; }
  QLineEdit* MinutesEdit() const { return fMinutes; }
  QLineEdit* SecondsEdit() const { return fSeconds; }
  QLineEdit* DescriptionEdit() const { return fDescription; }
  QCheckBox* ExpiresBox() const { return fExpires; }
  QDateEdit* ExpirationDate() const { return fExpirationDate; }
  QTimeEdit* ExpirationTime() const { return fExpirationTime; }
  QCheckBox* AutomationBox() const { return fAutomation; }
  QCheckBox* AssistBox() const { return fAssist; }
  QCheckBox* OnAirBox() const { return fOnAir; }
  QCheckBox* OffAirBox() const { return fOffAir; }
  QCheckBox* NoLoggingBox() const { return fNoLogging; }
  QComboBox* PlaylistBox() const { return fPlaylist; }
  TEditActionListForm* ActionForm() const { return fActionForm; }
  const IActionListPtr& WorkingActions() const { return fActions; }

private:
  void UpdateDateGroup();
  void UpdateTimeGroup();

  IInstanceData& fInstance;
  IEventListItemPtr fItem;
  IActionListPtr fActions;  // the working copy
  bool fUpdating = false;
  QRadioButton* fEachDay;
  QRadioButton* fEachWeekday;
  QRadioButton* fOnceOn;
  QRadioButton* fUserDate;
  QCheckBox* fWeekdays[7];
  QDateEdit* fOnceDate;
  QLineEdit* fDays;
  QLineEdit* fMonths;
  QLineEdit* fWeekdayPattern;
  QRadioButton* fEachHour;
  QRadioButton* fOnceAt;
  QRadioButton* fUserTime;
  QLineEdit* fHourMinutes;
  QLineEdit* fHourSeconds;
  QTimeEdit* fOnceTime;
  QLineEdit* fHours;
  QLineEdit* fMinutes;
  QLineEdit* fSeconds;
  QLineEdit* fDescription;
  QCheckBox* fExpires;
  QDateEdit* fExpirationDate;
  QTimeEdit* fExpirationTime;
  QCheckBox* fAutomation;
  QCheckBox* fAssist;
  QCheckBox* fOnAir;
  QCheckBox* fOffAir;
  QCheckBox* fNoLogging;
  QComboBox* fPlaylist;
  TEditActionListForm* fActionForm;
};

// How the window shows the editor: modally, true on OK. Tests put their own in
// (none: the dialog's own exec).
using TEventEditorRunner = std::function<bool(TEditEventForm& ioForm)>;
void SetEventEditorRunner(TEventEditorRunner iRunner);

// "Event Scheduler": the live event list with its toolbar.
class TEditEventListForm : public QWidget, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TEditEventListForm, TBaseInstanceForm)

public:
  TEditEventListForm(QWidget* iOwner, IInstanceData& iInstance, IEventListPtr iEventList);
  ~TEditEventListForm() override;

  TEventListView* ListView() const { return fListView; }
  QAction* AddAction() const { return fAdd; }
  QAction* DeleteAction() const { return fDelete; }
  QAction* EditAction() const { return fEdit; }
  QAction* RunAction() const { return fRun; }
  QAction* ImportAction() const { return fImport; }
  QAction* ExportAction() const { return fExport; }

  void AddEvent();
  void EditSelected();
  void DeleteSelected();
  void RunSelected();
  void ImportEvents();
  void ExportEvents();
  void UpdateActions();

protected:
  void showEvent(QShowEvent* iEvent) override;

private:
  bool RunEditor(const IEventListItemPtr& iEvent);

  IEventListPtr fEventList;
  TEventListView* fListView;
  TQtFormPlacement fPlacement;
  bool fFirstShow = true;
  QAction* fAdd;
  QAction* fDelete;
  QAction* fEdit;
  QAction* fRun;
  QAction* fImport;
  QAction* fExport;
};

// The "Event Scheduler" dialog on the engine's event list, run modally by
// iRun (tests replace it); what was changed is saved for the next start when
// it closes, and a failed save is logged.
void ShowEventSchedulerDialog(QWidget* iParent, IInstanceData& iInstance, IPlayoutEngine& iEngine,
                              const std::function<int(QDialog&)>& iRun);

}  // namespace skarvel
