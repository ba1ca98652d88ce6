/*
 * Builds one input control per standard attribute and a two-column grid for the rest, and converts
 * between these widgets and a list of name=value strings. The constructor merges the definitions
 * and BuildControls fills fAttributes; the Kind stored there decides how SetValue and GetValue
 * cast EditControl, so the three switches have to stay in step. SetValues clears the form, then
 * sends a line to the control of that name or to the grid, and GetValues reads both back. A track
 * search runs asynchronously: Search starts it, DoProcessMessage matches the reply by number,
 * SearchDone writes the chosen ID, and fSearchIndex marks it as running.
 */
#include "GUI/Item/AttributeEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>
#include <set>

#include "Classes/core/Clock.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "GUI/Config/RemoteConfigForms.h"
#include "GUI/DB/DBItemPickers.h"
#include "GUI/Item/SmallDialogs.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

// Captions go through the translation; AttributeString below takes the text as it stands, which
// names and values of attributes need because they are data.
QString AttributeText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }
QString AttributeString(const std::string& iText) { return QString::fromStdString(iText); }
std::string AttributeStd(const QString& iText) { return iText.toStdString(); }

// A season box has the empty choice in row 0 and the seasons in rows 1 to 8, so the row number is
// the stored value.
constexpr int kSeasonCount = 8;
constexpr const char* kAttributesSection = "EditAttributesForm";

void TellUser(const std::string& iText, TMessageBoxIcon iIcon) { ShowOKMessage(iText, iIcon); }

QDate ToQDate(TDateTime iValue) {
  const TDateTimeParts parts = DecodeDateTime(iValue);
  return QDate(parts.Year, parts.Month, parts.Day);
}

// Encodes the date at midnight, so that the day fraction from FromQTime can be added to it, as
// GetValue does for the date and time kind.
TDateTime FromQDate(const QDate& iDate) {
  TDateTimeParts parts;
  parts.Year = iDate.year();
  parts.Month = iDate.month();
  parts.Day = iDate.day();
  parts.Hour = parts.Minute = parts.Second = parts.MilliSecond = 0;
  TDateTime value = 0;
  TryEncodeDateTime(parts, value);
  return value;
}

// The part after the point is the share of the day gone by: 0.75 * 86400 = 64800 s, which is
// 18:00:00. std::floor keeps the share positive below zero too (-0.25 gives 0.75). The modulo
// catches a share that rounds up to a full day: 86399.9 s becomes 86400 and so 00:00:00, where
// QTime would be invalid.
QTime ToQTime(TDateTime iValue) {
  const double fraction = iValue - std::floor(iValue);
  const int seconds = static_cast<int>(std::lround(fraction * 86400.0)) % 86400;
  return QTime::fromMSecsSinceStartOfDay(seconds * 1000);
}

// The first division is an integer one and drops the milliseconds; 64800500 ms become 64800 s and
// then 0.75 of a day.
TDateTime FromQTime(const QTime& iTime) { return iTime.msecsSinceStartOfDay() / 1000 / 86400.0; }

// Takes the word in the current language, the English one, both in either letter case, and "1".
// Other texts, the empty one included, count as unchecked.
bool IsCheckedText(const std::string& iValue) {
  const std::string lower = LowerCaseUTF8(iValue);
  return lower == LowerCaseUTF8(Translate("yes")) || lower == "yes" || iValue == "1";
}

}  // namespace

// Pop, Hip Hop and 12" become Pop;"Hip Hop";"12""" here. An empty list gives an empty string, so
// an attribute with nothing checked has no value.
std::string JoinMultiCheckValue(const std::vector<std::string>& iEntries) {
  std::string result;
  for (size_t i = 0; i < iEntries.size(); ++i) {
    if (i > 0) result += ';';
    const std::string& entry = iEntries[i];
    if (entry.find_first_of(" ;\"") == std::string::npos) {
      result += entry;
      continue;
    }
    result += '"';
    for (char c : entry) {
      // A quote inside an entry is written twice, so that the reader can tell it from the closing
      // one.
      if (c == '"') result += '"';
      result += c;
    }
    result += '"';
  }
  return result;
}

