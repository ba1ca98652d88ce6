/*
 * Builds the window in which a user sets up a play-log report, fetches its rows for the current
 * station, views them sorted and saves them through an exporter. GenerateReport turns the settings
 * into a request, fills the list and records the report type and period; saving uses those two
 * records, not the input fields, so a report must be generated before it is saved. SaveAs picks
 * the format and its parameters, and SaveReportAs hands the rows in their displayed order to a new
 * exporter. The combo boxes are tied to their enums by position, so entries and enum values must
 * stay in the same order. Title and artist column widths are recomputed from stored fitted widths
 * whenever the list is resized.
 */
#include "modules/DBReports/GUI/DBReportsForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

#include "Classes/core/Clock.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "GUI/DB/DBItemPickers.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Item/SmallDialogs.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "Instance/core/Modules.h"

namespace skarvel {

namespace {

// Starting widths in pixels, indexed by column number; the constructor raises an entry that is too
// narrow for its translated caption.
const int cColumnWidths[DBReportColumnCount] = {150, 80, 200, 200, 100, 100, 80, 80, 100, 60, 100, 120, 120};
// The position in this table is the TPredefinedPeriod value: the combo index is cast straight to
// the enum, so a new period needs its caption at the matching place and a wider clamp in the
// constructor.
const char* const cPeriodCaptions[] = {"Today",      "Yesterday", "This week", "Last week", "This month",
                                       "Last month", "This year", "Last year", "Overall"};
constexpr int RowRole = Qt::UserRole;

// Day 0 is 30 December 1899. The floor drops the time of day, so 2.75 becomes 1 January 1900.
QDate ToQDate(TDateTime iDay) { return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(iDay))); }
// The inverse of ToQDate for whole days: 1 January 1900 gives 2.0.
TDateTime FromQDate(const QDate& iDate) { return static_cast<double>(QDate(1899, 12, 30).daysTo(iDate)); }

// Translates a caption and converts it to the string type the widgets take.
QString Text(const char* iText) { return QString::fromStdString(Translate(iText)); }

// A result row: sorts the numbers and times as numbers, the rest as text.
class TReportRow : public QTreeWidgetItem {
 public:
  // Passing the tree to the base constructor appends the row to it and makes the tree its owner,
  // so callers neither add nor delete it.
  TReportRow(QTreeWidget* iOwner, IPersistentObjectPtr iRow) : QTreeWidgetItem(iOwner), fRow(std::move(iRow)) {}
  const IPersistentObjectPtr& Row() const { return fRow; }
  // Compares the stored fields behind the cells, because the shown text of a time or count need
  // not sort in value order: as text, "10" comes before "9".
  bool operator<(const QTreeWidgetItem& iOther) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    const auto* other = dynamic_cast<const TReportRow*>(&iOther);
    if (!other || !fRow || !other->fRow) return QTreeWidgetItem::operator<(iOther);
    // Takes the field's text form first and falls back to its numeric form when the text is empty
    // or does not parse. Parsing stops at the first character that is not part of the number, so
    // "12 s" counts as 12.
    auto number = [](const IPersistentObjectPtr& iRow, const char* iName) {
      const std::string text = iRow->FindString(iName, "");
      try {
        return text.empty() ? iRow->FindNumber(iName, 0) : std::stod(text);
      } catch (const std::exception&) {
        return iRow->FindNumber(iName, 0);
      }
    };
    switch (column) {
      case 0: return ISO8601ToDateTime(fRow->FindString("Time", ""), 0) <
                     ISO8601ToDateTime(other->fRow->FindString("Time", ""), 0);
      case 5: return number(fRow, "ItemDuration") < number(other->fRow, "ItemDuration");
      case 6: return fRow->FindInteger("Count", 0) < other->fRow->FindInteger("Count", 0);
      case 7: return fRow->FindInteger("ItemCount", 0) < other->fRow->FindInteger("ItemCount", 0);
      // Both columns order by the same Duration field, whatever text they display.
      case 8:
      case 9: return fRow->FindNumber("Duration", 0) < other->fRow->FindNumber("Duration", 0);
      // Columns without a numeric or time field are compared by their displayed text.
      default: return CompareTextNatural(text(column).toStdString(), iOther.text(column).toStdString()) < 0;
    }
  }

 private:
  // Kept beside the cell texts so that ShownRows can give the exporter the full row and not just
  // what is displayed.
  IPersistentObjectPtr fRow;
};

}  // namespace

