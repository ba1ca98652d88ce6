/*
 * Shows and edits what the database keeps about a library item beyond the item itself: its folders
 * and scheduling limits on one page, its past plays on another. Each page's DoLoad reads through
 * the TDBAccess and station that DBItemPageContext picks. The scheduling page collects edits in
 * its widgets and fRestrictionHours and notes them in two changed flags, so that DoSaveToDatabase
 * sends just the parts that were touched. The history page sorts by the play objects behind its
 * rows and exports them as text for the days chosen in TSelectPeriodForm. EditDBItemProperties
 * runs the whole dialog on one item, and DescribeDBItemPages registers both pages.
 */
#include "GUI/DB/DBItemPropertiesPages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Classes/core/Clock.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/text/Tools.h"
#include "DB/DBAccess.h"
#include "GUI/DB/DBFolderPicker.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/QtServices.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

// Day numbers (day 0 = 1899-12-30) and Qt's dates.
constexpr qint64 kDBPageJulianDayZero = 2415019;

// The time of day is cut off first: 2.75 is day 2, Julian day 2415021, which is 1900-01-01.
QDate DBPageQDate(TDateTime iValue) {
  return QDate::fromJulianDay(static_cast<qint64>(std::floor(iValue)) + kDBPageJulianDayZero);
}
TDateTime DBPageDay(const QDate& iDate) { return static_cast<TDateTime>(iDate.toJulianDay() - kDBPageJulianDayZero); }
// Rounds to whole seconds, because a fraction of a day is seldom exact in a double. The remainder
// keeps the result a valid QTime: 0.999999 rounds to 86400 seconds and becomes 0 instead of a time
// past the end of the day.
QTime DBPageQTime(TDateTime iValue) {
  const double fraction = iValue - std::floor(iValue);
  return QTime::fromMSecsSinceStartOfDay(static_cast<int>(std::lround(fraction * 86400.0)) % 86400 * 1000);
}
// The reverse of the two above, with milliseconds kept: day 2 at 06:00 is 2 + 21600000 / 86400000
// = 2.25.
TDateTime DBPageDateTime(const QDate& iDate, const QTime& iTime) {
  return DBPageDay(iDate) + iTime.msecsSinceStartOfDay() / 86400000.0;
}

// A null time format gives the date alone.
QString DBPageLocal(TDateTime iValue, const char* iTimeFormat) {
  const QLocale locale;
  QString text = locale.toString(DBPageQDate(iValue), QLocale::ShortFormat);
  if (iTimeFormat) text += QLatin1Char(' ') + DBPageQTime(iValue).toString(QString::fromLatin1(iTimeFormat));
  return text;
}

// Pads but does not cut: a text as long as the column or longer comes back whole and pushes the
// rest of its line to the right.
std::string DBPagePadded(const std::string& iText, size_t iWidth) {
  return iText.size() >= iWidth ? iText : iText + std::string(iWidth - iText.size(), ' ');
}

// An icon that cannot be loaded becomes an empty one, so that it does not stop a page from
// loading.
QIcon DBPageIcon(const char* iName) {
  try {
    return TSVGCache::Instance().GetSVG("icons8", iName, false)->Icon(16);
  } catch (const std::exception&) {
    return QIcon();
  }
}

// The play's time read from its ISO 8601 text; 0 when it has none.
TDateTime DBPlayTime(const IPersistentObjectPtr& iPlay) { return ISO8601ToDateTime(iPlay->FindString("Time", ""), 0); }

std::string DBPlayDurationText(double iSeconds, const char* iFormat) {
  return iSeconds > 0 ? FormatTimeValue(iFormat, true, iSeconds) : std::string();
}

// Sorts the history rows by the play objects behind them, not their texts.
class TDBHistoryNode : public QTreeWidgetItem {
 public:
  TDBHistoryNode(QTreeWidget* iTree, IPersistentObjectPtr iPlay) : QTreeWidgetItem(iTree), fPlay(std::move(iPlay)) {}
  // Numbers are compared as numbers here; as texts, "100" would come before "20". The descending
  // order uses this comparison too, so it has to stay a plain "less than" for every column.
  bool operator<(const QTreeWidgetItem& iOther) const override {
    const auto* other = dynamic_cast<const TDBHistoryNode*>(&iOther);
    if (!other) return QTreeWidgetItem::operator<(iOther);
    const IPersistentObjectPtr& a = fPlay;
    const IPersistentObjectPtr& b = other->fPlay;
    // The columns without a case of their own, the date and time among them, sort by the time of
    // the play.
    switch (treeWidget() ? treeWidget()->sortColumn() : 0) {
      case TDBHistoryEditPlaylistItemPageForm::hcDuration:
        return a->FindNumber("Duration", 0) < b->FindNumber("Duration", 0);
      case TDBHistoryEditPlaylistItemPageForm::hcStudio:
        return a->FindString("Studio", "") < b->FindString("Studio", "");
      case TDBHistoryEditPlaylistItemPageForm::hcListenersStart:
        return a->FindInteger("ListenersStart", 0) < b->FindInteger("ListenersStart", 0);
      case TDBHistoryEditPlaylistItemPageForm::hcListenersStop:
        return a->FindInteger("ListenersStop", 0) < b->FindInteger("ListenersStop", 0);
      default:
        return DBPlayTime(a) < DBPlayTime(b);
    }
  }

 private:
  IPersistentObjectPtr fPlay;
};

