/*
 * Shows system log entries in a filterable, searchable list, either following the running log or
 * reading an archived file. The table model keeps each entry with a lower-cased copy of its text
 * and a match mark; the base form puts a tree view on it and turns key, menu and button events
 * into model calls. The view, not the model, holds which rows are hidden, so a form sets that
 * again after new rows, a filter change or a trim. Entries have to arrive in ascending sequence
 * number, because trimming and the check for repeated messages both depend on that order.
 */
#include "GUI/Framework/SystemLogViewer.h"

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <fstream>

#include "Classes/core/Variant.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/messages/Messages.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/objects/PersistentStorage.h"
#include "GUI/Framework/GUITools.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Framework/WindowPlacement.h"
#include "Instance/services/SystemLog.h"

namespace skarvel {

namespace {

// Lower-cases through QString so that letters outside ASCII fold too; a byte-wise conversion would
// leave them as they are in UTF-8. Both the stored lines and the search words go through here,
// which makes the comparison ignore case.
std::string SystemLogLower(const std::string& iText) {
  return QString::fromStdString(iText).toLower().toStdString();
}

}  // namespace

TSystemLogViewModel::TSystemLogViewModel(QObject* iParent)
    : QAbstractTableModel(iParent),
      fFilter(TEnumSet<TLogCategories>::AllValues() - TLogCategories{lcDebug}),
      fIcons(TSVGCache::Instance().CreateEnumImageList<TLogCategory>(16, "systemlog")) {}

// The table is flat: a valid parent means a view asks for the children of a row, and there are
// none.
int TSystemLogViewModel::rowCount(const QModelIndex& iParent) const {
  return iParent.isValid() ? 0 : static_cast<int>(fRows.size());
}

int TSystemLogViewModel::columnCount(const QModelIndex& iParent) const { return iParent.isValid() ? 0 : COLUMN_COUNT; }

// Cells are not stored: each request formats the entry anew and takes the part at the column's
// position between tabs. The formatter's field order therefore has to agree with the captions in
// headerData.
QVariant TSystemLogViewModel::data(const QModelIndex& iIndex, int iRole) const {
  if (!iIndex.isValid() || iIndex.row() >= int(fRows.size())) return {};
  const TRow& row = fRows[iIndex.row()];
  if (iRole == Qt::BackgroundRole) return row.Match ? QVariant(QColor(241, 196, 15)) : QVariant();
  if (iRole == Qt::DecorationRole && iIndex.column() == 0) return fIcons[row.Entry.LogLevel];
  if (iRole != Qt::DisplayRole) return {};
  const std::vector<std::string> parts = SplitAt(FormatSystemLogEntry(row.Entry), '\t');
  const size_t column = static_cast<size_t>(iIndex.column());
  // An entry whose text has fewer parts than there are columns leaves the remaining cells blank.
  return column < parts.size() ? QString::fromStdString(parts[column]) : QString();
}

QVariant TSystemLogViewModel::headerData(int iSection, Qt::Orientation iOrientation, int iRole) const {
  static const char* const captions[COLUMN_COUNT] = {"Time", "Category", "Message", "Data"};
  if (iRole != Qt::DisplayRole || iOrientation != Qt::Horizontal || iSection < 0 || iSection >= COLUMN_COUNT) return {};
  return QString::fromStdString(Translate(captions[iSection]));
}

// Words may stand in any order and inside longer words: "err" is found in "error". Both arguments
// must already be lower-cased. No words means no match, so that an empty search does not mark the
// whole list.
bool TSystemLogViewModel::EntryMatches(const std::string& iLine, const std::vector<std::string>& iWords) {
  if (iWords.empty()) return false;
  for (const auto& word : iWords)
    if (iLine.find(word) == std::string::npos) return false;
  return true;
}

// Appends at the end and marks the new rows against the current search, so a search stays in force
// while the log grows. The entries must be in ascending number, since the last one sets
// fLastSeqNo.
void TSystemLogViewModel::AddEntries(const std::vector<TSystemLogEntry>& iEntries) {
  if (iEntries.empty()) return;
  const int first = static_cast<int>(fRows.size());
  // The last row is inclusive: 3 entries added to 100 rows announce rows 100 to 102. An empty list
  // would announce a range that ends before it starts, hence the return above.
  beginInsertRows({}, first, first + static_cast<int>(iEntries.size()) - 1);
  for (const auto& entry : iEntries) {
    TRow row{entry, SystemLogLower(FormatSystemLogEntry(entry)), false};
    row.Match = EntryMatches(row.Line, fWords);
    fRows.push_back(std::move(row));
    fLastSeqNo = entry.SeqNo;
  }
  endInsertRows();
}

// Counts from the top and stops at the first row to keep: with numbers 5, 6, 7, 8 and a limit of
// 7, rows 0 and 1 go. fLastSeqNo stays as it is, so even an emptied list still recognises old
// entries that arrive again.
void TSystemLogViewModel::RemoveBelow(int64_t iFirstSeqNo) {
  int count = 0;
  while (count < int(fRows.size()) && fRows[count].Entry.SeqNo < iFirstSeqNo) ++count;
  if (count == 0) return;
  beginRemoveRows({}, 0, count - 1);
  fRows.erase(fRows.begin(), fRows.begin() + count);
  endRemoveRows();
}

void TSystemLogViewModel::SetSearch(const std::string& iText) {
  fWords.clear();
  const std::string lower = SystemLogLower(iText);
  size_t start = 0;
  while (start < lower.size()) {
    size_t end = lower.find(' ', start);
    if (end == std::string::npos) end = lower.size();
    // Blanks in a row give empty pieces, which are dropped: "Disk  Full" becomes "disk" and
    // "full". An empty word would be found in any line.
    if (end > start) fWords.push_back(lower.substr(start, end - start));
    start = end + 1;
  }
  for (auto& row : fRows) row.Match = EntryMatches(row.Line, fWords);
  // All rows are reported, not just the matching ones, because rows marked by the previous search
  // have to lose their colour as well.
  if (!fRows.empty()) emit dataChanged(index(0, 0), index(int(fRows.size()) - 1, COLUMN_COUNT - 1));
}

// Visits each other row at most once. With 5 rows and iFrom 3 the order is 4, 0, 1, 2, and the
// loop ends on reaching 3 again. A negative iFrom starts at row 0 and leaves no row out. An empty
// list never enters the loop, so there is no division by zero.
int TSystemLogViewModel::NextMatch(int iFrom) const {
  const int n = static_cast<int>(fRows.size());
  for (int step = 1; step <= n; ++step) {
    const int row = iFrom < 0 ? step - 1 : (iFrom + step) % n;
    if (row == iFrom) break;
    // A match in a filtered-out category is passed over, since the view could not show it.
    if (fRows[row].Match && IsShown(row)) return row;
  }
  return -1;
}

// Uses the entry's original text rather than the lower-cased search line. The row numbers must be
// valid and are taken in the order given.
std::string TSystemLogViewModel::CopyText(const std::vector<int>& iRows) const {
  std::string text;
  for (int row : iRows) {
    if (!text.empty()) text += "\n";
    text += FormatSystemLogEntry(fRows[row].Entry);
  }
  return text;
}

// The model, the view and the other widgets are children of the form, directly or through one
// another, so Qt deletes them with it and the raw pointers own nothing.
TBaseSystemLogViewerForm::TBaseSystemLogViewerForm(IInstanceData& iInstance, QWidget* iParent)
    : QWidget(iParent), TBaseInstanceForm(iInstance, QtMessageLoop()), fModel(new TSystemLogViewModel(this)) {
  setWindowTitle(QString::fromStdString(Translate("System Log")));
  resize(800, 450);
  auto* layout = new QVBoxLayout(this);
  auto* toolbar = new QHBoxLayout();
  fFilterButton = new QToolButton(this);
  fFilterButton->setText(QString::fromStdString(Translate("Filter")));
  fFilterButton->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(fFilterButton);
  for (int c = lcInfo; c <= lcUnknown; ++c) {
    const auto category = static_cast<TLogCategory>(c);
    QAction* action = menu->addAction(fModel->CategoryIcon(category),
                                      QString::fromStdString(Translate(TEnum<TLogCategory>::ToCaption(category))));
    action->setCheckable(true);
    // Set before the signal is connected: a toggle at this point would run ApplyFilter while fView
    // does not exist yet.
    action->setChecked(fModel->Filter().Contains(category));
    connect(action, &QAction::toggled, this, [this, category](bool iOn) { SetCategoryShown(category, iOn); });
  }
  fFilterButton->setMenu(menu);
  auto* search = new QToolButton(this);
  search->setText(QString::fromStdString(Translate("Search...")));
  connect(search, &QToolButton::clicked, this, [this] { ToggleSearch(); });
  auto* open = new QToolButton(this);
  open->setText(QString::fromStdString(Translate("Open...")));
  open->setToolTip(QString::fromStdString(Translate("Open Archived Log")));
  connect(open, &QToolButton::clicked, this, [this] {
    std::string folder;
    // With another kind of log the folder stays empty and the file dialog chooses its own starting
    // place.
    if (auto log = std::dynamic_pointer_cast<TSystemLog>(Instance().GetSystemLog()))
      folder = log->GetEffectiveFileLogFolder();
    const QString file = QFileDialog::getOpenFileName(this, QString(), QString::fromStdString(folder));
    if (file.isEmpty()) return;
    // The archive viewer gets no parent, so it can outlive this window; WA_DeleteOnClose is what
    // frees it.
    auto* viewer = new TArchiveSystemLogViewerForm(Instance(), file.toStdString());
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->show();
  });
  toolbar->addWidget(fFilterButton);
  toolbar->addWidget(search);
  toolbar->addWidget(open);
  toolbar->addStretch(1);
  layout->addLayout(toolbar);

  fView = new QTreeView(this);
  fView->setRootIsDecorated(false);
  fView->setUniformRowHeights(true);
  fView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fView->setSelectionBehavior(QAbstractItemView::SelectRows);
  fView->setModel(fModel);
  // Sections exist only once the model is set, so widths come after setModel. The stored settings
  // are loaded last and replace these defaults.
  fView->header()->resizeSection(0, 150);
  fView->header()->resizeSection(2, 400);
  if (auto config = Instance().GetConfig()) LoadTreeHeaderSettings(*config, "preferences", "SystemLog", *fView->header(), "");
  layout->addWidget(fView, 1);
  connect(fView, &QTreeView::doubleClicked, this, [this](const QModelIndex& iIndex) {
    TMessageBoxRequest request;
    request.Caption = GetApplicationTitle();
    request.Text = fModel->Entry(iIndex.row()).LogMessage;
    request.Buttons = {mrOK};
    request.DefaultButton = mrOK;
    GetMessageDialogService()->ShowMessageBox(request);
  });

  fSearchBar = new QWidget(this);
  auto* searchLayout = new QHBoxLayout(fSearchBar);
  searchLayout->setContentsMargins(0, 0, 0, 0);
  fSearch = new QLineEdit(fSearchBar);
  fSearch->setPlaceholderText(QString::fromStdString(Translate("Search...")));
  searchLayout->addWidget(fSearch);
  fSearchBar->hide();
  layout->addWidget(fSearchBar);
  connect(fSearch, &QLineEdit::textChanged, this, [this](const QString& iText) {
    fModel->SetSearch(iText.toStdString());
  });
  fSearch->installEventFilter(this);

  // Limited to the list and its children, so that the copy key in the search edit still copies the
  // edit's own text.
  auto* copy = new QShortcut(QKeySequence::Copy, fView, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(copy, &QShortcut::activated, this, [this] { CopySelection(); });
  auto* find = new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WindowShortcut);
  connect(find, &QShortcut::activated, this, [this] { ToggleSearch(); });
}

// The header can still be read here, because child widgets are deleted later, in QWidget's
// destructor. An exception must not leave a destructor, or the program would end.
TBaseSystemLogViewerForm::~TBaseSystemLogViewerForm() {
  try {
    if (auto config = Instance().GetConfig()) SaveTreeHeaderSettings(*config, "preferences", "SystemLog", *fView->header(), "");
  } catch (const std::exception&) {
    // the columns are a convenience: a failed write loses nothing else
  }
}

// Takes Enter and Escape away from the search edit before it handles them; returning true ends
// their processing. Other keys go on to the edit as usual.
bool TBaseSystemLogViewerForm::eventFilter(QObject* iObject, QEvent* iEvent) {
  if (iObject == fSearch && iEvent->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(iEvent)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
      SearchKey(key);
      return true;
    }
  }
  return QWidget::eventFilter(iObject, iEvent);
}

