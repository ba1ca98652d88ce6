#pragma once
// "Mini Scheduler": the days, hours, stations and run options of scheduling
// hour playlists on demand. The window only collects them and remembers the
// choices per database and sub-playlist ("DBScheduler <database> SubPlaylist
// <n>" of the preferences); "Start" stores them and closes with OK, and the
// caller runs the generator. "Select Hours" is its small hour picker.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DB/DBAccess.h"
#include "DB/DBSchedulerRun.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QPushButton;

namespace skarvel {

class IInstanceData;

// 24 hours in six columns and a three-state "Select all".
class TSelectHoursForm : public QDialog {
  Q_OBJECT

 public:
  explicit TSelectHoursForm(QWidget* iOwner);
  void SetHours(const TByteSet& iHours);
  TByteSet GetHours() const;
  QCheckBox* Hour(int iHour) const { return fHours[iHour]; }
  QCheckBox* SelectAll() const { return fSelectAll; }

 private:
  void FollowHours();
  QCheckBox* fHours[24] = {};
  QCheckBox* fSelectAll = nullptr;
  bool fFollowing = false;
};

class TDBSchedulerParametersForm : public QDialog {
  Q_OBJECT

 public:
  TDBSchedulerParametersForm(QWidget* iOwner, IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess,
                             int iSubPlaylist, const std::string& iCurrentStation);

  TDBSchedulerParameters GetParameters() const;
  // The IDs of the stations to schedule, in the database's order of choice.
  const std::vector<std::string>& StationsToSchedule() const { return fStations; }

  void SelectPreset(TDBSchedulerPeriodPreset iPreset);
  TDBSchedulerPeriodPreset Preset() const;
  void SetFirstDay(TDateTime iDay);
  void SetLastDay(TDateTime iDay);
  void SetHours(const TByteSet& iHours);
  void SetStations(const std::vector<std::string>& iStations);
  void SetOption(TDBSchedulerRuntimeOption iOption, bool iOn);
  // "Change..." of the hours and of the stations: the pickers, run as the manager's dialogs run.
  void ChangeHours();
  void ChangeStations();

  QLabel* HoursLabel() const { return fHoursLabel; }
  QLabel* StationsLabel() const { return fStationsLabel; }
  QDateEdit* FirstDayEdit() const { return fFirstDay; }
  QDateEdit* LastDayEdit() const { return fLastDay; }
  QComboBox* PresetBox() const { return fPreset; }
  QListWidget* OptionsList() const { return fOptions; }

 protected:
  void done(int iResult) override;

 private:
  void ApplyPreset();
  void ShowHours();
  void ShowStations();
  TDateTime DayOf(const QDateEdit& iEdit) const;

  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fAccess;
  int fSubPlaylist;
  std::string fCurrentStation;
  std::string fSection;
  TDBStationInfoArray fAvailableStations;
  std::vector<std::string> fStations;
  bool fOnlyCurrentStation = false;
  TByteSet fHours;
  TDateTime fToday = 0;
  int fFirstDayOfWeek = 1;
  bool fSetting = false;
  QComboBox* fPreset = nullptr;
  QDateEdit* fFirstDay = nullptr;
  QDateEdit* fLastDay = nullptr;
  QLabel* fHoursLabel = nullptr;
  QLabel* fStationsLabel = nullptr;
  QListWidget* fOptions = nullptr;
};

// "Mini Scheduler" run from the database manager: the window above, then for
// each chosen station the chosen hours generated from the templates assigned
// to them (no hour at all: "No hours selected."), with the option to
// change the templates of each station's hours in "Adjust Template Assignment"
// first, shown for approval in "Mini Scheduler - Preview" with the preview
// option, and stored. A stored hour is replaced without asking
// unless the option to ask is on; then AskOverwriteStoredPlaylist asks. A
// generator failure shows its message and stores nothing of the run. With the
// option to open the debug log, iOpenLog gets the log's path (the desktop's
// viewer opens it when no opener is given).
struct TDBMiniSchedulerResult {
  bool Started = false;  // the window closed with "Start"
  int Stored = 0;
  TDateTime FirstSlot = 0;  // with the option to jump there: the first generated hour
};
TDBMiniSchedulerResult RunDBMiniScheduler(QWidget* iOwner, IInstanceData& iInstance,
                                          const std::shared_ptr<TDBAccess>& iAccess, int iSubPlaylist,
                                          const std::string& iStation, const TDBGeneratorOptions& iOptions,
                                          const std::function<void(const std::string&)>& iOpenLog = {});
// "Overwrite existing playlists" for a stored hour met while storing many:
// "Overwrite", "Skip" or "Cancel" (what was stored stays), with "Remember
// decision" (unticked) to give the same answer for every later stored hour.
TDBOverwriteAnswer AskOverwriteStoredPlaylist(const std::string& iLine, bool& oRemember);
// "SchedulerLog-<database>-<station>-<yyyymmdd-hhnnss>.txt" in the instance's log folder.
std::string DBSchedulerLogFileName(IInstanceData& iInstance, TDBAccess& iAccess, const std::string& iStation);

}  // namespace skarvel
