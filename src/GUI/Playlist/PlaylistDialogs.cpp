/*
 * Carries playlists between files and windows: it asks for files, picks an importer or exporter
 * from the chosen filter row, runs it, and turns dropped files into a playlist. The open path is
 * layered: choosing files, reading them, joining several into one, and assigning the result to a
 * target, with each function built on the one before and returning false on a cancelled dialog.
 * All file dialogs go through RunFileDialog, whose replaceable runner is the state shared here.
 * Filter rows count from 1 in requests, answers and the configuration, so each use as a vector
 * index has to subtract.
 */
#include "GUI/Playlist/PlaylistDialogs.h"

#include <QFileDialog>
#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <mutex>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/Tools.h"
#include "GUI/Framework/GUITools.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/FileNames.h"
#include "Playlist/ItemTools.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {

namespace {

// Guards gFileDialogRunner, which may be set and read from different threads.
std::mutex gFileDialogMutex;
TFileDialogRunner gFileDialogRunner;

// Runs a modal Qt dialog, so it belongs on the GUI thread. A cancelled dialog returns the default
// answer, with Accepted false and no files.
TFileDialogAnswer PlaylistDialogQtRunner(const TFileDialogRequest& iRequest) {
  QFileDialog dialog(nullptr, QString::fromStdString(iRequest.Title), QString::fromStdString(iRequest.Folder));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  const QStringList rows = FileDialogFilterRows(iRequest.Filter);
  dialog.setNameFilters(rows);
  // A remembered row can lie outside the present filter; then Qt's own first choice stands.
  if (iRequest.FilterIndex >= 1 && iRequest.FilterIndex <= rows.size())
    dialog.selectNameFilter(rows[iRequest.FilterIndex - 1]);
  if (iRequest.Save) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.setDefaultSuffix(QString::fromStdString(iRequest.DefaultExtension));
    dialog.selectFile(QString::fromStdString(iRequest.DefaultName));
  } else {
    dialog.setFileMode(iRequest.MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  TFileDialogAnswer answer;
  if (dialog.exec() != QDialog::Accepted) return answer;
  answer.Accepted = true;
  for (const QString& file : dialog.selectedFiles()) answer.Files.push_back(file.toStdString());
  // The row is found by its text. An unknown text gives -1 + 1 = 0, which callers must treat as
  // "no row", and of two rows with equal text the first is reported.
  answer.FilterIndex = static_cast<int>(rows.indexOf(dialog.selectedNameFilter())) + 1;
  return answer;
}

// The extension of a mask's first pattern, without "*.": "m3u" of "*.m3u;*.m3u8".
std::string PlaylistDialogMaskExtension(const std::string& iMask) {
  // Only the part after the last dot counts, so "*.tar.gz" gives "gz". "*.*" and a mask without a
  // dot give an empty text, meaning no default extension.
  std::string first = SplitAt(iMask, ';').front();
  const size_t dot = first.rfind('.');
  if (dot == std::string::npos) return {};
  first = first.substr(dot + 1);
  return first == "*" ? std::string() : first;
}

// Throws instead of returning null, so callers can use the importer without a check.
IPlaylistImporterPtr PlaylistDialogNewImporter(IInstanceData& iInstance, const IFileStorageClassPtr& iClass) {
  auto importer = std::dynamic_pointer_cast<IPlaylistImporter>(iClass->CreateInstance(iInstance));
  if (!importer) throw EIntfCastError("Interface not supported");
  return importer;
}

std::string PlaylistDialogStartFolder(IInstanceData& iInstance, TDefaultDirectory iKind) {
  return GetDefaultDirectory(iInstance.GetConfig(), iKind, "");
}

}  // namespace

void SetFileDialogRunner(TFileDialogRunner iRunner) {
  std::lock_guard<std::mutex> guard(gFileDialogMutex);
  gFileDialogRunner = std::move(iRunner);
}

TFileDialogAnswer RunFileDialog(const TFileDialogRequest& iRequest) {
  // The runner is copied under the lock and called after it is released. A dialog can stay open
  // for long, and a runner that itself calls SetFileDialogRunner or RunFileDialog would otherwise
  // lock the same mutex twice.
  TFileDialogRunner runner;
  {
    std::lock_guard<std::mutex> guard(gFileDialogMutex);
    runner = gFileDialogRunner;
  }
  return runner ? runner(iRequest) : PlaylistDialogQtRunner(iRequest);
}

// Takes the parts in pairs and drops an unpaired last one. "Playlists|*.m3u;*.m3u8" becomes
// "Playlists (*.m3u *.m3u8)", as Qt separates patterns by spaces.
QStringList FileDialogFilterRows(const std::string& iFilter) {
  QStringList rows;
  const std::vector<std::string> parts = SplitAt(iFilter, '|');
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    QString masks = QString::fromStdString(parts[i + 1]);
    masks.replace(';', ' ');
    rows << QString::fromStdString(parts[i]) + " (" + masks + ")";
  }
  return rows;
}