// Library items are numbered; any other ID (an item file's, say) goes into
// no request path.
bool DBPageItemID(const std::string& iID) {
  // The empty text is refused by hand, since all_of is true for it. At most 18 digits pass, and
  // any such number fits a signed 64-bit integer.
  return !iID.empty() && iID.size() < 19 &&
         std::all_of(iID.begin(), iID.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// True also where the page could not work at all: without an item, with an ID that is no library
// number, or with an access that is no TDBAccess. The connection's options go before those of the
// access when there is a connection.
bool DBPageOptionHides(const TEditPlaylistItemPageItemInfo& iInfo, TDBOption iOption) {
  if (iInfo.Item == nullptr || !DBPageItemID(iInfo.Item->GetDatabaseID())) return true;
  auto access = std::dynamic_pointer_cast<TDBAccess>(iInfo.DBAccess);
  if (!access) return true;
  const TDBOptions options = iInfo.DBConnection ? iInfo.DBConnection->GetOptions() : access->GetOptions();
  return options.Contains(iOption);
}

// The period the last confirmed "Select Period" chose, while the program runs.
struct TDBLastPeriod {
  // -1 until a period has been confirmed; the dates are invalid until then as well.
  int Index = -1;
  QDate First, Last;
};
// One period shared by all the dialogs, so the next one opens with what the last one was closed
// with.
TDBLastPeriod& DBLastPeriod() {
  static TDBLastPeriod period;
  return period;
}

}  // namespace

// Throws when the access is no TDBAccess, so callers can use context.Access without a test.
TDBItemPageContext DBItemPageContext(const TEditPlaylistItemPageItemInfo& iInfo) {
  TDBItemPageContext context;
  context.Access = std::dynamic_pointer_cast<TDBAccess>(iInfo.DBAccess);
  if (!context.Access) throw Exception(Translate("The item's database is not available"));
  context.Station = context.Access->GetDefaultStation();
  // The item's current station is taken only when the access lists it; an empty or unknown one
  // leaves the default station.
  for (const auto& station : context.Access->GetStations())
    if (!iInfo.CurrentStation.empty() && station.ID == iInfo.CurrentStation) context.Station = station.ID;
  return context;
}

// ---------------------------------------------------------------- Scheduling

TDBEditPlaylistItemPageForm::TDBEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance)
    : TBaseEditPlaylistItemPageForm(iOwner, iInstance) {
  auto* layout = new QHBoxLayout(this);
  auto* folderGroup = new QGroupBox(DBText("Folder Assignment"), this);
  auto* folderLayout = new QVBoxLayout(folderGroup);
  fFolders = new QTreeWidget(folderGroup);
  fFolders->setHeaderHidden(true);
  fFolders->setColumnCount(1);
  folderLayout->addWidget(fFolders);
  layout->addWidget(folderGroup, 1);
  // Qt sends itemChanged for changes made by code as well, such as the icons and marks set in
  // DoLoad. fFilling tells those from the user's clicks.
  connect(fFolders, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* iNode, int) {
    if (!fFilling) FolderCheckChanged(iNode);
  });

  auto* right = new QVBoxLayout();
  auto* settings = new QGroupBox(DBText("Settings"), this);
  auto* settingsLayout = new QGridLayout(settings);
  // Builds one row of the settings and hands its three widgets back through the references, so
  // both limits behave alike. A change of the check box also switches its date and time on or off.
  auto addLimit = [&](int iRow, const char* iCaption, QCheckBox*& oCheck, QDateEdit*& oDate, QTimeEdit*& oTime) {
    oCheck = new QCheckBox(DBText(iCaption), settings);
    oDate = new QDateEdit(settings);
    oDate->setCalendarPopup(true);
    oTime = new QTimeEdit(settings);
    oTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    settingsLayout->addWidget(oCheck, iRow, 0);
    settingsLayout->addWidget(oDate, iRow, 1);
    settingsLayout->addWidget(oTime, iRow, 2);
    connect(oCheck, &QCheckBox::toggled, this, [this] {
      UpdateDateControls();
      RestrictionChanged();
    });
    connect(oDate, &QDateEdit::dateChanged, this, [this] { RestrictionChanged(); });
    connect(oTime, &QTimeEdit::timeChanged, this, [this] { RestrictionChanged(); });
  };
  addLimit(0, "Don't schedule before", fNotBeforeCheck, fNotBeforeDate, fNotBeforeTime);
  addLimit(1, "Don't schedule after", fNotAfterCheck, fNotAfterDate, fNotAfterTime);
  fAllStations = new QCheckBox(DBText("Apply date and hour restrictions to all stations"), settings);
  settingsLayout->addWidget(fAllStations, 2, 0, 1, 3);
  connect(fAllStations, &QCheckBox::toggled, this, [this] { RestrictionChanged(); });
  right->addWidget(settings);

  auto* hoursGroup = new QGroupBox(DBText("Hour Restrictions"), this);
  auto* hoursLayout = new QVBoxLayout(hoursGroup);
  // One row per hour. Column 0 holds the hour's number and columns 1 to 7 the days from Monday, so
  // a cell's day and hour are its column and row.
  fGrid = new QTableWidget(24, 8, hoursGroup);
  fGrid->verticalHeader()->hide();
  fGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fGrid->setSelectionMode(QAbstractItemView::NoSelection);
  fGrid->setFocusPolicy(Qt::NoFocus);
  fGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  fGrid->horizontalHeader()->setSectionsClickable(true);
  fGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  fGrid->verticalHeader()->setDefaultSectionSize(18);
  fGrid->setIconSize(QSize(14, 14));
  fGrid->setColumnWidth(0, 32);
  for (int c = 1; c <= 7; ++c) fGrid->setColumnWidth(c, 24);
  fGrid->setHorizontalHeaderItem(0, new QTableWidgetItem(QString()));
  for (int hour = 0; hour < 24; ++hour) {
    auto* cell = new QTableWidgetItem(QString::number(hour));
    cell->setTextAlignment(Qt::AlignCenter);
    fGrid->setItem(hour, 0, cell);
    // The day cells are made once, here; ShowGrid uses them without testing for null.
    for (int day = 1; day <= 7; ++day) fGrid->setItem(hour, day, new QTableWidgetItem());
  }
  // The columns take 32 + 7 * 24 = 200 pixels; both frame edges and 20 pixels more are added to
  // that.
  int gridWidth = 32 + 7 * 24 + 2 * fGrid->frameWidth() + 20;
  fGrid->setFixedWidth(gridWidth);
  hoursLayout->addWidget(fGrid, 0, Qt::AlignLeft);
  right->addWidget(hoursGroup, 1);
  layout->addLayout(right, 0);
  // The signal gives row and column, while ClickDayCell takes the day first, so the two are
  // swapped. A click on the hour's number changes that hour for the whole week.
  connect(fGrid, &QTableWidget::cellClicked, this, [this](int iRow, int iColumn) {
    if (iColumn == 0)
      ClickHourCell(iRow, QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
    else
      ClickDayCell(iColumn, iRow);
  });
  connect(fGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int iColumn) {
    if (iColumn == 0)
      ClickHourHeader();
    else
      ClickDayHeader(iColumn);
  });
  // Everything is allowed until DoLoad puts the stored hours in.
  fRestrictionHours.fill(true);
}

