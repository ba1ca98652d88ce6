#pragma once
// "Import Files": the audio files about to enter the library, the folder
// they go to (chosen with the folder picker; fixed when a file replaces an
// item's file) and the import settings of that folder; then the import of
// each file with its own progress line, where one file's failure leaves
// the others.
#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "GUI/DB/DBFolderPicker.h"

class QLineEdit;
class QListWidget;
class QPushButton;

namespace skarvel {

class IInstanceData;
class IPlaylistItem;
class TDBAccess;
class TDBImportFileTaskList;
class TDBImportSettings;

class TDBImportFilesForm : public QDialog {
  Q_OBJECT

 public:
  TDBImportFilesForm(QWidget* iOwner, IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess,
                     const std::string& iStation, const std::string& iFolder, bool iReplaceMode,
                     TDBImportFileTaskList& iTasks);

  const std::string& SelectedFolder() const { return fSelectedFolder; }
  void SetSelectedFolder(const std::string& iFolder);
  std::shared_ptr<TDBImportSettings> ImportSettings() const { return fImportSettings; }

  // "...": the folder picker; "Advanced Settings...": the import settings'
  // dialog; "Import": closes only with a destination storage, else says so
  // and opens the import settings.
  void ChooseFolder();
  void EditAdvancedSettings();
  void Import();

  QListWidget* FileList() const { return fFiles; }
  QLineEdit* FolderEdit() const { return fFolderEdit; }
  QPushButton* FolderButton() const { return fFolderButton; }
  QPushButton* AdvancedButton() const { return fAdvancedButton; }
  QPushButton* ImportButton() const { return fImport; }

 private:
  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fAccess;
  std::string fStation;
  std::vector<TDBFolderEntry> fFolders;
  std::string fSelectedFolder;
  std::shared_ptr<TDBImportSettings> fImportSettings;
  QListWidget* fFiles;
  QLineEdit* fFolderEdit;
  QPushButton* fFolderButton;
  QPushButton* fAdvancedButton;
  QPushButton* fImport;
};

// The dialog, then the import of every task into the chosen folder. True
// when at least one file was imported; false on Cancel.
bool ExecuteDBImportFiles(QWidget* iOwner, IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess,
                          const std::string& iFolder, bool iReplaceMode, TDBImportFileTaskList& ioTasks,
                          const std::string& iStation);

// A recorded voice track into the library: "Import Files" for the station,
// into its "VoiceTrackImportFolder" (unsorted when not set), with a copy of
// the voice item. The library's item, or null when nothing was imported.
std::shared_ptr<IPlaylistItem> ImportVoiceTrackIntoLibrary(QWidget* iOwner, IInstanceData& iInstance,
                                                          std::shared_ptr<TDBAccess> iAccess,
                                                          const std::string& iStation,
                                                          const std::shared_ptr<IPlaylistItem>& iVoice);

}  // namespace skarvel
