#pragma once
// "Clone Database": the administrator copies the open database into a new
// local database file or into an empty database on an SQL server, with or
// without old playlists, old play log and item icons, and under a new
// database ID if he likes. OK asks before it overwrites the target, makes
// the copy under a progress window that stays for him to read, and closes
// only once the copy is done; anything that went wrong is said and the
// dialog stays as it was filled.
#include <QDialog>

#include <memory>
#include <string>

#include "Classes/interfaces/DBTypes.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "DB/DBClone.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace skarvel {

class IInstanceData;

// What a clone is handed for its target, in the order CloneDatabase takes it.
struct TDBCloneTarget {
  TDBSQLServerType Type = stSQLite;
  std::string Host;
  std::string Port;
  std::string Database;  // the file name for SQLite
  std::string User;
  std::string Password;
  std::string ExtraOptions;
};

class TDBAdminDumpForm : public QDialog {
  Q_OBJECT

 public:
  TDBAdminDumpForm(QWidget* iOwner, IInstanceData& iInstance, IDBAccessPtr iAccess);

  // The target and options as the controls stand.
  TDBCloneTarget Target() const;
  TDBCloneOptions Options() const;

  // "...": the file dialog on the current name; the chosen name is taken.
  void SelectFilename();
  // OK: asks, then clones; closes only when the copy is complete.
  void accept() override;

  QRadioButton* SQLiteButton() const { return rbSQLite; }
  QLineEdit* FilenameEdit() const { return edFilename; }
  QPushButton* SelectFilenameButton() const { return btnSelectFilename; }
  QRadioButton* NetworkedButton() const { return rbNetworked; }
  QLineEdit* HostEdit() const { return edHost; }
  QLineEdit* DatabaseEdit() const { return edDatabase; }
  QLineEdit* UserEdit() const { return edUser; }
  QLineEdit* PasswordEdit() const { return edPassword; }
  QComboBox* DatabaseTypeBox() const { return cbDatabaseType; }
  QLineEdit* ExtraOptionsEdit() const { return edExtraOptions; }
  QCheckBox* IncludePlaylistsBox() const { return cbIncludePlaylists; }
  QCheckBox* PlaylistsLimitBox() const { return cbLimitPlaylists; }
  QDateEdit* PlaylistsLimitDate() const { return dtpPlaylistsLimit; }
  QCheckBox* IncludeHistoryBox() const { return cbIncludeHistory; }
  QCheckBox* HistoryLimitBox() const { return cbLimitHistory; }
  QDateEdit* HistoryLimitDate() const { return dtpHistoryLimit; }
  QCheckBox* IncludeIconsBox() const { return cbIncludeIcons; }
  QCheckBox* ChangeDatabaseIDBox() const { return cbChangeDatabaseID; }
  QLineEdit* DatabaseIDEdit() const { return edDatabaseID; }
  // The button inside the database ID's field that puts a new ID there.
  QAction* NewDatabaseIDAction() const { return fNewDatabaseID; }
  QPushButton* OkButton() const { return fOk; }

 private:
  IInstanceData& fInstance;
  IDBAccessPtr fAccess;
  QRadioButton* rbSQLite;
  QLineEdit* edFilename;
  QPushButton* btnSelectFilename;
  QRadioButton* rbNetworked;
  QLineEdit* edHost;
  QLineEdit* edDatabase;
  QLineEdit* edUser;
  QLineEdit* edPassword;
  QComboBox* cbDatabaseType;
  QLineEdit* edExtraOptions;
  QCheckBox* cbIncludePlaylists;
  QCheckBox* cbLimitPlaylists;
  QDateEdit* dtpPlaylistsLimit;
  QCheckBox* cbIncludeHistory;
  QCheckBox* cbLimitHistory;
  QDateEdit* dtpHistoryLimit;
  QCheckBox* cbIncludeIcons;
  QCheckBox* cbChangeDatabaseID;
  QLineEdit* edDatabaseID;
  QAction* fNewDatabaseID;
  QPushButton* fOk;
};

}  // namespace skarvel