// Yields whole days, both inclusive: for today, first and last are the same day. ppOverall leaves
// both outputs untouched, so the caller must initialise them or handle that case itself, as
// SetPeriod does.
void DBReportPeriodDays(TPredefinedPeriod iPeriod, TDateTime iToday, int iFirstDayOfWeek, TDateTime& oFirst,
                        TDateTime& oLast) {
  const TDateTime today = std::floor(iToday);
  const QDate date = ToQDate(today);
  switch (iPeriod) {
    case ppToday: oFirst = oLast = today; break;
    case ppYesterday: oFirst = oLast = today - 1; break;
    case ppThisWeek:
    case ppLastWeek:
      // Going back seven days lands in the previous week whatever weekday today is; the week's
      // start is then looked up from there.
      oFirst = GetWeekStart(iFirstDayOfWeek, iPeriod == ppThisWeek ? today : today - 7);
      oLast = oFirst + 6;
      break;
    case ppThisMonth:
    case ppLastMonth: {
      // Moves to the first of the month before stepping back, so that the length of the month
      // cannot matter. On 31 March, last month starts at 1 March minus one month, 1 February, and
      // ends the day before 1 March, on the 28th or 29th.
      const QDate first = QDate(date.year(), date.month(), 1).addMonths(iPeriod == ppThisMonth ? 0 : -1);
      oFirst = FromQDate(first);
      oLast = FromQDate(first.addMonths(1).addDays(-1));
      break;
    }
    case ppThisYear:
    case ppLastYear: {
      const int year = date.year() - (iPeriod == ppThisYear ? 0 : 1);
      oFirst = FromQDate(QDate(year, 1, 1));
      oLast = FromQDate(QDate(year, 12, 31));
      break;
    }
    // An open-ended period has no days to report.
    case ppOverall: break;
  }
}