// On cancel neither oChoices nor the remembered row changes. Each file gets an importer object of
// its own, even when all share one class.
bool SelectPlaylistFiles(IInstanceData& iInstance, const std::string& iTitle, bool iMultiSelect,
                         std::vector<TPlaylistFileChoice>& oChoices) {
  std::vector<IFileStorageClassPtr> classes;
  TFileDialogRequest request;
  request.Title = iTitle;
  // Also fills classes, whose order has to match the filter rows from the second one on; the row
  // arithmetic below relies on it.
  request.Filter = GetPlaylistImportFilterEx(iInstance, classes);
  request.MultiSelect = iMultiSelect;
  request.Folder = PlaylistDialogStartFolder(iInstance, ddOpenPlaylist);
  IConfigurationPtr config = iInstance.GetConfig();
  if (config) request.FilterIndex = config->ReadInteger("preferences", "OpenPlaylist", "FilterIndex", 1);
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (!answer.Accepted) return false;
  if (config) config->WriteInteger("preferences", "OpenPlaylist", "FilterIndex", answer.FilterIndex);
  oChoices.clear();
  for (const std::string& file : answer.Files) {
    TPlaylistFileChoice choice;
    choice.Filename = file;
    // The first row and the last ("All files") leave the choice to the file's extension.
    const int row = answer.FilterIndex - 2;
    // With three classes, row 2 of the dialog gives index 0 and row 4 gives index 2. Row 1 gives
    // -1 and row 5 gives 3, both out of range, so the file itself decides. An answer of 0 takes
    // this way too.
    if (row < 0 || row >= static_cast<int>(classes.size()))
      choice.Importer = CreatePlaylistImporterForFile(iInstance, file);
    else
      choice.Importer = PlaylistDialogNewImporter(iInstance, classes[static_cast<size_t>(row)]);
    oChoices.push_back(std::move(choice));
  }
  return true;
}

// Every choice must hold an importer, as it is used unchecked. An exception ends the whole run,
// and the files already read are not returned.
TImportedPlaylistInfoArray ImportPlaylistFiles(const std::vector<TPlaylistFileChoice>& iChoices,
                                               const IItemLookupPtr& iLookup, IProgressIndicatorPtr iProgress) {
  EnsureProgressIndicator(iProgress);
  TImportedPlaylistInfoArray infos;
  IProgressIndicatorAccessPtr access =
      iProgress->StartProgressWithCount(static_cast<int64_t>(iChoices.size()), rmNumber);
  for (const TPlaylistFileChoice& choice : iChoices) {
    const std::string& file = choice.Filename;
    IProgressIndicatorPtr sub =
        access->CreateProgressIndicator(std::filesystem::path(file).filename().string(), true, acNever);
    TImportedPlaylistInfo info;
    info.Filename = file;
    info.Importer = choice.Importer;
    // The lookup is handed over before loading, so that it is in place while the file is read.
    info.Importer->SetItemLookup(iLookup);
    TPlaylistLoadResult loaded = LoadPlaylistFileWith(info.Importer, file, sub);
    info.Playlist = loaded.Playlist;
    // What a damaged file lost shows on its line of the progress.
    if (loaded.Damage) sub->SetError(loaded.Damage->Describe());
    // The move comes after the damage was described above; the other way round the text would be
    // made from a moved-from value.
    info.Damage = std::move(loaded.Damage);
    infos.push_back(std::move(info));
  }
  return infos;
}

