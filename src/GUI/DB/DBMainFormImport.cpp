// What goes into and out of the database manager's library: audio files
// imported (chosen, dropped on the item list from outside, or waiting in the
// database's inbox folder), catalogue files through "Import Preview", the
// selected files exported or shown in the desktop's file manager; and the
// desktop's dialogs that choose those files, which tests replace.
#include <filesystem>

#include <QDesktopServices>
#include <QDropEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QTableView>
#include <QUrl>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/AudioFileExport.h"
#include "DB/DBAccess.h"
#include "DB/DBImportFiles.h"
#include "DB/DBPermissions.h"
#include "DB/Library/DBLibrary.h"
#include "GUI/DB/DBImportFilesForm.h"
#include "GUI/DB/DBImportPreviewForm.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "Playlist/FileNames.h"
#include "Playlist/FileStorageClass.h"

namespace skarvel {

// Carries files across the library's border: each command gets its file names from a callback,
// hands the work to the import or export service, and reloads the form after an import. The
// callbacks installed here are plain members that can be swapped before a command runs, and a
// command below that finds its callback unset behaves as if the user had cancelled. Chosen,
// dropped and inbox files all end in ExecuteDBImportFiles with the current folder as target, while
// a catalogue file is first read into playlists that are stored after the preview is accepted.
void TDBMainForm::UseDesktopDialogs() {
  fChooseFiles = [this] {
    TFileDialogRequest request;
    request.Title = Translate("Insert Files");
    request.Filter = GetAudioFileFilter(fInstance);
    request.MultiSelect = true;
    request.Folder = GetDefaultDirectory(fInstance.GetConfig(), ddInsertFiles, "");
    const TFileDialogAnswer answer = RunFileDialog(request);
    return answer.Accepted ? answer.Files : std::vector<std::string>{};
  };

  // Both outputs are written only when the dialog was accepted; a cancelled dialog returns false
  // and leaves them alone.
  fChooseLibraryFile = [this](std::string& oFilename, std::string& oClassID) {
    // One filter row per file type of every importer, and the importer of each row.
    std::string filter;
    // The dialog answers with a row number only, so this list runs parallel to the filter string:
    // row 1 of the dialog is rows[0]. Two importers may offer the same mask and are still told
    // apart by their position.
    std::vector<std::pair<std::string, std::string>> rows;  // mask, class ID
    // An importer that is not also an IFileStorageClass has no file filter to offer and is passed
    // over.
    for (const auto& c : fInstance.GetFactory().GetClasses(IDBLibraryImporter::IID))
      if (auto storage = std::dynamic_pointer_cast<IFileStorageClass>(c))
        if (IStringsPtr lines = storage->GetFileFilter())
          for (int i = 0; i < lines->GetCount(); ++i) {
            const std::string line = lines->GetItem(i);
            // A line has the form caption=mask: "CSV files=*.csv" becomes "CSV files|*.csv".
            // Without an equals sign the whole line serves as both caption and mask, since
            // substr(0, npos) returns all of it.
            const size_t equals = line.find('=');
            const std::string mask = equals == std::string::npos ? line : line.substr(equals + 1);
            filter += (filter.empty() ? "" : "|") + line.substr(0, equals) + "|" + mask;
            rows.emplace_back(mask, c->GetClassID());
          }
    if (rows.empty()) throw EMessage(Translate("There aren't any database import filters available."));
    auto config = fInstance.GetConfig();
    const int rowCount = static_cast<int>(rows.size());
    TFileDialogRequest request;
    request.Title = Translate("Import Files");
    request.Filter = filter;
    // The dialog counts rows from 1. The remembered row is clamped because the set of importers
    // can have changed since it was stored: with 3 rows, a stored 7 becomes 3.
    request.FilterIndex =
        std::clamp(config ? config->ReadInteger("preferences", "ImportDatabase", "FilterIndex", 1) : 1, 1, rowCount);
    request.Folder = GetDefaultDirectory(config, ddImportDatabase, "");
    // The extension of the row's first pattern ("*.csv;*.txt": "csv").
    const std::string& mask = rows[static_cast<size_t>(request.FilterIndex - 1)].first;
    // In "*.csv;*.txt" the dot is at 1 and the semicolon at 5, so 3 characters are taken. With a
    // single pattern find returns npos, the length becomes huge and substr stops at the end of the
    // mask.
    const size_t dot = mask.find('.');
    if (dot != std::string::npos) request.DefaultExtension = mask.substr(dot + 1, mask.find(';') - dot - 1);
    const TFileDialogAnswer answer = RunFileDialog(request);
    if (!answer.Accepted || answer.Files.empty()) return false;
    // The user may have switched rows in the dialog, so the importer follows from the answered
    // index and not from the proposed one.
    const int chosen = std::clamp(answer.FilterIndex, 1, rowCount);
    if (config) config->WriteInteger("preferences", "ImportDatabase", "FilterIndex", chosen);
    oFilename = answer.Files.front();
    oClassID = rows[static_cast<size_t>(chosen - 1)].second;
    return true;
  };

  // Has two modes: an empty proposed name asks for a folder, which ExportSelectedItems uses for
  // several files, and any other name asks for one file to save. oTarget is a directory in the
  // first case and a full file name in the second.
  fChooseExportTarget = [this](const std::string& iFolder, const std::string& iProposedName,
                                const std::string& iExtension, std::string& oTarget) {
    if (iProposedName.empty()) {
      const QString folder = QFileDialog::getExistingDirectory(this, DBText("Destination folder"),
                                                               QString::fromStdString(iFolder));
      // Qt returns a null string when the folder dialog is cancelled; it becomes an empty target
      // and so a false result.
      oTarget = folder.toStdString();
      return !oTarget.empty();
    }
    TFileDialogRequest request;
    request.Save = true;
    request.Folder = iFolder;
    // The mask serves as its own caption: the extension "wav" gives "*.wav|*.wav".
    request.Filter = "*." + iExtension + "|*." + iExtension;
    request.DefaultExtension = iExtension;
    request.DefaultName = iProposedName;
    const TFileDialogAnswer answer = RunFileDialog(request);
    if (!answer.Accepted || answer.Files.empty()) return false;
    oTarget = answer.Files.front();
    return true;
  };
  // ioURL is the text shown at first and keeps its value when the dialog is cancelled. An accepted
  // dialog can hand back an empty URL.
  fAskRemoteFile = [this](std::string& ioURL) {
    bool ok = false;
    const QString url = QInputDialog::getText(this, DBText("Insert remote file"), DBText("URL"), QLineEdit::Normal,
                                              QString::fromStdString(ioURL), &ok);
    if (ok) ioURL = url.toStdString();
    return ok;
  };
  fOpenFolder = [](const std::string& iFolder) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(iFolder)));
  };

  // An empty result counts as a refusal: a name of blanks alone returns false, with ioName already
  // emptied by the trimming.
  fAskName = [this](const std::string& iCaption, std::string& ioName) {
    bool ok = false;
    const QString name = QInputDialog::getText(this, QString::fromStdString(iCaption), DBText("Name:"),
                                               QLineEdit::Normal, QString::fromStdString(ioName), &ok);
    if (!ok) return false;
    ioName = name.trimmed().toStdString();
    return !ioName.empty();
  };
}