// Creates the widgets first and connects the period box and buttons last, then sets the initial
// header and dates. The order matters: adding the first period already emits an index change,
// which would otherwise reach SetPeriod before the day fields were usable.
TDBReportsForm::TDBReportsForm(QWidget* iOwner, IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess,
                               const std::string& iStation)
    : QWidget(iOwner),
      fInstance(iInstance),
      fAccess(std::move(iAccess)),
      fCurrentStation(iStation) {
  // The classes are collected once and kept in factory order, which is the order the save dialog
  // offers them in. Entries that do not implement the interface are skipped.
  for (const IFactoryClassPtr& c : fInstance.GetFactory().GetClasses(IDBReportExporterClass::IID))
    if (auto exporterClass = std::dynamic_pointer_cast<IDBReportExporterClass>(c))
      fExporterClasses.push_back(exporterClass);
  setWindowTitle(Text("Reports"));
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout();
  layout->addLayout(left);
  auto* settings = new QGroupBox(Text("Settings"), this);
  auto* form = new QFormLayout(settings);
  fReportType = new QComboBox(settings);
  // Adds the types in enum order, because SetParameters and GenerateReport convert between combo
  // index and TDBReportType without a lookup.
  for (int t = rtLog; t <= rtItemTypeStats; ++t)
    fReportType->addItem(QString::fromStdString(Translate(DBReportTypeCaption(static_cast<TDBReportType>(t)))));
  form->addRow(Text("Report type:"), fReportType);
  fPeriodBox = new QComboBox(settings);
  for (const char* caption : cPeriodCaptions) fPeriodBox->addItem(Text(caption));
  form->addRow(Text("Reporting period:"), fPeriodBox);
  // Builds one row with a check box and a date field and hands both back through the references,
  // which are the form's members.
  auto dayRow = [&](QCheckBox*& oCheck, QDateEdit*& oDate) {
    auto* row = new QWidget(settings);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    oCheck = new QCheckBox(row);
    oDate = new QDateEdit(row);
    oDate->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
    oDate->setCalendarPopup(true);
    h->addWidget(oCheck);
    h->addWidget(oDate, 1);
    QDateEdit* date = oDate;
    // An unchecked day is greyed out, matching its absence from the request.
    connect(oCheck, &QCheckBox::toggled, date, &QWidget::setEnabled);
    return row;
  };
  form->addRow(Text("First day:"), dayRow(fFirstCheck, fFirstDay));
  form->addRow(Text("Last day:"), dayRow(fLastCheck, fLastDay));
  fItem = new QLineEdit(settings);
  PrepareDBItemEdit(
      *fItem,
      [this] {
        // The picker works on a copy, so a cancelled selection leaves the current filter as it
        // was.
        std::string id = fItemID;
        double duration = 0;
        if (SelectDBItem(this, fAccess, id, duration)) {
          fItemID = id;
          ShowItem();
        }
      },
      [this] {
        fItemID.clear();
        ShowItem();
      });
  fItem->setPlaceholderText(Text("Select..."));
  form->addRow(Text("Filter by item:"), fItem);
  fItemType = new QComboBox(settings);
  FillItemTypeComboBox(fInstance, *fItemType);
  // The first entry is blanked to stand for no filter; GenerateReport sends an item type only for
  // an index above 0.
  if (fItemType->count() > 0) {
    fItemType->setItemText(0, QString());
    fItemType->setItemIcon(0, QIcon());
  }
  form->addRow(Text("Filter by item type:"), fItemType);
  fArtist = new QLineEdit(settings);
  form->addRow(Text("Filter by artist:"), fArtist);
  settings->setMinimumWidth(440);
  left->addWidget(settings);
  fGenerate = new QPushButton(Text("Generate Report"), this);
  left->addWidget(fGenerate);
  left->addStretch(1);

  auto* right = new QVBoxLayout();
  layout->addLayout(right, 1);
  auto* results = new QGroupBox(Text("Results"), this);
  auto* resultsLayout = new QVBoxLayout(results);
  fResults = new QTreeWidget(results);
  fResults->setRootIsDecorated(false);
  fResults->setColumnCount(DBReportColumnCount);
  QStringList captions;
  for (int c = 0; c < DBReportColumnCount; ++c) captions << QString::fromStdString(Translate(DBReportColumnCaption(c)));
  fResults->setHeaderLabels(captions);
  fResults->setSortingEnabled(true);
  fResults->header()->setSortIndicatorShown(true);
  // Watches the viewport and not the list itself, since its width is the space the columns really
  // have.
  fResults->viewport()->installEventFilter(this);
  // Before the first report: the default widths, but never narrower than a caption.
  for (int c = 0; c < DBReportColumnCount; ++c)
    fResults->setColumnWidth(c, std::max(cColumnWidths[c], fResults->header()->sectionSizeHint(c)));
  resultsLayout->addWidget(fResults);
  right->addWidget(results, 1);
  auto* saveRow = new QHBoxLayout();
  saveRow->addStretch(1);
  fSave = new QPushButton(Text("Save as..."), this);
  saveRow->addWidget(fSave);
  right->addLayout(saveRow);

  // A combo without a selection reports -1, which the clamp turns into the first period.
  connect(fPeriodBox, &QComboBox::currentIndexChanged, this,
          [this](int iIndex) { SetPeriod(static_cast<TPredefinedPeriod>(std::clamp(iIndex, 0, 8))); });
  connect(fGenerate, &QPushButton::clicked, this, [this] { GenerateReport(); });
  connect(fSave, &QPushButton::clicked, this, [this] { SaveAs(); });
  UpdateHeader(rtLog);
  // Today is already selected at this point, so no change signal would arrive; this direct call is
  // what fills in the dates.
  SetPeriod(ppToday);
}

