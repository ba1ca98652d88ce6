#pragma once
// The settings dialog of a local database file: which file (an existing
// database, or a new one made here), the schema check and upgrade with the
// backup copy first, the index check, the connection's extra options and
// synchronous mode, and the maintenance tasks. It works on a connection of
// its own opened from what is typed into it, not from the saved settings;
// the work itself is the database core's set-up service.
#include <functional>
#include <string>

#include "GUI/Config/BaseConfigForm.h"

class QComboBox;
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

  QTabWidget* Pages() const { return fPages; }
  QLineEdit* FilenameEdit() const { return fFilename; }
  QLabel* DatabaseIDLabel() const { return fDatabaseID; }
  QLabel* CurrentVersionLabel() const { return fCurrentVersion; }
  QPushButton* UpgradeButton() const { return fUpgrade; }
  QLineEdit* ExtraOptionsEdit() const { return fExtraOptions; }
  QComboBox* SynchronousBox() const { return fSynchronous; }
  QSpinBox* PlaylistAgeBox() const { return fPlaylistAge; }
  QSpinBox* HistoryAgeBox() const { return fHistoryAge; }

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  TLocalSQLDBConnection& Connection() const;
  std::string Filename() const;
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
};

}  // namespace skarvel
