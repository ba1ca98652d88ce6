/*
 * Edits one advertising campaign: its spot, period, stations, regions and the blocks it is booked
 * in, weekly or on single dates. The constructor builds five pages, and LoadCampaign then copies
 * the campaign into the controls and into working fields such as fStations, fEntries and
 * fExtEntries. Clicks in the two grids change those fields first and then repaint from them, so
 * the grids never hold the bookings themselves. Edited puts a campaign together again, and accept
 * hands it to the store callback before it replaces the caller's campaign. fFilling marks changes
 * made by code, which must not count as the user's.
 */
#include "modules/DBAdvertising/GUI/DBEditCampaignForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/text/Tools.h"
#include "GUI/DB/DBItemPickers.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Instance/core/Modules.h"
#include "modules/DBAdvertising/GUI/AdvertisingGUITools.h"

namespace skarvel {

// Days are counted from 1899-12-30, the zero of TDateTime: 45292 is 2024-01-01. The floor drops
// the time of day, so 45292.75 gives the same date. QDateToAdDay is the way back and yields a
// whole day.
QDate AdDayToQDate(TDateTime iDay) { return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(iDay))); }
TDateTime QDateToAdDay(const QDate& iDate) { return static_cast<double>(QDate(1899, 12, 30).daysTo(iDate)); }

