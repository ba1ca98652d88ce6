#pragma once
// The administrator's windows of the database manager: "Clone Database"
// (where a copy of the whole database goes, and what it takes along),
// "SQL Console" (statements run on a connection of the database's own,
// their rows or the count of rows they changed shown) and "All
// Configuration Values" (the database's settings as names and values), "Edit
// Permissions" (one user's or group's permissions; the object changes only
// when the dialog is saved). They only
// ask and show; the main window checks who may open them and does the work
// through the database core.
#include <QDialog>

#include <map>
#include <string>
#include <vector>

#include "Classes/interfaces/DBTypes.h"
#include "DB/DBClone.h"
#include "Sql/SimpleSQLInterface.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace skarvel {

class TDBPermissions;
class ISimpleAuthPermissions;

// Where a clone goes: a file for SQLite, else a database on a server.
struct TDBCloneTarget {
  TDBSQLServerType Type = stSQLite;
  std::string Host;
  std::string Port;
  std::string Database;  // the file name for SQLite
  std::string User;
  std::string Password;
  std::string ExtraOptions;
};

class TDBCloneForm : public QDialog {
  Q_OBJECT

 public:
  explicit TDBCloneForm(QWidget* iOwner);

  TDBCloneTarget Target() const;
  TDBCloneOptions Options() const;
  // What is missing before the clone can start ("Please enter ..."), empty
  // when nothing is.
  std::string Missing() const;
  // The target's engine: 0 SQLite, 1 PostgreSQL, 2 MySQL/MariaDB.
  void SetTargetKind(int iKind);

  QComboBox* TypeBox() const { return fType; }
  QLineEdit* HostEdit() const { return fHost; }
  QLineEdit* PortEdit() const { return fPort; }
  QLineEdit* DatabaseEdit() const { return fDatabase; }
  QLineEdit* UserEdit() const { return fUser; }
  QLineEdit* PasswordEdit() const { return fPassword; }
  QLineEdit* ExtraOptionsEdit() const { return fExtra; }
  QCheckBox* IconsBox() const { return fIcons; }
  QCheckBox* PlaylistsBox() const { return fPlaylists; }
  QCheckBox* HistoryBox() const { return fHistory; }
  // "But not older than": unticked, with the day 30 days before today,
  // until a day is chosen or the box ticked.
  QCheckBox* PlaylistsLimitBox() const { return fPlaylistsLimit; }
  QDateEdit* PlaylistsLimitDate() const { return fPlaylistsDate; }
  QCheckBox* HistoryLimitBox() const { return fHistoryLimit; }
  QDateEdit* HistoryLimitDate() const { return fHistoryDate; }
  QLineEdit* DatabaseIDEdit() const { return fDatabaseID; }
  QLabel* DatabaseLabel() const { return fDatabaseLabel; }

 private:
  void UpdateControls();

  QComboBox* fType;
  QLineEdit* fHost;
  QLineEdit* fPort;
  QLabel* fDatabaseLabel;
  QLineEdit* fDatabase;
  QLineEdit* fUser;
  QLineEdit* fPassword;
  QLineEdit* fExtra;
  QCheckBox* fIcons;
  QCheckBox* fPlaylists;
  QCheckBox* fHistory;
  QCheckBox* fPlaylistsLimit;
  QDateEdit* fPlaylistsDate;
  QCheckBox* fHistoryLimit;
  QDateEdit* fHistoryDate;
  QLineEdit* fDatabaseID;
};

// A connection string or message with the password in it (in any letter
// case) put out of sight.
std::string MaskDBPassword(const std::string& iText, const std::string& iPassword);

class TDBSQLConsoleForm : public QDialog {
  Q_OBJECT

 public:
  // At most this many rows of an answer are shown.
  static constexpr int MaxShownRows = 10000;

  TDBSQLConsoleForm(QWidget* iOwner, ISQLConnectionPtr iConnection);

  // Runs one statement (a trailing ";" is dropped): a query shows its rows,
  // anything else the count of rows it changed; an error is shown in the
  // status line and leaves the last answer's rows cleared. False on error.
  // Nothing of a statement is logged: it may hold a password.
  bool Execute(const std::string& iStatement);
  // Runs the editor's text.
  bool ExecuteEditor();
  // The last query's rows (all of them, also those beyond what is shown),
  // one line each in comma-text form, without a header line: a value with
  // a blank, a control character, a comma or a double quote in double
  // quotes, its double quotes doubled. Empty after a statement that
  // answered no rows. Saved whole or not at all; false, the reason in the
  // status line, when the file could not be written.
  bool SaveResults(const std::string& iFilename);
  std::string ResultsText() const;

  QPlainTextEdit* StatementEdit() const { return fStatement; }
  QPushButton* ExecuteButton() const { return fExecute; }
  QTableWidget* ResultTable() const { return fResult; }
  QLabel* StatusLabel() const { return fStatus; }
  QPushButton* SaveButton() const { return fSave; }

 private:
  ISQLConnectionPtr fConnection;
  std::vector<std::vector<std::string>> fData;  // the last query's rows as strings
  QPushButton* fSave;
  QPlainTextEdit* fStatement;
  QPushButton* fExecute;
  QTableWidget* fResult;
  QLabel* fStatus;
};

// Whether a statement answers rows (SELECT, WITH, SHOW, PRAGMA, EXPLAIN, ...).
bool IsSQLQueryStatement(const std::string& iStatement);

class TDBAdminConfigForm : public QDialog {
  Q_OBJECT

 public:
  // The settings as the database answers them; the database ID and the
  // schema version are shown but not edited.
  TDBAdminConfigForm(QWidget* iOwner, const std::map<std::string, std::string>& iValues);

  // "Add": a new row whose name is typed in.
  void AddRow();
  // The rows whose values changed and the new rows with a name, by name.
  std::map<std::string, std::string> Changes() const;

  QTableWidget* Table() const { return fTable; }
  QPushButton* AddButton() const { return fAdd; }

 private:
  std::map<std::string, std::string> fOriginal;
  QTableWidget* fTable;
  QPushButton* fAdd;
};

// A list typed by hand split at each run of blanks or at a comma with
// blanks around it; an empty text is an empty list, text beginning with a
// separator has an empty first entry, a separator at the end adds nothing.
std::vector<std::string> SplitDBPermissionList(const std::string& iText);

class TDBPermissionsConfigForm : public QDialog {
  Q_OBJECT

 public:
  explicit TDBPermissionsConfigForm(QWidget* iOwner);
  void Load(const TDBPermissions& iPermissions);
  void Save(TDBPermissions& ioPermissions) const;

  QComboBox* LevelBox() const { return fLevel; }
  QListWidget* GeneralList() const { return fGeneral; }
  QLineEdit* StationsEdit() const { return fStations; }
  QLineEdit* SubPlaylistsEdit() const { return fSubPlaylists; }
  QListWidget* LibraryList() const { return fLibrary; }
  QPushButton* OkButton() const { return fOk; }

 private:
  QComboBox* fLevel;
  QListWidget* fGeneral;
  QLineEdit* fStations;
  QLineEdit* fSubPlaylists;
  QListWidget* fLibrary;
  QPushButton* fOk;
};

// The user management's permission editor: shows the dialog for the
// database's permissions in ioPermissions and writes them back on OK (true).
bool EditDBPermissions(QWidget* iOwner, ISimpleAuthPermissions& ioPermissions);

}  // namespace skarvel