TDBReportsForm::~TDBReportsForm() = default;

// Shows the item chosen as filter. If the lookup fails, the bare ID is shown instead, so the user
// still sees that a filter is active.
void TDBReportsForm::ShowItem() {
  try {
    ShowDBItemInEdit(*fAccess, *fItem, fItemID);
  } catch (const std::exception&) {
    fItem->setText(QString::fromStdString(fItemID));
  }
  // A chosen item can always be cleared again, also when its title could not be read.
  if (QAction* clear = DBItemEditClearAction(*fItem)) clear->setVisible(!fItemID.empty());
}

// Runs in two passes when the box shows another period: the first only moves the box, and its
// change signal calls this again with a matching index to set the dates. Without the early return
// the dates would be worked out twice.
void TDBReportsForm::SetPeriod(TPredefinedPeriod iPeriod) {
  if (fPeriodBox->currentIndex() != iPeriod) {
    fPeriodBox->setCurrentIndex(iPeriod);  // comes back here through the combo
    return;
  }
  // The date fields keep their values, but with both boxes unchecked GenerateReport sends neither
  // day.
  if (iPeriod == ppOverall) {
    fFirstCheck->setChecked(false);
    fLastCheck->setChecked(false);
    fFirstDay->setEnabled(false);
    fLastDay->setEnabled(false);
    return;
  }
  int firstDayOfWeek = 1;
  try {
    firstDayOfWeek = fAccess->GetFirstDayOfWeek();
  } catch (const std::exception&) {
    firstDayOfWeek = 1;  // weeks start on Monday when the database does not say
  }
  TDateTime first = 0, last = 0;
  DBReportPeriodDays(iPeriod, Now(), firstDayOfWeek, first, last);
  fFirstDay->setDate(ToQDate(first));
  fLastDay->setDate(ToQDate(last));
  fFirstCheck->setChecked(true);
  fLastCheck->setChecked(true);
  // Set explicitly because a check box emits toggled only when its state changes; one that was
  // already checked would not enable its date field.
  fFirstDay->setEnabled(true);
  fLastDay->setEnabled(true);
}

// Fills in the settings from outside. A day of 0 or less means that side is open, and its date
// field keeps the old value but is disabled. The results list is unchanged until GenerateReport
// runs.
void TDBReportsForm::SetParameters(TDBReportType iType, TDateTime iFirstDay, TDateTime iLastDay,
                                   const std::string& iFilterItem, const std::string& iFilterArtist,
                                   int iFilterType) {
  fReportType->setCurrentIndex(iType);
  fFirstCheck->setChecked(iFirstDay > 0);
  fFirstDay->setEnabled(iFirstDay > 0);
  if (iFirstDay > 0) fFirstDay->setDate(ToQDate(iFirstDay));
  fLastCheck->setChecked(iLastDay > 0);
  fLastDay->setEnabled(iLastDay > 0);
  if (iLastDay > 0) fLastDay->setDate(ToQDate(iLastDay));
  fItemID = iFilterItem;
  ShowItem();
  fArtist->setText(QString::fromStdString(iFilterArtist));
  fItemType->setCurrentIndex(std::clamp(iFilterType, 0, fItemType->count() - 1));
}

// Shows the columns whose bit is set, so a mask of binary 101 shows columns 0 and 2, and selects
// the default order for the report type. GenerateReport calls this on each run, which replaces a
// sorting the user had chosen.
void TDBReportsForm::UpdateHeader(TDBReportType iType) {
  const uint16_t columns = DBReportColumns(iType);
  for (int c = 0; c < DBReportColumnCount; ++c) fResults->setColumnHidden(c, !(columns & (1u << c)));
  // The log starts with the earliest time, item statistics with the highest count, and the other
  // two with the longest duration.
  switch (iType) {
    case rtLog: fResults->sortByColumn(0, Qt::AscendingOrder); break;
    case rtItemStats: fResults->sortByColumn(6, Qt::DescendingOrder); break;
    case rtArtistStats:
    case rtItemTypeStats: fResults->sortByColumn(8, Qt::DescendingOrder); break;
  }
}