namespace {

// Gives the fraction of a day: 06:00 is 21600000 ms, so 0.25.
TDateTime TimeOfDay(const QTime& iTime) { return iTime.msecsSinceStartOfDay() / 86400000.0; }
// Takes the time from the fraction of the day: 45292.75 gives 18:00. A fraction just below 1 could
// round to 86400000 ms, which is no valid QTime, so the result stops at 86399999.
QTime QTimeOf(TDateTime iValue) {
  const double fraction = iValue - std::floor(iValue);
  return QTime::fromMSecsSinceStartOfDay(std::clamp(static_cast<int>(std::lround(fraction * 86400000.0)), 0, 86399999));
}

TDateTime FirstOfMonth(TDateTime iDay) {
  const QDate date = AdDayToQDate(iDay);
  return QDateToAdDay(QDate(date.year(), date.month(), 1));
}

// The width for padded block numbers: 12 blocks need 2 digits, and 0 is treated as 1.
int Digits(int iValue) { return static_cast<int>(std::to_string(std::max(iValue, 1)).size()); }

// Space on a grid's current cell does what a click on it does, Shift+Space
// what a click with Shift held does: the grids are booked by keyboard too.
class TGridKeys : public QObject {
 public:
  // The grid is the parent and deletes this object, so callers create it with new and keep no
  // pointer.
  TGridKeys(QTableWidget* iGrid, std::function<void(int, int, bool)> iClick)
      : QObject(iGrid), fGrid(iGrid), fClick(std::move(iClick)) {
    iGrid->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override {
    if (iWatched != fGrid || iEvent->type() != QEvent::KeyPress) return QObject::eventFilter(iWatched, iEvent);
    const auto* key = static_cast<QKeyEvent*>(iEvent);
    // Returning false leaves other keys, such as the arrows, to the grid, as well as Space without
    // a current cell.
    if (key->key() != Qt::Key_Space || fGrid->currentRow() < 0 || fGrid->currentColumn() < 0) return false;
    fClick(fGrid->currentRow(), fGrid->currentColumn(), key->modifiers() & Qt::ShiftModifier);
    // The key ends here, so the table does not also handle Space in its own way.
    return true;
  }

 private:
  QTableWidget* fGrid;
  std::function<void(int, int, bool)> fClick;
};

}  // namespace

// The block counts come before the pages, because both grids are sized by them, and LoadCampaign
// comes after all five pages, because it fills controls from each.
TDBEditCampaignForm::TDBEditCampaignForm(QWidget* iOwner, IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess,
                                         const TDBAdvertisingConfig& iAdConfig, TDBCampaign& ioCampaign, bool iIsNew)
    : QDialog(iOwner),
      fInstance(iInstance),
      fAccess(std::move(iAccess)),
      fAdConfig(iAdConfig),
      fCampaign(ioCampaign),
      fIsNew(iIsNew) {
  setWindowTitle(fIsNew ? AdText("New Campaign") : AdText("Edit Campaign"));
  // Kept within 1..7, the range the conversions between column and weekday are written for.
  fFirstDayOfWeek = std::clamp(fAccess->GetFirstDayOfWeek(), 1, 7);
  fExtEntriesMonth = FirstOfMonth(std::floor(Now()));
  fAdBlockCount = std::clamp(fAdConfig.GetBlockCount(), 0, DBAdMaxBlocks);
  // One grid row for each block of each hour: 3 blocks give 72 rows. Without blocks the grids have
  // no rows, and code that divides by the block count has to stay behind a check or inside a loop
  // over the rows.
  fTotalAdBlocks = fAdBlockCount * 24;

  auto* layout = new QVBoxLayout(this);
  fPages = new QTabWidget(this);
  layout->addWidget(fPages, 1);
  BuildGeneralPage();
  BuildStationsPage();
  BuildRegionsPage();
  BuildBlocksPage();
  BuildDatesPage();
  AddDBDialogButtons(*this, *layout);
  LoadCampaign();
  resize(720, 620);
}

TDBEditCampaignForm::~TDBEditCampaignForm() = default;

void TDBEditCampaignForm::BuildGeneralPage() {
  auto* page = new QWidget(fPages);
  auto* layout = new QVBoxLayout(page);
  auto* items = new QGroupBox(AdText("Items"), page);
  auto* itemForm = new QFormLayout(items);
  fItem = new QLineEdit(items);
  // The edit shows a title only; the id is held in fItemID. Picking and clearing change the id
  // first and then redraw the edit from it. The reminder below works alike with fReminder.
  PrepareDBItemEdit(*fItem, [this] { PickItem(fItemID, fItem); },
                    [this] {
                      fItemID.clear();
                      ShowItem(fItem, fItemID);
                    });
  fItem->setPlaceholderText(AdText("Select..."));
  fReminderEdit = new QLineEdit(items);
  PrepareDBItemEdit(*fReminderEdit, [this] { PickItem(fReminder, fReminderEdit); },
                    [this] {
                      fReminder.clear();
                      ShowItem(fReminderEdit, fReminder);
                    });
  fReminderEdit->setPlaceholderText(AdText("Select..."));
  itemForm->addRow(AdText("Spot:"), fItem);
  itemForm->addRow(AdText("Reminder:"), fReminderEdit);
  layout->addWidget(items);

  auto* settings = new QGroupBox(AdText("Settings"), page);
  auto* form = new QFormLayout(settings);
  fDescription = new QLineEdit(settings);
  fDescription->setPlaceholderText(AdText("(optional)"));
  form->addRow(AdText("Description:"), fDescription);
  // Builds one row of check box, date and time for the start or the end of the campaign and hands
  // the three controls back through its parameters. An unchecked row means no limit on that side.
  auto dateRow = [&](QCheckBox*& oCheck, QDateEdit*& oDate, QTimeEdit*& oTime) {
    auto* row = new QWidget(settings);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    oCheck = new QCheckBox(row);
    oDate = new QDateEdit(row);
    oDate->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    oDate->setCalendarPopup(true);
    oTime = new QTimeEdit(row);
    oTime->setDisplayFormat("HH:mm:ss");
    h->addWidget(oCheck);
    h->addWidget(oDate, 1);
    h->addWidget(oTime);
    // Plain pointers for the handler below, which lives on after this lambda has returned.
    QCheckBox* check = oCheck;
    QDateEdit* date = oDate;
    QTimeEdit* time = oTime;
    auto follow = [this, check, date, time] {
      date->setEnabled(check->isChecked());
      time->setEnabled(check->isChecked());
      // The total of plays depends on both dates and on whether they are set, so each change
      // counts anew, except while LoadCampaign fills the row.
      if (!fFilling) UpdateStatistics();
    };
    connect(oCheck, &QCheckBox::toggled, this, follow);
    connect(oDate, &QDateEdit::dateChanged, this, [this] {
      if (!fFilling) UpdateStatistics();
    });
    connect(oTime, &QTimeEdit::timeChanged, this, [this] {
      if (!fFilling) UpdateStatistics();
    });
    return row;
  };
  form->addRow(AdText("Start:"), dateRow(fNotBeforeCheck, fNotBeforeDate, fNotBeforeTime));
  form->addRow(AdText("End:"), dateRow(fNotAfterCheck, fNotAfterDate, fNotAfterTime));
  fPriority = new QSpinBox(settings);
  fPriority->setRange(0, 100);
  form->addRow(AdText("Priority:"), fPriority);
  fPosition = new QComboBox(settings);
  // The index is cast to TDBCampaignPosition when loading and in Edited, so the captions have to
  // keep the order of that enumeration.
  for (const char* caption : {"Anywhere", "Towards beginning", "Towards end"}) fPosition->addItem(AdText(caption));
  form->addRow(AdText("Placement:"), fPosition);
  fEnabled = new QCheckBox(AdText("Campaign is enabled"), settings);
  form->addRow(QString(), fEnabled);
  layout->addWidget(settings);
  layout->addStretch(1);
  fPages->addTab(page, AdText("General"));
}

// One list serves every station group: changing the tab refills it through ShowStationGroup. The
// choice therefore has to live in fStations and not in the check marks, which are lost with the
// change.
void TDBEditCampaignForm::BuildStationsPage() {
  auto* page = new QWidget(fPages);
  auto* layout = new QVBoxLayout(page);
  fStationList = new QListWidget(page);
  layout->addWidget(fStationList, 1);
  fGroupTabs = new QTabBar(page);
  fGroupTabs->setShape(QTabBar::RoundedSouth);
  layout->addWidget(fGroupTabs);
  layout->addWidget(new QLabel(AdText("Select the stations that the spot is scheduled on."), page));
  // itemChanged also fires while code creates and checks entries; without the guard, filling the
  // list would alter the choice.
  connect(fStationList, &QListWidget::itemChanged, this, [this](QListWidgetItem* iItem) {
    if (!fFilling) StationChecked(fStationList->row(iItem));
  });
  connect(fGroupTabs, &QTabBar::currentChanged, this, [this](int iGroup) { ShowStationGroup(iGroup); });
  // "Select all", "Select none" and "Reset selection" count as clicks on every station of the shown group.
  AddCheckListBoxPopupMenu(*fStationList)->OnSelectionChange = [this] {
    if (fFilling) return;
    for (int row = 0; row < fStationList->count(); ++row) StationChecked(row);
  };
  fPages->addTab(page, AdText("Stations"));
}

void TDBEditCampaignForm::BuildRegionsPage() {
  auto* page = new QWidget(fPages);
  auto* layout = new QVBoxLayout(page);
  fRegionList = new QListWidget(page);
  // A region's number is its row plus 1. LoadCampaign and Edited both count on this, so the list
  // must not be sorted or filtered.
  for (const std::string& name : AdRegionNames(fInstance)) {
    auto* entry = new QListWidgetItem(QString::fromStdString(name), fRegionList);
    entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
    entry->setCheckState(Qt::Unchecked);
  }
  AddCheckListBoxPopupMenu(*fRegionList);
  layout->addWidget(fRegionList, 1);
  layout->addWidget(new QLabel(AdText("Check the regions that the spot is scheduled on."), page));
  fPages->addTab(page, AdText("Regions"));
}

// Every block of an hour gets a row, and those not filled by the internal scheduler are only
// hidden. Row numbers can thus be turned into hour and block by plain division.
void TDBEditCampaignForm::BuildBlocksPage() {
  auto* page = new QWidget(fPages);
  auto* layout = new QVBoxLayout(page);
  // Column 0 carries the row's label and acts as a switch for the whole row; columns 1 to 7 are
  // the weekdays.
  fWeekly = new QTableWidget(fTotalAdBlocks, 8, page);
  fWeekly->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fWeekly->setSelectionMode(QAbstractItemView::SingleSelection);
  fWeekly->verticalHeader()->hide();
  fWeekly->setColumnWidth(0, 64);
  QStringList captions{QString()};
  for (int column = 1; column <= 7; ++column) {
    // Day w of the week 2024-01-01 (a Monday) ... gives its short name.
    const QDate day = QDate(2024, 1, 1).addDays(WeekdayOfColumn(column) - 1);
    captions << QLocale().toString(day, "ddd");
    fWeekly->setColumnWidth(column, 58);
  }
  fWeekly->setHorizontalHeaderLabels(captions);
  for (int row = 0; row < fTotalAdBlocks; ++row) {
    auto* label = new QTableWidgetItem(RowLabel(row));
    fWeekly->setItem(row, 0, label);
    for (int column = 1; column <= 7; ++column) fWeekly->setItem(row, column, new QTableWidgetItem());
    // With 3 blocks, row 7 has the remainder 1 and belongs to block 2 (of hour 2).
    fWeekly->setRowHidden(row, !IsInternal(row % std::max(fAdBlockCount, 1) + 1));
  }
  // cellClicked does not tell which keys were held, so Shift is read from the application at this
  // moment.
  connect(fWeekly, &QTableWidget::cellClicked, this, [this](int iRow, int iColumn) {
    ClickWeeklyCell(iRow, iColumn, QApplication::keyboardModifiers() & Qt::ShiftModifier);
  });
  connect(fWeekly->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int iColumn) { ClickWeeklyHeader(iColumn); });
  new TGridKeys(fWeekly, [this](int iRow, int iColumn, bool iShift) { ClickWeeklyCell(iRow, iColumn, iShift); });
  // With this policy Qt builds the popup menu from the actions added to the grid below.
  fWeekly->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* load = new QAction(AdText("Load Assignment..."), fWeekly);
  auto* save = new QAction(AdText("Save Assignment..."), fWeekly);
  fWeekly->addAction(load);
  fWeekly->addAction(save);
  connect(save, &QAction::triggered, this, [this] {
    TFileDialogRequest request;
    request.Save = true;
    request.Title = Translate("Save Assignment...");
    request.Filter = Translate("XML file (*.xml)") + "|*.xml|" + Translate("All files") + "|*";
    request.DefaultExtension = "xml";
    TFileDialogAnswer answer = RunFileDialog(request);
    std::string error;
    if (answer.Accepted && !answer.Files.empty() && !SaveAssignment(answer.Files.front(), error))
      ShowOKMessage(error, mbiError);
  });
  connect(load, &QAction::triggered, this, [this] {
    TFileDialogRequest request;
    request.Title = Translate("Load Assignment...");
    request.Filter = Translate("XML file (*.xml)") + "|*.xml|" + Translate("All files") + "|*";
    TFileDialogAnswer answer = RunFileDialog(request);
    std::string error;
    if (answer.Accepted && !answer.Files.empty() && !LoadAssignment(answer.Files.front(), error))
      ShowOKMessage(error, mbiError);
  });
  layout->addWidget(fWeekly, 1);
  fWeeklyStats = new QLabel(page);
  layout->addWidget(fWeeklyStats);
  fPages->addTab(page, AdText("Blocks"));
}

