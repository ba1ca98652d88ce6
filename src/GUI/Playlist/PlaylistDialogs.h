#pragma once
// Opening and saving playlists the same way in every window: the open dialog
// offers every registered importer and remembers the file type chosen last,
// the save dialog every exporter. Files dropped on a window become a playlist
// through the same import path; modifier keys held while dropping turn the
// items into a configured item type, or Shift alone wraps them in a container.
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Playlist/PlaylistLoadResult.h"
#include "Playlist/PlaylistServices.h"
#include "Playlist/ToolServices.h"

class QMimeData;

namespace skarvel {

// What a file dialog is asked; filter rows are 1-based as the stored rows are.
struct TFileDialogRequest {
  bool Save = false;
  std::string Title;
  // "description|mask|description|mask..."; masks separated by ";".
  std::string Filter;
  int FilterIndex = 1;
  std::string Folder;
  bool MultiSelect = false;
  std::string DefaultName;
  std::string DefaultExtension;
};

struct TFileDialogAnswer {
  bool Accepted = false;
  std::vector<std::string> Files;
  int FilterIndex = 1;
};

using TFileDialogRunner = std::function<TFileDialogAnswer(const TFileDialogRequest&)>;
// The program's file dialogs; tests put a runner of their own in (none: the Qt dialog).
void SetFileDialogRunner(TFileDialogRunner iRunner);
TFileDialogAnswer RunFileDialog(const TFileDialogRequest& iRequest);
// The Qt form of a "description|mask" filter: "description (*.a *.b)" per row.
QStringList FileDialogFilterRows(const std::string& iFilter);

struct TImportedPlaylistInfo {
  std::string Filename;
  IPlaylistImporterPtr Importer;
  IPlaylistPtr Playlist;                      // the items read
  std::optional<TPlaylistFileDamage> Damage;  // when the file could not be read whole
};
using TImportedPlaylistInfoArray = std::vector<TImportedPlaylistInfo>;

// The open dialog alone: the files chosen and the importer of each; false when cancelled.
struct TPlaylistFileChoice {
  std::string Filename;
  IPlaylistImporterPtr Importer;
};
bool SelectPlaylistFiles(IInstanceData& iInstance, const std::string& iTitle, bool iMultiSelect,
                         std::vector<TPlaylistFileChoice>& oChoices);
// Reads the chosen files, on any thread; an importer's error passes on.
TImportedPlaylistInfoArray ImportPlaylistFiles(const std::vector<TPlaylistFileChoice>& iChoices,
                                               const IItemLookupPtr& iLookup, IProgressIndicatorPtr iProgress);
// Several files: one new playlist with the items of all of them in order, no
// file name, no importer; false for none.
bool JoinImportedPlaylists(IInstanceData& iInstance, const TImportedPlaylistInfoArray& iInfos,
                           TImportedPlaylistInfo& oInfo);

// False when the dialog was cancelled; an importer's error passes on.
bool SelectAndImportPlaylists(IInstanceData& iInstance, const std::string& iTitle, bool iMultiSelect,
                              const IItemLookupPtr& iLookup, IProgressIndicatorPtr iProgress,
                              TImportedPlaylistInfoArray& oInfos);
// Several files: one new playlist with the items of all of them in order, no file name, no importer.
bool SelectAndImportPlaylist(IInstanceData& iInstance, const std::string& iTitle, bool iMultiSelect,
                             const IItemLookupPtr& iLookup, IProgressIndicatorPtr iProgress,
                             TImportedPlaylistInfo& oInfo);
// The target takes the imported playlist's content.
bool SelectAndLoadPlaylist(IInstanceData& iInstance, const IPlaylistPtr& iTarget, const std::string& iTitle,
                           const IItemLookupPtr& iLookup, IProgressIndicatorPtr iProgress, bool iMultiSelect);
bool SelectPlaylistExporter(IInstanceData& iInstance, const std::string& iTitle,
                            const IPlaylistExporterPtr& iCurrent, std::string& oFilename,
                            IPlaylistExporterPtr& oExporter, const std::string& iDefaultName = "");
bool SelectAndExportPlaylist(IInstanceData& iInstance, const IPlaylistPtr& iPlaylist, const std::string& iTitle,
                             IProgressIndicatorPtr iProgress);

// The dropped local files in the drop's order, metadata sidecars (".dbx", ".smd") left out.
IStringsPtr GetDroppedFileList(const QMimeData& iData);
// The files' items. Damaged playlist files give what could be read and their
// damage in oDamages; without oDamages the damage is raised and the items lost.
IPlaylistPtr CreatePlaylistFromFiles(IInstanceData& iInstance, const IStringsPtr& iFiles, TFileImportTasks iTasks,
                                     IProgressIndicatorPtr iProgress,
                                     std::vector<TPlaylistFileDamage>* oDamages = nullptr);
// Tells the user what damaged playlist files lost (a warning: what could be
// read is in place); nothing when iDamages is empty.
void ShowPlaylistFileDamage(const std::vector<TPlaylistFileDamage>& iDamages);
IPlaylistPtr CreatePlaylistFromDrop(IInstanceData& iInstance, const QMimeData& iData, TFileImportTasks iTasks,
                                    IProgressIndicatorPtr iProgress);
// The held keys spelled as in "gui"/"ShiftStateItemTypes": "Ctrl", "Alt", "Shift" joined in that order.
std::string DropShiftStateKey(Qt::KeyboardModifiers iModifiers);
void ApplyDropShiftState(IInstanceData& iInstance, const IPlaylistPtr& iPlaylist, Qt::KeyboardModifiers iModifiers);

// Runs the playlist's error check and tells how many errors it found.
void ErrorCheckPlaylistWithMessage(const IPlaylistPtr& iPlaylist, IProgressIndicatorPtr iProgress);

}  // namespace skarvel