// Returns false, after showing the message and with the list left empty, when the request fails.
// An answer without rows is still a success.
bool TDBReportsForm::GenerateReport() {
  // Remembered for saving: the user may change the combo afterwards, but the rows in the list
  // still belong to this type.
  fLastReportType = static_cast<TDBReportType>(std::clamp(fReportType->currentIndex(), 0, 3));
  IStringsPtr parameters = TStringsAdapter::Create();
  parameters->Add("type=" + DBReportTypeKey(fLastReportType));
  const TDateTime first = FromQDate(fFirstDay->date()), last = FromQDate(fLastDay->date());
  if (fFirstCheck->isChecked()) parameters->Add("firstday=" + DateToISO8601(first, false));
  if (fLastCheck->isChecked()) parameters->Add("lastday=" + DateToISO8601(last, false));
  if (!fItemID.empty()) parameters->Add("item=" + fItemID);
  if (!fArtist->text().isEmpty()) parameters->Add("artist=" + fArtist->text().toStdString());
  // The combo index doubles as the TPlaylistItemType value, so the box must list the types in enum
  // order.
  if (fItemType->currentIndex() > 0)
    parameters->Add("itemtype=" +
                    TEnum<TPlaylistItemType>::ToKey(static_cast<TPlaylistItemType>(fItemType->currentIndex())));
  // Both days count, hence the + 1: 1 to 31 March gives 30 + 1 = 31. If either side is open the
  // period is 0, which the field texts and exporters take as open-ended.
  fPeriod = fFirstCheck->isChecked() && fLastCheck->isChecked() ? last - first + 1 : 0;
  // The list is emptied first: a refused request leaves it empty.
  fResults->clear();
  fRows.clear();
  UpdateHeader(fLastReportType);
  IPersistentArrayPtr rows;
  try {
    rows = fAccess->ProcessRequestForStation("GET", "/playlistlog", fCurrentStation, parameters)->AsArray();
  } catch (const std::exception& e) {
    ShowOKMessage(e.what(), mbiError);
    return false;
  }
  // Sorting stays off while rows are added; otherwise a row could be moved each time its sort cell
  // is set, which is slow for long reports.
  fResults->setSortingEnabled(false);
  for (int i = 0; rows && i < rows->GetCount(); ++i) {
    IPersistentObjectPtr row = rows->GetItem(i)->AsObject();
    fRows.push_back(row);
    auto* entry = new TReportRow(fResults, row);
    // Hidden columns are filled as well; visibility is left to UpdateHeader.
    for (int c = 0; c < DBReportColumnCount; ++c)
      entry->setText(c, QString::fromStdString(GetDBReportFieldText(row, c, fPeriod)));
  }
  fResults->setSortingEnabled(true);
  // Applies the order UpdateHeader placed in the header's sort indicator.
  fResults->sortByColumn(fResults->header()->sortIndicatorSection(), fResults->header()->sortIndicatorOrder());
  FitColumns();
  return true;
}

namespace {
// A column's position here is also its index in fFittedWidths and in ShareWidth's floors.
constexpr int cTextColumns[] = {2, 3};  // title and artist: they give way to the others
}  // namespace