TDBEditPlaylistItemPageForm::~TDBEditPlaylistItemPageForm() = default;

bool TDBEditPlaylistItemPageForm::SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) {
  return !DBPageOptionHides(iInfo, dboDisableSchedulingTab);
}

// fFilling stays set from here to the end of the load, as nearly every step below changes a widget
// whose signal would otherwise count as an edit. Both changed flags are cleared once their part is
// filled, so that saving an untouched page sends nothing.
void TDBEditPlaylistItemPageForm::DoLoad() {
  inherited::DoLoad();
  fFilling = true;
  const TDBItemPageContext context = DBItemPageContext(ItemInfo());
  fAccess = context.Access;
  fEffectiveStation = context.Station;
  fDatabaseID = Item()->GetDatabaseID();
  IDBPermissionsPtr permissions = fAccess->GetPermissions();
  // Editing needs at least the manager level; without a permissions object the page is for reading
  // only.
  fCanEdit = permissions && permissions->GetUserLevel() >= dbulManager;
  fStationIDs.clear();
  for (const auto& station : fAccess->GetStations()) fStationIDs.push_back(station.ID);

  // The folders, those of the item ticked and shown, their parents marked.
  const std::vector<TDBFolderEntry> folders = ReadDBFolders(*fAccess);
  auto assigned = fAccess->ProcessRequestForStation("GET", "/items/" + fDatabaseID + "/folders", fEffectiveStation);
  std::vector<std::string> ticked;
  // An answer that is no array ticks nothing, and elements that are no strings are passed over.
  if (assigned && assigned->GetType() == ptArray)
    for (const auto& folder : *assigned->AsArray())
      if (folder->GetType() == ptString) ticked.push_back(folder->AsString()->GetValue());
  fFolders->setUpdatesEnabled(false);
  fFolders->clear();
  FillDBFolderTree(*fFolders, nullptr, folders, "");
  const QIcon folderIcon = DBPageIcon("folder");
  // Qt's automatic tristate would tick all subfolders along with their parent. Here a folder's
  // tick stands for that folder alone and FolderCheckChanged works out the parents' marks, so the
  // flag is taken off. Every box starts unticked for the same reason: the marks build on that
  // state.
  for (QTreeWidgetItemIterator it(fFolders); *it; ++it) {
    (*it)->setIcon(0, folderIcon);
    (*it)->setFlags(((*it)->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate);
    (*it)->setCheckState(0, Qt::Unchecked);
    (*it)->setSelected(false);
  }
  // FolderCheckChanged is called by hand because the signal's handler is held back by fFilling.
  // The parents are opened so that each ticked folder can be seen; an ID the tree does not have is
  // skipped.
  for (const std::string& id : ticked)
    if (QTreeWidgetItem* node = FolderNode(id)) {
      node->setCheckState(0, Qt::Checked);
      FolderCheckChanged(node);
      for (QTreeWidgetItem* up = node->parent(); up; up = up->parent()) up->setExpanded(true);
    }
  if (!fCanEdit)
    for (QTreeWidgetItemIterator it(fFolders); *it; ++it) (*it)->setDisabled(true);
  fFolders->setUpdatesEnabled(true);
  // Marking the parents above has set this flag, so it is cleared only now.
  fFoldersChanged = false;

  // The grid's day captions, Monday first.
  const QLocale locale;
  for (int day = 1; day <= 7; ++day)
    fGrid->setHorizontalHeaderItem(day, new QTableWidgetItem(locale.dayName(day, QLocale::ShortFormat).left(1)));

  auto restrictions =
      fAccess->ProcessRequestForStation("GET", "/items/" + fDatabaseID + "/restrictions", fEffectiveStation);
  // Any answer but an object is read like an empty one: no hours text and neither limit.
  IPersistentObjectPtr object =
      restrictions && restrictions->GetType() == ptObject ? restrictions->AsObject() : CreatePersistentObject();
  const TWeekdayHourFilter filter = StringToWeekdayHourFilter(object->FindString("Hours", ""), true);
  // The flat array counts hours through the week from Monday: entry 50 is filter[2][2], Wednesday
  // at 2 o'clock.
  for (size_t i = 0; i < fRestrictionHours.size(); ++i) fRestrictionHours[i] = filter[i / 24][i % 24];
  const QDate today = DBPageQDate(Now());
  // A limit that is missing or unreadable gives 0 and leaves its box unticked; its date and time
  // are then today at 00:00, a starting point should the user tick it.
  auto showLimit = [&](const char* iName, QCheckBox* iCheck, QDateEdit* iDate, QTimeEdit* iTime) {
    const TDateTime value = ISO8601ToDateTime(object->FindString(iName, ""), 0);
    iCheck->setChecked(value > 0);
    iDate->setDate(value > 0 ? DBPageQDate(value) : today);
    iTime->setTime(value > 0 ? DBPageQTime(value) : QTime(0, 0));
  };
  showLimit("NotBefore", fNotBeforeCheck, fNotBeforeDate, fNotBeforeTime);
  showLimit("NotAfter", fNotAfterCheck, fNotAfterDate, fNotAfterTime);
  ShowGrid();
  fAllStations->setVisible(!fStationIDs.empty());
  fAllStations->setChecked(false);
  fAllStations->setEnabled(fCanEdit);
  fNotBeforeCheck->setEnabled(fCanEdit);
  fNotAfterCheck->setEnabled(fCanEdit);
  // Needs fCanEdit and both check boxes in their final state. The toggled signal alone would not
  // do, as it is not sent for a box whose state stays the same.
  UpdateDateControls();
  fRestrictionsChanged = false;
  fFilling = false;
}

void TDBEditPlaylistItemPageForm::DoRelease() {
  inherited::DoRelease();
  // With the access gone DoSaveToDatabase returns at once.
  fAccess.reset();
}

// Looks through the whole tree; null when no node has the ID.
QTreeWidgetItem* TDBEditPlaylistItemPageForm::FolderNode(const std::string& iID) const {
  const QString id = QString::fromStdString(iID);
  for (QTreeWidgetItemIterator it(fFolders); *it; ++it)
    if ((*it)->data(0, DBFolderIDRole).toString() == id) return *it;
  return nullptr;
}

std::vector<std::string> TDBEditPlaylistItemPageForm::TickedFolders() const {
  std::vector<std::string> ids;
  // A partial mark only says that something below is ticked, so such a folder is not among the
  // item's folders.
  for (QTreeWidgetItemIterator it(fFolders); *it; ++it)
    if ((*it)->checkState(0) == Qt::Checked) ids.push_back((*it)->data(0, DBFolderIDRole).toString().toStdString());
  return ids;
}

// Brings the marks of a folder and its parents up to date after its own box changed. A parent that
// is ticked itself keeps its tick; any other shows a partial mark as long as something below it is
// marked. Subfolders are not touched.
void TDBEditPlaylistItemPageForm::FolderCheckChanged(QTreeWidgetItem* iNode) {
  // DoLoad calls this while it is filling, so the former value is put back at the end. A plain
  // false would let the rest of the load count as edits.
  const bool filling = fFilling;
  fFilling = true;  // the marks set here are no clicks of their own
  fFoldersChanged = true;
  if (iNode->checkState(0) == Qt::Checked) {
    for (QTreeWidgetItem* up = iNode->parent(); up; up = up->parent())
      if (up->checkState(0) != Qt::Checked) up->setCheckState(0, Qt::PartiallyChecked);
  } else {
    // Climbs from the unticked folder and clears each one that has nothing marked below. If A
    // holds B and B holds C, unticking C clears all three; with another ticked folder in A, B is
    // cleared and A stays partial. The climb can stop there, since the parents above still have
    // something marked below them.
    for (QTreeWidgetItem* node = iNode; node && node->checkState(0) != Qt::Checked; node = node->parent()) {
      bool marked = false;
      for (int c = 0; c < node->childCount() && !marked; ++c) marked = node->child(c)->checkState(0) != Qt::Unchecked;
      if (marked) {
        node->setCheckState(0, Qt::PartiallyChecked);
        break;
      }
      node->setCheckState(0, Qt::Unchecked);
    }
  }
  fFilling = filling;
}

// Redraws all 168 cells from fRestrictionHours, which is the real state; icon, user data and
// tooltip only reflect it. Call it after each change of the array.
void TDBEditPlaylistItemPageForm::ShowGrid() {
  const QIcon allowed = DBPageIcon("ok");
  const QIcon denied = DBPageIcon("cancel");
  for (int day = 1; day <= 7; ++day)
    for (int hour = 0; hour < 24; ++hour) {
      // Column 3 at row 2 is entry (3 - 1) * 24 + 2 = 50, the same counting as in DoLoad.
      const bool on = fRestrictionHours[static_cast<size_t>((day - 1) * 24 + hour)];
      QTableWidgetItem* cell = fGrid->item(hour, day);
      cell->setIcon(on ? allowed : denied);
      cell->setData(Qt::UserRole, on);
      cell->setToolTip(on ? DBText("Allowed") : DBText("Not allowed"));
    }
}

void TDBEditPlaylistItemPageForm::RestrictionChanged() {
  if (!fFilling) fRestrictionsChanged = true;
}

void TDBEditPlaylistItemPageForm::UpdateDateControls() {
  for (auto [check, date, time] : {std::tuple{fNotBeforeCheck, fNotBeforeDate, fNotBeforeTime},
                                   std::tuple{fNotAfterCheck, fNotAfterDate, fNotAfterTime}}) {
    // Without the right to edit, even a ticked limit's date and time stay disabled.
    date->setEnabled(fCanEdit && check->isChecked());
    time->setEnabled(fCanEdit && check->isChecked());
  }
}

void TDBEditPlaylistItemPageForm::ClickDayCell(int iDay, int iHour) {
  if (!fCanEdit || iDay < 1 || iDay > 7 || iHour < 0 || iHour > 23) return;
  auto& entry = fRestrictionHours[static_cast<size_t>((iDay - 1) * 24 + iHour)];
  // The hour click methods set the changed flag themselves, as the grid's cells do not go through
  // RestrictionChanged.
  entry = !entry;
  fRestrictionsChanged = true;
  ShowGrid();
}

void TDBEditPlaylistItemPageForm::ClickHourCell(int iHour, bool iShift) {
  if (!fCanEdit || iHour < 0 || iHour > 23) return;
  if (iShift) {
    // Shift keeps this hour alone: for hour 6 the seven entries 6, 30, 54 and so on up to 150 are
    // allowed and the other 161 are denied.
    for (size_t i = 0; i < fRestrictionHours.size(); ++i) fRestrictionHours[i] = static_cast<int>(i % 24) == iHour;
  } else {
    // Without Shift the hour is switched for the week as a whole: if it is allowed on all seven
    // days it is denied on all, otherwise it becomes allowed on all.
    bool all = true;
    for (int day = 0; day < 7; ++day) all = all && fRestrictionHours[static_cast<size_t>(day * 24 + iHour)];
    for (int day = 0; day < 7; ++day) fRestrictionHours[static_cast<size_t>(day * 24 + iHour)] = !all;
  }
  fRestrictionsChanged = true;
  ShowGrid();
}

void TDBEditPlaylistItemPageForm::ClickDayHeader(int iDay) {
  if (!fCanEdit || iDay < 1 || iDay > 7) return;
  // A day's 24 hours lie side by side, so Wednesday, column 3, is the range of entries 48 to 71.
  const auto first = fRestrictionHours.begin() + (iDay - 1) * 24;
  const bool all = std::all_of(first, first + 24, [](bool b) { return b; });
  std::fill(first, first + 24, !all);
  fRestrictionsChanged = true;
  ShowGrid();
}

void TDBEditPlaylistItemPageForm::ClickHourHeader() {
  if (!fCanEdit) return;
  // A single denied hour is enough to make the first click allow the whole week; the next click
  // then denies it all.
  const bool all = std::all_of(fRestrictionHours.begin(), fRestrictionHours.end(), [](bool b) { return b; });
  fRestrictionHours.fill(!all);
  fRestrictionsChanged = true;
  ShowGrid();
}

IPersistentObjectPtr TDBEditPlaylistItemPageForm::RestrictionsObject() const {
  auto object = CreatePersistentObject();
  if (std::all_of(fRestrictionHours.begin(), fRestrictionHours.end(), [](bool b) { return b; })) {
    // No restriction is sent as an explicit null, so a saved page names all three values whether
    // they are set or not.
    object->SetNull("Hours");
  } else {
    TWeekdayHourFilter filter{};
    for (size_t i = 0; i < fRestrictionHours.size(); ++i) filter[i / 24][i % 24] = fRestrictionHours[i];
    object->SetString("Hours", WeekdayHourFilterToString(filter, true));
  }
  // Date and time are joined into one value. The controls of an unticked limit keep their
  // contents, but these are not sent.
  auto limit = [&](const char* iName, QCheckBox* iCheck, QDateEdit* iDate, QTimeEdit* iTime) {
    if (iCheck->isChecked())
      object->SetString(iName, DateTimeToISO8601(DBPageDateTime(iDate->date(), iTime->time()), false, false));
    else
      object->SetNull(iName);
  };
  limit("NotBefore", fNotBeforeCheck, fNotBeforeDate, fNotBeforeTime);
  limit("NotAfter", fNotAfterCheck, fNotAfterDate, fNotAfterTime);
  return object;
}

// Each flag is cleared only after its requests have returned. If one of them throws, the flag
// stays set and the next save sends that part again.
void TDBEditPlaylistItemPageForm::DoSaveToDatabase() {
  if (!fCanEdit || !fAccess) return;
  if (fFoldersChanged) {
    auto ids = CreatePersistentArray();
    // The request carries the full list of ticked folders and not just the changes; with nothing
    // ticked it is an empty array.
    for (const std::string& id : TickedFolders()) ids->AddString(id);
    fAccess->ProcessRequestForStation("PUT", "/items/" + fDatabaseID + "/folders", fEffectiveStation, nullptr, ids);
    fFoldersChanged = false;
  }
  if (fRestrictionsChanged) {
    const IPersistentObjectPtr object = RestrictionsObject();
    // The check box widens only the restrictions; the folders above go to the one station. With
    // three stations and the box ticked, the same object is sent three times.
    const std::vector<std::string> stations =
        fAllStations->isChecked() && !fStationIDs.empty() ? fStationIDs : std::vector<std::string>{fEffectiveStation};
    for (const std::string& station : stations)
      fAccess->ProcessRequestForStation("PUT", "/items/" + fDatabaseID + "/restrictions", station, nullptr, object);
    fRestrictionsChanged = false;
  }
}

// ---------------------------------------------------------------- History

std::vector<std::string> DBHistoryExportLines(const IPersistentArrayPtr& iHistory, const std::string& iID,
                                              const std::string& iArtist, const std::string& iTitle,
                                              const TDBHistoryExportPeriod& iPeriod) {
  // The caption with its colon is padded to 15 characters and a blank follows, so the values of
  // the head start at the 17th character.
  auto head = [](const std::string& iCaption, const std::string& iValue) {
    return DBPagePadded(Translate(iCaption) + ":", 15) + " " + iValue;
  };
  // With nothing overlong, the four columns start at characters 1, 32, 48 and 69. The caption line
  // uses the same function and so stays in line with the plays.
  auto row = [](const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
    return DBPagePadded(a, 30) + " " + DBPagePadded(b, 15) + " " + DBPagePadded(c, 20) + " " + d;
  };
  std::vector<std::string> lines;
  lines.push_back(head("ID", iID));
  lines.push_back(head("Artist", iArtist));
  lines.push_back(head("Title", iTitle));
  lines.emplace_back();
  const QLocale locale;
  const std::string period =
      iPeriod.All ? Translate("Entire period")
                  : TranslateFmt("%s to %s",
                                 {locale.toString(DBPageQDate(iPeriod.FirstDay), QLocale::ShortFormat).toStdString(),
                                  locale.toString(DBPageQDate(iPeriod.LastDay), QLocale::ShortFormat).toStdString()});
  lines.push_back(head("Period", period));
  lines.emplace_back();
  lines.emplace_back();
  lines.push_back(row(Translate("Day"), Translate("Start Time"), Translate("On Air Duration"), Translate("Studio")));
  lines.emplace_back();
  int plays = 0;
  double total = 0;
  if (iHistory)
    for (const auto& element : *iHistory) {
      if (element->GetType() != ptObject) continue;
      const IPersistentObjectPtr play = element->AsObject();
      const TDateTime time = DBPlayTime(play);
      const TDateTime day = std::floor(time);
      // Whole days are compared and both ends belong to the period, so a play at 18:30 on the last
      // day is included.
      if (!iPeriod.All && (day < std::floor(iPeriod.FirstDay) || day > std::floor(iPeriod.LastDay))) continue;
      const double duration = play->FindNumber("Duration", 0);
      const QDate date = DBPageQDate(time);
      const std::string dayText = (locale.toString(date, QLocale::ShortFormat) + QStringLiteral(" (") +
                                   locale.dayName(date.dayOfWeek(), QLocale::LongFormat) + QLatin1Char(')'))
                                      .toStdString();
      // A play without a duration shows "?"; it counts as a play but adds nothing to the total
      // duration.
      lines.push_back(row(dayText, DBPageQTime(time).toString(QStringLiteral("HH:mm:ss")).toStdString(),
                          duration > 0 ? DBPlayDurationText(duration, "hh:n!n:ss") : "?",
                          play->FindString("Studio", "")));
      ++plays;
      if (duration > 0) total += duration;
    }
  lines.emplace_back();
  lines.emplace_back();
  lines.push_back(DBPagePadded(Translate("Total plays") + ":", 15) + " " + std::to_string(plays));
  // Rounded once on the sum, so that the fractions of many plays do not add up to an error.
  const double wholeSeconds = std::round(total);
  // The clock format takes only what is left after whole days. A total of 90061 seconds leaves
  // 3661, so the text reads "01:01:01" with "1 days, " put before it below.
  std::string totalText = FormatTimeValue("hh:nn:ss", false, std::fmod(wholeSeconds, 86400.0));
  if (wholeSeconds > 86400) {
    char days[64];
    std::snprintf(days, sizeof days, "%d %s, ", static_cast<int>(wholeSeconds / 86400), Translate("days").c_str());
    totalText = days + totalText;
  }
  lines.push_back(DBPagePadded(Translate("Total duration") + ":", 15) + " " + totalText);
  return lines;
}

TDBHistoryEditPlaylistItemPageForm::TDBHistoryEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance)
    : TBaseEditPlaylistItemPageForm(iOwner, iInstance) {
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(DBText("Playback History"), this);
  auto* groupLayout = new QVBoxLayout(group);
  fList = new QTreeWidget(group);
  fList->setRootIsDecorated(false);
  fList->setColumnCount(hcCount);
  fList->setHeaderLabels({DBText("Date/Time"), DBText("Duration"), DBText("Studio"), DBText("Listeners (Start)"),
                          DBText("Listeners (Stop)")});
  const int widths[hcCount] = {120, 100, 270, 120, 120};
  for (int c = 0; c < hcCount; ++c) fList->setColumnWidth(c, widths[c]);
  fList->header()->setStretchLastSection(false);
  // The studio column takes up whatever width the others leave.
  fList->header()->setSectionResizeMode(hcStudio, QHeaderView::Stretch);
  fList->header()->setSectionsClickable(true);
  fList->header()->setSortIndicatorShown(true);
  // Qt's own sorting stays off: rows are not sorted one by one while they are added, and a header
  // click goes to HeaderClicked alone. The header therefore has to be made clickable and its arrow
  // shown by hand.
  fList->setSortingEnabled(false);
  groupLayout->addWidget(fList);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  fExport = new QPushButton(DBText("Export..."), group);
  fExport->setMinimumWidth(90);
  buttons->addWidget(fExport);
  groupLayout->addLayout(buttons);
  layout->addWidget(group);
  connect(fList->header(), &QHeaderView::sectionClicked, this, [this](int iColumn) { HeaderClicked(iColumn); });
  connect(fExport, &QPushButton::clicked, this, [this] {
    // An exception must not leave a slot and run on into Qt's event loop, so a failed export ends
    // as a message.
    try {
      Export();
    } catch (const std::exception& e) {
      ShowOKMessage(e.what(), mbiError);
    }
  });
  // A default that can be replaced, or emptied to write the export without opening it.
  OnOpenExport = [](const std::string& iFilename) { OpenWithDesktop(iFilename); };
}

