/*
 * Turns an event's day, month, weekday, hour, minute and second patterns into editable controls
 * and back, and shows an instance's event list in a sortable window. The list view wraps the event
 * list in a list model and a sorting proxy, and rows are turned back into events through that
 * proxy. The editor loads one event into its fields and a private action list, and writes them
 * back when OK is pressed. The window works directly on the list it was given, and after adding,
 * editing, deleting or importing it must reconcile the view. When the window runs as a dialog over
 * a playout engine, the engine's list is saved once the dialog closes.
 */
#include "GUI/Config/ConfigPageTools.h"
#include "GUI/Config/EventSchedulerForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimeEdit>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

#include "Classes/core/Clock.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/text/Tools.h"
#include "GUI/Config/ActionConfigForms.h"
#include "GUI/Framework/ListModel.h"
#include "GUI/Framework/ListTreeView.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/Translate.h"
#include "Instance/services/PlayoutLayout.h"
#include "Playlist/Actions.h"
#include "Playlist/FileNames.h"

namespace skarvel {

namespace {

QString EventFormText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

const std::string kEventListFilter = "Event List (*.ske)|*.ske|All files|*.*";

// Splits at commas and starts with one part, so an empty text yields a single empty part, and
// "1,,3" yields "1", "" and "3". The reader skips the empty ones.
std::vector<std::string> EventPatternParts(const std::string& iText) {
  std::vector<std::string> parts(1);
  for (char c : iText) {
    if (c == ',') parts.emplace_back();
    else parts.back() += c;
  }
  return parts;
}

// An empty text is refused, so std::stoi gets at least one digit from callers that test here
// first. The unsigned char parameter matters because std::isdigit is undefined for negative char
// values.
bool IsDigits(const std::string& iText) {
  return !iText.empty() && std::all_of(iText.begin(), iText.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string TrimmedPart(const std::string& iText) {
  size_t from = iText.find_first_not_of(" \t");
  if (from == std::string::npos) return {};
  size_t to = iText.find_last_not_of(" \t");
  return iText.substr(from, to - from + 1);
}

// Tests the inclusive range iMin to iMax. Values outside the range do not matter, and an empty set
// fails for every range used here.
bool Complete(const std::set<int>& iSet, int iMin, int iMax) {
  for (int i = iMin; i <= iMax; ++i)
    if (!iSet.count(i)) return false;
  return true;
}

QDate DateOf(TDateTime iValue) {
  const TDateTimeParts p = DecodeDateTime(iValue);
  return QDate(p.Year, p.Month, p.Day);
}

// Milliseconds are dropped, as the time fields show whole seconds.
QTime TimeOf(TDateTime iValue) {
  const TDateTimeParts p = DecodeDateTime(iValue);
  return QTime(p.Hour, p.Minute, p.Second);
}

TDateTime DateTimeOf(const QDate& iDate, const QTime& iTime) {
  TDateTime value = 0;
  TryEncodeDateTime({iDate.year(), iDate.month(), iDate.day(), iTime.hour(), iTime.minute(), iTime.second(), 0}, value);
  return value;
}

int EventColumnOf(const QModelIndex& iIndex) { return iIndex.column(); }

// How the editor runs; none: the dialog's own exec.
TEventEditorRunner& EventEditorRunner() {
  // One runner is shared by the whole process. Being a local static, it is built on first use and
  // does not depend on the initialization order of other globals.
  static TEventEditorRunner runner;
  return runner;
}

QIcon EventFormIcon(const std::string& iName) {
  return TSVGCache::Instance().CreateImageList(16, {"icons8\\" + iName}).front();
}

}  // namespace

// ---------------------------------------------------------------- patterns

std::set<int> ReadEventPattern(const std::string& iText, int iMin, int iMax) {
  // Reads single numbers and rising ranges separated by commas, then keeps what lies within iMin
  // to iMax. With limits 1 and 31, "1-3, 7, 40" gives 1, 2, 3 and 7: the 40 is readable and is
  // only filtered out at the end. An empty text gives an empty set.
  std::set<int> values;
  for (const std::string& rawPart : EventPatternParts(iText)) {
    const std::string part = TrimmedPart(rawPart);
    if (part.empty()) continue;
    if (IsDigits(part)) {
      // The limit of three digits keeps std::stoi far from overflow. A longer number counts as
      // unreadable and empties the set, so "5, 1000, 8" ends as just 8.
      if (part.size() <= 3) values.insert(std::stoi(part));
      else values.clear();
      continue;
    }
    const size_t dash = part.find('-');
    if (dash != std::string::npos) {
      // Only the first dash splits the part, so in "1-2-3" the right side is "2-3", which is not a
      // number, and the part is unreadable. "-5" fails too, as its left side is empty.
      const std::string a = TrimmedPart(part.substr(0, dash)), b = TrimmedPart(part.substr(dash + 1));
      if (IsDigits(a) && IsDigits(b) && a.size() <= 3 && b.size() <= 3) {
        const int from = std::stoi(a), to = std::stoi(b);
        // The range must rise: "5-5" and "7-3" count as unreadable. The bound of 256 also limits
        // how many values one part can insert.
        if (from < to && to < 256) {
          for (int i = from; i <= to; ++i) values.insert(i);
          // Skips the clear at the end of the loop, which is reached by every part that is neither
          // a number nor an accepted range.
          continue;
        }
      }
    }
    // An unreadable part discards what was read before it.
    values.clear();
  }
  std::set<int> result;
  for (int v : values)
    if (v >= iMin && v <= iMax) result.insert(v);
  return result;
}

// Relies on the set's ascending order to join neighbouring values into ranges: 1, 2, 3, 6 becomes
// "1-3, 6". Two neighbours also form a range, so 1, 2 becomes "1-2". ReadEventPattern gets the
// same set back from the text as long as the values fit its limits.
std::string WriteEventPattern(const std::set<int>& iValues) {
  std::string text;
  for (auto it = iValues.begin(); it != iValues.end();) {
    const int first = *it;
    // last follows the run while each next value is exactly one higher. The iterator then already
    // stands on the start of the next run, which is why the for loop has no step of its own.
    int last = first;
    ++it;
    while (it != iValues.end() && *it == last + 1) last = *it++;
    if (!text.empty()) text += ", ";
    text += std::to_string(first);
    if (last != first) text += "-" + std::to_string(last);
  }
  return text;
}

// ---------------------------------------------------------------- the list view

std::string EventExecutionText(TDateTime iValue) {
  // Zero and negative values stand for no time and give an empty cell, which covers both the -1 of
  // a missing next execution and the 0 of a missing last one.
  if (iValue <= 0) return {};
  const QLocale locale = QLocale::system();
  // The long time without the zone's name: every time here is the station's own.
  QString time = locale.timeFormat(QLocale::LongFormat);
  // Runs of t are the zone placeholder in Qt's time formats. The blanks around it go as well, so
  // "HH:mm:ss tttt" becomes "HH:mm:ss".
  time.remove(QRegularExpression("\\s*t+\\s*"));
  return (locale.toString(DateOf(iValue), QLocale::ShortFormat) + ", " + locale.toString(TimeOf(iValue), time))
      .toStdString();
}

// Joins the display texts of the actions in list order. An event without an action list gives an
// empty text.
std::string EventActionsText(IEventListItem& iEvent) {
  std::string text;
  if (IActionListPtr actions = iEvent.GetActions())
    for (int i = 0; i < actions->GetCount(); ++i) {
      if (!text.empty()) text += ", ";
      text += ActionDisplayText(actions->GetItem(i));
    }
  return text;
}

// Takes an index of the proxy, as the view hands out, and maps it to the source row first. The
// static cast requires that the source, when set, is a TObservableListModel. An invalid index or
// an item that is no event gives null.
IEventListItemPtr TEventSortModel::EventAt(const QModelIndex& iIndex) const {
  auto* source = static_cast<TObservableListModel*>(sourceModel());
  if (!source || !iIndex.isValid()) return nullptr;
  return std::dynamic_pointer_cast<IEventListItem>(source->ItemAt(mapToSource(iIndex).row()));
}

QVariant TEventSortModel::data(const QModelIndex& iIndex, int iRole) const {
  // The check box in the first column shows the event's enabled state, read from the event on each
  // call. Other roles and columns come from the source model.
  if (iRole == Qt::CheckStateRole && iIndex.column() == 0) {
    IEventListItemPtr event = EventAt(iIndex);
    return event ? QVariant(event->GetEnabled() ? Qt::Checked : Qt::Unchecked) : QVariant();
  }
  return QSortFilterProxyModel::data(iIndex, iRole);
}

// Ticking the box changes the event at once, without the editor and its OK button.
bool TEventSortModel::setData(const QModelIndex& iIndex, const QVariant& iValue, int iRole) {
  if (iRole != Qt::CheckStateRole || iIndex.column() != 0) return QSortFilterProxyModel::setData(iIndex, iValue, iRole);
  IEventListItemPtr event = EventAt(iIndex);
  if (!event) return false;
  event->SetEnabled(iValue.toInt() == Qt::Checked);
  // The change went to the event directly and not through the source model, so the proxy itself
  // has to announce it for the view to repaint the box.
  emit dataChanged(iIndex, iIndex, {Qt::CheckStateRole});
  return true;
}

Qt::ItemFlags TEventSortModel::flags(const QModelIndex& iIndex) const {
  // Rows cannot be dragged: their order here comes from sorting and not from the list.
  Qt::ItemFlags flags = QSortFilterProxyModel::flags(iIndex) & ~Qt::ItemIsDragEnabled;
  if (iIndex.column() == 0) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

bool TEventSortModel::lessThan(const QModelIndex& iLeft, const QModelIndex& iRight) const {
  auto* source = static_cast<TObservableListModel*>(sourceModel());
  // Qt passes source indices to lessThan, so the rows are used as they are. Going through EventAt
  // would map them a second time and compare the wrong events.
  auto left = std::dynamic_pointer_cast<IEventListItem>(source->ItemAt(iLeft.row()));
  auto right = std::dynamic_pointer_cast<IEventListItem>(source->ItemAt(iRight.row()));
  if (!left || !right) return false;
  const int column = EventColumnOf(iLeft);
  if (column == 0 || column == 1) {
    // An event without a time comes before one with a time.
    const TDateTime a = column == 0 ? left->GetNextExecution() : left->GetLastExecution();
    const TDateTime b = column == 0 ? right->GetNextExecution() : right->GetLastExecution();
    // The two columns mark a missing time differently: -1 for the next execution and 0 for the
    // last one.
    const bool noA = column == 0 ? a == -1 : a == 0, noB = column == 0 ? b == -1 : b == 0;
    // Two events without a time count as equal, since neither is less than the other. Sorting
    // needs this: answering true in both directions would break the ordering.
    if (noA || noB) return noA && !noB;
    return a < b;
  }
  const std::string a = column == 2 ? left->GetDescription() : EventActionsText(*left);
  const std::string b = column == 2 ? right->GetDescription() : EventActionsText(*right);
  // Text columns use the natural comparison instead of a plain string comparison. The actions
  // column sorts by the same joined text that it shows.
  return CompareTextNatural(a, b) < 0;
}

TEventListView::TEventListView(IInstanceData& iInstance, QWidget* iParent)
    : QTreeView(iParent), fInstance(iInstance), fSort(new TEventSortModel(this)) {
  setRootIsDecorated(false);
  setAllColumnsShowFocus(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSortingEnabled(true);
  setUniformRowHeights(true);
  fSort->setDynamicSortFilter(true);
  header()->setSortIndicatorShown(true);
  header()->setStretchLastSection(true);
}

// fModel is a member and is destroyed before the proxy, which is a child object deleted later by
// the QObject base. Detaching both first keeps the view and the proxy from touching a model that
// is gone.
TEventListView::~TEventListView() {
  setModel(nullptr);
  fSort->setSourceModel(nullptr);
}

// Replaces the shown list, and null leaves the view empty. The view and the proxy are detached
// before the old model is destroyed, and the new model is attached in the reverse order: first to
// the proxy, then the proxy to the view.
void TEventListView::SetEventList(IEventListPtr iList) {
  fEventList = std::move(iList);
  setModel(nullptr);
  fSort->setSourceModel(nullptr);
  fModel.reset();
  if (!fEventList) return;
  std::vector<TListColumn> columns{
      {Translate("Next Execution"),
       [](const IInterfacePtr& i) {
         auto e = std::dynamic_pointer_cast<IEventListItem>(i);
         // The explicit test for -1 repeats what EventExecutionText does with negative values, so
         // a missing next execution is an empty cell either way.
         return e && e->GetNextExecution() != -1 ? EventExecutionText(e->GetNextExecution()) : std::string();
       }},
      {Translate("Last Execution"),
       [](const IInterfacePtr& i) {
         auto e = std::dynamic_pointer_cast<IEventListItem>(i);
         return e ? EventExecutionText(e->GetLastExecution()) : std::string();
       }},
      {Translate("Description"),
       [](const IInterfacePtr& i) {
         auto e = std::dynamic_pointer_cast<IEventListItem>(i);
         return e ? e->GetDescription() : std::string();
       }},
      {Translate("Actions"), [](const IInterfacePtr& i) {
         auto e = std::dynamic_pointer_cast<IEventListItem>(i);
         return e ? EventActionsText(*e) : std::string();
       }}};
  fModel = std::make_unique<TObservableListModel>(fInstance, fEventList, std::move(columns));
  fSort->setSourceModel(fModel.get());
  // setModel gives the view a new selection model, so connections to the selection have to be made
  // after this call and again after each later one.
  setModel(fSort);
  setColumnWidth(0, 144);
  setColumnWidth(1, 120);
  setColumnWidth(2, 150);
  sortByColumn(0, Qt::AscendingOrder);
  FitTimeColumns();
}

// Brings the rows in line with the event list, then sorts anew. The sort is needed because an edit
// can change an event's time or description while the set of rows stays the same.
void TEventListView::Reconcile() {
  if (fModel) fModel->Reconcile();
  fSort->invalidate();
  FitTimeColumns();
}

// A width is only ever raised here, so a column that the user made wider keeps its size.
void TEventListView::FitTimeColumns() {
  // The time columns grow to show their texts whole.
  for (int column : {0, 1}) setColumnWidth(column, std::max(columnWidth(column), sizeHintForColumn(column)));
}

IEventListItemPtr TEventListView::EventOfRow(int iRow) const { return fSort->EventAt(fSort->index(iRow, 0)); }

std::vector<IEventListItemPtr> TEventListView::SelectedEvents() const {
  std::vector<IEventListItemPtr> events;
  if (!selectionModel()) return events;
  QModelIndexList rows = selectionModel()->selectedRows();
  // Qt does not promise the selected rows in display order. Sorting by proxy row makes the first
  // event the topmost selected one, which editing and running rely on.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& index : rows)
    if (IEventListItemPtr event = fSort->EventAt(index)) events.push_back(event);
  return events;
}

// ---------------------------------------------------------------- the editor

TEditEventForm::TEditEventForm(QWidget* iOwner, IInstanceData& iInstance)
    : QDialog(iOwner), fInstance(iInstance), fActions(CreateActionList(iInstance)) {
  setWindowTitle(EventFormText("Event Editor"));
  resize(455, 590);
  auto* layout = new QVBoxLayout(this);

  auto* dateGroup = new QGroupBox(EventFormText("Date"), this);
  auto* date = new QGridLayout(dateGroup);
  fEachDay = new QRadioButton(EventFormText("each day"), dateGroup);
  fEachWeekday = new QRadioButton(EventFormText("each"), dateGroup);
  fOnceOn = new QRadioButton(EventFormText("only once, on"), dateGroup);
  fUserDate = new QRadioButton(EventFormText("user defined:"), dateGroup);
  date->addWidget(fEachDay, 0, 0);
  date->addWidget(fEachWeekday, 1, 0);
  const char* names[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  auto* weekdayRows = new QGridLayout();
  for (int d = 0; d < 7; ++d) {
    fWeekdays[d] = new QCheckBox(EventFormText(names[d]), dateGroup);
    // Four boxes to a row: Thursday (3) lands in row 0, column 3, and Friday (4) in row 1, column
    // 0.
    weekdayRows->addWidget(fWeekdays[d], d / 4, d % 4);
  }
  date->addLayout(weekdayRows, 1, 1, 1, 3);
  date->addWidget(fOnceOn, 2, 0);
  fOnceDate = new QDateEdit(dateGroup);
  fOnceDate->setCalendarPopup(true);
  date->addWidget(fOnceDate, 2, 1);
  date->addWidget(fUserDate, 3, 0);
  fDays = new QLineEdit(dateGroup);
  fMonths = new QLineEdit(dateGroup);
  fWeekdayPattern = new QLineEdit(dateGroup);
  auto* userDate = new QGridLayout();
  userDate->addWidget(new QLabel(EventFormText("days:"), dateGroup), 0, 0);
  userDate->addWidget(fDays, 0, 1);
  userDate->addWidget(new QLabel(EventFormText("months:"), dateGroup), 1, 0);
  userDate->addWidget(fMonths, 1, 1);
  userDate->addWidget(new QLabel(EventFormText("weekdays:"), dateGroup), 2, 0);
  userDate->addWidget(fWeekdayPattern, 2, 1);
  date->addLayout(userDate, 3, 1, 1, 3);
  layout->addWidget(dateGroup);

  auto* timeGroup = new QGroupBox(EventFormText("Time"), this);
  auto* time = new QGridLayout(timeGroup);
  fEachHour = new QRadioButton(EventFormText("each hour, at"), timeGroup);
  fOnceAt = new QRadioButton(EventFormText("only once, at"), timeGroup);
  fUserTime = new QRadioButton(EventFormText("user defined:"), timeGroup);
  fHourMinutes = new QLineEdit(timeGroup);
  fHourSeconds = new QLineEdit(timeGroup);
  auto* eachHour = new QHBoxLayout();
  eachHour->addWidget(fHourMinutes);
  eachHour->addWidget(new QLabel(EventFormText("minutes and"), timeGroup));
  eachHour->addWidget(fHourSeconds);
  eachHour->addWidget(new QLabel(EventFormText("seconds"), timeGroup));
  time->addWidget(fEachHour, 0, 0);
  time->addLayout(eachHour, 0, 1);
  fOnceTime = new QTimeEdit(timeGroup);
  fOnceTime->setDisplayFormat("HH:mm:ss");
  time->addWidget(fOnceAt, 1, 0);
  time->addWidget(fOnceTime, 1, 1, Qt::AlignLeft);
  fHours = new QLineEdit(timeGroup);
  fMinutes = new QLineEdit(timeGroup);
  fSeconds = new QLineEdit(timeGroup);
  auto* userTime = new QGridLayout();
  userTime->addWidget(new QLabel(EventFormText("hours:"), timeGroup), 0, 0);
  userTime->addWidget(fHours, 0, 1);
  userTime->addWidget(new QLabel(EventFormText("minutes:"), timeGroup), 1, 0);
  userTime->addWidget(fMinutes, 1, 1);
  userTime->addWidget(new QLabel(EventFormText("seconds:"), timeGroup), 2, 0);
  userTime->addWidget(fSeconds, 2, 1);
  time->addWidget(fUserTime, 2, 0);
  time->addLayout(userTime, 2, 1);
  layout->addWidget(timeGroup);

  auto* descriptionGroup = new QGroupBox(EventFormText("Description"), this);
  fDescription = new QLineEdit(descriptionGroup);
  (new QVBoxLayout(descriptionGroup))->addWidget(fDescription);
  layout->addWidget(descriptionGroup);

  auto* expirationGroup = new QGroupBox(EventFormText("Expiration"), this);
  auto* expiration = new QHBoxLayout(expirationGroup);
  fExpires = new QCheckBox(EventFormText("Event expires at"), expirationGroup);
  fExpirationDate = new QDateEdit(expirationGroup);
  fExpirationDate->setCalendarPopup(true);
  fExpirationTime = new QTimeEdit(expirationGroup);
  fExpirationTime->setDisplayFormat("HH:mm:ss");
  expiration->addWidget(fExpires);
  expiration->addWidget(fExpirationDate);
  expiration->addWidget(fExpirationTime);
  expiration->addStretch(1);
  layout->addWidget(expirationGroup);

  auto* scopeGroup = new QGroupBox(EventFormText("Scope"), this);
  auto* scope = new QHBoxLayout(scopeGroup);
  fAutomation = new QCheckBox(EventFormText("Automation"), scopeGroup);
  fAssist = new QCheckBox(EventFormText("Assist"), scopeGroup);
  fOnAir = new QCheckBox(EventFormText("ON AIR"), scopeGroup);
  fOffAir = new QCheckBox(EventFormText("OFF AIR"), scopeGroup);
  fNoLogging = new QCheckBox(EventFormText("Disable Log"), scopeGroup);
  fPlaylist = new QComboBox(scopeGroup);
  TPlayoutConfig playout;
  if (auto layoutService = iInstance.GetService<IPlayoutLayout>()) playout = layoutService->GetPlayoutConfig();
  // At least one entry is offered, even without a layout service or with a count of zero. Captions
  // count from 1 while the entry's index, which the event stores, counts from 0.
  for (int p = 0; p < std::max(playout.PlaybackControlCount, 1); ++p)
    fPlaylist->addItem(QString::fromStdString(TranslateFmt("Playlist %d", {std::to_string(p + 1)})));
  for (QWidget* w : std::initializer_list<QWidget*>{fAutomation, fAssist, fOnAir, fOffAir, fNoLogging, fPlaylist})
    scope->addWidget(w);
  layout->addWidget(scopeGroup);

  auto* actionsGroup = new QGroupBox(EventFormText("Actions"), this);
  fActionForm = new TEditActionListForm(actionsGroup, iInstance);
  // The action editor works on this dialog's own list, so changes to it reach the event only
  // through SaveEvent, and Cancel drops them.
  fActionForm->SetActionList(fActions);
  (new QVBoxLayout(actionsGroup))->addWidget(fActionForm);
  layout->addWidget(actionsGroup, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // Saving comes before accept, so a caller that sees the dialog accepted finds the event
    // already written. If saving throws, the dialog is not accepted.
    SaveEvent();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // The start modes are set before the handlers are connected, so nothing reacts to them. The two
  // update calls at the end of the constructor bring the fields into line instead.
  fUserDate->setChecked(true);
  fUserTime->setChecked(true);
  // Switching modes toggles two buttons, the one going off and the one coming on. Handling only
  // the latter runs the update once, when the new mode is in place.
  for (QRadioButton* r : {fEachDay, fEachWeekday, fOnceOn, fUserDate})
    connect(r, &QRadioButton::toggled, this, [this](bool iOn) {
      if (iOn) UpdateDateGroup();
    });
  for (QCheckBox* c : fWeekdays) connect(c, &QCheckBox::toggled, this, [this] { UpdateDateGroup(); });
  connect(fOnceDate, &QDateEdit::dateChanged, this, [this] { UpdateDateGroup(); });
  for (QRadioButton* r : {fEachHour, fOnceAt, fUserTime})
    connect(r, &QRadioButton::toggled, this, [this](bool iOn) {
      if (iOn) UpdateTimeGroup();
    });
  // textEdited fires for typing but not for setText, so the texts that UpdateTimeGroup writes do
  // not call it again. The hours field is left out because no other field mirrors it.
  for (QLineEdit* e : {fHourMinutes, fHourSeconds, fMinutes, fSeconds})
    connect(e, &QLineEdit::textEdited, this, [this] { UpdateTimeGroup(); });
  connect(fOnceTime, &QTimeEdit::timeChanged, this, [this] { UpdateTimeGroup(); });
  connect(fExpires, &QCheckBox::toggled, this, [this](bool iOn) {
    fExpirationDate->setEnabled(iOn);
    fExpirationTime->setEnabled(iOn);
  });
  UpdateDateGroup();
  UpdateTimeGroup();
}

TEditEventForm::TDateMode TEditEventForm::DateMode() const {
  return fEachDay->isChecked() ? dmEachDay : fEachWeekday->isChecked() ? dmWeekdays : fOnceOn->isChecked() ? dmOnce : dmUserDefined;
}

TEditEventForm::TTimeMode TEditEventForm::TimeMode() const {
  return fEachHour->isChecked() ? tmEachHour : fOnceAt->isChecked() ? tmOnce : tmUserDefined;
}

// Checking a button that is already checked emits no signal, so the update is called directly as
// well. A second run writes the same texts again and does no harm.
void TEditEventForm::SetDateMode(TDateMode iMode) {
  (iMode == dmEachDay ? fEachDay : iMode == dmWeekdays ? fEachWeekday : iMode == dmOnce ? fOnceOn : fUserDate)->setChecked(true);
  UpdateDateGroup();
}

void TEditEventForm::SetTimeMode(TTimeMode iMode) {
  (iMode == tmEachHour ? fEachHour : iMode == tmOnce ? fOnceAt : fUserTime)->setChecked(true);
  UpdateTimeGroup();
}

// The three pattern fields hold the values that SaveEvent stores, and the other modes are
// shortcuts that fill them in. Each update therefore enables the inputs of the current mode and
// rewrites the patterns from them.
void TEditEventForm::UpdateDateGroup() {
  if (fUpdating) return;
  const TDateMode mode = DateMode();
  for (QCheckBox* c : fWeekdays) c->setEnabled(mode == dmWeekdays);
  fOnceDate->setEnabled(mode == dmOnce);
  for (QLineEdit* e : {fDays, fMonths, fWeekdayPattern}) e->setEnabled(mode == dmUserDefined);
  switch (mode) {
    case dmEachDay:
      fDays->setText("1-31");
      fMonths->setText("1-12");
      fWeekdayPattern->setText("1-7");
      break;
    case dmWeekdays: {
      std::set<int> days;
      for (int d = 0; d < 7; ++d)
        if (fWeekdays[d]->isChecked()) days.insert(d + 1);
      fDays->setText("1-31");
      fMonths->setText("1-12");
      // Monday is 1 and Sunday is 7. Monday, Tuesday, Wednesday and Saturday give "1-3, 6", and no
      // ticked box gives an empty pattern.
      fWeekdayPattern->setText(QString::fromStdString(WriteEventPattern(days)));
      break;
    }
    // The pattern fields have no place for the year, so SaveEvent takes it from the date field.
    // The weekday is left open because the date alone fixes the day.
    case dmOnce:
      fDays->setText(QString::number(fOnceDate->date().day()));
      fMonths->setText(QString::number(fOnceDate->date().month()));
      fWeekdayPattern->setText("1-7");
      break;
    // The patterns stay as they are, so choosing this mode after another one starts from what that
    // mode had written.
    case dmUserDefined:
      break;
  }
}

// Minutes and seconds exist twice, in the row for each hour and in the pattern fields. The current
// mode decides which side is copied to the other, so switching modes carries the values over.
void TEditEventForm::UpdateTimeGroup() {
  if (fUpdating) return;
  const TTimeMode mode = TimeMode();
  for (QLineEdit* e : {fHourMinutes, fHourSeconds}) e->setEnabled(mode == tmEachHour);
  fOnceTime->setEnabled(mode == tmOnce);
  for (QLineEdit* e : {fHours, fMinutes, fSeconds}) e->setEnabled(mode == tmUserDefined);
  switch (mode) {
    case tmEachHour:
      fHours->setText("0-23");
      fMinutes->setText(fHourMinutes->text());
      fSeconds->setText(fHourSeconds->text());
      break;
    // 14:05:00 becomes the patterns "14", "5" and "0". The minute and second also go to the row
    // for each hour, where they show if that mode is chosen next.
    case tmOnce: {
      const QTime t = fOnceTime->time();
      fHours->setText(QString::number(t.hour()));
      fMinutes->setText(QString::number(t.minute()));
      fSeconds->setText(QString::number(t.second()));
      fHourMinutes->setText(fMinutes->text());
      fHourSeconds->setText(fSeconds->text());
      break;
    }
    case tmUserDefined:
      fHourMinutes->setText(fMinutes->text());
      fHourSeconds->setText(fSeconds->text());
      break;
  }
}

// Reads the patterns into sets, fills every field and then picks the simplest mode that describes
// the event. Writing the sets back normalizes the texts, so a stored "1,2,3" shows as "1-3". A
// null event leaves the fields untouched and makes SaveEvent do nothing.
void TEditEventForm::LoadEvent(const IEventListItemPtr& iEvent) {
  fItem = iEvent;
  if (!fItem) return;
  const std::set<int> days = ReadEventPattern(fItem->GetDay(), 1, 31);
  const std::set<int> months = ReadEventPattern(fItem->GetMonth(), 1, 12);
  const std::set<int> weekdays = ReadEventPattern(fItem->GetWeekday(), 1, 7);
  const std::set<int> hours = ReadEventPattern(fItem->GetHour(), 0, 23);
  const std::set<int> minutes = ReadEventPattern(fItem->GetMinute(), 0, 59);
  const std::set<int> seconds = ReadEventPattern(fItem->GetSecond(), 0, 59);
  // While this is set, the update methods return at once. Otherwise the signals of the check boxes
  // and date fields would overwrite the loaded patterns from a half filled form.
  fUpdating = true;
  fDescription->setText(QString::fromStdString(fItem->GetDescription()));
  fDays->setText(QString::fromStdString(WriteEventPattern(days)));
  fMonths->setText(QString::fromStdString(WriteEventPattern(months)));
  fWeekdayPattern->setText(QString::fromStdString(WriteEventPattern(weekdays)));
  for (int d = 0; d < 7; ++d) fWeekdays[d]->setChecked(weekdays.count(d + 1) > 0);
  // Both must be complete for the two shortcut modes that write "1-31" and "1-12" themselves. An
  // event limited to some months stays user defined even if it covers every day.
  const bool allDays = Complete(days, 1, 31), allMonths = Complete(months, 1, 12);
  // A single date that does not exist in the calendar stays user defined.
  const QDate once = days.size() == 1 && months.size() == 1 && fItem->GetYear() > 0
                         ? QDate(fItem->GetYear(), *months.begin(), *days.begin())
                         : QDate();
  TDateMode dateMode = dmUserDefined;
  // The order matters: a full set of weekdays also meets the next condition, so the more specific
  // test for each day comes first.
  if (allDays && allMonths && Complete(weekdays, 1, 7)) dateMode = dmEachDay;
  else if (allDays && allMonths) dateMode = dmWeekdays;
  else if (once.isValid()) dateMode = dmOnce;
  // Outside the single date mode the field is preset with the instance's current date, ready for a
  // switch to that mode.
  fOnceDate->setDate(once.isValid() ? once : DateOf(fInstance.FakeNow()));
  fHourMinutes->setText(QString::fromStdString(WriteEventPattern(minutes)));
  fHourSeconds->setText(QString::fromStdString(WriteEventPattern(seconds)));
  fHours->setText(QString::fromStdString(WriteEventPattern(hours)));
  fMinutes->setText(fHourMinutes->text());
  fSeconds->setText(fHourSeconds->text());
  TTimeMode timeMode = tmUserDefined;
  // Every hour wins over a single time. Hours 0-23 with minute "0,30" is the mode for each hour,
  // while hour 14, minute 5, second 0 is a single time, and hours 8-10 remain user defined.
  if (Complete(hours, 0, 23)) timeMode = tmEachHour;
  else if (hours.size() == 1 && minutes.size() == 1 && seconds.size() == 1) timeMode = tmOnce;
  // The first elements are read only in the single time mode, where each set is known to hold
  // exactly one value. They passed the range limits, so the time is valid.
  fOnceTime->setTime(timeMode == tmOnce ? QTime(*hours.begin(), *minutes.begin(), *seconds.begin())
                                        : TimeOf(fInstance.FakeNow()));
  // The flag has to be cleared before the modes are set, because SetDateMode and SetTimeMode rely
  // on the update methods to enable the right inputs.
  fUpdating = false;
  SetDateMode(dateMode);
  SetTimeMode(timeMode);

  fActions->Copy(fItem->GetActions());
  // The list was filled behind the view's back, so its model must be reconciled to show the copied
  // actions.
  fActionForm->TreeView()->ListModel()->Reconcile();

  const TDateTime expiration = fItem->GetExpiration();
  fExpires->setChecked(expiration > 0);
  const TDateTime shown = expiration > 0 ? expiration : fInstance.FakeNow();
  fExpirationDate->setDate(DateOf(shown));
  fExpirationTime->setTime(TimeOf(shown));
  // Set directly because the check box emits toggled only when its state changes. For an event
  // without expiration on a fresh dialog it would stay silent and leave both fields enabled.
  fExpirationDate->setEnabled(expiration > 0);
  fExpirationTime->setEnabled(expiration > 0);

  fAutomation->setChecked(fItem->GetRunInAutomation());
  fAssist->setChecked(fItem->GetRunInAssist());
  fOnAir->setChecked(fItem->GetRunOnAir());
  fOffAir->setChecked(fItem->GetRunOffAir());
  fNoLogging->setChecked(fItem->GetNoLogging());
  // Keeps the index within the box if the event names a playlist this instance does not have: with
  // two entries, a stored 5 selects index 1.
  fPlaylist->setCurrentIndex(std::clamp(fItem->GetPlaylist(), 0, fPlaylist->count() - 1));
}

// Stores the pattern texts as they stand in the fields. They are interpreted by ReadEventPattern
// when the event is loaded again.
void TEditEventForm::SaveEvent() {
  if (!fItem) return;
  // Groups the many setters into one update. EndUpdate must follow on every path, so the handler
  // below calls it before passing an exception on.
  fItem->BeginUpdate();
  try {
    // Zero means no fixed year. LoadEvent needs a year above zero to recognize a single date.
    fItem->SetYear(DateMode() == dmOnce ? fOnceDate->date().year() : 0);
    fItem->SetMonth(fMonths->text().toStdString());
    fItem->SetDay(fDays->text().toStdString());
    fItem->SetWeekday(fWeekdayPattern->text().toStdString());
    fItem->SetHour(fHours->text().toStdString());
    fItem->SetMinute(fMinutes->text().toStdString());
    fItem->SetSecond(fSeconds->text().toStdString());
    fItem->SetDescription(fDescription->text().toStdString());
    // Copies: the working list's actions never become the event's own.
    fItem->GetActions()->Copy(fActions);
    // Zero stands for no expiration, the value LoadEvent tests for.
    fItem->SetExpiration(fExpires->isChecked() ? DateTimeOf(fExpirationDate->date(), fExpirationTime->time()) : 0);
    fItem->SetRunInAutomation(fAutomation->isChecked());
    fItem->SetRunInAssist(fAssist->isChecked());
    fItem->SetRunOnAir(fOnAir->isChecked());
    fItem->SetRunOffAir(fOffAir->isChecked());
    fItem->SetPlaylist(std::max(fPlaylist->currentIndex(), 0));
    fItem->SetNoLogging(fNoLogging->isChecked());
  } catch (...) {
    fItem->EndUpdate();
    throw;
  }
  fItem->EndUpdate();
}

// Replaces the way editors are run from now on, for the whole process. An empty runner brings back
// the dialog's own exec.
void SetEventEditorRunner(TEventEditorRunner iRunner) { EventEditorRunner() = std::move(iRunner); }

// ---------------------------------------------------------------- the window

TEditEventListForm::TEditEventListForm(QWidget* iOwner, IInstanceData& iInstance, IEventListPtr iEventList)
    : QWidget(iOwner, Qt::Window),
      TBaseInstanceForm(iInstance, QtMessageLoop()),
      fEventList(std::move(iEventList)),
      fListView(new TEventListView(iInstance, this)),
      fPlacement(*this) {
  setWindowTitle(EventFormText("Event Scheduler"));
  resize(681, 421);
  auto* layout = new QVBoxLayout(this);
  auto* toolbar = new QToolBar(this);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  fAdd = toolbar->addAction(EventFormIcon("plus"), EventFormText("Add"), this, [this] { AddEvent(); });
  fDelete = toolbar->addAction(EventFormIcon("delete-property"), EventFormText("Delete"), this, [this] { DeleteSelected(); });
  fEdit = toolbar->addAction(EventFormIcon("edit-property"), EventFormText("Edit"), this, [this] { EditSelected(); });
  fRun = toolbar->addAction(EventFormIcon("settings"), EventFormText("Run"), this, [this] { RunSelected(); });
  toolbar->addSeparator();
  fImport = toolbar->addAction(EventFormIcon("opened-folder"), EventFormText("Import"), this, [this] { ImportEvents(); });
  fExport = toolbar->addAction(EventFormIcon("save"), EventFormText("Export"), this, [this] { ExportEvents(); });
  fDelete->setShortcut(QKeySequence::Delete);
  fEdit->setShortcut(Qt::Key_Return);
  for (QAction* a : {fDelete, fEdit}) a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  layout->addWidget(toolbar);
  layout->addWidget(fListView, 1);
  fListView->SetEventList(fEventList);
  connect(fListView, &QTreeView::doubleClicked, this, [this] { EditSelected(); });
  // Connected after SetEventList, which installs the selection model. This keeps the buttons in
  // step with the selection.
  if (fListView->selectionModel())
    connect(fListView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
  UpdateActions();
}

TEditEventListForm::~TEditEventListForm() {
  try {
    // A window that was never shown has not loaded its stored columns and position, so saving then
    // would overwrite them with defaults.
    if (auto config = Instance().GetConfig(); config && !fFirstShow) {
      SaveTreeHeaderSettings(*config, "preferences", "EditEventListColumns", *fListView->header(), "");
      SaveFormPosition(*config, "EditEventList", fPlacement);
    }
  } catch (const std::exception&) {
    // where the window was left is a convenience
  }
}

void TEditEventListForm::showEvent(QShowEvent* iEvent) {
  QWidget::showEvent(iEvent);
  // The stored layout is applied on the first show only. Later shows, for example after hiding the
  // window, keep what the user has arranged since.
  if (!fFirstShow) return;
  fFirstShow = false;
  if (auto config = Instance().GetConfig()) {
    LoadTreeHeaderSettings(*config, "preferences", "EditEventListColumns", *fListView->header(), "");
    RestoreFormPosition(*config, "EditEventList", fPlacement);
  }
}

void TEditEventListForm::UpdateActions() {
  const bool selected = !fListView->SelectedEvents().empty();
  fEdit->setEnabled(selected);
  fDelete->setEnabled(selected);
  fRun->setEnabled(selected);
}

// Returns whether the editor was accepted. With the built-in exec the event has already been
// written by then, because the OK handler saves before it accepts.
bool TEditEventListForm::RunEditor(const IEventListItemPtr& iEvent) {
  TEditEventForm form(this, Instance());
  form.LoadEvent(iEvent);
  if (const TEventEditorRunner& runner = EventEditorRunner()) return runner(form);
  return form.exec() == QDialog::Accepted;
}

void TEditEventListForm::AddEvent() {
  IEventListItemPtr event = CreateEventListItem(Instance());
  // The new event joins the list only after OK, so cancelling leaves the list unchanged and the
  // event is simply released.
  if (!RunEditor(event)) return;
  fEventList->Add(event);
  fListView->Reconcile();
}

void TEditEventListForm::EditSelected() {
  const std::vector<IEventListItemPtr> selected = fListView->SelectedEvents();
  if (selected.empty()) return;
  // Only the topmost selected event is edited, even if several are selected. The event is changed
  // in place, so the result is not needed here.
  RunEditor(selected.front());
  fListView->Reconcile();
}

void TEditEventListForm::DeleteSelected() {
  // The events are collected before the first removal. Rows shift while deleting, but the shared
  // pointers keep naming the right events.
  const std::vector<IEventListItemPtr> selected = fListView->SelectedEvents();
  if (selected.empty() || !ConfirmYesNo(Translate("Delete selected events?"))) return;
  for (const IEventListItemPtr& event : selected) fEventList->Remove(event);
  fListView->Reconcile();
  UpdateActions();
}

// Runs the topmost selected event by hand after a confirmation. The enabled state, the schedule
// and the scope settings are not consulted here.
void TEditEventListForm::RunSelected() {
  const std::vector<IEventListItemPtr> selected = fListView->SelectedEvents();
  if (selected.empty()) return;
  const IEventListItemPtr& event = selected.front();
  if (!ConfirmYesNo(TranslateFmt("Run event '%s'?", {event->GetDescription()}), true)) return;
  try {
    // On the action thread: the window never waits for what the actions do.
    event->GetActions()->ExecuteAsync(event->GetPlaylist(), 0);
  } catch (const std::exception& e) {
    ShowConfigError(TranslateFmt("Error executing event: %s", {e.what()}));
  }
}

void TEditEventListForm::ImportEvents() {
  TFileDialogRequest request;
  request.Title = Translate("Load Event List");
  request.Filter = kEventListFilter;
  request.Folder = GetDefaultDirectory(Instance().GetConfig(), ddSchedulerLoadList, "");
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (!answer.Accepted || answer.Files.empty()) return;
  try {
    fEventList->LoadFromFile(answer.Files.front());
  } catch (const std::exception& e) {
    ShowConfigError(TranslateFmt("Error loading event list: %s", {e.what()}));
  }
  // Runs after a failed load as well, so the view shows whatever the list holds by then.
  fListView->Reconcile();
}

void TEditEventListForm::ExportEvents() {
  TFileDialogRequest request;
  request.Save = true;
  request.Title = Translate("Save Event List");
  request.Filter = kEventListFilter;
  request.DefaultExtension = "ske";
  request.Folder = GetDefaultDirectory(Instance().GetConfig(), ddSchedulerSaveList, "");
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (!answer.Accepted || answer.Files.empty()) return;
  try {
    fEventList->SaveToFile(answer.Files.front());
  } catch (const std::exception& e) {
    ShowConfigError(TranslateFmt("Error writing event list: %s", {e.what()}));
  }
}

void ShowEventSchedulerDialog(QWidget* iParent, IInstanceData& iInstance, IPlayoutEngine& iEngine,
                              const std::function<int(QDialog&)>& iRun) {
  IEventListPtr events = iEngine.GetEventList();
  // Without an event list there is nothing to edit, and no dialog appears.
  if (!events) return;
  QDialog dialog(iParent);
  dialog.setWindowTitle(EventFormText("Event Scheduler"));
  auto* layout = new QVBoxLayout(&dialog);
  layout->setContentsMargins(0, 0, 0, 6);
  // The dialog owns the window as a child, so it is destroyed with the dialog at the end of this
  // function, which is when its columns are stored.
  auto* list = new TEditEventListForm(&dialog, iInstance, events);
  // The scheduler's window sits inside the dialog here.
  list->setWindowFlags(Qt::Widget);
  layout->addWidget(list, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  buttons->button(QDialogButtonBox::Close)->setText(EventFormText("Close"));
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.resize(760, 440);
  // A caller can supply its own way of running the dialog. Its result is ignored, as changes go
  // straight into the engine's list and closing has nothing to confirm or discard.
  if (iRun)
    iRun(dialog);
  else
    dialog.exec();
  // Saves after every run, however the dialog was closed and whether or not anything changed. A
  // failure is only logged, and the changes remain in the engine's list in memory.
  if (!iEngine.SaveEventList())
    if (auto log = iInstance.GetSystemLog()) log->Log(lcWarning, "The event list could not be saved");
}

}  // namespace skarvel
