#pragma once
// The settings dialog of a local database file: which file (an existing
// database, or a new one made here), the schema check and upgrade with the
// backup copy first, the index check, the connection's extra options and
// synchronous mode, the maintenance tasks with the administrator's
// password, and the settings every database connection has: the login,
// the playlist cache, station and inbox, the options and the caption. It works on a connection of
// its own opened from what is typed into it, not from the saved settings;
// the work itself is the database core's set-up service.
#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/DBTypes.h"
#include "GUI/Config/BaseConfigForm.h"
#include "Sql/SimpleSQLInterface.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QRadioButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;

namespace skarvel {

class TLocalSQLDBConnection;

// What the settings dialogs of the local and the server databases share:
// the list of a connection's options to check (in the order of their values,
// TDBOption), shown from and read into the options' set; a password field;
// the age in days of a maintenance task (0 to iMax, 180 at first).
QListWidget* NewDBConnectionOptionsList(QWidget* iParent);
void ShowDBConnectionOptions(QListWidget& ioList, const TDBOptions& iOptions);
TDBOptions CheckedDBConnectionOptions(const QListWidget& iList);
QLineEdit* NewDBPasswordEdit(QWidget* iParent);
QSpinBox* NewDBMaintenanceAgeBox(int iMax, QWidget* iParent);

// "Edit Storage": where this computer finds one storage instead of its
// default location, its backup and its cache folder (empty: the default).
class TDBStorageRedirectForm : public QDialog {
  Q_OBJECT

 public:
  struct TStorage {
    std::string ID, Name, Description, DefaultLocation;
  };
  TDBStorageRedirectForm(QWidget* iOwner, const TStorage& iStorage, const std::string& iRedirect,
                         const std::string& iBackup, const std::string& iCache);
  std::string Redirect() const;
  std::string Backup() const;
  std::string Cache() const;
  QLineEdit* RedirectEdit() const { return fRedirect; }
  QLineEdit* BackupEdit() const { return fBackup; }
  QLineEdit* CacheEdit() const { return fCache; }
  QLineEdit* NameEdit() const { return fName; }