void TBaseSystemLogViewerForm::SearchKey(int iKey) {
  if (iKey == Qt::Key_Escape) {
    // Escape works in two steps: the first clears the text, which also removes the marks through
    // textChanged, and the next one hides the empty bar.
    if (!fSearch->text().isEmpty()) fSearch->clear();
    else fSearchBar->hide();
    return;
  }
  FindNext();
}

void TBaseSystemLogViewerForm::AddLogEntries(const std::vector<TSystemLogEntry>& iEntries) {
  // Follow the newest row only when the view showed the last one.
  QScrollBar* bar = fView->verticalScrollBar();
  // Read before the rows are added, because inserting them moves the maximum and the old position
  // would no longer count as the end.
  const bool atEnd = bar->value() >= bar->maximum();
  const int first = fModel->rowCount();
  fModel->AddEntries(iEntries);
  // Only the new rows need their hidden state set; the earlier ones keep theirs.
  for (int row = first; row < fModel->rowCount(); ++row) fView->setRowHidden(row, {}, !fModel->IsShown(row));
  if (atEnd && fModel->rowCount() > 0) fView->scrollToBottom();
}

// Changes a copy of the filter and puts it back, then brings the view in line. Without ApplyFilter
// the model and the visible rows would disagree.
void TBaseSystemLogViewerForm::SetCategoryShown(TLogCategory iCategory, bool iShown) {
  TLogCategories filter = fModel->Filter();
  if (iShown) filter.Include(iCategory);
  else filter.Exclude(iCategory);
  fModel->SetFilter(filter);
  ApplyFilter();
}