bool TDBHistoryEditPlaylistItemPageForm::SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) {
  return !DBPageOptionHides(iInfo, dboDisableHistoryTab);
}

void TDBHistoryEditPlaylistItemPageForm::DoLoad() {
  inherited::DoLoad();
  const TDBItemPageContext context = DBItemPageContext(ItemInfo());
  fDatabaseID = Item()->GetDatabaseID();
  // The former item's plays go before the request is sent; should it fail, the page is empty and
  // does not show another item's history.
  fList->clear();
  fHistory.reset();
  auto answer = context.Access->ProcessRequestForStation("GET", "/items/" + fDatabaseID + "/history", context.Station);
  // From here on fHistory is an array, if an empty one, so the loop below needs no test.
  fHistory = answer && answer->GetType() == ptArray ? answer->AsArray() : CreatePersistentArray();
  const QLocale locale;
  fList->setUpdatesEnabled(false);
  for (const auto& element : *fHistory) {
    if (element->GetType() != ptObject) continue;
    const IPersistentObjectPtr play = element->AsObject();
    // The node adds itself to the list, which then owns it; it keeps the play object that the
    // sorting compares.
    auto* node = new TDBHistoryNode(fList, play);
    node->setText(hcTime, DBPageLocal(DBPlayTime(play), "HH:mm:ss"));
    node->setText(hcDuration,
                  QString::fromStdString(DBPlayDurationText(play->FindNumber("Duration", 0), "hh:n!n:ss.zzz")));
    node->setText(hcStudio, QString::fromStdString(play->FindString("Studio", "")));
    node->setText(hcListenersStart, QString::number(play->FindInteger("ListenersStart", 0)));
    node->setText(hcListenersStop, QString::number(play->FindInteger("ListenersStop", 0)));
    for (int c : {hcDuration, hcListenersStart, hcListenersStop}) node->setTextAlignment(c, Qt::AlignRight);
  }
  // The date and time in full, however long the region writes them.
  fList->resizeColumnToContents(hcTime);
  // The width found by Qt gets 8 pixels more and does not fall below the 120 the column started
  // with.
  fList->setColumnWidth(hcTime, std::max(120, fList->columnWidth(hcTime) + 8));
  fList->setUpdatesEnabled(true);
  // The column and direction are members and are not reset here, so they stay as the user left
  // them from one load to the next.
  Sort();
}