// The grid starts with its label column only; ShowMonth adds a column for each day of the month
// shown.
void TDBEditCampaignForm::BuildDatesPage() {
  auto* page = new QWidget(fPages);
  auto* layout = new QVBoxLayout(page);
  auto* navigation = new QHBoxLayout();
  auto* previous = new QPushButton("<", page);
  auto* next = new QPushButton(">", page);
  fMonthLabel = new QLabel(page);
  fMonthLabel->setAlignment(Qt::AlignCenter);
  navigation->addWidget(previous);
  navigation->addWidget(fMonthLabel, 1);
  navigation->addWidget(next);
  layout->addLayout(navigation);
  connect(previous, &QPushButton::clicked, this, [this] { MoveMonth(-1); });
  connect(next, &QPushButton::clicked, this, [this] { MoveMonth(1); });
  fDates = new QTableWidget(fTotalAdBlocks, 1, page);
  fDates->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fDates->setSelectionMode(QAbstractItemView::SingleSelection);
  fDates->verticalHeader()->hide();
  connect(fDates, &QTableWidget::cellClicked, this, [this](int iRow, int iColumn) {
    ClickDateCell(iRow, iColumn, QApplication::keyboardModifiers() & Qt::ShiftModifier);
  });
  connect(fDates->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int iColumn) { ClickDateHeader(iColumn); });
  new TGridKeys(fDates, [this](int iRow, int iColumn, bool iShift) { ClickDateCell(iRow, iColumn, iShift); });
  layout->addWidget(fDates, 1);
  fDateStats = new QLabel(page);
  layout->addWidget(fDateStats);
  fPages->addTab(page, AdText("Manual Blocks"));
}