// Walks the text once with a quoted flag: inside quotes ";" is plain text, outside it ends the
// entry. So a;"b;c" gives a and b;c. Blanks are not trimmed, and a quote that is never closed
// takes the rest of the text into its entry.
std::vector<std::string> SplitMultiCheckValue(const std::string& iValue) {
  std::vector<std::string> entries;
  std::string current;
  bool quoted = false, any = false;
  for (size_t i = 0; i < iValue.size(); ++i) {
    const char c = iValue[i];
    any = true;
    if (quoted) {
      // Two quotes in a row inside a quoted entry stand for one; the second is skipped here, or it
      // would be taken for the closing quote.
      if (c == '"' && i + 1 < iValue.size() && iValue[i + 1] == '"') {
        current += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        current += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ';') {
      entries.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  // The last entry has no ";" behind it and is still in current; an empty text has no entry at
  // all.
  if (any) entries.push_back(current);
  // Empty entries select nothing.
  std::erase_if(entries, [](const std::string& e) { return e.empty(); });
  return entries;
}

// Wraps the ready list of names in a reader, so that both ways of construction share the one body
// below.
TEditAttributesForm::TEditAttributesForm(QWidget* iOwner, IInstanceData& iInstance,
                                         const IStandardAttributeListPtr& iStandardAttributes,
                                         const IStandardAttributeListPtr& iDatabaseAttributes,
                                         std::vector<std::string> iSeasonNames)
    : TEditAttributesForm(iOwner, iInstance, iStandardAttributes, iDatabaseAttributes,
                          [names = std::move(iSeasonNames)] { return names; }) {}

// BuildControls comes last: it fills fPanel, empties fGrid through Clear and may call
// fReadSeasonNames, so these have to be in place by then.
TEditAttributesForm::TEditAttributesForm(QWidget* iOwner, IInstanceData& iInstance,
                                         const IStandardAttributeListPtr& iStandardAttributes,
                                         const IStandardAttributeListPtr& iDatabaseAttributes,
                                         TSeasonNameReader iReadSeasonNames)
    : QDialog(iOwner), TBaseInstanceForm(iInstance, QtMessageLoop()), fReadSeasonNames(std::move(iReadSeasonNames)) {
  setWindowTitle(AttributeText("Edit Attributes"));
  resize(718, 453);
  auto* layout = new QVBoxLayout(this);
  fSplitter = new QSplitter(Qt::Horizontal, this);
  layout->addWidget(fSplitter, 1);

  fStandardGroup = new QGroupBox(AttributeText("Standard Attributes"), fSplitter);
  auto* standardLayout = new QVBoxLayout(fStandardGroup);
  auto* scroll = new QScrollArea(fStandardGroup);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  fPanel = new QWidget(scroll);
  scroll->setWidget(fPanel);
  standardLayout->addWidget(scroll);

  auto* otherGroup = new QGroupBox(AttributeText("Other Attributes"), fSplitter);
  auto* otherLayout = new QVBoxLayout(otherGroup);
  fGrid = new QTableWidget(0, 2, otherGroup);
  fGrid->setHorizontalHeaderLabels({AttributeText("Name"), AttributeText("Value")});
  fGrid->horizontalHeader()->resizeSection(0, 150);
  fGrid->horizontalHeader()->setStretchLastSection(true);
  fGrid->verticalHeader()->hide();
  fGrid->setTabKeyNavigation(true);
  otherLayout->addWidget(fGrid, 1);
  auto* gridButtons = new QHBoxLayout();
  auto* add = new QPushButton(AttributeText("Add"), otherGroup);
  auto* remove = new QPushButton(AttributeText("Remove"), otherGroup);
  gridButtons->addWidget(add);
  gridButtons->addWidget(remove);
  gridButtons->addStretch(1);
  otherLayout->addLayout(gridButtons);
  connect(add, &QPushButton::clicked, this, [this] { AddGridRow(); });
  connect(remove, &QPushButton::clicked, this, [this] {
    if (fGrid->currentRow() >= 0) fGrid->removeRow(fGrid->currentRow());
  });

  fSplitter->addWidget(fStandardGroup);
  fSplitter->addWidget(otherGroup);
  fSplitter->setStretchFactor(1, 1);
  int panelWidth = 400;
  if (auto config = Instance().GetConfig())
    panelWidth = config->ReadInteger("preferences", kAttributesSection, "PanelWidth", 400);
  // The grid side gets what is left of the 718 pixels, but at least 200: a saved width of 600
  // would leave 118, which is raised to 200.
  fSplitter->setSizes({panelWidth, std::max(200, 718 - panelWidth)});

  fButtonsPanel = new QWidget(this);
  auto* buttons = new QHBoxLayout(fButtonsPanel);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addStretch(1);
  auto* ok = new QPushButton(AttributeText("OK"), fButtonsPanel);
  ok->setDefault(true);
  auto* cancel = new QPushButton(AttributeText("Cancel"), fButtonsPanel);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addWidget(fButtonsPanel);
  // OK closes the dialog as accepted and writes nothing back; the caller fetches the result with
  // GetValues.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // The database's own definitions join behind the instance's, unless a name
  // (letter case ignored) is taken already.
  auto combined = CreateInstanceObject<TStandardAttributeList>(iInstance, true);
  if (iStandardAttributes) combined->Merge(iStandardAttributes);
  if (iDatabaseAttributes) combined->Merge(iDatabaseAttributes);
  BuildControls(combined);
}

// The splitter can still be asked for its sizes here, because Qt deletes child widgets after this
// body has run.
TEditAttributesForm::~TEditAttributesForm() {
  if (auto config = Instance().GetConfig())
    if (!fSplitter->sizes().isEmpty())
      config->WriteInteger("preferences", kAttributesSection, "PanelWidth", fSplitter->sizes().front());
}

// Attribute i sits in grid row i and in fAttributes[i]. The list is filled here and not changed in
// length or order afterwards, which is why the callbacks can hold an index. Without definitions
// the panel shows a text instead and fAttributes stays empty.
void TEditAttributesForm::BuildControls(const IStandardAttributeListPtr& iAttributes) {
  auto* grid = new QGridLayout(fPanel);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setVerticalSpacing(8);
  grid->setColumnStretch(1, 1);
  const int count = iAttributes ? iAttributes->GetCount() : 0;
  if (count == 0) {
    fEmptyText = new QLabel(AttributeText("No standard attributes have been defined in the configuration."), fPanel);
    fEmptyText->setWordWrap(true);
    fEmptyText->setAlignment(Qt::AlignCenter);
    grid->addWidget(fEmptyText, 0, 0, 1, 2);
    return;
  }
  fAttributes.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    IStandardAttributePtr definition = iAttributes->GetItem(i);
    TAttributeInfo info;
    info.Name = definition->GetName();
    info.Kind = definition->GetKind();
    if (IStringsPtr values = definition->GetValues())
      for (int v = 0; v < values->GetCount(); ++v) info.Values.push_back(values->GetItem(v));
    info.NameLabel = new QLabel(AttributeString(info.Name + ":"), fPanel);
    // A kind with several controls puts them into a row widget, which then goes into the grid in
    // place of EditControl.
    QWidget* row = nullptr;
    switch (info.Kind) {
      case akSingleLine:
      // A database item starts as a plain text field; SetDBAccess later adds the picker to it.
      case akDatabaseItem:
        info.EditControl = new QLineEdit(fPanel);
        break;
      case akDropDown:
      case akDropDownList: {
        auto* box = new QComboBox(fPanel);
        box->setEditable(info.Kind == akDropDown);
        box->setMaxVisibleItems(24);
        // The fixed list has an empty first row so that "no value" can be chosen; its options
        // start at row 1.
        if (info.Kind == akDropDownList) box->addItem(QString());
        for (const auto& value : info.Values) box->addItem(AttributeString(value));
        // Qt selects the first option added to an empty box; without this line that option would
        // stand in the field as if it had been entered.
        if (info.Kind == akDropDown) box->setCurrentIndex(-1);
        info.EditControl = box;
        break;
      }
      case akMultiLine: {
        auto* memo = new QPlainTextEdit(fPanel);
        memo->setFixedHeight(100);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        info.EditControl = memo;
        break;
      }
      case akCheck:
        // Both pointers name the same widget: the layout places EditControl, while SetValue and
        // GetValue work through Check.
        info.EditControl = info.Check = new QCheckBox(fPanel);
        break;
      case akMultiCheck: {
        auto* list = new QListWidget(fPanel);
        list->setFixedHeight(100);
        for (const auto& value : info.Values) {
          auto* entry = new QListWidgetItem(AttributeString(value), list);
          entry->setFlags(entry->flags() | Qt::ItemIsUserCheckable);
          entry->setCheckState(Qt::Unchecked);
        }
        info.EditControl = list;
        break;
      }
      case akDate:
      case akTime:
      case akDateTime: {
        row = new QWidget(fPanel);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        info.Check = new QCheckBox(row);
        rowLayout->addWidget(info.Check);
        if (info.Kind != akTime) {
          auto* date = new QDateEdit(row);
          date->setCalendarPopup(true);
          date->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
          rowLayout->addWidget(date, info.Kind == akDate ? 1 : 0);
          info.EditControl = date;
        }
        if (info.Kind != akDate) {
          auto* time = new QTimeEdit(row);
          time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
          time->setMinimumWidth(80);
          rowLayout->addWidget(time);
          // A pure time has its time field in EditControl. With a date as well, EditControl is the
          // date and the time goes into TimeEdit.
          if (info.Kind == akTime)
            info.EditControl = time;
          else
            info.TimeEdit = time;
        }
        if (info.Kind != akDate) rowLayout->addStretch(1);
        break;
      }
      case akITunesTrackID: {
        row = new QWidget(fPanel);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* edit = new QLineEdit(row);
        edit->setMinimumWidth(100);
        info.Button = new QPushButton(AttributeText("Search..."), row);
        // There is nothing to search for until SetItem brings an item.
        info.Button->setEnabled(false);
        rowLayout->addWidget(edit, 1);
        rowLayout->addWidget(info.Button);
        info.EditControl = edit;
        // The position this attribute gets from push_back at the end of the loop. The handler
        // keeps the index because info is a local that is copied into the list.
        const size_t index = fAttributes.size();
        connect(info.Button, &QPushButton::clicked, this, [this, index] { Search(index); });
        break;
      }
      case akSeason: {
        // The names are read once, for the first season attribute.
        if (fReadSeasonNames) {
          fSeasonNames = fReadSeasonNames();
          // Dropping the reader marks the names as read, even when it returned an empty list, and
          // frees what it captured.
          fReadSeasonNames = nullptr;
        }
        auto* box = new QComboBox(fPanel);
        box->addItem(QString());
        for (int s = 1; s <= kSeasonCount; ++s) {
          // A missing or empty name falls back to a numbered one: with the single name "Winter"
          // row 1 shows it and row 2 shows "Season 2" in the user's language.
          const size_t at = static_cast<size_t>(s - 1);
          const std::string name = at < fSeasonNames.size() && !fSeasonNames[at].empty()
                                       ? fSeasonNames[at]
                                       : TranslateFmt("Season %d", {std::to_string(s)});
          box->addItem(AttributeString(name));
        }
        info.EditControl = box;
        break;
      }
    }
    grid->addWidget(info.NameLabel, i, 0, Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(row ? row : info.EditControl, i, 1);
    fAttributes.push_back(info);
  }
  // The empty row below the last attribute takes the spare height, so the controls stay together
  // at the top.
  grid->setRowStretch(count, 1);
  // Brings the new controls into their empty state; a date field, for one, then shows today
  // instead of Qt's default date.
  Clear();
}

// Compares with letter case, as SetValues does. A name that lives in the grid, or nowhere, gives
// nullptr.
const TAttributeInfo* TEditAttributesForm::FindAttribute(const std::string& iName) const {
  for (const auto& info : fAttributes)
    if (info.Name == iName) return &info;
  return nullptr;
}

// Takes the first access it gets; later calls and nullptr change nothing. fDBAccess has to be set
// before the loop, since SetValue looks at it to treat the text typed so far as an item ID and not
// as plain text.
void TEditAttributesForm::SetDBAccess(const std::shared_ptr<TDBAccess>& iAccess) {
  if (fDBAccess || !iAccess) return;
  fDBAccess = iAccess;
  for (size_t i = 0; i < fAttributes.size(); ++i) {
    TAttributeInfo& info = fAttributes[i];
    if (info.Kind != akDatabaseItem) continue;
    auto* edit = static_cast<QLineEdit*>(info.EditControl);
    // Saved before the field is turned into a picker and put back through SetValue below.
    const std::string typed = AttributeStd(edit->text());
    PrepareDBItemEdit(*edit, [this, i] { SelectDatabaseItem(i); }, [this, i] { ClearDatabaseItem(i); });
    SetValue(info, typed);
  }
}

// The checks are needed because the method is public and the index may be that of another kind. An
// exception from the picker is shown to the user here, since it must not pass through Qt's event
// handling.
void TEditAttributesForm::SelectDatabaseItem(size_t iIndex) {
  if (!fDBAccess || iIndex >= fAttributes.size() || fAttributes[iIndex].Kind != akDatabaseItem) return;
  TAttributeInfo& info = fAttributes[iIndex];
  try {
    // TempValue goes along with the field because GetValue takes the ID from there and not from
    // the text shown.
    SelectDBItemForEdit(this, fDBAccess, *static_cast<QLineEdit*>(info.EditControl), info.TempValue);
  } catch (const std::exception& e) {
    TellUser(e.what(), mbiError);
  }
}

void TEditAttributesForm::ClearDatabaseItem(size_t iIndex) {
  if (!fDBAccess || iIndex >= fAttributes.size() || fAttributes[iIndex].Kind != akDatabaseItem) return;
  TAttributeInfo& info = fAttributes[iIndex];
  ClearDBItemEdit(*fDBAccess, *static_cast<QLineEdit*>(info.EditControl), info.TempValue);
}

// Empties the values alone; the item, the database access and a running search stay as they are.
void TEditAttributesForm::Clear() {
  fGrid->setRowCount(0);
  for (auto& info : fAttributes) SetValue(info, "");
}

void TEditAttributesForm::AddGridRow() {
  fGrid->setCurrentCell(AddNameValueRow(*fGrid), 0);
}

// A nullptr list leaves the form cleared. When a name occurs twice, a standard attribute keeps the
// last value, while the grid gets a row for each.
void TEditAttributesForm::SetValues(const IStringsPtr& iValues) {
  Clear();
  if (!iValues) return;
  for (int i = 0; i < iValues->GetCount(); ++i) {
    const std::string name = iValues->GetName(i);
    const std::string value = iValues->GetValueFromIndex(i);
    auto it = std::find_if(fAttributes.begin(), fAttributes.end(), [&](const TAttributeInfo& a) { return a.Name == name; });
    if (it != fAttributes.end()) {
      SetValue(*it, value);
      continue;
    }
    const int row = fGrid->rowCount();
    fGrid->insertRow(row);
    fGrid->setItem(row, 0, new QTableWidgetItem(AttributeString(name)));
    fGrid->setItem(row, 1, new QTableWidgetItem(AttributeString(value)));
  }
}

IStringsPtr TEditAttributesForm::GetValues() const {
  IStringsPtr result = TStringsAdapter::Create();
  // Set before the first value goes in, so that names differing in letter case alone do not end up
  // on one line.
  result->SetCaseSensitive(true);
  for (const auto& info : fAttributes) result->SetValue(info.Name, GetValue(info));
  for (int row = 0; row < fGrid->rowCount(); ++row) {
    const QTableWidgetItem* name = fGrid->item(row, 0);
    const QTableWidgetItem* value = fGrid->item(row, 1);
    // A cell without an item gives nullptr, hence the checks here and below. Names are trimmed,
    // values are not, and a row without a name is skipped.
    const std::string key = name ? AttributeStd(name->text().trimmed()) : std::string();
    if (key.empty()) continue;
    result->SetValue(key, value ? AttributeStd(value->text()) : std::string());
  }
  return result;
}

// An empty text puts a control into its cleared state. The casts rely on BuildControls having made
// the widget that belongs to the Kind.
void TEditAttributesForm::SetValue(TAttributeInfo& iInfo, const std::string& iValue) {
  const QString text = AttributeString(iValue);
  switch (iInfo.Kind) {
    case akDatabaseItem:
      // With an access the field shows more than the ID, so the ID itself is kept in TempValue.
      // Without one the field is handled like a single line.
      if (fDBAccess) {
        iInfo.TempValue = iValue;
        ShowDBItemInEdit(*fDBAccess, *static_cast<QLineEdit*>(iInfo.EditControl), iValue);
        break;
      }
      [[fallthrough]];
    case akSingleLine:
    case akITunesTrackID:
      static_cast<QLineEdit*>(iInfo.EditControl)->setText(text);
      break;
    case akDropDown: {
      auto* box = static_cast<QComboBox*>(iInfo.EditControl);
      // The index comes first, because changing it also changes the text. findText gives -1 for a
      // text that is no option, and setEditText then still shows it.
      box->setCurrentIndex(box->findText(text, Qt::MatchExactly));
      box->setEditText(text);
      break;
    }
    case akDropDownList: {
      auto* box = static_cast<QComboBox*>(iInfo.EditControl);
      // A value that is no option selects no row (the empty one).
      const int row = iValue.empty() ? 0 : box->findText(text, Qt::MatchExactly);
      box->setCurrentIndex(row > 0 ? row : 0);
      break;
    }
    case akMultiLine:
      static_cast<QPlainTextEdit*>(iInfo.EditControl)->setPlainText(text);
      break;
    case akCheck:
      iInfo.Check->setChecked(IsCheckedText(iValue));
      break;
    case akMultiCheck: {
      auto* list = static_cast<QListWidget*>(iInfo.EditControl);
      for (int r = 0; r < list->count(); ++r) list->item(r)->setCheckState(Qt::Unchecked);
      for (const auto& entry : SplitMultiCheckValue(iValue)) {
        const QString entryText = AttributeString(entry);
        QListWidgetItem* found = nullptr;
        for (int r = 0; r < list->count() && !found; ++r)
          if (list->item(r)->text() == entryText) found = list->item(r);
        // A stored entry that is no option is added as a row, so that saving does not lose it. The
        // row stays in the list, unchecked, when the next value is set.
        if (!found) {
          found = new QListWidgetItem(entryText, list);
          found->setFlags(found->flags() | Qt::ItemIsUserCheckable);
        }
        found->setCheckState(Qt::Checked);
      }
      break;
    }
    case akDate: {
      TDateTime date = 0;
      // A text that is no date leaves the box unchecked and shows today, so GetValue returns
      // nothing for it.
      const bool valid = !iValue.empty() && TryISO8601ToDate(iValue, date);
      iInfo.Check->setChecked(valid);
      static_cast<QDateEdit*>(iInfo.EditControl)->setDate(ToQDate(valid ? date : Now()));
      break;
    }
    case akTime: {
      TDateTime time = 0;
      // Any text checks the box here: one that cannot be read shows the current time, and an empty
      // one shows 00:00:00 with the box unchecked.
      if (!iValue.empty() && !TryISO8601ToTime(iValue, time)) time = Now();
      iInfo.Check->setChecked(!iValue.empty());
      static_cast<QTimeEdit*>(iInfo.EditControl)->setTime(ToQTime(time));
      break;
    }
    case akDateTime: {
      TDateTime value = Now();
      if (!iValue.empty()) value = ISO8601ToDateTime(iValue, Now());
      iInfo.Check->setChecked(!iValue.empty());
      static_cast<QDateEdit*>(iInfo.EditControl)->setDate(ToQDate(value));
      // Without a value the fields show today at midnight, ready for the user to check the box.
      iInfo.TimeEdit->setTime(iValue.empty() ? QTime(0, 0) : ToQTime(value));
      break;
    }
    case akSeason: {
      int season = 0;
      try {
        season = iValue.empty() ? 0 : std::stoi(iValue);
      } catch (const std::exception&) {
        season = 0;
      }
      auto* box = static_cast<QComboBox*>(iInfo.EditControl);
      // std::stoi reads "3x" and "03" as 3 too. Comparing with the number's own text lets "3"
      // through and sends the others, like numbers outside 1 to 8, to the empty row.
      box->setCurrentIndex(season >= 1 && season <= kSeasonCount && iValue == std::to_string(season) ? season : 0);
      break;
    }
  }
}

// The reverse of SetValue. A control that is unset gives an empty string, which GetValues leaves
// out of its list.
std::string TEditAttributesForm::GetValue(const TAttributeInfo& iInfo) const {
  switch (iInfo.Kind) {
    case akDatabaseItem:
      if (fDBAccess) return iInfo.TempValue;
      [[fallthrough]];
    case akSingleLine:
    case akITunesTrackID:
      return AttributeStd(static_cast<QLineEdit*>(iInfo.EditControl)->text());
    case akDropDown:
      return AttributeStd(static_cast<QComboBox*>(iInfo.EditControl)->currentText());
    case akDropDownList: {
      auto* box = static_cast<QComboBox*>(iInfo.EditControl);
      // Row 0 is the empty choice and -1 means no row, so a value starts at row 1.
      return box->currentIndex() > 0 ? AttributeStd(box->currentText()) : std::string();
    }
    case akMultiLine:
      return AttributeStd(static_cast<QPlainTextEdit*>(iInfo.EditControl)->toPlainText());
    case akCheck:
      // The word is stored in the user's language, and IsCheckedText reads it back. Unchecked
      // gives no value rather than a "no".
      return iInfo.Check->isChecked() ? Translate("yes") : std::string();
    case akMultiCheck: {
      auto* list = static_cast<QListWidget*>(iInfo.EditControl);
      std::vector<std::string> checked;
      for (int r = 0; r < list->count(); ++r)
        if (list->item(r)->checkState() == Qt::Checked) checked.push_back(AttributeStd(list->item(r)->text()));
      return JoinMultiCheckValue(checked);
    }
    case akDate:
      return iInfo.Check->isChecked()
                 ? DateToISO8601(FromQDate(static_cast<QDateEdit*>(iInfo.EditControl)->date()), false)
                 : std::string();
    case akTime:
      // Midnight is a time like any other once the box is checked.
      return iInfo.Check->isChecked()
                 ? TimeToISO8601(FromQTime(static_cast<QTimeEdit*>(iInfo.EditControl)->time()), false)
                 : std::string();
    case akDateTime:
      // The date counts whole days and the time is a share of one, so the two add up: day 45000
      // and 18:00 give 45000.75.
      return iInfo.Check->isChecked()
                 ? DateTimeToISO8601(FromQDate(static_cast<QDateEdit*>(iInfo.EditControl)->date()) +
                                         FromQTime(iInfo.TimeEdit->time()),
                                     false, false)
                 : std::string();
    case akSeason: {
      const int row = static_cast<QComboBox*>(iInfo.EditControl)->currentIndex();
      return row >= 1 ? std::to_string(row) : std::string();
    }
  }
  return {};
}

// SearchDone calls this with the same item to enable the buttons again. While a search runs they
// stay disabled, whichever item comes in.
void TEditAttributesForm::SetItem(const IPlaylistItemPtr& iItem) {
  fItem = iItem;
  for (auto& info : fAttributes)
    if (info.Button) info.Button->setEnabled(iItem != nullptr && fSearchIndex < 0);
}

// Runs one search at a time, as fSearchIndex holds a single target; that is why the buttons of all
// track ID attributes are disabled and not just the one pressed.
void TEditAttributesForm::Search(size_t iIndex) {
  if (!fItem || iIndex >= fAttributes.size() || !fAttributes[iIndex].Button || fSearchIndex >= 0) return;
  fSearchIndex = static_cast<int>(iIndex);
  // A new number for each search lets DoProcessMessage tell its reply from a late one to an
  // earlier search.
  ++fSearchRequest;
  for (auto& info : fAttributes)
    if (info.Button) info.Button->setEnabled(false);
  setCursor(Qt::BusyCursor);
  const std::string url = TrackSearchURL(TrackSearchBaseURL(Instance()), fItem->GetArtist(), fItem->GetTitle());
  StartTrackSearch(Instance(), url, fSearchTimeout, GetMessageHandle(), fSearchRequest);
}

void TEditAttributesForm::DoProcessMessage(const TMessageRec& iMessage) {
  inherited::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_SEARCH_DONE) return;
  auto reply = std::dynamic_pointer_cast<ITrackSearchReply>(iMessage.ExtData);
  // The number rejects a reply to another search, and the index one that arrives when none is
  // running.
  if (!reply || reply->RequestID() != fSearchRequest || fSearchIndex < 0) return;
  SearchDone(reply->Result());
}

void TEditAttributesForm::SearchDone(const TTrackSearchResult& iResult) {
  const size_t index = static_cast<size_t>(fSearchIndex);
  // Reset before SetItem, which enables the buttons only while no search runs; the early returns
  // below then leave the form ready for the next search.
  fSearchIndex = -1;
  unsetCursor();
  SetItem(fItem);
  if (iResult.Failed) {
    TellUser(iResult.Error, mbiError);
    return;
  }
  if (iResult.InvalidReply) {
    TellUser(TranslateFmt("Invalid reply: %s", {iResult.Error}), mbiError);
    return;
  }
  if (iResult.Choices.empty()) {
    TellUser(Translate("No matches found."), mbiInformation);
    return;
  }
  // The captions keep the order of Choices, so the row chosen in the dialog is also the index of
  // the track.
  std::vector<std::string> captions;
  for (const auto& choice : iResult.Choices) captions.push_back(choice.Caption);
  int chosen = -1;
  if (!ShowSelectSingleItemDialog(this, Translate("Select Item"), captions, chosen, 0)) return;
  if (chosen < 0 || chosen >= static_cast<int>(iResult.Choices.size())) return;
  static_cast<QLineEdit*>(fAttributes[index].EditControl)
      ->setText(AttributeString(iResult.Choices[static_cast<size_t>(chosen)].TrackID));
}

}  // namespace skarvel