void TDBHistoryEditPlaylistItemPageForm::DoRelease() {
  inherited::DoRelease();
  // The rows hold the plays as well, so both the list and the array have to be cleared to let go
  // of them.
  fList->clear();
  fHistory.reset();
}

void TDBHistoryEditPlaylistItemPageForm::HeaderClicked(int iColumn) {
  if (iColumn < 0 || iColumn >= hcCount) return;
  // A second click on a column turns the order round; another column starts ascending.
  if (iColumn == fSortColumn) {
    fAscending = !fAscending;
  } else {
    fSortColumn = iColumn;
    fAscending = true;
  }
  Sort();
}

void TDBHistoryEditPlaylistItemPageForm::Sort() {
  const Qt::SortOrder order = fAscending ? Qt::AscendingOrder : Qt::DescendingOrder;
  fList->sortItems(fSortColumn, order);
  fList->header()->setSortIndicator(fSortColumn, order);
}

std::string TDBHistoryEditPlaylistItemPageForm::Export() {
  TSelectPeriodForm period(this);
  // An empty name tells the caller that nothing was written.
  if (RunDBDialog(period) != QDialog::Accepted) return {};
  TDBHistoryExportPeriod chosen;
  chosen.All = period.IsAll();
  chosen.FirstDay = period.FirstDay();
  chosen.LastDay = period.LastDay();
  const IPlaylistItemPtr& item = Item();
  // The plays come from the loaded array and not from the list, so the export has them in the
  // order of the database's answer, whatever column the user sorted by.
  const std::vector<std::string> lines = DBHistoryExportLines(
      fHistory, fDatabaseID, item ? item->GetArtist() : std::string(), item ? item->GetTitle() : std::string(), chosen);
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  // The name is fixed, so each export replaces the one before it in the temporary folder.
  const std::string filename = (std::filesystem::temp_directory_path() / "logexport.txt").string();
  SaveBytesToFileAtomic(filename, text);
  if (OnOpenExport) OnOpenExport(filename);
  return filename;
}