void TBaseSystemLogViewerForm::ApplyFilter() {
  for (int row = 0; row < fModel->rowCount(); ++row) fView->setRowHidden(row, {}, !fModel->IsShown(row));
}

bool TBaseSystemLogViewerForm::IsRowHidden(int iRow) const { return fView->isRowHidden(iRow, {}); }

void TBaseSystemLogViewerForm::ToggleSearch() {
  if (fSearchBar->isVisible()) {
    fSearchBar->hide();
    // Clearing the edit fires textChanged, so the marks disappear together with the bar.
    fSearch->clear();
    return;
  }
  fSearchBar->show();
  fSearch->setFocus();
}

// Starts after the current row, or at the top when there is none. The match found becomes the
// current row, so the next call goes on from there.
void TBaseSystemLogViewerForm::FindNext() {
  const QModelIndex current = fView->currentIndex();
  const int row = fModel->NextMatch(current.isValid() ? current.row() : -1);
  if (row < 0) return;
  const QModelIndex found = fModel->index(row, 0);
  fView->selectionModel()->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  fView->scrollTo(found);
}

void TBaseSystemLogViewerForm::CopySelection() {
  std::vector<int> rows;
  for (const QModelIndex& index : fView->selectionModel()->selectedRows()) rows.push_back(index.row());
  // The selection lists rows in the order they were selected; sorting restores the order of the
  // log.
  std::sort(rows.begin(), rows.end());
  // With nothing selected the clipboard keeps what it held.
  if (rows.empty()) return;
  QApplication::clipboard()->setText(QString::fromStdString(fModel->CopyText(rows)));
}