bool SelectAndImportPlaylists(IInstanceData& iInstance, const std::string& iTitle, bool iMultiSelect,
                              const IItemLookupPtr& iLookup, IProgressIndicatorPtr iProgress,
                              TImportedPlaylistInfoArray& oInfos) {
  std::vector<TPlaylistFileChoice> choices;
  if (!SelectPlaylistFiles(iInstance, iTitle, iMultiSelect, choices)) return false;
  // Assigned once all files are read, so an importer's exception leaves oInfos unchanged.
  oInfos = ImportPlaylistFiles(choices, iLookup, std::move(iProgress));
  return true;
}

// A single file is passed on whole, with its name, importer and damage, and shares its playlist
// object with iInfos. For several files only Playlist is filled, so a caller who needs the damage
// of each file has to take it from iInfos.
bool JoinImportedPlaylists(IInstanceData& iInstance, const TImportedPlaylistInfoArray& iInfos,
                           TImportedPlaylistInfo& oInfo) {
  if (iInfos.empty()) return false;
  if (iInfos.size() == 1) {
    oInfo = iInfos.front();
    return true;
  }
  oInfo = TImportedPlaylistInfo();
  oInfo.Playlist = iInstance.GetFactory().CreatePlaylist();
  for (const auto& info : iInfos) oInfo.Playlist->Append(info.Playlist, true);
  return true;
}

bool SelectAndImportPlaylist(IInstanceData& iInstance, const std::string& iTitle, bool iMultiSelect,
                             const IItemLookupPtr& iLookup, IProgressIndicatorPtr iProgress,
                             TImportedPlaylistInfo& oInfo) {
  TImportedPlaylistInfoArray infos;
  if (!SelectAndImportPlaylists(iInstance, iTitle, iMultiSelect, iLookup, std::move(iProgress), infos)) return false;
  return JoinImportedPlaylists(iInstance, infos, oInfo);
}

bool SelectAndLoadPlaylist(IInstanceData& iInstance, const IPlaylistPtr& iTarget, const std::string& iTitle,
                           const IItemLookupPtr& iLookup, IProgressIndicatorPtr iProgress, bool iMultiSelect) {
  TImportedPlaylistInfo info;
  if (!SelectAndImportPlaylist(iInstance, iTitle, iMultiSelect, iLookup, std::move(iProgress), info)) return false;
  // The target is first touched here, so a cancelled dialog or a failed import leaves its content
  // alone.
  iTarget->Assign(info.Playlist);
  return true;
}