// ---------------------------------------------------------------- Select Period

void DBPeriodDays(TSelectPeriodForm::TPeriod iPeriod, TDateTime iToday, TDateTime& ioFirst, TDateTime& ioLast) {
  const QDate today = DBPageQDate(iToday);
  // Qt counts the days of the week from Monday 1 to Sunday 7: a Wednesday goes back 2 days, a
  // Sunday 6.
  auto monday = [](const QDate& iDay) { return iDay.addDays(1 - iDay.dayOfWeek()); };
  // The integer division finds the quarter: for August (8 - 1) / 3 * 3 + 1 = 7, so it starts in
  // July.
  auto quarterStart = [](const QDate& iDay) { return QDate(iDay.year(), (iDay.month() - 1) / 3 * 3 + 1, 1); };
  QDate first, last;
  switch (iPeriod) {
    case TSelectPeriodForm::spAll:
    case TSelectPeriodForm::spCustom:
      // These two have no days of their own, and the caller's stay as they are.
      return;
    case TSelectPeriodForm::spToday:
      first = last = today;
      break;
    case TSelectPeriodForm::spThisWeek:
      first = monday(today);
      last = first.addDays(6);
      break;
    case TSelectPeriodForm::spThisMonth:
      first = QDate(today.year(), today.month(), 1);
      // The day before the next month's first is the last of this one, whatever its length; the
      // quarters below end in the same way.
      last = first.addMonths(1).addDays(-1);
      break;
    case TSelectPeriodForm::spThisQuarter:
      first = quarterStart(today);
      last = first.addMonths(3).addDays(-1);
      break;
    case TSelectPeriodForm::spThisYear:
      first = QDate(today.year(), 1, 1);
      last = QDate(today.year(), 12, 31);
      break;
    case TSelectPeriodForm::spYesterday:
      first = last = today.addDays(-1);
      break;
    case TSelectPeriodForm::spLastWeek:
      // A week back from any day lies in the last week, and its Monday starts that week.
      first = monday(today.addDays(-7));
      last = first.addDays(6);
      break;
    case TSelectPeriodForm::spLastMonth:
      first = QDate(today.year(), today.month(), 1).addMonths(-1);
      last = first.addMonths(1).addDays(-1);
      break;
    case TSelectPeriodForm::spLastQuarter:
      // Going back three months lands in the quarter before, also across the new year: from
      // February it is November, so the quarter starts on October 1.
      first = quarterStart(today.addMonths(-3));
      last = first.addMonths(3).addDays(-1);
      break;
    case TSelectPeriodForm::spLastYear:
      first = QDate(today.year() - 1, 1, 1);
      last = QDate(today.year() - 1, 12, 31);
      break;
  }
  ioFirst = DBPageDay(first);
  ioLast = DBPageDay(last);
}