void TDBReportsForm::FitColumns() {
  // A long title or artist is elided beyond a limit, so that the counts and
  // listeners stay in sight; a caption is never cut.
  const int charWidth = fResults->fontMetrics().averageCharWidth();
  // The limit grows with the font but has a lower bound: an average character of 7 pixels gives
  // 280, one of 4 gives 200 instead of 160.
  const int widest = std::max(200, charWidth * 40);
  QHeaderView* header = fResults->header();
  for (int c = 0; c < DBReportColumnCount; ++c) {
    if (fResults->isColumnHidden(c)) continue;
    fResults->resizeColumnToContents(c);
    // A character after the longest text keeps neighbouring columns apart (a
    // caption has its margin already).
    const int fitted = fResults->columnWidth(c);
    // A fitted width above the caption's hint means that a cell text decided it. With a caption of
    // 80 and 7-pixel characters, fitted 120 becomes 127, while fitted 80 stays 80.
    const int contents = fitted > header->sectionSizeHint(c) ? fitted + charWidth : fitted;
    // The caption is applied last so that it wins over the limit: a 320-pixel caption keeps 320
    // even if the limit is 280.
    fResults->setColumnWidth(c, std::max(header->sectionSizeHint(c), std::min(contents, widest)));
  }
  // Remembers the full widths before any shrinking; ShareWidth needs them to widen the columns
  // again later.
  for (int i = 0; i < 2; ++i) fFittedWidths[i] = fResults->columnWidth(cTextColumns[i]);
  ShareWidth();
}

// Shrinks title and artist when the columns together are wider than the view. It starts from the
// fitted widths and not the current ones, so repeated resizing does not add up and a wider window
// gives the space back.
void TDBReportsForm::ShareWidth() {
  if (fFittedWidths[0] <= 0 || !fResults->isVisible()) return;
  QHeaderView* header = fResults->header();
  const int charWidth = fResults->fontMetrics().averageCharWidth();
  int others = 0;
  // The last section in visual order is stretched to fill the view, so its current width says
  // nothing about its need; its caption width is counted instead. Going through logicalIndex keeps
  // this right if columns have been moved.
  for (int c = 0; c < DBReportColumnCount; ++c)
    if (!fResults->isColumnHidden(c) && c != cTextColumns[0] && c != cTextColumns[1])
      others += c == header->logicalIndex(header->count() - 1) ? header->sectionSizeHint(c) : fResults->columnWidth(c);
  int wanted = 0, room = 0;
  int floors[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    if (fResults->isColumnHidden(cTextColumns[i])) continue;
    // The narrowest width allowed: the caption or 14 characters, whichever is wider, but not more
    // than the fitted width, so a short column is not enlarged.
    floors[i] = std::min(fFittedWidths[i], std::max(header->sectionSizeHint(cTextColumns[i]), charWidth * 14));
    wanted += fFittedWidths[i];
    room += fFittedWidths[i] - floors[i];
  }
  // What does not fit, limited to what the two columns can give up. With others 500, fitted widths
  // 280 and 200 and a view of 800, the excess is 180. If the excess is larger than room, both stop
  // at their floors and the list has to scroll.
  const int excess = std::clamp(others + wanted - fResults->viewport()->width(), 0, room);
  for (int i = 0; i < 2; ++i) {
    if (fResults->isColumnHidden(cTextColumns[i])) continue;
    const int spare = fFittedWidths[i] - floors[i];
    // Splits the excess in proportion to what each column can spare, rounded up so that no pixel
    // is left over. For excess 180 with spares 182 and 102, room is 284 and the cuts are 116 and
    // 65, giving widths 164 and 135. The product is taken in 64 bits to rule out overflow.
    const int cut = room > 0 ? static_cast<int>((static_cast<long long>(excess) * spare + room - 1) / room) : 0;
    fResults->setColumnWidth(cTextColumns[i], fFittedWidths[i] - std::min(cut, spare));
  }
}

// Only reacts to the resize and passes the event on, so the viewport still handles it itself.
bool TDBReportsForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  if (iWatched == fResults->viewport() && iEvent->type() == QEvent::Resize) ShareWidth();
  return QWidget::eventFilter(iWatched, iEvent);
}

// Returns the rows in their displayed order, so the saved file follows the sorting the user chose.
std::vector<IPersistentObjectPtr> TDBReportsForm::ShownRows() const {
  std::vector<IPersistentObjectPtr> rows;
  for (int i = 0; i < fResults->topLevelItemCount(); ++i)
    if (auto* row = dynamic_cast<TReportRow*>(fResults->topLevelItem(i))) rows.push_back(row->Row());
  return rows;
}