// Offers one row per file filter of each exporter class. The row to start with is that of iCurrent
// if its class is offered, else the remembered one, else the first. The outputs are written after
// the dialog was accepted.
bool SelectPlaylistExporter(IInstanceData& iInstance, const std::string& iTitle, const IPlaylistExporterPtr& iCurrent,
                            std::string& oFilename, IPlaylistExporterPtr& oExporter, const std::string& iDefaultName) {
  // rowClasses and extensions run parallel to the filter rows. A class with several masks is
  // entered once per mask, so that row - 1 is a valid index into both.
  std::vector<IFileStorageClassPtr> rowClasses;
  std::vector<std::string> extensions;
  std::string filter;
  int preselected = 0;
  std::string currentID;
  // A null iCurrent makes the cast give null too; currentID then stays empty and nothing is
  // preselected.
  if (auto* object = dynamic_cast<IUpdateObject*>(iCurrent.get())) currentID = object->GetObjectClassID();
  for (const auto& c : iInstance.GetFactory().GetClasses(IPlaylistExporter::IID)) {
    auto storage = std::dynamic_pointer_cast<IFileStorageClass>(c);
    if (!storage) continue;
    IStringsPtr rows = storage->GetFileFilter();
    for (int i = 0; rows && i < rows->GetCount(); ++i) {
      const std::string mask = rows->GetValueFromIndex(i);
      rowClasses.push_back(storage);
      extensions.push_back(PlaylistDialogMaskExtension(mask));
      filter += rows->GetName(i) + "|" + mask + "|";
      // The size after the push is the row's number counted from 1. Later rows of the same class
      // overwrite it: if the class has rows 3 and 4, row 4 is preselected.
      if (!currentID.empty() && SameTextASCII(storage->GetClassID(), currentID))
        preselected = static_cast<int>(rowClasses.size());
    }
  }
  // Each row ends in "|", and the last one has to go so that the text does not end in an empty
  // extra part.
  if (!filter.empty()) filter.pop_back();
  IConfigurationPtr config = iInstance.GetConfig();
  TFileDialogRequest request;
  request.Save = true;
  request.Title = iTitle;
  request.Filter = filter;
  request.Folder = PlaylistDialogStartFolder(iInstance, ddSavePlaylist);
  request.FilterIndex =
      preselected > 0 ? preselected : (config ? config->ReadInteger("preferences", "SavePlaylist", "FilterIndex", 1) : 1);
  request.DefaultName = iDefaultName;
  // A remembered row that is no longer offered gives no default extension.
  if (request.FilterIndex >= 1 && request.FilterIndex <= static_cast<int>(extensions.size()))
    request.DefaultExtension = extensions[static_cast<size_t>(request.FilterIndex - 1)];
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (!answer.Accepted || answer.Files.empty()) return false;
  // Also catches the 0 that stands for an unknown row. The check comes before the write, so such a
  // row is not remembered.
  if (answer.FilterIndex < 1 || answer.FilterIndex > static_cast<int>(rowClasses.size()))
    throw ERangeError("No exporter for the chosen file type");
  if (config) config->WriteInteger("preferences", "SavePlaylist", "FilterIndex", answer.FilterIndex);
  oExporter = std::dynamic_pointer_cast<IPlaylistExporter>(
      rowClasses[static_cast<size_t>(answer.FilterIndex - 1)]->CreateInstance(iInstance));
  if (!oExporter) throw EIntfCastError("Interface not supported");
  oFilename = answer.Files.front();
  return true;
}

bool SelectAndExportPlaylist(IInstanceData& iInstance, const IPlaylistPtr& iPlaylist, const std::string& iTitle,
                             IProgressIndicatorPtr iProgress) {
  EnsureProgressIndicator(iProgress);
  std::string filename;
  IPlaylistExporterPtr exporter;
  // No current exporter is passed, so the dialog starts on the remembered file type.
  if (!SelectPlaylistExporter(iInstance, iTitle, nullptr, filename, exporter, "")) return false;
  exporter->SavePlaylist(iPlaylist, filename, iProgress);
  return true;
}

IStringsPtr GetDroppedFileList(const QMimeData& iData) {
  IStringsPtr files = TStringsAdapter::Create();
  for (const QUrl& url : iData.urls()) {
    if (!url.isLocalFile()) continue;
    const std::string file = url.toLocalFile().toStdString();
    // Lower-cased for the comparison, so ".DBX" is left out as well; the name added to the list
    // keeps its spelling.
    const std::string extension = LowerCaseASCII(std::filesystem::path(file).extension().string());
    if (extension == ".dbx" || extension == ".smd") continue;  // metadata beside an audio file
    files->Add(file);
  }
  return files;
}

