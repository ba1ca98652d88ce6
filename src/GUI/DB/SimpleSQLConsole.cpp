/*
 * Runs one typed SQL statement at a time over a connection it is given and shows the answer in a
 * grid. Execute decides by the first word whether rows are expected, reads them completely into
 * fData and then lets the model announce the change to the view. The model holds only a reference
 * to fData, so each change of the rows has to stand between BeginChange and EndChange. Saving
 * writes the rows in fData, not the statement's result anew.
 */
#include "GUI/DB/SimpleSQLConsole.h"

#include <QAbstractTableModel>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <cctype>

#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

// The grid's rows are the console's own: the model only shows them, so an
// answer of any size costs no widget per cell.
class TSQLConsoleResultModel final : public QAbstractTableModel {
 public:
  // Keeps a reference, not a copy, so the vector must live as long as the model is asked for data.
  TSQLConsoleResultModel(QObject* iParent, const std::vector<std::vector<std::string>>& iRows)
      : QAbstractTableModel(iParent), fRows(iRows) {}

  // Opens the bracket around a change of rows or columns. The view drops its indexes and reads
  // everything again at EndChange. Changing the rows outside the pair would leave it with counts
  // that no longer fit.
  void BeginChange() { beginResetModel(); }
  void EndChange() { endResetModel(); }
  void SetColumns(QStringList iColumns) { fColumns = std::move(iColumns); }

  // A valid parent would ask for the children of a cell, and a flat table has none.
  int rowCount(const QModelIndex& iParent = {}) const override {
    return iParent.isValid() ? 0 : static_cast<int>(fRows.size());
  }
  int columnCount(const QModelIndex& iParent = {}) const override {
    return iParent.isValid() ? 0 : static_cast<int>(fColumns.size());
  }
  QVariant data(const QModelIndex& iIndex, int iRole) const override {
    if (!iIndex.isValid() || (iRole != Qt::DisplayRole && iRole != Qt::ToolTipRole)) return {};
    const auto& row = fRows[static_cast<size_t>(iIndex.row())];
    const auto column = static_cast<size_t>(iIndex.column());
    // A row shorter than the list of captions shows empty cells instead of being read past its
    // end.
    return column < row.size() ? QString::fromStdString(row[column]) : QString();
  }
  QVariant headerData(int iSection, Qt::Orientation iOrientation, int iRole) const override {
    if (iRole != Qt::DisplayRole) return {};
    // Sections count from 0, so the first row is labelled 1.
    if (iOrientation == Qt::Vertical) return iSection + 1;
    return iSection >= 0 && iSection < fColumns.size() ? QVariant(fColumns[iSection]) : QVariant();
  }

 private:
  const std::vector<std::vector<std::string>>& fRows;
  QStringList fColumns;
};