TSelectPeriodForm::TSelectPeriodForm(QWidget* iOwner) : QDialog(iOwner) {
  setWindowTitle(DBText("Select Period"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  fPeriod = new QComboBox(this);
  // The order has to be that of TPeriod, because PeriodChanged casts the box's index to it.
  for (const char* caption : {"All", "Today", "This week", "This month", "This quarter", "This year", "Yesterday",
                              "Last week", "Last month", "Last quarter", "Last year", "Custom"})
    fPeriod->addItem(DBText(caption));
  fFirst = new QDateEdit(this);
  fLast = new QDateEdit(this);
  for (QDateEdit* edit : {fFirst, fLast}) {
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
  }
  form->addRow(DBText("Period:"), fPeriod);
  form->addRow(DBText("First day:"), fFirst);
  form->addRow(DBText("Last day:"), fLast);
  layout->addLayout(form);
  AddDBDialogButtons(*this, *layout);
  connect(fPeriod, &QComboBox::currentIndexChanged, this, [this](int iIndex) { PeriodChanged(iIndex); });
  for (QDateEdit* edit : {fFirst, fLast})
    connect(edit, &QDateEdit::dateChanged, this, [this] {
      // A day changed by hand makes the period a custom one. fSetting is set while the form writes
      // the days itself; without it, choosing "Last week" would jump to "Custom" at once.
      if (!fSetting) fPeriod->setCurrentIndex(spCustom);
    });
  const TDBLastPeriod& last = DBLastPeriod();
  fSetting = true;
  const QDate today = DBPageQDate(Now());
  // The remembered days matter for "All" and "Custom"; for the other periods PeriodChanged works
  // them out anew, so yesterday's "Today" opens as the present day.
  fFirst->setDate(last.First.isValid() ? last.First : today);
  fLast->setDate(last.Last.isValid() ? last.Last : today);
  fSetting = false;
  const int index = last.Index < 0 ? spToday : last.Index;
  // The box selected its first entry when it was filled, and setting the same index again sends no
  // signal. For "All" the days are therefore set by a direct call.
  if (fPeriod->currentIndex() == index)
    PeriodChanged(index);
  else
    fPeriod->setCurrentIndex(index);
}

void TSelectPeriodForm::PeriodChanged(int iIndex) {
  if (iIndex < 0) return;
  // Starts from the days shown, so a period that leaves them alone writes the same days back.
  TDateTime first = DBPageDay(fFirst->date());
  TDateTime last = DBPageDay(fLast->date());
  DBPeriodDays(static_cast<TPeriod>(iIndex), Now(), first, last);
  fSetting = true;
  fFirst->setDate(DBPageQDate(first));
  fLast->setDate(DBPageQDate(last));
  fSetting = false;
}

bool TSelectPeriodForm::IsAll() const { return fPeriod->currentIndex() == spAll; }
TDateTime TSelectPeriodForm::FirstDay() const { return DBPageDay(fFirst->date()); }
TDateTime TSelectPeriodForm::LastDay() const { return DBPageDay(fLast->date()); }

void TSelectPeriodForm::accept() {
  // Only a confirmed dialog is remembered; a cancelled one leaves the former period in place.
  TDBLastPeriod& last = DBLastPeriod();
  last.Index = fPeriod->currentIndex();
  last.First = fFirst->date();
  last.Last = fLast->date();
  QDialog::accept();
}

// ---------------------------------------------------------------- the dialog on a library item

bool EditDBItemProperties(QWidget* iOwner, IInstanceData& iInstance, const std::shared_ptr<TDBAccess>& iAccess,
                          const std::string& iStation, const std::string& iID) {
  IPlaylistItemPtr item;
  try {
    item = iAccess->CreatePlaylistItem(iID, false);
    // Thrown inside the try so that a missing item is reported with the same message as a failed
    // read.
    if (!item) throw Exception(TranslateFmt("Item %s not found", {iID}));
  } catch (const std::exception& e) {
    ShowOKMessage(TranslateFmt("Error loading item: %s", {e.what()}), mbiError);
    return false;
  }
  IDBPermissionsPtr permissions = iAccess->GetPermissions();
  // The same level that the scheduling page asks for in DoLoad.
  const bool readOnly = !permissions || permissions->GetUserLevel() < dbulManager;
  TEditPlaylistItemForm dialog(iOwner, iInstance, item, omDefault, false, readOnly, false, iAccess, iStation);
  bool stored = false;
  // Runs when the dialog saves. stored is set only after the update went through; a failed one
  // shows the reason and refuses the accept.
  dialog.OnSave = [&](TEditPlaylistItemForm& ioForm, bool& ioAccept) {
    try {
      iAccess->UpdatePlaylistItem(ioForm.Item());
      stored = true;
    } catch (const std::exception& e) {
      ShowOKMessage(e.what(), mbiError);
      ioAccept = false;
    }
  };
  RunDBDialog(dialog);
  // Tells whether the item was written to the database, not how the dialog was closed.
  return stored;
}

// ---------------------------------------------------------------- registration

void DescribeDBItemPages(TModuleDescription& d) {
  // Both pages are registered under the one interface ID; a further page needs a line of its own
  // here.
  d.ProvidesAdapter(IEditPlaylistItemPageAdapter::IID, EditPlaylistItemPageAdapter<TDBEditPlaylistItemPageForm>, 0);
  d.ProvidesAdapter(IEditPlaylistItemPageAdapter::IID, EditPlaylistItemPageAdapter<TDBHistoryEditPlaylistItemPageForm>,
                    0);
}

}  // namespace skarvel