 private:
  QLineEdit* fName;
  QLineEdit* fRedirect;
  QLineEdit* fBackup;
  QLineEdit* fCache;
};

class TLocalSQLDBConnectionConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TLocalSQLDBConnectionConfigForm, TBaseConfigForm)

 public:
  static void DescribeForm(TConfigFormDescription& d);
  TLocalSQLDBConnectionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  // Picks a file: iCreate for a new database (proposing iProposed), else an
  // existing one starting at iProposed. Empty when cancelled. Tests put
  // their own in place of the file dialogs.
  using TFileChooser = std::function<std::string(bool iCreate, const std::string& iProposed)>;
  void SetFileChooser(TFileChooser iChooser) { fChooseFile = std::move(iChooser); }
  // The administrator's password of the new database in iFilename, typed
  // twice; empty when cancelled. Tests put their own in place of the dialog.
  using TPasswordChooser = std::function<std::string(const std::string& iFilename)>;
  void SetAdminPasswordChooser(TPasswordChooser iChooser) { fChooseAdminPassword = std::move(iChooser); }
  // Picks a folder under a caption, starting at a folder; empty when cancelled.
  using TFolderChooser = std::function<std::string(const std::string& iCaption, const std::string& iStart)>;
  void SetFolderChooser(TFolderChooser iChooser) { fChooseFolder = std::move(iChooser); }

  // The buttons' handlers.
  void OpenExistingDatabase();
  void CreateNewDatabase();
  void CheckSchema();
  void Upgrade();
  void CheckIndices();
  void DeleteOldPlaylists();
  void CleanUpHistory();
  void DeleteItemIcons();
  void Vacuum();
  // "Test Login": the typed credentials against the chosen file.
  void TestLogin();
  // The database's ID read with the typed login into "Database ID:" (the
  // field's refresh button; errors as the request raises them).
  void RetrieveDatabaseID();
  // "Select...": the database's stations to choose the default one from;
  // with none, one named "Default" is offered to be made first.
  void SelectStation();
  // "..." of the inbox: a folder picker starting at the inbox.
  void PickInboxFolder();
  // "Perform Now" of "Change Administrator Password".
  void ChangeAdminPassword();
  // "Sign In...": a user and password of the chosen file's user store
  // traded for a token, which becomes the connection's way of signing in.
  void SignIn();
  // "Storage Redirection": "Retrieve storage names" reads the database's
  // storages; a double click on a row edits where this computer finds that
  // storage (before a retrieval, the row's storage by its ID). Saving
  // stores the three lists with the connection.
  void RetrieveStorageNames();
  void EditStorage(int iRow);
  QTreeWidget* StorageList() const { return fStorageList; }

  QTabWidget* Pages() const { return fPages; }
  QLineEdit* FilenameEdit() const { return fFilename; }
  QLineEdit* DatabaseIDEdit() const { return fDatabaseID; }
  QLabel* CurrentVersionLabel() const { return fCurrentVersion; }
  QPushButton* UpgradeButton() const { return fUpgrade; }
  QLineEdit* ExtraOptionsEdit() const { return fExtraOptions; }
  QComboBox* SynchronousBox() const { return fSynchronous; }
  QSpinBox* PlaylistAgeBox() const { return fPlaylistAge; }
  QSpinBox* HistoryAgeBox() const { return fHistoryAge; }
  QLineEdit* UserEdit() const { return fUser; }
  QLineEdit* PasswordEdit() const { return fPassword; }
  QLineEdit* TokenEdit() const { return fToken; }
  QRadioButton* TokenMethod() const { return fTokenMethod; }
  QSpinBox* CacheHoursBox() const { return fCacheHours; }
  QLineEdit* StationEdit() const { return fStation; }
  QPushButton* SelectStationButton() const { return fSelectStation; }
  QLineEdit* InboxEdit() const { return fInbox; }
  QListWidget* OptionsList() const { return fOptions; }
  QLineEdit* CaptionEdit() const { return fCaption; }
  QLineEdit* OldAdminPasswordEdit() const { return fOldAdminPassword; }
  QLineEdit* NewAdminPasswordEdit() const { return fNewAdminPassword; }
  QLineEdit* RepeatAdminPasswordEdit() const { return fRepeatAdminPassword; }

 protected:
  void DoLoad() override;
  void DoSave() override;
  // Without a database ID, asks whether to read it first (Cancel keeps the dialog).
  void DoCanSave(std::string& oMessage, QWidget*& oControl) override;

 private:
  TLocalSQLDBConnection& Connection() const;
  std::string Filename() const;
  // A connection to the chosen file, which must exist.
  ISQLConnectionPtr OpenChosenDatabase();
  void SetFilename(const std::string& iValue);
  // Runs iTask, showing its error; false when it failed.
  bool Guarded(const std::function<void()>& iTask);
  bool Ask(const std::string& iText, bool iYesFirst);
  void Tell(const std::string& iText, bool iError = false);
  void WarnIfOnNetworkShare();
  void Maintenance(int iTask, int iMaxAgeDays);
  // An access to the chosen file with the typed credentials.
  std::shared_ptr<class TBaseSQLDBAccess> OpenTypedAccess();
  void ShowStorages();

  TFileChooser fChooseFile;
  TPasswordChooser fChooseAdminPassword;
  TFolderChooser fChooseFolder;
  QTabWidget* fPages;
  QLineEdit* fFilename;
  QLineEdit* fDatabaseID;
  QLabel* fCurrentVersion;
  QPushButton* fUpgrade;
  QLineEdit* fExtraOptions;
  QComboBox* fSynchronous;
  QSpinBox* fPlaylistAge;
  QSpinBox* fHistoryAge;
  QLineEdit* fUser;
  QLineEdit* fPassword;
  QLineEdit* fToken;
  QRadioButton* fCredentialsMethod;
  QRadioButton* fTokenMethod;
  QSpinBox* fCacheHours;
  QSpinBox* fCacheInterval;
  QLineEdit* fStation;
  QPushButton* fSelectStation;
  QLineEdit* fInbox;
  QListWidget* fOptions;
  QLineEdit* fCaption;
  QLineEdit* fOldAdminPassword;
  QLineEdit* fNewAdminPassword;
  QLineEdit* fRepeatAdminPassword;
  QTreeWidget* fStorageList = nullptr;
  // Storage ID -> folder: redirection, backup and cache locations.
  std::map<std::string, std::string> fLocations[3];
  std::vector<TDBStorageRedirectForm::TStorage> fStorages;  // empty until retrieved
};

}  // namespace skarvel