// Compares the leading run of letters, in upper case, with the words that return rows.
// "select*from t" gives SELECT and counts as a query, while "selection" gives SELECTION and does
// not. Execute uses the answer to choose between the two ways of running a statement.
bool IsSQLQueryStatement(const std::string& iStatement) {
  std::string word;
  for (char c : Trim(iStatement)) {
    if (!std::isalpha(static_cast<unsigned char>(c))) break;
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // Run as updates, these would show nothing of what they answer.
  for (const char* query : {"SELECT", "WITH", "PRAGMA", "SHOW"})
    if (word == query) return true;
  return false;
}

TSimpleSQLConsoleForm::TSimpleSQLConsoleForm(QWidget* iOwner, ISQLConnectionPtr iConnection)
    : QDialog(iOwner), fConnection(std::move(iConnection)) {
  setWindowTitle(DBText("SQL Console"));
  resize(720, 520);
  auto* layout = new QVBoxLayout(this);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  layout->addWidget(splitter, 1);
  memQuery = new QPlainTextEdit(splitter);
  fModel = new TSQLConsoleResultModel(this, fData);
  fGrid = new QTableView(splitter);
  fGrid->setModel(fModel);
  fGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  splitter->setSizes({120, 400});
  auto* bottom = new QHBoxLayout;
  layout->addLayout(bottom);
  fStatus = new QLabel(this);
  fStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
  bottom->addWidget(fStatus, 1);
  fSave = new QPushButton(DBText("Save results..."), this);
  // Qt makes the buttons of a dialog auto-default, so Enter could press one of them. That is
  // turned off for each button here, and running a statement takes a click or Ctrl+Enter.
  fSave->setAutoDefault(false);
  bottom->addWidget(fSave);
  fExecute = new QPushButton(DBText("Execute"), this);
  fExecute->setToolTip(QKeySequence(Qt::CTRL | Qt::Key_Return).toString(QKeySequence::NativeText));
  fExecute->setDefault(false);
  fExecute->setAutoDefault(false);
  bottom->addWidget(fExecute);
  auto* close = new QPushButton(DBText("Close"), this);
  close->setAutoDefault(false);
  bottom->addWidget(close);
  connect(fExecute, &QPushButton::clicked, this, [this] { Execute(); });
  connect(fSave, &QPushButton::clicked, this, &TSimpleSQLConsoleForm::SaveResultsInteractive);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* run = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
  connect(run, &QShortcut::activated, this, [this] { Execute(); });
}

TSimpleSQLConsoleForm::~TSimpleSQLConsoleForm() = default;

void TSimpleSQLConsoleForm::ShowError(const std::string& iText) {
  ShowOKMessage(iText.empty() ? "?" : iText, mbiError);
}

// Returns true when the statement ran and its result is shown, false on empty input or an error.
// An exception goes to a message box and leaves the grid and status as they were.
bool TSimpleSQLConsoleForm::Execute() {
  // Semicolons and blanks at the end are removed in turns, so "SELECT 1; ;" becomes "SELECT 1". A
  // semicolon inside the text stays. Input such as ";;" ends up empty and is dropped without a
  // message.
  std::string statement = Trim(memQuery->toPlainText().toStdString());
  while (!statement.empty() && statement.back() == ';') statement = Trim(statement.substr(0, statement.size() - 1));
  if (statement.empty()) return false;
  try {
    auto prepared = fConnection->PrepareStatement(statement);
    if (!IsSQLQueryStatement(statement)) {
      const int64_t changed = prepared->ExecuteUpdatePrepared();
      // An update has no rows to show, so the rows of the last query are removed.
      fModel->BeginChange();
      fData.clear();
      fModel->EndChange();
      fStatus->setText(QString::fromStdString(
          TranslateFmt("Query executed succesfully, %d rows affected", {std::to_string(changed)})));
      return true;
    }
    auto rows = prepared->ExecuteQueryPrepared();
    // Read whole before anything is shown: a failure leaves the last answer.
    const int columns = rows->GetColumnCount();
    QStringList captions;
    // Result columns count from 1, unlike the model's, so column 1 lands at index 0 of the
    // captions and values.
    for (int c = 1; c <= columns; ++c) captions << QString::fromStdString(rows->GetColumnName(c));
    std::vector<std::vector<std::string>> data;
    rows->Reset();
    while (rows->Next()) {
      std::vector<std::string>& values = data.emplace_back();
      values.reserve(static_cast<size_t>(columns));
      // A NULL becomes an empty string, so the grid and the saved file show it like an empty text.
      for (int c = 1; c <= columns; ++c) values.push_back(rows->IsNull(c) ? std::string() : rows->GetString(c));
    }
    // Rows and captions are swapped inside one reset, so the view does not see new rows under old
    // headings.
    fModel->BeginChange();
    fData = std::move(data);
    fModel->SetColumns(captions);
    fModel->EndChange();
    fGrid->resizeColumnsToContents();
    fStatus->setText(QString::fromStdString(TranslateFmt("%d rows", {std::to_string(fData.size())})));
    return true;
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
}

// Reads through the model, so it gives what the grid displays. A position outside the table gives
// an empty string.
std::string TSimpleSQLConsoleForm::CellText(int iRow, int iColumn) const {
  return fModel->index(iRow, iColumn).data().toString().toStdString();
}

std::string TSimpleSQLConsoleForm::ColumnCaption(int iColumn) const {
  return fModel->headerData(iColumn, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
}

int TSimpleSQLConsoleForm::RowCount() const { return fModel->rowCount(); }
int TSimpleSQLConsoleForm::ColumnCount() const { return fModel->columnCount(); }

// One line for each row, its values joined by TStringList's comma text. The captions are not
// included, and with no rows the text is empty.
std::string TSimpleSQLConsoleForm::ResultsText() const {
  std::string text;
  for (const auto& row : fData) {
    TStringList line;
    for (const std::string& value : row) line.Add(value);
    text += line.GetCommaText() + "\n";
  }
  return text;
}

void TSimpleSQLConsoleForm::SaveResultsInteractive() {
  QFileDialog dialog(this, DBText("Save results..."), QString(), DBText("CSV file (*.csv)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("csv"));
  // Keeps the question before an existing file is replaced, as SaveResults does not ask.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  if (RunDBDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  SaveResults(dialog.selectedFiles().front().toStdString());
}

// Writes to the given name without a dialog. A failure is shown to the user and also returned as
// false.
bool TSimpleSQLConsoleForm::SaveResults(const std::string& iFilename) {
  try {
    SaveBytesToFileAtomic(iFilename, ResultsText());
    return true;
  } catch (const std::exception& e) {
    ShowError(e.what());
    return false;
  }
}

}  // namespace skarvel