// Weekdays run from 1 (Monday) to 7 (Sunday). With Sunday as the first day (7), column 1 gives a
// remainder of 0 and so 7, and column 2 gives 1, the Monday.
int TDBEditCampaignForm::WeekdayOfColumn(int iColumn) const {
  const int weekday = (iColumn + fFirstDayOfWeek - 1) % 7;
  return weekday == 0 ? 7 : weekday;
}

// The inverse of WeekdayOfColumn. With Sunday first, weekday 7 is in column 1 and weekday 1 in
// column 2; adding 7 keeps the remainder from going negative.
int TDBEditCampaignForm::ColumnOfWeekday(int iWeekday) const { return (iWeekday - fFirstDayOfWeek + 7) % 7 + 1; }

// Hours count from 0 and blocks from 1: with 3 blocks an hour, hour 2 and block 2 give row 2 * 3 +
// 2 - 1 = 7. Anything outside the grid gives -1.
int TDBEditCampaignForm::RowOf(int iHour, int iBlock) const {
  if (iHour < 0 || iHour > 23 || iBlock < 1 || iBlock > fAdBlockCount) return -1;
  return iHour * fAdBlockCount + iBlock - 1;
}

// Undoes RowOf and pads both numbers, so the labels line up: row 7 of 3 blocks reads "02 / 2", row
// 13 of 12 blocks reads "01 / 02".
QString TDBEditCampaignForm::RowLabel(int iRow) const {
  if (fAdBlockCount <= 0) return {};
  const int hour = iRow / fAdBlockCount, block = iRow % fAdBlockCount + 1;
  return QString("%1 / %2")
      .arg(hour, 2, 10, QChar('0'))
      .arg(block, Digits(fAdBlockCount), 10, QChar('0'));
}

// Blocks is indexed by the block number, and the size is checked because a number may lie beyond
// what the configuration holds.
bool TDBEditCampaignForm::IsInternal(int iBlock) const {
  return iBlock >= 1 && iBlock < static_cast<int>(fAdConfig.Blocks.size()) &&
         fAdConfig.Blocks[static_cast<size_t>(iBlock)].Source == 0;
}

// Fills the controls and the working fields under fFilling, then drops the guard and draws the
// views, which read those fields.
void TDBEditCampaignForm::LoadCampaign() {
  fFilling = true;
  fEnabled->setChecked(fCampaign.Enabled);
  fDescription->setText(QString::fromStdString(fCampaign.Description));
  const TDateTime today = std::floor(Now());
  // A value of 0 stands for no limit. The row then shows today and the default time, disabled, so
  // that checking the box starts from something sensible.
  auto loadDate = [&](TDateTime iValue, TDateTime iDefaultTime, QCheckBox* iCheck, QDateEdit* iDate, QTimeEdit* iTime) {
    const bool set = iValue != 0;
    iCheck->setChecked(set);
    iDate->setDate(AdDayToQDate(set ? iValue : today));
    iTime->setTime(QTimeOf(set ? iValue : iDefaultTime));
    iDate->setEnabled(set);
    iTime->setEnabled(set);
  };
  loadDate(fCampaign.NotBefore, 0, fNotBeforeCheck, fNotBeforeDate, fNotBeforeTime);
  // 86399 of 86400 seconds is 23:59:59, so an end that is newly switched on covers its whole last
  // day.
  loadDate(fCampaign.NotAfter, 86399.0 / 86400.0, fNotAfterCheck, fNotAfterDate, fNotAfterTime);
  fPosition->setCurrentIndex(static_cast<int>(fCampaign.Position));
  fPriority->setValue(std::clamp(fCampaign.Priority, 0, 100));
  fItemID = fCampaign.Item;
  fReminder = fCampaign.Reminder;
  // A working copy: fCampaign.Stations stays as it came and serves "Reset selection".
  fStations = fCampaign.Stations;

  try {
    fStationGroups = BuildDBStationGroups(fAccess->GetStations());
  } catch (const std::exception& e) {
    // The other pages stay usable; the stations chosen before are kept as they were.
    ShowOKMessage(e.what(), mbiError);
    fStationGroups = BuildDBStationGroups({});
  }
  for (const TDBStationGroup& group : fStationGroups) fGroupTabs->addTab(QString::fromStdString(group.Name));
  fGroupTabs->setVisible(fStationGroups.size() > 1);
  for (int region : fCampaign.Regions)
    if (region >= 1 && region <= fRegionList->count()) fRegionList->item(region - 1)->setCheckState(Qt::Checked);
  // "Reset selection" returns to the regions the campaign came with.
  if (TCheckListBoxPopupMenu* menu = CheckListBoxPopupMenu(*fRegionList)) menu->UpdateInitialState();

  // Copied up to DBAdMaxBlocks and not just to the present count, so bookings in blocks that are
  // not set up at the moment survive an edit.
  fEntries = TDBCampaign();
  for (int w = 1; w <= 7; ++w)
    for (int h = 0; h < 24; ++h)
      for (int b = 1; b <= DBAdMaxBlocks; ++b)
        if (fCampaign.HasEntry(w, h, b)) fEntries.SetEntry(w, h, b, true);
  // Days are stored without a time, because DateBooked and SetDate look them up by the floored
  // day.
  for (const TDBCampaignExtEntry& entry : fCampaign.GetExtEntries())
    fExtEntries.insert({std::floor(entry.Day), entry.Hour, entry.Block});
  fFilling = false;
  ShowStationGroup(0);
  ShowItem(fItem, fItemID);
  ShowItem(fReminderEdit, fReminder);
  ShowMonth(fExtEntriesMonth);
  PaintWeekly();
  UpdateStatistics();
  // An existing campaign opens on the page that was last left, a new one on the first. The clamp
  // guards against a stored index that no longer fits the pages.
  if (auto config = fInstance.GetConfig(); config && !fIsNew)
    fPages->setCurrentIndex(
        std::clamp(config->ReadInteger("preferences", "DBEditCampaign", "TabIndex", 0), 0, fPages->count() - 1));
  if (fAdConfig.GetInternalBlockCount() == 0)
    ShowOKMessage(Translate("There are currently no advertising blocks set up for use with the internal scheduler. "
                            "Go to Administration -> Advertising Settings and adjust the block definition."),
                  mbiInformation);
}