// An exception is shown to the user and counts as nothing imported, so the form is then not
// reloaded and the result is false.
bool TDBMainForm::ImportFiles(const std::vector<std::string>& iFiles) {
  TDBImportFileTaskList tasks;
  for (const auto& file : iFiles) tasks.AddFile(file);
  bool imported = false;
  try {
    imported = ExecuteDBImportFiles(this, fInstance, fAccess, CurrentFolder(), false, tasks, fStation);
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  if (imported) Reload();
  return imported;
}

void TDBMainForm::ImportFilesCommand() {
  // The action's enabled state decides whether the command may run, so it is brought up to date
  // before it is read.
  UpdateActions();
  if (!fImportFilesAction->isEnabled()) return;
  std::vector<std::string> files = fChooseFiles ? fChooseFiles() : std::vector<std::string>{};
  if (!files.empty()) ImportFiles(files);
}

// The result ends in a slash, or is empty when the database names no inbox: "/in" and "/in/" both
// give "/in/". Callers test for the empty string before they use the folder.
std::string TDBMainForm::InboxFolder() const {
  std::string folder = fAccess->GetInboxFolder();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

int TDBMainForm::InboxCount() const {
  const std::string folder = InboxFolder();
  if (folder.empty()) return 0;
  try {
    // The folder is scanned on every call, with the same arguments as in ImportInbox, so the
    // number in the caption counts the files that command would take up.
    return static_cast<int>(DBImportTasksOfFolder(fInstance, folder, false).Count());
  } catch (const std::exception&) {
    return 0;  // an inbox that cannot be read holds nothing to import
  }
}

// Without a usable inbox the folder is not scanned and the caption carries no number. The caption
// does not follow the folder by itself, so it has to be refreshed after files were taken out, as
// ImportInbox does.
void TDBMainForm::UpdateInboxCaption() {
  const bool usable = !InboxFolder().empty() && fUserLevel >= dbulManager;
  fInboxAction->setEnabled(usable);
  const int count = usable ? InboxCount() : 0;
  fInboxAction->setText(count > 0 ? DBText("Inbox") + QString(" (%1)").arg(count) : DBText("Inbox"));
}

void TDBMainForm::ImportInbox() {
  const std::string folder = InboxFolder();
  if (folder.empty() || fUserLevel < dbulManager) return;
  TDBImportFileTaskList tasks;
  // Unlike in InboxCount, a folder that cannot be read ends the command here and does not pass for
  // an empty one.
  if (!Guarded([&] { tasks = DBImportTasksOfFolder(fInstance, folder, false); })) return;
  if (tasks.Count() == 0) {
    GetMessageDialogService()->ShowMessageBox(
        {GetApplicationTitle(), TranslateFmt("There are no new audio files in your inbox folder (%s).", {folder}),
         mbiInformation, {mrOK}, mrOK});
    UpdateInboxCaption();
    return;
  }
  bool imported = false;
  // The inbox's files go where the tree's focus is.
  try {
    imported = ExecuteDBImportFiles(this, fInstance, fAccess, CurrentFolder(), false, tasks, fStation);
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  if (imported) {
    // A file leaves the inbox once it is in the library; one that failed stays for another try.
    for (const auto& task : tasks) {
      // ExecuteDBImportFiles marks the tasks it completed, so the list passed in is also the
      // report of which files arrived.
      if (!task.WasImported) continue;
      // With an error code remove does not throw, so a file that cannot be deleted is reported and
      // the loop goes on to the next. A file already gone gives false without a code, and the
      // message then carries no reason.
      std::error_code ec;
      if (!std::filesystem::remove(task.LocalFilename, ec) || ec)
        ShowError(TranslateFmt("Error deleting %s: %s", {task.LocalFilename, ec ? ec.message() : std::string()}));
    }
    Reload();
  }
  UpdateInboxCaption();
}

bool TDBMainForm::ImportLibraryCommand() {
  std::string filename, classID;
  bool chosen = false;
  // The chooser throws when no importer has a file type, hence Guarded; a cancelled dialog is no
  // failure and merely leaves chosen false.
  if (!Guarded([&] { chosen = fChooseLibraryFile && fChooseLibraryFile(filename, classID); }) || !chosen) return false;
  return ImportLibrary(filename, classID);
}

// Works in three stages: the importer fills two playlists from the file, the user looks them over
// in the preview, and one call stores the accepted result. StoreLibraryImport is not reached
// before the preview is accepted, and true is returned only if that call ran without failing.
bool TDBMainForm::ImportLibrary(const std::string& iFilename, const std::string& iClassID) {
  IPlaylistPtr modified = fInstance.GetFactory().CreatePlaylist();
  IPlaylistPtr unidentified = fInstance.GetFactory().CreatePlaylist();
  const bool read = Guarded([&] {
    IDBLibraryImporterPtr importer = CreateDBLibraryImporter(fInstance, iClassID);
    auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Import Items"));
    importer->ImportFile(fAccess, iFilename, modified, unidentified, progress);
    // What the importer got past is not in the preview: the user learns why.
    if (IStringsPtr warnings = importer->GetWarnings(); warnings && warnings->GetCount() > 0) {
      std::string text = Translate("Parts of the file were skipped:");
      // Keeps the message box to a readable size: of 25 warnings, 20 are listed and a last line
      // says that there are 5 more.
      const int shown = std::min(warnings->GetCount(), 20);
      for (int i = 0; i < shown; ++i) text += "\n" + warnings->GetItem(i);
      if (warnings->GetCount() > shown)
        text += "\n" + TranslateFmt("... and %s more", {std::to_string(warnings->GetCount() - shown)});
      GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), text, mbiWarning, {mrOK}, mrOK});
    }
  });
  if (!read) return false;
  // The preview shares both playlists with the code below, so an entry it took out of one would
  // also be missing from what is stored.
  TDBImportPreviewForm preview(this, unidentified, modified, fAccess, fInstance);
  if (RunDBDialog(preview) != QDialog::Accepted) return false;
  IPlaylistPtr added = fInstance.GetFactory().CreatePlaylist();
  if (preview.GetAddNew())
    for (int i = 0; i < unidentified->GetCount(); ++i) {
      // A clone is added so that changing the type leaves the previewed item alone. pitUnknown
      // means that each item keeps the type it was read with.
      auto copy = std::dynamic_pointer_cast<IPlaylistItem>(unidentified->GetItem(i)->Clone());
      if (!copy) continue;
      if (preview.GetAddType() != pitUnknown) copy->SetItemType(preview.GetAddType());
      added->Add(copy);
    }
  bool stored = false;
  // With nothing to add or modify the store is skipped, and the result is false although the
  // dialog was accepted.
  if (added->GetCount() > 0 || modified->GetCount() > 0)
    stored = Guarded([&] {
      auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Saving..."));
      fAccess->StoreLibraryImport(added, modified, preview.GetAddFolder(), progress);
    });
  Reload();
  return stored;
}