TLiveSystemLogViewerForm::TLiveSystemLogViewerForm(IInstanceData& iInstance, QWidget* iParent)
    : TBaseSystemLogViewerForm(iInstance, iParent), fTrimTimer(new TClockTimer(this)) {
  setWindowTitle(QString::fromStdString(TranslateFmt("System Log - %s", {iInstance.GetInstanceName()})));
  if (auto log = std::dynamic_pointer_cast<TSystemLog>(iInstance.GetSystemLog())) {
    // Observing starts before the existing entries are read. The other way round, an entry logged
    // between the two steps would be lost; this way it can arrive twice, and DoProcessMessage
    // drops the repeat by its number.
    MessageQueue()->BeginObserve(log);
    AddLogEntries(log->GetEntries(0));
  }
  connect(fTrimTimer, &TClockTimer::timeout, this, [this] { TrimToLog(); });
  fTrimTimer->start(10000);
}

TLiveSystemLogViewerForm::~TLiveSystemLogViewerForm() {
  if (auto log = std::dynamic_pointer_cast<TSystemLog>(Instance().GetSystemLog()))
    if (MessageQueue()) MessageQueue()->EndObserve(log);
}

void TLiveSystemLogViewerForm::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseSystemLogViewerForm::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_SYSTEMLOG_LOG) return;
  // A message that carries something else gives a null pointer here and is ignored.
  auto entry = std::dynamic_pointer_cast<TDataWrapper<TSystemLogEntry>>(iMessage.ExtData);
  // Entries already read when the viewer opened arrive again as messages.
  if (entry && entry->Data().SeqNo > Model().LastSeqNo()) AddLogEntry(entry->Data());
}