// Fills the list twice, since the popup menu takes its state to reset to from the check marks
// present when UpdateInitialState is called. An index outside the groups, such as -1 from an empty
// tab bar, is ignored.
void TDBEditCampaignForm::ShowStationGroup(int iGroup) {
  if (iGroup < 0 || iGroup >= static_cast<int>(fStationGroups.size())) return;
  fFilling = true;
  fStationList->clear();
  const auto holds = [](const std::vector<std::string>& iStations, const std::string& iID) {
    return std::find(iStations.begin(), iStations.end(), iID) != iStations.end();
  };
  // The group's stations as the campaign came with them: what "Reset selection" returns to.
  for (const TDBStationInfo& station : fStationGroups[static_cast<size_t>(iGroup)].Stations) {
    auto* entry = new QListWidgetItem(QString::fromStdString(station.Name), fStationList);
    // The id travels with the entry, because the name shown is not used to find the station again.
    entry->setData(Qt::UserRole, QString::fromStdString(station.ID));
    entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
    entry->setCheckState(holds(fCampaign.Stations, station.ID) ? Qt::Checked : Qt::Unchecked);
  }
  if (TCheckListBoxPopupMenu* menu = CheckListBoxPopupMenu(*fStationList)) menu->UpdateInitialState();
  // Then as chosen so far.
  for (int row = 0; row < fStationList->count(); ++row) {
    QListWidgetItem* entry = fStationList->item(row);
    entry->setCheckState(holds(fStations, entry->data(Qt::UserRole).toString().toStdString()) ? Qt::Checked
                                                                                             : Qt::Unchecked);
  }
  fFilling = false;
}

// Brings fStations in line with one entry. It can be called for entries that did not change: a
// station already listed is not added twice, and one not listed is not removed.
void TDBEditCampaignForm::StationChecked(int iRow) {
  QListWidgetItem* entry = fStationList->item(iRow);
  if (!entry) return;
  const std::string id = entry->data(Qt::UserRole).toString().toStdString();
  auto at = std::find(fStations.begin(), fStations.end(), id);
  if (entry->checkState() == Qt::Checked && at == fStations.end()) fStations.push_back(id);
  if (entry->checkState() != Qt::Checked && at != fStations.end()) fStations.erase(at);
}

// Shows an item by its title. If the lookup fails, the id and the reason appear in the edit, and
// the rest of the dialog goes on working.
void TDBEditCampaignForm::ShowItem(QLineEdit* iEdit, const std::string& iID) {
  QString text;
  try {
    text = QString::fromStdString(FormatDBItemIDTitle(*fAccess, iID));
  } catch (const std::exception& e) {
    text = QString::fromStdString(iID + ": " + e.what());
  }
  iEdit->setText(text);
  // Otherwise a long title would be scrolled to its end, with the start out of sight.
  iEdit->setCursorPosition(0);
  // A chosen item can be cleared again.
  if (QAction* clear = DBItemEditClearAction(*iEdit)) clear->setVisible(!iID.empty());
}

// Hands the picker a copy, so ioID and the edit change only after a choice was confirmed.
void TDBEditCampaignForm::PickItem(std::string& ioID, QLineEdit* iEdit) {
  std::string id = ioID;
  double duration = 0;
  if (SelectDBItem(this, fAccess, id, duration)) {
    ioID = id;
    ShowItem(iEdit, ioID);
  }
}

void TDBEditCampaignForm::SetSpot(const std::string& iID) {
  fItemID = iID;
  ShowItem(fItem, fItemID);
}

void TDBEditCampaignForm::SetReminder(const std::string& iID) {
  fReminder = iID;
  ShowItem(fReminderEdit, fReminder);
}

bool TDBEditCampaignForm::Booked(int iWeekday, int iHour, int iBlock) const {
  return fEntries.HasEntry(iWeekday, iHour, iBlock);
}

// The floor lets any moment of a day find that day's bookings.
bool TDBEditCampaignForm::DateBooked(TDateTime iDay, int iHour, int iBlock) const {
  return fExtEntries.count({std::floor(iDay), iHour, iBlock}) > 0;
}

void TDBEditCampaignForm::SetWeekly(int iWeekday, int iHour, int iBlock, bool iValue) {
  fEntries.SetEntry(iWeekday, iHour, iBlock, iValue);
}

void TDBEditCampaignForm::SetDate(TDateTime iDay, int iHour, int iBlock, bool iValue) {
  if (iValue)
    fExtEntries.insert({std::floor(iDay), iHour, iBlock});
  else
    fExtEntries.erase({std::floor(iDay), iHour, iBlock});
}

