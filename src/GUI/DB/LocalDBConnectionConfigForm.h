#pragma once
// The settings dialog of a local database file: which file (an existing
// database, or a new one made here), the schema check and upgrade with the
// backup copy first, the index check, the connection's extra options and
// synchronous mode, the maintenance tasks with the administrator's
// password, and the settings every database connection has: the login,
// the playlist cache, station and inbox, the options and the caption. It works on a connection of
// its own opened from what is typed into it, not from the saved settings;
// the work itself is the database core's set-up service.
#include <functional>
#include <string>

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

namespace skarvel {

class TLocalSQLDBConnection;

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
  // "Perform Now" of "Change Administrator Password".
  void ChangeAdminPassword();

  QTabWidget* Pages() const { return fPages; }
  QLineEdit* FilenameEdit() const { return fFilename; }
  QLabel* DatabaseIDLabel() const { return fDatabaseID; }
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
  QLineEdit* InboxEdit() const { return fInbox; }
  QListWidget* OptionsList() const { return fOptions; }
  QLineEdit* CaptionEdit() const { return fCaption; }
  QLineEdit* OldAdminPasswordEdit() const { return fOldAdminPassword; }
  QLineEdit* NewAdminPasswordEdit() const { return fNewAdminPassword; }
  QLineEdit* RepeatAdminPasswordEdit() const { return fRepeatAdminPassword; }

 protected:
  void DoLoad() override;
  void DoSave() override;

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

  TFileChooser fChooseFile;
  QTabWidget* fPages;
  QLineEdit* fFilename;
  QLabel* fDatabaseID;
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
  QLineEdit* fInbox;
  QListWidget* fOptions;
  QLineEdit* fCaption;
  QLineEdit* fOldAdminPassword;
  QLineEdit* fNewAdminPassword;
  QLineEdit* fRepeatAdminPassword;
};

}  // namespace skarvel