void TLiveSystemLogViewerForm::TrimToLog() {
  if (auto log = std::dynamic_pointer_cast<TSystemLog>(Instance().GetSystemLog())) {
    Model().RemoveBelow(log->GetFirstSeqNo());
    ApplyFilter();
  }
}

bool TLiveSystemLogViewerForm::CheckStartupErrors(IInstanceData& iInstance, bool iShowLog) {
  auto log = std::dynamic_pointer_cast<TSystemLog>(iInstance.GetSystemLog());
  if (!log) return false;
  int count = 0;
  std::vector<std::string> messages;
  for (const auto& entry : log->GetEntries(0))
    if (entry.LogLevel == lcError) {
      // At most six messages are collected while the count goes on. Six errors are all listed;
      // with 9, the sixth gives way to "+4 more", so the list stays at six lines.
      if (++count <= 6) messages.push_back(entry.LogMessage);
    }
  if (count == 0) return false;
  if (count > 6) {
    messages.pop_back();
    messages.push_back(TranslateFmt("+%d more", {std::to_string(count - 5)}));
  }
  std::string list;
  for (const auto& m : messages) list += (list.empty() ? "" : "\r") + m;
  const int choice = ShowCommandLinkDialog(
      Translate("Startup Errors"),
      TranslateFmt("%d error(s) occured during initialization:", {std::to_string(count)}) + "\r\r" + list,
      {Translate("Continue"), Translate("Show System Log")}, 0, tiError);
  if (choice != 1) return false;
  if (iShowLog) {
    // The viewer lives on the stack, so this function has to run events itself until the window is
    // closed.
    TLiveSystemLogViewerForm viewer(iInstance);
    viewer.setWindowModality(Qt::ApplicationModal);
    viewer.show();
    while (viewer.isVisible()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// A file that cannot be opened yields an empty list, not an error. The carriage return of Windows
// line ends is removed before parsing.
std::vector<TSystemLogEntry> ReadSystemLogFile(const std::string& iFileName) {
  std::vector<TSystemLogEntry> entries;
  std::ifstream file(iFileName);
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    try {
      auto object = std::dynamic_pointer_cast<IPersistentObject>(JSONToPersistentStorage(line));
      if (object) entries.push_back(LoadSystemLogEntry(object));
    } catch (const std::exception&) {
      // a line that is no JSON entry is left out
    }
  }
  return entries;
}

TArchiveSystemLogViewerForm::TArchiveSystemLogViewerForm(IInstanceData& iInstance, const std::string& iFileName,
                                                         QWidget* iParent)
    : TBaseSystemLogViewerForm(iInstance, iParent) {
  // Without a slash find_last_of returns npos, and adding 1 wraps to 0, so the whole name is used.
  const std::string name = iFileName.substr(iFileName.find_last_of('/') + 1);
  setWindowTitle(QString::fromStdString(Translate("System Log") + " - " + name));
  AddLogEntries(ReadSystemLogFile(iFileName));
}

}  // namespace skarvel