// A weekday cell flips its own booking. The label in column 0 switches the row's seven days: if
// all are booked they are cleared, otherwise the missing ones are booked. With Shift the same
// block is set in all 24 hours.
void TDBEditCampaignForm::ClickWeeklyCell(int iRow, int iColumn, bool iShift) {
  if (iRow < 0 || iRow >= fTotalAdBlocks || iColumn < 0 || iColumn > 7 || fAdBlockCount <= 0) return;
  const int hour = iRow / fAdBlockCount, block = iRow % fAdBlockCount + 1;
  if (iColumn > 0) {
    const int weekday = WeekdayOfColumn(iColumn);
    SetWeekly(weekday, hour, block, !Booked(weekday, hour, block));
  } else {
    // Only the clicked hour decides, also with Shift. If Monday is missing there, the block
    // becomes booked on every day of every hour, whatever the other hours held.
    bool all = true;
    for (int w = 1; w <= 7; ++w) all = all && Booked(w, hour, block);
    for (int h = iShift ? 0 : hour; h <= (iShift ? 23 : hour); ++h)
      for (int w = 1; w <= 7; ++w) SetWeekly(w, h, block, !all);
  }
  PaintWeekly();
  UpdateStatistics();
}

// Switches a whole weekday, or with column 0 the whole week, by the same rule of clearing only
// when everything is booked. Blocks not filled by the internal scheduler are left out, because
// their rows are hidden and the user would not see them change.
void TDBEditCampaignForm::ClickWeeklyHeader(int iColumn) {
  if (iColumn < 0 || iColumn > 7) return;
  const int first = iColumn == 0 ? 1 : WeekdayOfColumn(iColumn), last = iColumn == 0 ? 7 : first;
  bool all = true;
  for (int w = first; w <= last; ++w)
    for (int h = 0; h < 24; ++h)
      for (int b = 1; b <= fAdBlockCount; ++b)
        if (IsInternal(b)) all = all && Booked(w, h, b);
  // A second pass, since the answer must be known for the full range before the first booking is
  // changed.
  for (int w = first; w <= last; ++w)
    for (int h = 0; h < 24; ++h)
      for (int b = 1; b <= fAdBlockCount; ++b)
        if (IsInternal(b)) SetWeekly(w, h, b, !all);
  PaintWeekly();
  UpdateStatistics();
}

// Column 1 is the first of the month, so column 15 lies 14 days later.
TDateTime TDBEditCampaignForm::DayOfDateColumn(int iColumn) const { return fExtEntriesMonth + iColumn - 1; }

// Works like ClickWeeklyCell, with the days of the month shown in place of the weekdays; other
// months are not touched.
void TDBEditCampaignForm::ClickDateCell(int iRow, int iColumn, bool iShift) {
  if (iRow < 0 || iRow >= fTotalAdBlocks || iColumn < 0 || iColumn >= fDates->columnCount() || fAdBlockCount <= 0)
    return;
  const int hour = iRow / fAdBlockCount, block = iRow % fAdBlockCount + 1;
  // One column is the label, so a grid of 32 columns has 31 days.
  const int days = fDates->columnCount() - 1;
  if (iColumn > 0) {
    const TDateTime day = DayOfDateColumn(iColumn);
    SetDate(day, hour, block, !DateBooked(day, hour, block));
  } else {
    bool all = true;
    for (int d = 1; d <= days; ++d) all = all && DateBooked(DayOfDateColumn(d), hour, block);
    for (int h = iShift ? 0 : hour; h <= (iShift ? 23 : hour); ++h)
      for (int d = 1; d <= days; ++d) SetDate(DayOfDateColumn(d), h, block, !all);
  }
  PaintDates();
  UpdateStatistics();
}

// Column 0 covers the month shown, any other column its one day; as in the weekly grid, hidden
// blocks keep their bookings.
void TDBEditCampaignForm::ClickDateHeader(int iColumn) {
  const int days = fDates->columnCount() - 1;
  if (iColumn < 0 || iColumn > days) return;
  const int first = iColumn == 0 ? 1 : iColumn, last = iColumn == 0 ? days : iColumn;
  bool all = true;
  for (int d = first; d <= last; ++d)
    for (int h = 0; h < 24; ++h)
      for (int b = 1; b <= fAdBlockCount; ++b)
        if (IsInternal(b)) all = all && DateBooked(DayOfDateColumn(d), h, b);
  for (int d = first; d <= last; ++d)
    for (int h = 0; h < 24; ++h)
      for (int b = 1; b <= fAdBlockCount; ++b)
        if (IsInternal(b)) SetDate(DayOfDateColumn(d), h, b, !all);
  PaintDates();
  UpdateStatistics();
}

// Rebuilds the date grid for one month from any day in it. fExtEntriesMonth is set first, because
// DayOfDateColumn, and so the painting, counts from it.
void TDBEditCampaignForm::ShowMonth(TDateTime iFirstOfMonth) {
  fExtEntriesMonth = FirstOfMonth(iFirstOfMonth);
  const QDate first = AdDayToQDate(fExtEntriesMonth);
  fMonthLabel->setText(QLocale().toString(first, "MMMM yyyy"));
  const int days = first.daysInMonth();
  // The width follows the month, from 29 columns for a short February to 32.
  fDates->setColumnCount(days + 1);
  QStringList captions{QString()};
  fDates->setColumnWidth(0, 64);
  for (int d = 1; d <= days; ++d) {
    captions << QString("%1 - %2").arg(d).arg(QLocale().toString(first.addDays(d - 1), "ddd"));
    fDates->setColumnWidth(d, 58);
  }
  fDates->setHorizontalHeaderLabels(captions);
  for (int row = 0; row < fTotalAdBlocks; ++row) {
    // setItem deletes the item it replaces, so going through the months does not pile up old
    // cells.
    fDates->setItem(row, 0, new QTableWidgetItem(RowLabel(row)));
    for (int d = 1; d <= days; ++d) fDates->setItem(row, d, new QTableWidgetItem());
    fDates->setRowHidden(row, !IsInternal(row % std::max(fAdBlockCount, 1) + 1));
  }
  PaintDates();
}

