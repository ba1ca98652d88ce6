#pragma once
// The system log viewers: the live viewer follows the instance's system log,
// the archive viewer shows one daily log file. Both list entries with a
// category filter (Debug hidden at first), a word search that marks matching
// rows, and copy of the selected rows as text lines.
#include <QAbstractTableModel>
#include <QIcon>
#include <QWidget>

#include <string>
#include <vector>

#include "GUI/Framework/ClockTimer.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Instance/services/SystemLogOutputs.h"
#include "GUI/Framework/GUIForm.h"

class QLineEdit;
class QToolButton;
class QTreeView;

namespace skarvel {

// The rows of a viewer: entries with their search marks and the filter.
class TSystemLogViewModel : public QAbstractTableModel {
  Q_OBJECT
public:
  static constexpr int COLUMN_COUNT = 4;  // Time, Category, Message, Data

  explicit TSystemLogViewModel(QObject* iParent = nullptr);

  int rowCount(const QModelIndex& iParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& iParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& iIndex, int iRole) const override;
  QVariant headerData(int iSection, Qt::Orientation iOrientation, int iRole) const override;

  void AddEntries(const std::vector<TSystemLogEntry>& iEntries);
  // Drops rows from the top while their number is below iFirstSeqNo.
  void RemoveBelow(int64_t iFirstSeqNo);
  const TSystemLogEntry& Entry(int iRow) const { return fRows[iRow].Entry; }
  bool Matches(int iRow) const { return fRows[iRow].Match; }
  bool IsShown(int iRow) const { return fFilter.Contains(fRows[iRow].Entry.LogLevel); }
  int64_t LastSeqNo() const { return fLastSeqNo; }

  TLogCategories Filter() const { return fFilter; }
  void SetFilter(TLogCategories iFilter) { fFilter = iFilter; }
  // Words of the text, lower-cased, split at blanks; every word must occur in
  // an entry's line for it to match. An empty search marks nothing.
  void SetSearch(const std::string& iText);
  // The next shown matching row after iFrom, wrapping; -1 when none but iFrom.
  int NextMatch(int iFrom) const;
  // The text lines of the rows, joined with line breaks.
  std::string CopyText(const std::vector<int>& iRows) const;

  static bool EntryMatches(const std::string& iLine, const std::vector<std::string>& iWords);
  // "systemlog\<category key>" of the icon catalogue.
  QIcon CategoryIcon(TLogCategory iCategory) const { return fIcons[iCategory]; }

private:
  struct TRow {
    TSystemLogEntry Entry;
    std::string Line;  // lower-cased text line, searched
    bool Match = false;
  };
  std::vector<TRow> fRows;
  std::vector<std::string> fWords;
  TLogCategories fFilter;
  std::vector<QIcon> fIcons;
  int64_t fLastSeqNo = -1;
};

class TBaseSystemLogViewerForm : public QWidget, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseSystemLogViewerForm, TBaseInstanceForm)

public:
  static void DescribeClass(TClassDescription& d) { d.PreferencesSection("SystemLog"); }
  explicit TBaseSystemLogViewerForm(IInstanceData& iInstance, QWidget* iParent = nullptr);
  // Keeps the list's columns in "preferences", section "SystemLog".
  ~TBaseSystemLogViewerForm() override;

  void AddLogEntries(const std::vector<TSystemLogEntry>& iEntries);
  void AddLogEntry(const TSystemLogEntry& iEntry) { AddLogEntries({iEntry}); }

  TSystemLogViewModel& Model() { return *fModel; }
  QTreeView* View() const { return fView; }
  QLineEdit* SearchEdit() const { return fSearch; }
  QToolButton* FilterButton() const { return fFilterButton; }
  // Shows or hides a category's rows (the "Filter" menu's items).
  void SetCategoryShown(TLogCategory iCategory, bool iShown);
  // "Search...": shows the bar and focuses it, or hides and clears it.
  void ToggleSearch();
  // Enter in the search edit: the next match becomes the only selected row.
  void FindNext();
  void CopySelection();
  bool IsRowHidden(int iRow) const;

protected:
  void ApplyFilter();

private:
  void SearchKey(int iKey);
  bool eventFilter(QObject* iObject, QEvent* iEvent) override;

  TSystemLogViewModel* fModel;
  QTreeView* fView;
  QWidget* fSearchBar;
  QLineEdit* fSearch;
  QToolButton* fFilterButton;
};

class TLiveSystemLogViewerForm : public TBaseSystemLogViewerForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TLiveSystemLogViewerForm, TBaseSystemLogViewerForm)

public:
  explicit TLiveSystemLogViewerForm(IInstanceData& iInstance, QWidget* iParent = nullptr);
  ~TLiveSystemLogViewerForm() override;

  // Drops the rows the system log no longer keeps (every 10 s by a timer).
  void TrimToLog();

  // The errors logged so far in a dialog: "Continue" or "Show System Log";
  // true when the user chose to see the log (opened when iShowLog).
  static bool CheckStartupErrors(IInstanceData& iInstance, bool iShowLog);

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  TClockTimer* fTrimTimer;
};

class TArchiveSystemLogViewerForm : public TBaseSystemLogViewerForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TArchiveSystemLogViewerForm, TBaseSystemLogViewerForm)

public:
  // Reads the file once: one JSON entry per line, lines that do not parse skipped.
  TArchiveSystemLogViewerForm(IInstanceData& iInstance, const std::string& iFileName, QWidget* iParent = nullptr);
};

// The entries of a daily log file; unreadable lines are skipped.
std::vector<TSystemLogEntry> ReadSystemLogFile(const std::string& iFileName);

}  // namespace skarvel
