#pragma once
// The settings dialog of a database on an SQL server (PostgreSQL, SQL
// Server, MySQL/MariaDB): the server, database and server login; the test
// of that connection; the set-up of an empty database with an
// administrator password of the user's choosing; the schema check (which
// also finds missing tables and columns) and the upgrade; the index check;
// the maintenance tasks with the administrator's password; and the
// settings every database connection has: the database login, database
// ID, default station, extra options and caption. Every command works on a
// connection of its own opened from what is typed into the dialog, not
// from the saved settings; the work itself is the database core's.
#include <functional>
#include <string>

#include "Classes/interfaces/DBTypes.h"
#include "GUI/Config/BaseConfigForm.h"
#include "Sql/SimpleSQLInterface.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace skarvel {

class TNetworkSQLDBConnection;

class TNetworkSQLDBConnectionConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TNetworkSQLDBConnectionConfigForm, TBaseConfigForm)

 public:
  static void DescribeForm(TConfigFormDescription& d);
  TNetworkSQLDBConnectionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  // The administrator's password of the new database, typed twice; empty
  // when cancelled. Tests put their own in place of the dialog.
  using TPasswordChooser = std::function<std::string(const std::string& iDatabase)>;
  void SetAdminPasswordChooser(TPasswordChooser iChooser) { fChooseAdminPassword = std::move(iChooser); }

  // The server type chosen (the list shows every type but SQLite, in their
  // order); stSQLite while none is selected.
  TDBSQLServerType ServerType() const;
  // The connection string of what is typed in.
  std::string ConnectionString() const;

  // The buttons' handlers.
  void TestConnection();
  void SetupDatabase();
  void CheckSchema();
  void Upgrade();
  void CheckIndices();
  void DeleteOldPlaylists();
  void CleanUpHistory();
  void DeleteItemIcons();
  // "Perform Now" of "Change Administrator Password": the change-password
  // dialog until the change is made or the dialog cancelled; after a
  // failure it opens again with what was typed.
  void ChangeAdminPassword();
  // "Test Login": the database login typed in against the database.
  void TestLogin();

  QTabWidget* Pages() const { return fPages; }
  QComboBox* ServerTypeBox() const { return fServerType; }
  QLineEdit* HostEdit() const { return fHost; }
  QLineEdit* PortEdit() const { return fPort; }
  QLineEdit* DatabaseEdit() const { return fDatabase; }
  QLineEdit* ServerUserEdit() const { return fServerUser; }
  QLineEdit* ServerPasswordEdit() const { return fServerPassword; }
  QLineEdit* UserEdit() const { return fUser; }
  QLineEdit* PasswordEdit() const { return fPassword; }
  QLineEdit* DatabaseIDEdit() const { return fDatabaseID; }
  QLineEdit* StationEdit() const { return fStation; }
  QLabel* CurrentVersionLabel() const { return fCurrentVersion; }
  QPushButton* UpgradeButton() const { return fUpgrade; }
  QLineEdit* ExtraOptionsEdit() const { return fExtraOptions; }
  QLineEdit* CaptionEdit() const { return fCaption; }
  QListWidget* OptionsList() const { return fOptions; }
  QSpinBox* PlaylistAgeBox() const { return fPlaylistAge; }
  QSpinBox* HistoryAgeBox() const { return fHistoryAge; }

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  TNetworkSQLDBConnection& Connection() const;
  ISQLConnectionPtr OpenTypedConnection() const;
  bool Guarded(const std::function<void()>& iTask);
  bool Ask(const std::string& iText, bool iYesFirst);
  void Tell(const std::string& iText, bool iError = false);
  void Maintenance(int iTask, int iMaxAgeDays);

  TPasswordChooser fChooseAdminPassword;
  QTabWidget* fPages;
  QComboBox* fServerType;
  QLineEdit* fHost;
  QLineEdit* fPort;
  QLineEdit* fDatabase;
  QLineEdit* fServerUser;
  QLineEdit* fServerPassword;
  QLineEdit* fUser;
  QLineEdit* fPassword;
  QLineEdit* fDatabaseID;
  QLineEdit* fStation;
  QLabel* fCurrentVersion;
  QPushButton* fUpgrade;
  QLineEdit* fExtraOptions;
  QLineEdit* fCaption;
  QListWidget* fOptions;
  QSpinBox* fPlaylistAge;
  QSpinBox* fHistoryAge;
};

}  // namespace skarvel