// fExtEntriesMonth is always a first of the month, so addMonths never has to shorten a day such as
// the 31st. The bookings of the month left behind stay in fExtEntries.
void TDBEditCampaignForm::MoveMonth(int iDelta) {
  ShowMonth(QDateToAdDay(AdDayToQDate(fExtEntriesMonth).addMonths(iDelta)));
}

// Recolours the grid from fEntries. An empty brush takes a colour away again, so the same pass
// shows both booked and cleared cells. The labels of odd hours are striped to set the hours apart.
void TDBEditCampaignForm::PaintWeekly() {
  const QColor booked = AdModeColor(fInstance, AdBookedLight, AdBookedDark);
  const QColor stripe = AdModeColor(fInstance, AdStripeLight, AdStripeDark);
  for (int row = 0; row < fTotalAdBlocks; ++row) {
    const int hour = row / fAdBlockCount, block = row % fAdBlockCount + 1;
    fWeekly->item(row, 0)->setBackground(hour % 2 ? QBrush(stripe) : QBrush());
    for (int column = 1; column <= 7; ++column)
      fWeekly->item(row, column)
          ->setBackground(Booked(WeekdayOfColumn(column), hour, block) ? QBrush(booked) : QBrush());
  }
}

// The same for the month shown, read from fExtEntries; cells are checked for null because the grid
// has none before ShowMonth fills it.
void TDBEditCampaignForm::PaintDates() {
  const QColor booked = AdModeColor(fInstance, AdBookedLight, AdBookedDark);
  const QColor stripe = AdModeColor(fInstance, AdStripeLight, AdStripeDark);
  for (int row = 0; row < fTotalAdBlocks; ++row) {
    const int hour = row / fAdBlockCount, block = row % fAdBlockCount + 1;
    if (QTableWidgetItem* label = fDates->item(row, 0)) label->setBackground(hour % 2 ? QBrush(stripe) : QBrush());
    for (int d = 1; d < fDates->columnCount(); ++d)
      if (QTableWidgetItem* cell = fDates->item(row, d))
        cell->setBackground(DateBooked(DayOfDateColumn(d), hour, block) ? QBrush(booked) : QBrush());
  }
}

// Counts up to the present number of blocks. Bookings kept for higher block numbers are not
// included.
int TDBEditCampaignForm::CountBlocksSelected() const {
  int count = 0;
  for (int w = 1; w <= 7; ++w)
    for (int h = 0; h < 24; ++h)
      for (int b = 1; b <= fAdBlockCount; ++b) count += Booked(w, h, b) ? 1 : 0;
  return count;
}

// Walks through the campaign hour by hour and adds the weekly bookings of each hour; dates booked
// by hand are not part of it. Without both a start and an end there is no finite total, and the
// answer is -1.
int TDBEditCampaignForm::CountPlaysTotal() const {
  if (!fNotBeforeCheck->isChecked() || !fNotAfterCheck->isChecked()) return -1;
  const TDateTime start = QDateToAdDay(fNotBeforeDate->date()) + TimeOfDay(fNotBeforeTime->time());
  const TDateTime end = QDateToAdDay(fNotAfterDate->date()) + TimeOfDay(fNotAfterTime->time());
  int plays = 0;
  // Whole hours counted from the start; steps are hour numbers so that no rounding drifts.
  for (int64_t step = 0; start + step / 24.0 < end - 1e-9; ++step) {
    // A billionth of a day, under a tenth of a millisecond, lifts values that fall just short of
    // an hour through rounding, so the floor below does not return the hour before. The same
    // margin in the loop keeps an end on the full hour from adding a step: 10:30 to 12:30 counts
    // hours 10 and 11.
    const TDateTime at = start + step / 24.0 + 1e-9;
    const int weekday = DBISOWeekday(at), hour = static_cast<int>(std::floor((at - std::floor(at)) * 24)) % 24;
    for (int b = 1; b <= fAdBlockCount; ++b) plays += Booked(weekday, hour, b) ? 1 : 0;
  }
  return plays;
}

// Has to be called after any change to the bookings or the period, as nothing recounts by itself.
void TDBEditCampaignForm::UpdateStatistics() {
  std::string text = Translate("%d blocks selected");
  text.replace(text.find("%d"), 2, std::to_string(CountBlocksSelected()));
  if (const int plays = CountPlaysTotal(); plays >= 0) {
    std::string total = Translate("%d plays total");
    total.replace(total.find("%d"), 2, std::to_string(plays));
    text += ", " + total;
  }
  fWeeklyStats->setText(QString::fromStdString(text));
  // Counts the dates booked by hand in all months, not just in the one shown.
  fDateStats->setText(AdFormat("%d plays total", static_cast<int>(fExtEntries.size())));
}

// Writes the weekly bookings as an "Entries" element with one "Entry" for each booking, holding
// weekday, hour and block as attributes. The dates booked by hand are not part of the file.
bool TDBEditCampaignForm::SaveAssignment(const std::string& iFilename, std::string& oError) const {
  try {
    ISXMLDocumentPtr document = CreateXMLDoc();
    ISXMLNodePtr root = document->CreateElement("Entries");
    document->SetDocumentElement(root);
    for (int w = 1; w <= 7; ++w)
      for (int h = 0; h < 24; ++h)
        for (int b = 1; b <= DBAdMaxBlocks; ++b)
          if (Booked(w, h, b)) {
            ISXMLNodePtr entry = root->AddChild("Entry", "");
            entry->SetAttribute("Weekday", std::to_string(w));
            entry->SetAttribute("Hour", std::to_string(h));
            entry->SetAttribute("Block", std::to_string(b));
          }
    // The document is complete before the file is written, so a failure while building it leaves
    // an existing file alone.
    SaveBytesToFileAtomic(iFilename, document->GetXMLUTF8(true));
    return true;
  } catch (const std::exception& e) {
    oError = e.what();
    return false;
  }
}