// Keeps the formats that can write the type of the report in the list, not the one now selected in
// the combo.
std::vector<TDBReportExporterPtr> TDBReportsForm::OfferedExporters() const {
  std::vector<TDBReportExporterPtr> offered;
  for (const IDBReportExporterClassPtr& exporterClass : fExporterClasses) {
    TDBReportExporterPtr declared = exporterClass->Declared();
    const TDBReportTypes types = declared->GetReportTypes();
    if (std::find(types.begin(), types.end(), fLastReportType) != types.end()) offered.push_back(declared);
  }
  return offered;
}

// Matches by object identity, so it finds a class only if Declared returns the same object on each
// call; otherwise the result is null and SaveAs uses the exporter it already has.
IDBReportExporterClassPtr TDBReportsForm::ClassOf(const TDBReportExporterPtr& iExporter) const {
  for (const IDBReportExporterClassPtr& exporterClass : fExporterClasses)
    if (exporterClass->Declared() == iExporter) return exporterClass;
  return nullptr;
}

// Starts from the exporter's defaults and overlays the values stored for this station and
// exporter. If they cannot be read, the defaults stand, so a save is still possible.
TDBReportParameters TDBReportsForm::StoredParameters(const TBaseDBReportExporter& iExporter) const {
  TDBReportParameters parameters = iExporter.GetExportParameters();
  std::string stored;
  try {
    stored = fAccess->GetStationConfigValue(fCurrentStation, "ReportExportParameters_" + iExporter.GetClassID(), "");
  } catch (const std::exception&) {
    return parameters;
  }
  IPersistentObjectPtr values;
  try {
    values = JSONToPersistentStorage(stored)->AsObject();
  } catch (const std::exception&) {
    return parameters;  // a value that does not parse leaves the defaults
  }
  // Goes through the declared names, so a stored name the exporter no longer has is ignored and a
  // newly declared one keeps its default.
  for (auto& [name, value] : parameters)
    if (values && values->HasName(name)) value = values->FindString(name, value);
  return parameters;
}

