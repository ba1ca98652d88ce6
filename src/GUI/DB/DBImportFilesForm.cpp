/*
 * Asks for the folder and the settings with which a list of audio files enters the library, then
 * runs the import. ExecuteDBImportFiles shows the dialog and hands its folder and settings, with
 * the task list, to ImportDBFiles; ImportVoiceTrackIntoLibrary takes the same path with a single
 * item. Folder and settings belong together: SetSelectedFolder loads the settings for each folder
 * it is given, and the advanced dialog works on that same settings object.
 */
#include "GUI/DB/DBImportFilesForm.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/DBAccess.h"
#include "DB/DBImportFiles.h"
#include "DB/DBImportSettings.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

TDBImportFilesForm::TDBImportFilesForm(QWidget* iOwner, IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess,
                                       const std::string& iStation, const std::string& iFolder, bool iReplaceMode,
                                       TDBImportFileTaskList& iTasks)
    : QDialog(iOwner), fInstance(iInstance), fAccess(std::move(iAccess)), fStation(iStation) {
  setWindowTitle(DBText("Import Files"));
  auto* layout = new QVBoxLayout(this);
  auto* filesGroup = new QGroupBox(DBText("Files to import"), this);
  auto* filesLayout = new QVBoxLayout(filesGroup);
  fFiles = new QListWidget(filesGroup);
  // The rows are copies of the file names. The form keeps no reference to iTasks, so the list does
  // not follow later changes to it.
  for (size_t i = 0; i < iTasks.Count(); ++i) fFiles->addItem(QString::fromStdString(iTasks[i].LocalFilename));
  filesLayout->addWidget(fFiles);
  layout->addWidget(filesGroup, 1);

  auto* destination = new QGroupBox(DBText("Destination"), this);
  auto* grid = new QGridLayout(destination);
  grid->addWidget(new QLabel(DBText("Folder:"), destination), 0, 0);
  fFolderEdit = new QLineEdit(destination);
  fFolderEdit->setReadOnly(true);
  grid->addWidget(fFolderEdit, 0, 1);
  fFolderButton = new QPushButton(QStringLiteral("..."), destination);
  fFolderButton->setEnabled(!iReplaceMode);  // a replaced item keeps its folders
  grid->addWidget(fFolderButton, 0, 2);
  fAdvancedButton = new QPushButton(DBText("Advanced Settings..."), destination);
  grid->addWidget(fAdvancedButton, 1, 0, 1, 3, Qt::AlignRight);
  layout->addWidget(destination);

  auto* buttons = new QDialogButtonBox(this);
  fImport = buttons->addButton(DBText("Import"), QDialogButtonBox::AcceptRole);
  fImport->setDefault(true);
  buttons->addButton(DBText("Cancel"), QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
  // Import() decides whether the dialog closes, so the box's accepted signal stays unconnected.
  // Connecting it to accept() would close the dialog even without a destination storage.
  connect(fImport, &QPushButton::clicked, this, &TDBImportFilesForm::Import);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(fFolderButton, &QPushButton::clicked, this, &TDBImportFilesForm::ChooseFolder);
  connect(fAdvancedButton, &QPushButton::clicked, this, &TDBImportFilesForm::EditAdvancedSettings);

  // The folder list and the settings object must both exist before SetSelectedFolder, which looks
  // the name up in the one and loads into the other.
  fFolders = ReadDBFolders(*fAccess);
  fImportSettings = CreateInstanceObject<TDBImportSettings>(fInstance);
  SetSelectedFolder(iFolder);
  resize(560, 420);
}

// Loads into the existing settings object instead of making a new one, so a pointer taken from
// ImportSettings() still refers to the settings in use after a change of folder.
void TDBImportFilesForm::SetSelectedFolder(const std::string& iFolder) {
  fSelectedFolder = iFolder;
  fFolderEdit->setText(QString::fromStdString(DBFolderName(fFolders, iFolder)));
  fImportSettings->LoadForFolder(*fAccess, fStation, iFolder);
}

// Cancel leaves the settings alone as well as the folder. OK on the folder already chosen still
// loads its settings again.
void TDBImportFilesForm::ChooseFolder() {
  TDBSelectFolderForm picker(this, fFolders, fSelectedFolder);
  if (RunDBDialog(picker) == QDialog::Accepted && !picker.SelectedFolder().empty())
    SetSelectedFolder(picker.SelectedFolder());
}

void TDBImportFilesForm::EditAdvancedSettings() {
  // The import settings' own dialog, on the settings this import will use.
  IConfigFormAdapterPtr adapter = FindConfigFormAdapter(fInstance, fImportSettings);
  // Without an adapter for these settings there is no dialog to show, and the button does nothing.
  if (!adapter) return;
  // The unique_ptr deletes the form on return although this dialog is its Qt parent. A deleted
  // child removes itself from its parent, so it is not deleted twice.
  std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(this, fInstance, fImportSettings, fAccess.get()));
  // The result is not needed: the form was given fImportSettings itself, and Import() looks at the
  // storage in that object.
  RunDBDialog(*form);
}