// Replaces the weekly bookings by those of a file. The old ones are cleared only once the file was
// read and has a root element, so a file that cannot be read changes nothing.
bool TDBEditCampaignForm::LoadAssignment(const std::string& iFilename, std::string& oError) {
  ISXMLDocumentPtr document;
  try {
    document = CreateXMLDocFromFile(iFilename);
  } catch (const std::exception& e) {
    oError = e.what();
    return false;
  }
  ISXMLNodePtr root = document ? document->GetDocumentElement() : nullptr;
  if (!root) {
    oError = Translate("The file holds no assignment.");
    return false;
  }
  // Returns -1 for a missing attribute, for text that is no number or too large, and for a number
  // with something after it: "8x" uses 1 of 2 characters. The range check below then drops the
  // entry.
  auto number = [](const ISXMLNodePtr& iNode, const char* iName) {
    if (!iNode->HasAttribute(iName)) return -1;
    try {
      size_t used = 0;
      const std::string text = iNode->GetAttribute(iName);
      const int value = std::stoi(text, &used);
      return used == text.size() ? value : -1;
    } catch (const std::exception&) {
      return -1;
    }
  };
  for (int w = 1; w <= 7; ++w)
    for (int h = 0; h < 24; ++h)
      for (int b = 1; b <= DBAdMaxBlocks; ++b) SetWeekly(w, h, b, false);
  ISXMLNodeListPtr children = root->GetChildNodes();
  for (int i = 0; children && i < children->GetCount(); ++i) {
    ISXMLNodePtr entry = children->GetItem(i);
    if (!entry || entry->GetNodeName() != "Entry") continue;
    const int w = number(entry, "Weekday"), h = number(entry, "Hour"), b = number(entry, "Block");
    // An entry outside the ranges is skipped and the rest still loads. Blocks up to DBAdMaxBlocks
    // are taken even if fewer are set up, in step with SaveAssignment.
    if (w >= 1 && w <= 7 && h >= 0 && h <= 23 && b >= 1 && b <= DBAdMaxBlocks) SetWeekly(w, h, b, true);
  }
  PaintWeekly();
  UpdateStatistics();
  return true;
}

// Starts from a copy of the campaign, so whatever the dialog does not edit is carried over. It
// changes no member and can be called at any time.
TDBCampaign TDBEditCampaignForm::Edited() const {
  TDBCampaign result = fCampaign;
  result.Enabled = fEnabled->isChecked();
  result.Description = fDescription->text().toStdString();
  result.NotBefore = fNotBeforeCheck->isChecked()
                         ? QDateToAdDay(fNotBeforeDate->date()) + TimeOfDay(fNotBeforeTime->time())
                         : 0;
  result.NotAfter =
      fNotAfterCheck->isChecked() ? QDateToAdDay(fNotAfterDate->date()) + TimeOfDay(fNotAfterTime->time()) : 0;
  result.Position = static_cast<TDBCampaignPosition>(std::clamp(fPosition->currentIndex(), 0, 2));
  result.Priority = fPriority->value();
  result.Item = fItemID;
  result.Reminder = fReminder;
  result.Stations = fStations;
  result.Regions.clear();
  // The reverse of LoadCampaign: row 0 is region 1, and no number above 255 is handed out.
  for (int i = 0; i < fRegionList->count() && i < 255; ++i)
    if (fRegionList->item(i)->checkState() == Qt::Checked) result.Regions.insert(i + 1);
  // Each slot is written, booked or not; otherwise a booking removed in the grid would remain from
  // the copy.
  for (int w = 1; w <= 7; ++w)
    for (int h = 0; h < 24; ++h)
      for (int b = 1; b <= DBAdMaxBlocks; ++b) result.SetEntry(w, h, b, Booked(w, h, b));
  std::vector<TDBCampaignExtEntry> dates;
  for (const auto& [day, hour, block] : fExtEntries) dates.push_back({day, hour, block});
  result.SetExtEntries(std::move(dates));
  return result;
}

// Closes only with a spot chosen and, if a store callback is set, after it returned without an
// exception. The caller's campaign is replaced last, so a failed save leaves it as it was.
void TDBEditCampaignForm::accept() {
  if (fItemID.empty()) {
    ShowOKMessage(Translate("Please select a spot."), mbiWarning);
    return;
  }
  TDBCampaign edited = Edited();
  if (fOnStore) {
    try {
      fOnStore(edited);
    } catch (const std::exception& e) {
      // The user's entries stay in the dialog; nothing of the campaign changed.
      ShowOKMessage(Translate("The campaign could not be saved:") + "\n" + e.what(), mbiError);
      return;
    }
  }
  fCampaign = std::move(edited);
  QDialog::accept();
}

// QDialog runs both OK and Cancel through here, so the page last shown is remembered either way.
void TDBEditCampaignForm::done(int iResult) {
  try {
    if (auto config = fInstance.GetConfig())
      config->WriteInteger("preferences", "DBEditCampaign", "TabIndex", fPages->currentIndex());
  } catch (const std::exception&) {
    // A preference that cannot be kept does not keep the dialog open.
  }
  QDialog::done(iResult);
}

}  // namespace skarvel