// Asks for file and format, then for the format's parameters, then writes. Cancelling either
// dialog returns false without writing a file.
bool TDBReportsForm::SaveAs() {
  std::vector<TDBReportExporterPtr> offered = OfferedExporters();
  if (offered.empty()) {
    ShowOKMessage(Translate("No suitable file format found."), mbiInformation);
    return false;
  }
  // The last format is remembered per database and report type, for example under
  // "ReportFormatLog" for the log.
  std::string section, key = "ReportFormat" + DBReportTypeKey(fLastReportType), remembered;
  auto config = fInstance.GetConfig();
  try {
    section = "DBMain " + fAccess->GetDatabaseID();
    if (config) remembered = config->ReadString("preferences", section, key, "");
  } catch (const std::exception&) {
    // If the database ID could not be read, section is still empty, and the choice is not written
    // back further down.
    remembered.clear();
  }
  TFileDialogRequest request;
  request.Save = true;
  request.Title = Translate("Save as...");
  // Filter indexes count from 1, so the first format is preselected unless a remembered one is on
  // offer.
  int preselected = 1;
  for (size_t i = 0; i < offered.size(); ++i) {
    const std::string description = Translate(offered[i]->GetDescription());
    const std::string extension = offered[i]->GetExtension();
    if (!request.Filter.empty()) request.Filter += "|";
    // Adds a description and pattern pair per format, in the order of offered, so that the
    // dialog's filter number leads back to the exporter.
    request.Filter += description + " (*." + extension + ")|*." + extension;
    if (offered[i]->GetClassID() == remembered) preselected = static_cast<int>(i) + 1;
  }
  request.FilterIndex = preselected;
  request.DefaultExtension = offered[static_cast<size_t>(preselected - 1)]->GetExtension();
  TFileDialogAnswer answer = RunFileDialog(request);
  if (!answer.Accepted || answer.Files.empty()) return false;
  // Back to a zero-based index: filter 2 is offered[1]. The clamp keeps an answer outside the list
  // from reading past its end.
  const size_t chosen = static_cast<size_t>(std::clamp(answer.FilterIndex, 1, static_cast<int>(offered.size())) - 1);
  TDBReportExporterPtr exporter = offered[chosen];
  // Stored before the parameters are asked for, so the format is remembered even if the user
  // cancels the next dialog.
  if (config && !section.empty()) config->WriteString("preferences", section, key, exporter->GetClassID());
  TDBReportParameters parameters = StoredParameters(*exporter);
  if (!parameters.empty()) {
    TEditStringsValuesForm editor(this);
    editor.setWindowTitle(QString::fromStdString(Translate(exporter->GetDescription())));
    IStringsPtr lines = TStringsAdapter::Create();
    for (const auto& [name, value] : parameters) lines->Add(name + "=" + value);
    editor.SetStrings(lines);
    // The names are the exporter's; only the values are edited.
    for (int r = 0; r < editor.Grid()->rowCount(); ++r)
      if (QTableWidgetItem* name = editor.Grid()->item(r, 0)) name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    if (RunDBDialog(editor) != QDialog::Accepted) return false;
    IStringsPtr edited = editor.GetStrings();
    // Values are looked up by name, which works because the name column was locked against
    // editing.
    for (auto& [name, value] : parameters) value = edited->GetValue(name);
    auto stored = CreatePersistentObject();
    for (const auto& [name, value] : parameters) stored->SetString(name, value);
    // The parameters are stored before the file is written, so they are kept even if the export
    // fails. If storing them fails, no file is written.
    try {
      fAccess->SetStationConfigValue(fCurrentStation, "ReportExportParameters_" + exporter->GetClassID(),
                                     stored->AsJSon(false, false));
    } catch (const std::exception& e) {
      ShowOKMessage(e.what(), mbiError);
      return false;
    }
  }
  // The file is written by a new exporter of the chosen class.
  IDBReportExporterClassPtr exporterClass = ClassOf(exporter);
  return SaveReportAs(answer.Files.front(), exporterClass ? exporterClass->CreateExporter() : exporter, parameters);
}

// Writes the displayed rows with the type and period of the last generated report. Failures in
// loading the items or in the exporter are shown to the user and give false.
bool TDBReportsForm::SaveReportAs(const std::string& iFilename, const TDBReportExporterPtr& iExporter,
                                  const TDBReportParameters& iParameters) {
  try {
    auto data = CreatePersistentArray();
    // A set, so an item played ten times is loaded once.
    std::set<std::string> ids;
    for (const IPersistentObjectPtr& row : ShownRows()) {
      data->Add(row);
      const std::string item = row->FindString("Item", "");
      if (!item.empty()) ids.insert(item);
    }
    // The other report types, and a report without item IDs, pass this empty playlist, so the
    // exporter receives a list in either case.
    IPlaylistPtr items = fInstance.GetFactory().CreatePlaylist();
    if ((fLastReportType == rtLog || fLastReportType == rtItemStats) && !ids.empty()) {
      // Declared inside the block so that this reference to the loading indicator is released
      // before the exporting one is created.
      auto loading = CreateProgressFormIndicator(fInstance, this, Translate("Loading..."), acAlways, false);
      items = fAccess->CreatePlaylistItemMulti(std::vector<std::string>(ids.begin(), ids.end()), false, loading);
    }
    auto exporting = CreateProgressFormIndicator(fInstance, this, Translate("Exporting..."), acAlways, false);
    iExporter->SaveReport(iFilename, fLastReportType, fPeriod, iParameters, data, items, exporting);
    return true;
  } catch (const std::exception& e) {
    ShowOKMessage(e.what(), mbiError);
    return false;
  }
}

}  // namespace skarvel
