/*
 * Collects the days, hours, stations and options for scheduling playlists on demand, then runs the
 * generator and stores the result. RunDBMiniScheduler drives it: it opens the parameters dialog,
 * copies the choices out, generates station by station into one list, offers the optional preview
 * and then saves. Nothing reaches the database before the generation of the whole run has
 * succeeded. Inside the dialogs, widgets update one another through signals, and the flags
 * fFollowing and fSetting keep those updates from feeding back into themselves.
 */
#include "GUI/DB/DBSchedulerParametersForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

#include "Classes/core/Clock.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/core/TimeValues.h"
#include "Classes/text/PathTools.h"
#include "GUI/Framework/Abort.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/QtServices.h"
#include "Playlist/FileNames.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Templates/DBSchedulerAssignmentForm.h"
#include "GUI/Templates/DBSchedulerPreviewForm.h"

namespace skarvel {
namespace {

// Takes the calendar day alone; a time of day in the value is dropped.
QDate ToQDate(TDateTime iDay) {
  const TDateTimeParts parts = DecodeDateTime(iDay);
  return QDate(parts.Year, parts.Month, parts.Day);
}

// Gives midnight of the day. The encoder's success is not reported, so a date it cannot encode
// comes back as the initial 0 if the encoder leaves the value alone.
TDateTime FromQDate(const QDate& iDate) {
  TDateTime value = 0;
  TryEncodeDateTime({iDate.year(), iDate.month(), iDate.day(), 0, 0, 0, 0}, value);
  return value;
}

}  // namespace

// ------------------------------------------------------------------ hours

TSelectHoursForm::TSelectHoursForm(QWidget* iOwner) : QDialog(iOwner) {
  setWindowTitle(DBText("Select Hours"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  // Six columns, the hours running down each column.
  for (int h = 0; h < 24; ++h) {
    fHours[h] = new QCheckBox(QString::number(h), this);
    // Row is h % 4 and column h / 4, so hour 13 sits in row 1, column 3, and column 0 holds the
    // hours 0 to 3.
    grid->addWidget(fHours[h], h % 4, h / 4);
    connect(fHours[h], &QCheckBox::toggled, this, [this] { FollowHours(); });
  }
  layout->addLayout(grid);
  fSelectAll = new QCheckBox(DBText("Select all"), this);
  // Three states are needed so that FollowHours can show a partial selection.
  fSelectAll->setTristate(true);
  layout->addWidget(fSelectAll);
  // A click that leaves the box checked ticks every hour, one that leaves it
  // unchecked clears them; the greyed state is only ever the hours' own.
  connect(fSelectAll, &QCheckBox::clicked, this, [this] {
    if (fFollowing) return;
    // Qt steps a three-state box from unchecked to partly checked to checked and back to
    // unchecked. A click on an empty box therefore lands on partly checked, which counts as "all"
    // here; a click on a full box lands on unchecked and clears the hours.
    const bool all = fSelectAll->checkState() != Qt::Unchecked;
    // Each setChecked below may emit toggled, which calls FollowHours. The flag makes those calls
    // return at once, so the box is not recomputed from a half-changed set of hours.
    fFollowing = true;
    for (QCheckBox* hour : fHours) hour->setChecked(all);
    fFollowing = false;
    // Brings the box from the partly checked state of the click to fully checked once the 24 hours
    // are ticked.
    FollowHours();
  });
  AddDBDialogButtons(*this, *layout);
  FollowHours();
}

// Derives the "Select all" state from the hours: 24 ticked gives checked, 0 gives unchecked, and
// anything between, such as 5, gives partly checked. Returns early while a bulk change is under
// way, so whoever sets fFollowing has to call this again after clearing it.
void TSelectHoursForm::FollowHours() {
  if (fFollowing) return;
  int ticked = 0;
  for (QCheckBox* hour : fHours) ticked += hour->isChecked() ? 1 : 0;
  fFollowing = true;
  fSelectAll->setCheckState(ticked == 24 ? Qt::Checked : ticked == 0 ? Qt::Unchecked : Qt::PartiallyChecked);
  fFollowing = false;
}

// Loads the hours in bulk and refreshes "Select all" once at the end. Only the elements 0 to 23
// are looked at, so others in the set do not come back from GetHours.
void TSelectHoursForm::SetHours(const TByteSet& iHours) {
  fFollowing = true;
  for (int h = 0; h < 24; ++h) fHours[h]->setChecked(iHours.test(h));
  fFollowing = false;
  FollowHours();
}

TByteSet TSelectHoursForm::GetHours() const {
  TByteSet hours;
  for (int h = 0; h < 24; ++h)
    if (fHours[h]->isChecked()) hours.set(h);
  return hours;
}

// ------------------------------------------------------------------ scheduler

TDBSchedulerParametersForm::TDBSchedulerParametersForm(QWidget* iOwner, IInstanceData& iInstance,
                                                       std::shared_ptr<TDBAccess> iAccess, int iSubPlaylist,
                                                       const std::string& iCurrentStation)
    : QDialog(iOwner),
      fInstance(iInstance),
      fAccess(std::move(iAccess)),
      fSubPlaylist(iSubPlaylist),
      fCurrentStation(iCurrentStation) {
  // The stations are read once and kept; the station picker and the name lookup both work on this
  // copy for the life of the window.
  fAvailableStations = fAccess->GetStations();
  fFirstDayOfWeek = fAccess->GetFirstDayOfWeek();
  // Dropping the fraction leaves midnight, so the presets count from a whole day.
  fToday = std::floor(Now());
  setWindowTitle(DBText("Mini Scheduler"));
  const TDBSubPlaylistInfoArray subPlaylists = fAccess->GetSubPlaylists();
  // The sub-playlist is named only where there is more than one to tell apart and the index is
  // valid; otherwise the plain title set above stays.
  if (subPlaylists.size() > 1 && fSubPlaylist >= 0 && fSubPlaylist < static_cast<int>(subPlaylists.size()))
    setWindowTitle(QString::fromStdString(TranslateFmt("Scheduler - %s", {subPlaylists[fSubPlaylist].Name})));
  fSection = DBSchedulerPreferencesSection(fAccess->GetDatabaseID(), fSubPlaylist);

  auto* layout = new QVBoxLayout(this);
  auto* period = new QGroupBox(DBText("Period"), this);
  auto* periodLayout = new QFormLayout(period);
  fPreset = new QComboBox(period);
  // Entries are added in enum order, so the combo box index is the preset's value. Preset() and
  // SelectPreset() depend on that.
  for (int p = 0; p < sppCount; ++p)
    fPreset->addItem(DBText(DBSchedulerPresetCaption(static_cast<TDBSchedulerPeriodPreset>(p))));
  fFirstDay = new QDateEdit(period);
  fLastDay = new QDateEdit(period);
  for (QDateEdit* edit : {fFirstDay, fLastDay}) {
    edit->setCalendarPopup(true);
    edit->setDisplayFormat("dddd d MMMM yyyy");
    // ApplyPreset reads the current dates before it changes them, so both edits need a sensible
    // day from the start.
    edit->setDate(ToQDate(fToday));
  }
  periodLayout->addRow(DBText("Preset:"), fPreset);
  periodLayout->addRow(DBText("First day:"), fFirstDay);
  periodLayout->addRow(DBText("Last day:"), fLastDay);
  layout->addWidget(period);

  auto* which = new QGroupBox(DBText("Hours and stations"), this);
  auto* whichLayout = new QGridLayout(which);
  fHoursLabel = new QLabel(which);
  fStationsLabel = new QLabel(which);
  fStationsLabel->setWordWrap(true);
  auto* changeHours = new QPushButton(DBText("Change..."), which);
  auto* changeStations = new QPushButton(DBText("Change..."), which);
  whichLayout->addWidget(new QLabel(DBText("Hours:"), which), 0, 0);
  whichLayout->addWidget(fHoursLabel, 0, 1);
  whichLayout->addWidget(changeHours, 0, 2);
  whichLayout->addWidget(new QLabel(DBText("Stations:"), which), 1, 0);
  whichLayout->addWidget(fStationsLabel, 1, 1);
  whichLayout->addWidget(changeStations, 1, 2);
  whichLayout->setColumnStretch(1, 1);
  layout->addWidget(which);

  auto* options = new QGroupBox(DBText("Options"), this);
  auto* optionsLayout = new QVBoxLayout(options);
  fOptions = new QListWidget(options);
  // Row number equals option value, which SetOption, GetParameters and the restoring loop below
  // use to address the rows.
  for (int o = 0; o < dbsroCount; ++o) {
    auto* entry = new QListWidgetItem(DBText(DBSchedulerOptionCaption(static_cast<TDBSchedulerRuntimeOption>(o))),
                                      fOptions);
    // Without the selectable flag a row can be ticked but not highlighted.
    entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    entry->setCheckState(Qt::Unchecked);
  }
  // The options are read whole: the list (and with it the window) is as
  // wide as its longest caption, room left for a vertical scroll bar.
  fOptions->setMinimumWidth(fOptions->sizeHintForColumn(0) + 2 * fOptions->frameWidth() +
                            fOptions->verticalScrollBar()->sizeHint().width() +
                            fOptions->fontMetrics().averageCharWidth());
  optionsLayout->addWidget(fOptions);
  layout->addWidget(options, 1);
  AddDBDialogButtons(*this, *layout, "Start");

  // The remembered choices; the dates follow from the preset.
  TDBSchedulerChoices choices;
  // These defaults serve when there is no configuration; otherwise the choices read from it
  // replace the whole structure.
  choices.Hours = DBSchedulerAllHours();
  if (auto config = fInstance.GetConfig()) choices = ReadDBSchedulerChoices(*config, fSection);
  fHours = choices.Hours;
  // An empty stored list stands for "the current station", as done() writes it. The choice thus
  // follows whichever station is current when the window opens next, rather than sticking to one
  // ID.
  fStations = choices.Stations.empty() ? std::vector<std::string>{fCurrentStation} : choices.Stations;
  for (int o = 0; o < dbsroCount; ++o)
    fOptions->item(o)->setCheckState(
        HasDBSchedulerOption(choices.Options, static_cast<TDBSchedulerRuntimeOption>(o)) ? Qt::Checked : Qt::Unchecked);
  // The signals are connected further down, so this does not trigger ApplyPreset and the explicit
  // call after it does the work, also when the index was already 0.
  fPreset->setCurrentIndex(choices.Preset);
  ApplyPreset();
  ShowHours();
  ShowStations();

  connect(fPreset, &QComboBox::currentIndexChanged, this, [this] {
    // fSetting is on when a date edit has just switched the preset to custom; reapplying the
    // preset then would interfere with the day the user entered.
    if (!fSetting) ApplyPreset();
  });
  connect(fFirstDay, &QDateEdit::dateChanged, this, [this] {
    if (fSetting) return;
    fSetting = true;
    // Keeps the period from running backwards by moving the other end: with a last day of 8 May,
    // choosing 10 May as the first day makes the last day 10 May too. The handler for the last day
    // does the same in the other direction.
    if (fLastDay->date() < fFirstDay->date()) fLastDay->setDate(fFirstDay->date());
    fPreset->setCurrentIndex(sppCustom);
    fSetting = false;
  });
  connect(fLastDay, &QDateEdit::dateChanged, this, [this] {
    if (fSetting) return;
    fSetting = true;
    if (fFirstDay->date() > fLastDay->date()) fFirstDay->setDate(fLastDay->date());
    fPreset->setCurrentIndex(sppCustom);
    fSetting = false;
  });
  connect(changeHours, &QPushButton::clicked, this, [this] { ChangeHours(); });
  connect(changeStations, &QPushButton::clicked, this, [this] { ChangeStations(); });
}

TDateTime TDBSchedulerParametersForm::DayOf(const QDateEdit& iEdit) const { return FromQDate(iEdit.date()); }

// Hands the present dates to the preset calculation, which may change them, and writes the results
// back. fSetting must be on while writing: otherwise the date handlers would switch the preset to
// custom and might push one end along while the other is still the old one.
void TDBSchedulerParametersForm::ApplyPreset() {
  TDateTime first = DayOf(*fFirstDay), last = DayOf(*fLastDay);
  ApplyDBSchedulerPreset(Preset(), fToday, fFirstDayOfWeek, first, last);
  fSetting = true;
  fFirstDay->setDate(ToQDate(first));
  fLastDay->setDate(ToQDate(last));
  fSetting = false;
}

TDBSchedulerPeriodPreset TDBSchedulerParametersForm::Preset() const {
  // The combo box reports -1 when nothing is selected; that is read as the first preset.
  return static_cast<TDBSchedulerPeriodPreset>(std::max(fPreset->currentIndex(), 0));
}

// Relies on the combo box signal to run ApplyPreset, so choosing the preset that is already
// selected leaves the dates as they are.
void TDBSchedulerParametersForm::SelectPreset(TDBSchedulerPeriodPreset iPreset) { fPreset->setCurrentIndex(iPreset); }
// Takes the same path as an edit by the user: a changed date switches the preset to custom and may
// move the last day.
void TDBSchedulerParametersForm::SetFirstDay(TDateTime iDay) { fFirstDay->setDate(ToQDate(iDay)); }
void TDBSchedulerParametersForm::SetLastDay(TDateTime iDay) { fLastDay->setDate(ToQDate(iDay)); }

void TDBSchedulerParametersForm::SetHours(const TByteSet& iHours) {
  fHours = iHours;
  ShowHours();
}

void TDBSchedulerParametersForm::SetStations(const std::vector<std::string>& iStations) {
  fStations = iStations;
  ShowStations();
}

void TDBSchedulerParametersForm::SetOption(TDBSchedulerRuntimeOption iOption, bool iOn) {
  fOptions->item(iOption)->setCheckState(iOn ? Qt::Checked : Qt::Unchecked);
}

void TDBSchedulerParametersForm::ShowHours() {
  fHoursLabel->setText(DBText(DBSchedulerHoursText(fHours).c_str()));
}

// Writes the label and also works out fOnlyCurrentStation, which done() reads. It therefore has to
// run after every change of fStations, as SetStations does.
void TDBSchedulerParametersForm::ShowStations() {
  auto nameOf = [this](const std::string& iID) {
    for (const auto& station : fAvailableStations)
      if (station.ID == iID) return station.Name;
    // A station ID that the database does not list is shown as it is.
    return iID;
  };
  fOnlyCurrentStation = fStations.size() == 1 && fStations.front() == fCurrentStation;
  if (fOnlyCurrentStation) {
    fStationsLabel->setText(QString::fromStdString(nameOf(fCurrentStation) + " " + Translate("(current)")));
    return;
  }
  std::string names;
  for (const auto& id : fStations) names += (names.empty() ? "" : ", ") + nameOf(id);
  fStationsLabel->setText(QString::fromStdString(names));
}

void TDBSchedulerParametersForm::ChangeHours() {
  TSelectHoursForm picker(this);
  picker.SetHours(fHours);
  // Cancelling leaves fHours and the label untouched.
  if (RunDBDialog(picker) != QDialog::Accepted) return;
  SetHours(picker.GetHours());
}

void TDBSchedulerParametersForm::ChangeStations() {
  TSelectItemsForm picker(this);
  picker.setWindowTitle(DBText("Select Stations"));
  std::vector<std::string> names;
  for (const auto& station : fAvailableStations) names.push_back(station.Name);
  picker.SetItems(names);
  // Picker rows and fAvailableStations share their index. The result is rebuilt from that list, so
  // the chosen IDs come out in the database's order, and an ID that is not in the list drops out
  // on OK.
  for (size_t i = 0; i < fAvailableStations.size(); ++i)
    picker.SetSelected(static_cast<int>(i), std::find(fStations.begin(), fStations.end(), fAvailableStations[i].ID) !=
                                                fStations.end());
  if (RunDBDialog(picker) != QDialog::Accepted) return;
  std::vector<std::string> chosen;
  for (size_t i = 0; i < fAvailableStations.size(); ++i)
    if (picker.GetSelected(static_cast<int>(i))) chosen.push_back(fAvailableStations[i].ID);
  SetStations(chosen);
}

// Reads the widgets at the moment of the call, adding one option flag per ticked row. The stations
// are not part of it; callers get them from StationsToSchedule.
TDBSchedulerParameters TDBSchedulerParametersForm::GetParameters() const {
  TDBSchedulerParameters parameters;
  parameters.FirstDay = DayOf(*fFirstDay);
  parameters.LastDay = DayOf(*fLastDay);
  parameters.Hours = fHours;
  for (int o = 0; o < dbsroCount; ++o)
    if (fOptions->item(o)->checkState() == Qt::Checked)
      parameters.Options |= DBSchedulerOption(static_cast<TDBSchedulerRuntimeOption>(o));
  return parameters;
}

// Accepting and rejecting both end here, so this is the one place that saves. The preset is stored
// instead of the dates, which are worked out afresh from the day of the next opening.
void TDBSchedulerParametersForm::done(int iResult) {
  // "Start" stores the choices as they are; nothing is refused here.
  if (iResult == QDialog::Accepted)
    if (auto config = fInstance.GetConfig()) {
      TDBSchedulerChoices choices;
      choices.Preset = Preset();
      choices.Hours = fHours;
      // Left empty for the current station alone, which the constructor turns back into the
      // station current at that time.
      if (!fOnlyCurrentStation) choices.Stations = fStations;
      choices.Options = GetParameters().Options;
      WriteDBSchedulerChoices(*config, fSection, choices);
    }
  QDialog::done(iResult);
}

// ------------------------------------------------------------------ the run

std::string DBSchedulerLogFileName(IInstanceData& iInstance, TDBAccess& iAccess, const std::string& iStation) {
  std::string folder = GetDefaultDirectory(iInstance.GetConfig(), ddMiniSchedulerLog, "");
  // The root folder is joined without a separator, so it has to end in one already.
  if (folder.empty()) folder = iInstance.GetRootFolder() + "Log";
  folder = IncludeTrailingPathDelimiter(folder);
  return folder + "SchedulerLog-" + iAccess.GetDatabaseID() + "-" + iStation + "-" +
         FormatDateTimeText("yyyymmdd-hhnnss", Now()) + ".txt";
}

// Runs in stages, and each early return hands back what is known so far: Started is false only if
// the window was cancelled, and Stored stays 0 unless the saving completes. Generator options are
// passed through unchanged.
TDBMiniSchedulerResult RunDBMiniScheduler(QWidget* iOwner, IInstanceData& iInstance,
                                          const std::shared_ptr<TDBAccess>& iAccess, int iSubPlaylist,
                                          const std::string& iStation, const TDBGeneratorOptions& iOptions,
                                          const std::function<void(const std::string&)>& iOpenLog) {
  TDBMiniSchedulerResult result;
  TDBSchedulerParameters parameters;
  std::vector<std::string> stations;
  {
    // The form lives in its own block, so it is gone before generation begins; the parameters and
    // stations are copied out first.
    TDBSchedulerParametersForm form(iOwner, iInstance, iAccess, iSubPlaylist, iStation);
    if (RunDBDialog(form) != QDialog::Accepted) return result;
    parameters = form.GetParameters();
    stations = form.StationsToSchedule();
  }
  result.Started = true;
  if (stations.empty()) return result;
  const std::vector<TDateTime> hourSlots = DBSchedulerSlots(parameters.FirstDay, parameters.LastDay, parameters.Hours);
  if (hourSlots.empty()) {
    ShowOKMessage(Translate("No hours selected."), mbiWarning);
    return result;
  }
  const auto has = [&](TDBSchedulerRuntimeOption iOption) { return HasDBSchedulerOption(parameters.Options, iOption); };
  // The name is fixed once, before the loop. All stations of the run thus share one log, named
  // after the station the window was opened for, and an empty name means no log.
  const std::string logFile = has(dbsroDebugLog) ? DBSchedulerLogFileName(iInstance, *iAccess, iStation) : "";
  if (!logFile.empty()) {
    std::error_code failed;
    // The overload with an error code does not throw for a folder that cannot be created, so the
    // run goes on.
    std::filesystem::create_directories(std::filesystem::path(logFile).parent_path(), failed);
  }

  TDBSlotPlaylists entries;
  // One try block spans all stations: a failure or cancellation at the second discards what the
  // first produced, because entries is not stored until later.
  try {
    const TDBStationInfoArray known = iAccess->GetStations();
    for (const auto& station : stations) {
      std::string suffix;
      // The station's name is added for the generator only when several stations are scheduled.
      if (stations.size() > 1)
        for (const auto& info : known)
          if (info.ID == station) suffix = " - " + info.Name;
      TDBTemplateAssignmentLookup lookup(*iAccess, station, iSubPlaylist);
      std::vector<TDBSlotAssignment> assignments = DBSchedulerAssignments(lookup, hourSlots, has(dbsroSpecialAssignment));
      if (has(dbsroAdjustAssignment)) {
        // The user changes the station's templates for this run; anything but OK ends it all.
        TDBSchedulerAssignmentForm adjust(iOwner, station, iAccess, iInstance);
        adjust.SetSlotAssignments(assignments);
        if (RunDBDialog(adjust) != QDialog::Accepted) return result;
        assignments = adjust.SlotAssignments();
      }
      // The reference time is the first day at its earliest ticked hour. With 6 and 14 ticked, the
      // loop adds 6 / 24 = 0.25 to midnight and stops.
      TDateTime reference = std::floor(parameters.FirstDay);
      for (int h = 0; h < 24; ++h)
        if (parameters.Hours.test(h)) {
          reference += h / 24.0;
          break;
        }
      auto progress = CreateProgressFormIndicator(iInstance, iOwner, Translate("Generating playlists..."), acNoErrors);
      TDBSlotPlaylists made = GenerateDBSlotPlaylists(iInstance, iAccess, station, iSubPlaylist, assignments,
                                                      reference, logFile, iOptions, progress, suffix);
      entries.insert(entries.end(), made.begin(), made.end());
    }
  } catch (const EAbort&) {
    // A cancelled generation ends quietly; other failures show their message.
    return result;
  } catch (const std::exception& e) {
    ShowOKMessage(e.what(), mbiError);
    return result;
  }
  // Opening needs the logging option as well, since without it there is no file name. It happens
  // before preview and saving, so the log can be read while deciding.
  if (has(dbsroDebugLogOpen) && !logFile.empty()) {
    if (iOpenLog)
      iOpenLog(logFile);
    else
      OpenWithDesktop(logFile);
  }
  // Past this point entries has at least one element, which the front() call at the end depends
  // on.
  if (entries.empty()) return result;

  if (has(dbsroPreview)) {
    // Once, over the hours of every station: cancelling stores nothing.
    TDBSchedulerPreviewForm preview(iOwner, entries, iAccess, iInstance);
    if (RunDBDialog(preview) != QDialog::Accepted) return result;
  }

  try {
    auto progress = CreateProgressFormIndicator(iInstance, iOwner, Translate("Saving playlists..."), acNoErrors);
    const TDBSavePlaylistsResult saved = SaveDBSlotPlaylists(
        *iAccess, iSubPlaylist, entries, !has(dbsroOverwritePrompt),
        AskOverwriteStoredPlaylist, progress);
    result.Stored = saved.Stored;
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ShowOKMessage(e.what(), mbiError);
  }
  if (has(dbsroJumpToFirstHour)) result.FirstSlot = entries.front().Slot;
  return result;
}

// Turns the button pressed into an answer. Anything other than the first two buttons, including an
// ID outside the list, counts as cancel, and then oRemember is left unchanged.
TDBOverwriteAnswer AskOverwriteStoredPlaylist(const std::string& iLine, bool& oRemember) {
  TCommandLinkDialogRequest request;
  request.Title = GetApplicationTitle();
  request.Instruction = Translate("Overwrite existing playlists");
  request.Content = TranslateFmt("The playlist for %s already exists in the database. Overwrite it?", {iLine});
  request.Buttons = {Translate("Overwrite"), Translate("Skip"), Translate("Cancel")};
  request.Icon = tiWarning;
  request.Verification = Translate("Remember decision");
  bool remember = false;
  request.VerificationChecked = &remember;
  // Button IDs count up from COMMAND_LINK_FIRST_ID, so the difference is the position in Buttons:
  // 0 is "Overwrite", 1 is "Skip".
  const int answer = GetMessageDialogService()->ShowCommandLinkDialog(request) - COMMAND_LINK_FIRST_ID;
  if (answer != 0 && answer != 1) return doaCancel;
  oRemember = remember;
  return answer == 0 ? doaOverwrite : doaSkip;
}

}  // namespace skarvel