// Gives a name only for exactly one selected row whose file is of the kind flkFile. No selection,
// several rows and other locations all give an empty string, which ShowInExplorer takes as nothing
// to do.
std::string TDBMainForm::SelectedLocalFile() const {
  QModelIndexList rows = fList->selectionModel() ? fList->selectionModel()->selectedRows() : QModelIndexList();
  if (rows.size() != 1) return {};
  IPersistentObjectPtr row = fModel->RowObject(rows.front().row());
  if (!row) return {};
  // The list keeps the name as this computer reaches it.
  std::string file = row->FindString("CacheFilename", "");
  if (file.empty()) file = row->FindString("Filename", "");
  return !file.empty() && GetFileLocationKind(file) == flkFile ? file : std::string();
}

void TDBMainForm::ShowInExplorer() {
  const std::string file = SelectedLocalFile();
  if (file.empty() || !fOpenFolder) return;
  // The folder is opened, not the file: for "/audio/news/a.wav" the callback gets "/audio/news".
  const std::string folder = std::filesystem::path(file).parent_path().string();
  if (!fOpenFolder(folder)) ShowError(TranslateFmt("Cannot open the folder %s.", {folder}));
}

// One item that is not a file ends the command before a target is asked for. Once copying has
// begun, a file for which ExportAudioFile returns false is passed over and the rest go on.
void TDBMainForm::ExportSelectedItems(bool iWithSMD) {
  const std::vector<std::string> ids = SelectedIDs();
  if (ids.empty() || !fMayDownloadFiles) return;
  IPlaylistPtr items;
  if (!Guarded([&] { items = fAccess->CreatePlaylistItemMulti(ids, false); }) || !items || items->GetCount() == 0)
    return;
  std::vector<IFilePlaylistItemPtr> files;
  for (int i = 0; i < items->GetCount(); ++i) {
    IFilePlaylistItemPtr file = items->GetItem(i)->AsFile();
    if (!file) {
      GetMessageDialogService()->ShowMessageBox(
          {GetApplicationTitle(), Translate("Only file items can be exported."), mbiInformation, {mrOK}, mrOK});
      return;
    }
    files.push_back(file);
  }
  const std::string start = GetDefaultDirectory(fInstance.GetConfig(), ddExportAudio, "");
  std::string target;
  std::vector<std::string> targets;
  if (files.size() == 1) {
    std::string extension = std::filesystem::path(files.front()->GetFilename()).extension().string();
    // The path library returns ".wav" while the chooser builds its filter from "wav".
    if (!extension.empty()) extension.erase(0, 1);
    if (!fChooseExportTarget ||
        !fChooseExportTarget(start, GetExportFilename(fInstance, files.front(), 1), extension, target))
      return;
    targets.push_back(target);
  } else {
    if (!fChooseExportTarget || !fChooseExportTarget(start, {}, {}, target)) return;
    // The names are numbered from 1, so the file at index 0 gets number 1. targets stays parallel
    // to files, because the export loop reads both with one index.
    for (size_t i = 0; i < files.size(); ++i)
      targets.push_back((std::filesystem::path(target) /
                         GetExportFilename(fInstance, files[i], static_cast<int>(i) + 1)).string());
  }
  try {
    auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Exporting..."), acNoErrors);
    IProgressIndicatorAccessPtr run =
        progress->StartProgressWithCount(static_cast<int64_t>(files.size()), rmNumber);
    for (size_t i = 0; i < files.size(); ++i) {
      IProgressIndicatorPtr step = run->CreateProgressIndicator(targets[i], true, acNoErrors);
      if (!ExportAudioFile(fInstance, files[i]->GetFilename(), targets[i], step) || !iWithSMD) continue;
      // The copy describes itself: the item (read for this export only) takes
      // the copy's name and writes the sidecar beside it.
      try {
        files[i]->SetFilename(targets[i]);
        files[i]->SaveSMD();
      } catch (const EAbort&) {
        // Cancelling while a sidecar is written has to end the whole export, so EAbort is passed
        // on; other errors are noted on this file's step and the loop continues.
        throw;
      } catch (const std::exception& e) {
        step->SetError(e.what());
      }
    }
  } catch (const EAbort&) {
    // cancelled: what was copied stays
  }
}

