#pragma once
// "SQL Console": the administrator runs one statement typed by hand on a
// connection of the database's own and sees the rows it answers, or how many
// rows it changed; the rows can be saved as a CSV file.
#include <QDialog>

#include <string>
#include <vector>

#include "Sql/SimpleSQLInterface.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace skarvel {

class TSQLConsoleResultModel;

// Whether the console runs a statement as a query: it begins with SELECT,
// or with WITH, PRAGMA or SHOW, whose rows are what the administrator asks for.
bool IsSQLQueryStatement(const std::string& iStatement);

class TSimpleSQLConsoleForm : public QDialog {
  Q_OBJECT

 public:
  TSimpleSQLConsoleForm(QWidget* iOwner, ISQLConnectionPtr iConnection);
  ~TSimpleSQLConsoleForm() override;

  // "Execute": the editor's whole text as one statement (a trailing ";" is
  // left out, nothing is split). A query shows all its rows and "%d rows",
  // anything else "Query executed succesfully, %d rows affected" over an
  // emptied grid. An error is shown as its message and changes nothing, so
  // the last answer stays in sight. False on error or an empty editor.
  // Nothing of a statement is logged: it may hold a password.
  bool Execute();
  // "Save results...": the save dialog, then SaveResults.
  void SaveResultsInteractive();
  // The last query's rows, one line each in comma-text form, no header line:
  // a value with a blank, a control character, a comma or a double quote in
  // double quotes, its double quotes doubled. Empty after an update. Saved
  // whole or not at all; false, the reason shown, when it could not be.
  bool SaveResults(const std::string& iFilename);
  std::string ResultsText() const;

  // The cell's text as shown, "" outside the grid.
  std::string CellText(int iRow, int iColumn) const;
  std::string ColumnCaption(int iColumn) const;
  int RowCount() const;
  int ColumnCount() const;

  QPlainTextEdit* QueryEdit() const { return memQuery; }
  QPushButton* ExecuteButton() const { return fExecute; }
  QPushButton* SaveButton() const { return fSave; }
  QTableView* ResultGrid() const { return fGrid; }
  QLabel* StatusLabel() const { return fStatus; }

 private:
  void ShowError(const std::string& iText);

  ISQLConnectionPtr fConnection;
  std::vector<std::vector<std::string>> fData;  // the rows' values as strings, in column order
  TSQLConsoleResultModel* fModel;
  QPlainTextEdit* memQuery;
  QTableView* fGrid;
  QPushButton* fExecute;
  QPushButton* fSave;
  QLabel* fStatus;
};

}  // namespace skarvel