void TDBImportFilesForm::Import() {
  if (!fImportSettings->GetStorage().empty()) {
    accept();
    return;
  }
  GetMessageDialogService()->ShowMessageBox(
      {GetApplicationTitle(),
       Translate("Please select the destination storage from the Advanced Settings. To skip this step in the future, "
                 "set up the default import options (in the database settings), or specific import settings for the "
                 "destination folder (in the folder properties)."),
       mbiWarning,
       {mrOK},
       mrOK});
  // The import does not go on by itself after this. The dialog stays open, and Import has to be
  // pressed again, which repeats the check.
  EditAdvancedSettings();
}

bool ExecuteDBImportFiles(QWidget* iOwner, IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess,
                          const std::string& iFolder, bool iReplaceMode, TDBImportFileTaskList& ioTasks,
                          const std::string& iStation) {
  // iAccess is copied into the form, not moved, because the import below still needs it.
  TDBImportFilesForm form(iOwner, iInstance, iAccess, iStation, iFolder, iReplaceMode, ioTasks);
  if (RunDBDialog(form) != QDialog::Accepted) return false;
  auto settings = form.ImportSettings();
  // Import() already refuses an empty storage. This covers a dialog accepted in another way, since
  // accept() is a public slot of QDialog.
  if (settings->GetStorage().empty()) throw EMessage("Error: Destination storage not specified");
  auto progress = CreateProgressFormIndicator(iInstance, iOwner, Translate("Import Files"), acNever, true);
  return ImportDBFiles(*iAccess, iStation, form.SelectedFolder(), ioTasks, settings, progress);
}

std::shared_ptr<IPlaylistItem> ImportVoiceTrackIntoLibrary(QWidget* iOwner, IInstanceData& iInstance,
                                                          std::shared_ptr<TDBAccess> iAccess,
                                                          const std::string& iStation,
                                                          const std::shared_ptr<IPlaylistItem>& iVoice) {
  // This must come before the call below, which moves iAccess away.
  std::string folder = iAccess->GetStationConfigValue(iStation, "VoiceTrackImportFolder", "unsorted");
  // The import names the items of no folder by an empty folder.
  if (folder == "unsorted") folder.clear();
  TDBImportFileTaskList tasks;
  // The recorder's item stays as it is: the library takes a copy.
  tasks.AddItem(std::dynamic_pointer_cast<IPlaylistItem>(iVoice->Clone()), "");
  if (!ExecuteDBImportFiles(iOwner, iInstance, std::move(iAccess), folder, false, tasks, iStation)) return nullptr;
  // The outcome is read from the task, as the list was passed by reference. With a single task,
  // anything but one imported entry gives null.
  return tasks.Count() == 1 && tasks[0].WasImported ? tasks[0].ResultItem : nullptr;
}

}  // namespace skarvel
