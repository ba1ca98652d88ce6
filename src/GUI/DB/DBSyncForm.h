#pragma once
// "Synchronize Storage": compares one storage's folder with the library.
// "New Files" lists the files no item refers to, "Missing Files" the items
// whose file is gone. The selected new files are imported (to the chosen
// folder, with the chosen type and import tasks), the selected missing
// items deleted; a file that was moved or renamed is given back to its
// item, one selected pair at a time by "Join Selected Entries" or many at
// once by "Auto-Repair", which pairs them by name in "Compare Filenames".
// The window is modeless and scans once, when it is first shown; its
// choices are kept per database and storage ("DBSync <database> <storage>").
#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/DBTypes.h"
#include "GUI/DB/DBFolderPicker.h"
#include "Playlist/PlaylistTypes.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace skarvel {

class IInstanceData;
class TDBAccess;

class TDBSyncForm : public QDialog {
  Q_OBJECT

 public:
  TDBSyncForm(QWidget* iOwner, std::string iStorageID, std::shared_ptr<TDBAccess> iAccess, IInstanceData& iInstance);
  // Keeps the import choices.
  ~TDBSyncForm() override;

  const std::string& StorageID() const { return fStorageID; }
  // Called with the window as it closes (it is freed afterwards).
  std::function<void(TDBSyncForm*)> OnRelease;

  // Compares the storage with the library under "Scanning..." and fills
  // both lists; false when that failed (the reason in the status line,
  // both lists empty). The window runs it by itself when first shown.
  bool Scan();
  bool Scanned() const { return fScanned; }

  // The selected new files become items under "Synchronizing..."; a file
  // that fails stays with its error. Answers how many were imported.
  int ImportSelected();
  // After the question, the items of the selected missing rows leave the
  // library under "Deleting...". Answers how many went.
  int DeleteSelected();
  // The one selected new file becomes the file of the one selected missing
  // item; both rows go. False when that is not the selection or it failed.
  bool JoinSelected();
  // Every new file and every missing item (the selection does not matter)
  // in "Compare Filenames"; on its OK the pairs it found are joined, in its
  // order, under "Updating...". Answers how many were joined; a failure
  // stops the run, the pairs before it stay joined.
  int AutoRepair();
  // "Select...": the import tasks in "Select Import Tasks".
  void ChooseImportTasks();
  // "...": the folder picker with the chosen folder preselected.
  void ChooseFolder();
  // A folder ID ("unsorted" for the items in no folder).
  void SetFolder(const std::string& iFolder);
  const std::string& Folder() const { return fFolder; }
  TFileImportTasks ImportTasks() const { return fFileImportTasks; }
  void SetImportTasks(TFileImportTasks iTasks);
  TPlaylistItemType ItemType() const;
  // The database ID of a missing row, the file name of either, its error.
  static TDBSyncItem RecordOf(const QListWidgetItem& iRow);

  QListWidget* NewFiles() const { return fNewFiles; }
  QListWidget* MissingFiles() const { return fMissingFiles; }
  QCheckBox* SelectAllNewBox() const { return fSelectAllNew; }
  QCheckBox* SelectAllMissingBox() const { return fSelectAllMissing; }
  QLabel* StatusLabel() const { return fStatus; }
  QPushButton* ImportButton() const { return fImport; }
  QPushButton* DeleteButton() const { return fDelete; }
  QPushButton* JoinButton() const { return fJoin; }
  QPushButton* RepairButton() const { return fRepair; }
  QComboBox* ItemTypeBox() const { return fItemType; }
  QLineEdit* FolderEdit() const { return fFolderEdit; }
  QPushButton* FolderButton() const { return fFolderButton; }
  QCheckBox* PreserveFolderStructureBox() const { return fPreserveFolderStructure; }
  QPushButton* ImportTasksButton() const { return fImportTasksButton; }

 protected:
  void showEvent(QShowEvent* iEvent) override;
  void closeEvent(QCloseEvent* iEvent) override;
  // Escape closes the window (and so frees it).
  void reject() override;

 private:
  void UpdateButtons();
  void SelectAllToggled(QListWidget& ioList, int iState);
  void ShowRowError(QListWidgetItem& iRow);
  // Joins the records of two rows and removes both.
  void JoinRows(QListWidgetItem* iNew, QListWidgetItem* iMissing);
  void ShowError(const std::string& iText);
  void ReadPreferences();
  void WritePreferences();

  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fAccess;
  std::string fStorageID;
  std::string fStorageDir;
  std::string fPreferencesSection;
  std::string fFolder = "unsorted";
  std::vector<TDBFolderEntry> fFolders;
  TFileImportTasks fFileImportTasks;
  bool fScanned = false;
  bool fScanQueued = false;
  bool fReleased = false;

  QListWidget* fNewFiles;
  QListWidget* fMissingFiles;
  QCheckBox* fSelectAllNew;
  QCheckBox* fSelectAllMissing;
  QPushButton* fImport;
  QPushButton* fDelete;
  QPushButton* fJoin;
  QPushButton* fRepair;
  QComboBox* fItemType;
  QLineEdit* fFolderEdit;
  QPushButton* fFolderButton;
  QCheckBox* fPreserveFolderStructure;
  QPushButton* fImportTasksButton;
  QLabel* fStatus;
};

}  // namespace skarvel