// Audio files dragged onto the item list from outside the program are
// imported into the folder it shows, for managers and above.
bool TDBMainForm::ItemListEvent(QEvent* iEvent) {
  // A web link dragged from a browser is not a local file and yields no entry, so a drag of
  // nothing but links counts as having no files.
  auto droppedFiles = [](const QMimeData* iData) {
    std::vector<std::string> files;
    if (iData)
      for (const QUrl& url : iData->urls())
        if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    return files;
  };
  // A level that cannot be read counts as no permission, which also keeps the exception from
  // escaping into Qt's event handling.
  auto mayImport = [this] {
    try {
      return fAccess->GetDBPermissions()->GetUserLevel() >= dbulManager;
    } catch (const std::exception&) {
      return false;
    }
  };
  switch (iEvent->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // Qt's enter and move events both derive from QDropEvent, so one cast serves the two cases.
      auto* drag = static_cast<QDropEvent*>(iEvent);
      // Files from outside the program only; nothing is accepted from a reader.
      if (!drag->source() && !droppedFiles(drag->mimeData()).empty() && mayImport()) {
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      } else {
        drag->ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(iEvent);
      std::vector<std::string> files = droppedFiles(drop->mimeData());
      // A refused drop still returns true, so that the event counts as dealt with and goes no
      // further.
      if (drop->source() || files.empty() || !mayImport()) return true;
      // The copy action tells the source application to keep its files; after a move it might
      // remove them itself.
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      ImportFiles(files);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace skarvel