IPlaylistPtr CreatePlaylistFromFiles(IInstanceData& iInstance, const IStringsPtr& iFiles, TFileImportTasks iTasks,
                                     IProgressIndicatorPtr iProgress, std::vector<TPlaylistFileDamage>* oDamages) {
  EnsureProgressIndicator(iProgress);
  IPlaylistPtr playlist = iInstance.GetFactory().CreatePlaylist();
  try {
    // Items inserted before the exception stay in the playlist, which is what the handler below
    // relies on when it returns normally.
    playlist->InsertFilesEx(0, iFiles, iTasks, iProgress);
  } catch (const EDamagedPlaylistFile& e) {
    if (!oDamages) throw;
    // Appended, not replaced, so a caller can collect the damage of several calls in one vector.
    oDamages->insert(oDamages->end(), e.Damages.begin(), e.Damages.end());
  }
  return playlist;
}

void ShowPlaylistFileDamage(const std::vector<TPlaylistFileDamage>& iDamages) {
  if (iDamages.empty()) return;
  GetMessageDialogService()->ShowMessageBox(
      {GetApplicationTitle(), DescribePlaylistFileDamages(iDamages), mbiWarning, {mrOK}, mrOK});
}

IPlaylistPtr CreatePlaylistFromDrop(IInstanceData& iInstance, const QMimeData& iData, TFileImportTasks iTasks,
                                    IProgressIndicatorPtr iProgress) {
  // Passes no damage vector, so a damaged playlist file among the dropped ones raises
  // EDamagedPlaylistFile to the caller.
  return CreatePlaylistFromFiles(iInstance, GetDroppedFileList(iData), iTasks, std::move(iProgress));
}

// The order is fixed because the result is looked up as a configuration key: Shift and Ctrl give
// "CtrlShift" whichever was pressed first. Other modifiers are ignored, and none of the three
// gives an empty text.
std::string DropShiftStateKey(Qt::KeyboardModifiers iModifiers) {
  std::string key;
  if (iModifiers & Qt::ControlModifier) key += "Ctrl";
  if (iModifiers & Qt::AltModifier) key += "Alt";
  if (iModifiers & Qt::ShiftModifier) key += "Shift";
  return key;
}

// A configured item type for the held keys goes first; the container for Shift is the fallback
// when nothing is configured. Without held keys the playlist stays as it is.
void ApplyDropShiftState(IInstanceData& iInstance, const IPlaylistPtr& iPlaylist, Qt::KeyboardModifiers iModifiers) {
  const std::string key = DropShiftStateKey(iModifiers);
  if (key.empty()) return;
  const std::string value =
      iInstance.GetConfig() ? iInstance.GetConfig()->ReadString("gui", "ShiftStateItemTypes", key, "") : "";
  if (!value.empty()) {
    // A value that names no item type changes nothing, but it still counts as configured: the
    // return below then keeps Shift from wrapping the items.
    const TPlaylistItemType type = TEnum<TPlaylistItemType>::FromKey(value, pitUnknown);
    if (type != pitUnknown)
      for (int i = 0; i < iPlaylist->GetCount(); ++i) iPlaylist->GetItem(i)->SetItemType(type);
    return;
  }
  // Compares the whole modifier set, so Shift together with any other modifier does not wrap.
  if (iModifiers != Qt::ShiftModifier) return;
  // The container has to be built from the items before Clear removes them; it then goes in as the
  // playlist's one item.
  auto container = CreateContainerFromPlaylist(iInstance, iPlaylist, true);
  iPlaylist->Clear();
  iPlaylist->Add(container);
}

// The check runs to its end on the calling thread before the message appears, and a result without
// errors is reported too.
void ErrorCheckPlaylistWithMessage(const IPlaylistPtr& iPlaylist, IProgressIndicatorPtr iProgress) {
  EnsureProgressIndicator(iProgress);
  const int errors = iPlaylist->ErrorCheck(nullptr, iProgress);
  TMessageBoxRequest request;
  request.Caption = GetApplicationTitle();
  request.Text = errors > 0 ? TranslateFmt("Error check completed, %d errors found", {std::to_string(errors)})
                            : Translate("Error check completed, no errors found");
  request.Buttons = {mrOK};
  request.DefaultButton = mrOK;
  request.TopMost = false;
  GetMessageDialogService()->ShowMessageBox(request);
}

}  // namespace skarvel
